#include "host/geotiff/GeoTiffWriter.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TiffContents.hpp"
#include "tests/support/TiffInspection.hpp"

#include <geovalues.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace {

using rs2test::TiffKeeper;

template <typename T> T Field(const std::string &path, ttag_t tag) {
    const TiffKeeper tiff(XTIFFOpen(path.c_str(), "r"));
    T value{};
    if (tiff)
        TIFFGetFieldDefaulted(tiff.get(), tag, &value);
    return value;
}

// Bytes 2-3 of a little-endian TIFF header: 42 classic, 43 BigTIFF.
int TiffVersion(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[4] = {};
    file.read(reinterpret_cast<char *>(header), sizeof header);
    return header[2] | header[3] << 8;
}

// Deterministic, distinct bytes for every position of the image.
std::vector<unsigned char> Pattern(size_t bytes) {
    std::vector<unsigned char> data(bytes);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<unsigned char>(((i * 7919u) >> 3) ^ i);
    return data;
}

} // namespace

TEST(GeoTiffWriter, sample_types_have_their_tiff_layout_and_round_trip) {
    using Compression = host::GeoTiffCompression;
    struct Case {
        host::SampleType type;
        int32_t channels;
        Compression compression;
        uint16_t bits, format;
        size_t pixelBytes;
        uint16_t scheme, predictor;
    };
    // clang-format off
    const Case cases[] = {
        {host::SampleType::Float32, 1, Compression::None, 32, SAMPLEFORMAT_IEEEFP, 4, COMPRESSION_NONE, PREDICTOR_NONE},
        {host::SampleType::Float32, 3, Compression::Deflate, 32, SAMPLEFORMAT_IEEEFP, 12, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT},
        {host::SampleType::ComplexFloat32, 1, Compression::Zstd, 64, SAMPLEFORMAT_COMPLEXIEEEFP, 8, COMPRESSION_ZSTD, PREDICTOR_NONE},
        {host::SampleType::Int32, 1, Compression::Zstd, 32, SAMPLEFORMAT_INT, 4, COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL},
        {host::SampleType::ComplexInt16, 2, Compression::Lzw, 32, SAMPLEFORMAT_COMPLEXINT, 8, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
    };
    // clang-format on
    rs2test::TempDir folder;
    // Two columns and three rows of tiles, those at the right and bottom
    // edges partly outside the image.
    const int32_t width = 530;
    const int32_t height = 1030;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " +
                     std::to_string(c.channels) + " channel(s), " +
                     host::CompressionName(c.compression));
        const std::string path = folder.File("layout.tif");
        const std::vector<unsigned char> data =
            Pattern(c.pixelBytes * width * height);
        {
            host::GeoTiffWriter writer(path, width, height, c.channels, c.type,
                                       c.compression);
            ASSERT_EQ(writer.RowBytes(), c.pixelBytes * width);
            const int32_t tileRow = writer.RowsPerTileRow();
            // Bands that start and end inside rows of tiles, then whole ones.
            int32_t row = 0;
            for (int32_t rows : {1, tileRow + 1, 2 * tileRow, height}) {
                rows = std::min(rows, height - row);
                writer.WriteRows(row, rows,
                                 data.data() + writer.RowBytes() * row);
                row += rows;
            }
            writer.Close();
        }
        const rs2test::TiffContents written = rs2test::ReadTiff(path);
        EXPECT_EQ(written.bits, c.bits);
        EXPECT_EQ(written.format, c.format);
        EXPECT_EQ(written.samples, c.channels);
        EXPECT_TRUE(written.pixels == data);
        EXPECT_EQ(Field<uint32_t>(path, TIFFTAG_TILEWIDTH), 512u);
        EXPECT_EQ(Field<uint16_t>(path, TIFFTAG_COMPRESSION), c.scheme);
        // libtiff knows the predictor only of files it decompresses.
        if (c.scheme != COMPRESSION_NONE) {
            EXPECT_EQ(Field<uint16_t>(path, TIFFTAG_PREDICTOR), c.predictor);
        }
    }
}

