# rs2.open and Dataset against the rs2 tool: pixels, sample types,
# descriptions, errors and pickling.

import os
import shutil

import numpy as np
import pytest

import rs2
from rs2._dataset import _crs, _entries_dict
from conftest import run_tool, tool_failure, tool_info, tool_read


def as_samples(words, dtype):
    # The tool's words as samples of dtype: pairs become complex.
    return words[..., 0] + 1j * words[..., 1] if np.dtype(dtype).kind == "c" else words[..., 0]


# product, calibration, window (None: whole), size, channels, expected sample type
READS = [
    ("sgf", None, None, None, [1, 2], np.uint16),
    ("sgf", None, (5, 7, 20, 11), (7, 4), [2], np.uint16),
    ("sgf", "sigma", None, None, [1, 2], np.float32),
    ("wide", None, None, None, [1], np.uint16),
    ("wide", None, (1, 2, 690, 440), (345, 220), [1], np.uint16),
    ("sgf", "gamma", (3, 1, 60, 40), (13, 9), [1], np.float32),
    ("slc", None, None, None, [1, 2], np.complex64),
    ("slc", None, (2, 3, 30, 20), (6, 5), [2], np.complex64),
    ("slc", "beta", None, None, [1, 2], np.complex64),
    ("slc", "sigma", (1, 1, 35, 27), (12, 9), [2, 1], np.complex64),
]


@pytest.mark.parametrize("product, calibration, window, size, channels, dtype", READS)
def test_read_gives_the_tools_pixels_in_the_sample_type_of_the_channel(
        products, product, calibration, window, size, channels, dtype):
    with rs2.open(products[product], calibration=calibration) as dataset:
        pixels = dataset.read(window=window, size=size, channels=channels)
        single = dataset.read(window=window, size=size, channels=channels[0])
        every = dataset.read(window=window, size=size)
        whole = window or (0, 0, dataset.width, dataset.height)
    name = products[product] + (f"?c={calibration}" if calibration else "")
    expected = as_samples(tool_read(name, whole, size, channels, np.dtype(dtype).kind == "c"), dtype)
    assert pixels.dtype == dtype and pixels.flags.c_contiguous
    np.testing.assert_array_equal(pixels, expected)
    np.testing.assert_array_equal(single, expected[0])
    np.testing.assert_array_equal(every[np.asarray(channels) - 1], expected)


@pytest.fixture(params=["sgf", "slc", "real"])
def described_name(request, products):
    if request.param == "real":
        return request.getfixturevalue("real_product")
    return products[request.param] + "?c=sigma"


def test_descriptions_match_rs2_info(described_name):
    name, info = described_name, tool_info(described_name)
    dataset = rs2.open(name)
    assert (dataset.name, dataset.width, dataset.height) == (info["name"], info["width"],
                                                             info["height"])
    assert list(dataset.metadata.items()) == list(_entries_dict(info["metadata"]).items())
    assert [(c.number, c.description, c.polarization) for c in dataset.channels] == [
        (c["number"], c["description"], dict(c["metadata"])["Polarization"])
        for c in info["channels"]]
    assert dataset.gcps["points"] == info["gcps"]["points"]
    assert dataset.projection["transform"] == tuple(info["projection"]["transform"])
    assert (dataset.rpc, dataset.orbit, dataset.segments, dataset.files) == (
        info["rpc"], info["orbit"], info["segments"], info["files"])
    assert dataset.calibration_types == info["calibration_types"]
    np.testing.assert_array_equal(dataset.incidence, info["incidence"]["values"])
    assert dataset.text() + "\n" == run_tool("text", name)


def test_real_product_reads_as_the_tool_reads_it(real_product):
    window, size = (100, 200, 640, 480), (64, 48)
    expected = tool_read(real_product + "?c=sigma", window, size, real=True)
    with rs2.open(real_product, calibration="sigma") as dataset:
        assert [c.sample_type for c in dataset.channels] == [np.dtype(np.complex64)]
        np.testing.assert_array_equal(dataset.read(window=window, size=size, channels=[1]),
                                      as_samples(expected, np.complex64))


