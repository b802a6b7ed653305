#pragma once

#include "host/Raster.hpp"

#include <pybind11/numpy.h>

#include <cstdint>
#include <string>
#include <vector>

// Reads channels into numpy arrays of the sample type Python users expect:
// float32 for calibrated detected channels, complex64 for every complex
// channel (raw int16 in-phase and quadrature pairs convert to float32
// exactly), and the stored integer type for raw detected channels.

/// The host channel type a channel's samples are stored as. The driver
/// serves raw detected channels as int32 whatever their images store; the
/// product's bitsPerSample entry (8 or 16 for unsigned magnitudes) tells
/// the stored type. "" (no such entry) keeps the channel type.
int32_t StoredType(int32_t channelType, const std::string &bitsPerSample);

/// The numpy dtype samples of a stored type are read as.
pybind11::dtype SampleType(int32_t storedType);

/// The window resampled to bufferWidth x bufferHeight for each channel, as a
/// new array of shape (channels, bufferHeight, bufferWidth) of the sample
/// type of storedType, which every channel must share. The read holds the
/// host lock with the GIL released. A read that leaves pixels unread (an
/// image file missing) throws std::runtime_error rather than hand back
/// zeros as pixels.
pybind11::array ReadChannels(const host::Raster &raster,
                             const host::Window &window, int32_t bufferWidth,
                             int32_t bufferHeight,
                             const std::vector<int32_t> &channels,
                             int32_t storedType);
