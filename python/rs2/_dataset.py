"""rs2.open and the Dataset it returns: one product (or GeoTIFF) read into numpy.

Sample types of read():
  calibrated detected channels  float32
  complex channels              complex64, calibrated or not: the stored int16
                                in-phase and quadrature pairs convert to float32
                                exactly, so one rule serves every complex channel
  raw detected channels         the stored integer type (uint16, uint8, ...)

Every call into the host holds this process's host lock (see rs2._rs2), with
the GIL released while pixels are read.
"""

import collections
import json
import numbers
import re
import warnings

import numpy as np

from . import _names
from ._rs2 import Raster

Channel = collections.namedtuple("Channel", "number polarization sample_type description")
Channel.__doc__ = "A channel: number (1-based), polarization, numpy sample type, description."


def _crs(geosys):
    """The EPSG name of a coordinate system text where the text fixes one:
    WGS 84 geographic, or WGS 84 UTM with the hemisphere of its latitude band
    (bands C to M south, N to X north); None otherwise."""
    if geosys.startswith("LONG"):
        return "EPSG:4326"
    utm = re.fullmatch(r"UTM\s+([0-9]{1,2})\s+([C-HJ-NP-X])\s+D000", geosys.strip())
    if utm and 1 <= int(utm.group(1)) <= 60:
        return f"EPSG:{(32600 if utm.group(2) >= 'N' else 32700) + int(utm.group(1))}"
    return None


def _entries_dict(pairs):
    """Metadata pairs as an ordered dict; a key listed more than once keeps
    every value, in order, as a list."""
    entries = collections.OrderedDict()
    for key, value in pairs:
        if key not in entries:
            entries[key] = value
        elif isinstance(entries[key], list):
            entries[key].append(value)
        else:
            entries[key] = [entries[key], value]
    return entries


def _whole_numbers(values, count, what):
    """values as a list of int; count None allows any length."""
    if isinstance(values, (str, bytes)) or not hasattr(values, "__len__"):
        raise TypeError(f"{what} is a sequence of whole numbers")
    if count is not None and len(values) != count:
        raise ValueError(f"{what} has {count} numbers, not {len(values)}")
    for value in values:
        if isinstance(value, bool) or not isinstance(value, numbers.Integral):
            raise TypeError(f"{what} holds whole numbers, not {type(value).__name__}")
    return [int(value) for value in values]


