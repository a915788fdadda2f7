"""Presets from Python: listed as every host sees them, and a preset's run
gives the bytes of the command's run with its values given."""

import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import nubrel
from conftest import picture, run_command
from nubrel import batch

MINE = dict(depth=41, noise=17, max_shift=2, repeats=3)


@pytest.fixture(scope="module")
def mine():
    run_command("preset", "delete", "pymine", check=False)
    run_command("preset", "save", "pymine", "--depth", "41", "--noise", "17", "--max-shift", "2", "--repeats", "3",
                "--seed", "9")
    return "pymine"


def test_presets_lists_the_built_in_and_the_saved(mine):
    presets = {p["name"]: p for p in nubrel.presets()}
    assert presets["linen"]["builtin"] and presets["linen"]["seed"] is None
    assert presets["burlap"]["settings"]["depth"] > presets["batiste"]["settings"]["depth"]
    assert presets[mine] == {"name": mine, "builtin": False, "settings": MINE, "seed": 9}


def test_apply_with_a_preset_is_the_run_with_its_values(mine, tmp_path):
    pixels = picture(30, 40, 3)
    by_preset = nubrel.apply(pixels, preset="PyMine")
    assert np.array_equal(by_preset, nubrel.apply(pixels, seed=9, **MINE))
    # The command gives the same bytes for the same preset.
    Image.fromarray(pixels).save(tmp_path / "in.png")
    run_command("apply", "-q", "--preset", mine, tmp_path / "in.png", tmp_path / "cli.png")
    assert np.array_equal(np.asarray(Image.open(tmp_path / "cli.png")), by_preset)
    nubrel.apply_file(tmp_path / "in.png", tmp_path / "py.png", preset=mine)
    assert (tmp_path / "py.png").read_bytes() == (tmp_path / "cli.png").read_bytes()
    # A keyword given wins over the preset, and so does a seed.
    assert np.array_equal(nubrel.apply(pixels, preset=mine, noise=60, seed=3),
                          nubrel.apply(pixels, seed=3, **dict(MINE, noise=60)))
    assert nubrel.resolve_settings(preset=mine, depth=5) == dict(MINE, depth=5)


def test_a_wrong_preset_is_refused():
    with pytest.raises(nubrel.UsageError, match='no preset "nothing such"'):
        nubrel.apply(picture(8, 8, 0), preset="nothing such")
    with pytest.raises(TypeError, match="preset must be a str"):
        nubrel.apply(picture(8, 8, 0), preset=3)


def test_batch_takes_a_preset(mine, tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    Image.fromarray(picture(20, 30, 3)).save(src / "a.png")
    dst = tmp_path / "dst"
    done = subprocess.run([sys.executable, "-m", "nubrel.batch", str(src), str(dst), "--workers", "1",
                           "--preset", mine, "--verbose"], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "seed 9, depth 41, noise 17, max_shift 2, repeats 3" in done.stderr
    nubrel.apply_file(src / "a.png", tmp_path / "serial.png", seed=batch.picture_seed(9, "a.png"), **MINE)
    assert (dst / "a.png").read_bytes() == (tmp_path / "serial.png").read_bytes()
