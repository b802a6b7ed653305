#include "host/geo/ProjectionServices.hpp"
#include "tests/support/CommandRun.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TiffContents.hpp"
#include "tests/tools/rs2/ToolRun.hpp"
#include "tools/generator/ProductGenerator.hpp"
#include "tools/generator/SceneGeometry.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

using rs2test::CommandResult;
using rs2test::Quoted;
using rs2test::Rs2;
using rs2test::RunShell;

// The generator's scenes lie at 49.2 N, 123.5 W: UTM zone 10 north.
constexpr const char *kUtmSystem = "UTM 10 U D000";

CommandResult Export(const std::string &product, const std::string &out,
                     const std::string &arguments) {
    return Rs2("export " + Quoted(product) + " " + Quoted(out) + " " +
               arguments);
}

std::array<double, 2> Utm(const rs2gen::GroundPoint &point) {
    double x = NAN, y = NAN;
    GCTPSimpleTransform("LONG D000", point.longitude, point.latitude,
                        kUtmSystem, &x, &y);
    return {x, y};
}

// The image's outline on the map: the outer edges of its corner pixels,
// where the generator's geometry puts them.
struct Footprint {
    Footprint(const rs2gen::SceneGeometry &geometry, int width, int height) {
        const double right = width - 0.5, bottom = height - 0.5;
        corners = {Utm(geometry.Ground(-0.5, -0.5)),
                   Utm(geometry.Ground(right, -0.5)),
                   Utm(geometry.Ground(right, bottom)),
                   Utm(geometry.Ground(-0.5, bottom))};
    }
    // Metres from (x, y) to the nearest edge: positive inside.
    double Depth(double x, double y) const {
        double depth = HUGE_VAL;
        for (size_t i = 0; i < corners.size(); ++i) {
            const auto &a = corners[i];
            const auto &b = corners[(i + 1) % corners.size()];
            const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
            const double cross =
                (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
            depth = std::min(depth, Orientation() * cross / length);
        }
        return depth;
    }
    double Orientation() const {
        const auto &a = corners[0], &b = corners[1], &c = corners[2];
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) > 0
                   ? 1.0
                   : -1.0;
    }
    std::array<std::array<double, 2>, 4> corners;
};

rs2gen::ProductOptions SlantRangeOptions() {
    rs2gen::ProductOptions options;
    options.productType = "SLC";
    options.width = 300;
    options.height = 500;
    options.slantRangeGeometry = true;
    options.positionCodedSamples = true;
    options.tieGridColumns = 7;
    options.tieGridRows = 9;
    return options;
}

// A ground-range (SGF) product of width x height pixels.
rs2gen::ProductOptions GroundRangeOptions(int width, int height) {
    rs2gen::ProductOptions options;
    options.width = width;
    options.height = height;
    return options;
}

} // namespace

