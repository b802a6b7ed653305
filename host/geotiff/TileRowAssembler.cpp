/*
 * Turns a stream of whole image rows into 512-pixel tiles for libtiff. Add splits the incoming
 * rows at tile-row boundaries. Buffer scatters each row's bytes across the tiles of the current
 * tile row. Once the tile row is full, WriteTiles zero-fills the rows past the image bottom and
 * encodes each tile. nextRow moves by a whole tile row only after its tiles are written, so
 * RowsAdded counts both written and held rows.
 */
#include "host/geotiff/TileRowAssembler.hpp"

#include "host/geotiff/TiffOutput.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace host {

TileRowAssembler::TileRowAssembler(TIFF *target, int32_t width,
                                   int32_t heightIn, size_t pixelBytesIn)
    : tiff(target), height(heightIn),
      rowBytes(pixelBytesIn * static_cast<size_t>(width)),
      pixelBytes(pixelBytesIn) {}

// Rows in the current tile row: 512, or fewer for the last one. Height 1200 gives 512, 512, then
// 176.
int32_t TileRowAssembler::TileRowRows() const {
    return std::min(kTileSize, height - nextRow);
}

size_t TileRowAssembler::TileRowBytes() const { return pixelBytes * kTileSize; }

size_t TileRowAssembler::TileBytes() const {
    return TileRowBytes() * kTileSize;
}

// take never crosses a tile-row boundary. 600 rows into an empty 512-row tile row buffer 512,
// write them, then buffer 88 rows of the next.
void TileRowAssembler::Add(const unsigned char *rows, int32_t count) {
    while (count > 0) {
        const int32_t take = std::min(count, TileRowRows() - bufferedRows);
        Buffer(rows, take);
        // This is checked before nextRow moves, so TileRowRows still measures the tile row just
        // filled.
        if (bufferedRows == TileRowRows()) {
            WriteTiles();
            nextRow += bufferedRows;
            bufferedRows = 0;
        }
        rows += rowBytes * static_cast<size_t>(take);
        count -= take;
    }
}

// Copies count rows into the tiles, where they go on from row bufferedRows.
void TileRowAssembler::Buffer(const unsigned char *rows, int32_t count) {
    const size_t tileRowBytes = TileRowBytes();
    // Tiles across, rounded up: 1000 Float32 pixels are 4000 row bytes over 2048-byte tile rows,
    // so 2 tiles.
    const size_t across = (rowBytes + tileRowBytes - 1) / tileRowBytes;
    // Allocated on first use and reused for every tile row. Bytes past the right edge are zeroed
    // by resize and never written over.
    if (tiles.empty())
        tiles.resize(across * TileBytes());
    for (int32_t i = 0; i < count; ++i) {
        const unsigned char *row = rows + rowBytes * static_cast<size_t>(i);
        unsigned char *target =
            tiles.data() + tileRowBytes * static_cast<size_t>(bufferedRows + i);
        for (size_t t = 0; t < across; ++t)
            std::memcpy(target + TileBytes() * t, row + tileRowBytes * t,
                        std::min(tileRowBytes, rowBytes - tileRowBytes * t));
    }
    bufferedRows += count;
}

void TileRowAssembler::WriteTiles() {
    const int32_t rows = TileRowRows();
    const size_t count = tiles.size() / TileBytes();
    for (size_t t = 0; t < count; ++t) {
        unsigned char *tile = tiles.data() + TileBytes() * t;
        // Clears the rows below the image in the last tile row; full tile rows have all 512 rows,
        // so the range is empty for them.
        std::fill(tile + TileRowBytes() * static_cast<size_t>(rows),
                  tile + TileBytes(), 0);
        // The tile index comes from the tile's top-left pixel: column t × 512, row nextRow.
        const uint32_t index =
            TIFFComputeTile(tiff, static_cast<uint32_t>(t * kTileSize),
                            static_cast<uint32_t>(nextRow), 0, 0);
        // Each tile is passed at full size, zero padding included, because libtiff encodes whole
        // tiles.
        if (TIFFWriteEncodedTile(tiff, index, tile,
                                 static_cast<tmsize_t>(TileBytes())) < 0)
            throw TileWriteFailure("cannot write rows " +
                                   std::to_string(nextRow) + " to " +
                                   std::to_string(nextRow + rows - 1));
    }
}

} // namespace host
