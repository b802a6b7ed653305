/*
 * Converts rational-function records to and from the fixed little-endian RF block, and allocates
 * and frees those records. Field offsets are constants, checked at compile time against each other
 * and the block size. kScalars and kPolynomials list member pointers in storage order, so writing,
 * reading and allocating walk the fields alike. Every number is split into bytes explicitly, so a
 * block reads the same on any host byte order. Records, their arrays and blocks come from calloc
 * and go back through free.
 */
#include "host/geo/ModelSegments.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// Byte offsets of the RF block (the table in ModelSegments.hpp).
constexpr char kMagic[8] = {'R', 'F', 'M', 'O', 'D', 'E', 'L', '1'};
constexpr int32_t kLayoutVersion = 1;
constexpr size_t kMagicOffset = 0;
constexpr size_t kVersionOffset = 8;
constexpr size_t kWidthOffset = 12;
constexpr size_t kHeightOffset = 16;
constexpr size_t kScalarsOffset = 24;
constexpr size_t kCoefficientsOffset = 104;
constexpr size_t kSensorNameOffset = 744;
constexpr size_t kGeosysOffset = 808;
constexpr size_t kProjectionGeosysOffset = 825;
constexpr size_t kProjectionTransformOffset = 848;
constexpr size_t kProjectionParmsOffset = 896;
// With the 17 parameters of the header's table, the layout ends at 896 + 17 × 8 = 1032, and the
// rest of the block stays zero.
constexpr size_t kLayoutEnd = kProjectionParmsOffset + kProjParmCount * 8;

// The scalars in the order the block stores them (the struct's order).
constexpr double RFInfo_t::*kScalars[] = {
    &RFInfo_t::longitudeOffset, &RFInfo_t::longitudeScale,
    &RFInfo_t::latitudeOffset,  &RFInfo_t::latitudeScale,
    &RFInfo_t::heightOffset,    &RFInfo_t::heightScale,
    &RFInfo_t::pixelOffset,     &RFInfo_t::pixelScale,
    &RFInfo_t::lineOffset,      &RFInfo_t::lineScale,
};
constexpr size_t kScalarCount = sizeof kScalars / sizeof kScalars[0];

// The polynomials in the order the block stores them (the struct's order).
constexpr double *RFInfo_t::*kPolynomials[] = {
    &RFInfo_t::pixelNumeratorCoefficients,
    &RFInfo_t::pixelDenominatorCoefficients,
    &RFInfo_t::lineNumeratorCoefficients,
    &RFInfo_t::lineDenominatorCoefficients,
};

// These asserts tie each offset to the sizes before it. Changing a size constant without moving
// the offsets after it then fails to compile; for example 24 + 10 × 8 must equal 104.
static_assert(kScalarsOffset + kScalarCount * 8 == kCoefficientsOffset);
static_assert(kCoefficientsOffset + 4 * kRFBlockCoefficients * 8 ==
              kSensorNameOffset);
static_assert(kSensorNameOffset + kRFSensorNameSize == kGeosysOffset);
static_assert(kGeosysOffset + kGeosysTextSize == kProjectionGeosysOffset);
static_assert(kProjectionGeosysOffset + kGeosysTextSize <=
              kProjectionTransformOffset);
static_assert(kProjectionTransformOffset + 6 * 8 == kProjectionParmsOffset);
static_assert(kLayoutEnd <= static_cast<size_t>(kRFBlockSize));

// calloc zeroes the memory, so pointers not yet filled in stay null, and RFDeallocate can pass
// them to free.
template <typename T> T *ZeroedArray(size_t count) {
    return static_cast<T *>(std::calloc(count, sizeof(T)));
}

