/*
 * Checks rs2's cloud-optimized export in three ways. First, a --cog file must pass GDAL's
 * validator, leave nothing else in the folder and hold the same pixel bytes as a plain export.
 * Second, a windowed, looked --incidence export must carry column-mean incidence as its last band.
 * Third, raw exports must declare a fill value as each case expects. Export builds the command
 * line, and AsciiTagOf and CompressionOf open results through libgeotiff's XTIFFOpen to read
 * single tags.
 */
#include "host/Raster.hpp"
#include "tests/support/CommandRun.hpp"
#include "tests/support/ProductFolder.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TiffContents.hpp"
#include "tests/support/TiffInspection.hpp"
#include "tests/tools/rs2/ToolRun.hpp"
#include "tools/generator/ProductGenerator.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using rs2test::CommandResult;
using rs2test::FolderEntries;
using rs2test::Quoted;
using rs2test::ReadTiff;
using rs2test::Rs2;
using rs2test::RunShell;
using rs2test::TiffContents;

// A generated product of one polarization in a folder of its own, with an
// output folder beside.
struct Product : rs2test::ProductFolder {
    // Each product has the HH polarization alone, so exports have one data band.
    Product(const std::string &type, int width, int height)
        : ProductFolder(type, {"HH"}, width, height, 3.5f) {}
};

CommandResult Export(const std::string &name, const std::string &out,
                     const std::string &arguments) {
    // arguments is appended with no separator, so callers pass it with a leading space, or empty.
    return Rs2("export " + Quoted(name) + " " + Quoted(out) + arguments);
}

std::string AsciiTagOf(const std::string &path, ttag_t tag) {
    rs2test::TiffKeeper tiff(XTIFFOpen(path.c_str(), "r"));
    // The "unreadable" text makes a file that cannot be opened fail the comparison with a visible
    // value.
    return tiff ? rs2test::AsciiTag(tiff.get(), tag) : "unreadable";
}

uint16_t CompressionOf(const std::string &path) {
    rs2test::TiffKeeper tiff(XTIFFOpen(path.c_str(), "r"));
    // 0 is no TIFF compression code, so a file that cannot be opened fails the deflate check.
    uint16_t compression = 0;
    if (tiff)
        TIFFGetField(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    return compression;
}

} // namespace

TEST(CloudOptimizedExport, passes_the_validator_and_reads_like_a_plain_export) {
    // 1100 x 1300 pixels: two overview levels, several tiles each way.
    const Product sgf("SGF", 1100, 1300);
    const Product slc("SLC", 1100, 1300);
    struct Case {
        const Product *product;
        std::string suffix;
    };
    // The suffix on the document path chooses calibration: the SGF case exports calibrated sigma
    // values, while the SLC case exports raw complex samples.
    for (const Case &c : {Case{&sgf, "?c=sigma"}, Case{&slc, ""}}) {
        SCOPED_TRACE(c.product->options.productType + c.suffix);
        const std::string name = c.product->xml + c.suffix;
        const std::string plain = c.product->out.File("plain.tif");
        const std::string cog = c.product->out.File("cog.tif");
        // The plain export is the reference the COG's pixels are compared with.
        ASSERT_EQ(Export(name, plain, "").exitCode, 0);
        const CommandResult written = Export(name, cog, " --cog");
        ASSERT_EQ(written.exitCode, 0) << written.errors;
        // Debian's interpreter, which python3-gdal serves.
        const CommandResult check =
            RunShell("/usr/bin/python3 -m "
                     "osgeo_utils.samples.validate_cloud_optimized_geotiff " +
                     Quoted(cog));
        EXPECT_EQ(check.exitCode, 0) << check.output << check.errors;
        EXPECT_NE(check.output.find("is a valid cloud optimized GeoTIFF"),
                  std::string::npos)
            << check.output;
        // Nothing but the two outputs is left beside them.
        std::vector<std::string> entries = FolderEntries(c.product->out.Path());
        // Folder listing order is not fixed, so the entries are sorted before comparing.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"cog.tif", "plain.tif"}));

        const TiffContents a = ReadTiff(plain);
        const TiffContents b = ReadTiff(cog);
        ASSERT_FALSE(a.pixels.empty());
        // The whole pixel buffers are compared, so tiling, overviews and compression in the COG
        // must not change any sample ReadTiff returns.
        EXPECT_TRUE(a.pixels == b.pixels);
        EXPECT_EQ(CompressionOf(cog), COMPRESSION_ADOBE_DEFLATE); // default
    }
}

// Looked 2 lines by 3 columns, output column j of a window from column 4
// stands for columns 4 + 3j to 6 + 3j (the last block holds one column):
// its incidence is their mean.
TEST(CloudOptimizedExport,
     incidence_is_the_last_band_sampled_like_the_columns) {
    const Product sgf("SGF", 23, 11);
    const std::vector<double> degrees =
        host::OpenRaster(sgf.xml).Incidence().values;
    ASSERT_EQ(degrees.size(), 23u);
    const std::string out = sgf.out.File("incidence.tif");
    const CommandResult result =
        Export(sgf.xml + "?c=sigma", out,
               " --window 4 0 19 11 --looks 2x3 --db --incidence");
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const TiffContents t = ReadTiff(out);
    // One HH band plus the incidence band.
    ASSERT_EQ(t.samples, 2);
    ASSERT_EQ(t.width, 7u);
    // Tag 42112 is GDAL's metadata tag; the second sample, index 1, must be described as
    // incidence.
    EXPECT_NE(AsciiTagOf(out, 42112)
                  .find("sample=\"1\" role=\"description\">incidence<"),
              std::string::npos);
    for (uint32_t y = 0; y < t.height; ++y)
        for (int j = 0; j < 7; ++j) {
            double sum = 0.0;
            // end stops at the window's right edge, 23: for j 6 the block is column 22 alone.
            const int end = std::min(4 + 19, 4 + 3 * j + 3);
            for (int column = 4 + 3 * j; column < end; ++column)
                sum += degrees[static_cast<size_t>(column)];
            // Incidence is sample 1 of each interleaved pixel and must equal the mean over the
            // block's columns, divided by its real column count.
            EXPECT_NEAR(t.Sample<float>((y * t.width + j) * 2 + 1),
                        sum / (end - 4 - 3 * j), 1e-4)
                << "column " << j;
        }
}

TEST(CloudOptimizedExport, raw_samples_of_map_projected_products_declare_fill) {
    struct Case {
        std::string type, suffix, noData;
    };
    const Case cases[] = {
        {"SSG", "", "0"}, // map-projected: 0 is the fill outside
        {"SPG", "", "0"},
        {"SGF", "", ""}, // radar geometry: no fill
    };
    for (const Case &c : cases) {
        const Product product(c.type, 23, 11);
        const std::string out = product.out.File("raw.tif");
        const CommandResult result = Export(product.xml + c.suffix, out, "");
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        // Tag 42113 is GDAL's no-data tag: the map-projected SSG and SPG must give "0".
        EXPECT_EQ(AsciiTagOf(out, 42113), c.noData) << c.type << c.suffix;
    }
}