@pytest.mark.parametrize("pairs, expected", [
    ([("a", "1"), ("b", "2")], {"a": "1", "b": "2"}),
    ([("a", "1"), ("b", "2"), ("a", "3")], {"a": ["1", "3"], "b": "2"}),
    ([("a", "1"), ("a", "2"), ("a", "3")], {"a": ["1", "2", "3"]}),
])
def test_metadata_keeps_the_order_and_every_value_of_repeated_keys(pairs, expected):
    assert list(_entries_dict(pairs).items()) == list(expected.items())


@pytest.mark.parametrize("geosys, crs", [
    ("LONG      WGS84", "EPSG:4326"), ("UTM 10 U D000", "EPSG:32610"),
    ("UTM 17 M D000", "EPSG:32717"), ("UTM 61 U D000", None), ("PIXEL", None),
])
def test_coordinate_systems_name_their_crs_where_they_fix_one(geosys, crs):
    assert _crs(geosys) == crs


def test_every_name_form_of_the_tool_opens_the_same_dataset(products):
    xml = os.path.join(products["sgf"], "product.xml")
    names = [products["sgf"], xml, "file://" + xml, xml + "?c=sigma",
             xml + ":Calibration Type:Sigma Nought"]
    reads = [rs2.open(name).read(window=(0, 0, 4, 4), channels=1) for name in names]
    assert [r.dtype for r in reads] == [np.uint16] * 3 + [np.float32] * 2
    for first, other in ((0, 1), (0, 2), (3, 4)):
        np.testing.assert_array_equal(reads[first], reads[other])


@pytest.mark.parametrize("name, expected", [
    ("missing/product.xml", "cannot open missing/product.xml: no such file"),
    ("{empty}", "no product.xml in"),
])
def test_driver_errors_raise_rs2_error_with_the_tools_message(tmp_path, name, expected):
    name = name.format(empty=str(tmp_path))
    with pytest.raises(rs2.Error, match=expected) as raised:
        rs2.open(name)
    assert str(raised.value) in tool_failure("info", name)


@pytest.mark.parametrize("call, error, message", [
    (lambda d: d.read(window=(60, 0, 10, 10)), ValueError, "does not lie within"),
    (lambda d: d.read(window=(0, 0, 0, 10)), ValueError, "at least 1"),
    (lambda d: d.read(window=(0, 0, 10)), ValueError, "has 4 numbers"),
    (lambda d: d.read(window=(0, 0, 1.5, 10)), TypeError, "whole numbers"),
    (lambda d: d.read(size=(0, 4)), ValueError, "at least 1"),
    (lambda d: d.read(channels=3), ValueError, "channel 3 does not exist"),
    (lambda d: d.read(channels=[]), ValueError, "no channel"),
    (lambda d: d.read(channels=True), TypeError, "whole numbers"),
    (lambda d: (d.close(), d.read()), ValueError, "closed"),
    (lambda d: rs2.open(b"product.xml"), TypeError, "str or a path"),
    (lambda d: rs2.open(d.name, "delta"), ValueError, "sigma, beta, gamma"),
    (lambda d: rs2.open(d.name + "?c=beta", "sigma"), ValueError, "already chooses"),
])
def test_bad_arguments_raise_value_or_type_error(products, call, error, message):
    with pytest.raises(error, match=message):
        call(rs2.open(products["sgf"]))


def test_a_missing_image_fails_the_read_as_the_tool_fails_it(products, tmp_path):
    folder = tmp_path / "copy"
    shutil.copytree(products["sgf"], folder)
    os.remove(folder / "imagery_HV.tif")
    dataset = rs2.open(str(folder))
    np.testing.assert_array_equal(dataset.read(channels=1), rs2.open(products["sgf"]).read(channels=1))
    with pytest.raises(rs2.Error, match="imagery_HV.tif") as raised:
        dataset.read(channels=2)
    assert str(raised.value) in tool_failure("read", str(folder), "--window", "0", "0", "1", "1",
                                             "--channels", "2")


def test_a_calibration_that_cannot_be_applied_is_warned_of(tmp_path):
    run_tool("sample", str(tmp_path / "no_luts"), "--no-luts", "--size", "8x6")
    with pytest.warns(RuntimeWarning, match="not applied"):
        dataset = rs2.open(str(tmp_path / "no_luts"), calibration="sigma")
    assert dataset.read(channels=1).dtype == np.uint16


def test_version_is_the_projects():
    assert run_tool("--version").split()[-1] == rs2.__version__
