"""The xarray backend: a product as an xarray.Dataset of lazily read channels.

One variable per channel, named after its polarization, over dims (line,
pixel), with coordinates line, pixel, incidence (along pixel) and latitude
and longitude (interpolated from the geolocation grid when read). Variables
read only the window asked for; a stepped selection such as [::16, ::16]
becomes the driver's decimated read, which takes every 16th pixel without
reading the others.

The arrays pickle as the dataset's name and calibration: a Dask worker
process opens the dataset itself, through the per-process cache of rs2._cache.
The host serves one call at a time per process (the host lock of rs2._rs2);
reads run in parallel in separate worker processes.
"""

import os

import numpy as np
import xarray as xr
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.core import indexing

from . import _cache, _names
from ._geolocation import GeolocationArray, TiePointLattice

# Units of the metadata entries that state a quantity; each such entry gets an
# attribute "<key>_units" beside it.
METADATA_UNITS = {
    "SpatialResolutionX": "m",
    "SpatialResolutionY": "m",
    "IncidenceNearAngle": "degree",
    "IncidenceFarAngle": "degree",
    "SlantRangeNearEdge": "m",
    "SlantRangeFarEdge": "m",
    "RangeDistFirstpixel": "m",
    "RangeDistLastpixel": "m",
    "satelliteHeight": "m",
    "SatelliteAltitude": "m",
    "slantRangeTimeToFirstRangeSample": "s",
    "NominalLocation_Height": "m",
    "SemiMajorAxis": "m",
    "SemiMinorAxis": "m",
    "RadarCenterFrequency": "Hz",
    "RadarCenterWavelength": "m",
    "PulseRepetitionFrequency": "Hz",
}


class _Piece:
    """A run of output indices along one axis and the window that gives it:
    `count` outputs from `span` pixels starting at `start`."""

    def __init__(self, start, span, count, first):
        self.start, self.span, self.count = start, span, count
        self.output = slice(first, first + count)


def _pieces(index, size):
    """The reads that give the indices a slice selects along an axis of size
    pixels, ascending. A step s over n indices is one decimated read of a
    window of n * s pixels resampled to n (output k from pixel start + k * s);
    when that window would pass the edge, the last index is read on its own."""
    run = range(*index.indices(size))
    if len(run) <= 1:
        return [_Piece(start, 1, 1, 0) for start in run]
    if run.start + len(run) * run.step <= size:
        return [_Piece(run.start, len(run) * run.step, len(run), 0)]
    body = len(run) - 1
    return [_Piece(run.start, body * run.step, body, 0), _Piece(run[-1], 1, 1, body)]


def _ascending(index, size):
    """A basic index (int or slice) as an ascending slice, whether the result
    is to be reversed, and whether the axis is dropped (an int)."""
    if isinstance(index, slice):
        run = range(*index.indices(size))
        if run.step > 0 or len(run) == 0:
            return slice(run.start, run.stop, run.step), False, False
        return slice(run[-1], run[0] + 1, -run.step), True, False
    position = int(index)
    position = position + size if position < 0 else position
    return slice(position, position + 1), False, True


class ChannelArray(BackendArray):
    """One channel of a dataset, read window by window."""

    def __init__(self, name, calibration, channel, shape, dtype):
        self.name = name
        self.calibration = calibration
        self.channel = channel
        self.shape = shape
        self.dtype = dtype

    def __getitem__(self, key):
        # Basic keys are read as given: xarray's own splitting of a negative
        # step into a forward read and a flip misplaces the read (in 2022.12,
        # [::-3] of 30 rows reads from row 1, not row 2).
        if isinstance(key, indexing.BasicIndexer):
            return self._read(key.tuple)
        return indexing.explicit_indexing_adapter(
            key, self.shape, indexing.IndexingSupport.BASIC, self._read)

    def _read(self, key):
        axes = [_ascending(index, size) for index, size in zip(key, self.shape)]
        rows = _pieces(axes[0][0], self.shape[0])
        columns = _pieces(axes[1][0], self.shape[1])
        result = np.empty((sum(p.count for p in rows), sum(p.count for p in columns)), self.dtype)
        if result.size:
            dataset = _cache.dataset(self.name, self.calibration)
            for row in rows:
                for column in columns:
                    result[row.output, column.output] = dataset.read(
                        window=(column.start, row.start, column.span, row.span),
                        size=(column.count, row.count), channels=self.channel)
        for axis in (1, 0):
            _, reversed_, dropped = axes[axis]
            if reversed_:
                result = np.flip(result, axis)
            if dropped:
                result = result.take(0, axis)
        return result


