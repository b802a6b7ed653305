/*
 * Writes a GeoTIFF whose image directories all come before its tile data. Each directory is
 * written with its tile offset and byte-count tables deferred; then each level's encoded tiles are
 * copied raw from its spool, and the tables are filled in. Directory 0 is the main image and
 * overview k of the vector becomes directory k + 1. Tile copying runs from the last overview back
 * to the main image, so it must return to each directory by that index.
 */
#include "host/geotiff/CloudOptimizedLayout.hpp"

#include <string>

namespace host {
namespace {

// Writes the current directory with its tile tables left for later, so that
// the directories come before any tile.
void WriteDirectoryFirst(TIFF *out) {
    if (TIFFDeferStrileArrayWriting(out) != 1 ||
        TIFFWriteCheck(out, 1, "WriteDirectoryFirst") != 1 ||
        TIFFWriteDirectory(out) != 1)
        throw TileWriteFailure("cannot write the image directories");
}

void CopyTiles(TIFF *out, tdir_t directory, const TileSpool &spool) {
    if (TIFFSetDirectory(out, directory) != 1)
        throw TileWriteFailure("cannot return to image directory " +
                               std::to_string(directory));
    std::vector<unsigned char> bytes;
    for (uint32_t tile = 0; tile < spool.TileCount(); ++tile) {
        spool.ReadRawTile(tile, bytes);
        if (TIFFWriteRawTile(out, tile, bytes.data(),
                             static_cast<tmsize_t>(bytes.size())) < 0)
            throw TileWriteFailure("cannot write tile " + std::to_string(tile) +
                                   " of image directory " +
                                   std::to_string(directory));
    }
    // A directory's tile offsets are known only after all of its tiles are written. The deferred
    // tables are therefore written here, before another directory is selected.
    if (TIFFForceStrileArrayWriting(out) != 1)
        throw TileWriteFailure("cannot write the tile tables of image "
                               "directory " +
                               std::to_string(directory));
}

} // namespace

void WriteCloudOptimized(TIFF *out, const TileSpool &full,
                         const std::vector<const TileSpool *> &overviews,
                         const std::function<bool(TIFF *)> &tagOverview) {
    WriteDirectoryFirst(out);
    for (const TileSpool *overview : overviews) {
        if (!ApplyLayout(out, overview->Layout()) ||
            TIFFSetField(out, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE) !=
                1 ||
            !tagOverview(out))
            throw TileWriteFailure("cannot lay out an overview");
        WriteDirectoryFirst(out);
    }
    // Overview i - 1 lives in directory i. Counting down copies the last overview's tiles first
    // and leaves directory 0, the main image, for last.
    for (size_t i = overviews.size(); i > 0; --i)
        CopyTiles(out, static_cast<tdir_t>(i), *overviews[i - 1]);
    CopyTiles(out, 0, full);
}

} // namespace host
