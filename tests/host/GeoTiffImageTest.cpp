/*
 * Tests GeoTiffImage by writing TIFF files of known sample values through the test writer and
 * comparing every window read back as float and as int32. FormatCase gives each sample format a
 * value pattern that is exact in that format, and LayoutCase gives a strip or tile arrangement;
 * ShapeFor joins the two into the TiffShape that WriteTiff takes. ExpectWindow works out which
 * source pixel each output sample must come from, and ExpectReadFailsWritingNothing fills the
 * outputs with sentinels and checks that a refused read leaves them untouched. Other tests damage
 * files on disk or change the process-wide block memory budget, and some check georeferencing and
 * RPC metadata.
 */
#include "host/GeoTiffImage.hpp"
#include "host/BlockMemoryBudget.hpp"
#include "host/ErrorReports.hpp"
#include "host/ModelSegments.hpp"
#include "host/Raster.hpp"
#include "host/RasterServices.hpp"
#include "host/TiffFile.hpp"
#include "tests/support/CommandRun.hpp"
#include "tests/support/HostKeepers.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestFiles.hpp"
#include "tests/support/TiffWriter.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

using host::GeoTiffImage;
using host::ReportedError;
using host::WindowRequest;
using rs2test::TempDir;
using rs2test::TiffShape;

// 37 = 2 x 16 + 5, so the last tile column is partial.
constexpr uint32_t kWidth = 37;  // not a multiple of the 16-pixel tiles
// 29 leaves a partial last block for every strip height in kLayouts (3, 4, 5, 7) and for 16-row
// tiles (16 + 13).
constexpr uint32_t kHeight = 29; // nor of the strip heights used

// Describes one sample format: its TIFF bits and sample format tags, a value pattern, and the
// channel type and channels per sample the reader must report.
struct FormatCase {
    const char *name;
    uint16_t bitsPerSample;
    uint16_t sampleFormat;
    // Element values, exact in the format: a pattern that differs between
    // neighbours, lines and elements, spread over the format's full range
    // (signs included) as (pattern * spread % range) * step - shift.
    uint64_t spread, range;
    double step, shift;
    int32_t channelType;
    int32_t channelsPerSample;

    // For uint16 at x = 1, y = 0, element 0 the pattern is 37, 37 * 97 % 65536 = 3589, so the
    // value is 3589. For int8 the same pixel gives 37 % 256 - 128 = -91. The largest pattern here,
    // about 4300, times 2654435761 stays far below 2^64, so the product cannot wrap before the
    // modulo.
    double Value(uint32_t x, uint32_t y, uint32_t element) const {
        const uint64_t pattern =
            uint64_t(x) * 37 + uint64_t(y) * 101 + uint64_t(element) * 53;
        return double(pattern * spread % range) * step - shift;
    }
    // The returned function refers to this object, so it is valid only while the FormatCase lives,
    // which the static kFormats entries guarantee.
    rs2test::ElementValue Values() const {
        return [this](uint32_t x, uint32_t y, uint32_t e) {
            return Value(x, y, e);
        };
    }
};

// The range of the 32-bit formats, so that the modulo can produce any 32-bit value.
constexpr uint64_t k2To32 = 4294967296u;

// clang-format off
const FormatCase kFormats[] = {
    {"uint8", 8, SAMPLEFORMAT_UINT, 1, 256, 1, 0, kChanUInt8, 1},
    {"int8", 8, SAMPLEFORMAT_INT, 1, 256, 1, 128, kChanInt16, 1},
    {"uint16", 16, SAMPLEFORMAT_UINT, 97, 65536, 1, 0, kChanUInt16, 1},
    {"int16", 16, SAMPLEFORMAT_INT, 97, 65536, 1, 32768, kChanInt16, 1},
    {"uint32", 32, SAMPLEFORMAT_UINT, 2654435761u, k2To32, 1, 0, kChanUInt32, 1},
    {"int32", 32, SAMPLEFORMAT_INT, 2654435761u, k2To32, 1, 2147483648.0, kChanInt32, 1},
    {"float32", 32, SAMPLEFORMAT_IEEEFP, 1, 4000, 0.25, 500, kChanFloat32, 1},
    {"complex int16", 32, SAMPLEFORMAT_COMPLEXINT, 97, 65536, 1, 32768, kChanInt16, 2},
    {"complex int32", 64, SAMPLEFORMAT_COMPLEXINT, 2654435761u, k2To32, 1, 2147483648.0, kChanInt32, 2},
    {"complex float32", 64, SAMPLEFORMAT_COMPLEXIEEEFP, 1, 4000, 0.25, 500, kChanFloat32, 2},
};
// clang-format on
const FormatCase &kUInt8 = kFormats[0];
// The 16-bit format used by most tests that do not loop over every format.
const FormatCase &kUInt16 = kFormats[2];

// One storage arrangement: interleaving, compression, predictor, strip height or tile size, and
// byte order.
struct LayoutCase {
    const char *name;
    uint16_t planarConfig;
    uint16_t compression;
    uint16_t predictor;
    uint32_t rowsPerStrip;
    // When tileSize is set, rowsPerStrip is 0 in every row of kLayouts.
    uint32_t tileSize; // tiled when non-zero
    bool bigEndian;
};

constexpr uint16_t kContig = PLANARCONFIG_CONTIG;
constexpr uint16_t kSeparate = PLANARCONFIG_SEPARATE;
constexpr uint16_t kNone = COMPRESSION_NONE;
constexpr uint16_t kDeflate = COMPRESSION_ADOBE_DEFLATE;

