/*
 * Tests GeoTiffImage against files written by the test TIFF writer. Every sample format is read in
 * every layout (strips, tiles, separate planes, several compressions and both byte orders) through
 * whole, down-sampled and up-sampled windows, into both float and int32 output. Other tests cover
 * the sample-layout facts given by the raster services, and bad requests and unreadable or damaged
 * files, which must throw ReportedError and leave the output untouched. They also cover mapping
 * GeoKeys, scale, tie points and matrix to a geosys, a transform and tie points, and turning an
 * RPC tag into an RF block only when it is complete. Pixel values come from FormatCase::Value, a
 * pure function of position, so each check recomputes what the file holds instead of keeping a
 * copy.
 */
#include "host/geotiff/GeoTiffImage.hpp"
#include "host/core/ErrorReports.hpp"
#include "host/geo/ModelSegments.hpp"
#include "host/geotiff/TiffFile.hpp"
#include "host/raster/RasterServices.hpp"
#include "tests/support/HostKeepers.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestFiles.hpp"
#include "tests/support/TiffContents.hpp"
#include "tests/support/TiffWriter.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using host::GeoTiffImage;
using host::ReportedError;
using host::WindowRequest;
using rs2test::TempDir;
using rs2test::TiffShape;

// 37 is two 16-pixel tiles plus 5, so the last tile column is partial.
constexpr uint32_t kWidth = 37;  // not a multiple of the 16-pixel tiles
// 29 rows leave a partial last strip for strip heights of 3, 4 and 7.
constexpr uint32_t kHeight = 29; // nor of the strip heights used

struct FormatCase {
    const char *name;
    uint16_t bitsPerSample;
    uint16_t sampleFormat;
    // Element values, exact in the format: a pattern that differs between
    // neighbours, lines and elements, spread over the format's full range
    // (signs included) as (pattern * spread % range) * step - shift.
    uint64_t spread, range;
    // For example, int8 with x = 1, y = 0 and element 0 gives pattern 37, and 37 % 256 - 128 =
    // -91. float32 at the same pixel gives 37 * 0.25 - 500 = -490.75.
    double step, shift;
    // int8 files are expected to report an int16 channel type, so a signed byte is read as int16.
    int32_t channelType;
    // A complex sample becomes two channels, so a pixel with two complex samples has four.
    int32_t channelsPerSample;

    double Value(uint32_t x, uint32_t y, uint32_t element) const {
        // The largest pattern in a 37 x 29 image with four elements is about 4300. Multiplied by
        // the biggest spread this stays far below 2^64, so the modulo sees an exact product.
        const uint64_t pattern =
            uint64_t(x) * 37 + uint64_t(y) * 101 + uint64_t(element) * 53;
        return double(pattern * spread % range) * step - shift;
    }
    rs2test::ElementValue Values() const {
        // The lambda captures `this`, so the FormatCase must outlive it. The cases here are
        // static.
        return [this](uint32_t x, uint32_t y, uint32_t e) {
            return Value(x, y, e);
        };
    }
};

// 2^32, the range of a 32-bit element.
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
const FormatCase &kUInt16 = kFormats[2];

struct LayoutCase {
    const char *name;
    uint16_t planarConfig;
    uint16_t compression;
    uint16_t predictor;
    uint32_t rowsPerStrip;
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
    {"LZW tiles with predictor", kContig,   COMPRESSION_LZW,      PREDICTOR_HORIZONTAL, 0, 16, false},
    {"Deflate separate tiles",   kSeparate, kDeflate,             PREDICTOR_NONE,       0, 16, false},
    {"PackBits strips",          kContig,   COMPRESSION_PACKBITS, PREDICTOR_NONE,       7, 0,  false},
    {"big-endian strips",        kContig,   kNone,                PREDICTOR_NONE,       3, 0,  true},
    {"big-endian Deflate separate tiles", kSeparate, kDeflate,    PREDICTOR_NONE,       0, 16, true},
};
// clang-format on

