#include "tools/rs2/GeocodeResampler.hpp"

#include "tools/rs2/Backscatter.hpp"
#include "tools/rs2/DatasetChoice.hpp"
#include "tools/rs2/IncidenceBand.hpp"
#include "tools/rs2/ProgressBar.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Cells between the mesh nodes whose image position is found exactly; the
// positions between are bilinear. The map-to-image relation bends by far
// less than a hundredth of a pixel over such a span.
constexpr int32_t kMeshStep = 16;
// The image samples read for one block of cells, at most; a block that
// needs more is split.
constexpr size_t kSourceBytes = size_t{16} << 20;
// Samples read per cell span, at least, before the window is decimated:
// enough for the mean of a cell, and for nearest to stay within a quarter
// of a cell of the exact sample.
constexpr double kSamplesPerCell = 4.0;
// Points per side at which the mean of a cell samples its footprint.
constexpr int kMaxPointsPerSide = 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A rectangle of cells of the map grid.
struct Block {
    int32_t column, row, width, height;
};

// Image positions (pixel, line; pixel-is-area) of the cells of one tile:
// exact at mesh nodes on cell corners, bilinear between.
class PositionMesh {
  public:
    PositionMesh(const GeocodePlan &geo, const Block &tile) : origin(tile) {
        nodesAcross = (tile.width + kMeshStep - 1) / kMeshStep + 1;
        nodesDown = (tile.height + kMeshStep - 1) / kMeshStep + 1;
        const size_t count = static_cast<size_t>(nodesAcross) * nodesDown;
        pixels.resize(count);
        lines.resize(count);
        for (int32_t j = 0; j < nodesDown; ++j)
            for (int32_t i = 0; i < nodesAcross; ++i) {
                const size_t k = static_cast<size_t>(j) * nodesAcross + i;
                pixels[k] = geo.left + (tile.column + NodeU(i)) * geo.cellSize;
                lines[k] = geo.top - (tile.row + NodeV(j)) * geo.cellSize;
            }
        geo.projection->ToGeographic(pixels.data(), lines.data(), count);
        LocateNodes(*geo.lattice);
    }

    // The position at (u, v) cells from the tile's corner; false where the
    // grid places no image position.
    bool At(double u, double v, double &pixel, double &line) const {
        const int32_t i =
            std::min(static_cast<int32_t>(u) / kMeshStep, nodesAcross - 2);
        const int32_t j =
            std::min(static_cast<int32_t>(v) / kMeshStep, nodesDown - 2);
        const double s = (u - NodeU(i)) / (NodeU(i + 1) - NodeU(i));
        const double t = (v - NodeV(j)) / (NodeV(j + 1) - NodeV(j));
        const size_t k = static_cast<size_t>(j) * nodesAcross + i;
        const size_t below = k + static_cast<size_t>(nodesAcross);
        const auto blend = [&](const std::vector<double> &values) {
            return (1 - t) * ((1 - s) * values[k] + s * values[k + 1]) +
                   t * ((1 - s) * values[below] + s * values[below + 1]);
        };
        pixel = blend(pixels);
        line = blend(lines);
        return std::isfinite(pixel) && std::isfinite(line);
    }

    // The positions of the centres of the cells of the tile's row v, one
    // per cell of the row: the same bilinear interpolation as At, walked
    // along the row.
    void RowCentres(int32_t v, double *pixel, double *line) const {
        const double centre = v + 0.5;
        const int32_t j = std::min(v / kMeshStep, nodesDown - 2);
        const double t = (centre - NodeV(j)) / (NodeV(j + 1) - NodeV(j));
        const size_t above = static_cast<size_t>(j) * nodesAcross;
        const size_t below = above + static_cast<size_t>(nodesAcross);
        const auto onRow = [&](const std::vector<double> &values, int32_t i) {
            return (1 - t) * values[above + i] + t * values[below + i];
        };
        for (int32_t i = 0; i + 1 < nodesAcross; ++i) {
            const double pixel0 = onRow(pixels, i);
            const double line0 = onRow(lines, i);
            const double perCell = 1.0 / (NodeU(i + 1) - NodeU(i));
            const double pixelStep = (onRow(pixels, i + 1) - pixel0) * perCell;
            const double lineStep = (onRow(lines, i + 1) - line0) * perCell;
            const int32_t end = std::min((i + 1) * kMeshStep, origin.width);
            for (int32_t u = i * kMeshStep; u < end; ++u) {
                const double s = u + 0.5 - NodeU(i);
                pixel[u] = pixel0 + s * pixelStep;
                line[u] = line0 + s * lineStep;
            }
        }
    }

