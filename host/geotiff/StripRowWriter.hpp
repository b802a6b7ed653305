#pragma once

#include "host/geotiff/TiffOutput.hpp"

#include <tiffio.h>

#include <cstddef>
#include <cstdint>

namespace host {

// Writes the rows of a TIFF laid out in strips as they come: libtiff
// gathers each strip itself, so nothing is held here.
class StripRowWriter : public RowSink {
  public:
    // target keeps being owned by the caller and must outlive the writer.
    StripRowWriter(TIFF *target, size_t rowBytes);

    void Add(const unsigned char *rows, int32_t count) override;
    int32_t RowsAdded() const override { return nextRow; }

  private:
    TIFF *tiff;
    size_t rowBytes;
    int32_t nextRow = 0;
};

} // namespace host
