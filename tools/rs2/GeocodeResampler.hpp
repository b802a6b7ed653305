#pragma once

#include "host/Raster.hpp"
#include "host/geotiff/GeoTiffWriter.hpp"
#include "tools/rs2/ExportPlan.hpp"
#include "tools/rs2/GeocodePlan.hpp"

// Fills the map grid of a geocoded export, tile row by tile row of the
// file. Each cell's centre is carried back to its image position through
// the map system and the geolocation grid; for each 512 x 512 tile only the
// image window its cells need is read, decimated when cells span many
// pixels, and split when it would still be large, so memory stays bounded
// whatever the image and grid sizes.
void WriteGeocoded(const host::Raster &raster, const ExportPlan &plan,
                   const GeocodePlan &geo, host::GeoTiffWriter &writer);
