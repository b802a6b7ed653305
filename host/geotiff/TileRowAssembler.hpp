#pragma once

#include "host/geotiff/TiffOutput.hpp"

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Cuts rows into the tiles of one row of tiles of a tiled TIFF and writes
// them as soon as the last of their rows comes: only one row of tiles is
// ever held. What lies beyond the right and bottom edges of the image is
// written as zero.
class TileRowAssembler : public RowSink {
  public:
    // target keeps being owned by the caller and must outlive the assembler.
    TileRowAssembler(TIFF *target, int32_t width, int32_t height,
                     size_t pixelBytes);

    // Appends count rows of width pixels of pixelBytes each.
    void Add(const unsigned char *rows, int32_t count) override;
    int32_t RowsAdded() const override { return nextRow + bufferedRows; }

  private:
    int32_t TileRowRows() const;
    size_t TileRowBytes() const;
    size_t TileBytes() const;
    void Buffer(const unsigned char *rows, int32_t count);
    void WriteTiles();

    TIFF *tiff;
    int32_t height;
    size_t rowBytes;
    size_t pixelBytes;
    int32_t nextRow = 0;      // first row of the row of tiles being assembled
    int32_t bufferedRows = 0; // rows of it held in tiles
    // The row of tiles being assembled, tile after tile, each as libtiff
    // encodes it.
    std::vector<unsigned char> tiles;
};

} // namespace host
