#include "tests/support/CommandRun.hpp"
#include "tests/support/ProductFolder.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TiffContents.hpp"
#include "tests/support/TiffInspection.hpp"
#include "tests/tools/rs2/ToolRun.hpp"
#include "tools/generator/ProductGenerator.hpp"

#include <geovalues.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using rs2test::CommandResult;
using rs2test::FileText;
using rs2test::Quoted;
using rs2test::Rs2;
using rs2test::RunShell;

// A geolocation grid point as the product states it: integer pixel centres.
struct StatedPoint {
    int pixel, line;
    double longitude, latitude, height;
};

// Ground positions that run away from an affine map across the range, as a
// slant-range image's do: the ground step of a column grows toward far
// range, here by a quarter over 60 columns (the chord misses the middle by
// about 12 pixels).
std::vector<StatedPoint> SlantRangeGrid(int width, int height) {
    std::vector<StatedPoint> grid;
    for (int line = 0; line < height; line += (height - 1) / 3)
        for (int pixel = 0; pixel < width; pixel += (width - 1) / 9)
            grid.push_back(
                {pixel, line,
                 -123.5 + 1.4e-4 * pixel + 2e-6 * pixel * pixel - 2e-5 * line,
                 49.2 - 9e-5 * line + 1e-5 * pixel,
                 100.0 + pixel + 0.5 * line});
    return grid;
}

// A generated SLC product whose geolocation grid is the slant-range grid.
struct SlantRangeProduct {
    SlantRangeProduct() {
        rs2gen::ProductOptions options;
        options.productType = "SLC";
        options.polarizations = {"HH"};
        options.width = 60;
        options.height = 40;
        const rs2gen::GeneratedProduct generated =
            rs2gen::GenerateProduct(folder.Path(), options);
        xml = generated.productXml;
        grid = SlantRangeGrid(options.width, options.height);
        std::string text = FileText(xml);
        const size_t begin = text.find("<geolocationGrid>");
        const size_t end = text.find("</geolocationGrid>");
        std::string points = "<geolocationGrid>";
        for (const StatedPoint &p : grid)
            points += "<imageTiePoint><imageCoordinate><line>" +
                      std::to_string(p.line) + "</line><pixel>" +
                      std::to_string(p.pixel) +
                      "</pixel></imageCoordinate><geodeticCoordinate>"
                      "<latitude>" +
                      std::to_string(p.latitude) + "</latitude><longitude>" +
                      std::to_string(p.longitude) + "</longitude><height>" +
                      std::to_string(p.height) +
                      "</height></geodeticCoordinate></imageTiePoint>";
        text.replace(begin, end - begin, points);
        std::ofstream(xml, std::ios::binary | std::ios::trunc) << text;
    }
    rs2test::TempDir folder;
    rs2test::TempDir out;
    std::string xml;
    std::vector<StatedPoint> grid;
};

// The values of the file's RPC tag; none without one. libtiff reads the tag
// it does not know with a 32-bit count.
std::vector<double> RpcTag(const std::string &path) {
    rs2test::TiffKeeper tiff(XTIFFOpen(path.c_str(), "r"));
    uint32_t count = 0;
    double *values = nullptr;
    if (!tiff || TIFFGetField(tiff.get(), 50844, &count, &values) != 1)
        return {};
    return std::vector<double>(values, values + count);
}

} // namespace

TEST(ExportControlPoints, a_slant_range_export_carries_every_grid_point) {
    const SlantRangeProduct product;
    struct Case {
        std::string arguments;
        double x, y, columnStep, lineStep;
    };
    const Case cases[] = {
        {"", 0, 0, 1, 1},
        {" --window 10 5 30 20 --size 15 40", 10, 5, 2, 0.5},
        {" --looks 4x3", 0, 0, 3, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string out = product.out.File("gcps.tif");
        const CommandResult result = Rs2("export " + Quoted(product.xml) + " " +
                                         Quoted(out) + c.arguments);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        const rs2test::TiffContents t = rs2test::ReadTiff(out);
        EXPECT_TRUE(t.matrix.empty());
        rs2test::TiffKeeper tiff(XTIFFOpen(out.c_str(), "r"));
        EXPECT_TRUE(
            rs2test::DoubleArray(tiff.get(), TIFFTAG_GEOPIXELSCALE).empty());
        EXPECT_EQ(t.modelType, ModelTypeGeographic);
        EXPECT_EQ(t.geographic, GCS_WGS_84);
        ASSERT_EQ(t.ties.size(), 6 * product.grid.size());
        for (size_t i = 0; i < product.grid.size(); ++i) {
            const StatedPoint &p = product.grid[i];
            const double *tie = &t.ties[6 * i];
            EXPECT_NEAR(tie[0], (p.pixel + 0.5 - c.x) / c.columnStep, 1e-9);
            EXPECT_NEAR(tie[1], (p.line + 0.5 - c.y) / c.lineStep, 1e-9);
            EXPECT_NEAR(tie[3], p.longitude, 1e-6);
            EXPECT_NEAR(tie[4], p.latitude, 1e-6);
            EXPECT_NEAR(tie[5], p.height, 1e-6);
        }
    }
}

TEST(ExportControlPoints,
     the_rpc_model_is_written_only_where_it_fits_the_grid) {
    // The generated model is the exact inverse of the generated grid; the
    // slant-range grid leaves it tens of pixels off.
    const SlantRangeProduct slant;
    const std::string bent = slant.out.File("bent.tif");
    ASSERT_EQ(Rs2("export " + Quoted(slant.xml) + " " + Quoted(bent)).exitCode,
              0);
    EXPECT_TRUE(RpcTag(bent).empty());

    const rs2test::ProductFolder fitting("SLC", {"HH"}, 60, 40, 0.0f);
    const std::string out = fitting.out.File("rpc.tif");
    ASSERT_EQ(Rs2("export " + Quoted(fitting.xml) + " " + Quoted(out) +
                  " --window 10 5 30 20 --size 15 40")
                  .exitCode,
              0);
    const std::vector<double> rpc = RpcTag(out);
    ASSERT_EQ(rpc.size(), 92u);
    // The model's centre, pixel 29.5 and line 19.5 counted from the first
    // pixel's centre, lies at (30 - 10) / 2 - 0.5 and (20 - 5) / 0.5 - 0.5
    // in the output grid; the scales of 30 columns and 20 lines shrink by
    // the steps.
    EXPECT_DOUBLE_EQ(rpc[2], 29.5); // line offset
    EXPECT_DOUBLE_EQ(rpc[3], 9.5);  // sample offset
    EXPECT_DOUBLE_EQ(rpc[7], 40.0); // line scale
    EXPECT_DOUBLE_EQ(rpc[8], 15.0); // sample scale
}
