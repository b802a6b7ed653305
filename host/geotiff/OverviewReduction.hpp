#pragma once

#include "host/geotiff/GeoTiffWriter.hpp"

#include <cstdint>
#include <vector>

namespace host {

// The samples an overview leaves out besides NaN.
struct OverviewNoData {
    bool set = false;
    double value = 0.0; // complex samples: the real part; the imaginary is 0
};

// The value of a nodata text as the GDAL nodata tag holds it ("0", "nan",
// "-9999"); none for an empty text.
OverviewNoData ParseNoData(const std::string &text);

// One row of the next overview level from two rows of width pixels of
// pixel-interleaved channels of type: pixel x covers pixels 2x and 2x + 1
// of both rows, each channel reduced by its rule. lower is null for the
// last row of an odd height; an odd width's last pixel covers one column.
// out takes (width + 1) / 2 pixels.
void ReduceRowPair(const unsigned char *upper, const unsigned char *lower,
                   int32_t width, SampleType type,
                   const std::vector<OverviewRule> &rules,
                   const OverviewNoData &noData, unsigned char *out);

} // namespace host