// clang-format off
const LayoutCase kLayouts[] = {
    {"strips",                   kContig,   kNone,                PREDICTOR_NONE,       3, 0,  false},
    {"separate strips",          kSeparate, kNone,                PREDICTOR_NONE,       4, 0,  false},
    {"tiles",                    kContig,   kNone,                PREDICTOR_NONE,       0, 16, false},
    {"separate tiles",           kSeparate, kNone,                PREDICTOR_NONE,       0, 16, false},
    {"LZW strips",               kContig,   COMPRESSION_LZW,      PREDICTOR_NONE,       5, 0,  false},
    {"LZW tiles with predictor", kContig,   COMPRESSION_LZW,      PREDICTOR_HORIZONTAL, 0, 16, false},
    {"Deflate separate tiles",   kSeparate, kDeflate,             PREDICTOR_NONE,       0, 16, false},
    {"PackBits strips",          kContig,   COMPRESSION_PACKBITS, PREDICTOR_NONE,       7, 0,  false},
    {"big-endian strips",        kContig,   kNone,                PREDICTOR_NONE,       3, 0,  true},
    {"big-endian Deflate separate tiles", kSeparate, kDeflate,    PREDICTOR_NONE,       0, 16, true},
};
// clang-format on

TiffShape ShapeFor(const FormatCase &format, const LayoutCase &layout) {
    TiffShape shape;
    shape.width = kWidth;
    shape.height = kHeight;
    // Two samples per pixel in every shape, so a format yields 2 channels, or 4 when complex
    // formats give real and imaginary channels per sample.
    shape.samplesPerPixel = 2;
    shape.bitsPerSample = format.bitsPerSample;
    shape.sampleFormat = format.sampleFormat;
    shape.planarConfig = layout.planarConfig;
    shape.compression = layout.compression;
    shape.predictor = layout.predictor;
    shape.rowsPerStrip = layout.rowsPerStrip;
    shape.tileSize = layout.tileSize;
    shape.bigEndian = layout.bigEndian;
    return shape;
}

// A real read must equal the written value converted to float; 32-bit integers above 2^24
// therefore round as the cast rounds them.
float ExpectedReal(double value) { return static_cast<float>(value); }

// std::round takes halves away from zero, and the clamp keeps the result in int32 range, so
// -474.75 gives -475 and the uint32 value 4294967295 gives 2147483647.
int32_t ExpectedInt(double value) {
    return static_cast<int32_t>(
        std::clamp(std::round(value), -2147483648.0, 2147483647.0));
}

