#include "host/GeoTiffWriter.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TiffContents.hpp"
#include "tests/support/TiffPixels.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using host::OverviewRule;
using rs2test::TiffKeeper;

// Every 2 x 2 block of the image holds (k + 1) * base at its position k
// (x % 2 + 2 * (y % 2)), base varying from block to block, so that each
// rule has a closed-form answer. Blocks with bx % 5 == 0 lose their fourth
// sample, and of those with by % 3 == 0 too all four, to the blank value.
constexpr int32_t kWidth = 1031; // odd: the last overview column covers one
constexpr int32_t kHeight = 1300;

double Base(int32_t bx, int32_t by) { return 1.0 + (bx + by) % 7; }
bool Blank(int32_t x, int32_t y) {
    const int32_t bx = x / 2, by = y / 2;
    const int k = x % 2 + 2 * (y % 2);
    return bx % 5 == 0 && (k == 3 || by % 3 == 0);
}

struct Case {
    std::string label;
    host::SampleType type;
    std::vector<OverviewRule> rules;
    std::string noData;
    // The sample of channel c for value v (NaN: the blank value) into bytes.
    std::function<void(unsigned char *, size_t c, double v)> store;
    std::function<double(const unsigned char *, size_t c)> load;
    size_t sampleBytes;
};

// Writes the image as a cloud-optimized file.
void WriteImage(const std::string &path, const Case &c) {
    const size_t channels = c.rules.size();
    host::GeoTiffWriter writer(
        path, kWidth, kHeight, static_cast<int32_t>(channels), c.type,
        host::GeoTiffOptions{host::GeoTiffCompression::Deflate, c.rules});
    writer.SetDescription({{}, {}, c.noData});
    std::vector<unsigned char> row(writer.RowBytes());
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const double v =
                Blank(x, y) ? std::nan("")
                            : (x % 2 + 2 * (y % 2) + 1) * Base(x / 2, y / 2);
            for (size_t ch = 0; ch < channels; ++ch)
                c.store(row.data() + c.sampleBytes * (x * channels + ch), ch,
                        v);
        }
        writer.WriteRows(y, 1, row.data());
    }
    writer.Close();
}

// The overview value of a block whose samples are base times the given
// factors: plain mean, mean in power of dB values (which are 10 log10 of
// the factors), root mean square.
double Expected(OverviewRule rule, double base,
                const std::vector<double> &factors) {
    double sum = 0.0, squares = 0.0;
    for (double f : factors) {
        sum += f * base;
        squares += f * base * f * base;
    }
    const double n = static_cast<double>(factors.size());
    switch (rule) {
    case OverviewRule::Mean:
        return sum / n;
    case OverviewRule::DecibelMean:
        return 10.0 * std::log10(sum / n);
    case OverviewRule::RootMeanSquare:
        return std::sqrt(squares / n);
    }
    return 0.0;
}

float Float(const unsigned char *bytes) {
    float value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

TEST(CloudOptimizedWriter, overviews_average_each_band_by_its_rule) {
    const auto toDecibels = [](double v) { return 10.0 * std::log10(v); };
    const Case cases[] = {
        {"float32, NaN blank",
         host::SampleType::Float32,
         {OverviewRule::Mean, OverviewRule::DecibelMean,
          OverviewRule::RootMeanSquare},
         "nan",
         [&](unsigned char *b, size_t c, double v) {
             const auto f = static_cast<float>(c == 1 ? toDecibels(v) : v);
             std::memcpy(b, &f, sizeof f);
         },
         [](const unsigned char *b, size_t) { return Float(b); },
         4},
        {"int32, nodata 0",
         host::SampleType::Int32,
         {OverviewRule::RootMeanSquare},
         "0",
         [](unsigned char *b, size_t, double v) {
             const int32_t i = std::isnan(v) ? 0 : static_cast<int32_t>(v * 10);
             std::memcpy(b, &i, sizeof i);
         },
         [](const unsigned char *b, size_t) {
             int32_t i;
             std::memcpy(&i, b, sizeof i);
             return i / 10.0;
         },
         4},
    };
    rs2test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.File("cog.tif");
        WriteImage(path, c);
        TiffKeeper tiff(XTIFFOpen(path.c_str(), "r"));
        ASSERT_TRUE(tiff);
        EXPECT_EQ(TIFFNumberOfDirectories(tiff.get()), 3); // 516x650, 258x325
        ASSERT_EQ(TIFFSetDirectory(tiff.get(), 1), 1);
        uint32_t subfile = 0, width = 0, height = 0;
        TIFFGetField(tiff.get(), TIFFTAG_SUBFILETYPE, &subfile);
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
        EXPECT_EQ(subfile, static_cast<uint32_t>(FILETYPE_REDUCEDIMAGE));
        ASSERT_EQ(width, (kWidth + 1u) / 2);
        ASSERT_EQ(height, kHeight / 2u);
        const std::vector<unsigned char> pixels =
            rs2test::ReadPixels(tiff.get());
        ASSERT_FALSE(pixels.empty());
        const size_t channels = c.rules.size();
        int mismatches = 0;
        for (uint32_t by = 0; by < height; ++by)
            for (uint32_t bx = 0; bx < width; ++bx) {
                // The last column covers image column kWidth - 1 alone.
                const bool single = 2 * bx + 1 == kWidth;
                std::vector<double> factors;
                for (int k = 0; k < 4; ++k)
                    if (!Blank(2 * bx + k % 2, 2 * by + k / 2) &&
                        (!single || k % 2 == 0))
                        factors.push_back(k + 1.0);
                for (size_t ch = 0; ch < channels; ++ch) {
                    const double got = c.load(
                        pixels.data() +
                            c.sampleBytes * ((by * width + bx) * channels + ch),
                        ch);
                    const double base = Base(bx, by);
                    if (factors.empty()) {
                        const bool blank =
                            c.noData == "nan" ? std::isnan(got) : got == 0.0;
                        mismatches += blank ? 0 : 1;
                        continue;
                    }
                    const double want = Expected(c.rules[ch], base, factors);
                    // Integers are rounded to whole numbers (0.1 here).
                    const double tolerance = c.noData == "0" ? 0.05 : 1e-4;
                    mismatches += std::fabs(got - want) <= tolerance ? 0 : 1;
                    if (std::fabs(got - want) > tolerance && mismatches < 5)
                        ADD_FAILURE() << "block " << bx << "," << by << " band "
                                      << ch << ": " << got << " != " << want;
                }
            }
        EXPECT_EQ(mismatches, 0);
    }
}
