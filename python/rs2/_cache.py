"""The datasets this process keeps open for the lazy arrays that read them.

Lazy arrays carry only a dataset's name and calibration, so that they pickle
small and read wherever they are unpickled: each process (a Dask worker, the
client) opens a dataset the first time one of its arrays is read and keeps it
for the next read. A few datasets stay open per process, the ones used last;
one dropped from the cache closes when no read uses it any more.
"""

import collections
import threading

from ._dataset import Dataset

MAX_OPEN = 8  # datasets per process: each holds its images and tables open

_lock = threading.Lock()
_open = collections.OrderedDict()  # (name, calibration) -> Dataset, oldest first


def dataset(name, calibration):
    """The open dataset of that name and calibration, opened on first use."""
    key = (name, calibration)
    with _lock:
        found = _open.get(key)
        if found is not None:
            _open.move_to_end(key)
            return found
    # Opened outside the cache's lock: opening takes time, and the host lock
    # already keeps the host to one call at a time.
    opened = Dataset(name, calibration)
    with _lock:
        found = _open.setdefault(key, opened)
        _open.move_to_end(key)
        while len(_open) > MAX_OPEN:
            _open.popitem(last=False)
    return found


def clear():
    """Forgets every kept dataset (they close once no read uses them)."""
    with _lock:
        _open.clear()