// Byte i holds bits 8i to 8i+7, so 0x01020304 in four bytes is stored as 04 03 02 01.
template <size_t N> void PutLittleEndian(unsigned char *at, uint64_t value) {
    for (size_t i = 0; i < N; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

template <size_t N> uint64_t GetLittleEndian(const unsigned char *at) {
    uint64_t value = 0;
    for (size_t i = 0; i < N; ++i)
        value |= static_cast<uint64_t>(at[i]) << (8 * i);
    return value;
}

void PutInt32(unsigned char *at, int32_t value) {
    PutLittleEndian<4>(at, static_cast<uint32_t>(value));
}

int32_t GetInt32(const unsigned char *at) {
    // Reading through uint32_t keeps negative values: bytes FF FF FF FF read back as -1.
    return static_cast<int32_t>(static_cast<uint32_t>(GetLittleEndian<4>(at)));
}

void PutDouble(unsigned char *at, double value) {
    uint64_t bits = 0;
    // memcpy carries the double's bits into an integer without a pointer cast; they are then
    // stored least significant byte first.
    std::memcpy(&bits, &value, sizeof bits);
    PutLittleEndian<8>(at, bits);
}

double GetDouble(const unsigned char *at) {
    uint64_t bits = GetLittleEndian<8>(at);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void PutDoubles(unsigned char *at, const double *values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        PutDouble(at + 8 * i, values[i]);
}

void GetDoubles(const unsigned char *at, double *values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        values[i] = GetDouble(at + 8 * i);
}

// Texts travel zero-padded in fixed fields; a text filling its field loses
// its last character so that the decoded copy is always terminated.
void PutText(unsigned char *at, const char *text, size_t fieldSize) {
    // A null text writes nothing, and the field stays zero because blocks start zeroed.
    if (text != nullptr)
        std::memcpy(at, text, strnlen(text, fieldSize - 1));
}

void GetText(const unsigned char *at, char *text, size_t fieldSize) {
    // The destination must hold fieldSize bytes; the field's last byte is never read.
    std::memcpy(text, at, fieldSize - 1);
    text[fieldSize - 1] = '\0';
}

void PutProjection(unsigned char *block, const ProjInfo_t &projection) {
    PutText(block + kProjectionGeosysOffset, projection.geosys,
            kGeosysTextSize);
    PutDoubles(block + kProjectionTransformOffset, projection.transform, 6);
    PutDoubles(block + kProjectionParmsOffset, projection.parms,
               kProjParmCount);
}

void GetProjection(const unsigned char *block, ProjInfo_t &projection) {
    GetText(block + kProjectionGeosysOffset, projection.geosys,
            kGeosysTextSize);
    GetDoubles(block + kProjectionTransformOffset, projection.transform, 6);
    GetDoubles(block + kProjectionParmsOffset, projection.parms,
               kProjParmCount);
}

size_t PolynomialOffset(size_t polynomial) {
    // For p = 2: 104 + 2 × 20 × 8 = 424, the offset of the line numerator.
    return kCoefficientsOffset + polynomial * kRFBlockCoefficients * 8;
}

void PutPolynomials(unsigned char *block, const RFInfo_t &record) {
    // A record with 10 coefficients writes 10 doubles and leaves slots 10 to 19 zero. One with 30
    // writes its first 20. A negative count writes none.
    const size_t stored = static_cast<size_t>(
        std::max(0, std::min(record.coefficientCount, kRFBlockCoefficients)));
    for (size_t p = 0; p < std::size(kPolynomials); ++p) {
        const double *coefficients = record.*kPolynomials[p];
        // A null array is skipped, so that polynomial stays all zero in the block.
        if (coefficients != nullptr)
            PutDoubles(block + PolynomialOffset(p), coefficients, stored);
    }
}

bool HasBlockHeader(const unsigned char *block, int32_t length) {
    // Longer buffers are accepted, and only the first kRFBlockSize bytes are read.
    return block != nullptr && length >= kRFBlockSize &&
           std::memcmp(block + kMagicOffset, kMagic, sizeof kMagic) == 0 &&
           GetInt32(block + kVersionOffset) == kLayoutVersion;
}

} // namespace

RFInfo_t *RFAllocate(void *, int32_t count) {
    if (count <= 0)
        return nullptr;
    // Held by HostRationalFunctions, so each early return below hands the part-built record to
    // RFDeallocate.
    host::HostRationalFunctions record(ZeroedArray<RFInfo_t>(1));
    if (!record)
        return nullptr;
    record->coefficientCount = count;
    for (double *RFInfo_t::*polynomial : kPolynomials) {
        record.get()->*polynomial = ZeroedArray<double>(count);
        if (record.get()->*polynomial == nullptr)
            return nullptr;
    }
    record->sensorName = ZeroedArray<char>(kRFSensorNameSize);
    record->geosys = ZeroedArray<char>(kGeosysTextSize);
    record->projection = ZeroedArray<ProjInfo_t>(1);
    if (record->sensorName == nullptr || record->geosys == nullptr ||
        record->projection == nullptr)
        return nullptr;
    // The scalars pair each offset with its scale: every second one is a scale.
    for (size_t i = 1; i < kScalarCount; i += 2)
        record.get()->*kScalars[i] = 1.0;
    // Writes the canonical text "LONG D000" into the new geosys buffer.
    DecodeGeosys("LONG D000", record->geosys);
    InitProjInfo(record->projection, 0);
    return record.release();
}

void RFDeallocate(RFInfo_t *record) {
    if (record == nullptr)
        return;
    for (double *RFInfo_t::*polynomial : kPolynomials)
        std::free(record->*polynomial);
    std::free(record->sensorName);
    std::free(record->geosys);
    std::free(record->projection);
    std::free(record);
}

unsigned char *VXBRFInfoToBinary(const RFInfo_t *record, int32_t *length) {
    // Set to 0 first, so each failure return below reports length 0.
    if (length != nullptr)
        *length = 0;
    if (record == nullptr)
        return nullptr;
    // The zeroed block supplies the padding at 20, the gap at 842, the tail after 1032, and the
    // zeros after short texts and polynomials.
    auto *block = ZeroedArray<unsigned char>(kRFBlockSize);
    if (block == nullptr)
        return nullptr;
    std::memcpy(block + kMagicOffset, kMagic, sizeof kMagic);
    PutInt32(block + kVersionOffset, kLayoutVersion);
    PutInt32(block + kWidthOffset, record->width);
    PutInt32(block + kHeightOffset, record->height);
    for (size_t i = 0; i < kScalarCount; ++i)
        PutDouble(block + kScalarsOffset + 8 * i, record->*kScalars[i]);
    PutPolynomials(block, *record);
    PutText(block + kSensorNameOffset, record->sensorName, kRFSensorNameSize);
    PutText(block + kGeosysOffset, record->geosys, kGeosysTextSize);
    // Without a projection record, those fields of the block stay zero.
    if (record->projection != nullptr)
        PutProjection(block, *record->projection);
    if (length != nullptr)
        *length = kRFBlockSize;
    return block;
}

RFInfo_t *VXBBinaryToRFInfo(const unsigned char *block, int32_t length) {
    if (!HasBlockHeader(block, length))
        return nullptr;
    // 20 coefficients per polynomial is exactly what the reads below fill, so every decoded record
    // has coefficientCount 20.
    RFInfo_t *record = RFAllocate(nullptr, kRFBlockCoefficients);
    if (record == nullptr)
        return nullptr;
    // Width and height are copied as stored, without range checks.
    record->width = GetInt32(block + kWidthOffset);
    record->height = GetInt32(block + kHeightOffset);
    for (size_t i = 0; i < kScalarCount; ++i)
        record->*kScalars[i] = GetDouble(block + kScalarsOffset + 8 * i);
    for (size_t p = 0; p < std::size(kPolynomials); ++p)
        GetDoubles(block + PolynomialOffset(p), record->*kPolynomials[p],
                   kRFBlockCoefficients);
    GetText(block + kSensorNameOffset, record->sensorName, kRFSensorNameSize);
    GetText(block + kGeosysOffset, record->geosys, kGeosysTextSize);
    // RFAllocate succeeded, so projection points to a zeroed record and may be dereferenced.
    GetProjection(block, *record->projection);
    return record;
}
