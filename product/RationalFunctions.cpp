/*
 * Fills a dataset's rational-function record from the product description, at most once per
 * reader. ReadRationalFunctions allocates a record with room for 20 coefficients per polynomial
 * and hands it to the reader before filling it. It then copies in the sensor name and the model's
 * image size, and reads the ten scale and offset scalars and the four coefficient polynomials by
 * their tags. A tag with empty text leaves its value as RFAllocate set it.
 */
#include "product/RationalFunctions.hpp"

#include "host/geo/ModelSegments.hpp"
#include "model/ZirOdi2CalibImage.hpp"
#include "product/DocumentAccess.hpp"
#include "product/ProductLoading.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Room the record is asked for in each coefficient array: the 20 terms of a
// cubic in latitude, longitude and height.
constexpr int32_t kCoefficientCount = 20;
constexpr const char *kSensorName = "RADARSAT-2";

// Pairs a tag with the record member it fills, so that one loop reads every scalar.
struct ScalarField {
    const char *tag;
    double RFInfo_t::*field;
};

// In the order they are read.
constexpr ScalarField kScalarFields[] = {
    {"lineScale", &RFInfo_t::lineScale},
    {"pixelScale", &RFInfo_t::pixelScale},
    {"latitudeScale", &RFInfo_t::latitudeScale},
    {"longitudeScale", &RFInfo_t::longitudeScale},
    {"heightScale", &RFInfo_t::heightScale},
    {"lineOffset", &RFInfo_t::lineOffset},
    {"pixelOffset", &RFInfo_t::pixelOffset},
    {"latitudeOffset", &RFInfo_t::latitudeOffset},
    {"longitudeOffset", &RFInfo_t::longitudeOffset},
    {"heightOffset", &RFInfo_t::heightOffset},
};

// Pairs a tag with the record's pointer to a coefficient array; the array belongs to the record.
struct CoefficientField {
    const char *tag;
    double *RFInfo_t::*field;
};

constexpr CoefficientField kCoefficientFields[] = {
    {"lineNumeratorCoefficients", &RFInfo_t::lineNumeratorCoefficients},
    {"lineDenominatorCoefficients", &RFInfo_t::lineDenominatorCoefficients},
    {"pixelNumeratorCoefficients", &RFInfo_t::pixelNumeratorCoefficients},
    {"pixelDenominatorCoefficients", &RFInfo_t::pixelDenominatorCoefficients},
};

std::string TextOf(const xercesc::DOMDocument *document, const char *tag) {
    return ElementTextTranscoded(document, tag).Narrow();
}

// std::atof gives 0 for text that holds no number, so such a tag stores 0 rather than keeping the
// allocated value.
void ReadScalars(const xercesc::DOMDocument *document, RFInfo_t &record) {
    for (const ScalarField &scalar : kScalarFields) {
        const std::string text = TextOf(document, scalar.tag);
        if (!text.empty())
            record.*scalar.field = std::atof(text.c_str());
    }
}

// Pieces are split at every single space, so a doubled space stores a 0
// and shifts the later values up. Pieces beyond the room of the array are
// ignored.
void ReadCoefficients(const xercesc::DOMDocument *document, RFInfo_t &record) {
    // Each polynomial stores at most this many values. For example, with a record count of 20 and
    // 25 pieces, only the first 20 are stored; with 12 pieces, values 12 to 19 keep what was
    // allocated.
    const size_t room = static_cast<size_t>(
        std::min(record.coefficientCount, kCoefficientCount));
    for (const CoefficientField &polynomial : kCoefficientFields) {
        const std::string text = TextOf(document, polynomial.tag);
        double *values = record.*polynomial.field;
        // A record without this array has nowhere to put the values, so the polynomial is skipped.
        if (text.empty() || values == nullptr)
            continue;
        const std::vector<std::string> pieces = SplitTokens(text, " ");
        const size_t stored = std::min(pieces.size(), room);
        for (size_t i = 0; i < stored; ++i)
            values[i] = std::atof(pieces[i].c_str());
    }
}

} // namespace

void ReadRationalFunctions(ProductReader &reader,
                           const xercesc::DOMDocument *document,
                           ZirOdi2CalibImage *model) {
    // A record already read is kept as it is, so a repeated call neither leaks nor refills it.
    if (reader.rationalFunctions != nullptr)
        return;
    // A description without rationalFunctions text gets no record, and the reader's pointer stays
    // null.
    if (TextOf(document, "rationalFunctions").empty())
        return;
    RFInfo_t *record = RFAllocate(nullptr, kCoefficientCount);
    if (record == nullptr)
        return;
    // The reader holds the record from here on, so it is released with the reader whatever happens
    // while it is filled.
    reader.rationalFunctions = record;
    if (record->sensorName != nullptr)
        std::strcpy(record->sensorName, kSensorName);
    // Without a model, width and height keep their allocated values.
    if (model != nullptr) {
        record->width = model->Width();
        record->height = model->Height();
    }
    ReadScalars(document, *record);
    ReadCoefficients(document, *record);
}
