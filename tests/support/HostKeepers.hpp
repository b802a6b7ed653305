#pragma once

#include "host/core/HostMemory.hpp"
#include "host/geo/ModelSegments.hpp"
#include "host/geo/OrbitServices.hpp"
#include "host/raster/RasterServices.hpp"

#include <memory>
#include <string>

// One owner for each C object the host hands a test, so that a failed
// ASSERT leaks nothing. The host's own owners serve where it has one.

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

using RecordKeeper = host::HostRationalFunctions;
using EphemerisKeeper = host::HostEphemeris;

} // namespace rs2test