TiffShape ShapeFor(const FormatCase &format, const LayoutCase &layout) {
    // Every file has two samples per pixel, so separate-plane layouts store two planes.
    TiffShape shape;
    shape.width = kWidth;
    shape.height = kHeight;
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

// A float read is compared with the value rounded to float, which is the same value for the 8- and
// 16-bit formats and float32.
float ExpectedReal(double value) { return static_cast<float>(value); }

// An int32 read is expected to round to the nearest integer, with halves away from zero, and to
// saturate. A uint32 value of 3e9, for example, expects 2147483647.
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
    // The output is interleaved: for each output pixel, one value per requested channel, in
    // request order and including repeats.
    std::vector<Out> out(size_t(w.dstx) * w.dsty * channels.size());
    if constexpr (std::is_same_v<Out, float>)
        image.ReadReal32(w, channels, out.data());
    else
        image.ReadInt32(w, channels, out.data());
    size_t mismatches = 0, i = 0;
    for (int64_t j = 0; j < w.dsty; ++j) {
        // This is nearest-neighbour selection by integer division. For the window {3, 2, 30, 25,
        // 7, 6}, output row 1 reads source row 2 + 25/6 = 6. The 64-bit index keeps j * ysize from
        // overflowing.
        const auto y = static_cast<uint32_t>(w.yoff + j * w.ysize / w.dsty);
        for (int64_t k = 0; k < w.dstx; ++k) {
            // For the same window, output column 1 reads source column 3 + 30/7 = 7.
            const auto x = static_cast<uint32_t>(w.xoff + k * w.xsize / w.dstx);
            for (int32_t channel : channels)
                mismatches += out[i++] != expected(value(x, y, channel - 1));
        }
    }
    // Counting mismatches gives one failure per window instead of one per value.
    EXPECT_EQ(mismatches, 0u);
}

