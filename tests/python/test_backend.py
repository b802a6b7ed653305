"""The xarray backend: structure, values, lazy windowed and decimated reads,
geolocation coordinates and pickling."""

import pickle

import dask.array
import numpy as np
import pytest
import xarray as xr
from xarray.core import indexing

import rs2
import rs2._backend
import rs2._geolocation
from conftest import tool_info


@pytest.fixture
def reads(monkeypatch):
    """Every Dataset.read the backend makes, as (window, size) pairs."""
    made = []
    original = rs2.Dataset.read

    def recorded(dataset, window=None, size=None, channels=None):
        made.append((tuple(window), tuple(size)))
        return original(dataset, window=window, size=size, channels=channels)

    monkeypatch.setattr(rs2.Dataset, "read", recorded)
    return made


@pytest.mark.parametrize("product, calibration, names, dtype", [
    ("sgf", None, ["HH", "HV"], np.uint16),
    ("sgf", "sigma", ["HH", "HV"], np.float32),
    ("slc", "beta", ["HH", "VV"], np.complex64),
])
def test_one_variable_per_channel_named_by_polarization(products, product, calibration,
                                                        names, dtype):
    ds = rs2.open_dataset(products[product], calibration=calibration)
    direct = rs2.open(products[product], calibration=calibration).read()
    assert list(ds.data_vars) == names
    for number, name in enumerate(names):
        assert ds[name].dims == ("line", "pixel") and ds[name].dtype == dtype
        assert ds[name].attrs["polarization"] == name and ds[name].attrs["units"] == "1"
        np.testing.assert_array_equal(ds[name].values, direct[number])


def test_coordinates_and_attributes_come_from_the_product(products):
    name = products["sgf"] + "?c=sigma"
    ds = rs2.open_dataset(products["sgf"], calibration="sigma")
    info = tool_info(name)
    np.testing.assert_array_equal(ds.line, np.arange(45))
    np.testing.assert_array_equal(ds.pixel, np.arange(67))
    assert ds.incidence.dims == ("pixel",) and ds.incidence.attrs["units"] == "degree"
    np.testing.assert_array_equal(ds.incidence, info["incidence"]["values"])
    assert ds.latitude.dims == ds.longitude.dims == ("line", "pixel")
    for key, value in info["metadata"]:
        if key != "GeolocationGrid":
            assert ds.attrs[key] == value
    assert ds.attrs["SpatialResolutionX_units"] == "m"
    assert ds.HH.attrs["calibration"] == ds.attrs["SAR_Calibration"]


def test_engine_name_and_class_open_the_same_dataset(products):
    by_name = xr.open_dataset(products["slc"], engine="rs2", calibration="sigma")
    by_class = xr.open_dataset(products["slc"], engine=rs2.Rs2BackendEntrypoint,
                               calibration="sigma")
    xr.testing.assert_identical(by_name, by_class)


@pytest.mark.parametrize("key", [
    (slice(None, None, 16), slice(None, None, 16)),
    (slice(3, 40, 4), slice(5, 67, 7)),       # the last row and column lie on the edge
    (slice(None, None, 22), slice(1, None, 33)),
    (slice(None, None, -3), 2),
    (-1, slice(10, 20)),
    (5, 7),
    (slice(30, 10), slice(None)),              # empty
])
def test_indexing_gives_what_numpy_gives_of_the_full_read(products, key):
    for product, calibration in (("sgf", None), ("slc", "sigma")):
        ds = rs2.open_dataset(products[product], calibration=calibration)
        full = rs2.open(products[product], calibration=calibration).read(channels=1)
        selected = ds[list(ds.data_vars)[0]][key]
        np.testing.assert_array_equal(selected.values, full[key])


@pytest.mark.parametrize("key, expected_reads", [
    # one window, read at full resolution
    ((slice(10, 20), slice(30, 50)), [((30, 10, 20, 10), (20, 10))]),
    # decimated: every 16th of 45 lines and 67 pixels; the last line (index
    # 32) and column (64) would take the window past the edge, so they are
    # read on their own, still decimated
    ((slice(None, None, 16), slice(None, None, 16)),
     [((0, 0, 64, 32), (4, 2)), ((64, 0, 1, 32), (1, 2)),
      ((0, 32, 64, 1), (4, 1)), ((64, 32, 1, 1), (1, 1))]),
    # decimated within the raster: one read
    ((slice(0, 40, 10), slice(2, 62, 20)), [((2, 0, 60, 40), (3, 4))]),
])
def test_lazy_reads_read_only_the_window_asked_for(products, reads, key, expected_reads):
    ds = rs2.open_dataset(products["sgf"], calibration="sigma")
    assert reads == []  # opening reads no pixel
    ds.HV[key].values
    assert reads == expected_reads


