"""Mean Sigma Nought of both channels of a dual-polarization product on a
Dask LocalCluster of 1 and then 2 worker processes (one thread each): the
scaling of the rs2 xarray backend across processes. The lazy dataset and its
task graph are built once; each cluster first computes it once to start its
workers and open the dataset in them, then times REPETITIONS computations;
prints the median seconds of each and their ratio.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/dask_scaling.py NAME [REPETITIONS] [LINES]

LINES is the chunk height (chunks span whole lines, which the driver reads
from the image's strips without waste); default 2000.
"""

import statistics
import sys
import time

from dask.distributed import Client, LocalCluster

import rs2


def mean_sigma_nought(name, lines):
    ds = rs2.open_dataset(name, calibration="sigma", chunks={"line": lines, "pixel": -1})
    return [ds[channel].data.mean(dtype="float64") for channel in ds.data_vars]


def scheduler_tasks(dask_scheduler):
    return len(dask_scheduler.tasks)


def seconds_to_compute(client, lazy_means):
    """One computation from a cluster that holds no result: the scheduler
    keeps the results of a graph until it has forgotten them, and would
    answer the same graph from memory."""
    while client.run_on_scheduler(scheduler_tasks):
        time.sleep(0.01)
    start = time.perf_counter()
    futures = client.compute(lazy_means)
    means = client.gather(futures)
    seconds = time.perf_counter() - start
    del futures
    return seconds, means


def median_seconds(workers, lazy_means, repetitions):
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        _, means = seconds_to_compute(client, lazy_means)
        seconds = [seconds_to_compute(client, lazy_means)[0] for _ in range(repetitions)]
    return statistics.median(seconds), means


def main():
    name = sys.argv[1]
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    lines = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    lazy_means = mean_sigma_nought(name, lines)
    one, means_one = median_seconds(1, lazy_means, repetitions)
    two, means_two = median_seconds(2, lazy_means, repetitions)
    assert means_one == means_two, (means_one, means_two)
    print(f"chunks: {lines} lines x whole width; means {[float(m) for m in means_one]}")
    print(f"1 worker process {one:.3f} s; 2 worker processes {two:.3f} s; "
          f"speed-up {one / two:.2f}x   (target >= 1.6)")


if __name__ == "__main__":
    main()
