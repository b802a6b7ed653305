/*
 * Wraps an open host dataset as the Python class Raster. Opening asks the host once for the name,
 * size, per-channel stored types and any unapplied calibration, and keeps them in RasterFacts, so
 * the properties answer without a host call. Opening, Describe, TextLines, the grid query in
 * GeolocationGrid and closing all hold the host lock. Opening and Describe clear the warning log
 * before they ask the host. Read first checks that every asked channel shares one stored type,
 * then hands the window to ReadChannels.
 */
#include "python/src/RasterBinding.hpp"

#include "python/src/ChannelReads.hpp"
#include "python/src/HostLock.hpp"
#include "tools/rs2/CalibrationCheck.hpp"
#include "tools/rs2/DatasetChoice.hpp"
#include "tools/rs2/DatasetJson.hpp"
#include "tools/rs2/DatasetPaths.hpp"
#include "tools/rs2/JsonText.hpp"
#include "tools/rs2/TiePointGrid.hpp"

#include "host/Raster.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// What does not change while a dataset is open, asked once at opening so
// that the frequent questions need no host call.
struct RasterFacts {
    std::string name;
    int32_t width = 0, height = 0;    // pixels, lines
    std::vector<int32_t> storedTypes; // see StoredType
    std::string unappliedCalibration; // why a chosen calibration is not applied
};

// Runs under the lock the constructor holds. Channels are numbered from 1, so storedTypes[i]
// belongs to channel i + 1. The bitsPerSample metadata value is fetched once and passed to
// StoredType for every channel.
RasterFacts AskFacts(const host::Raster &raster) {
    RasterFacts facts;
    facts.name = ValidUtf8(raster.Name());
    facts.width = raster.Width();
    facts.height = raster.Height();
    const std::string bitsPerSample = MetadataValue(raster, "bitsPerSample");
    for (int32_t channel = 1; channel <= raster.ChannelCount(); ++channel)
        facts.storedTypes.push_back(
            StoredType(raster.ChannelType(channel), bitsPerSample));
    facts.unappliedCalibration = UnappliedCalibration(raster);
    return facts;
}

// An open dataset whose calls, closing included, hold the host lock.
class LockedRaster {
  public:
    explicit LockedRaster(const std::string &name);
    ~LockedRaster();
    LockedRaster(const LockedRaster &) = delete;
    LockedRaster &operator=(const LockedRaster &) = delete;

    const RasterFacts &Facts() const { return facts; }
    std::string Describe() const;
    std::vector<std::string> TextLines() const;
    py::array_t<double> GeolocationGrid() const;
    py::array Read(int32_t x, int32_t y, int32_t width, int32_t height,
                   int32_t bufferWidth, int32_t bufferHeight,
                   const std::vector<int32_t> &channels) const;

  private:
    // Held in an optional so that it can be closed explicitly, under the lock, in the
    // constructor's failure path and in the destructor.
    std::optional<host::Raster> raster;
    RasterFacts facts;
};

LockedRaster::LockedRaster(const std::string &name) {
    HostCall([&] {
        ForgetOpenWarnings(); // the calibration check reads the open's log
        RequireExistingFile(name);
        raster.emplace(host::OpenRaster(ProductFolderResolved(name)));
        // If AskFacts throws, the constructor fails and the destructor never runs. Without the
        // reset below, the optional would close the dataset while being destroyed, after HostCall
        // had already released the lock.
        try {
            facts = AskFacts(*raster);
        } catch (...) {
            raster.reset(); // closed under the lock, as in the destructor
            throw;
        }
    });
}

// Python drops its last reference with the GIL held; taking the host lock
// then cannot deadlock, as no holder of the lock waits for the GIL.
LockedRaster::~LockedRaster() {
    std::lock_guard<std::mutex> lock(HostMutex());
    raster.reset();
}

std::string LockedRaster::Describe() const {
    return HostCall([&] {
        // As at opening, the log is cleared first, so DescribeDataset starts from an empty log.
        ForgetOpenWarnings();
        return JsonText(DescribeDataset(*raster));
    });
}

