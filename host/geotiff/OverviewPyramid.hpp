#pragma once

#include "host/geotiff/OverviewReduction.hpp"
#include "host/geotiff/TileRowAssembler.hpp"
#include "host/geotiff/TileSpool.hpp"

#include <memory>
#include <string>
#include <vector>

namespace host {

// The levels of overviews of an image: each halves the one above it (the
// first halves the image), rounding up, until the image fits one tile.
std::vector<TiledImageLayout> OverviewLayouts(const TiledImageLayout &full);

// The overviews of an image, made while its rows stream in: every pair of
// rows reaching a level becomes one row of the level below it (ReduceRowPair),
// which goes on down at once. Each level holds one pending row and one row
// of tiles; its tiles go to a TileSpool beside the image.
class OverviewPyramid {
  public:
    // Throws TileWriteFailure when a spool cannot be made. lastError
    // receives libtiff's errors and must outlive the pyramid.
    OverviewPyramid(const std::string &besidePath, const TiledImageLayout &full,
                    std::vector<OverviewRule> rules, std::string *lastError);
    ~OverviewPyramid();

    void SetNoData(const OverviewNoData &noDataIn) { noData = noDataIn; }
    // The next count rows of the image. Throws TileWriteFailure.
    void Add(const unsigned char *rows, int32_t count);
    // Once every row of the image was added: the spools of the levels,
    // largest first, ready to be read. Throws TileWriteFailure.
    std::vector<const TileSpool *> Finish();

  private:
    struct Level;
    void Feed(size_t level, const unsigned char *row);

    TiledImageLayout full;
    std::vector<OverviewRule> rules;
    OverviewNoData noData;
    size_t fullRowBytes;
    std::vector<std::unique_ptr<Level>> levels;
};

} // namespace host
