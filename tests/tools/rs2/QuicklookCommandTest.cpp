#include "tests/support/CommandRun.hpp"
#include "tests/support/GeneratedFolder.hpp"
#include "tests/support/ProductFolder.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TiffWriter.hpp"
#include "tests/tools/rs2/ToolRun.hpp"
#include "tools/generator/ProductGenerator.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using rs2test::CommandResult;
using rs2test::Quoted;

// Runs `rs2 quicklook` with the arguments through the shell, after the
// shell commands in `before` (limits).
CommandResult Quicklook(const std::string &arguments,
                        const std::string &before = "") {
    return rs2test::Rs2("quicklook " + arguments, before);
}

// A PNG as libpng reads it back, in its own sample layout.
struct Png {
    uint32_t width = 0, height = 0;
    uint32_t channels = 0; // 1 grey, 3 RGB
    std::vector<uint8_t> samples;
    uint8_t At(uint32_t x, uint32_t y, uint32_t c = 0) const {
        return samples[(size_t(y) * width + x) * channels + c];
    }
};

Png ReadPng(const std::string &path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    Png png;
    png.width = image.width;
    png.height = image.height;
    png.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
    png.samples.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, png.samples.data(), 0,
                               nullptr)) {
        png_image_free(&image);
        return {};
    }
    return png;
}

// A generated product, and a folder for the previews of it.
struct Product : rs2test::ProductFolder {
    Product(const std::string &type, std::vector<std::string> polarizations,
            int width, int height)
        : ProductFolder(type, std::move(polarizations), width, height, 2.5f) {}
};

} // namespace

// A preview shows one channel in grey or the dataset's colour composite,
// fitted into --max-size with its aspect kept, and never enlarged.
TEST(QuicklookCommand, fits_grey_or_the_colour_composite_into_max_size) {
    const Product single("SGF", {"HH"}, 24, 16);
    const Product strip("SGF", {"HH"}, 300, 1);
    const Product tall("SGF", {"HH"}, 30, 90);
    const Product dual("SGF", {"HH", "HV"}, 24, 16);
    const Product quad("SLC", {"HH", "HV", "VH", "VV"}, 24, 16);
    const struct {
        const Product *product;
        std::string options;
        uint32_t width, height, channels;
        std::string shown;
    } cases[] = {
        {&single, "", 24, 16, 1, "grey from channel 1,"},
        {&strip, "--max-size 10", 10, 1, 1, "grey"}, // at least one row
        {&tall, "--max-size 9", 3, 9, 1, "grey"},    // the longer side
        {&dual, "--max-size 20", 20, 13, 3, "RGB from channels 1, 2, 1,"},
        {&dual, "--channel 2", 24, 16, 1, "grey from channel 2,"},
        {&quad, "--calibration sigma", 24, 16, 3, "RGB from channels 1, 2, 4,"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.product->xml + " " + c.options);
        const std::string png = c.product->out.File("q.png");
        const CommandResult result = Quicklook(Quoted(c.product->xml) + " " +
                                               Quoted(png) + " " + c.options);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_NE(result.output.find(c.shown), std::string::npos)
            << result.output;
        const Png read = ReadPng(png);
        EXPECT_EQ(read.width, c.width);
        EXPECT_EQ(read.height, c.height);
        EXPECT_EQ(read.channels, c.channels);
    }
}

TEST(QuicklookCommand, shows_a_constant_image_mid_grey_and_no_data_black) {
    const rs2test::TempDir folder;
    const std::string tiff = folder.File("power.tif");
    rs2test::TiffShape shape;
    shape.width = 8;
    shape.height = 4;
    shape.bitsPerSample = 32;
    shape.sampleFormat = SAMPLEFORMAT_IEEEFP; // float: power as it is
    // Power 2.0 everywhere but column 0: zero, and negative on row 1.
    rs2test::WriteTiff(tiff, shape, [](uint32_t x, uint32_t y, uint32_t) {
        return x > 0 ? 2.0 : y == 1 ? -1.0 : 0.0;
    });
    const std::string png = folder.File("q.png");
    ASSERT_EQ(Quicklook(Quoted(tiff) + " " + Quoted(png)).exitCode, 0);
    const Png read = ReadPng(png);
    ASSERT_EQ(read.channels, 1u);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(read.At(x, y), x > 0 ? 128 : 0) << x << ", " << y;
}

// Bad usage exits 2, a failure 1, in one line, and nothing is written.
TEST(QuicklookCommand, refusals_exit_with_one_line_and_write_nothing) {
    const Product dual("SGF", {"HH", "HV"}, 24, 16);
    const Product missing("SGF", {"HH", "HV"}, 24, 16);
    fs::remove(fs::path(missing.folder.Path()) / "imagery_HV.tif");
    rs2gen::ProductOptions imageless = missing.options;
    imageless.images = false;
    const rs2test::GeneratedFolder empty(imageless);
    const std::string p = Quoted(dual.xml);
    const std::string out = " " + Quoted(dual.out.File("q.png")) + " ";
    const struct {
        std::string arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {p + out + "--max-size 0", 2, "--max-size"},
        {p + out + "--max-size -4", 2, "--max-size"},
        {p + out + "--channel 0", 2, "--channel"},
        {p + out + "--channel 3", 2, "3"},
        {p + out + "--calibration kelvin", 2, "--calibration"},
        // A name that chooses a calibration takes no second choice.
        {Quoted(dual.xml + "?c=sigma") + out + "--calibration beta", 2, ""},
        {p + " " + Quoted(dual.out.File("missing/q.png")), 1, "cannot write"},
        // A missing image would show as a black channel.
        {Quoted(missing.xml) + out, 1, "imagery_HV.tif: no such file"},
        {Quoted(empty.folder.Path()) + out, 1, "no pixels to preview"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult result = Quicklook(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        rs2test::ExpectOneLine(result, c.message);
        EXPECT_TRUE(rs2test::FolderEntries(dual.out.Path()).empty());
    }
}

// A file size limit far below the PNG (an RGB preview of speckle): the
// write fails part-way, and the file already there stays as it was.
TEST(QuicklookCommand, a_failed_write_keeps_the_file_it_would_replace) {
    const Product product("SGF", {"HH", "HV"}, 200, 150);
    const std::string png = product.out.File("q.png");
    std::ofstream(png) << "old";
    EXPECT_EQ(Quicklook(Quoted(product.xml) + " " + Quoted(png),
                        "ulimit -f 8; trap '' XFSZ; ")
                  .exitCode,
              1);
    EXPECT_EQ(rs2test::FolderEntries(product.out.Path()).size(), 1u);
    EXPECT_EQ(rs2test::FileText(png), "old");
}
