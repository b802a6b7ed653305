#pragma once

#include "host/geo/Ephemeris.hpp"
#include "host/geo/ProjectionServices.hpp"

#include <memory>

// Orbits of SAR products: the host builds them from a product's metadata
// list and hands them out as records the caller releases.

/// An orbit record built from the SatPositions (groups of seven fields: time,
/// x, y, z, vx, vy, vz, each followed by ';') and SatAttitudes (groups of
/// four: seconds of day, yaw, roll, pitch) entries of list. Throws
/// orv::DataException when SatPositions is absent, empty or malformed.
/// Release with VXBSatEphemerisFree.
EphemerisSeg_t *GetOrbitPtr(char *const *list, const ProjInfo_t *projection);
/// A deep copy with its own arrays; release with VXBSatEphemerisFree.
EphemerisSeg_t *VXBSatEphemerisDuplicate(const EphemerisSeg_t *record);
/// Releases the arrays and the record; null is allowed.
void VXBSatEphemerisFree(EphemerisSeg_t *record);
/// True when the entry pixelTimeOrdering is present; each flag is true when
/// lineTimeOrdering / pixelTimeOrdering reads "Decreasing".
bool GetSARFlippingParameters(char *const *list, bool *lineFlip,
                              bool *pixelFlip);

namespace host {

struct EphemerisDeleter {
    void operator()(EphemerisSeg_t *record) const {
        VXBSatEphemerisFree(record);
    }
};
/// An orbit record the host allocated.
using HostEphemeris = std::unique_ptr<EphemerisSeg_t, EphemerisDeleter>;

} // namespace host
