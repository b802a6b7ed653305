#pragma once

#include "host/Raster.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The incidence angle of a dataset, which varies across its columns only:
// an export or a resampling to another grid takes it as one more band,
// sampled like the data.
class IncidenceProfile {
  public:
    /// Throws CLI::ValidationError("--incidence") when the dataset has no
    /// incidence angles or not one a column.
    explicit IncidenceProfile(const host::Raster &raster);

    /// Degrees at a pixel position of the dataset (pixel-is-area: column i
    /// spans [i, i + 1), its value holding at i + 0.5); linear between
    /// column centres, the end values beyond them. Any line gives the same.
    double At(double pixel) const;

  private:
    std::vector<double> degrees; // per column
};

/// The incidence of each output column of an export whose grid column i
/// samples window column x + floor(i * w / gridWidth) (the host's nearest
/// neighbour rule) and whose output column j averages grid columns
/// [j * looks, (j + 1) * looks) that exist.
std::vector<float> IncidencePerColumn(const IncidenceProfile &profile,
                                      int32_t windowX, int32_t windowWidth,
                                      int32_t gridWidth, int32_t looks);

/// Rows of pixel-interleaved floats with one band more: the incidence of
/// the pixel's column after the channels. The rows are built in a buffer
/// the appender keeps, valid until the next call.
class IncidenceAppender {
  public:
    IncidenceAppender(std::vector<float> perColumnIn, size_t channelsIn)
        : perColumn(std::move(perColumnIn)), channels(channelsIn) {}

    const float *Append(const float *rows, int32_t count);

  private:
    std::vector<float> perColumn;
    size_t channels; // before the incidence
    std::vector<float> buffer;
};