// Reads a window and compares every output value with the value the file
// was written from, at the pixel the resampling rule names.
template <typename Out>
void ExpectWindow(GeoTiffImage &image, const rs2test::ElementValue &value,
                  Out (*expected)(double), const WindowRequest &w,
                  const std::vector<int32_t> &channels) {
    // Output is pixel-interleaved: for each output line and each output column, one value per
    // requested channel, in list order.
    std::vector<Out> out(size_t(w.dstx) * w.dsty * channels.size());
    if constexpr (std::is_same_v<Out, float>)
        image.ReadReal32(w, channels, out.data());
    else
        image.ReadInt32(w, channels, out.data());
    size_t mismatches = 0;
    std::ostringstream first;
    size_t i = 0;
    for (int64_t j = 0; j < w.dsty; ++j) {
        const auto y = static_cast<uint32_t>(w.yoff + j * w.ysize / w.dsty);
        for (int64_t k = 0; k < w.dstx; ++k) {
            // Likewise for columns. Up-sampling {5, 4, 6, 5, 17, 11} maps output columns 0 to 2 to
            // column 5 and column 3 to 5 + 18 / 17 = 6.
            const auto x = static_cast<uint32_t>(w.xoff + k * w.xsize / w.dstx);
            for (int32_t channel : channels) {
                // Channels are numbered from 1 and elements from 0, so channel c is compared with
                // element c - 1 of the pixel.
                const Out want = expected(value(x, y, channel - 1));
                // Only the first mismatch is described, so a broken layout produces one message
                // rather than thousands.
                if (out[i] != want && mismatches++ == 0)
                    first << "output (" << k << "," << j << ") channel "
                          << channel << ": " << out[i] << " instead of "
                          << want;
                ++i;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << first.str();
}

// Every format is written in every layout, and three windows are read from each, as float and as
// int32.
TEST(GeoTiffImage, windows_match_the_written_samples_in_every_layout) {
    TempDir dir;
    for (const FormatCase &format : kFormats) {
        for (const LayoutCase &layout : kLayouts) {
            SCOPED_TRACE(std::string(format.name) + ", " + layout.name);
            const std::string path = dir.File("image.tif");
            rs2test::WriteTiff(path, ShapeFor(format, layout), format.Values());
            std::unique_ptr<GeoTiffImage> image = GeoTiffImage::Open(path);
            // Two samples per pixel times the format's channels per sample.
            const int32_t last = 2 * format.channelsPerSample;
            ASSERT_EQ(image->ChannelCount(), last);
            EXPECT_EQ(image->ChannelType(), format.channelType);
            std::vector<int32_t> all;
            for (int32_t c = 1; c <= last; ++c)
                all.push_back(c);
            // A full-size read, a down-sampled read whose list repeats the last channel and puts
            // it first, and an up-sampled read where neighbouring outputs share a source pixel.
            const struct {
                WindowRequest window;
                std::vector<int32_t> channels;
            } reads[] = {
                {{0, 0, int32_t(kWidth), int32_t(kHeight), int32_t(kWidth),
                  int32_t(kHeight)},
                 all},
                {{3, 2, 30, 25, 7, 6}, {last, 1, last}}, // down-sampled
                {{5, 4, 6, 5, 17, 11}, {2, 2, 1}},       // up-sampled
            };
            for (const auto &read : reads) {
                ExpectWindow(*image, format.Values(), ExpectedReal, read.window,
                             read.channels);
                ExpectWindow(*image, format.Values(), ExpectedInt, read.window,
                             read.channels);
            }
        }
    }
}

// The driver checks an image's sample layout before reading it, so the
// facts must tell apart layouts that share a channel type (int8 and int16,
// complex int16 and two int16 samples) and complex int16 from complex int32.
TEST(GeoTiffImage, sample_layout_is_told_as_the_file_declares_it) {
    TempDir dir;
    const std::string path = dir.File("image.tif");
    for (const FormatCase &format : kFormats) {
        SCOPED_TRACE(format.name);
        // kLayouts[0] is contiguous uncompressed strips; the layout does not affect the tags being
        // checked.
        rs2test::WriteTiff(path, ShapeFor(format, kLayouts[0]),
                           format.Values());
        const rs2test::ImageKeeper image(VXBOpen(path.c_str(), "r"));
        ASSERT_NE(image, nullptr);
        int32_t sampleFormat = 0, bits = 0, samples = 0;
        EXPECT_TRUE(
            VXBSampleLayout(image.get(), &sampleFormat, &bits, &samples));
        EXPECT_EQ(sampleFormat, format.sampleFormat);
        EXPECT_EQ(bits, format.bitsPerSample);
        // samples reports the file's samples per pixel, 2, even for complex formats that give 4
        // channels.
        EXPECT_EQ(samples, 2);
    }
    int32_t sampleFormat = -1;
    // A null image is refused with false and sampleFormat set to 0, with null passed for the bits
    // and samples outputs.
    EXPECT_FALSE(VXBSampleLayout(nullptr, &sampleFormat, nullptr, nullptr));
    EXPECT_EQ(sampleFormat, 0);
}

// StoredBlocks gives each block's file offset and stored byte count; every listed block is
// overwritten in place with as many 0xFF bytes, so its data no longer decodes. at() throws for a
// block index the file does not have.
void Corrupt(const std::string &path, const std::vector<uint32_t> &blocks) {
    const auto stored = rs2test::StoredBlocks(path);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (uint32_t block : blocks) {
        file.seekp(std::streamoff(stored.at(block).first));
        file << std::string(stored.at(block).second, '\xFF');
    }
}

// A value a refused read must leave in place; -12345 is exact both as float and as int32.
template <typename Out> std::vector<Out> Sentinels(size_t count) {
    return std::vector<Out>(count, Out(-12345));
}

// Room for the output of a sane request, so that a read that writes when it
// should not is caught by the sentinels rather than by a crash.
size_t SentinelCount(const WindowRequest &window, size_t channels) {
    // Zero or negative output sizes count as 1, so refused requests such as a zero output width
    // still get a buffer.
    const double needed = double(std::max(window.dstx, 1)) *
                          std::max(window.dsty, 1) *
                          double(std::max<size_t>(channels, 1));
    // Never fewer than 64 values. A request needing more than a million, such as a big x big
    // output, gets only 64, because it must be refused anyway. Example: {0, 0, 5, 5, 5, 5} with
    // one channel needs 25 and gets 64.
    return needed <= 1e6 ? std::max<size_t>(64, size_t(needed)) : 64;
}

// Both the real and the integer read must throw a ReportedError, and both sentinel buffers must
// come back unchanged.
void ExpectReadFailsWritingNothing(GeoTiffImage &image,
                                   const WindowRequest &window,
                                   const std::vector<int32_t> &channels) {
    const size_t count = SentinelCount(window, channels.size());
    std::vector<float> reals = Sentinels<float>(count);
    std::vector<int32_t> ints = Sentinels<int32_t>(count);
    EXPECT_THROW(image.ReadReal32(window, channels, reals.data()),
                 ReportedError);
    EXPECT_THROW(image.ReadInt32(window, channels, ints.data()), ReportedError);
    EXPECT_EQ(reals, Sentinels<float>(count));
    EXPECT_EQ(ints, Sentinels<int32_t>(count));
}

// Expects call to raise a reported error whose message names path.
template <typename Call>
void ExpectErrorNaming(const std::string &path, Call call) {
    // ADD_FAILURE marks a call that returns normally; an error of another type is not caught here
    // and leaves the test.
    try {
        call();
        ADD_FAILURE() << "no error reported";
    } catch (const ReportedError &error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos)
            << error.what();
    }
}

// Corrupted blocks prove which blocks a read decodes: a window that never samples them must read
// correctly, while one that samples them must fail cleanly.
TEST(GeoTiffImage, decodes_only_the_blocks_a_window_needs) {
    struct Case {
        const char *what;
        uint32_t rowsPerStrip;
        uint32_t tileSize;
        std::vector<uint32_t> corrupted; // blocks overwritten with garbage
        WindowRequest avoiding;          // samples none of them
        WindowRequest needing;           // samples some of them
    };
    // clang-format off
    const Case cases[] = {
        {"odd strips", 1, 0, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27},
         {0, 0, 37, 28, 37, 14}, {0, 0, 37, 29, 37, 29}},
        {"middle tile column", 0, 16, {1, 4}, {32, 0, 5, 29, 5, 29}, {10, 0, 10, 5, 10, 5}},
    };
    // clang-format on
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const LayoutCase layout = {c.what,         kContig,        kDeflate,
                                   PREDICTOR_NONE, c.rowsPerStrip, c.tileSize,
                                   false};
        const std::string path = dir.File("corrupt.tif");
        rs2test::WriteTiff(path, ShapeFor(kUInt16, layout), kUInt16.Values());
        Corrupt(path, c.corrupted);
        // The open must succeed, because the corrupted blocks are only decoded when a read needs
        // them.
        std::unique_ptr<GeoTiffImage> image = GeoTiffImage::Open(path);
        ExpectWindow(*image, kUInt16.Values(), ExpectedReal, c.avoiding,
                     {2, 1});
        ExpectReadFailsWritingNothing(*image, c.needing, {2, 1});
    }
}

