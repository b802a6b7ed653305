/*
 * Checks that ServeOrbit fills the caller's ephemeris record with arrays of its own on each call,
 * leaving the model's record and earlier copies unaffected, and that without an orbit it throws a
 * severe report with code 23 naming the dataset while leaving the destination unchanged.
 * SampleOrbit builds a two-vector, two-attitude ephemeris from a host list through GetOrbitPtr.
 * ServedArrays frees with std::free the arrays a served record receives.
 */
#include "services/OrbitSegment.hpp"

#include "host/ErrorReports.hpp"
#include "host/HostMemory.hpp"
#include "host/RasterServices.hpp"
#include "tests/support/HostKeepers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using rs2test::EphemerisKeeper;

// The arrays a served record received; the record itself is the caller's.
struct ServedArrays {
    // Zero-initialised so that the destructor passes null pointers to std::free, which does
    // nothing, when ServeOrbit never filled the record.
    EphemerisSeg_t record{};
    ~ServedArrays() {
        std::free(record.stateVectors);
        std::free(record.attitudes);
    }
};

EphemerisKeeper SampleOrbit() {
    // Each state vector is a time and six numbers; the test reads the second one's first number
    // (11) as position[0] and its last (16) as velocity[2].
    host::HostList list(
        SetAuxEntry(nullptr, "SatPositions",
                    "2017-04-30T08:00:00.000000Z;1;2;3;4;5;6;"
                    "2017-04-30T08:00:10.000000Z;11;12;13;14;15;16;"));
    // Each attitude is a time and three numbers; the test reads 0.1 as the first entry's yaw and
    // 0.6 as the second entry's pitch.
    list.reset(SetAuxEntry(list.release(), "SatAttitudes",
                           "28800;0.1;0.2;0.3;28810;0.4;0.5;0.6;"));
    return EphemerisKeeper(GetOrbitPtr(list.get(), nullptr));
}

} // namespace

TEST(ServeOrbit, gives_each_request_a_record_of_its_own) {
    EphemerisKeeper orbit = SampleOrbit();
    ASSERT_NE(orbit, nullptr);
    ASSERT_EQ(orbit->stateVectorCount, 2);
    // Declared outside the block so it is still alive after first is scribbled on and freed.
    ServedArrays second;
    {
        ServedArrays first;
        ServeOrbit(nullptr, orbit.get(), &first.record);
        ServeOrbit(nullptr, orbit.get(), &second.record);
        ASSERT_EQ(first.record.stateVectorCount, 2);
        EXPECT_NE(first.record.stateVectors, orbit->stateVectors);
        EXPECT_NE(first.record.stateVectors, second.record.stateVectors);
        EXPECT_NE(first.record.attitudes, second.record.attitudes);
        // Scribbling over the first copy before releasing it must reach
        // neither the second nor the model's record.
        first.record.stateVectors[1].position[0] = -1.0;
        first.record.attitudes[0].yaw = -1.0;
    }
    // Both the second copy and the model's own record must still hold the sample values.
    const EphemerisSeg_t *intact[] = {&second.record, orbit.get()};
    for (const EphemerisSeg_t *record : intact) {
        ASSERT_EQ(record->stateVectorCount, 2);
        ASSERT_EQ(record->attitudeCount, 2);
        EXPECT_STREQ(record->stateVectors[1].time,
                     "2017-04-30T08:00:10.000000Z");
        EXPECT_EQ(record->stateVectors[1].position[0], 11.0);
        EXPECT_EQ(record->stateVectors[1].velocity[2], 16.0);
        EXPECT_EQ(record->attitudes[0].yaw, 0.1);
        EXPECT_EQ(record->attitudes[1].pitch, 0.6);
    }
}

TEST(ServeOrbit, reports_error_23_naming_the_dataset_without_an_orbit) {
    const auto handle = rs2test::NamedHandle("/data/scene/product.xml");
    ASSERT_NE(handle, nullptr);
    struct Case {
        FILE *handle;
        std::string message;
    } cases[] = {
        {handle.get(), "No orbit information for `/data/scene/product.xml'."},
        {nullptr, "No orbit information for `'."}, // unknown handle
    };
    for (const Case &c : cases) {
        EphemerisSeg_t destination{};
        // A sentinel count: the later check shows that a failed call writes nothing into the
        // destination.
        destination.stateVectorCount = 99;
        try {
            ServeOrbit(c.handle, nullptr, &destination);
            // Reached only if ServeOrbit returned without throwing.
            ADD_FAILURE() << "no report for " << c.message;
        } catch (const host::ReportedError &error) {
            EXPECT_EQ(error.code, 23);
            EXPECT_EQ(error.reportClass, host::kSevere);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_EQ(destination.stateVectorCount, 99);
        EXPECT_EQ(destination.stateVectors, nullptr);
    }
}
