# The xarray backend: structure, values, lazy windowed and decimated reads,
# geolocation coordinates and pickling.

import functools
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
    # Every Dataset.read the backend makes, as (window, size) pairs.
    made = []
    original = rs2.Dataset.read

    def recorded(dataset, window=None, size=None, channels=None):
        made.append((tuple(window), tuple(size)))
        return original(dataset, window=window, size=size, channels=channels)

    monkeypatch.setattr(rs2.Dataset, "read", recorded)
    return made


BY_ENGINE_NAME = functools.partial(xr.open_dataset, engine="rs2")  # the entry point


@pytest.mark.parametrize("product, calibration, names, dtype, opener", [
    ("sgf", None, ["HH", "HV"], np.uint16, rs2.open_dataset),
    ("sgf", "sigma", ["HH", "HV"], np.float32, BY_ENGINE_NAME),
    ("slc", "beta", ["HH", "VV"], np.complex64, BY_ENGINE_NAME),
    ("slc", None, ["HH", "VV"], np.complex64, rs2.open_dataset),
])
def test_variables_coordinates_and_attributes_come_from_the_product(
        products, product, calibration, names, dtype, opener):
    name = products[product]
    ds = opener(name, calibration=calibration)
    direct = rs2.open(name, calibration=calibration).read()
    info = tool_info(name + (f"?c={calibration}" if calibration else ""))
    assert list(ds.data_vars) == names
    for number, variable in enumerate(names):
        assert ds[variable].dims == ("line", "pixel") and ds[variable].dtype == dtype
        assert ds[variable].attrs["polarization"] == variable
        np.testing.assert_array_equal(ds[variable].values, direct[number])
    np.testing.assert_array_equal(ds.line, np.arange(info["height"]))
    np.testing.assert_array_equal(ds.pixel, np.arange(info["width"]))
    assert ds.incidence.dims == ("pixel",) and ds.incidence.attrs["units"] == "degree"
    np.testing.assert_array_equal(ds.incidence, info["incidence"]["values"])
    assert ds.latitude.dims == ds.longitude.dims == ("line", "pixel")
    assert all(ds.attrs[key] == value for key, value in info["metadata"])
    assert ds.attrs["SpatialResolutionX_units"] == "m"


@pytest.mark.parametrize("key", [
    (slice(None, None, 16), slice(None, None, 16)),
    (slice(3, 40, 4), slice(5, 67, 7)),       # the last row and column lie on the edge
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
    mean = ds.HH.data.mean(dtype=np.float64).compute()
    assert sorted(reads) == sorted(((x, y, w, h), (w, h)) for y, h in ((0, 20), (20, 20), (40, 5))
                                   for x, w in ((0, 30), (30, 30), (60, 7)))
    assert mean == pytest.approx(ds.HH.values.mean(dtype=np.float64), rel=1e-12)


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
    # Tie points lie on pixel centres (k + 0.5), so their indices hit them exactly.
    lines, pixels = (grid[:, 1] - 0.5).astype(int), (grid[:, 0] - 0.5).astype(int)
    inside = (lines < 45) & (pixels < 67)
    strided = ds.latitude[::2, 1::3].values
    latitude, longitude = ds.latitude.values, ds.longitude.values
    assert computed == [("latitude", 23, 22), ("latitude", 45, 67), ("longitude", 45, 67)]
    np.testing.assert_array_equal(strided, latitude[::2, 1::3])
    np.testing.assert_allclose(latitude[lines[inside], pixels[inside]], grid[inside, 3], atol=1e-9)
    np.testing.assert_allclose(longitude[lines[inside], pixels[inside]], grid[inside, 2], atol=1e-9)


def test_longitudes_across_the_antimeridian_interpolate_the_short_way():
    # Two tie points 2 degrees apart across 180: the midpoint is on 180, not 0.
    grid = np.array([[0.5, 0.5, 179.0, 10.0, 0.0], [2.5, 0.5, -179.0, 10.0, 0.0]])
    lattice = rs2._geolocation.TiePointLattice.of(grid)
    np.testing.assert_allclose(lattice.interpolate("longitude", [0], [0, 1, 2]),
                               [[179.0, -180.0, -179.0]])


def test_lazy_arrays_and_datasets_pickle_as_name_and_calibration(products):
    ds = rs2.open_dataset(products["slc"], calibration="gamma")
    array = rs2._backend.ChannelArray(products["slc"], "gamma", 2, (29, 37), np.complex64)
    assert set(vars(array)) == {"name", "calibration", "channel", "shape", "dtype"}
    copy = pickle.loads(pickle.dumps(ds))
    rs2._cache.clear()  # the copy opens the dataset anew
    xr.testing.assert_identical(copy.load(), ds.load())
    whole = indexing.BasicIndexer((slice(None), slice(None)))
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(array))[whole], ds.VV.values)
    dataset = pickle.loads(pickle.dumps(rs2.open(products["slc"], calibration="gamma")))
    np.testing.assert_array_equal(dataset.read(channels=2), ds.VV.values)
