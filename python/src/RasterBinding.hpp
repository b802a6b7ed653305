#pragma once

#include <pybind11/pybind11.h>

/// Adds the class Raster, an open dataset of the host, to the module.
void BindRaster(pybind11::module_ &module);
