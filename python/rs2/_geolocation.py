"""Latitude and longitude of every pixel, interpolated from the product's
geolocation grid when a window of them is asked for.

The grid's tie points lie on a regular lattice of pixel and line positions
(pixel-is-area: the centre of pixel k is k + 0.5). Each pixel centre gets the
bilinear interpolation of its lattice cell, extrapolated linearly past the
outer tie points. The interpolation is separable, so a window costs two small
weight matrices and two matrix products: values = rows @ lattice @ columns.T.
"""

import numpy as np
from xarray.backends import BackendArray
from xarray.core import indexing


def _weights(positions, ties):
    """The (len(positions), len(ties)) matrix of linear interpolation weights
    of each position between its two neighbouring ties."""
    weights = np.zeros((len(positions), len(ties)))
    if len(ties) == 1:
        weights[:, 0] = 1.0
        return weights
    left = np.clip(np.searchsorted(ties, positions, side="right") - 1, 0, len(ties) - 2)
    fraction = (positions - ties[left]) / (ties[left + 1] - ties[left])
    rows = np.arange(len(positions))
    weights[rows, left] = 1.0 - fraction
    weights[rows, left + 1] = fraction
    return weights


class TiePointLattice:
    """The grid as lattices of longitude and latitude over sorted pixel and
    line positions. Longitudes are unwrapped around the first tie point, so
    that a scene across the antimeridian interpolates the short way."""

    def __init__(self, grid):
        self.pixels = np.unique(grid[:, 0])
        self.lines = np.unique(grid[:, 1])
        longitude = np.full((len(self.lines), len(self.pixels)), np.nan)
        latitude = np.full_like(longitude, np.nan)
        rows = np.searchsorted(self.lines, grid[:, 1])
        columns = np.searchsorted(self.pixels, grid[:, 0])
        origin = grid[0, 2]
        longitude[rows, columns] = origin + (grid[:, 2] - origin + 180.0) % 360.0 - 180.0
        latitude[rows, columns] = grid[:, 3]
        self.values = {"longitude": longitude, "latitude": latitude}

    @classmethod
    def of(cls, grid):
        """The lattice of a grid (rows of pixel, line, longitude, latitude,
        height), or None when the grid is empty or no full lattice."""
        if len(grid) == 0:
            return None
        lattice = cls(grid)
        full = len(grid) == len(lattice.pixels) * len(lattice.lines)
        return lattice if full and not np.isnan(lattice.values["latitude"]).any() else None

    def interpolate(self, which, lines, pixels):
        """Longitude or latitude (which) at the centres of the given line and
        pixel indices, in degrees; longitudes within [-180, 180)."""
        values = (_weights(np.asarray(lines) + 0.5, self.lines) @ self.values[which]
                  @ _weights(np.asarray(pixels) + 0.5, self.pixels).T)
        if which == "longitude":
            values = (values + 180.0) % 360.0 - 180.0
        return values


class GeolocationArray(BackendArray):
    """Latitude or longitude over (line, pixel), computed for the window asked
    for; it holds the small lattice and no open dataset."""

    def __init__(self, lattice, which, shape):
        self.lattice = lattice
        self.which = which
        self.shape = shape
        self.dtype = np.dtype(np.float64)

    def __getitem__(self, key):
        # Computed from the key as given, as rs2._backend.ChannelArray reads.
        if isinstance(key, (indexing.BasicIndexer, indexing.OuterIndexer)):
            return self._values(key.tuple)
        return indexing.explicit_indexing_adapter(
            key, self.shape, indexing.IndexingSupport.OUTER, self._values)

    def _values(self, key):
        lines = np.arange(self.shape[0])[key[0]]
        pixels = np.arange(self.shape[1])[key[1]]
        values = self.lattice.interpolate(self.which, np.atleast_1d(lines), np.atleast_1d(pixels))
        return values[tuple(0 if np.ndim(index) == 0 else slice(None)
                            for index in (lines, pixels))]
