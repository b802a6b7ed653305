"""One whole channel read through rs2.open(...).read(): the Python side of
channel_read_bench (ChannelReadBench.cpp), timed the same way: each
repetition opens the dataset and reads the channel into a new array. Prints
the median wall time of the repetitions after one warm-up read.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/read_bench.py NAME CHANNEL [REPETITIONS]
"""

import statistics
import sys
import time

import rs2


def seconds_to_read(name, channel):
    start = time.perf_counter()
    pixels = rs2.open(name).read(channels=channel)
    elapsed = time.perf_counter() - start
    assert pixels.size > 0
    return elapsed


def main():
    name, channel = sys.argv[1], int(sys.argv[2])
    repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    seconds_to_read(name, channel)  # warms the page cache
    print(f"{statistics.median(seconds_to_read(name, channel) for _ in range(repetitions)):.4f}")


if __name__ == "__main__":
    main()