TEST(GeoTiffWriter, becomes_a_bigtiff_only_beyond_4_gib) {
    // 8 bytes a pixel. A classic TIFF keeps 64 MiB of its 4 GiB for tags:
    // 16384 x 31744 pixels (62 rows of 512 x 512 tiles) fit beside them; one
    // more row takes a 63rd row of tiles, which does not.
    rs2test::TempDir folder;
    for (const int32_t height : {31744, 31745}) {
        const std::string path = folder.File("big.tif");
        const bool big = height > 31744;
        {
            host::GeoTiffWriter writer(path, 16384, height, 1,
                                       host::SampleType::ComplexFloat32);
            EXPECT_EQ(writer.IsBigTiff(), big) << height;
        } // closed unfinished, without a row
        EXPECT_EQ(TiffVersion(path), big ? 43 : 42);
    }
}

TEST(GeoTiffWriter, writes_utm_and_geographic_georeferencing_as_pixel_is_area) {
    const std::array<double, 6> rotated = {500000.0,  11.5, -2.0,
                                           5450000.0, -1.5, -12.5};
    const std::array<double, 6> northUp = {300000.0,  10.0, 0.0,
                                           7000000.0, 0.0,  -10.0};
    const host::TiePoint tie{0.5, 0.5, -123.25, 49.5, 12.0};
    struct Case {
        host::GeoTiffGeoreferencing geo;
        int modelType, projected, geographic;
        std::vector<double> matrix, scale, ties;
    };
    // The 4 x 4 model transformation, row by row.
    const std::vector<double> rotatedMatrix = {
        11.5, -2.0, 0, 500000.0, -1.5, -12.5, 0, 5450000.0,
        0,    0,    0, 0,        0,    0,     0, 1};
    // clang-format off
    const Case cases[] = {
        // A rotated grid needs the matrix; its tie points follow it.
        {{"UTM 10 U D000", true, rotated, {{0.5, 0.5, 500010.0, 5449990.0, 3.0}}, {}},
         ModelTypeProjected, 32610, -1, rotatedMatrix, {}, {0.5, 0.5, 0, 500010.0, 5449990.0, 3.0}},
        // A north-up grid in the south: scale and one tie point.
        {{"UTM 33 H D000", true, northUp, {}, {}},
         ModelTypeProjected, 32733, -1, {}, {10.0, 10.0, 0.0}, {0, 0, 0, 300000.0, 7000000.0, 0}},
        // Band N, the first north of the equator, is in the north.
        {{"UTM 31 N D000", true, northUp, {}, {}},
         ModelTypeProjected, 32631, -1, {}, {10.0, 10.0, 0.0}, {0, 0, 0, 300000.0, 7000000.0, 0}},
        // Tie points alone, in WGS 84 longitude and latitude.
        {{"LONG D000", false, {}, {tie}, {}},
         ModelTypeGeographic, -1, GCS_WGS_84, {}, {}, {0.5, 0.5, 0, -123.25, 49.5, 12.0}},
    };
    // clang-format on
    rs2test::TempDir folder;
    const std::string path = folder.File("geo.tif");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.geo.geosys);
        {
            host::GeoTiffWriter writer(path, 4, 3, 1,
                                       host::SampleType::Float32);
            writer.SetGeoreferencing(c.geo);
            const std::vector<float> rows(12, 1.0f);
            writer.WriteRows(0, 3, rows.data());
            writer.Close();
        }
        const rs2test::TiffContents written = rs2test::ReadTiff(path);
        EXPECT_EQ(written.modelType, c.modelType);
        EXPECT_EQ(written.rasterType, RasterPixelIsArea);
        EXPECT_EQ(written.projected, c.projected);
        EXPECT_EQ(written.geographic, c.geographic);
        EXPECT_EQ(written.matrix, c.matrix);
        EXPECT_EQ(written.ties, c.ties);
        const TiffKeeper tiff(XTIFFOpen(path.c_str(), "r"));
        ASSERT_TRUE(tiff);
        EXPECT_EQ(rs2test::DoubleArray(tiff.get(), TIFFTAG_GEOPIXELSCALE),
                  c.scale);
    }
}