TEST(GeoTiffImage, windows_match_the_written_samples_in_every_layout) {
    TempDir dir;
    for (const FormatCase &format : kFormats) {
        for (const LayoutCase &layout : kLayouts) {
            SCOPED_TRACE(std::string(format.name) + ", " + layout.name);
            // Each iteration overwrites the same file before opening it again.
            const std::string path = dir.File("image.tif");
            rs2test::WriteTiff(path, ShapeFor(format, layout), format.Values());
            std::unique_ptr<GeoTiffImage> image = GeoTiffImage::Open(path);
            // This gives two channels for plain formats and four for complex ones.
            const int32_t last = 2 * format.channelsPerSample;
            ASSERT_EQ(image->ChannelCount(), last);
            EXPECT_EQ(image->ChannelType(), format.channelType);
            std::vector<int32_t> all(last);
            std::iota(all.begin(), all.end(), 1);
            // The WindowRequest fields are x offset, y offset, source width, source height, output
            // width and output height. ExpectWindow reads them in that order.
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
                // Each window is read once as float and once as int32, against their own expected
                // conversions.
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
        rs2test::WriteTiff(path, ShapeFor(format, kLayouts[0]),
                           format.Values());
        // The file is opened through the raster services rather than GeoTiffImage, so the facts
        // are checked as the driver sees them.
        const rs2test::ImageKeeper image(VXBOpen(path.c_str(), "r"));
        ASSERT_NE(image, nullptr);
        int32_t sampleFormat = 0, bits = 0, samples = 0;
        EXPECT_TRUE(
            VXBSampleLayout(image.get(), &sampleFormat, &bits, &samples));
        EXPECT_EQ(sampleFormat, format.sampleFormat);
        EXPECT_EQ(bits, format.bitsPerSample);
        // The sample count is the two samples per pixel as written, even for complex formats that
        // give four channels.
        EXPECT_EQ(samples, 2);
    }
    int32_t sampleFormat = -1;
    // A null image returns false and sets sampleFormat to 0. The null bit and sample pointers are
    // accepted.
    EXPECT_FALSE(VXBSampleLayout(nullptr, &sampleFormat, nullptr, nullptr));
    EXPECT_EQ(sampleFormat, 0);
}

// A read that must fail leaves its output as it found it: the room given is
// more than any sane request of these tests fills.
void ExpectReadFailsWritingNothing(GeoTiffImage &image,
                                   const WindowRequest &window,
                                   const std::vector<int32_t> &channels) {
    // The sentinels are compared afterwards, so any partial write before the throw shows up.
    const std::vector<float> realSentinels(128, -12345.0f);
    const std::vector<int32_t> intSentinels(128, -12345);
    std::vector<float> reals = realSentinels;
    std::vector<int32_t> ints = intSentinels;
    EXPECT_THROW(image.ReadReal32(window, channels, reals.data()),
                 ReportedError);
    EXPECT_THROW(image.ReadInt32(window, channels, ints.data()), ReportedError);
    EXPECT_EQ(reals, realSentinels);
    EXPECT_EQ(ints, intSentinels);
}

TEST(GeoTiffImage, refuses_bad_requests_without_writing) {
    TempDir dir;
    const std::string path = dir.File("image.tif");
    rs2test::WriteTiff(path, ShapeFor(kUInt16, kLayouts[0]), kUInt16.Values());
    std::unique_ptr<GeoTiffImage> image = GeoTiffImage::Open(path);
    // With offsets or sizes of INT32_MAX, an unchecked offset plus size or an element count
    // overflows.
    const int32_t big = std::numeric_limits<int32_t>::max();
    struct Case {
        const char *what;
        WindowRequest window;
        std::vector<int32_t> channels;
    };
    // clang-format off
    const Case cases[] = {
        {"left of the image", {-1, 0, 5, 5, 5, 5}, {1}},
        {"past the right edge", {33, 0, 5, 5, 5, 5}, {1}},
        {"offset overflowing int32", {big, 0, big, 5, 5, 5}, {1}},
        {"zero width", {0, 0, 0, 5, 5, 5}, {1}},
        {"negative output height", {0, 0, 5, 5, 5, -1}, {1}},
        {"channel 0", {0, 0, 5, 5, 5, 5}, {1, 0}},
        {"channel past the last", {0, 0, 5, 5, 5, 5}, {3}},
        {"no channel", {0, 0, 5, 5, 5, 5}, {}},
        {"output beyond addressable memory", {0, 0, 5, 5, big, big}, {1, 1, 1, 1}},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Each case gets its own sentinel buffers inside the helper.
        SCOPED_TRACE(c.what);
        ExpectReadFailsWritingNothing(*image, c.window, c.channels);
    }
    // A null output buffer is refused in the same way.
    EXPECT_THROW(image->ReadInt32({0, 0, 5, 5, 5, 5}, {1}, nullptr),
                 ReportedError);
    // The raster services serve reads only: a request to write is refused
    // before it reaches the image.
    const rs2test::ImageKeeper opened(VXBOpen(path.c_str(), "r"));
    float pixel = -1.0f;
    const int32_t channel = 1;
    EXPECT_THROW(
        VXBReal32ChanIO(opened.get(), 1, 0, 0, 1, 1, &pixel, 1, 1, 1, &channel),
        ReportedError);
    // The refused call must not have touched the pixel.
    EXPECT_EQ(pixel, -1.0f);
    EXPECT_THROW(VXBMetaDataIO(opened.get(), 1, 0, 0, nullptr), ReportedError);
}

TEST(GeoTiffImage, refuses_files_it_cannot_decode) {
    struct Case {
        const char *what;
        uint16_t bitsPerSample;
        uint16_t sampleFormat;
        uint16_t photometric;
    };
    // Every case uses a single grey sample, apart from YCbCr.
    constexpr uint16_t kGrey = PHOTOMETRIC_MINISBLACK;
    const Case cases[] = {
        {"1-bit samples", 1, SAMPLEFORMAT_UINT, kGrey},
        {"complex 8-bit integers", 16, SAMPLEFORMAT_COMPLEXINT, kGrey},
        {"subsampled YCbCr", 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_YCBCR},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TiffShape shape = ShapeFor(kUInt8, kLayouts[0]);
        shape.bitsPerSample = c.bitsPerSample;
        shape.sampleFormat = c.sampleFormat;
        shape.photometric = c.photometric;
        // YCbCr needs three samples per pixel. The other cases use one.
        shape.samplesPerPixel = c.photometric == PHOTOMETRIC_YCBCR ? 3 : 1;
        const std::string path = dir.File("unsupported.tif");
        rs2test::WriteTiff(path, shape, kUInt8.Values());
        // These files carry a valid TIFF signature, so the refusal must come from the decoding
        // checks and not from format detection.
        EXPECT_TRUE(host::HasTiffSignature(path));
        EXPECT_THROW(GeoTiffImage::Open(path), ReportedError);
    }
    // No TIFF signature: text, no bytes at all.
    for (const char *text : {"this is not an image\n", ""}) {
        const std::string path = dir.File("notes.tif");
        rs2test::WriteFile(path, text);
        EXPECT_FALSE(host::HasTiffSignature(path));
        EXPECT_THROW(GeoTiffImage::Open(path), ReportedError);
    }
    // A missing file is refused with the same exception type.
    EXPECT_THROW(GeoTiffImage::Open(dir.File("missing.tif")), ReportedError);
}

// A file shrunk by another process while it is open must give a read error,
// never a signal: libtiff itself decodes a block of it after the cut, and so
// does the reader.
TEST(GeoTiffImage, file_truncated_while_open_gives_a_read_error) {
    TempDir dir;
    const std::string path = dir.File("shrinking.tif");
    TiffShape shape;
    // 1024 x 1024 16-bit pixels in 512-pixel tiles make four tiles of 512 * 512 * 2 bytes each.
    shape.width = 1024;
    shape.height = 1024;
    shape.tileSize = 512;
    rs2test::WriteTiff(path, shape, kUInt16.Values());
    // This handle is opened before the truncation, so libtiff's own result on the cut tile can be
    // checked directly.
    const host::TiffFile file(path);
    std::unique_ptr<GeoTiffImage> image = GeoTiffImage::Open(path);
    // Cutting the file to a quarter of its size loses the data of the last tile, tile 3, which
    // holds the bottom-right quarter.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 4);
    std::vector<unsigned char> tile(512 * 512 * 2);
    EXPECT_EQ(TIFFReadEncodedTile(file.Handle(), 3, tile.data(),
                                  tmsize_t(tile.size())),
              -1);
    // Pixel (512, 512) lies in tile 3, so this one-pixel read must decode the cut tile.
    ExpectReadFailsWritingNothing(*image, {512, 512, 512, 512, 1, 1}, {1});
}

// A compressed strip that declares far more than it could decode to (40
// bytes for 240 MB) is refused before anything is allocated for it.
TEST(GeoTiffImage, compressed_strip_too_small_for_its_size_is_refused) {
    TempDir dir;
    const std::string path = dir.File("claimed.tif");
    {
        const rs2test::TiffKeeper tif(TIFFOpen(path.c_str(), "w"));
        ASSERT_TRUE(tif);
        // 800 * 300000 one-byte pixels in one strip is 240,000,000 bytes of decoded size.
        const uint32_t width = 800, height = 300000;
        TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, height);
        std::string stored(40, 'x');
        // The strip holds only 40 bytes. The scope closes the file so that it is complete on disk
        // before it is read.
        TIFFWriteRawStrip(tif.get(), 0, stored.data(), tmsize_t(stored.size()));
    }
    std::vector<float> values(800);
    try {
        // A one-row read is enough to make the reader decode the strip.
        GeoTiffImage::Open(path)->ReadReal32({0, 0, 800, 1, 800, 1}, {1},
                                             values.data());
        ADD_FAILURE() << "read a strip that cannot hold its size";
    } catch (const ReportedError &error) {
        // Checking the message separates this refusal from other read errors.
        EXPECT_NE(std::string(error.what()).find("too few to hold"),
                  std::string::npos)
            << error.what();
    }
}