TEST(GeoTiffImage, refuses_bad_requests_without_writing) {
    TempDir dir;
    const std::string path = dir.File("image.tif");
    rs2test::WriteTiff(path, ShapeFor(kUInt16, kLayouts[0]), kUInt16.Values());
    // The image is 37 x 29 with two channels, so each case below breaks one bound: 33 + 5 > 37, 25
    // + 5 > 29, or channel 3 > 2.
    std::unique_ptr<GeoTiffImage> image = GeoTiffImage::Open(path);
    const int32_t big = std::numeric_limits<int32_t>::max();
    struct Case {
        const char *what;
        WindowRequest window;
        std::vector<int32_t> channels;
    };
    // clang-format off
    const Case cases[] = {
        {"left of the image", {-1, 0, 5, 5, 5, 5}, {1}},
        {"above the image", {0, -1, 5, 5, 5, 5}, {1}},
        {"past the right edge", {33, 0, 5, 5, 5, 5}, {1}},
        {"past the bottom", {0, 25, 5, 5, 5, 5}, {1}},
        {"offset overflowing int32", {big, 0, big, 5, 5, 5}, {1}},
        {"zero width", {0, 0, 0, 5, 5, 5}, {1}},
        {"negative height", {0, 0, 5, -2, 5, 5}, {1}},
        {"zero output width", {0, 0, 5, 5, 0, 5}, {1}},
        {"negative output height", {0, 0, 5, 5, 5, -1}, {1}},
        {"channel 0", {0, 0, 5, 5, 5, 5}, {1, 0}},
        {"channel past the last", {0, 0, 5, 5, 5, 5}, {3}},
        {"negative channel", {0, 0, 5, 5, 5, 5}, {-1}},
        {"no channel", {0, 0, 5, 5, 5, 5}, {}},
        {"output beyond addressable memory", {0, 0, 5, 5, big, big}, {1, 1, 1, 1}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectReadFailsWritingNothing(*image, c.window, c.channels);
    }
    // A zero-width request with a null output is still refused, and the message names the file.
    ExpectErrorNaming(path, [&] {
        image->ReadReal32({0, 0, 0, 1, 1, 1}, {1}, nullptr);
    });
    // A valid window is refused when the output pointer is null.
    EXPECT_THROW(image->ReadInt32({0, 0, 5, 5, 5, 5}, {1}, nullptr),
                 ReportedError);
}

// The list of a request far outside the image is never read: it claims far
// more channels than it holds, which copying it would reveal.
TEST(GeoTiffImage, window_outside_is_refused_before_anything_is_allocated) {
    TempDir dir;
    const std::string path = dir.File("image.tif");
    rs2test::WriteTiff(path, ShapeFor(kUInt16, kLayouts[0]), kUInt16.Values());
    const rs2test::ImageKeeper image(VXBOpen(path.c_str(), "r"));
    ASSERT_NE(image, nullptr);
    FILE *fp = image.get();
    const int32_t big = std::numeric_limits<int32_t>::max();
    const int32_t channel = 1;
    // Offsets near the int32 limit, and far negative, whose end or start is outside the image
    // whatever the sizes.
    const WindowRequest windows[] = {{big - 1, 0, 1, 1, 1, 1},
                                     {0, big - 1, 1, 1, 1, 1},
                                     {-big, -big, 1, 1, 1, 1}};
    for (const WindowRequest &w : windows) {
        std::vector<int32_t> ints = Sentinels<int32_t>(1);
        std::vector<float> reals = Sentinels<float>(1);
        // The channel count passed is big while the list holds one entry, and the output holds one
        // value; the window must be refused before either is used.
        EXPECT_THROW(VXBInt32ChanIO(fp, 0, w.xoff, w.yoff, w.xsize, w.ysize,
                                    ints.data(), w.dstx, w.dsty, big, &channel),
                     ReportedError);
        EXPECT_THROW(VXBReal32ChanIO(fp, 0, w.xoff, w.yoff, w.xsize, w.ysize,
                                     reals.data(), w.dstx, w.dsty, big,
                                     &channel),
                     ReportedError);
        EXPECT_EQ(ints, Sentinels<int32_t>(1));
        EXPECT_EQ(reals, Sentinels<float>(1));
    }
    // The application API allocates the output of a read; it must not for
    // a window outside, whatever output size is asked for.
    const host::Raster raster = host::OpenRaster(path);
    for (const WindowRequest &w : windows) {
        EXPECT_THROW(
            raster.ReadInt32({w.xoff, w.yoff, w.xsize, w.ysize}, big, big, {1}),
            host::Error);
        EXPECT_THROW(raster.ReadReal32({w.xoff, w.yoff, w.xsize, w.ysize}, big,
                                       big, {1}),
                     host::Error);
    }
}

TEST(GeoTiffImage, refuses_files_it_cannot_decode) {
    struct Case {
        const char *what;
        uint16_t bitsPerSample;
        uint16_t sampleFormat;
        uint16_t photometric;
    };
    constexpr uint16_t kGrey = PHOTOMETRIC_MINISBLACK;
    const Case cases[] = {
        {"1-bit samples", 1, SAMPLEFORMAT_UINT, kGrey},
        {"12-bit samples", 12, SAMPLEFORMAT_UINT, kGrey},
        {"64-bit floats", 64, SAMPLEFORMAT_IEEEFP, kGrey},
        {"complex doubles", 128, SAMPLEFORMAT_COMPLEXIEEEFP, kGrey},
        {"complex 8-bit integers", 16, SAMPLEFORMAT_COMPLEXINT, kGrey},
        {"subsampled YCbCr", 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_YCBCR},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TiffShape shape;
        shape.width = 16;
        shape.height = 16;
        shape.bitsPerSample = c.bitsPerSample;
        shape.sampleFormat = c.sampleFormat;
        shape.photometric = c.photometric;
        // YCbCr needs three samples per pixel; the other cases use one grey sample.
        shape.samplesPerPixel = c.photometric == PHOTOMETRIC_YCBCR ? 3 : 1;
        shape.rowsPerStrip = 16;
        const std::string path = dir.File("unsupported.tif");
        rs2test::WriteTiff(path, shape, kUInt8.Values());
        // Each file keeps a valid TIFF signature, so the refusal comes from the sample layout and
        // not from the header.
        EXPECT_TRUE(host::HasTiffSignature(path));
        ExpectErrorNaming(path, [&] { GeoTiffImage::Open(path); });
    }
    // No TIFF signature: text, no bytes at all.
    for (const char *text : {"this is not an image\n", ""}) {
        const std::string path = dir.File("notes.tif");
        rs2test::WriteFile(path, text);
        // Both a text file and an empty file lack the signature and must fail to open.
        EXPECT_FALSE(host::HasTiffSignature(path));
        EXPECT_THROW(GeoTiffImage::Open(path), ReportedError);
    }
    // A file that does not exist is refused with the same error type.
    EXPECT_THROW(GeoTiffImage::Open(dir.File("missing.tif")), ReportedError);
}

// Only regular files are read: a pipe would block the open until some writer
// came, and a folder holds nothing to read.
TEST(GeoTiffImage, refuses_a_pipe_and_a_folder_at_once) {
    rs2test::TempDir folder;
    const std::string pipe = folder.File("pipe.tif");
    // A named pipe that no process ever writes to.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A reader that waited on the pipe would wait for ever: the alarm ends
    // the program instead.
    alarm(30);
    for (const std::string &path : {pipe, folder.Path()}) {
        EXPECT_FALSE(host::HasTiffSignature(path)) << path;
        try {
            GeoTiffImage::Open(path);
            ADD_FAILURE() << path << " was opened";
        } catch (const ReportedError &error) {
            EXPECT_NE(std::string(error.what()).find("not a regular file"),
                      std::string::npos)
                << error.what();
        }
    }
    // Cancels the alarm once both paths are refused, so it cannot fire during later tests.
    alarm(0);
}

TEST(GeoTiffImage, truncated_file_fails_to_open_or_to_read) {
    TempDir dir;
    const std::string path = dir.File("cut.tif");
    // int16 samples in LZW tiles with the horizontal predictor.
    rs2test::WriteTiff(path, ShapeFor(kFormats[3], kLayouts[5]),
                       kFormats[3].Values());
    // The second half, with the directory libtiff writes last, is gone.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    // Either outcome passes: the open fails with a message naming the file, or it succeeds and the
    // full-image read fails without writing.
    std::unique_ptr<GeoTiffImage> image;
    try {
        image = GeoTiffImage::Open(path);
    } catch (const ReportedError &error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos);
        return;
    }
    ExpectReadFailsWritingNothing(*image, {0, 0, 37, 29, 37, 29}, {1, 2});
}

