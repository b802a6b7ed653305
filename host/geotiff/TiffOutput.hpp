#pragma once

// The pieces every tiled TIFF the writer makes shares: the GeoTIFF itself
// and the temporary files a cloud-optimized one is assembled from.

#include "host/geotiff/GeoTiffWriter.hpp"

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace host {

// Square tiles of this many pixels a side: GIS software reads any part of
// the image, or an overview of it, without decoding whole rows, and 512 is
// the size most of it uses itself.
constexpr int32_t kTileSize = 512;

// A step of writing tiles or their files that failed; what() says which,
// and the file's libtiff error handler holds why.
class TileWriteFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An image of tiles (or strips) as the writer lays it out.
struct TiledImageLayout {
    int32_t width = 0; // pixels
    int32_t height = 0;
    int32_t channels = 0;
    SampleType type = SampleType::Float32;
    GeoTiffCompression compression = GeoTiffCompression::None;
    bool strips = false;

    size_t PixelBytes() const;
    size_t RowBytes() const {
        return PixelBytes() * static_cast<size_t>(width);
    }
    // Bytes of all tiles uncompressed: edge tiles are whole tiles.
    uint64_t TiledBytes() const;
};

// True when a file of this many bytes of tiles needs a BigTIFF: a classic
// TIFF addresses 4 GiB, and what tags and tile tables take beyond the tiles
// stays far below the margin kept for them.
bool NeedsBigTiff(uint64_t tileBytes);

// True when this libtiff can compress with compression.
bool CodecAvailable(GeoTiffCompression compression);

// Sets size, sample layout, tiling or strips, compression and predictor.
// False when libtiff refuses one of them (its error handler holds why).
bool ApplyLayout(TIFF *tiff, const TiledImageLayout &layout);

// Where the writer hands the rows of an image on, in order.
class RowSink {
  public:
    virtual ~RowSink() = default;
    // Appends count rows. Throws TileWriteFailure when they cannot be
    // written.
    virtual void Add(const unsigned char *rows, int32_t count) = 0;
    // Rows appended so far, written or held.
    virtual int32_t RowsAdded() const = 0;
};

struct TiffOptionsDeleter {
    void operator()(TIFFOpenOptions *options) const {
        TIFFOpenOptionsFree(options);
    }
};
using TiffOpenOptions = std::unique_ptr<TIFFOpenOptions, TiffOptionsDeleter>;

// Options that keep libtiff's latest error on the handle in *lastError
// (which must outlive the handle) and drop its warnings: the writer reports
// the error with the failure it belongs to, and prints nothing itself. Null
// when libtiff cannot allocate them.
TiffOpenOptions ErrorKeepingOptions(std::string *lastError);

// Closes a handle and the descriptor under it.
struct TiffHandleCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffHandleCloser>;

} // namespace host
