"""rs2.open and Dataset against the rs2 tool: pixels, sample types,
descriptions, errors and pickling."""

import collections
import os
import pickle
import shutil

import numpy as np
import pytest

import rs2
from rs2._dataset import _entries_dict
from conftest import run_tool, tool_failure, tool_info, tool_read


def as_samples(words, dtype):
    """The tool's words as samples of dtype: pairs become complex."""
    if np.dtype(dtype).kind == "c":
        return words[..., 0] + 1j * words[..., 1]
    return words[..., 0]


# product, calibration, window, size, channels, expected sample type
READS = [
    ("sgf", None, (0, 0, 67, 45), None, [1, 2], np.uint16),
    ("sgf", None, (5, 7, 20, 11), (7, 4), [2], np.uint16),
    ("sgf", "sigma", (0, 0, 67, 45), None, [1, 2], np.float32),
    ("sgf", "gamma", (3, 1, 60, 40), (13, 9), [1], np.float32),
    ("slc", None, (0, 0, 37, 29), None, [1, 2], np.complex64),
    ("slc", None, (2, 3, 30, 20), (6, 5), [2], np.complex64),
    ("slc", "beta", (0, 0, 37, 29), None, [1, 2], np.complex64),
    ("slc", "sigma", (1, 1, 35, 27), (12, 9), [2, 1], np.complex64),
]


@pytest.mark.parametrize("product, calibration, window, size, channels, dtype", READS)
def test_read_gives_the_tools_pixels_in_the_sample_type_of_the_channel(
        products, product, calibration, window, size, channels, dtype):
    name = products[product] + (f"?c={calibration}" if calibration else "")
    expected = as_samples(tool_read(name, window, size, channels, real=np.dtype(dtype).kind == "c"),
                          dtype)
    with rs2.open(products[product], calibration=calibration) as dataset:
        pixels = dataset.read(window=window, size=size, channels=channels)
        single = dataset.read(window=window, size=size, channels=channels[0])
    assert pixels.dtype == dtype and pixels.flags.c_contiguous
    np.testing.assert_array_equal(pixels, expected)
    np.testing.assert_array_equal(single, expected[0])


def test_read_defaults_to_every_channel_of_the_whole_raster(products):
    with rs2.open(products["sgf"]) as dataset:
        pixels = dataset.read()
    assert pixels.shape == (2, 45, 67)
    np.testing.assert_array_equal(pixels, tool_read(products["sgf"], (0, 0, 67, 45),
                                                    channels=(1, 2))[..., 0])


@pytest.fixture(params=["sgf", "slc", "real"])
def described_name(request, products):
    if request.param == "real":
        return request.getfixturevalue("real_product")
    return products[request.param] + "?c=sigma"


def test_descriptions_match_rs2_info(described_name):
    name = described_name
    info = tool_info(name)
    dataset = rs2.open(name)
    assert (dataset.name, dataset.width, dataset.height) == (info["name"], info["width"],
                                                             info["height"])
    assert list(dataset.metadata.items()) == list(_entries_dict(info["metadata"]).items())
    assert [(c.number, c.description) for c in dataset.channels] == [
        (c["number"], c["description"]) for c in info["channels"]]
    assert [c.polarization for c in dataset.channels] == [
        dict(c["metadata"])["Polarization"] for c in info["channels"]]
    assert dataset.gcps["points"] == info["gcps"]["points"]
    assert dataset.projection["transform"] == tuple(info["projection"]["transform"])
    assert (dataset.rpc, dataset.orbit, dataset.segments, dataset.files) == (
        info["rpc"], info["orbit"], info["segments"], info["files"])
    assert dataset.calibration_types == info["calibration_types"]
    np.testing.assert_array_equal(dataset.incidence, info["incidence"]["values"])
    assert dataset.text() + "\n" == run_tool("text", name)


def test_real_product_reads_as_the_tool_reads_it(real_product):
    window, size = (100, 200, 640, 480), (64, 48)
    expected = as_samples(tool_read(real_product + "?c=sigma", window, size, real=True),
                          np.complex64)
    with rs2.open(real_product, calibration="sigma") as dataset:
        assert [c.sample_type for c in dataset.channels] == [np.dtype(np.complex64)]
        np.testing.assert_array_equal(dataset.read(window=window, size=size, channels=[1]),
                                      expected)


@pytest.mark.parametrize("pairs, expected", [
    ([], {}),
    ([("a", "1"), ("b", "2")], {"a": "1", "b": "2"}),
    ([("a", "1"), ("b", "2"), ("a", "3")], {"a": ["1", "3"], "b": "2"}),
    ([("a", "1"), ("a", "2"), ("a", "3")], {"a": ["1", "2", "3"]}),
])
def test_metadata_keeps_the_order_and_every_value_of_repeated_keys(pairs, expected):
    entries = _entries_dict(pairs)
    assert isinstance(entries, collections.OrderedDict)
    assert list(entries.items()) == list(expected.items())