// A file shrunk by another process while it is open must give a read error,
// never a signal: libtiff itself decodes a block of it after the cut, and so
// does the reader.
TEST(GeoTiffImage, file_truncated_while_open_gives_a_read_error) {
    TempDir dir;
    const std::string path = dir.File("shrinking.tif");
    TiffShape shape;
    shape.width = 1024;
    shape.height = 1024;
    // 1024 x 1024 in 512-pixel tiles gives 2 x 2 tiles; tile 3 is the bottom-right one.
    shape.tileSize = 512;
    rs2test::WriteTiff(path, shape, kUInt16.Values());
    // A separate libtiff handle opened before the cut, used to show that libtiff itself cannot
    // decode tile 3 afterwards.
    const host::TiffFile file(path);
    std::unique_ptr<GeoTiffImage> image = GeoTiffImage::Open(path);
    // Cutting the file to a quarter of its size removes tile 3's data from under both open
    // handles.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 4);
    std::vector<unsigned char> tile(512 * 512 * 2);
    EXPECT_EQ(TIFFReadEncodedTile(file.Handle(), 3, tile.data(),
                                  tmsize_t(tile.size())),
              -1);
    // One output pixel sampled from tile 3 alone.
    ExpectReadFailsWritingNothing(*image, {512, 512, 512, 512, 1, 1}, {1});
}