  private:
    double NodeU(int32_t i) const {
        return std::min(i * kMeshStep, origin.width);
    }
    double NodeV(int32_t j) const {
        return std::min(j * kMeshStep, origin.height);
    }

    // Nodes hold longitude and latitude on entry, image positions (NaN where
    // none) on return. Each search starts from the last node found, which
    // lies a few cells away.
    void LocateNodes(const GridLattice &lattice) {
        double pixel = lattice.CentrePixel(), line = lattice.CentreLine();
        for (size_t k = 0; k < pixels.size(); ++k) {
            const double longitude = pixels[k], latitude = lines[k];
            double p = pixel, l = line;
            bool found = std::isfinite(longitude) && std::isfinite(latitude) &&
                         lattice.Locate(longitude, latitude, p, l);
            if (!found && std::isfinite(longitude)) {
                p = lattice.CentrePixel();
                l = lattice.CentreLine();
                found = lattice.Locate(longitude, latitude, p, l);
            }
            pixels[k] = found ? p : kNaN;
            lines[k] = found ? l : kNaN;
            if (found) {
                pixel = p;
                line = l;
            }
        }
    }

    Block origin;
    int32_t nodesAcross = 0, nodesDown = 0;
    std::vector<double> pixels, lines;
};

// The samples of an image window as read, and where each lies: buffer
// sample (i, j) is window pixel floor(i * w / bw), line floor(j * h / bh),
// the host's nearest-neighbour rule.
struct SourceBlock {
    host::Window window;
    int32_t width = 0, height = 0; // buffer samples
    std::vector<float> reals;
    std::vector<int32_t> words;
    std::vector<float> power; // per channel, for the interpolating rules
    double columnsPerPixel = 1.0, rowsPerLine = 1.0; // buffer by window

    void SetSize(int32_t widthIn, int32_t heightIn) {
        width = widthIn;
        height = heightIn;
        columnsPerPixel = static_cast<double>(width) / window.width;
        rowsPerLine = static_cast<double>(height) / window.height;
    }
    size_t Column(double pixel) const {
        const double at = (pixel - window.x) * columnsPerPixel;
        return static_cast<size_t>(std::clamp(at, 0.0, width - 1.0));
    }
    size_t Row(double line) const {
        const double at = (line - window.y) * rowsPerLine;
        return static_cast<size_t>(std::clamp(at, 0.0, height - 1.0));
    }
    size_t Index(double pixel, double line) const {
        return Row(line) * static_cast<size_t>(width) + Column(pixel);
    }
    // The centre of the window pixel whose sample Column(pixel) holds.
    double SampledPixelCentre(double pixel) const {
        const auto column = static_cast<int64_t>(Column(pixel));
        return window.x + column * window.width / width + 0.5;
    }
};

class TileRowResampler {
  public:
    TileRowResampler(const host::Raster &rasterIn, const ExportPlan &planIn,
                     const GeocodePlan &geoIn, int32_t rows)
        : raster(rasterIn), plan(planIn), geo(geoIn),
          dataWords(OutputWordsPerPixel(planIn)),
          wordsPerPixel(dataWords + (planIn.incidence.empty() ? 0 : 1)),
          band(static_cast<size_t>(planIn.width) * rows * wordsPerPixel) {
        if (!plan.incidence.empty())
            incidence.emplace(raster);
    }

    // The cells of rows map grid rows from row on, as the file takes them.
    const float *Fill(int32_t row, int32_t rows) {
        bandRow = row;
        for (int32_t column = 0; column < plan.width; column += kTile) {
            const Block tile{column, row, std::min(kTile, plan.width - column),
                             rows};
            const PositionMesh mesh(geo, tile);
            FillTile(mesh, tile);
        }
        if (plan.decibels)
            CellsToDecibels(static_cast<size_t>(plan.width) * rows);
        return band.data();
    }

