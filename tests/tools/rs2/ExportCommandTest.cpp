#include "host/Raster.hpp"
#include "tests/support/CommandRun.hpp"
#include "tests/support/GeneratedFolder.hpp"
#include "tests/support/ProductFolder.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TiffContents.hpp"
#include "tests/tools/rs2/ToolRun.hpp"
#include "tools/generator/ProductGenerator.hpp"

#include <geovalues.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiffio.h>

#include <array>
#include <fstream>
#include <regex>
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

// A generated dual-polarization product, with an output folder beside.
struct Product : rs2test::ProductFolder {
    Product(const std::string &type, int width, int height)
        : ProductFolder(type, {"HH", "HV"}, width, height, 3.5f) {}
    std::string Xml(const std::string &suffix = "") const {
        return Quoted(xml + suffix);
    }
};

} // namespace

// Each calibration choice is written in its own sample type, declared so
// that GDAL reads it (bands named by polarization, the product's identity,
// units, compression), and a window resampled to a size holds what rs2 read
// gives for the same request.
TEST(ExportCommand, windows_and_sizes_give_what_rs2_read_gives) {
    const Product sgf("SGF", 23, 11);
    const Product slc("SLC", 19, 9);
    const struct {
        const Product *product;
        std::string suffix, window;
        int width, height;
        std::string channels, compress;
        uint16_t format;
        std::string type, units, calibration, compression; // as GDAL says
    } cases[] = {
        {&sgf, "", "0 0 23 11", 23, 11, "1,2", "deflate", SAMPLEFORMAT_INT,
         "Int32", "DN", "None", "DEFLATE"},
        {&sgf, "?c=sigma", "3 2 12 9", 6, 5, "2,1", "none", SAMPLEFORMAT_IEEEFP,
         "Float32", "linear", "Sigma0", ""},
        {&sgf, "?c=gamma", "20 0 3 11", 3, 11, "1", "zstd", SAMPLEFORMAT_IEEEFP,
         "Float32", "linear", "Gamma", "ZSTD"},
        {&slc, "", "2 1 8 6", 4, 12, "2", "lzw", SAMPLEFORMAT_COMPLEXINT,
         "CInt16", "DN", "None", "LZW"},
        {&slc, "?c=beta", "0 0 19 9", 5, 3, "1,2", "none",
         SAMPLEFORMAT_COMPLEXIEEEFP, "CFloat32", "linear", "Beta0", ""},
    };
    for (const auto &c : cases) {
        const Product &p = *c.product;
        const std::string request =
            " --window " + c.window + " --size " + std::to_string(c.width) +
            " " + std::to_string(c.height) + " --channels " + c.channels;
        SCOPED_TRACE(p.options.productType + c.suffix + request);
        const std::string out = p.out.File("window.tif");
        const CommandResult exported =
            Rs2("export " + p.Xml(c.suffix) + " " + Quoted(out) + request +
                " --compress " + c.compress);
        ASSERT_EQ(exported.exitCode, 0) << exported.errors;
        const CommandResult read =
            Rs2("read --json " + p.Xml(c.suffix) + request);
        ASSERT_EQ(read.exitCode, 0) << read.errors;
        const nlohmann::json data = nlohmann::json::parse(read.output)["data"];
        const TiffContents t = ReadTiff(out);
        EXPECT_EQ(t.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(t.height, static_cast<uint32_t>(c.height));
        EXPECT_EQ(t.format, c.format);
        // Four bytes a value: a float, an int32, or a complex int16 for each
        // word of read, which packs I in its low half and Q in its high.
        ASSERT_EQ(t.pixels.size(), data.size() * 4);
        for (size_t k = 0; k < data.size(); ++k) {
            if (c.format == SAMPLEFORMAT_COMPLEXINT) {
                const auto word = static_cast<uint32_t>(data[k].get<int32_t>());
                ASSERT_EQ(t.Sample<int16_t>(2 * k),
                          static_cast<int16_t>(word & 0xFFFFu))
                    << k;
                ASSERT_EQ(t.Sample<int16_t>(2 * k + 1),
                          static_cast<int16_t>(word >> 16))
                    << k;
            } else if (c.format == SAMPLEFORMAT_INT) {
                ASSERT_EQ(t.Sample<int32_t>(k), data[k].get<int32_t>()) << k;
            } else {
                ASSERT_EQ(t.Sample<float>(k), data[k].get<float>()) << k;
            }
        }

        const CommandResult info = RunShell("gdalinfo -json " + Quoted(out));
        ASSERT_EQ(info.exitCode, 0) << info.errors;
        const auto json = nlohmann::json::parse(info.output);
        EXPECT_EQ(json["metadata"]["IMAGE_STRUCTURE"].value("COMPRESSION", ""),
                  c.compression);
        const auto &items = json["metadata"][""];
        EXPECT_EQ(items.value("UNITS", ""), c.units);
        EXPECT_EQ(items.value("CALIBRATION", ""), c.calibration);
        EXPECT_EQ(items.value("PRODUCT_TYPE", ""), p.options.productType);
        EXPECT_EQ(items.value("SATELLITE", ""), "RADARSAT-2");
        // The channels are single digits separated by commas.
        ASSERT_EQ(json["bands"].size(), (c.channels.size() + 1) / 2);
        for (size_t band = 0; band < json["bands"].size(); ++band) {
            const auto &b = json["bands"][band];
            const std::string &polarization =
                p.options.polarizations[c.channels[2 * band] - '1'];
            EXPECT_EQ(b.value("type", ""), c.type);
            EXPECT_EQ(b["block"], nlohmann::json::array({512, 512}));
            EXPECT_EQ(b.value("description", ""), polarization);
            EXPECT_EQ(b["metadata"][""].value("POLARIZATION", ""),
                      polarization);
            EXPECT_FALSE(b.contains("noDataValue"));
        }
    }
}

// A window resampled to a size keeps its place on the map: the transform of
// its export takes each output corner where the full export's transform
// takes the dataset position that corner stands for.
TEST(ExportCommand, a_window_keeps_its_place_on_the_map) {
    const Product sgf("SGF", 60, 40);
    const std::string full = sgf.out.File("full.tif");
    const std::string part = sgf.out.File("part.tif");
    ASSERT_EQ(Rs2("export " + sgf.Xml() + " " + Quoted(full)).exitCode, 0);
    ASSERT_EQ(Rs2("export " + sgf.Xml() + " " + Quoted(part) +
                  " --window 7 3 41 33 --size 82 11")
                  .exitCode,
              0);
    const TiffContents whole = ReadTiff(full), window = ReadTiff(part);
    // The scene lies at 123.5 W, 49.2 N: WGS 84 / UTM zone 10N.
    EXPECT_EQ(window.modelType, ModelTypeProjected);
    EXPECT_EQ(window.projected, 32610);
    EXPECT_EQ(window.rasterType, RasterPixelIsArea);
    ASSERT_EQ(whole.matrix.size(), 16u);
    ASSERT_EQ(window.matrix.size(), 16u);
    const auto place = [](const std::vector<double> &m, double x, double y) {
        return std::array<double, 2>{m[0] * x + m[1] * y + m[3],
                                     m[4] * x + m[5] * y + m[7]};
    };
    for (const auto &[x, y] : {std::pair(0, 0), {82, 0}, {0, 11}, {82, 11}}) {
        const auto expected = place(whole.matrix, 7 + x / 2.0, 3 + y * 3.0);
        EXPECT_NEAR(place(window.matrix, x, y)[0], expected[0], 1e-6) << x;
        EXPECT_NEAR(place(window.matrix, x, y)[1], expected[1], 1e-6) << y;
    }
}

// Every option that cannot be honoured is refused in one line before
// anything is written: exit 2 for bad usage, 1 for what the product or the
// system cannot give.
TEST(ExportCommand, refusals_exit_with_one_line_and_write_nothing) {
    const Product sgf("SGF", 24, 16);
    const Product slc("SLC", 19, 9);
    // Neither a geolocation grid nor noise levels.
    rs2gen::ProductOptions gridless = sgf.options;
    gridless.geolocationGrid = false;
    const rs2test::GeneratedFolder bare(gridless);
    const std::string bareXml = bare.product.productXml;
    std::string text = std::regex_replace(
        rs2test::FileText(bareXml),
        std::regex("<referenceNoiseLevel[^]*?</referenceNoiseLevel>"), "");
    std::ofstream(bareXml, std::ios::trunc) << text;
    // One tie point fewer: the grid is no longer rows x columns.
    const Product holed("SGF", 24, 16);
    text = rs2test::FileText(holed.xml);
    const size_t first = text.find("<imageTiePoint>");
    text.erase(first, text.find("</imageTiePoint>", first) +
                          std::string("</imageTiePoint>").size() - first);
    std::ofstream(holed.xml, std::ios::trunc) << text;

    const std::string p = sgf.Xml();
    const struct {
        std::string name, options;
        int exitCode;
        std::string message;
    } cases[] = {
        {p, "--channels 0,1", 2, "channel 0"},
        {p, "--channels 3", 2, "channel 3 does not exist"},
        {p, "--size 0 5", 2, "--size"},
        {p, "--window 0 0 0 4", 2, "at least 1"},
        {p, "--window 1 2 3", 2, "--window"},
        {p, "--window 20 0 10 1", 2, "does not lie within the 24 x 16 raster"},
        {p, "--window -1 0 4 4", 2, "does not lie"},
        {p, "--compress jpeg", 2, "--compress"},
        {p, "--looks 17x1", 2,
         "17x1 blocks do not fit the 16 lines by 24 columns"},
        {p, "--looks 0x1", 2, "\"0x1\" is not AxR"},
        {p, "--looks 2x2 --size 4 4", 2, "give one of them"},
        {p, "--denoise", 2, "choose a calibration"},
        {p, "--clamp", 2, "--clamp: only applies with --denoise"},
        {p, "--calibration delta", 2, "--calibration"},
        {sgf.Xml("?c=beta"), "--calibration sigma --db", 2,
         "already chooses a calibration"},
        {Quoted(bareXml), "--calibration sigma --denoise", 2,
         "no noise level for Sigma Nought"},
        {p, "--incidence", 2, "--incidence"},                   // int32 samples
        {slc.Xml("?c=sigma"), "--incidence", 2, "--incidence"}, // complex
        {p, "--geocode --crs bogus", 2, "--crs"},
        {p, "--geocode --crs EPSG:4978", 2, ""}, // geocentric
        {p,
         "--geocode --crs '+proj=tmerc +lon_0=-123.3 +datum=WGS84 "
         "+x_0=1e5'",
         2, ""},
        {p, "--geocode --resolution 0", 2, "--resolution"},
        {p, "--geocode --size 10 10", 2, ""},
        {p, "--geocode --looks 2x2", 2, ""},
        {p, "--crs EPSG:32610", 2, "--crs"},
        {Quoted(bareXml), "--geocode", 2, ""},
        {holed.Xml(), "--geocode", 1, ""},
        {sgf.Xml("?c=sigma0"), "", 1, "sigma0"},
    };
    const std::string out = Quoted(sgf.out.File("out.tif"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name + " " + c.options);
        const CommandResult result =
            Rs2("export " + c.name + " " + out + " " + c.options);
        EXPECT_EQ(result.exitCode, c.exitCode);
        rs2test::ExpectOneLine(result, c.message);
        EXPECT_TRUE(FolderEntries(sgf.out.Path()).empty());
    }
    // Blocks as large as the image fit it.
    EXPECT_EQ(Rs2("export " + p + " " + out + " --looks 16x24").exitCode, 0);
    EXPECT_EQ(Rs2("export " + sgf.Xml()).exitCode, 2); // no OUT
    EXPECT_EQ(Rs2("export " + sgf.Xml() + " " +
                  Quoted(sgf.out.File("no/folder/out.tif")))
                  .exitCode,
              1);
}

TEST(ExportCommand, a_failed_write_exits_1_and_removes_the_partial_file) {
    const Product sgf("SGF", 300, 200);
    const std::string out = sgf.out.File("big.tif");
    // Files may grow to 64 blocks of 512 bytes; the signal that would kill
    // the tool at the limit is ignored, so its writes fail instead.
    const CommandResult result = Rs2("export " + sgf.Xml() + " " + Quoted(out),
                                     "ulimit -f 64; trap '' XFSZ; ");
    EXPECT_EQ(result.exitCode, 1) << result.errors;
    EXPECT_NE(result.errors.find("big.tif.part-"), std::string::npos)
        << result.errors;
    EXPECT_TRUE(FolderEntries(sgf.out.Path()).empty());
}

// Logs of scripted exports hold the summary line and no progress bar.
TEST(ExportCommand, draws_no_progress_into_a_log) {
    const Product sgf("SGF", 24, 16);
    const std::string out = sgf.out.File("plain.tif");
    const CommandResult plain = Rs2("export " + sgf.Xml() + " " + Quoted(out));
    ASSERT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.errors, "");
    EXPECT_EQ(plain.output, out + ": 24 x 16 pixels, 2 channel(s) of int32\n");
}

