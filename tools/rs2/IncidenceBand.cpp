/*
 * Gives exports the incidence angle as an extra band. IncidenceProfile holds one angle per raster
 * column and interpolates between column centres. IncidencePerColumn carries each output column
 * back through the nearest-neighbour grid and the looks and averages the angles. IncidenceAppender
 * writes that angle after each pixel's channels.
 */
#include "tools/rs2/IncidenceBand.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>

IncidenceProfile::IncidenceProfile(const host::Raster &raster)
    : degrees(raster.Incidence().values) {
    if (degrees.empty() ||
        degrees.size() != static_cast<size_t>(raster.Width()))
        throw CLI::ValidationError(
            "--incidence", "the dataset has no incidence angle for each of "
                           "its columns");
}

double IncidenceProfile::At(double pixel) const {
    // Subtracting 0.5 turns a pixel-is-area position into a column index. Pixel 3.75 gives 3.25,
    // so left 3, right 4, fraction 0.25. The clamp holds the end values beyond the first and last
    // centres.
    const double position =
        std::clamp(pixel - 0.5, 0.0, static_cast<double>(degrees.size() - 1));
    const auto left = static_cast<size_t>(position);
    const size_t right = std::min(left + 1, degrees.size() - 1);
    const double fraction = position - static_cast<double>(left);
    return degrees[left] + (degrees[right] - degrees[left]) * fraction;
}

std::vector<float> IncidencePerColumn(const IncidenceProfile &profile,
                                      int32_t windowX, int32_t windowWidth,
                                      int32_t gridWidth, int32_t looks) {
    // Ceiling division: gridWidth 10 with looks 3 gives 4 output columns, and the last one
    // averages only grid column 9.
    const int32_t width = (gridWidth + looks - 1) / looks;
    std::vector<float> perColumn(static_cast<size_t>(width));
    for (int32_t j = 0; j < width; ++j) {
        const int32_t last = std::min(gridWidth, (j + 1) * looks);
        double sum = 0.0;
        for (int32_t i = j * looks; i < last; ++i) {
            const int64_t column =
                windowX + static_cast<int64_t>(i) * windowWidth / gridWidth;
            sum += profile.At(static_cast<double>(column) + 0.5);
        }
        perColumn[static_cast<size_t>(j)] =
            static_cast<float>(sum / (last - j * looks));
    }
    return perColumn;
}

const float *IncidenceAppender::Append(const float *rows, int32_t count) {
    const size_t width = perColumn.size();
    // Expects rows to hold width × channels × count floats. Resizing may move the buffer, which is
    // why the previous result becomes invalid.
    buffer.resize(width * (channels + 1) * static_cast<size_t>(count));
    float *target = buffer.data();
    for (int32_t row = 0; row < count; ++row)
        for (size_t x = 0; x < width; ++x) {
            target = std::copy_n(rows, channels, target);
            rows += channels;
            *target++ = perColumn[x];
        }
    return buffer.data();
}
