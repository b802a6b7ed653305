#pragma once

#include "driver/DatasetLifecycle.hpp"

#include <cstdio>
#include <memory>

namespace rs2test {

struct DatasetCloser {
    void operator()(FILE *handle) const { CloseDataset(handle); }
};
/// A dataset handle of OpenDataset, closed however a test ends.
using DatasetKeeper = std::unique_ptr<FILE, DatasetCloser>;

/// A handle the driver never opened: any address not in its map.
inline FILE *const kUnknownHandle = reinterpret_cast<FILE *>(0x1234);

} // namespace rs2test
