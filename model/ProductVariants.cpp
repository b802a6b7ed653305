/*
 * Holds the overrides for each product variant. The detected variants calibrate samples in place
 * and have no complex pair to combine. The single-look complex variant divides samples by the
 * column gain and combines in-phase and quadrature planes into power or amplitude. Each matrix
 * variant returns its short matrix code as a fresh host string the caller frees, and builds its
 * channels from a single, dual or quad layout. Single-band layouts take their bands from whatever
 * polarizations were added to the model. Sample kind picks complex or detected channels.
 */
#include "model/ProductVariants.hpp"

#include "host/core/TextServices.hpp"
#include "model/ChannelLayouts.hpp"

#include <cmath>
#include <strings.h>

// Detected products: calibration squares the amplitude into power and
// applies the column's gain; there is no complex pair to combine.

void ZirOdi2GeoCorrected::CalibrateDetected(int32_t xOffset, int32_t,
                                            int32_t width, int32_t height,
                                            float *samples) {
    // The row offset is unused: gains depend only on the column, and xOffset places the window's
    // first column within the table.
    CalibrateDetectedSamples(CalibrationTable(), xOffset, width, height,
                             samples);
}

// Leaves result untouched.
void ZirOdi2GeoCorrected::CombineComplex(const float *, const float *, int32_t,
                                         int32_t, float *) {}

void ZirOdi2GrndRangeP::CalibrateDetected(int32_t xOffset, int32_t,
                                          int32_t width, int32_t height,
                                          float *samples) {
    CalibrateDetectedSamples(CalibrationTable(), xOffset, width, height,
                             samples);
}

void ZirOdi2GrndRangeP::CombineComplex(const float *, const float *, int32_t,
                                       int32_t, float *) {}

// Single-look complex products: each of I and Q is divided by the gain, so
// that I * I + Q * Q is calibrated power.

void ZirOdi2SLC::CalibrateDetected(int32_t xOffset, int32_t, int32_t width,
                                   int32_t height, float *samples) {
    DivideByColumnGain(CalibrationTable(), xOffset, width, height, samples);
}

void ZirOdi2SLC::CombineComplex(const float *inPhase, const float *quadrature,
                                int32_t width, int32_t height, float *result) {
    // Invalid input writes nothing, leaving result as the caller had it.
    if (inPhase == nullptr || quadrature == nullptr || result == nullptr ||
        width <= 0 || height <= 0)
        return;
    // Calibrated samples combine to power, raw ones to amplitude.
    const char *calibration = GetCalibrationType();
    // A missing calibration type counts like "None", in any letter case; LoadCalibration sets
    // "None" whenever no table could be applied. With I = 3 and Q = 4 the sum is 25: calibrated
    // samples give 25, raw ones give 5.
    bool power = calibration != nullptr && strcasecmp(calibration, "None") != 0;
    // The product is taken in size_t so large images do not overflow int32. For example, 50000 x
    // 50000 is 2.5e9, which exceeds INT32_MAX.
    std::size_t count =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t k = 0; k < count; ++k) {
        float sum = inPhase[k] * inPhase[k] + quadrature[k] * quadrature[k];
        result[k] = power ? sum : std::sqrt(sum);
    }
}

// Each call returns a new copy for the caller to free.
char *ZirOdi2SLC::MatrixType() { return HString("s1c"); }

void ZirOdi2SLC::DefineChannels() {
    // Creates one complex channel per polarization present in the bands map.
    DefineSingleLayout(*this, Bands(), SampleKind::Complex);
}

char *ZirOdi2SLC::PolarizationText() { return BandNameList(Bands()); }

char *ZirOdi2SLCS2C::MatrixType() { return HString("s2c"); }

void ZirOdi2SLCS2C::DefineChannels() {
    DefineDualLayout(*this, SampleKind::Complex);
}

char *ZirOdi2SLCS2C::PolarizationText() { return DualPolarizationText(*this); }

char *ZirOdi2SLCS4C::MatrixType() { return HString("s4c"); }

void ZirOdi2SLCS4C::DefineChannels() {
    DefineQuadLayout(*this, SampleKind::Complex);
}

char *ZirOdi2SLCS4C::PolarizationText() { return QuadPolarizationText(); }

// Geocoded and ground-range variants share the same matrix codes and differ only in their class.
char *RUZ2GeocCR::MatrixType() { return HString("c1r"); }

void RUZ2GeocCR::DefineChannels() {
    DefineSingleLayout(*this, Bands(), SampleKind::Detected);
}

char *RUZ2GeocCR::PolarizationText() { return BandNameList(Bands()); }

char *RUZ2GeocC2R::MatrixType() { return HString("c2r"); }

void RUZ2GeocC2R::DefineChannels() {
    DefineDualLayout(*this, SampleKind::Detected);
}

char *RUZ2GeocC2R::PolarizationText() { return DualPolarizationText(*this); }

char *RUZ2GeocC4R::MatrixType() { return HString("c4r"); }

void RUZ2GeocC4R::DefineChannels() {
    DefineQuadLayout(*this, SampleKind::Detected);
}

char *RUZ2GeocC4R::PolarizationText() { return QuadPolarizationText(); }

char *RUZ2GrpcCR::MatrixType() { return HString("c1r"); }

void RUZ2GrpcCR::DefineChannels() {
    DefineSingleLayout(*this, Bands(), SampleKind::Detected);
}

char *RUZ2GrpcCR::PolarizationText() { return BandNameList(Bands()); }

char *RUZ2GrpC2R::MatrixType() { return HString("c2r"); }

void RUZ2GrpC2R::DefineChannels() {
    DefineDualLayout(*this, SampleKind::Detected);
}

char *RUZ2GrpC2R::PolarizationText() { return DualPolarizationText(*this); }

char *RUZ2GrpC4R::MatrixType() { return HString("c4r"); }

void RUZ2GrpC4R::DefineChannels() {
    DefineQuadLayout(*this, SampleKind::Detected);
}

char *RUZ2GrpC4R::PolarizationText() { return QuadPolarizationText(); }
