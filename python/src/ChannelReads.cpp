/*
 * Reads raster channels into numpy arrays. StoredType picks the type a channel's samples are
 * stored as, and SampleType maps that type to a dtype. ReadChannels allocates a (channels, height,
 * width) array and, inside HostCall, dispatches on the stored type to read each channel into its
 * own plane. Float and complex types are read as float32 straight into the plane, and int32 is
 * read directly. Narrower integer types pass through a reused int32 strip and are narrowed into
 * the plane.
 */
#include "python/src/ChannelReads.hpp"

#include "python/src/HostLock.hpp"
#include "tools/rs2/DatasetChoice.hpp"

#include "host/raster/RasterServices.hpp"

#include <algorithm>
#include <complex>
#include <cstddef>
#include <type_traits>

namespace py = pybind11;

namespace {

// A full-resolution read of a raw detected channel passes the host's int32
// words through a strip of about this many bytes on their way to the
// array's narrower stored type: the read costs no second buffer the size of
// the window, and the strip stays in cache while it is narrowed.
constexpr size_t kStripBytes = size_t{1} << 20;

bool IsComplex(int32_t channelType) {
    return channelType == kChanComplexFloat32 ||
           channelType == kChanComplexInt16;
}

// Both sides are widened before multiplying: a 50000 x 50000 window has 2.5e9 samples, more than
// int32 can hold.
size_t Elements(int32_t width, int32_t height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Rows per strip of int32 words. For example, a width of 10000 gives 40000-byte rows, so 1048576 /
// 40000 = 26 rows. A row wider than the strip still gives 1 row, and a short window gives its own
// height.
int32_t StripRows(const host::Window &window, int32_t bufferWidth,
                  int32_t bufferHeight) {
    if (bufferWidth != window.width || bufferHeight != window.height)
        return bufferHeight; // a resampled window is read in one piece
    const size_t rowBytes = Elements(bufferWidth, 1) * sizeof(int32_t);
    const size_t rows = std::max<size_t>(1, kStripBytes / rowBytes);
    return static_cast<int32_t>(
        std::min(rows, static_cast<size_t>(bufferHeight)));
}

template <typename Sample>
void ReadIntegerPlane(const host::Raster &raster, const host::Window &window,
                      int32_t bufferWidth, int32_t bufferHeight,
                      int32_t channel, Sample *plane) {
    // The array's type is the host's word, so no strip or conversion is needed.
    if constexpr (std::is_same_v<Sample, int32_t>) {
        raster.ReadInt32Into(window, bufferWidth, bufferHeight, {channel},
                             plane, Elements(bufferWidth, bufferHeight));
    } else {
        const int32_t stripRows = StripRows(window, bufferWidth, bufferHeight);
        std::vector<int32_t> strip(Elements(bufferWidth, stripRows));
        for (int32_t row = 0; row < bufferHeight; row += stripRows) {
            const int32_t rows = std::min(stripRows, bufferHeight - row);
            // A strip covering the whole buffer, which includes every resampled window, reads the
            // caller's window unchanged; otherwise the strip is the window's rows from row onward.
            const host::Window piece =
                stripRows == bufferHeight
                    ? window
                    : host::Window{window.x, window.y + row, window.width,
                                   rows};
            const size_t count = Elements(bufferWidth, rows);
            raster.ReadInt32Into(piece, bufferWidth, rows, {channel},
                                 strip.data(), count);
            // Each strip lands at its own rows of the plane, width * row samples in.
            std::transform(
                strip.begin(), strip.begin() + count,
                plane + Elements(bufferWidth, row),
                [](int32_t value) { return static_cast<Sample>(value); });
        }
    }
}

// Calibrated and complex channels come from the real read straight into the
// array: complex64 is the host's pair of floats per sample.
void ReadRealPlane(const host::Raster &raster, const host::Window &window,
                   int32_t bufferWidth, int32_t bufferHeight, int32_t channel,
                   int32_t channelType, float *plane) {
    // A complex sample is two floats, so the element count given to the read doubles.
    const size_t perSample = IsComplex(channelType) ? 2 : 1;
    raster.ReadReal32Into(window, bufferWidth, bufferHeight, {channel}, plane,
                          Elements(bufferWidth, bufferHeight) * perSample);
}

template <typename Sample>
void ReadPlanes(const host::Raster &raster, const host::Window &window,
                int32_t bufferWidth, int32_t bufferHeight,
                const std::vector<int32_t> &channels, int32_t channelType,
                void *data) {
    const size_t planeSize = Elements(bufferWidth, bufferHeight);
    // Channel planes lie one after another, plane c starting c * planeSize samples in.
    auto *planes = static_cast<Sample *>(data);
    for (size_t c = 0; c < channels.size(); ++c) {
        Sample *plane = planes + c * planeSize;
        // The choice is made at compile time, so each instantiation holds only the read its type
        // can take.
        if constexpr (std::is_same_v<Sample, std::complex<float>> ||
                      std::is_same_v<Sample, float>)
            ReadRealPlane(raster, window, bufferWidth, bufferHeight,
                          channels[c], channelType,
                          reinterpret_cast<float *>(plane));
        else
            ReadIntegerPlane(raster, window, bufferWidth, bufferHeight,
                             channels[c], plane);
    }
}

void ReadInto(const host::Raster &raster, const host::Window &window,
              int32_t bufferWidth, int32_t bufferHeight,
              const std::vector<int32_t> &channels, int32_t channelType,
              void *data) {
    // The lambda turns the dtype chosen by the switch into the template argument of ReadPlanes;
    // only the type of sample matters.
    const auto read = [&](auto sample) {
        ReadPlanes<decltype(sample)>(raster, window, bufferWidth, bufferHeight,
                                     channels, channelType, data);
    };
    switch (channelType) {
    case kChanUInt8:
        return read(uint8_t{});
    case kChanUInt16:
        return read(uint16_t{});
    case kChanInt16:
        return read(int16_t{});
    case kChanFloat32:
        return read(float{});
    case kChanComplexInt16:
    case kChanComplexFloat32:
        return read(std::complex<float>{});
    default:
        // int32, and uint32, whose values above INT32_MAX the host's integer
        // read clamps; no product of this kind stores such samples.
        return read(int32_t{});
    }
}

} // namespace

// Only int32 channels are narrowed. For example, int32 with "8" gives uint8 and with "16" gives
// uint16; any other text, such as "32" or "", keeps int32.
int32_t StoredType(int32_t channelType, const std::string &bitsPerSample) {
    if (channelType != kChanInt32)
        return channelType;
    if (bitsPerSample == "8")
        return kChanUInt8;
    if (bitsPerSample == "16")
        return kChanUInt16;
    return channelType;
}

// Must agree with the switch in ReadInto, which fills the array this dtype shapes.
py::dtype SampleType(int32_t storedType) {
    switch (storedType) {
    case kChanUInt8:
        return py::dtype::of<uint8_t>();
    case kChanUInt16:
        return py::dtype::of<uint16_t>();
    case kChanInt16:
        return py::dtype::of<int16_t>();
    case kChanFloat32:
        return py::dtype::of<float>();
    case kChanComplexInt16:
    case kChanComplexFloat32:
        return py::dtype::of<std::complex<float>>();
    default:
        return py::dtype::of<int32_t>();
    }
}

py::array ReadChannels(const host::Raster &raster, const host::Window &window,
                       int32_t bufferWidth, int32_t bufferHeight,
                       const std::vector<int32_t> &channels,
                       int32_t storedType) {
    // The array is allocated here, before the host is called, and its buffer is filled in place.
    py::array planes(SampleType(storedType),
                     {static_cast<py::ssize_t>(channels.size()),
                      static_cast<py::ssize_t>(bufferHeight),
                      static_cast<py::ssize_t>(bufferWidth)});
    void *data = planes.mutable_data();
    // Earlier warnings are forgotten before the read, so the completeness check that follows sees
    // only what this read left.
    HostCall([&] {
        ForgetOpenWarnings();
        ReadInto(raster, window, bufferWidth, bufferHeight, channels,
                 storedType, data);
        RequireCompleteReads();
    });
    return planes;
}
