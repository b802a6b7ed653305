#pragma once

#include "host/Raster.hpp"
#include "host/geotiff/GeoTiffWriter.hpp"
#include "tools/rs2/ExportPlan.hpp"
#include "tools/rs2/GeocodePlan.hpp"

// The georeferencing of an exported file: the dataset's, carried to the
// output grid (its window, resampling and looks).
host::GeoTiffGeoreferencing OutputGeoreferencing(const host::Raster &raster,
                                                 const ExportPlan &plan);

// The georeferencing of a geocoded export: its north-up map grid in the
// chosen system, by the system's EPSG code.
host::GeoTiffGeoreferencing GeocodedGeoreferencing(const GeocodePlan &geo);
