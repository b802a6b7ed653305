/*
 * Writes a 1031 x 520 single-band image through GeoTiffWriter with one overview rule, reopens the
 * file and checks every sample of the first overview against a value computed from its 2 x 2
 * block. Each case pairs a sample type, a rule and the no-data text whose value the blank samples
 * carry. Blocks whose samples are all blank must come out blank themselves. All other blocks must
 * match Expected, within rounding for UInt16 and within 1e-4 for Float32.
 */
#include "host/geotiff/GeoTiffWriter.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TiffContents.hpp"
#include "tests/support/TiffPixels.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using host::OverviewRule;

// Sample k (x % 2 + 2 * (y % 2)) of each 2 x 2 block holds (k + 1) * base,
// base varying from block to block, so that each rule has a closed-form
// answer. In every fifth column of blocks the fourth sample is blank, and
// in every third of their rows all four are. The odd width leaves the last
// overview column one image column.
constexpr int32_t kWidth = 1031;
constexpr int32_t kHeight = 520;

// Ranges over 1..7, so a block's samples are at most 4 x 7 = 28 and fit a UInt16. Block (1, 0) has
// base 2 and holds 2, 4, 6, 8.
double Base(int32_t bx, int32_t by) { return 1.0 + (bx + by) % 7; }
bool Blank(int32_t x, int32_t y) {
    const int k = x % 2 + 2 * (y % 2);
    // Block column 5, block row 1 is blank only at k 3. With base 7 it keeps 7, 14 and 21, whose
    // mean is 14.
    return (x / 2) % 5 == 0 && (k == 3 || (y / 2) % 3 == 0);
}

// Called only with at least one value. For 2, 4, 6, 8 it gives a mean of 5 and a root mean square
// of sqrt(120 / 4), about 5.48. DecibelMean averages 10^(v/10) and converts that mean back to dB.
double Expected(OverviewRule rule, const std::vector<double> &values) {
    double sum = 0.0, squares = 0.0;
    for (double v : values) {
        sum += rule == OverviewRule::DecibelMean ? std::pow(10.0, v / 10) : v;
        squares += v * v;
    }
    const double n = static_cast<double>(values.size());
    if (rule == OverviewRule::DecibelMean)
        return 10.0 * std::log10(sum / n);
    return rule == OverviewRule::Mean ? sum / n : std::sqrt(squares / n);
}

struct Case {
    host::SampleType type;
    OverviewRule rule;
    const char *noData;
};

} // namespace

// The first overview of a cloud-optimized file holds each 2 x 2 block's
// mean, mean in power (dB) or root mean square, blanks left out.
TEST(OverviewReduction, each_rule_averages_its_blocks_without_blanks) {
    const Case cases[] = {
        {host::SampleType::Float32, OverviewRule::Mean, "nan"},
        {host::SampleType::Float32, OverviewRule::DecibelMean, "nan"},
        {host::SampleType::UInt16, OverviewRule::RootMeanSquare, "0"}};
    rs2test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rule));
        const bool integer = c.type == host::SampleType::UInt16;
        // dB bands hold 10 log10 of the values.
        const auto value = [&](int32_t x, int32_t y) {
            const double v = (x % 2 + 2 * (y % 2) + 1) * Base(x / 2, y / 2);
            if (Blank(x, y))
                return integer ? 0.0 : std::nan("");
            return c.rule == OverviewRule::DecibelMean ? 10.0 * std::log10(v)
                                                       : v;
        };
        const std::string path = dir.File("cog.tif");
        {
            host::GeoTiffWriter writer(
                path, kWidth, kHeight, 1, c.type,
                {host::GeoTiffCompression::None, {c.rule}});
            // The third field is the no-data text, matching what value() writes for blanks: 0 for
            // UInt16 and NaN for Float32.
            writer.SetDescription({{}, {}, c.noData});
            std::vector<unsigned char> row(writer.RowBytes());
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    const float f = static_cast<float>(value(x, y));
                    const auto u = static_cast<uint16_t>(value(x, y));
                    std::memcpy(row.data() + x * (integer ? 2 : 4),
                                integer ? static_cast<const void *>(&u) : &f,
                                integer ? 2 : 4);
                }
                writer.WriteRows(y, 1, row.data());
            }
            writer.Close();
        }
        rs2test::TiffKeeper tiff(XTIFFOpen(path.c_str(), "r"));
        ASSERT_TRUE(tiff);
        // Directory 0 is the full image; directory 1 is the first overview.
        ASSERT_EQ(TIFFSetDirectory(tiff.get(), 1), 1);
        const std::vector<unsigned char> pixels =
            rs2test::ReadPixels(tiff.get());
        // 1031 columns make 516 overview columns. The last one, block column 515, covers only
        // image column 1030, since x 1031 is skipped below.
        const int32_t width = (kWidth + 1) / 2;
        ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * (kHeight / 2) *
                                     (integer ? 2 : 4));
        int mismatches = 0;
        for (int32_t by = 0; by < kHeight / 2; ++by)
            for (int32_t bx = 0; bx < width; ++bx) {
                std::vector<double> values;
                for (int k = 0; k < 4; ++k) {
                    const int32_t x = 2 * bx + k % 2, y = 2 * by + k / 2;
                    if (x < kWidth && !Blank(x, y))
                        values.push_back(value(x, y));
                }
                const size_t at = static_cast<size_t>(by) * width + bx;
                float f = 0.0f;
                uint16_t u = 0;
                std::memcpy(integer ? static_cast<void *>(&u) : &f,
                            pixels.data() + at * (integer ? 2 : 4),
                            integer ? 2 : 4);
                const double got = integer ? u : f;
                const bool blank = integer ? got == 0.0 : std::isnan(got);
                // An empty block, one fully blank or outside the image, counts as a mismatch
                // unless its output is blank. The 0.5 tolerance allows for rounding to an integer.
                mismatches += values.empty()
                                  ? !blank
                                  : std::fabs(got - Expected(c.rule, values)) >
                                        (integer ? 0.5 : 1e-4);
            }
        EXPECT_EQ(mismatches, 0);
    }
}