  private:
    static constexpr int32_t kTile = 512;

    // The incidence band, when there is one, stays in degrees.
    void CellsToDecibels(size_t cells) {
        if (!incidence) {
            ToDecibels(band.data(), cells * dataWords);
            return;
        }
        for (size_t k = 0; k < cells; ++k)
            ToDecibels(band.data() + k * wordsPerPixel, dataWords);
    }

    static size_t OutputWordsPerPixel(const ExportPlan &plan) {
        return plan.channels.size() *
               (plan.sampleType == host::SampleType::ComplexFloat32 ? 2 : 1);
    }

    void FillTile(const PositionMesh &mesh, const Block &tile) {
        tileOrigin = tile;
        const size_t cells = static_cast<size_t>(tile.width) * tile.height;
        centrePixel.resize(cells);
        centreLine.resize(cells);
        for (int32_t v = 0; v < tile.height; ++v) {
            const size_t first = static_cast<size_t>(v) * tile.width;
            mesh.RowCentres(v, &centrePixel[first], &centreLine[first]);
        }
        // A cell without a position in the window has no source.
        for (size_t k = 0; k < cells; ++k)
            if (!InWindow(centrePixel[k], centreLine[k]))
                centrePixel[k] = centreLine[k] = kNaN;
        FillBlock(mesh, tile);
    }

    bool InWindow(double pixel, double line) const {
        const host::Window &w = plan.window;
        return pixel >= w.x && pixel < w.x + w.width && line >= w.y &&
               line < w.y + w.height;
    }

    // The image window the block's cells need, with room for the
    // neighbours an interpolation takes; empty when no cell has a source.
    host::Window SourceWindow(const Block &block) const {
        double low[2] = {HUGE_VAL, HUGE_VAL}, high[2] = {-HUGE_VAL, -HUGE_VAL};
        for (int32_t v = block.row; v < block.row + block.height; ++v)
            for (int32_t u = block.column; u < block.column + block.width;
                 ++u) {
                const size_t k = CellIndex(u, v);
                if (std::isnan(centrePixel[k]))
                    continue;
                low[0] = std::min(low[0], centrePixel[k]);
                high[0] = std::max(high[0], centrePixel[k]);
                low[1] = std::min(low[1], centreLine[k]);
                high[1] = std::max(high[1], centreLine[k]);
            }
        if (low[0] > high[0])
            return {};
        double marginColumns = 0.0, marginLines = 0.0;
        if (geo.resampling == Resampling::Bilinear)
            marginColumns = marginLines = 1.0;
        if (geo.resampling == Resampling::Average) {
            // A cell's footprint reaches half its diagonal from its centre.
            marginColumns = 0.75 * (geo.cellColumns + geo.cellLines) + 1.0;
            marginLines = marginColumns;
        }
        const host::Window &w = plan.window;
        const auto clampTo = [](double value, int32_t first, int32_t end) {
            return static_cast<int32_t>(std::clamp(
                value, static_cast<double>(first), static_cast<double>(end)));
        };
        const int32_t x0 =
            clampTo(std::floor(low[0] - marginColumns), w.x, w.x + w.width - 1);
        const int32_t y0 =
            clampTo(std::floor(low[1] - marginLines), w.y, w.y + w.height - 1);
        const int32_t x1 = clampTo(std::floor(high[0] + marginColumns) + 1,
                                   x0 + 1, w.x + w.width);
        const int32_t y1 = clampTo(std::floor(high[1] + marginLines) + 1,
                                   y0 + 1, w.y + w.height);
        return {x0, y0, x1 - x0, y1 - y0};
    }

    size_t CellIndex(int32_t u, int32_t v) const {
        return static_cast<size_t>(v - tileOrigin.row) * tileOrigin.width +
               static_cast<size_t>(u - tileOrigin.column);
    }

    // Samples read per window pixel: all of them, unless a cell spans
    // many.
    static int32_t BufferSize(int32_t pixels, double pixelsPerCell) {
        const double step =
            std::max(1.0, std::floor(pixelsPerCell / kSamplesPerCell));
        return std::max<int32_t>(
            1, static_cast<int32_t>(std::ceil(pixels / step)));
    }

