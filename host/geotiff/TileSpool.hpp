#pragma once

#include "host/geotiff/TiffOutput.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A tiled TIFF that lives only while it is open: made beside the file it
// serves (the same file system, so that it takes from the same space), its
// name removed at once, so that nothing is left behind however the process
// ends. Tiles are written through Tiff(), then read back encoded, as they
// are, to be copied into another file without decoding them.
class TileSpool {
  public:
    // Throws TileWriteFailure when the file cannot be made. lastError
    // receives libtiff's errors and must outlive the spool.
    TileSpool(const std::string &besidePath, const TiledImageLayout &layout,
              std::string *lastError);
    ~TileSpool();
    TileSpool(const TileSpool &) = delete;
    TileSpool &operator=(const TileSpool &) = delete;

    // The handle tiles are written to, until FinishWriting().
    TIFF *Tiff() const { return tiff.get(); }
    const TiledImageLayout &Layout() const { return layout; }

    // Ends writing and opens the file for reading its tiles. Throws
    // TileWriteFailure when either fails.
    void FinishWriting();
    uint32_t TileCount() const;
    // The encoded bytes of tile into bytes. Throws TileWriteFailure when
    // they cannot be read.
    void ReadRawTile(uint32_t tile, std::vector<unsigned char> &bytes) const;

  private:
    TiffHandle Open(const char *mode);

    TiledImageLayout layout;
    std::string name; // labels libtiff's messages
    std::string *lastError;
    int descriptor = -1;
    TiffHandle tiff;
};

} // namespace host
