// The compiled core of the rs2 package, rs2._rs2: open datasets of the host
// and their reads. The Python layers (rs2/_dataset.py, rs2/_backend.py)
// check arguments and shape the answers; this module holds the host lock
// for every call it makes (HostLock.hpp).

#include "python/src/HostLock.hpp"
#include "python/src/RasterBinding.hpp"

#include "host/Raster.hpp"

#include <pybind11/pybind11.h>

#include <stdexcept>

namespace py = pybind11;

PYBIND11_MODULE(_rs2, module) {
    module.attr("__version__") = RS2_VERSION;
    // Errors of the host and of the steps around its calls (a name that
    // names no file, pixels that could not be read) carry the message the
    // rs2 tool prints for them.
    static py::exception<std::runtime_error> error(module, "Error");
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const py::builtin_exception &) {
            throw; // ValueError and its kind keep their Python type
        } catch (const std::runtime_error &failure) {
            error(failure.what());
        }
    });
    module.def(
        "driver_module",
        [] { return HostCall([] { return host::LoadedDriver().path; }); },
        "The path of the driver module the host loaded (\"\" before the "
        "first open).");
    BindRaster(module);
}
