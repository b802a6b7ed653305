/*
 * Builds one row of an overview level from two rows of the level above, reducing each 2 x 2 block
 * of pixels channel by channel. ReduceRowPair loads each covered sample as a complex double
 * through LoadValue, drops NaN and nodata samples (Skipped), and gives the rest to an Accumulator
 * set to that channel's rule. The accumulator's result, or the nodata value when nothing was kept,
 * is converted back to the sample type by StoreValue, with integers rounded and clamped to their
 * range. ParseNoData turns the GDAL nodata text into the value that Skipped compares against.
 */
#include "host/geotiff/OverviewReduction.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace host {
namespace {

// A sample as a complex number; real samples have no imaginary part.
struct Value {
    double re = 0.0;
    double im = 0.0;
};

// memcpy rather than a pointer cast, because row bytes come from byte buffers at any offset and
// carry no alignment or type of their own.
template <typename T> T Load(const unsigned char *bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <typename T> void Store(unsigned char *bytes, T value) {
    std::memcpy(bytes, &value, sizeof value);
}

// The size of one channel's sample. Float32, Int32 and ComplexInt16 all fall through to 4 bytes.
size_t SampleBytes(SampleType type) {
    switch (type) {
    case SampleType::ComplexFloat32:
        return 8;
    case SampleType::UInt16:
    case SampleType::Int16:
        return 2;
    case SampleType::Float32:
    case SampleType::Int32:
    case SampleType::ComplexInt16:
        break;
    }
    return 4;
}

// Real types give an imaginary part of 0, so the Mean and RootMeanSquare sums treat real and
// complex samples the same way.
Value LoadValue(const unsigned char *bytes, SampleType type) {
    switch (type) {
    case SampleType::Float32:
        return {Load<float>(bytes), 0.0};
    case SampleType::ComplexFloat32:
        return {Load<float>(bytes), Load<float>(bytes + 4)};
    case SampleType::Int32:
        return {static_cast<double>(Load<int32_t>(bytes)), 0.0};
    case SampleType::ComplexInt16:
        return {static_cast<double>(Load<int16_t>(bytes)),
                static_cast<double>(Load<int16_t>(bytes + 2))};
    case SampleType::UInt16:
        return {static_cast<double>(Load<uint16_t>(bytes)), 0.0};
    case SampleType::Int16:
        return {static_cast<double>(Load<int16_t>(bytes)), 0.0};
    }
    return {};
}

template <typename T> T RoundedWithin(double value) {
    const double limited =
        std::clamp(value, static_cast<double>(std::numeric_limits<T>::min()),
                   static_cast<double>(std::numeric_limits<T>::max()));
    return static_cast<T>(std::llround(limited));
}

// The imaginary part is written only for complex types. For real types the rules that fill it
// (Mean of complex input) cannot apply, since their loads set it to 0.
void StoreValue(unsigned char *bytes, SampleType type, Value value) {
    switch (type) {
    case SampleType::Float32:
        Store(bytes, static_cast<float>(value.re));
        break;
    case SampleType::ComplexFloat32:
        Store(bytes, static_cast<float>(value.re));
        Store(bytes + 4, static_cast<float>(value.im));
        break;
    case SampleType::Int32:
        Store(bytes, RoundedWithin<int32_t>(value.re));
        break;
    case SampleType::ComplexInt16:
        Store(bytes, RoundedWithin<int16_t>(value.re));
        Store(bytes + 2, RoundedWithin<int16_t>(value.im));
        break;
    case SampleType::UInt16:
        Store(bytes, RoundedWithin<uint16_t>(value.re));
        break;
    case SampleType::Int16:
        Store(bytes, RoundedWithin<int16_t>(value.re));
        break;
    }
}

// A complex sample counts as nodata only when its real part equals the value and its imaginary
// part is exactly 0, as OverviewNoData describes.
bool Skipped(const Value &value, const OverviewNoData &noData) {
    return std::isnan(value.re) || std::isnan(value.im) ||
           (noData.set && value.re == noData.value && value.im == 0.0);
}

// Sums what a rule averages: the values, their power in linear units, or
// their squared magnitude.
class Accumulator {
  public:
    explicit Accumulator(OverviewRule ruleIn) : rule(ruleIn) {}

    void Add(const Value &value) {
        switch (rule) {
        case OverviewRule::Mean:
            sum.re += value.re;
            sum.im += value.im;
            break;
        // Decibels are summed as linear power. 0 dB and 10 dB add 1 + 10, so the mean is 5.5 and
        // the result is about 7.4 dB, not 5 dB.
        case OverviewRule::DecibelMean:
            sum.re += std::pow(10.0, value.re / 10.0);
            break;
        // The squared magnitude: 3 and 4 give (9 + 16) / 2 = 12.5, and Result returns about 3.54.
        case OverviewRule::RootMeanSquare:
            sum.re += value.re * value.re + value.im * value.im;
            break;
        }
        ++count;
    }

    // The reduced value; none when every sample was left out.
    bool Result(Value &result) const {
        // Returns false and leaves result untouched, so the caller must preset it to the empty
        // value.
        if (count == 0)
            return false;
        const Value mean{sum.re / count, sum.im / count};
        switch (rule) {
        case OverviewRule::Mean:
            result = mean;
            break;
        case OverviewRule::DecibelMean:
            result = {10.0 * std::log10(mean.re), 0.0};
            break;
        case OverviewRule::RootMeanSquare:
            result = {std::sqrt(mean.re), 0.0};
            break;
        }
        return true;
    }

  private:
    OverviewRule rule;
    Value sum;
    int count = 0;
};

} // namespace

OverviewNoData ParseNoData(const std::string &text) {
    if (text.empty())
        return {};
    // strtod gives NaN for "nan", which Skipped already catches through isnan, and 0.0 for text it
    // cannot read.
    return {true, std::strtod(text.c_str(), nullptr)};
}

void ReduceRowPair(const unsigned char *upper, const unsigned char *lower,
                   int32_t width, SampleType type,
                   const std::vector<OverviewRule> &rules,
                   const OverviewNoData &noData, unsigned char *out) {
    const size_t sampleBytes = SampleBytes(type);
    const size_t pixelBytes = sampleBytes * rules.size();
    const Value empty{noData.set ? noData.value
                                 : std::numeric_limits<double>::quiet_NaN(),
                      0.0};
    // An odd width rounds up. For width 5 the output is 3 pixels, and at x = 2 columns is min(2, 5
    // - 4) = 1.
    const int32_t outWidth = (width + 1) / 2;
    for (int32_t x = 0; x < outWidth; ++x) {
        const int32_t columns = std::min(2, width - 2 * x);
        for (size_t c = 0; c < rules.size(); ++c) {
            Accumulator accumulator(rules[c]);
            // lower is null for the last row of an odd height, so that pixel covers only the upper
            // row's samples.
            for (const unsigned char *row : {upper, lower}) {
                if (row == nullptr)
                    continue;
                for (int32_t i = 0; i < columns; ++i) {
                    const Value value = LoadValue(
                        row + pixelBytes * static_cast<size_t>(2 * x + i) +
                            sampleBytes * c,
                        type);
                    if (!Skipped(value, noData))
                        accumulator.Add(value);
                }
            }
            // Each channel starts from the empty value. It is overwritten only when at least one
            // sample was kept.
            Value result = empty;
            accumulator.Result(result);
            StoreValue(out + pixelBytes * static_cast<size_t>(x) +
                           sampleBytes * c,
                       type, result);
        }
    }
}

} // namespace host