def test_chunks_give_dask_arrays_read_chunk_by_chunk(products, reads):
    ds = rs2.open_dataset(products["sgf"], calibration="sigma", chunks={"line": 20, "pixel": 30})
    assert isinstance(ds.HH.data, dask.array.Array)
    assert ds.HH.data.chunks == ((20, 20, 5), (30, 30, 7))
    assert reads == []
    mean = ds.HH.mean().compute()
    assert sorted(reads) == sorted(((x, y, w, h), (w, h)) for y, h in ((0, 20), (20, 20), (40, 5))
                                   for x, w in ((0, 30), (30, 30), (60, 7)))
    full = ds.HH.values
    assert float(mean) == pytest.approx(float(full.mean(dtype=np.float64)), rel=1e-6)


def test_latitude_and_longitude_meet_the_tie_points_and_are_computed_lazily(products, monkeypatch):
    computed = []
    original = rs2._geolocation.TiePointLattice.interpolate

    def counted(lattice, which, lines, pixels):
        computed.append((which, len(lines), len(pixels)))
        return original(lattice, which, lines, pixels)

    monkeypatch.setattr(rs2._geolocation.TiePointLattice, "interpolate", counted)
    ds = rs2.open_dataset(products["sgf"])
    assert computed == []
    grid = rs2.open(products["sgf"]).geolocation_grid()
    # Tie points sit at pixel centres (k + 0.5), so their indices hit them exactly.
    lines, pixels = grid[:, 1] - 0.5, grid[:, 0] - 0.5
    assert np.all(lines == np.round(lines)) and np.all(pixels == np.round(pixels))
    inside = (lines < 45) & (pixels < 67)
    line_index, pixel_index = lines[inside].astype(int), pixels[inside].astype(int)
    latitude = ds.latitude.values
    longitude = ds.longitude[::2, 1::3].values
    assert computed == [("latitude", 45, 67), ("longitude", 23, 22)]
    np.testing.assert_allclose(latitude[line_index, pixel_index], grid[inside, 3], atol=1e-9)
    np.testing.assert_allclose(ds.longitude.values[line_index, pixel_index], grid[inside, 2],
                               atol=1e-9)
    np.testing.assert_allclose(longitude, ds.longitude.values[::2, 1::3])


def test_longitudes_across_the_antimeridian_interpolate_the_short_way():
    # Two tie points 2 degrees apart across 180: the midpoint is on 180, not 0.
    grid = np.array([[0.5, 0.5, 179.0, 10.0, 0.0], [2.5, 0.5, -179.0, 10.0, 0.0]])
    lattice = rs2._geolocation.TiePointLattice.of(grid)
    np.testing.assert_allclose(lattice.interpolate("longitude", [0], [0, 1, 2]),
                               [[179.0, -180.0, -179.0]])


@pytest.mark.parametrize("grid", [
    np.zeros((0, 5)),
    # three points of a 2 x 2 lattice
    np.array([[0.5, 0.5, 1.0, 1.0, 0.0], [2.5, 0.5, 2.0, 1.0, 0.0], [0.5, 2.5, 1.0, 2.0, 0.0]]),
])
def test_no_geolocation_coordinates_without_a_full_lattice(grid):
    assert rs2._geolocation.TiePointLattice.of(grid) is None


def test_lazy_arrays_pickle_as_name_and_calibration(products):
    ds = rs2.open_dataset(products["slc"], calibration="gamma")
    array = rs2._backend.ChannelArray(products["slc"], "gamma", 2, (29, 37),
                                      np.dtype(np.complex64))
    assert set(vars(array)) == {"name", "calibration", "channel", "shape", "dtype"}
    copy = pickle.loads(pickle.dumps(ds))
    rs2._cache.clear()  # the copy opens the dataset anew
    xr.testing.assert_identical(copy.load(), ds.load())
    whole = indexing.BasicIndexer((slice(None), slice(None)))
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(array))[whole], ds.VV.values)
