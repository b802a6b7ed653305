"""Read RADARSAT-2 products into numpy, xarray and Dask.

    import rs2
    with rs2.open("product_folder", calibration="sigma") as dataset:
        sigma0 = dataset.read(channels=1)          # float32 (lines, pixels)
    ds = rs2.open_dataset("product_folder", calibration="sigma",
                          chunks={"line": 2000, "pixel": 2000})
    ds.HH.mean().compute()

rs2.open gives a Dataset (see rs2._dataset for the sample types of read());
rs2.open_dataset and xr.open_dataset(name, engine="rs2") give an
xarray.Dataset read lazily (see rs2._backend). Errors of the driver raise
rs2.Error with its message; bad arguments raise ValueError or TypeError.

The host serves one call at a time in a process, under a lock every call
takes; parallel work runs in several processes, such as Dask worker processes.
"""

from ._rs2 import Error, __version__
from ._dataset import Channel, Dataset, open
from ._backend import Rs2BackendEntrypoint, open_dataset

__all__ = ["Channel", "Dataset", "Error", "Rs2BackendEntrypoint", "__version__", "open",
           "open_dataset"]