    size_t SourceBytes(const SourceBlock &source) const {
        const size_t samples =
            static_cast<size_t>(source.width) * source.height;
        return samples * (plan.ReadValuesPerPixel() + plan.channels.size()) *
               sizeof(float);
    }

    void FillBlock(const PositionMesh &mesh, const Block &block) {
        SourceBlock source;
        source.window = SourceWindow(block);
        if (source.window.width == 0) {
            for (int32_t v = block.row; v < block.row + block.height; ++v)
                for (int32_t u = block.column; u < block.column + block.width;
                     ++u)
                    WriteNoData(u, v);
            return;
        }
        source.SetSize(BufferSize(source.window.width, geo.cellColumns),
                       BufferSize(source.window.height, geo.cellLines));
        if (SourceBytes(source) > kSourceBytes &&
            (block.width > 1 || block.height > 1)) {
            Split(mesh, block);
            return;
        }
        Read(source);
        for (int32_t v = block.row; v < block.row + block.height; ++v)
            for (int32_t u = block.column; u < block.column + block.width; ++u)
                Resample(mesh, source, u, v);
    }

    void Split(const PositionMesh &mesh, const Block &block) {
        if (block.width >= block.height) {
            const int32_t half = block.width / 2;
            FillBlock(mesh, {block.column, block.row, half, block.height});
            FillBlock(mesh, {block.column + half, block.row, block.width - half,
                             block.height});
        } else {
            const int32_t half = block.height / 2;
            FillBlock(mesh, {block.column, block.row, block.width, half});
            FillBlock(mesh, {block.column, block.row + half, block.width,
                             block.height - half});
        }
    }

    void Read(SourceBlock &source) const {
        const size_t count = static_cast<size_t>(source.width) * source.height *
                             plan.ReadValuesPerPixel();
        if (plan.ReadsReals()) {
            source.reals.resize(count);
            raster.ReadReal32Into(source.window, source.width, source.height,
                                  plan.channels, source.reals.data(), count);
        } else {
            source.words.resize(count);
            raster.ReadInt32Into(source.window, source.width, source.height,
                                 plan.channels, source.words.data(), count);
        }
        RequireCompleteReads();
        if (geo.resampling != Resampling::Nearest)
            SourcePower(source);
    }

    // Power of every sample read, less the noise of its column.
    void SourcePower(SourceBlock &source) const {
        const size_t samples =
            static_cast<size_t>(source.width) * source.height;
        const size_t channels = plan.channels.size();
        source.power.resize(samples * channels);
        if (plan.ReadsReals())
            PowerFromReals(source.reals.data(), samples, channels,
                           plan.powerRule, source.power.data());
        else
            PowerFromWords(source.words.data(), samples, channels,
                           plan.powerRule, source.power.data());
        if (plan.noise.empty())
            return;
        std::vector<float> noise(static_cast<size_t>(source.width));
        for (int32_t i = 0; i < source.width; ++i)
            noise[static_cast<size_t>(i)] = plan.noise[NoiseColumn(
                source.window.x +
                (i + 0.5) * source.window.width / source.width)];
        SubtractNoise(source.power.data(), source.width, source.height,
                      channels, noise, plan.clamp);
    }

    // plan.noise holds a value per window column.
    size_t NoiseColumn(double pixel) const {
        const double column = std::floor(pixel) - plan.window.x;
        return static_cast<size_t>(
            std::clamp(column, 0.0, plan.window.width - 1.0));
    }

    // A cell's values: 32-bit words of the file's sample type.
    float *Cell(int32_t u, int32_t v) {
        return band.data() +
               (static_cast<size_t>(v - bandRow) * plan.width + u) *
                   wordsPerPixel;
    }

    void WriteNoData(int32_t u, int32_t v) {
        float value = 0.0f;
        switch (plan.sampleType) {
        case host::SampleType::Int32:
            std::memcpy(&value, &kGeocodeNoDataWord, sizeof value);
            break;
        case host::SampleType::ComplexInt16: {
            const int16_t pair[2] = {kGeocodeNoDataComplex,
                                     kGeocodeNoDataComplex};
            std::memcpy(&value, pair, sizeof value);
            break;
        }
        case host::SampleType::Float32:
        case host::SampleType::ComplexFloat32:
            value = std::numeric_limits<float>::quiet_NaN();
            break;
        case host::SampleType::UInt16:
        case host::SampleType::Int16:
            throw std::logic_error("geocoded exports hold no 16-bit samples");
        }
        std::fill_n(Cell(u, v), wordsPerPixel, value);
    }

