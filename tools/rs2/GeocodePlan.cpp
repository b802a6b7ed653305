#include "tools/rs2/GeocodePlan.hpp"

#include "tools/rs2/DatasetChoice.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
// Points along each edge of the window by which its outline is carried
// onto the map: the outline bends between them by far less than a cell.
constexpr int kOutlinePoints = 64;
// A GeoKey holds a code below this; higher ones are user-defined.
constexpr int32_t kFirstUserDefinedCode = 32767;
// Cells of a file, at most: its offsets count them in 32 bits per tile row.
constexpr double kMaxCells = 2147483647.0;

double MetadataNumber(const host::Raster &raster, const char *key) {
    const std::string text = MetadataValue(raster, key);
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != text.c_str()
               ? value
               : std::numeric_limits<double>::quiet_NaN();
}

// The product's ground spacing in metres, the larger of the two ways so that
// a cell is square: a slant-range (SLC) column spans its spacing divided by
// the sine of the mid-swath incidence angle on the ground.
double GroundSpacing(const host::Raster &raster) {
    double across = MetadataNumber(raster, "SpatialResolutionX");
    const double along = MetadataNumber(raster, "SpatialResolutionY");
    if (MetadataValue(raster, "ProductType") == "SLC") {
        const double incidence =
            0.5 * (MetadataNumber(raster, "IncidenceNearAngle") +
                   MetadataNumber(raster, "IncidenceFarAngle"));
        across /= std::sin(incidence * kRadiansPerDegree);
    }
    const double spacing = std::max(across, along);
    if (!(spacing > 0.0) || !std::isfinite(spacing))
        throw CLI::ValidationError(
            "--resolution", "the product states no pixel spacing to derive a "
                            "default from; give --resolution");
    return spacing;
}

std::shared_ptr<const host::MapProjection>
ChosenProjection(const std::string &crs, const GridLattice &lattice) {
    std::string definition = crs;
    if (definition.empty()) {
        double longitude = 0.0, latitude = 0.0;
        lattice.Ground(lattice.CentrePixel(), lattice.CentreLine(), longitude,
                       latitude);
        definition = host::MapProjection::UtmDefinition(longitude, latitude);
    }
    std::shared_ptr<const host::MapProjection> projection;
    try {
        projection = std::make_shared<const host::MapProjection>(definition);
    } catch (const std::invalid_argument &error) {
        throw CLI::ValidationError("--crs", error.what());
    }
    const int32_t code = projection->EpsgCode();
    if (code <= 0 || code >= kFirstUserDefinedCode)
        throw CLI::ValidationError(
            "--crs", "CRS \"" + definition +
                         "\" has no EPSG code; rs2 cannot store it in a "
                         "GeoTIFF");
    return projection;
}

// Map x, y of image positions, in place: through the grid to longitude and
// latitude, then into the map system.
void ToMap(const GeocodePlan &geo, std::vector<double> &x,
           std::vector<double> &y) {
    for (size_t i = 0; i < x.size(); ++i)
        geo.lattice->Ground(x[i], y[i], x[i], y[i]);
    geo.projection->FromGeographic(x.data(), y.data(), x.size());
}

// Map bounds (west, south, east, north) of the window's outline.
std::array<double, 4> WindowBounds(const GeocodePlan &geo,
                                   const host::Window &window) {
    std::vector<double> x, y;
    for (int i = 0; i <= kOutlinePoints; ++i) {
        const double f = static_cast<double>(i) / kOutlinePoints;
        const double pixel = window.x + f * window.width;
        const double line = window.y + f * window.height;
        const double right = window.x + window.width;
        const double bottom = window.y + window.height;
        x.insert(x.end(), {pixel, pixel, window.x * 1.0, right});
        y.insert(y.end(), {window.y * 1.0, bottom, line, line});
    }
    ToMap(geo, x, y);
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::array<double, 4> bounds{inf, inf, -inf, -inf};
    for (size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            throw std::runtime_error("the footprint does not lie within the "
                                     "area of the chosen CRS");
        bounds = {std::min(bounds[0], x[i]), std::min(bounds[1], y[i]),
                  std::max(bounds[2], x[i]), std::max(bounds[3], y[i])};
    }
    return bounds;
}