// The low 4 bytes of value, least significant first; 0x01020304 gives 04 03 02 01. Searching a
// little-endian classic TIFF for these bytes finds a stored 32-bit offset.
std::string LittleEndian32(uint64_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

TEST(GeoTiffImage, missing_uncompressed_strip_is_refused_before_writing) {
    TempDir dir;
    const std::string path = dir.File("short.tif");
    TiffShape shape;
    shape.width = 10;
    shape.height = 8;
    shape.bitsPerSample = 8;
    // Two strips of 4 rows of 10 bytes each, 40 bytes per strip.
    shape.rowsPerStrip = 4;
    const rs2test::ElementValue value = [](uint32_t x, uint32_t y, uint32_t) {
        // y * 10 + x stays below 80, so it fits an 8-bit sample.
        return double(y * 10 + x);
    };
    rs2test::WriteTiff(path, shape, value);
    // Point the second strip at the end of the file: its data is missing.
    const auto strips = rs2test::StoredBlocks(path);
    ASSERT_EQ(strips.size(), 2u);
    std::string bytes = rs2test::FileText(path);
    // The two strip offsets are stored next to each other, so together they locate the offsets
    // array in the file.
    const size_t offsets = bytes.find(LittleEndian32(strips[0].first) +
                                      LittleEndian32(strips[1].first));
    ASSERT_NE(offsets, std::string::npos);
    // The second entry is replaced with the file's length, so strip 1 starts at end of file and
    // has no data.
    bytes.replace(offsets + 4, 4, LittleEndian32(bytes.size()));
    rs2test::WriteFile(path, bytes);
    std::unique_ptr<GeoTiffImage> image = GeoTiffImage::Open(path);
    // The first strip is intact and reads correctly.
    ExpectWindow(*image, value, ExpectedInt, {0, 0, 10, 4, 10, 4}, {1});
    // A full-image read needs the missing strip and must be refused before any output is written.
    ExpectReadFailsWritingNothing(*image, {0, 0, 10, 8, 10, 8}, {1});
}

// A Deflate file of one strip of width x height 8-bit samples that stores
// only `stored` bytes of compressed data.
void WriteDeflateStrip(const std::string &path, uint32_t width, uint32_t height,
                       const std::string &stored) {
    // Writes a raw strip that libtiff does not compress, so the stored bytes need not be valid
    // Deflate or match the declared size.
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    std::string data = stored;
    TIFFWriteRawStrip(tif, 0, data.data(), static_cast<tmsize_t>(data.size()));
    TIFFClose(tif);
}

TEST(GeoTiffImage, compressed_strip_too_small_for_its_size_is_refused) {
    TempDir dir;
    // 40 bytes that would have to expand to 240 MB: refused before anything
    // is allocated for the strip.
    const std::string claimed = dir.File("claimed.tif");
    // 800 x 300000 8-bit samples is 240,000,000 bytes declared, but only 40 bytes are stored.
    WriteDeflateStrip(claimed, 800, 300000, std::string(40, 'x'));
    std::unique_ptr<GeoTiffImage> image = GeoTiffImage::Open(claimed);
    try {
        std::vector<float> values(800);
        // Even a read of the first line alone must be refused.
        image->ReadReal32({0, 0, 800, 1, 800, 1}, {1}, values.data());
        ADD_FAILURE() << "read a strip that cannot hold its size";
    } catch (const ReportedError &error) {
        EXPECT_NE(std::string(error.what()).find("too few to hold"),
                  std::string::npos)
            << error.what();
    }
    // Zeros compress about a thousand times: such a strip is read.
    const std::string zeros = dir.File("zeros.tif");
    TiffShape shape;
    shape.width = 2000;
    shape.height = 2000;
    shape.bitsPerSample = 8;
    shape.rowsPerStrip = 2000;
    shape.compression = COMPRESSION_ADOBE_DEFLATE;
    const rs2test::ElementValue zero = [](uint32_t, uint32_t, uint32_t) {
        return 0.0;
    };
    rs2test::WriteTiff(zeros, shape, zero);
    // 4,000,000 bytes of samples in under 8,000 bytes of file is a ratio above 500, which must
    // still be accepted.
    ASSERT_LT(std::filesystem::file_size(zeros), 2000u * 2000u / 500u);
    // Reading the last ten lines needs the strip decoded in full.
    ExpectWindow(*GeoTiffImage::Open(zeros), zero, ExpectedInt,
                 {0, 1990, 2000, 10, 2000, 10}, {1});
}

// Sets the process's budget for decoded blocks for the life of a test.
class BudgetForTest {
  public:
    // Restoring the default in the destructor also runs when an ASSERT returns early, so later
    // tests see the normal budget.
    explicit BudgetForTest(uint64_t bytes) {
        host::SetBlockMemoryBudget(bytes);
    }
    ~BudgetForTest() {
        host::SetBlockMemoryBudget(host::kDefaultBlockMemoryBudget);
    }
};

TEST(GeoTiffImage, decoded_blocks_of_all_open_images_share_one_budget) {
    TempDir dir;
    // 600 x 512 16-bit samples: 600 * 512 * 2 = 614400 bytes decoded.
    TiffShape shape; // one Deflate strip of 614400 bytes
    shape.width = 600;
    shape.height = 512;
    shape.rowsPerStrip = 512;
    shape.compression = COMPRESSION_ADOBE_DEFLATE;
    const std::string first = dir.File("first.tif");
    const std::string second = dir.File("second.tif");
    rs2test::WriteTiff(first, shape, kUInt16.Values());
    rs2test::WriteTiff(second, shape, kUInt16.Values());
    // 1 MiB = 1048576 bytes holds one decoded strip of 614400, but not two (1228800).
    const BudgetForTest budget(1 << 20);
    std::unique_ptr<GeoTiffImage> firstImage = GeoTiffImage::Open(first);
    std::unique_ptr<GeoTiffImage> secondImage = GeoTiffImage::Open(second);
    const WindowRequest pixel = {599, 511, 1, 1, 1, 1};
    ExpectWindow(*firstImage, kUInt16.Values(), ExpectedInt, pixel, {1});
    // The first image keeps its decoded strip after the read, so it still counts against the
    // budget.
    EXPECT_EQ(host::BlockMemoryInUse(), 614400u);
    // The second image's strip would exceed the shared budget, so its read is refused without
    // writing.
    ExpectReadFailsWritingNothing(*secondImage, pixel, {1});
    ExpectErrorNaming(second, [&] {
        float value = 0;
        secondImage->ReadReal32(pixel, {1}, &value);
    });
    // Destroying the first image frees its blocks, which leaves room for the second image's read.
    firstImage.reset(); // gives its row of blocks back
    EXPECT_EQ(host::BlockMemoryInUse(), 0u);
    ExpectWindow(*secondImage, kUInt16.Values(), ExpectedInt, pixel, {1});
    // A row of blocks the budget could never hold is refused at once.
    host::SetBlockMemoryBudget(600000);
    ExpectErrorNaming(first, [&] { GeoTiffImage::Open(first); });
}

// Rewrites the file's block offsets so that every block is the first one's
// data; the blocks must have been written with equal contents.
void PointEveryBlockAtTheFirst(const std::string &path) {
    // The offsets array is matched by its exact bytes and replaced in place. The byte counts are
    // left as they are, which is why every block must store the same count.
    const auto stored = rs2test::StoredBlocks(path);
    std::string offsets, first;
    for (const auto &[offset, count] : stored) {
        ASSERT_EQ(count, stored[0].second);
        offsets += LittleEndian32(offset);
        first += LittleEndian32(stored[0].first);
    }
    std::string bytes = rs2test::FileText(path);
    const size_t at = bytes.find(offsets);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, offsets.size(), first);
    rs2test::WriteFile(path, bytes);
}

