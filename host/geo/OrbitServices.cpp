/*
 * Builds ephemeris records from auxiliary-list text, and copies and frees those records.
 * GetOrbitPtr fetches "SatPositions" and the optional "SatAttitudes" entries. It splits each entry
 * on semicolons and parses fixed-size groups into calloc'ed arrays hung on the record. A bad state
 * vector throws orv::DataException, while a bad attitude list is just dropped. Records and their
 * arrays come from calloc, matching the free calls in VXBSatEphemerisFree.
 */
#include "host/geo/OrbitServices.hpp"

#include "host/core/Exception.hpp"
#include "host/core/StringLists.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A state vector is a time, three position and three velocity fields; an attitude sample is
// seconds, yaw, roll and pitch.
constexpr size_t kStateVectorFields = 7;
constexpr size_t kAttitudeFields = 4;

// Splits "a;b;c;" into its fields; the last ';' closes the last field.
std::vector<std::string> SemicolonFields(const char *text) {
    std::vector<std::string> fields;
    std::string current;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c == ';') {
            fields.push_back(current);
            current.clear();
        } else {
            current += *c;
        }
    }
    // "a;;b" gives "a", "" and "b". "a;b" and "a;b;" both give two fields. Empty text gives none.
    if (!current.empty())
        fields.push_back(current);
    return fields;
}

bool ParseNumber(const std::string &text, double *value) {
    if (text.empty())
        return false;
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // strtod skips leading blanks, but it must stop at the terminator, so "1.5x" and "1.5 " are
    // refused.
    return *end == '\0';
}

// Seconds of day of "YYYY-MM-DDThh:mm:ss.sss...Z".
bool ParseTimeOfDay(const std::string &text, double *seconds) {
    int hours = 0, minutes = 0;
    double secs = 0.0;
    int consumed = 0;
    // Only the text after the 'T' is read, and the date part is not checked. A time of
    // "12:30:15.5Z" gives (12 × 60 + 30) × 60 + 15.5 = 45015.5.
    if (text.size() < 19 || text[10] != 'T' ||
        std::sscanf(text.c_str() + 11, "%d:%d:%lf%n", &hours, &minutes, &secs,
                    &consumed) != 3)
        return false;
    // Seconds may reach just under 61, which leaves room for a leap second.
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || secs < 0 ||
        secs >= 61)
        return false;
    *seconds = (hours * 60.0 + minutes) * 60.0 + secs;
    return true;
}

[[noreturn]] void ThrowBadOrbit(const std::string &why) {
    throw orv::DataException("No usable orbit: " + why, "", "", 0);
}

host::HostEphemeris NewEphemeris() {
    auto *record =
        static_cast<EphemerisSeg_t *>(std::calloc(1, sizeof(EphemerisSeg_t)));
    if (record == nullptr)
        throw std::bad_alloc();
    return host::HostEphemeris(record);
}

template <typename T> T *AllocateArray(size_t count) {
    // A count of 0 still gets one element, so the array is never null, even when empty. Failure
    // throws rather than returning null.
    auto *array = static_cast<T *>(std::calloc(count ? count : 1, sizeof(T)));
    if (array == nullptr)
        throw std::bad_alloc();
    return array;
}

void ReadStateVectors(const char *text, EphemerisSeg_t &record) {
    std::vector<std::string> fields = SemicolonFields(text);
    if (fields.empty())
        ThrowBadOrbit("SatPositions is empty");
    if (fields.size() % kStateVectorFields != 0)
        ThrowBadOrbit("SatPositions is not made of groups of seven fields");
    size_t count = fields.size() / kStateVectorFields;
    // The array and its count are stored before parsing, so a throw below leaves the record
    // consistent with its array for whoever frees it.
    record.stateVectors = AllocateArray<StateVector_t>(count);
    record.stateVectorCount = static_cast<int32_t>(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string *group = &fields[i * kStateVectorFields];
        StateVector_t &vector = record.stateVectors[i];
        // At most 31 characters plus the terminator fit the 32-byte field; this check is what
        // keeps the strcpy below in bounds.
        if (group[0].size() >= kEphemerisTimeSize ||
            !ParseTimeOfDay(group[0], &vector.seconds))
            ThrowBadOrbit("bad state vector time \"" + group[0] + "\"");
        std::strcpy(vector.time, group[0].c_str());
        for (int k = 0; k < 3; ++k)
            if (!ParseNumber(group[1 + k], &vector.position[k]) ||
                !ParseNumber(group[4 + k], &vector.velocity[k]))
                ThrowBadOrbit("bad state vector number");
    }
}

