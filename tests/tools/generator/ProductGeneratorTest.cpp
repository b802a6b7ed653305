// The generator is test infrastructure: these tests guard only the truths
// the other tests compare the driver against, namely that the files hold
// what the generator's truth functions say, that each option leaves out
// exactly its part, and that the scene lies as the time orderings say.

#include "tools/generator/ProductGenerator.hpp"
#include "tests/support/CommandRun.hpp"
#include "tests/support/GeneratedFolder.hpp"
#include "tests/support/TiffContents.hpp"
#include "tests/support/XmlText.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using rs2gen::GenerateProduct;
using rs2gen::ProductOptions;
namespace fs = std::filesystem;

// The 16-bit words of an image as the truth functions give them, row by row.
std::vector<uint16_t> TruthWords(const ProductOptions &options, int image) {
    std::vector<uint16_t> words;
    for (int y = 0; y < options.height; ++y)
        for (int x = 0; x < options.width; ++x) {
            if (!rs2gen::IsComplexProduct(options)) {
                words.push_back(rs2gen::DetectedSample(options, image, x, y));
                continue;
            }
            const auto [i, q] = rs2gen::ComplexSample(options, image, x, y);
            // Each component is cast to a 16-bit word so it compares directly with the stored
            // word.
            words.push_back(uint16_t(i));
            words.push_back(uint16_t(q));
        }
    return words;
}