def _variable_names(channels):
    """Each channel's polarization, or channel_N where it has none or shares it."""
    polarizations = [channel.polarization for channel in channels]
    return [p if p and polarizations.count(p) == 1 else f"channel_{channel.number}"
            for p, channel in zip(polarizations, channels)]


def _channel_attributes(channel, calibration):
    """calibration: the one applied (SAR_Calibration), None for raw samples."""
    attributes = {"long_name": channel.description, "polarization": channel.polarization,
                  "channel": channel.number,
                  "units": "1"}  # backscatter coefficients and raw counts alike
    if calibration:
        attributes["calibration"] = calibration
    return attributes


def _metadata_attributes(metadata):
    attributes = {}
    for key, value in metadata.items():
        attributes[key] = value
        if key in METADATA_UNITS:
            attributes[f"{key}_units"] = METADATA_UNITS[key]
    return attributes


def _coordinates(dataset):
    coordinates = {
        "line": ("line", np.arange(dataset.height), {"long_name": "image line", "units": "1"}),
        "pixel": ("pixel", np.arange(dataset.width), {"long_name": "image pixel", "units": "1"}),
    }
    incidence = dataset.incidence
    if incidence is not None and len(incidence) == dataset.width:
        coordinates["incidence"] = ("pixel", incidence,
                                    {"long_name": "incidence angle", "units": "degree"})
    lattice = TiePointLattice.of(dataset.geolocation_grid())
    if lattice is not None:
        shape = (dataset.height, dataset.width)
        for which, units in (("latitude", "degrees_north"), ("longitude", "degrees_east")):
            values = indexing.LazilyIndexedArray(GeolocationArray(lattice, which, shape))
            coordinates[which] = xr.Variable(("line", "pixel"), values,
                                             {"standard_name": which, "units": units})
    return coordinates


def build_dataset(name, calibration=None):
    """The xarray.Dataset of a dataset name (see the module's description)."""
    name = _names.dataset_name(name)
    calibration = _names.calibration_choice(calibration)
    dataset = _cache.dataset(name, calibration)
    metadata = dataset.metadata
    applied = metadata.get("SAR_Calibration") if calibration else None
    variables = {}
    for variable, channel in zip(_variable_names(dataset.channels), dataset.channels):
        array = ChannelArray(name, calibration, channel.number,
                             (dataset.height, dataset.width), channel.sample_type)
        variables[variable] = xr.Variable(("line", "pixel"), indexing.LazilyIndexedArray(array),
                                          _channel_attributes(channel, applied))
    return xr.Dataset(variables, coords=_coordinates(dataset),
                      attrs=_metadata_attributes(metadata))


class Rs2BackendEntrypoint(BackendEntrypoint):
    """xr.open_dataset(name, engine="rs2", calibration=None)."""

    description = "RADARSAT-2 products read by the rs2 driver"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "calibration")

    def open_dataset(self, filename_or_obj, *, drop_variables=None, calibration=None):
        dataset = build_dataset(filename_or_obj, calibration)
        return dataset.drop_vars(drop_variables or [], errors="ignore")

    def guess_can_open(self, filename_or_obj):
        if not isinstance(filename_or_obj, (str, os.PathLike)):
            return False
        path = os.fspath(filename_or_obj)
        return os.path.basename(path) == "product.xml" or os.path.isfile(
            os.path.join(path, "product.xml"))


def open_dataset(name, calibration=None, chunks=None):
    """The dataset as an xarray.Dataset whose channels are read lazily; with
    chunks (as xarray takes them, e.g. {"line": 2000, "pixel": 2000}) the
    variables are Dask arrays."""
    return xr.open_dataset(_names.dataset_name(name), engine=Rs2BackendEntrypoint,
                           calibration=calibration, chunks=chunks)
