#include "tools/generator/ImageWriter.hpp"

#include "tools/generator/SampleField.hpp"
#include "tools/generator/SceneGeometry.hpp"

#include "host/geotiff/GeoTiffWriter.hpp"

#include <vector>

namespace rs2gen {

namespace {

// One tie point per grid point, at the centre of its pixel, in longitude,
// latitude and height.
host::GeoTiffGeoreferencing TieGrid(const ProductOptions &options) {
    const SceneGeometry geometry(options);
    host::GeoTiffGeoreferencing georeferencing;
    georeferencing.geosys = "LONG D000";
    for (const TiePoint &point :
         geometry.TieGrid(options.tieGridColumns, options.tieGridRows))
        georeferencing.tiePoints.push_back(
            {point.pixel + 0.5, point.line + 0.5, point.ground.longitude,
             point.ground.latitude, point.ground.height});
    return georeferencing;
}

// Fills one line at a time through `samplesAt(x, y, samples)`, which
// writes the samples of pixel (x, y).
template <typename Sample, typename SamplesAt>
void WriteLines(host::GeoTiffWriter &writer, const ProductOptions &options,
                int samplesPerPixel, SamplesAt samplesAt) {
    std::vector<Sample> line(static_cast<size_t>(options.width) *
                             samplesPerPixel);
    for (int y = 0; y < options.height; ++y) {
        for (int x = 0; x < options.width; ++x)
            samplesAt(x, y, &line[static_cast<size_t>(x) * samplesPerPixel]);
        writer.WriteRows(y, 1, line.data());
    }
}

} // namespace

void WriteImage(const std::string &path, const ProductOptions &options,
                int polarizationIndex) {
    const bool complex = IsComplexProduct(options);
    const SampleField field(options, polarizationIndex);
    host::GeoTiffOptions layout;
    layout.compression = options.packBits ? host::GeoTiffCompression::PackBits
                                          : host::GeoTiffCompression::None;
    layout.strips = true;
    // A complex sample is stored as products store it: in-phase and
    // quadrature as two 16-bit samples of one pixel.
    host::GeoTiffWriter writer(
        path, options.width, options.height, complex ? 2 : 1,
        complex ? host::SampleType::Int16 : host::SampleType::UInt16, layout);
    if (options.tiePoints)
        writer.SetGeoreferencing(TieGrid(options));
    if (complex)
        WriteLines<int16_t>(writer, options, 2,
                            [&](int x, int y, int16_t *samples) {
                                const auto [i, q] = field.Complex(x, y);
                                samples[0] = i;
                                samples[1] = q;
                            });
    else
        WriteLines<uint16_t>(writer, options, 1,
                             [&](int x, int y, uint16_t *samples) {
                                 samples[0] = field.Detected(x, y);
                             });
    writer.Close();
}

} // namespace rs2gen
