#pragma once

#include "host/core/HostMemory.hpp"
#include "host/geo/ModelSegments.hpp"
#include "host/geo/OrbitServices.hpp"
#include "host/raster/RasterServices.hpp"

#include <memory>
#include <string>

// One owner for each C object the host hands a test, so that a failed
// ASSERT leaks nothing. Host texts, allocations and string lists have their
// owners in host/HostMemory.hpp.

namespace rs2test {

struct ImageCloser {
    void operator()(FILE *image) const { VXBClose(image); }
};
/// An image handle of VXBOpen.
using ImageKeeper = std::unique_ptr<FILE, ImageCloser>;

struct HandleDeleter {
    void operator()(FILE *handle) const { fpDealloc(handle); }
};
/// A dataset handle of fpAlloc, as the driver makes one for an open
/// dataset; the file lists of a dataset need only its name.
using HandleKeeper = std::unique_ptr<FILE, HandleDeleter>;

/// A handle named like an open dataset of name.
inline HandleKeeper NamedHandle(const std::string &name) {
    return HandleKeeper(fpAlloc(name.c_str(), 192, nullptr));
}

struct RecordDeleter {
    void operator()(RFInfo_t *record) const { RFDeallocate(record); }
};
/// A rational-function record of RFAllocate or VXBBinaryToRFInfo.
using RecordKeeper = std::unique_ptr<RFInfo_t, RecordDeleter>;

struct EphemerisDeleter {
    void operator()(EphemerisSeg_t *record) const {
        VXBSatEphemerisFree(record);
    }
};
/// An orbit record the host allocated.
using EphemerisKeeper = std::unique_ptr<EphemerisSeg_t, EphemerisDeleter>;

} // namespace rs2test
