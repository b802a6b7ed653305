/*
 * Keeps an unnamed tiled TIFF beside the output file. mkstemp creates it, unlink removes its name
 * at once, and the held descriptor alone keeps the file alive. Each libtiff handle is opened on a
 * dup of that descriptor, because TIFFClose closes the descriptor it was given. The constructor
 * opens a handle for writing, and FinishWriting replaces it with one for reading raw tiles. The
 * destructor drops the handle before it closes the original descriptor.
 */
#include "host/geotiff/TileSpool.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace host {

TileSpool::TileSpool(const std::string &besidePath,
                     const TiledImageLayout &layoutIn, std::string *lastErrorIn)
    : layout(layoutIn), name(besidePath + ".tiles-XXXXXX"),
      lastError(lastErrorIn) {
    // mkstemp rewrites the XXXXXX in place, so it needs a writable, null-terminated copy; name
    // keeps the template.
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0)
        throw TileWriteFailure("cannot create a temporary file beside it (" +
                               std::string(std::strerror(errno)) + ")");
    ::unlink(pattern.data());
    // "w8" makes a BigTIFF when the tiles alone would push a classic file past 4 GiB.
    tiff = Open(NeedsBigTiff(layout.TiledBytes()) ? "w8" : "w");
    if (!ApplyLayout(tiff.get(), layout))
        throw TileWriteFailure("cannot lay out a temporary file");
}

TileSpool::~TileSpool() {
    tiff.reset();
    ::close(descriptor);
}

// A handle of its own on a duplicate of the descriptor, which libtiff closes
// with the handle; the duplicate is closed here when libtiff cannot open it.
TiffHandle TileSpool::Open(const char *mode) {
    const TiffOpenOptions options = ErrorKeepingOptions(lastError);
    const int duplicate = ::dup(descriptor);
    // A dup shares its file position with the original, so it is rewound for the new handle to
    // start at the file's beginning.
    if (!options || duplicate < 0 || ::lseek(duplicate, 0, SEEK_SET) != 0) {
        if (duplicate >= 0)
            ::close(duplicate);
        throw TileWriteFailure("cannot open a temporary file");
    }
    TiffHandle handle(
        TIFFFdOpenExt(duplicate, name.c_str(), mode, options.get()));
    if (!handle) {
        ::close(duplicate);
        throw TileWriteFailure("cannot open a temporary file");
    }
    return handle;
}

void TileSpool::FinishWriting() {
    // TIFFClose returns nothing, so the flush comes first to let a failed write throw here.
    if (TIFFFlush(tiff.get()) != 1)
        throw TileWriteFailure("cannot finish a temporary file");
    tiff.reset();
    tiff = Open("rm"); // read, not mapped: tiles are copied once
}

uint32_t TileSpool::TileCount() const { return TIFFNumberOfTiles(tiff.get()); }

void TileSpool::ReadRawTile(uint32_t tile,
                            std::vector<unsigned char> &bytes) const {
    int error = 0;
    // An error, or a count of zero bytes, means the tile's size cannot be known, and the read
    // throws.
    const uint64_t size =
        TIFFGetStrileByteCountWithErr(tiff.get(), tile, &error);
    bytes.resize(static_cast<size_t>(size));
    if (error != 0 || size == 0 ||
        TIFFReadRawTile(tiff.get(), tile, bytes.data(),
                        static_cast<tmsize_t>(size)) !=
            static_cast<tmsize_t>(size))
        throw TileWriteFailure("cannot read back tile " + std::to_string(tile) +
                               " of a temporary file");
}

} // namespace host