// A read into a buffer too small for it is refused and writes nothing.
TEST(RasterBandReads, need_room_for_the_whole_read) {
    const Product slc("SLC", 8, 6);
    const host::Raster calibrated = host::OpenRaster(slc.xml + "?c=sigma");
    const host::Raster raw = host::OpenRaster(slc.xml);
    const host::Window window{1, 1, 4, 3};
    const std::vector<int32_t> channels{1, 2};
    // 4 x 3 pixels of two channels: 24 words, or 48 floats of complex data.
    std::vector<float> reals(48, -1.0f);
    EXPECT_THROW(
        calibrated.ReadReal32Into(window, 4, 3, channels, reals.data(), 47),
        host::Error);
    EXPECT_EQ(reals.back(), -1.0f);
    calibrated.ReadReal32Into(window, 4, 3, channels, reals.data(), 48);
    EXPECT_EQ(reals, calibrated.ReadReal32(window, 4, 3, channels));
    std::vector<int32_t> words(24, -1);
    EXPECT_THROW(raw.ReadInt32Into(window, 4, 3, channels, words.data(), 23),
                 host::Error);
    // Raw complex samples read as reals are in-phase/quadrature pairs as
    // well: the buffer must hold two floats a sample.
    EXPECT_THROW(raw.ReadReal32Into(window, 4, 3, channels, reals.data(), 24),
                 host::Error);
}