// Each cell of a nearest-neighbour geocoding of a position-coded slant-range
// product holds the pixel whose centre lies nearest its own: within half a
// cell for 95 % of the cells and three quarters for all, measured against
// where the generator put the pixel. The footprint is filled; beyond it the
// cells hold the nodata value.
TEST(ExportGeocode, nearest_cells_hold_the_pixels_the_grid_places_there) {
    const rs2test::TempDir folder;
    const rs2gen::ProductOptions options = SlantRangeOptions();
    const std::string product =
        rs2gen::GenerateProduct(folder.File("slc"), options).productXml;
    const std::string out = folder.File("geocoded.tif");
    const double cell = 10.0;
    const CommandResult result =
        Export(product, out, "--geocode --resampling nearest --resolution 10");
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const rs2test::TiffContents tiff = rs2test::ReadTiff(out);
    ASSERT_EQ(tiff.format, SAMPLEFORMAT_COMPLEXINT);
    ASSERT_EQ(tiff.ties.size(), 6u);
    const double left = tiff.ties[3], top = tiff.ties[4];

    const rs2gen::SceneGeometry geometry(options);
    const Footprint footprint(geometry, options.width, options.height);
    std::vector<double> errors;
    size_t holes = 0, spills = 0;
    for (uint32_t v = 0; v < tiff.height; ++v)
        for (uint32_t u = 0; u < tiff.width; ++u) {
            const size_t k = static_cast<size_t>(v) * tiff.width + u;
            const auto column = tiff.Sample<int16_t>(2 * k);
            const auto line = tiff.Sample<int16_t>(2 * k + 1);
            const double x = left + (u + 0.5) * cell;
            const double y = top - (v + 0.5) * cell;
            const double depth = footprint.Depth(x, y);
            if (column == INT16_MIN && line == INT16_MIN) {
                holes += depth > cell;
                continue;
            }
            spills += depth < -cell;
            const auto source = Utm(geometry.Ground(column - 1, line - 1));
            errors.push_back(std::hypot(source[0] - x, source[1] - y) / cell);
        }
    ASSERT_FALSE(errors.empty());
    std::sort(errors.begin(), errors.end());
    EXPECT_LE(errors[errors.size() * 95 / 100], 0.5);
    EXPECT_LE(errors.back(), 0.75);
    EXPECT_EQ(holes, 0u);
    EXPECT_EQ(spills, 0u);
}

// bilinear and average write power (squared amplitudes of a raw detected
// product) that keeps the image's mean power: interpolation and footprint
// means neither gain nor lose energy over the scene. The incidence band
// follows the data cell for cell.
TEST(ExportGeocode, interpolating_resamplings_keep_the_mean_power) {
    const rs2test::TempDir folder;
    const rs2gen::ProductOptions options = GroundRangeOptions(160, 120);
    const std::string product =
        rs2gen::GenerateProduct(folder.File("sgf"), options).productXml;
    double imagePower = 0.0;
    for (int line = 0; line < options.height; ++line)
        for (int pixel = 0; pixel < options.width; ++pixel) {
            const double amplitude =
                rs2gen::DetectedSample(options, 0, pixel, line);
            imagePower += amplitude * amplitude;
        }
    imagePower /= static_cast<double>(options.width) * options.height;
    const double nearAngle = rs2gen::IncidenceAngleDegrees(options, 0);
    const double farAngle =
        rs2gen::IncidenceAngleDegrees(options, options.width - 1);
    for (const std::string arguments :
         {"--resampling bilinear --resolution 10",
          "--resampling average --resolution 25"}) {
        SCOPED_TRACE(arguments);
        const std::string out = folder.File("geocoded.tif");
        const CommandResult result =
            Export(product, out, "--geocode --incidence " + arguments);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        const rs2test::TiffContents tiff = rs2test::ReadTiff(out);
        ASSERT_EQ(tiff.format, SAMPLEFORMAT_IEEEFP);
        ASSERT_EQ(tiff.samples, 2); // the power, then the incidence
        double sum = 0.0;
        size_t filled = 0;
        double lowest = HUGE_VAL, highest = -HUGE_VAL;
        for (size_t k = 0; k < size_t{tiff.width} * tiff.height; ++k) {
            const auto value = tiff.Sample<float>(2 * k);
            const auto angle = tiff.Sample<float>(2 * k + 1);
            ASSERT_EQ(std::isnan(value), std::isnan(angle)) << k;
            if (std::isnan(value))
                continue;
            sum += value;
            ++filled;
            lowest = std::min<double>(lowest, angle);
            highest = std::max<double>(highest, angle);
        }
        ASSERT_GT(filled, 0u);
        EXPECT_NEAR(sum / filled / imagePower, 1.0, 0.03);
        // The map covers the swath from near to far range, and no angle
        // lies outside it.
        EXPECT_NEAR(lowest, std::min(nearAngle, farAngle), 0.05);
        EXPECT_NEAR(highest, std::max(nearAngle, farAngle), 0.05);
    }
}