    void Resample(const PositionMesh &mesh, const SourceBlock &source,
                  int32_t u, int32_t v) {
        // A cell belongs to the image when its centre does, whatever the
        // resampling, so that all of them fill the same cells.
        const size_t k = CellIndex(u, v);
        const double pixel = centrePixel[k], line = centreLine[k];
        if (std::isnan(pixel)) {
            WriteNoData(u, v);
            return;
        }
        if (geo.resampling == Resampling::Average) {
            if (!Average(mesh, source, u, v))
                return;
        } else if (geo.resampling == Resampling::Bilinear) {
            Bilinear(source, pixel, line, u, v);
        } else if (plan.backscatter) {
            NearestPower(source, pixel, line, u, v);
        } else {
            Nearest(source, pixel, line, u, v);
        }
        if (incidence)
            Cell(u, v)[dataWords] =
                static_cast<float>(IncidenceOf(source, pixel));
    }

    // The incidence goes with the data: that of the sample taken, or, for
    // the interpolating rules, that of the cell's centre (the angle is linear
    // across a cell to far below its precision).
    double IncidenceOf(const SourceBlock &source, double pixel) const {
        return incidence->At(geo.resampling == Resampling::Nearest
                                 ? source.SampledPixelCentre(pixel)
                                 : pixel);
    }

    // The sample as read; a complex int16 word (in-phase in its low half)
    // becomes the in-phase, quadrature pair the file holds.
    void Nearest(const SourceBlock &source, double pixel, double line,
                 int32_t u, int32_t v) {
        const size_t values = plan.ReadValuesPerPixel();
        const size_t at = source.Index(pixel, line) * values;
        float *cell = Cell(u, v);
        if (plan.ReadsReals()) {
            std::memcpy(cell, source.reals.data() + at, values * sizeof(float));
            return;
        }
        for (size_t c = 0; c < values; ++c) {
            const auto word = static_cast<uint32_t>(source.words[at + c]);
            if (plan.readType == host::SampleType::ComplexInt16) {
                const int16_t pair[2] = {static_cast<int16_t>(word & 0xFFFFu),
                                         static_cast<int16_t>(word >> 16)};
                std::memcpy(cell + c, pair, sizeof pair);
            } else {
                std::memcpy(cell + c, &word, sizeof word);
            }
        }
    }

    void NearestPower(const SourceBlock &source, double pixel, double line,
                      int32_t u, int32_t v) {
        const size_t channels = plan.channels.size();
        const size_t at = source.Index(pixel, line) * plan.ReadValuesPerPixel();
        std::vector<float> &power = scratch;
        power.resize(channels);
        if (plan.ReadsReals())
            PowerFromReals(source.reals.data() + at, 1, channels,
                           plan.powerRule, power.data());
        else
            PowerFromWords(source.words.data() + at, 1, channels,
                           plan.powerRule, power.data());
        if (!plan.noise.empty())
            SubtractNoise(power.data(), 1, 1, channels,
                          {plan.noise[NoiseColumn(pixel)]}, plan.clamp);
        std::memcpy(Cell(u, v), power.data(), channels * sizeof(float));
    }

    // Power interpolated between the four samples around the position.
    void Bilinear(const SourceBlock &source, double pixel, double line,
                  int32_t u, int32_t v) {
        const double x =
            (pixel - source.window.x) * source.width / source.window.width -
            0.5;
        const double y =
            (line - source.window.y) * source.height / source.window.height -
            0.5;
        const auto corners = [](double at, int32_t size, size_t &first,
                                size_t &second) {
            const double low = std::clamp(std::floor(at), 0.0, size - 1.0);
            first = static_cast<size_t>(low);
            second = std::min(first + 1, static_cast<size_t>(size - 1));
            return std::clamp(at - low, 0.0, 1.0);
        };
        size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        const double s = corners(x, source.width, x0, x1);
        const double t = corners(y, source.height, y0, y1);
        const size_t channels = plan.channels.size();
        const size_t stride = static_cast<size_t>(source.width);
        float *cell = Cell(u, v);
        for (size_t c = 0; c < channels; ++c) {
            const auto at = [&](size_t column, size_t row) {
                return static_cast<double>(
                    source.power[(row * stride + column) * channels + c]);
            };
            cell[c] = static_cast<float>(
                (1 - t) * ((1 - s) * at(x0, y0) + s * at(x1, y0)) +
                t * ((1 - s) * at(x0, y1) + s * at(x1, y1)));
        }
    }

