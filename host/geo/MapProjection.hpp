#pragma once

#include "host/core/Visibility.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace host {

/// A map coordinate system, projected or geographic, in two dimensions, as
/// PROJ defines it, with the transformation from WGS 84 longitude and
/// latitude into it. Coordinates are in the order maps draw them: x east
/// (easting or longitude), y north (northing or latitude), whatever axis
/// order the system's authority declares. It owns a private PROJ context, so
/// it is used by one thread at a time.
class VXB_API MapProjection {
  public:
    /// definition: anything PROJ takes for a coordinate system ("EPSG:32614",
    /// WKT, a PROJ string; "+proj=..." strings are read as systems).
    /// Throws std::invalid_argument with PROJ's reason when it takes it for
    /// none, or for one that is neither projected nor geographic 2D.
    explicit MapProjection(const std::string &definition);
    ~MapProjection();
    MapProjection(const MapProjection &) = delete;
    MapProjection &operator=(const MapProjection &) = delete;

    /// "EPSG:326zz" or "EPSG:327zz": WGS 84 / UTM, the zone and hemisphere
    /// of the point (degrees).
    static std::string UtmDefinition(double longitude, double latitude);

    /// The system's name, as PROJ gives it.
    const std::string &Name() const;
    /// Its EPSG code, when it has one or PROJ finds it equivalent to one
    /// (same definition, maybe another name); else 0.
    int32_t EpsgCode() const;
    bool IsGeographic() const;
    /// Metres one unit of x spans: the unit's length for a projected system;
    /// for a geographic one, the unit's arc on the WGS 84 equator.
    double MetresPerUnit() const;

    /// Carries count points from WGS 84 longitude/latitude (degrees) to x/y
    /// in place. A point PROJ cannot carry becomes infinite.
    void FromGeographic(double *x, double *y, size_t count) const;
    /// The reverse of FromGeographic, in place.
    void ToGeographic(double *x, double *y, size_t count) const;

  private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace host
