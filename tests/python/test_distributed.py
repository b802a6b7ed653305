# Reads on a Dask cluster of two worker processes give what a direct read
# gives: the workers open the datasets themselves from the pickled names.

import numpy as np
import pytest
from dask.distributed import Client, LocalCluster

import rs2


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as connected:
        yield connected


def kept_datasets():
    import rs2._cache
    return sorted(rs2._cache._open)


def test_cluster_results_equal_a_direct_read(products, client):
    ds = rs2.open_dataset(products["sgf"], calibration="sigma",
                          chunks={"line": 16, "pixel": 24})
    direct = rs2.open(products["sgf"], calibration="sigma").read()
    client.run(rs2._cache.clear)

    mean = ds.HH.data.mean(dtype=np.float64).compute()
    assert mean == pytest.approx(direct[0].mean(dtype=np.float64), rel=1e-12)

    # A multilooked block mean: 4 x 4 looks of the HV channel.
    looks = ds.HV.coarsen(line=4, pixel=4, boundary="trim").mean().compute()
    lines, pixels = looks.shape
    expected = direct[1, :lines * 4, :pixels * 4].reshape(lines, 4, pixels, 4).mean(axis=(1, 3))
    np.testing.assert_allclose(looks.values, expected, rtol=1e-6)

    window = ds.HV[5:37, 11:60].compute()
    np.testing.assert_array_equal(window.values, direct[1, 5:37, 11:60])

    # The workers read: each kept the dataset open for its next chunk.
    opened = client.run(kept_datasets)
    assert len(opened) == 2
    assert any(keys == [(products["sgf"], "sigma")] for keys in opened.values())
