#include "host/core/ErrorReports.hpp"
#include "tests/support/LoadedProduct.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// A failed allocation must come back as null, also under the address
// sanitizer, so that the reads can report it.
extern "C" const char *__asan_default_options();
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

using rs2test::LoadedProduct;

struct Window {
    int32_t x, y, width, height;       // in the image
    int32_t bufferWidth, bufferHeight; // of the output
    // The image column and line output (k, j) reads when resampling.
    int Column(int k) const { return x + k * width / bufferWidth; }
    int Line(int j) const { return y + j * height / bufferHeight; }
};

constexpr float kUntouched = -7.0f;
constexpr int32_t kUntouchedWord = 0x5A5A5A5A;

enum class Read { Real, Integer };
constexpr Read kReal = Read::Real, kInteger = Read::Integer;

rs2gen::ProductOptions Options(const std::string &type,
                               std::vector<std::string> polarizations,
                               int width, int height) {
    auto options =
        rs2test::SmallProduct(type, std::move(polarizations), width, height);
    options.rationalFunctions = false;
    return options;
}

struct ReadCase {
    const char *what;
    rs2gen::ProductOptions options;
    const char *calibration; // the option; null: uncalibrated
    const char *kind;        // of the table whose gains apply; null: none
    Read read;
    Window window;
    std::vector<int32_t> channels;
    std::vector<int> images;     // generator image per listed channel
    const char *error = nullptr; // what the report says; null: none is due
};

// What a read must give, in buffer order. Detected power is calibrated as
// (dn^2 + offset) / gain, a complex amplitude as value / gain, with the gain
// of the image column; an integer read of a complex sample packs in-phase
// into the low and quadrature into the high 16 bits.
std::vector<double> Expected(const ReadCase &c) {
    const bool complex = c.options.productType == "SLC";
    const std::vector<float> gains =
        c.kind ? rs2gen::LookupTableGains(c.options, c.kind)
               : std::vector<float>();
    const float offset =
        c.kind ? rs2gen::LookupTableOffset(c.options, c.kind) : 0.0f;
    const Window &w = c.window;
    std::vector<double> values;
    for (int y = 0; y < w.bufferHeight; ++y)
        for (int x = 0; x < w.bufferWidth; ++x)
            for (int image : c.images) {
                const int column = w.Column(x), line = w.Line(y);
                const float gain =
                    size_t(column) < gains.size() ? gains[column] : 1.0f;
                if (!complex) {
                    const float dn = static_cast<float>(
                        rs2gen::DetectedSample(c.options, image, column, line));
                    values.push_back(c.kind ? (dn * dn + offset) / gain : dn);
                    continue;
                }
                const auto [i, q] =
                    rs2gen::ComplexSample(c.options, image, column, line);
                if (c.read == kInteger) {
                    values.push_back(uint16_t(i) | uint32_t(uint16_t(q)) << 16);
                } else {
                    values.push_back(i / gain);
                    values.push_back(q / gain);
                }
            }
    return values;
}

// The buffer of size values after the read of c, as numbers, and the text
// of the error the read reported, if any.
std::vector<double> Served(ZirOdi2CalibImage &model, const ReadCase &c,
                           size_t size, std::string &error) {
    const Window &w = c.window;
    const auto count = static_cast<int32_t>(c.channels.size());
    std::vector<int32_t> words(size, kUntouchedWord);
    std::vector<float> real(size, kUntouched);
    try {
        if (c.read == kInteger)
            model.ReadIntegerChannels(0, w.x, w.y, w.width, w.height,
                                      words.data(), w.bufferWidth,
                                      w.bufferHeight, count, c.channels.data());
        else
            model.ReadRealChannels(0, w.x, w.y, w.width, w.height, real.data(),
                                   w.bufferWidth, w.bufferHeight, count,
                                   c.channels.data());
    } catch (const host::ReportedError &report) {
        EXPECT_EQ(report.reportClass, host::kError);
        error = report.what();
    }
    if (c.read == kReal)
        return {real.begin(), real.end()};
    std::vector<double> values;
    for (int32_t word : words)
        values.push_back(static_cast<uint32_t>(word));
    return values;
}

