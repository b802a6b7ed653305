/*
 * Tests that an RF record survives encoding into a fixed-size binary block and decoding back out.
 * DistinctRecord fills every field with a different value, Encode turns a record into a block and
 * checks the block's size, and VXBBinaryToRFInfo decodes it. Numbers then flattens the scalars,
 * polynomial terms and projection numbers of a record so that whole records can be compared in one
 * expectation. Scalars and Polynomial give field pointers in a fixed order, which is what lets a
 * fill loop and a compare loop match field for field. The decoded record always has
 * kRFBlockCoefficients terms per polynomial, whatever count the original had.
 */
#include "host/geo/ModelSegments.hpp"
#include "tests/support/HostKeepers.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Record = rs2test::RecordKeeper;
using Block = std::unique_ptr<unsigned char, host::FreeDeleter>;

Block Encode(const RFInfo_t &record) {
    // Starting at -1 means that an encoder which never sets the length fails the size check.
    int32_t length = -1;
    // The block owns the encoder's buffer and frees it through FreeDeleter.
    Block block(VXBRFInfoToBinary(&record, &length));
    EXPECT_EQ(length, kRFBlockSize);
    return block;
}

// `which` selects pixel numerator, pixel denominator, line numerator and line denominator, in that
// order. Its value must be 0 to 3, because the array is indexed without a check.
double *Polynomial(RFInfo_t &record, int which) {
    double *polynomials[] = {
        record.pixelNumeratorCoefficients, record.pixelDenominatorCoefficients,
        record.lineNumeratorCoefficients, record.lineDenominatorCoefficients};
    return polynomials[which];
}

std::vector<double *> Scalars(RFInfo_t &record) {
    // This order is shared by DistinctRecord and Numbers, so a decoder that swaps two scalars
    // changes the compared vector.
    return {&record.longitudeOffset, &record.longitudeScale,
            &record.latitudeOffset,  &record.latitudeScale,
            &record.heightOffset,    &record.heightScale,
            &record.pixelOffset,     &record.pixelScale,
            &record.lineOffset,      &record.lineScale};
}

// The scalars, the first `count` terms of the four polynomials and the
// projection numbers of a record.
std::vector<double> Numbers(RFInfo_t &record, int count) {
    std::vector<double> numbers;
    for (double *scalar : Scalars(record))
        numbers.push_back(*scalar);
    for (int p = 0; p < 4; ++p)
        numbers.insert(numbers.end(), Polynomial(record, p),
                       Polynomial(record, p) + count);
    // This dereferences record.projection, so it is given only records from RFAllocate, whose
    // projection the tests write into.
    numbers.insert(numbers.end(), record.projection->transform,
                   record.projection->transform + 6);
    numbers.insert(numbers.end(), record.projection->parms,
                   record.projection->parms + kProjParmCount);
    return numbers;
}

// Every field distinct, so that a swapped field shows.
Record DistinctRecord(int32_t count) {
    Record record(RFAllocate(nullptr, count));
    record->width = 12345;
    record->height = -7;
    int i = 0;
    for (double *scalar : Scalars(*record))
        *scalar = -1.25 + 3.5 * i++;
    for (int p = 0; p < 4; ++p)
        for (i = 0; i < count; ++i)
            Polynomial(*record, p)[i] = 1000.0 * (p + 1) + i + 0.125;
    std::strcpy(record->sensorName, "RADARSAT-2 test sensor");
    std::strcpy(record->geosys, "LONG D000");
    std::strcpy(record->projection->geosys, "UTM 10 T D000");
    for (i = 0; i < 6; ++i)
        record->projection->transform[i] = 100.0 + i;
    for (i = 0; i < kProjParmCount; ++i)
        record->projection->parms[i] = -50.0 - i;
    return record;
}

TEST(ModelSegments, block_round_trips_every_field_with_twenty_terms) {
    struct Case {
        int32_t count;
        int32_t kept; // coefficients the block carries over
    };
    // The counts 3, 20 and 25 check padding, an exact fit and truncation.
    for (const Case &c : {Case{3, 3}, Case{20, 20}, Case{25, 20}}) {
        SCOPED_TRACE(c.count);
        Record original = DistinctRecord(c.count);
        Block block = Encode(*original);
        Record decoded(VXBBinaryToRFInfo(block.get(), kRFBlockSize));
        ASSERT_NE(decoded, nullptr);
        // The decoded count is the block's fixed count, not the count the record was built with.
        EXPECT_EQ(decoded->coefficientCount, kRFBlockCoefficients);
        EXPECT_EQ(decoded->width, 12345);
        EXPECT_EQ(decoded->height, -7);
        // Short arrays are padded with zeros, long ones cut.
        Record expected = DistinctRecord(kRFBlockCoefficients);
        for (int p = 0; p < 4; ++p)
            for (int i = c.kept; i < kRFBlockCoefficients; ++i)
                Polynomial(*expected, p)[i] = 0.0;
        EXPECT_EQ(Numbers(*decoded, kRFBlockCoefficients),
                  Numbers(*expected, kRFBlockCoefficients));
        EXPECT_STREQ(decoded->sensorName, "RADARSAT-2 test sensor");
        EXPECT_STREQ(decoded->geosys, "LONG D000");
        EXPECT_STREQ(decoded->projection->geosys, "UTM 10 T D000");
    }
}

TEST(ModelSegments, texts_filling_their_field_keep_a_terminator) {
    Record record = DistinctRecord(kRFBlockCoefficients);
    // The field is filled to its last byte with no terminator, so an encoder that copies by string
    // length would read past it.
    std::memset(record->sensorName, 'S', kRFSensorNameSize - 1);
    record->sensorName[kRFSensorNameSize - 1] = 'X'; // no terminator at all
    Block block = Encode(*record);
    Record decoded(VXBBinaryToRFInfo(block.get(), kRFBlockSize));
    ASSERT_NE(decoded, nullptr);
    // The decoder keeps the first size-1 bytes and ends the string there, so the final 'X' is
    // lost.
    EXPECT_EQ(std::string(decoded->sensorName),
              std::string(kRFSensorNameSize - 1, 'S'));
    // The overfull sensor name must not run into the next text field.
    EXPECT_STREQ(decoded->geosys, "LONG D000");
}

} // namespace
