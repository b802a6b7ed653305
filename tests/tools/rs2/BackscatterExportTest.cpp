/*
 * Checks rs2's backscatter path in two ways: the power, multilook and noise-level steps on their
 * own, then a whole export of a generated two-polarization detected product. The export is
 * calibrated to sigma nought, denoised, and written once in dB and once clamped, and is compared
 * with values rebuilt here from the generator's truth functions. NoisePower and SigmaNought work
 * out the expected linear values without the tool. Export runs the command and reads the TIFF
 * back, and gdalinfo then reads the dB file for its units and no-data value.
 */
#include "tests/support/CommandRun.hpp"
#include "tests/support/ProductFolder.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TiffContents.hpp"
#include "tests/tools/rs2/ToolRun.hpp"
#include "tools/generator/Calibration.hpp"
#include "tools/generator/ProductGenerator.hpp"
#include "tools/rs2/Backscatter.hpp"
#include "tools/rs2/NoiseLevels.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using rs2test::Quoted;
using rs2test::ReadTiff;
using rs2test::Rs2;
using rs2test::RunShell;
using rs2test::TiffContents;

// Noise power at a column as the levels define it, worked out here from the
// generator's own profile: linear in dB between the given columns.
double NoisePower(const rs2gen::NoiseProfile &profile, int column) {
    // This is the column's fractional place among the levels, clamped to [0, n-1], so columns
    // before firstPixel take the first level and columns past the end take the last. For example,
    // with firstPixel 0, stepSize 2 and levels {-1, -3}, column 1 gives position 0.5, -2 dB, and a
    // power of 10^-0.2 ≈ 0.631.
    const double position =
        std::fmin(std::fmax((column - profile.firstPixel) /
                                static_cast<double>(profile.stepSize),
                            0.0),
                  static_cast<double>(profile.levels.size() - 1));
    const int below = static_cast<int>(position);
    // above is capped at the last index, so a position at the very end interpolates with itself
    // and adds nothing.
    const int above =
        std::min(below + 1, static_cast<int>(profile.levels.size()) - 1);
    const double db =
        profile.levels[below] +
        (position - below) * (profile.levels[above] - profile.levels[below]);
    // Converts the interpolated dB value to linear power so that it can be subtracted from sigma
    // nought.
    return std::pow(10.0, db / 10.0);
}

// Runs rs2 export of the product with arguments into its output folder as
// name and reads the file back.
TiffContents Export(const rs2test::ProductFolder &product,
                    const std::string &arguments, const std::string &name) {
    const std::string path = product.out.File(name);
    const rs2test::CommandResult result = Rs2(
        "export " + Quoted(product.xml) + " " + Quoted(path) + " " + arguments);
    // This uses EXPECT because gtest's ASSERT only returns from void functions; a failed run still
    // goes on to ReadTiff, and the arguments and stderr are shown.
    EXPECT_EQ(result.exitCode, 0) << arguments << ": " << result.errors;
    return ReadTiff(path);
}

// This is expected sigma nought before denoising: the squared DN plus the Sigma Nought offset,
// divided by that table's gain for column x.
double SigmaNought(const rs2gen::ProductOptions &options, int channel, int x,
                   int y) {
    const double dn = rs2gen::DetectedSample(options, channel, x, y);
    return (dn * dn + rs2gen::LookupTableOffset(options, "Sigma Nought")) /
           rs2gen::LookupTableGains(options, "Sigma Nought")[x];
}

} // namespace

TEST(BackscatterSteps, power_of_each_sample_layout) {
    // A complex word packs I in its low half and Q in its high half, both
    // signed.
    const int32_t words[] = {static_cast<int32_t>(0x0004FFFDu), 7};
    float power[2];
    // For the complex pair, the 0x0004FFFD word splits into -3 and 4.
    PowerFromWords(words, 1, 1, PowerRule::ComplexPair, power);
    EXPECT_FLOAT_EQ(power[0], 25.0f); // (-3)^2 + 4^2
    // The Squared rule takes the whole word as one value, so 7 gives 49.
    PowerFromWords(words + 1, 1, 1, PowerRule::Squared, power);
    EXPECT_FLOAT_EQ(power[0], 49.0f);
    const float pairs[] = {1.5f, -2.0f, 0.5f, 0.5f};
    // Two I/Q float pairs: 1.5² + (-2)² = 6.25 and 0.5² + 0.5² = 0.5.
    PowerFromReals(pairs, 1, 2, PowerRule::ComplexPair, power);
    EXPECT_FLOAT_EQ(power[0], 6.25f);
    EXPECT_FLOAT_EQ(power[1], 0.5f);
}

