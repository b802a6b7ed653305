#pragma once

#include "host/Raster.hpp"
#include "host/geo/MapProjection.hpp"
#include "tools/rs2/ExportPlan.hpp"
#include "tools/rs2/GridLattice.hpp"

#include <cstdint>
#include <memory>

// How output cells take their values from the samples around their source
// position: the sample holding it, kept as it is; power interpolated
// bilinearly; or the mean power over the cell's footprint.
enum class Resampling { Nearest, Bilinear, Average };

// Values of the cells of a geocoded export that the image does not cover,
// for the integer types; float types take NaN. Raw detected samples are
// unsigned 16-bit, so never the word's minimum; a complex sample saturated
// negative in both parts at once does not occur in practice, while 0 + 0j
// is a valid sample and the product's own fill.
constexpr int32_t kGeocodeNoDataWord = INT32_MIN;
constexpr int16_t kGeocodeNoDataComplex = INT16_MIN;

// The north-up map grid a geocoded export fills, and how.
struct GeocodePlan {
    std::shared_ptr<const host::MapProjection> projection;
    std::shared_ptr<const GridLattice> lattice;
    double cellSize = 0.0;    // map units a cell spans, both ways
    double left = 0.0;        // map x of the grid's west edge
    double top = 0.0;         // map y of its north edge
    double cellColumns = 1.0; // image columns across one cell
    double cellLines = 1.0;   // image lines across one cell
    Resampling resampling = Resampling::Nearest;
};

// Plans a geocoded export (--geocode): checks its options against the
// dataset (CLI::ValidationError for one that is wrong or does not fit it),
// chooses the map grid and sets what plan writes (the grid's size, the
// sample type, power for the interpolating resamplings, nodata).
GeocodePlan PlanGeocode(const host::Raster &raster,
                        const ExportOptions &options, ExportPlan &plan);

// The nodata value of a geocoded export's file, as its text.
std::string GeocodeNoData(host::SampleType type);