def test_projection_names_the_crs_of_its_coordinate_system(products):
    with rs2.open(products["sgf"]) as dataset:
        projection, gcps = dataset.projection, dataset.gcps
    # The generated scene lies at 49.2 N, 123.5 W: UTM zone 10 north.
    assert projection["geosys"].startswith("UTM 10")
    assert projection["crs"] == "EPSG:32610"
    assert gcps["crs"] == "EPSG:4326"


def names_of_a_product(folder):
    xml = os.path.join(folder, "product.xml")
    return [folder, xml, xml + "?c=sigma", xml + ":Calibration Type:Sigma Nought",
            "file://" + xml]


def test_every_name_form_of_the_tool_opens_the_same_dataset(products):
    names = names_of_a_product(products["sgf"])
    sizes = set()
    for name in names:
        with rs2.open(name) as dataset:
            sizes.add((dataset.width, dataset.height, len(dataset.channels)))
    assert sizes == {(67, 45, 2)}
    calibrated = [rs2.open(name).read(window=(0, 0, 4, 4), channels=1) for name in names[2:4]]
    np.testing.assert_array_equal(calibrated[0], calibrated[1])
    assert calibrated[0].dtype == np.float32


@pytest.mark.parametrize("name, expected", [
    ("missing/product.xml", "cannot open missing/product.xml: no such file"),
    ("{empty}", "no product.xml in"),
])
def test_driver_errors_raise_rs2_error_with_the_tools_message(tmp_path, name, expected):
    name = name.format(empty=str(tmp_path))
    with pytest.raises(rs2.Error) as raised:
        rs2.open(name)
    assert expected in str(raised.value)
    assert str(raised.value) in tool_failure("info", name)


@pytest.mark.parametrize("call, error, message", [
    (lambda d: d.read(window=(60, 0, 10, 10)), ValueError, "does not lie within"),
    (lambda d: d.read(window=(-1, 0, 10, 10)), ValueError, "does not lie within"),
    (lambda d: d.read(window=(0, 0, 0, 10)), ValueError, "at least 1"),
    (lambda d: d.read(window=(0, 0, 10)), ValueError, "has 4 numbers"),
    (lambda d: d.read(window=(0, 0, 1.5, 10)), TypeError, "whole numbers"),
    (lambda d: d.read(window="0 0 1 1"), TypeError, "sequence"),
    (lambda d: d.read(size=(0, 4)), ValueError, "at least 1"),
    (lambda d: d.read(channels=3), ValueError, "channel 3 does not exist"),
    (lambda d: d.read(channels=[]), ValueError, "no channel"),
    (lambda d: d.read(channels=True), TypeError, "whole numbers"),
])
def test_bad_arguments_raise_value_or_type_error(products, call, error, message):
    with rs2.open(products["sgf"]) as dataset:
        with pytest.raises(error, match=message):
            call(dataset)


@pytest.mark.parametrize("arguments, error, message", [
    ((b"product.xml",), TypeError, "str or a path"),
    (("",), ValueError, "empty"),
    (("{sgf}", "delta"), ValueError, "sigma, beta, gamma"),
    (("{sgf}", 1), TypeError, "sigma, beta, gamma"),
    (("{sgf}/product.xml?c=beta", "sigma"), ValueError, "already chooses"),
])
def test_bad_names_and_calibrations_raise_value_or_type_error(products, arguments, error,
                                                              message):
    arguments = [a.format(**products) if isinstance(a, str) else a for a in arguments]
    with pytest.raises(error, match=message):
        rs2.open(*arguments)


def test_a_missing_image_fails_the_read_as_the_tool_fails_it(products, tmp_path):
    folder = tmp_path / "copy"
    shutil.copytree(products["sgf"], folder)
    os.remove(folder / "imagery_HV.tif")
    with rs2.open(str(folder)) as dataset:
        np.testing.assert_array_equal(dataset.read(channels=1), rs2.open(products["sgf"]).read(
            channels=1))
        with pytest.raises(rs2.Error, match="imagery_HV.tif") as raised:
            dataset.read(channels=2)
    assert str(raised.value) in tool_failure("read", str(folder), "--window", "0", "0", "1", "1",
                                             "--channels", "2")


def test_a_calibration_that_cannot_be_applied_is_warned_of(products, tmp_path):
    folder = tmp_path / "no_luts"
    run_tool("sample", str(folder), "--no-luts", "--size", "8x6")
    with pytest.warns(RuntimeWarning, match="not applied"):
        dataset = rs2.open(str(folder), calibration="sigma")
    assert dataset.read(channels=1).dtype == np.uint16


def test_a_closed_dataset_refuses_use(products):
    dataset = rs2.open(products["sgf"])
    dataset.close()
    with pytest.raises(ValueError, match="closed"):
        dataset.read()


def test_a_dataset_pickles_as_its_name_and_calibration(products):
    dataset = rs2.open(products["slc"], calibration="sigma")
    copy = pickle.loads(pickle.dumps(dataset))
    assert copy.calibration == "sigma" and copy.name == dataset.name
    np.testing.assert_array_equal(copy.read(), dataset.read())


def test_version_is_the_projects(products):
    assert run_tool("--version").split()[-1] == rs2.__version__
