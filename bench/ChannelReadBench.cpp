// One whole channel read through the C++ host API: the yardstick of the
// Python package's read (bench/python/read_bench.py reads the same channel
// through rs2.open(...).read()). Each repetition opens the dataset and reads
// the channel into a new buffer, as the Python read does: the integer read
// for raw channels, the real read for calibrated ones. The buffer is left
// uninitialised and asks for transparent huge pages, as numpy does for a new
// large array, so that the yardstick pays for the read and not for 4 KiB
// page faults the Python side does not take. Prints the median wall time of the
// repetitions after one warm-up read.
//
//   channel_read_bench NAME CHANNEL [REPETITIONS]

#include "host/Raster.hpp"
#include "host/raster/RasterServices.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

struct FreeDeleter {
    void operator()(void *memory) const { std::free(memory); }
};

// An uninitialised buffer of bytes in transparent huge pages, freed by its
// owner.
std::unique_ptr<void, FreeDeleter> LargeBuffer(size_t bytes) {
    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *memory = std::aligned_alloc(kHugePage, bytes);
    if (memory == nullptr)
        throw std::bad_alloc();
    madvise(memory, bytes, MADV_HUGEPAGE);
    return std::unique_ptr<void, FreeDeleter>(memory);
}

// Opens the dataset, reads the channel and closes the dataset, as
// rs2.open(name).read(channels=channel) does; the buffer is freed once the
// clock has stopped, as the Python side drops its array after the call.
double SecondsToRead(const std::string &name, int32_t channel) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<void, FreeDeleter> buffer;
    {
        const host::Raster raster = host::OpenRaster(name);
        const host::Window whole{0, 0, raster.Width(), raster.Height()};
        const int32_t type = raster.ChannelType(channel);
        const size_t count = static_cast<size_t>(whole.width) * whole.height *
                             (type == kChanComplexFloat32 ? 2 : 1);
        if (type == kChanFloat32 || type == kChanComplexFloat32) {
            buffer = LargeBuffer(count * sizeof(float));
            raster.ReadReal32Into(whole, whole.width, whole.height, {channel},
                                  static_cast<float *>(buffer.get()), count);
        } else {
            buffer = LargeBuffer(count * sizeof(int32_t));
            raster.ReadInt32Into(whole, whole.width, whole.height, {channel},
                                 static_cast<int32_t *>(buffer.get()), count);
        }
    }
    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s NAME CHANNEL [REPETITIONS]\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const int32_t channel = std::atoi(argv[2]);
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 7;
    try {
        SecondsToRead(name, channel); // warms the page cache
        std::vector<double> seconds;
        for (int i = 0; i < repetitions; ++i)
            seconds.push_back(SecondsToRead(name, channel));
        std::sort(seconds.begin(), seconds.end());
        std::printf("%.4f\n", seconds[seconds.size() / 2]);
    } catch (const host::Error &error) {
        std::fprintf(stderr, "channel_read_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