    // The mean power of the samples at points spread evenly over the cell.
    // Within a cell the mesh is affine to far below a pixel, so the points
    // step from the cell's corner along its two edges. False, and no data
    // written, when no point falls on the image.
    bool Average(const PositionMesh &mesh, const SourceBlock &source, int32_t u,
                 int32_t v) {
        const double samplesAcross =
            std::max(geo.cellColumns * source.columnsPerPixel,
                     geo.cellLines * source.rowsPerLine);
        const int points = std::clamp(
            static_cast<int>(std::ceil(samplesAcross)), 1, kMaxPointsPerSide);
        const double cornerU = u - tileOrigin.column;
        const double cornerV = v - tileOrigin.row;
        double pixel = 0.0, line = 0.0, acrossPixel = 0.0, acrossLine = 0.0,
               downPixel = 0.0, downLine = 0.0;
        if (!mesh.At(cornerU, cornerV, pixel, line) ||
            !mesh.At(cornerU + 1, cornerV, acrossPixel, acrossLine) ||
            !mesh.At(cornerU, cornerV + 1, downPixel, downLine)) {
            WriteNoData(u, v);
            return false;
        }
        const double step = 1.0 / points;
        const double pixelByA = (acrossPixel - pixel) * step;
        const double lineByA = (acrossLine - line) * step;
        const double pixelByB = (downPixel - pixel) * step;
        const double lineByB = (downLine - line) * step;
        const size_t channels = plan.channels.size();
        std::vector<double> &sums = sumScratch;
        sums.assign(channels, 0.0);
        size_t count = 0;
        for (int b = 0; b < points; ++b)
            for (int a = 0; a < points; ++a) {
                const double p =
                    pixel + (a + 0.5) * pixelByA + (b + 0.5) * pixelByB;
                const double l =
                    line + (a + 0.5) * lineByA + (b + 0.5) * lineByB;
                if (!InWindow(p, l))
                    continue;
                const size_t at = source.Index(p, l) * channels;
                for (size_t c = 0; c < channels; ++c)
                    sums[c] += source.power[at + c];
                ++count;
            }
        if (count == 0) {
            WriteNoData(u, v);
            return false;
        }
        float *cell = Cell(u, v);
        for (size_t c = 0; c < channels; ++c)
            cell[c] = static_cast<float>(sums[c] / count);
        return true;
    }

    const host::Raster &raster;
    const ExportPlan &plan;
    const GeocodePlan &geo;
    size_t dataWords;     // words of a cell's channels
    size_t wordsPerPixel; // and of its incidence, when there is one
    std::optional<IncidenceProfile> incidence;
    std::vector<float> band; // the tile row being filled
    int32_t bandRow = 0;     // its first map grid row
    Block tileOrigin{};
    std::vector<double> centrePixel, centreLine; // per cell of the tile
    std::vector<float> scratch;
    std::vector<double> sumScratch;
};

} // namespace

void WriteGeocoded(const host::Raster &raster, const ExportPlan &plan,
                   const GeocodePlan &geo, host::GeoTiffWriter &writer) {
    const int32_t tileRows = writer.RowsPerTileRow();
    TileRowResampler resampler(raster, plan, geo,
                               std::min(tileRows, plan.height));
    ProgressBar progress("export", plan.height);
    for (int32_t row = 0; row < plan.height; row += tileRows) {
        const int32_t rows = std::min(tileRows, plan.height - row);
        writer.WriteRows(row, rows, resampler.Fill(row, rows));
        progress.Update(row + rows);
    }
}