TEST(BackscatterSteps, multilook_means_whole_and_edge_blocks) {
    // 5 x 3 pixels, values x + 10 y, looked 2 lines by 2 columns: 3 x 2.
    std::vector<float> power;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            power.push_back(static_cast<float>(x + 10 * y));
    // LookedSize rounds up, so a partial block still yields an output sample: 5 columns in blocks
    // of 2 give 3.
    ASSERT_EQ(LookedSize(5, 2), 3);
    ASSERT_EQ(LookedSize(4, 2), 2);
    std::vector<float> looked(6);
    Multilook(power.data(), 5, 3, 1, {2, 2}, looked.data());
    // Edge blocks average only the pixels they hold. The last column block has one column (4 and
    // 14 give 9), and the last line block has one line (20 and 21 give 20.5).
    EXPECT_EQ(looked, (std::vector<float>{5.5f, 7.5f, 9.0f, // rows 0-1
                                          20.5f, 22.5f, 24.0f}));
}

TEST(NoiseLevelsReading, refuses_inconsistent_levels) {
    const auto annotation = [](const std::string &step,
                               const std::string &count,
                               const std::string &values) {
        return "<product><referenceNoiseLevel incidenceAngleCorrection="
               "'Gamma'><pixelFirstNoiseValue>0</pixelFirstNoiseValue>"
               "<stepSize>" +
               step + "</stepSize><numberOfNoiseLevelValues>" + count +
               "</numberOfNoiseLevelValues><noiseLevelValues>" + values +
               "</noiseLevelValues></referenceNoiseLevel></product>";
    };
    // A step of 2 with two finite values that match their count is accepted.
    EXPECT_NO_THROW(ReadNoiseLevels(annotation("2", "2", "-1 -2"), "Gamma"));
    // Refused: a zero step, a count that differs from the values given, a value that is not a
    // number, an infinite value, an empty list, and a document without the element.
    for (const std::string &bad :
         {annotation("0", "2", "-1 -2"), annotation("2", "3", "-1 -2"),
          annotation("2", "2", "-1 x"), annotation("2", "2", "-1 inf"),
          annotation("2", "0", ""), std::string("<product>")})
        EXPECT_THROW(ReadNoiseLevels(bad, "Gamma"), std::runtime_error) << bad;
}

TEST(BackscatterExport, denoised_sigma_nought_in_db) {
    const rs2test::ProductFolder sgf("SGF", {"HH", "HV"}, 40, 6, 3.5f);
    const rs2gen::NoiseProfile noise =
        rs2gen::ReferenceNoiseLevels(sgf.options, "Sigma Nought");
    const TiffContents db =
        Export(sgf, "--calibration sigma --denoise --db", "db.tif");
    const TiffContents clamped =
        Export(sgf, "--calibration sigma --denoise --clamp", "clamped.tif");
    ASSERT_EQ(db.width, 40u);
    ASSERT_EQ(db.samples, 2);
    ASSERT_EQ(db.bits, 32);
    // Counts samples whose denoised power is zero or below, so the test can show that the NaN
    // branch really ran.
    int belowNoise = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 2; ++c) {
                // Samples are interleaved two channels a pixel, row by row: x 3, y 1, channel 1 is
                // (40 + 3) × 2 + 1 = 87.
                const size_t s = (static_cast<size_t>(y) * 40 + x) * 2 + c;
                const double power =
                    SigmaNought(sgf.options, c, x, y) - NoisePower(noise, x);
                // Where denoised power is not positive, log10 has no finite value, so the dB file
                // must hold NaN there while the clamped file holds 0.
                if (power > 0) {
                    EXPECT_NEAR(db.Sample<float>(s), 10 * std::log10(power),
                                1e-3)
                        << x << "," << y;
                } else {
                    ++belowNoise;
                    EXPECT_TRUE(std::isnan(db.Sample<float>(s)));
                }
                // The tolerance is relative to the power plus a tiny absolute term, so clamped
                // zeros still compare.
                EXPECT_NEAR(clamped.Sample<float>(s), std::fmax(power, 0.0),
                            1e-5 * std::fabs(power) + 1e-9);
            }
    // The generated speckle reaches below the noise floor somewhere.
    EXPECT_GT(belowNoise, 0);
    // GIS software reads the units and takes NaN for no data.
    const rs2test::CommandResult info =
        RunShell("gdalinfo -json " + Quoted(sgf.out.File("db.tif")));
    ASSERT_EQ(info.exitCode, 0) << info.errors;
    const auto json = nlohmann::json::parse(info.output);
    EXPECT_EQ(json["metadata"][""].value("UNITS", ""), "dB");
    EXPECT_EQ(json["bands"][0].value("noDataValue", ""), "NaN");
}
