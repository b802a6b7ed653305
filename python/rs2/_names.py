"""Dataset names with a calibration choice, formed as the rs2 tool forms them.

A name chooses a calibration by a "c" member of its query ("?c=sigma") or by
a ":Calibration Type:" suffix; `calibration=` adds the first form, and a name
may carry one choice only.
"""

import os

CALIBRATIONS = ("sigma", "beta", "gamma")


def _chooses_calibration(name):
    lower = name.lower()
    query = lower.find("?")
    if query >= 0 and "&c=" in "&" + lower[query + 1:]:
        return True
    return ":calibration type:" in lower


def dataset_name(name):
    """The name as text; paths (os.PathLike) are accepted, bytes are not."""
    if isinstance(name, os.PathLike):
        name = os.fspath(name)
    if not isinstance(name, str):
        raise TypeError(f"a dataset name is a str or a path, not {type(name).__name__}")
    if not name:
        raise ValueError("the dataset name is empty")
    return name


def calibration_choice(calibration):
    """None, or the lower-case calibration (sigma, beta, gamma)."""
    if calibration is None:
        return None
    if not isinstance(calibration, str):
        raise TypeError(f"calibration is one of {', '.join(CALIBRATIONS)} or None, "
                        f"not {type(calibration).__name__}")
    choice = calibration.lower()
    if choice not in CALIBRATIONS:
        raise ValueError(f"calibration is one of {', '.join(CALIBRATIONS)} or None, "
                         f"not {calibration!r}")
    return choice


def name_with_calibration(name, calibration):
    """The name that opens `name` calibrated as chosen (see above)."""
    name = dataset_name(name)
    choice = calibration_choice(calibration)
    if choice is None:
        return name
    if _chooses_calibration(name):
        raise ValueError(f"the name {name} already chooses a calibration; give one choice only")
    separator = "&" if "?" in name else "?"
    return f"{name}{separator}c={choice}"