// Attitude samples are a bonus to the orbit: a malformed list is left out
// rather than costing the whole orbit.
void ReadAttitudes(const char *text, EphemerisSeg_t &record) {
    std::vector<std::string> fields = SemicolonFields(text);
    if (fields.empty() || fields.size() % kAttitudeFields != 0)
        return;
    size_t count = fields.size() / kAttitudeFields;
    // The groups are parsed into a temporary vector first, so the record gets attitudes only when
    // every group parses.
    std::vector<AttitudeSample_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string *group = &fields[i * kAttitudeFields];
        if (!ParseNumber(group[0], &samples[i].seconds) ||
            !ParseNumber(group[1], &samples[i].yaw) ||
            !ParseNumber(group[2], &samples[i].roll) ||
            !ParseNumber(group[3], &samples[i].pitch))
            return;
    }
    record.attitudes = AllocateArray<AttitudeSample_t>(count);
    std::memcpy(record.attitudes, samples.data(),
                count * sizeof(AttitudeSample_t));
    record.attitudeCount = static_cast<int32_t>(count);
}

} // namespace

// The second argument is ignored. Ownership passes to the caller on release.
EphemerisSeg_t *GetOrbitPtr(char *const *list, const ProjInfo_t *) {
    const char *positions = FetchAuxEntry(list, "SatPositions");
    if (positions == nullptr)
        ThrowBadOrbit("no SatPositions entry");
    host::HostEphemeris record = NewEphemeris();
    ReadStateVectors(positions, *record);
    if (const char *attitudes = FetchAuxEntry(list, "SatAttitudes"))
        ReadAttitudes(attitudes, *record);
    return record.release();
}

EphemerisSeg_t *VXBSatEphemerisDuplicate(const EphemerisSeg_t *source) {
    if (source == nullptr)
        return nullptr;
    host::HostEphemeris copy = NewEphemeris();
    // A null array counts as empty, whatever its count says.
    size_t vectors = source->stateVectors ? source->stateVectorCount : 0;
    size_t attitudes = source->attitudes ? source->attitudeCount : 0;
    // Both arrays are always allocated, even when empty, so the copy's pointers are never null.
    copy->stateVectors = AllocateArray<StateVector_t>(vectors);
    copy->stateVectorCount = static_cast<int32_t>(vectors);
    if (vectors > 0)
        std::memcpy(copy->stateVectors, source->stateVectors,
                    vectors * sizeof(StateVector_t));
    copy->attitudes = AllocateArray<AttitudeSample_t>(attitudes);
    copy->attitudeCount = static_cast<int32_t>(attitudes);
    if (attitudes > 0)
        std::memcpy(copy->attitudes, source->attitudes,
                    attitudes * sizeof(AttitudeSample_t));
    return copy.release();
}

void VXBSatEphemerisFree(EphemerisSeg_t *record) {
    if (record == nullptr)
        return;
    std::free(record->stateVectors);
    std::free(record->attitudes);
    std::free(record);
}

bool GetSARFlippingParameters(char *const *list, bool *lineFlip,
                              bool *pixelFlip) {
    const char *pixelOrder = FetchAuxEntry(list, "pixelTimeOrdering");
    if (pixelOrder == nullptr)
        return false;
    const char *lineOrder = FetchAuxEntry(list, "lineTimeOrdering");
    // The line flip is set only when that entry exists and is exactly "Decreasing", case included.
    // A missing pixel entry returns false before either output is touched.
    if (lineFlip)
        *lineFlip =
            lineOrder != nullptr && std::strcmp(lineOrder, "Decreasing") == 0;
    if (pixelFlip)
        *pixelFlip = std::strcmp(pixelOrder, "Decreasing") == 0;
    return true;
}
