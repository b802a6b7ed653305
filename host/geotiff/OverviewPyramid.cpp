#include "host/geotiff/OverviewPyramid.hpp"

#include <algorithm>
#include <utility>

namespace host {

std::vector<TiledImageLayout> OverviewLayouts(const TiledImageLayout &full) {
    std::vector<TiledImageLayout> layouts;
    TiledImageLayout level = full;
    while (level.width > kTileSize || level.height > kTileSize) {
        level.width = (level.width + 1) / 2;
        level.height = (level.height + 1) / 2;
        layouts.push_back(level);
    }
    return layouts;
}

struct OverviewPyramid::Level {
    Level(const std::string &besidePath, const TiledImageLayout &layout,
          int32_t rowsAboveIn, std::string *lastError)
        : spool(besidePath, layout, lastError),
          tiles(spool.Tiff(), layout.width, layout.height, layout.PixelBytes()),
          rowsAbove(rowsAboveIn), pending(layout.RowBytes() * 2),
          reduced(layout.RowBytes()) {}

    TileSpool spool;
    TileRowAssembler tiles;
    int32_t rowsAbove;        // rows of the level above (or the image)
    int32_t rowsReceived = 0; // of them
    // The row of the level above that waits for its pair: twice a row of
    // this level, enough for an odd width's extra pixel.
    std::vector<unsigned char> pending;
    std::vector<unsigned char> reduced; // the row made of the pair
};

OverviewPyramid::OverviewPyramid(const std::string &besidePath,
                                 const TiledImageLayout &fullIn,
                                 std::vector<OverviewRule> rulesIn,
                                 std::string *lastError)
    : full(fullIn), rules(std::move(rulesIn)), fullRowBytes(full.RowBytes()) {
    int32_t rowsAbove = full.height;
    for (const TiledImageLayout &layout : OverviewLayouts(full)) {
        levels.push_back(
            std::make_unique<Level>(besidePath, layout, rowsAbove, lastError));
        rowsAbove = layout.height;
    }
}

OverviewPyramid::~OverviewPyramid() = default;

void OverviewPyramid::Add(const unsigned char *rows, int32_t count) {
    if (levels.empty())
        return;
    for (int32_t i = 0; i < count; ++i)
        Feed(0, rows + fullRowBytes * static_cast<size_t>(i));
}

// A row of the level above reaches level: the first of a pair waits, the
// second (or a last row without a pair) makes a row of this level, which
// reaches the level below.
void OverviewPyramid::Feed(size_t level, const unsigned char *row) {
    Level &l = *levels[level];
    const int32_t widthAbove =
        level == 0 ? full.width : levels[level - 1]->spool.Layout().width;
    const size_t rowAboveBytes = full.PixelBytes() * widthAbove;
    const bool second = l.rowsReceived % 2 == 1;
    ++l.rowsReceived;
    if (!second && l.rowsReceived < l.rowsAbove) {
        std::copy_n(row, rowAboveBytes, l.pending.begin());
        return;
    }
    ReduceRowPair(second ? l.pending.data() : row, second ? row : nullptr,
                  widthAbove, full.type, rules, noData, l.reduced.data());
    l.tiles.Add(l.reduced.data(), 1);
    if (level + 1 < levels.size())
        Feed(level + 1, l.reduced.data());
}

std::vector<const TileSpool *> OverviewPyramid::Finish() {
    std::vector<const TileSpool *> spools;
    for (const auto &level : levels) {
        level->spool.FinishWriting();
        spools.push_back(&level->spool);
    }
    return spools;
}

} // namespace host