// GeoKeyDirectory entries (key, value) of the georeferencing cases.
std::vector<uint16_t> GeographicKeys(uint16_t gcs, uint16_t rasterType = 1) {
    // Key 1025 is the raster type, where 1 means pixel-is-area. The other pairs give the model
    // type and the coordinate system code.
    return {1024, 2, 1025, rasterType, 2048, gcs}; // model type geographic
}
std::vector<uint16_t> ProjectedKeys(uint16_t pcs) {
    return {1024, 1, 1025, 1, 3072, pcs}; // model type projected, area
}
constexpr uint16_t kPixelIsPoint = 2;

using Transform = std::array<double, 6>;
// The coefficients are x0, dx/dpixel, dx/dline, y0, dy/dpixel and dy/dline, the order the cases
// below bear out. This identity makes x the pixel and y the line.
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
    const std::vector<double> cornerTie = {0, 0, 0, -120.5, 45.25, 0};
    const std::vector<double> scale = {0.001, 0.002, 0};
    const std::vector<double> fourTies = {
        0, 0,  0, -120.0, 45.0, 10, 36, 0,  0, -119.9, 45.0, 11,
        0, 28, 0, -120.0, 44.9, 12, 36, 28, 0, -119.9, 44.9, 13};
    // The matrix is 4 x 4, row by row. Each of its X and Y rows gives the scale, rotation and
    // origin terms of the transform.
    const std::vector<double> rotated = {0.001,  0.0002, 0, -120, // X row
                                         0.0001, -0.002, 0, 45,   // Y row
                                         0,      0,      0, 0,    // Z row
                                         0,      0,      0, 1};
    // clang-format off
    const Case cases[] = {
        {"geographic with pixel scale", GeographicKeys(4326), scale, cornerTie, {},
         "LONG D000", {-120.5, 0.001, 0, 45.25, 0, -0.002}, "LONG D000", {}},
        {"pixel is point", GeographicKeys(4326, kPixelIsPoint), scale, cornerTie, {},
         "LONG D000", {-120.5005, 0.001, 0, 45.251, 0, -0.002}, "LONG D000", {}},
        {"rotated transformation matrix", GeographicKeys(4326), {}, {}, rotated,
         "LONG D000", {-120, 0.001, 0.0002, 45, 0.0001, -0.002}, "LONG D000", {}},
        {"UTM north", ProjectedKeys(32610), {10, 10, 0}, {0, 0, 0, 500000, 5000000, 0}, {},
         "UTM 10 T D000", {500000, 10, 0, 5000000, 0, -10}, "UTM 10 T D000", {10, 1}},
        {"UTM south", ProjectedKeys(32733), {10, 10, 0}, {0, 0, 0, 500000, 7000000, 0}, {},
         "UTM 33 J D000", {500000, 10, 0, 7000000, 0, -10}, "UTM 33 J D000", {33, -1}},
        {"tie points only", GeographicKeys(4326), {}, fourTies, {},
         "PIXEL", kIdentity, "LONG D000", {}},
        {"unsupported projection", ProjectedKeys(3857), {10, 10, 0}, {0, 0, 0, 500000, 100, 0}, {},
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
        // Zone and hemisphere are checked only for geosys strings that decode as UTM. Hemisphere
        // is 1 for north and -1 for south.
        if (DecodeGeosys(c.geosys, nullptr) == kGeosysUTM) {
            EXPECT_EQ(projection.parms[0], c.utmParms[0]);
            EXPECT_EQ(projection.parms[1], c.utmParms[1]);
        }
        EXPECT_EQ(image->TiePointGeosys(), c.tieGeosys);
        std::vector<double> ties; // as the tag holds them
        for (const host::TiePoint &t : image->TiePoints())
            ties.insert(ties.end(), {t.pixel, t.line, 0, t.x, t.y, t.z});
        EXPECT_EQ(ties, c.tiePoints);
        // No RPC tag was written, so no block is expected.
        EXPECT_TRUE(image->RpcBlock().empty());
    }
}

