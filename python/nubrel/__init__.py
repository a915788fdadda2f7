"""Nubrel: the look of a woven pile surface, for numpy arrays and picture files.

    import numpy, nubrel
    from PIL import Image
    out = nubrel.apply(numpy.asarray(Image.open("photo.png")), depth=30, seed=7)

apply() works on arrays, apply_file() on PNG, JPEG, TIFF and WebP files
(formats() lists them), info() and defaults() describe the add-on; nubrel.batch spreads many pictures over a
Dask cluster (python3 -m nubrel.batch --help).

Runs are serialised within one process: the add-on keeps process-wide
state (its random numbers among it), so calls from several threads wait for
each other. To run pictures in parallel use processes: a multiprocessing
pool calling apply_file, or nubrel.batch; one run already uses every CPU.
"""

from ._errors import (AddOnError, DataError, Error, InputError, OutputError,
                      StoreError, UsageError)
from ._nubrel import (__version__, apply, apply_file, defaults, formats, info,
                      presets, resolve_settings)

__all__ = [
    "apply", "apply_file", "formats", "info", "defaults", "resolve_settings", "presets",
    "Error", "UsageError", "DataError", "InputError", "OutputError",
    "AddOnError", "StoreError",
]