TEST(ProductGenerator, images_hold_the_truth_function_samples) {
    struct Case {
        const char *type;
        std::vector<std::string> polarizations;
        bool packBits;
    };
    // Covers three product types, with one or two polarizations, and with and without packBits.
    // Each image file is checked against the truth for its own image index p.
    const Case cases[] = {{"SGF", {"HH"}, false},
                          {"SCW", {"VV", "VH"}, true},
                          {"SLC", {"HH", "HV"}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        rs2test::TempDir folder;
        ProductOptions options = rs2test::SmallProduct(c.type, c.polarizations);
        options.width = 37; // odd sizes catch row-length mistakes
        options.height = 29;
        options.packBits = c.packBits;
        const auto product = GenerateProduct(folder.Path(), options);
        // One image file per polarization, in order, so file p is checked as truth image p.
        ASSERT_EQ(product.imageFiles.size(), c.polarizations.size());
        for (size_t p = 0; p < product.imageFiles.size(); ++p) {
            const rs2test::TiffContents tiff =
                rs2test::ReadTiff(product.imageFiles[p]);
            ASSERT_EQ(tiff.width, 37u);
            ASSERT_EQ(tiff.height, 29u);
            ASSERT_EQ(tiff.bits, 16);
            const std::vector<uint16_t> truth = TruthWords(options, int(p));
            // pixels holds bytes, two per 16-bit word, so its size must be twice the truth's word
            // count.
            ASSERT_EQ(tiff.pixels.size(), 2 * truth.size());
            size_t mismatches = 0;
            for (size_t i = 0; i < truth.size(); ++i)
                mismatches += tiff.Sample<uint16_t>(i) != truth[i];
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

TEST(ProductGenerator, options_leave_out_exactly_their_parts) {
    struct Case {
        const char *name;
        void (*change)(ProductOptions &);
        // luts and images say whether lutSigma.xml and imagery_HH.tif exist, and sideFile whether
        // ProductDescription.self exists. grid says whether the document has imageTiePoint
        // elements, and rpc whether it has rationalFunctions. imageTiePoints says whether the
        // first TIFF holds tie points.
        bool luts, images, grid, imageTiePoints, rpc, sideFile;
    };
    // clang-format off
    const Case cases[] = {
        {"defaults", [](ProductOptions &) {}, true, true, true, true, true, false},
        {"no tables", [](ProductOptions &o) { o.lookupTables = false; }, false, true, true, true, true, false},
        {"no images", [](ProductOptions &o) { o.images = false; }, true, false, true, false, true, false},
        {"no rpc", [](ProductOptions &o) { o.rationalFunctions = false; }, true, true, true, true, false, false},
        {"no tie points", [](ProductOptions &o) { o.tiePoints = false; }, true, true, false, false, true, false},
        {"image tie points only", [](ProductOptions &o) { o.geolocationGrid = false; }, true, true, false, true, true, false},
        {"side file", [](ProductOptions &o) { o.sideFile = true; }, true, true, true, true, true, true},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rs2test::TempDir folder;
        ProductOptions options = rs2test::SmallProduct();
        // Each case changes one option of the defaults, so every row differs from "defaults" in
        // just its own part.
        c.change(options);
        const auto product = GenerateProduct(folder.Path(), options);
        EXPECT_EQ(fs::exists(folder.File("lutSigma.xml")), c.luts);
        EXPECT_EQ(fs::exists(folder.File("imagery_HH.tif")), c.images);
        EXPECT_EQ(fs::exists(folder.File("ProductDescription.self")),
                  c.sideFile);
        const std::string xml = rs2test::FileText(product.productXml);
        // The document names its tables and images whether written or not.
        EXPECT_EQ(rs2test::ElementTexts(xml, "lookupTable"),
                  (std::vector<std::string>{"lutBeta.xml", "lutSigma.xml",
                                            "lutGamma.xml"}));
        // Exactly one fullResolutionImageData element, even when no image is written.
        EXPECT_EQ(rs2test::ElementTexts(xml, "fullResolutionImageData").size(),
                  1u);
        EXPECT_EQ(rs2test::ElementTexts(xml, "imageTiePoint").empty(), !c.grid);
        EXPECT_EQ(rs2test::ElementTexts(xml, "rationalFunctions").empty(),
                  !c.rpc);
        // TIFF tie points can only be looked for when an image exists. The "no images" row sets
        // imageTiePoints false, but nothing checks it.
        if (c.images) {
            EXPECT_EQ(rs2test::ReadTiff(product.imageFiles[0]).ties.empty(),
                      !c.imageTiePoints);
        }
    }
}

TEST(ProductGenerator, lookup_tables_hold_the_gains_and_offset_it_reports) {
    for (const char *type : {"SGF", "SLC"}) {
        SCOPED_TRACE(type);
        rs2test::TempDir folder;
        ProductOptions options = rs2test::SmallProduct(type);
        // A nonzero offset makes a table that loses or zeroes its offset fail the offset check.
        options.lutOffset = 2.5f;
        GenerateProduct(folder.Path(), options);
        for (const auto &[kind, file] :
             {std::pair{"Beta Nought", "lutBeta.xml"},
              std::pair{"Sigma Nought", "lutSigma.xml"},
              std::pair{"Gamma", "lutGamma.xml"}}) {
            const std::string lut = rs2test::FileText(folder.File(file));
            // The gains are read as whitespace-separated floats from the first gains element. The
            // iterator pair stops at the first token that does not parse, so a stray token would
            // shorten the vector and trip the size check.
            std::istringstream in(rs2test::FirstText(lut, "gains"));
            const std::vector<float> gains{std::istream_iterator<float>(in),
                                           std::istream_iterator<float>()};
            // One gain per column.
            ASSERT_EQ(gains.size(), size_t(options.width)) << kind;
            // Gains are compared exactly, so the written text must parse back to the very floats
            // the truth function gives.
            EXPECT_EQ(gains, rs2gen::LookupTableGains(options, kind)) << kind;
            EXPECT_EQ(std::stof(rs2test::FirstText(lut, "offset")),
                      rs2gen::LookupTableOffset(options, kind))
                << kind;
        }
    }
}

// Tests of footprints and exports take the scene's orientation from the
// time orderings: the flight is northward and the radar looks right, so
// later lines lie north and far range lies east, unless mirrored.
TEST(ProductGenerator, grid_follows_the_time_orderings) {
    // All four combinations of line and pixel time ordering.
    for (const bool linesDecreasing : {false, true})
        for (const bool pixelsDecreasing : {false, true}) {
            // std::to_string of a bool gives "0" or "1", so traces read "00" to "11", with the
            // line ordering first.
            SCOPED_TRACE(std::to_string(linesDecreasing) +
                         std::to_string(pixelsDecreasing));
            rs2test::TempDir folder;
            ProductOptions options = rs2test::SmallProduct("SLC");
            options.lineTimeDecreasing = linesDecreasing;
            options.pixelTimeDecreasing = pixelsDecreasing;
            const std::string xml = rs2test::FileText(
                GenerateProduct(folder.Path(), options).productXml);
            const auto ordering = [](bool decreasing) {
                return decreasing ? "Decreasing" : "Increasing";
            };
            EXPECT_EQ(rs2test::FirstText(xml, "lineTimeOrdering"),
                      ordering(linesDecreasing));
            EXPECT_EQ(rs2test::FirstText(xml, "pixelTimeOrdering"),
                      ordering(pixelsDecreasing));
            // A grid of 4 x 4 points, line by line.
            const auto latitudes = rs2test::ElementTexts(xml, "latitude");
            const auto longitudes = rs2test::ElementTexts(xml, "longitude");
            ASSERT_EQ(latitudes.size(), 16u);
            ASSERT_EQ(longitudes.size(), 16u);
            // Line by line, index 0 is the first point of the first grid line, 3 the last point of
            // that line, and 12 the first point of the last line. So latitudes[12] > latitudes[0]
            // means later lines lie north, and longitudes[3] > longitudes[0] means far range lies
            // east.
            EXPECT_EQ(std::stod(latitudes[12]) > std::stod(latitudes[0]),
                      !linesDecreasing);
            EXPECT_EQ(std::stod(longitudes[3]) > std::stod(longitudes[0]),
                      !pixelsDecreasing);
        }
}

} // namespace