TEST(GeoTiffImage, blocks_sharing_one_stream_are_decoded_once) {
    const rs2test::ElementValue periodic = [](uint32_t x, uint32_t y,
                                              uint32_t e) {
        // The values repeat every 16 columns and every 4 lines, so every 4-row strip and every 16
        // x 16 tile of the 64 x 32 image holds the same contents.
        return double((x % 16) * 31 + (y % 4) * 5 + e * 3);
    };
    TempDir dir;
    for (const uint32_t tileSize : {0u, 16u}) {
        SCOPED_TRACE(tileSize != 0 ? "tiles" : "strips");
        const LayoutCase layout = {"shared", kContig,  kDeflate, PREDICTOR_NONE,
                                   4,        tileSize, false};
        TiffShape shape = ShapeFor(kUInt16, layout);
        shape.width = 64;
        shape.height = 32;
        const std::string path = dir.File("shared.tif");
        rs2test::WriteTiff(path, shape, periodic);
        PointEveryBlockAtTheFirst(path);
        std::unique_ptr<GeoTiffImage> image = GeoTiffImage::Open(path);
        ExpectWindow(*image, periodic, ExpectedInt, {0, 0, 64, 1, 64, 1},
                     {1, 2});
        // The shared stream turns to garbage: the blocks of the last row are
        // the ones already decoded, so they are not decoded again.
        Corrupt(path, {0});
        ExpectWindow(*image, periodic, ExpectedInt, {0, 31, 64, 1, 64, 1},
                     {1, 2});
    }
}

// GeoKeyDirectory entries (key, value) of the georeferencing cases.
std::vector<uint16_t> GeographicKeys(uint16_t gcs, uint16_t rasterType = 1) {
    // Flat (key, value) pairs for the test writer; rasterType is the value of key 1025.
    return {1024, 2, 1025, rasterType, 2048, gcs}; // model type geographic
}
std::vector<uint16_t> ProjectedKeys(uint16_t pcs) {
    return {1024, 1, 1025, 1, 3072, pcs}; // model type projected, area
}
// Value of key 1025 for pixel-is-point rasters.
constexpr uint16_t kPixelIsPoint = 2;

using Transform = std::array<double, 6>;
// Coefficient order {x origin, x per pixel, x per line, y origin, y per pixel, y per line}, as the
// expected transforms show; identity maps pixel and line to themselves.
constexpr Transform kIdentity = {0, 1, 0, 0, 0, 1};

TEST(GeoTiffImage, georeferencing_gives_the_system_transform_and_tie_points) {
    struct Case {
        const char *what;
        std::vector<uint16_t> keys;
        std::vector<double> pixelScale, tiePoints, matrix;
        const char *geosys;
        Transform transform;
        const char *tieGeosys;
        std::array<double, 2> utmParms; // zone, hemisphere (UTM only)
    };
    // The tie point maps pixel (0, 0) to x -120.5 and y 45.25, six doubles per point.
    const std::vector<double> cornerTie = {0, 0, 0, -120.5, 45.25, 0};
    const std::vector<double> scale = {0.001, 0.002, 0};
    const std::vector<double> fourTies = {
        0, 0,  0, -120.0, 45.0, 10, 36, 0,  0, -119.9, 45.0, 11,
        0, 28, 0, -120.0, 44.9, 12, 36, 28, 0, -119.9, 44.9, 13};
    const std::vector<double> rotated = {0.001,  0.0002, 0, -120, // X row
                                         0.0001, -0.002, 0, 45,   // Y row
                                         0,      0,      0, 0,    // Z row
                                         0,      0,      0, 1};
    // clang-format off
    const Case cases[] = {
        {"geographic with pixel scale", GeographicKeys(4326), scale, cornerTie, {},
         "LONG D000", {-120.5, 0.001, 0, 45.25, 0, -0.002}, "LONG D000", {}},
        {"tie point inside the image", GeographicKeys(4326), scale, {10, 20, 0, -120.5, 45.25, 0}, {},
         "LONG D000", {-120.51, 0.001, 0, 45.29, 0, -0.002}, "LONG D000", {}},
        {"pixel is point", GeographicKeys(4326, kPixelIsPoint), scale, cornerTie, {},
         "LONG D000", {-120.5005, 0.001, 0, 45.251, 0, -0.002}, "LONG D000", {}},
        {"rotated transformation matrix", GeographicKeys(4326), {}, {}, rotated,
         "LONG D000", {-120, 0.001, 0.0002, 45, 0.0001, -0.002}, "LONG D000", {}},
        {"UTM north", ProjectedKeys(32610), {10, 10, 0}, {0, 0, 0, 500000, 5000000, 0}, {},
         "UTM 10 T D000", {500000, 10, 0, 5000000, 0, -10}, "UTM 10 T D000", {10, 1}},
        {"UTM south", ProjectedKeys(32733), {10, 10, 0}, {0, 0, 0, 500000, 7000000, 0}, {},
         "UTM 33 J D000", {500000, 10, 0, 7000000, 0, -10}, "UTM 33 J D000", {33, -1}},
        {"UTM north, centre south of the equator", ProjectedKeys(32631), {10, 10, 0}, {0, 0, 0, 500000, 100, 0}, {},
         "UTM 31 N D000", {500000, 10, 0, 100, 0, -10}, "UTM 31 N D000", {31, 1}},
        {"tie points only", GeographicKeys(4326), {}, fourTies, {},
         "PIXEL", kIdentity, "LONG D000", {}},
        {"UTM tie points only", ProjectedKeys(32610), {}, {0, 0, 0, 500000, 5000000, 0, 36, 28, 0, 500360, 4999720, 0}, {},
         "PIXEL", kIdentity, "UTM 10 T D000", {}},
        {"unsupported projection", ProjectedKeys(3857), {10, 10, 0}, {0, 0, 0, 500000, 100, 0}, {},
         "PIXEL", kIdentity, "PIXEL", {}},
        {"another datum", GeographicKeys(4267), scale, cornerTie, {},
         "PIXEL", kIdentity, "PIXEL", {}},
        {"no georeferencing", {}, {}, {}, {},
         "PIXEL", kIdentity, "PIXEL", {}},
    };
    // clang-format on
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TiffShape shape = ShapeFor(kUInt8, kLayouts[0]);
        shape.geoKeys = c.keys;
        shape.pixelScale = c.pixelScale;
        shape.tiePoints = c.tiePoints;
        shape.transformMatrix = c.matrix;
        const std::string path = dir.File("geo.tif");
        rs2test::WriteTiff(path, shape, kUInt8.Values());
        std::unique_ptr<GeoTiffImage> image = GeoTiffImage::Open(path);
        const ProjInfo_t projection = image->Projection();
        EXPECT_STREQ(projection.geosys, c.geosys);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(projection.transform[i], c.transform[i], 1e-9)
                << "coefficient " << i;
        // Zone and hemisphere are checked only for UTM systems; hemisphere is 1 or -1 and follows
        // the projection code, not the northing, as the centre-south case shows.
        if (DecodeGeosys(c.geosys, nullptr) == kGeosysUTM) {
            EXPECT_EQ(projection.parms[0], c.utmParms[0]);
            EXPECT_EQ(projection.parms[1], c.utmParms[1]);
        }
        EXPECT_EQ(image->TiePointGeosys(), c.tieGeosys);
        const std::vector<host::TiePoint> &ties = image->TiePoints();
        // Each tie point takes six doubles; the third, the pixel's z, is not compared.
        ASSERT_EQ(ties.size(), c.tiePoints.size() / 6);
        for (size_t i = 0; i < ties.size(); ++i) {
            const double *t = &c.tiePoints[6 * i];
            EXPECT_EQ(ties[i].pixel, t[0]);
            EXPECT_EQ(ties[i].line, t[1]);
            EXPECT_EQ(ties[i].x, t[3]);
            EXPECT_EQ(ties[i].y, t[4]);
            EXPECT_EQ(ties[i].z, t[5]);
        }
        // These files carry no RPC tag, so the block is empty.
        EXPECT_TRUE(image->RpcBlock().empty());
    }
}

