/*
 * Tests how GetOrbitPtr reads its "SatPositions" and "SatAttitudes" aux entries. It throws
 * DataException when the positions entry is missing or empty, has six fields instead of seven,
 * lacks a time of day, or holds a non-numeric field. A malformed attitude entry only leaves the
 * ephemeris with no attitudes, while the state vector is kept.
 */
#include "host/geo/OrbitServices.hpp"
#include "host/core/Exception.hpp"
#include "host/core/HostMemory.hpp"
#include "host/raster/RasterServices.hpp"
#include "tests/support/HostKeepers.hpp"

#include <gtest/gtest.h>

namespace {

using rs2test::EphemerisKeeper;

TEST(GetOrbitPtr, refuses_state_vectors_it_cannot_read_and_drops_attitudes) {
    const char *const positions[] = {
        nullptr, // no entry
        "",
        "2017-04-30T08:00:00.000000Z;1;2;3;4;5;", // six fields
        "2017-04-30;1;2;3;4;5;6;",                // no time of day
        "2017-04-30T08:00:00.000000Z;1;2;x;4;5;6;",
    };
    for (const char *text : positions) {
        // A null text gives no list at all, which covers the case where the entry is absent.
        host::HostList list(text ? SetAuxEntry(nullptr, "SatPositions", text)
                                 : nullptr);
        EXPECT_THROW(GetOrbitPtr(list.get(), nullptr), orv::DataException)
            << (text ? text : "no entry");
    }
    // Malformed attitudes cost only the attitudes.
    host::HostList list(SetAuxEntry(
        nullptr, "SatPositions", "2017-04-30T08:00:00.000000Z;1;2;3;4;5;6;"));
    // The keeper releases the list before SetAuxEntry, which may return a different pointer, and
    // then takes ownership of the result.
    list.reset(SetAuxEntry(list.release(), "SatAttitudes", "28800;0.1;x;0.3;"));
    EphemerisKeeper orbit(GetOrbitPtr(list.get(), nullptr));
    ASSERT_NE(orbit, nullptr);
    EXPECT_EQ(orbit->stateVectorCount, 1);
    // The second attitude field is not a number, so the whole attitude set is dropped and none is
    // kept.
    EXPECT_EQ(orbit->attitudeCount, 0);
}

} // namespace
