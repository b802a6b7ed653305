#include "host/ProjectionServices.hpp"
#include "tests/support/CommandRun.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TiffContents.hpp"
#include "tools/generator/ProductGenerator.hpp"
#include "tools/generator/SceneGeometry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using rs2test::CommandResult;
using rs2test::Quoted;
using rs2test::RunShell;

// The generator's scenes lie at 49.2 N, 123.5 W: UTM zone 10 north.
constexpr const char *kUtmSystem = "UTM 10 U D000";

std::string Rs2() { return Quoted(RS2_TOOL); }

CommandResult Export(const std::string &product, const std::string &out,
                     const std::string &arguments) {
    return RunShell(Rs2() + " export " + Quoted(product) + " " + Quoted(out) +
                    " " + arguments);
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

nlohmann::json GdalInfo(const std::string &path) {
    const CommandResult info = RunShell("gdalinfo -json " + Quoted(path));
    EXPECT_EQ(info.exitCode, 0) << info.errors;
    return info.exitCode == 0 ? nlohmann::json::parse(info.output)
                              : nlohmann::json::object();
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

// A ground-range product's affine footprint geocodes too: at its own
// spacing each cell holds the raw sample of the pixel under its centre, as
// an integer, and there are as many filled cells as pixels.
TEST(ExportGeocode, a_ground_range_product_keeps_its_samples_on_the_map) {
    const rs2test::TempDir folder;
    const rs2gen::ProductOptions options = GroundRangeOptions(120, 90);
    const std::string product =
        rs2gen::GenerateProduct(folder.File("sgf"), options).productXml;
    const std::string out = folder.File("geocoded.tif");
    const CommandResult result = Export(product, out, "--geocode");
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const rs2test::TiffContents tiff = rs2test::ReadTiff(out);
    ASSERT_EQ(tiff.format, SAMPLEFORMAT_INT);
    ASSERT_EQ(tiff.ties.size(), 6u);
    const double cell = 6.25; // the product's spacing, the default

    // The footprint is affine in longitude and latitude: its inverse takes
    // a cell centre to image coordinates (0 at the first pixel's centre).
    const rs2gen::SceneGeometry geometry(options);
    const rs2gen::GroundPoint origin = geometry.Ground(0, 0);
    const rs2gen::GroundPoint byPixel = geometry.Ground(1, 0);
    const rs2gen::GroundPoint byLine = geometry.Ground(0, 1);
    const double a = byPixel.longitude - origin.longitude;
    const double b = byLine.longitude - origin.longitude;
    const double c = byPixel.latitude - origin.latitude;
    const double d = byLine.latitude - origin.latitude;
    size_t filled = 0, mismatches = 0;
    for (uint32_t v = 0; v < tiff.height; ++v)
        for (uint32_t u = 0; u < tiff.width; ++u) {
            const auto value =
                tiff.Sample<int32_t>(static_cast<size_t>(v) * tiff.width + u);
            if (value == INT32_MIN)
                continue;
            ++filled;
            double longitude = NAN, latitude = NAN;
            GCTPSimpleTransform(kUtmSystem, tiff.ties[3] + (u + 0.5) * cell,
                                tiff.ties[4] - (v + 0.5) * cell, "LONG D000",
                                &longitude, &latitude);
            const double east = longitude - origin.longitude;
            const double north = latitude - origin.latitude;
            const auto pixel = static_cast<int>(
                std::lround((d * east - b * north) / (a * d - b * c)));
            const auto line = static_cast<int>(
                std::lround((a * north - c * east) / (a * d - b * c)));
            const bool inside = pixel >= 0 && pixel < options.width &&
                                line >= 0 && line < options.height;
            mismatches += !inside || value != rs2gen::DetectedSample(
                                                  options, 0, pixel, line);
        }
    const double pixels = static_cast<double>(options.width) * options.height;
    EXPECT_NEAR(filled / pixels, 1.0, 0.02);
    // Centres within rounding of a pixel edge may take either neighbour.
    EXPECT_LE(mismatches, filled / 100);
}

// GIS software reads the chosen system by its EPSG code, a north-up
// transform whose corner lies on a multiple of the cell size, the bands'
// names, the product's items and the nodata value of the sample type.
TEST(ExportGeocode, files_declare_system_transform_and_nodata) {
    const rs2test::TempDir folder;
    const std::string product =
        rs2gen::GenerateProduct(folder.File("sgf"), rs2gen::ProductOptions())
            .productXml;
    struct Case {
        std::string arguments;
        int epsg;
        double cell;
        std::string type;
        std::string noData;
    };
    const Case cases[] = {
        {"--resolution 20 --calibration sigma", 32610, 20, "Float32", "NaN"},
        {"--crs EPSG:4326 --resolution 0.00005", 4326, 5e-5, "Int32",
         "-2147483648"},
        {"--crs '+proj=utm +zone=10 +datum=WGS84' --resolution 15 "
         "--resampling bilinear",
         32610, 15, "Float32", "NaN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string out = folder.File("geocoded.tif");
        const CommandResult result =
            Export(product, out, "--geocode " + c.arguments);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        const nlohmann::json info = GdalInfo(out);
        EXPECT_EQ(info["stac"]["proj:epsg"], c.epsg);
        EXPECT_FALSE(info.contains("gcps"));
        const std::vector<double> t = info["geoTransform"];
        EXPECT_DOUBLE_EQ(t[1], c.cell);
        EXPECT_EQ(t[2], 0.0);
        EXPECT_EQ(t[4], 0.0);
        EXPECT_DOUBLE_EQ(t[5], -c.cell);
        EXPECT_NEAR(t[0] / c.cell, std::round(t[0] / c.cell), 1e-6);
        EXPECT_NEAR(t[3] / c.cell, std::round(t[3] / c.cell), 1e-6);
        const nlohmann::json &band = info["bands"][0];
        EXPECT_EQ(band["type"], c.type);
        EXPECT_EQ(band["description"], "HH");
        const nlohmann::json noData = band["noDataValue"];
        EXPECT_EQ(noData.is_string() ? noData.get<std::string>()
                                     : std::to_string(noData.get<long>()),
                  c.noData);
        EXPECT_EQ(info["metadata"][""]["PRODUCT_TYPE"], "SGF");
    }
}

// Options that cannot be honoured are refused in one line, before anything
// is written.
TEST(ExportGeocode, bad_options_are_refused_and_leave_no_file) {
    const rs2test::TempDir folder;
    const std::string product =
        rs2gen::GenerateProduct(folder.File("sgf"), rs2gen::ProductOptions())
            .productXml;
    rs2gen::ProductOptions gridless;
    gridless.geolocationGrid = false; // the image keeps its tie points
    const std::string withoutGrid =
        rs2gen::GenerateProduct(folder.File("gridless"), gridless).productXml;
    // One tie point fewer: the grid is no longer rows x columns.
    const std::string holed =
        rs2gen::GenerateProduct(folder.File("holed"), rs2gen::ProductOptions())
            .productXml;
    std::string text = rs2test::FileText(holed);
    const size_t first = text.find("<imageTiePoint>");
    text.erase(first, text.find("</imageTiePoint>", first) +
                          std::string("</imageTiePoint>").size() - first);
    std::ofstream(holed, std::ios::trunc) << text;

    struct Case {
        std::string product;
        std::string arguments;
        int exitCode;
    };
    const Case cases[] = {
        {product, "--geocode --crs bogus", 2},
        {product,
         "--geocode --crs '+proj=tmerc +lon_0=-123.3 +datum=WGS84 +x_0=1e5'",
         2},
        {product, "--geocode --crs EPSG:4978", 2}, // geocentric
        {product, "--geocode --resolution 0", 2},
        {product, "--geocode --resolution -10", 2},
        {product, "--geocode --size 10 10", 2},
        {product, "--geocode --looks 2x2", 2},
        {product, "--crs EPSG:32610", 2},
        {withoutGrid, "--geocode", 2},
        {holed, "--geocode", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string out = folder.File("out.tif");
        const CommandResult result = Export(c.product, out, c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'),
                  1)
            << result.errors;
        EXPECT_FALSE(std::filesystem::exists(out));
        for (const auto &entry :
             std::filesystem::directory_iterator(folder.Path()))
            EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos);
    }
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
