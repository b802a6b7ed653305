#include "host/geotiff/StripRowWriter.hpp"

#include <string>

namespace host {

StripRowWriter::StripRowWriter(TIFF *target, size_t rowBytesIn)
    : tiff(target), rowBytes(rowBytesIn) {}

void StripRowWriter::Add(const unsigned char *rows, int32_t count) {
    for (int32_t i = 0; i < count; ++i, ++nextRow) {
        // libtiff takes the row without changing it, but its signature
        // predates const.
        auto *row = const_cast<unsigned char *>(rows) +
                    rowBytes * static_cast<size_t>(i);
        if (TIFFWriteScanline(tiff, row, static_cast<uint32_t>(nextRow), 0) !=
            1)
            throw TileWriteFailure("cannot write row " +
                                   std::to_string(nextRow));
    }
}

} // namespace host