std::vector<double> RpcValues() {
    // The RPC tag holds 92 values. Each one here is distinct, 0.5 + i, so a misplaced value shows.
    std::vector<double> values(92);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.5 + double(i);
    return values;
}

std::unique_ptr<GeoTiffImage> OpenWithRpc(const TempDir &dir,
                                          const std::vector<double> &values) {
    TiffShape shape = ShapeFor(kUInt16, kLayouts[0]);
    // The RPC values are the only thing added to a plain uint16 strip file.
    shape.rpcCoefficients = values;
    const std::string path = dir.File("rpc.tif");
    rs2test::WriteTiff(path, shape, kUInt16.Values());
    return GeoTiffImage::Open(path);
}

TEST(GeoTiffImage, rpc_tag_becomes_an_rf_block_only_when_well_formed) {
    TempDir dir;
    const std::vector<double> v = RpcValues();
    std::unique_ptr<GeoTiffImage> image = OpenWithRpc(dir, v);
    const std::vector<unsigned char> &block = image->RpcBlock();
    rs2test::RecordKeeper record(
        VXBBinaryToRFInfo(block.data(), int32_t(block.size())));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, int32_t(kWidth));
    EXPECT_EQ(record->height, int32_t(kHeight));
    // From value 2 on, the tag holds line, sample, latitude, longitude and height offsets, then
    // the same five scales. Values 0 and 1 are not checked against the record.
    const std::pair<double, double> scalars[] = {
        {record->lineOffset, v[2]},      {record->pixelOffset, v[3]},
        {record->latitudeOffset, v[4]},  {record->longitudeOffset, v[5]},
        {record->heightOffset, v[6]},    {record->lineScale, v[7]},
        {record->pixelScale, v[8]},      {record->latitudeScale, v[9]},
        {record->longitudeScale, v[10]}, {record->heightScale, v[11]},
    };
    for (const auto &[got, want] : scalars)
        EXPECT_EQ(got, want);
    // Each polynomial has 20 terms, starting at values 12, 32, 52 and 72: line numerator, line
    // denominator, sample numerator and sample denominator.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(record->lineNumeratorCoefficients[i], v[12 + i]);
        EXPECT_EQ(record->lineDenominatorCoefficients[i], v[32 + i]);
        EXPECT_EQ(record->pixelNumeratorCoefficients[i], v[52 + i]);
        EXPECT_EQ(record->pixelDenominatorCoefficients[i], v[72 + i]);
    }
    // The block's coordinates are expected in "LONG D000".
    EXPECT_STREQ(record->geosys, "LONG D000");

    std::vector<double> shortTag = v;
    shortTag.pop_back(); // 91 values
    std::vector<double> zeroScale = v;
    zeroScale[8] = 0.0; // SAMP_SCALE 0 would divide by zero
    std::vector<double> notANumber = v;
    notANumber[40] = std::nan(""); // a LINE_DEN coefficient
    for (const auto &values : {shortTag, zeroScale, notANumber}) {
        // The trace shows the tag size, 91 for the short tag and 92 for the other two.
        SCOPED_TRACE(values.size());
        EXPECT_TRUE(OpenWithRpc(dir, values)->RpcBlock().empty());
    }
}

} // namespace