std::vector<double> RpcValues() {
    // Distinct values 0.5, 1.5, ..., 91.5, so a field taken from the wrong position shows at once.
    std::vector<double> values(92);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.5 + double(i);
    return values;
}

// Writes the standard uint16 strip image with values as its RPC tag and opens it.
std::unique_ptr<GeoTiffImage> OpenWithRpc(const TempDir &dir,
                                          const std::vector<double> &values) {
    TiffShape shape = ShapeFor(kUInt16, kLayouts[0]);
    shape.rpcCoefficients = values;
    const std::string path = dir.File("rpc.tif");
    rs2test::WriteTiff(path, shape, kUInt16.Values());
    return GeoTiffImage::Open(path);
}

TEST(GeoTiffImage, rpc_tag_becomes_an_rf_block) {
    TempDir dir;
    const std::vector<double> v = RpcValues();
    std::unique_ptr<GeoTiffImage> image = OpenWithRpc(dir, v);
    const std::vector<unsigned char> &block = image->RpcBlock();
    // The block is exactly kRFBlockSize bytes, the size VXBBinaryToRFInfo is given to parse.
    ASSERT_EQ(block.size(), size_t(kRFBlockSize));
    rs2test::RecordKeeper record(
        VXBBinaryToRFInfo(block.data(), int32_t(block.size())));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, int32_t(kWidth));
    EXPECT_EQ(record->height, int32_t(kHeight));
    // Values 2 to 11 become the offsets and scales in this order; v[0] and v[1] are not compared.
    const std::pair<double, double> scalars[] = {
        {record->lineOffset, v[2]},      {record->pixelOffset, v[3]},
        {record->latitudeOffset, v[4]},  {record->longitudeOffset, v[5]},
        {record->heightOffset, v[6]},    {record->lineScale, v[7]},
        {record->pixelScale, v[8]},      {record->latitudeScale, v[9]},
        {record->longitudeScale, v[10]}, {record->heightScale, v[11]},
    };
    for (const auto &[got, want] : scalars)
        EXPECT_EQ(got, want);
    // Four arrays of 20 coefficients follow from v[12], in the order line numerator, line
    // denominator, pixel numerator, pixel denominator.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(record->lineNumeratorCoefficients[i], v[12 + i]);
        EXPECT_EQ(record->lineDenominatorCoefficients[i], v[32 + i]);
        EXPECT_EQ(record->pixelNumeratorCoefficients[i], v[52 + i]);
        EXPECT_EQ(record->pixelDenominatorCoefficients[i], v[72 + i]);
    }
    // The coefficients are given in geographic coordinates, while the record's own projection
    // stays in pixels.
    EXPECT_STREQ(record->geosys, "LONG D000");
    EXPECT_STREQ(record->projection->geosys, "PIXEL");
}

TEST(GeoTiffImage, malformed_rpc_tag_gives_no_block) {
    std::vector<double> shortTag = RpcValues();
    shortTag.pop_back(); // 91 values
    std::vector<double> zeroScale = RpcValues();
    // Index 8 is the value the record takes as pixelScale.
    zeroScale[8] = 0.0; // SAMP_SCALE 0 would divide by zero
    std::vector<double> notANumber = RpcValues();
    notANumber[40] = std::nan(""); // a LINE_DEN coefficient
    TempDir dir;
    // Each malformed tag still lets the image open, but it gives an empty block.
    for (const auto &values : {shortTag, zeroScale, notANumber}) {
        SCOPED_TRACE(values.size());
        EXPECT_TRUE(OpenWithRpc(dir, values)->RpcBlock().empty());
    }
}

} // namespace
