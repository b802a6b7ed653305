#pragma once

#include "host/geotiff/TileSpool.hpp"

#include <functional>
#include <vector>

namespace host {

// Writes a cloud-optimized file into out, which holds nothing yet but the
// main image's tags: the main image directory (at the start of the file),
// the overview directories largest first, then the tiles of the smallest
// overview, of the next larger ones, and of the main image last, each level
// in row order, copied encoded from the spools. tagOverview adds what an
// overview directory carries beyond its layout (false when it cannot).
// Throws TileWriteFailure.
void WriteCloudOptimized(TIFF *out, const TileSpool &full,
                         const std::vector<const TileSpool *> &overviews,
                         const std::function<bool(TIFF *)> &tagOverview);

} // namespace host