// Image columns and lines one cell spans: the map length of a column's and
// a line's step at the centre of the window.
void MeasureCellSpan(const host::Window &window, GeocodePlan &geo) {
    const double pixel = window.x + 0.5 * window.width;
    const double line = window.y + 0.5 * window.height;
    std::vector<double> x{pixel, pixel + 1.0, pixel};
    std::vector<double> y{line, line, line + 1.0};
    ToMap(geo, x, y);
    const double column = std::hypot(x[1] - x[0], y[1] - y[0]);
    const double row = std::hypot(x[2] - x[0], y[2] - y[0]);
    geo.cellColumns = std::max(1e-9, geo.cellSize / column);
    geo.cellLines = std::max(1e-9, geo.cellSize / row);
}

// Cells larger than a pixel's longer side gather several samples each, which
// only the mean keeps; no larger, one sample is as good as any mix.
Resampling ChosenResampling(const std::string &name, const GeocodePlan &geo) {
    if (name == "nearest")
        return Resampling::Nearest;
    if (name == "bilinear")
        return Resampling::Bilinear;
    if (name == "average")
        return Resampling::Average;
    const bool larger =
        geo.cellColumns > 1.0 + 1e-6 && geo.cellLines > 1.0 + 1e-6;
    return larger ? Resampling::Average : Resampling::Nearest;
}

// The grid's corners on multiples of the cell size, so that grids of one
// system and size line up cell for cell.
void PlaceGrid(const std::array<double, 4> &bounds, GeocodePlan &geo,
               ExportPlan &plan) {
    const double r = geo.cellSize;
    geo.left = std::floor(bounds[0] / r) * r;
    geo.top = std::ceil(bounds[3] / r) * r;
    const double width = std::max(1.0, std::ceil((bounds[2] - geo.left) / r));
    const double height = std::max(1.0, std::ceil((geo.top - bounds[1]) / r));
    if (width * height > kMaxCells)
        throw CLI::ValidationError(
            "--resolution", "cells of " + std::to_string(r) +
                                " make a grid of " + std::to_string(width) +
                                " x " + std::to_string(height) +
                                ", too large for one file");
    plan.width = static_cast<int32_t>(width);
    plan.height = static_cast<int32_t>(height);
}

} // namespace

GeocodePlan PlanGeocode(const host::Raster &raster,
                        const ExportOptions &options, ExportPlan &plan) {
    const std::vector<GridTiePoint> grid = GeolocationGrid(raster.Metadata(1));
    if (grid.empty())
        throw CLI::ValidationError(
            "--geocode",
            "the dataset states no geolocation grid to geocode by");
    GeocodePlan geo;
    geo.lattice = std::make_shared<const GridLattice>(grid);
    geo.projection = ChosenProjection(options.crs, *geo.lattice);
    geo.cellSize =
        options.resolution > 0.0
            ? options.resolution
            : GroundSpacing(raster) / geo.projection->MetresPerUnit();
    MeasureCellSpan(plan.window, geo);
    geo.resampling = ChosenResampling(options.resampling, geo);
    PlaceGrid(WindowBounds(geo, plan.window), geo, plan);
    plan.geocoded = true;
    if (geo.resampling != Resampling::Nearest) {
        plan.backscatter = true;
        plan.powerRule = PowerRuleOf(plan.readType);
        plan.sampleType = host::SampleType::Float32;
    }
    return geo;
}

std::string GeocodeNoData(host::SampleType type) {
    switch (type) {
    case host::SampleType::Int32:
        return std::to_string(kGeocodeNoDataWord);
    case host::SampleType::ComplexInt16:
        return std::to_string(kGeocodeNoDataComplex);
    case host::SampleType::Float32:
    case host::SampleType::ComplexFloat32:
        break;
    case host::SampleType::UInt16:
    case host::SampleType::Int16:
        throw std::logic_error("geocoded exports hold no 16-bit samples");
    }
    return "nan";
}