std::vector<std::string> LockedRaster::TextLines() const {
    return HostCall([&] {
        std::vector<std::string> lines = raster->TextLines();
        // pybind11 converts each std::string to a Python str, and that conversion needs valid
        // UTF-8.
        for (std::string &line : lines)
            line = ValidUtf8(line);
        return lines;
    });
}

// One row per tie point: pixel, line (pixel-is-area), longitude, latitude
// (degrees) and height (metres).
py::array_t<double> LockedRaster::GeolocationGrid() const {
    // Only the host query of channel 1's metadata holds the lock. The numpy array is built
    // afterwards, with the GIL taken again, because code under HostCall must not touch Python
    // objects.
    const std::vector<GridTiePoint> grid =
        HostCall([&] { return ::GeolocationGrid(raster->Metadata(1)); });
    // The shape is (tie points, 5); an empty grid gives a 0 x 5 array.
    py::array_t<double> rows(
        {static_cast<py::ssize_t>(grid.size()), static_cast<py::ssize_t>(5)});
    auto out = rows.mutable_unchecked<2>();
    for (size_t i = 0; i < grid.size(); ++i) {
        const GridTiePoint &point = grid[i];
        const double fields[] = {point.pixel, point.line, point.longitude,
                                 point.latitude, point.height};
        for (py::ssize_t f = 0; f < 5; ++f)
            out(static_cast<py::ssize_t>(i), f) = fields[f];
    }
    return rows;
}

py::array LockedRaster::Read(int32_t x, int32_t y, int32_t width,
                             int32_t height, int32_t bufferWidth,
                             int32_t bufferHeight,
                             const std::vector<int32_t> &channels) const {
    // at() throws for a channel number outside 1..channel count. For example, with stored types
    // {a, b, a}, channels {1, 3} pass, while {1, 2} raise the ValueError below.
    const int32_t storedType =
        facts.storedTypes.at(static_cast<size_t>(channels.front() - 1));
    for (int32_t channel : channels)
        if (facts.storedTypes.at(static_cast<size_t>(channel - 1)) !=
            storedType)
            throw py::value_error("the channels hold samples of different "
                                  "types; read them one at a time");
    return ReadChannels(*raster, host::Window{x, y, width, height}, bufferWidth,
                        bufferHeight, channels, storedType);
}

} // namespace

// Each property reads only the facts cached at opening, so it takes neither the lock nor the host.
void BindRaster(py::module_ &module) {
    py::class_<LockedRaster>(module, "Raster",
                             "An open dataset of the host; see rs2.Dataset.")
        .def(py::init<const std::string &>(), py::arg("name"))
        .def_property_readonly(
            "name", [](const LockedRaster &r) { return r.Facts().name; })
        .def_property_readonly(
            "width", [](const LockedRaster &r) { return r.Facts().width; })
        .def_property_readonly(
            "height", [](const LockedRaster &r) { return r.Facts().height; })
        .def_property_readonly(
            "stored_types",
            [](const LockedRaster &r) { return r.Facts().storedTypes; })
        .def_property_readonly("unapplied_calibration",
                               [](const LockedRaster &r) {
                                   return r.Facts().unappliedCalibration;
                               })
        .def_property_readonly("sample_types",
                               [](const LockedRaster &r) {
                                   // Built anew on each access by mapping each stored type through
                                   // SampleType.
                                   py::list types;
                                   for (int32_t type : r.Facts().storedTypes)
                                       types.append(SampleType(type));
                                   return types;
                               })
        .def("describe", &LockedRaster::Describe,
             "The dataset described as `rs2 info --json` prints it.")
        .def("text_lines", &LockedRaster::TextLines)
        .def("geolocation_grid", &LockedRaster::GeolocationGrid)
        .def("read", &LockedRaster::Read, py::arg("x"), py::arg("y"),
             py::arg("width"), py::arg("height"), py::arg("buffer_width"),
             py::arg("buffer_height"), py::arg("channels"));
}