class Dataset:
    """An open dataset. Open it with rs2.open(); it closes when dropped, on
    close(), or at the end of a with block. It pickles as its name and
    calibration, and is opened anew where it is unpickled."""

    def __init__(self, name, calibration):
        self._name = name
        self._calibration = calibration
        self._raster = Raster(_names.name_with_calibration(name, calibration))
        self._description = None
        if self._raster.unapplied_calibration:
            warnings.warn(self._raster.unapplied_calibration, RuntimeWarning, stacklevel=3)

    def __reduce__(self):
        return (Dataset, (self._name, self._calibration))

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __repr__(self):
        if self._raster is None:
            return f"<rs2.Dataset {self._name!r}, closed>"
        raster = self._raster
        return (f"<rs2.Dataset {raster.name!r} {raster.width} x {raster.height}, "
                f"{len(raster.stored_types)} channels>")

    def close(self):
        """Closes the dataset; using it afterwards raises ValueError."""
        self._raster = None

    def _open_raster(self):
        if self._raster is None:
            raise ValueError("the dataset is closed")
        return self._raster

    def _described(self):
        if self._description is None:
            self._description = json.loads(self._open_raster().describe())
        return self._description

    @property
    def name(self):
        """The canonical name the host gives the dataset."""
        return self._open_raster().name

    @property
    def calibration(self):
        """The calibration asked for at opening (sigma, beta, gamma) or None."""
        return self._calibration

    @property
    def width(self):
        return self._open_raster().width

    @property
    def height(self):
        return self._open_raster().height

    @property
    def channels(self):
        """The channels, each a Channel (number, polarization, sample type,
        description)."""
        raster = self._open_raster()
        channels = []
        for channel, sample_type in zip(self._described()["channels"], raster.sample_types):
            polarization = dict(channel["metadata"]).get("Polarization", "")
            channels.append(Channel(channel["number"], polarization, np.dtype(sample_type),
                                    channel["description"]))
        return channels

    @property
    def metadata(self):
        """The dataset's metadata entries in list order (an OrderedDict of
        str; a key listed more than once maps to the list of its values)."""
        return _entries_dict(self._described()["metadata"])

    @property
    def calibration_types(self):
        return list(self._described()["calibration_types"])

    @property
    def gcps(self):
        """Ground control points: {crs, ground_units, pixel_units, points:
        [{id, pixel, line, x, y, z}]}, pixel and line pixel-is-area (the
        centre of the first pixel is 0.5, 0.5)."""
        gcps = dict(self._described()["gcps"])
        gcps["crs"] = _crs(gcps["ground_units"])
        return gcps

    @property
    def projection(self):
        """{geosys, crs, code, transform}: the coordinate system text, its
        EPSG name (None when the text fixes none), the host's code for it, and
        the affine transform (ulx, xres, xrot, uly, yrot, yres) of raster
        positions, pixel-is-area."""
        projection = dict(self._described()["projection"])
        projection["crs"] = _crs(projection["geosys"])
        projection["transform"] = tuple(projection["transform"])
        return projection

    @property
    def rpc(self):
        """The rational function model's fields, or None."""
        return self._described()["rpc"]

    @property
    def orbit(self):
        """{state_vectors, attitudes}, or None when the dataset has no orbit."""
        return self._described()["orbit"]

    @property
    def incidence(self):
        """The incidence angle of every column in degrees (float64), or None."""
        incidence = self._described()["incidence"]
        return None if incidence is None else np.asarray(incidence["values"], dtype=np.float64)

    @property
    def segments(self):
        return list(self._described()["segments"])

    @property
    def files(self):
        """{images, browse, auxiliary}: the files the product names."""
        return dict(self._described()["files"])

    def text(self):
        """The product description's text."""
        return "\n".join(self._open_raster().text_lines())

    def geolocation_grid(self):
        """The geolocation grid's tie points, one row each: pixel, line
        (pixel-is-area), longitude, latitude (degrees), height (metres)."""
        return self._open_raster().geolocation_grid()

    def _checked_window(self, window):
        if window is None:
            return [0, 0, self.width, self.height]
        x, y, w, h = _whole_numbers(window, 4, "window (x, y, width, height)")
        if w < 1 or h < 1:
            raise ValueError("the window's width and height must be at least 1")
        if x < 0 or y < 0 or x + w > self.width or y + h > self.height:
            raise ValueError(f"window {x} {y} {w} {h} does not lie within the "
                             f"{self.width} x {self.height} raster")
        return [x, y, w, h]

    def _checked_channels(self, channels):
        count = len(self._open_raster().stored_types)
        if count == 0:
            raise ValueError("the dataset has no channels to read")
        if channels is None:
            return list(range(1, count + 1))
        listed = [channels] if isinstance(channels, numbers.Integral) else channels
        chosen = _whole_numbers(listed, None, "channels")
        if not chosen:
            raise ValueError("channels lists no channel")
        for number in chosen:
            if not 1 <= number <= count:
                raise ValueError(f"channel {number} does not exist (the dataset has {count})")
        return chosen

    def read(self, window=None, size=None, channels=None):
        """Pixels of a window, resampled by nearest neighbour to size.

        window: (x, y, width, height), the whole raster when None.
        size: (width, height) of the result, the window's when None; output
            column k comes from column x + floor(k * width / size width),
            rows likewise.
        channels: a channel number (1-based) for a 2-D array (lines, pixels),
            or a list of them, all when None, for a 3-D array (channels,
            lines, pixels).
        The sample type follows the rule of the module's description."""
        x, y, w, h = self._checked_window(window)
        if size is None:
            size = (w, h)
        buffer_width, buffer_height = _whole_numbers(size, 2, "size (width, height)")
        if buffer_width < 1 or buffer_height < 1:
            raise ValueError("the size's width and height must be at least 1")
        chosen = self._checked_channels(channels)
        planes = self._open_raster().read(x, y, w, h, buffer_width, buffer_height, chosen)
        return planes[0] if isinstance(channels, numbers.Integral) else planes


def open(name, calibration=None):
    """Opens a dataset by any name the rs2 tool accepts: product.xml, the
    product folder, "product.xml?c=sigma", "product.xml:Calibration
    Type:Sigma Nought", a file:// URI, or a GeoTIFF. calibration (sigma,
    beta, gamma) chooses the calibration when the name does not. Raises
    rs2.Error with the driver's message when the dataset cannot be opened; a
    calibration that cannot be applied is warned of (RuntimeWarning) and the
    stored samples are served."""
    return Dataset(_names.dataset_name(name), _names.calibration_choice(calibration))
