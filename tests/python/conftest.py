"""Shared fixtures: the built command, pictures made on the spot, and the
command's output for comparison."""

import os
import subprocess
import tempfile

import numpy as np
import pytest
from PIL import Image

# A store of the tests' own unless CTest named one, before nubrel reads it.
os.environ.setdefault("LIBPREFS_DB", os.path.join(tempfile.mkdtemp(prefix="nubrel-pytest-"), "prefs.sqlite"))

import nubrel  # noqa: E402


def nubrel_bin():
    path = os.environ.get("NUBREL_BIN")
    if not path:
        here = os.path.dirname(os.path.abspath(nubrel.__file__))
        path = os.path.normpath(os.path.join(here, "..", "..", "bin", "nubrel"))
    return path


def picture(height, width, channels, seed=5):
    """A picture with structure and noise, so that shifts and grain show."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    base = ((x * 7 + y * 3) % 256).astype(np.int32)
    shape = (height, width) if channels == 0 else (height, width, channels)
    noise = rng.integers(-40, 40, size=shape)
    if channels:
        base = base[..., None]
    return np.clip(base + noise, 0, 255).astype(np.uint8)


def run_command(*args, check=True):
    return subprocess.run([nubrel_bin(), *map(str, args)], capture_output=True, text=True, check=check)


def command_result(tmp_path, pixels, *args):
    """What 'nubrel apply' writes for pixels, as an array of the same shape."""
    src = tmp_path / "command-in.png"
    dst = tmp_path / "command-out.png"
    Image.fromarray(pixels.squeeze(-1) if pixels.ndim == 3 and pixels.shape[2] == 1 else pixels).save(src)
    run_command("apply", "-q", src, dst, *args)
    result = np.asarray(Image.open(dst))
    return result.reshape(pixels.shape)


@pytest.fixture
def temp_files(tmp_path):
    """Lists the files of a folder, hidden ones (temporaries) included."""
    def listing(folder=tmp_path):
        return sorted(p.name for p in folder.iterdir())
    return listing