// A read either fills the whole buffer or reports why it cannot, and then
// leaves the buffer as it was.
TEST(ChannelReading, reads_give_each_listed_channel_its_image_or_nothing) {
    constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
    constexpr int32_t kVast = int32_t{1} << 24; // 2^48 pixels: no allocator
    const char *const noMemory = "out of memory reading ";
    rs2gen::ProductOptions withOffset = Options("SGF", {"HH"}, 160, 20);
    withOffset.lutOffset = 2.5f;
    const auto single = Options("SGF", {"HH"}, 16, 12);
    const auto dual = Options("SGF", {"HH", "HV"}, 24, 16);
    // HH and VH: channel 1 shows VV, which has no image, so VH's image
    // gives the dataset its size and stays readable.
    const auto noVV = Options("SGF", {"HH", "VH"}, 24, 16);
    const auto slc = Options("SLC", {"HH"}, 16, 12);
    const Window small{0, 0, 4, 4, 4, 4};
    // clang-format off
    const ReadCase cases[] = {
        {"uncalibrated: the image values", Options("SGF", {"HH"}, 64, 48), nullptr, nullptr, kReal, {5, 7, 20, 10, 20, 10}, {1}, {0}},
        // Columns 100 on: the gain of the image column, not the window's.
        {"calibrated: gain and offset of the image column", withOffset, "sigma", "Sigma Nought", kReal, {100, 3, 40, 8, 40, 8}, {1}, {0}},
        {"channel 2 twice, then channel 1", dual, nullptr, nullptr, kReal, {3, 2, 8, 6, 8, 6}, {2, 1, 2}, {1, 0, 1}},
        // Half the window: each column keeps its own gain.
        {"resampled", dual, "sigma", "Sigma Nought", kReal, {0, 0, 24, 16, 12, 8}, {2}, {1}},
        {"first channel without image", noVV, nullptr, nullptr, kReal, {2, 3, 20, 12, 20, 12}, {2}, {1}},
        {"integer, resampled", Options("SGX", {"HH"}, 48, 40), nullptr, nullptr, kInteger, {4, 2, 30, 20, 15, 10}, {1}, {0}},
        {"complex integer: packed pairs", slc, nullptr, nullptr, kInteger, {0, 0, 16, 12, 16, 12}, {1}, {0}},
        {"complex uncalibrated: the raw pairs", Options("SLC", {"HH"}, 32, 24), "none", nullptr, kReal, {2, 3, 10, 6, 10, 6}, {1}, {0}},
        {"complex half size: every second column's gain", Options("SLC", {"HH"}, 64, 32), "sigma", "Sigma Nought", kReal, {3, 2, 20, 10, 10, 5}, {1}, {0}},
        // 5 x 3 pixels spread over 12 x 7: the last output column and line
        // hold the window's last ones, never the image pixels beyond it.
        {"complex larger than the window", Options("SLC", {"HH"}, 40, 30), "gamma", "Gamma", kReal, {10, 5, 5, 3, 12, 7}, {1}, {0}},
        // Wide enough to be read in several slices of rows.
        {"complex in several slices", Options("SLC", {"HH"}, 1024, 300), "sigma", "Sigma Nought", kReal, {0, 0, 1024, 300, 1024, 300}, {1}, {0}},
        {"integer read of calibrated values", single, "beta", "Beta Nought", kInteger, small, {1}, {}, "calibrated to Beta Nought"},
        {"no channels", single, nullptr, nullptr, kReal, small, {}, {}, "is empty"},
        {"empty buffer", single, nullptr, nullptr, kInteger, {0, 0, 4, 4, 0, 4}, {1}, {}, "is empty"},
        {"undefined channel, detected", single, "sigma", "Sigma Nought", kReal, small, {1, 4}, {}, "has no channel 4"},
        {"undefined channel, integer", single, nullptr, nullptr, kInteger, small, {4}, {}, "has no channel 4"},
        {"undefined channel, complex", slc, "sigma", "Sigma Nought", kReal, small, {1, 3}, {}, "has no channel 3"},
        {"channel without image, detected", noVV, nullptr, nullptr, kReal, small, {2, 1}, {}, "channel 1: product.xml names no image"},
        {"channel without image, integer", noVV, nullptr, nullptr, kInteger, small, {1}, {}, "no image file for it"},
        // Scratch memory the allocator cannot even be asked for, or refuses.
        {"huge, integer", single, nullptr, nullptr, kInteger, {0, 0, 4, 4, kHuge, kHuge}, {1}, {}, noMemory},
        {"huge, real", single, nullptr, nullptr, kReal, {0, 0, 4, 4, kHuge, kHuge}, {1}, {}, noMemory},
        {"vast, complex integer", slc, nullptr, nullptr, kInteger, {0, 0, 4, 4, kVast, kVast}, {1}, {}, noMemory},
        {"vast, real", single, nullptr, nullptr, kReal, {0, 0, 4, 4, kVast, kVast}, {1}, {}, noMemory},
    };
    // clang-format on
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.what);
        LoadedProduct loaded(c.options, c.calibration);
        ASSERT_NE(loaded.model, nullptr);
        std::string error;
        if (c.error != nullptr) {
            const std::vector<double> served =
                Served(*loaded.model, c, 32, error);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            const double untouched =
                c.read == kReal ? double(kUntouched) : double(kUntouchedWord);
            EXPECT_EQ(served, std::vector<double>(32, untouched));
            continue;
        }
        const std::vector<double> expected = Expected(c);
        const std::vector<double> served =
            Served(*loaded.model, c, expected.size(), error);
        EXPECT_EQ(error, "");
        size_t mismatches = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            mismatches += std::fabs(served[i] - expected[i]) >
                          1e-6 * std::fabs(expected[i]);
        EXPECT_EQ(mismatches, 0u);
    }
}

} // namespace
