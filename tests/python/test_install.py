"""The package as users install it: cmake --install into the user's site,
an interpreter without numpy, and (with NUBREL_PIP_TEST=1, since it builds
the whole project again) pip install into a venv and pip wheel."""

import os
import subprocess
import sys

import numpy as np
import pytest

import nubrel
from conftest import picture

BUILD = os.path.normpath(os.path.join(os.path.dirname(nubrel.__file__), "..", ".."))
SOURCE = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = ("import sys, numpy, nubrel; sys.path.insert(0, %r); from conftest import picture; "
         "print(nubrel.__file__); sys.stdout.flush(); "
         "numpy.save(sys.stdout.buffer, nubrel.apply(picture(30, 40, 3), seed=5, repeats=2))") % os.path.dirname(__file__)


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "NUBREL_ADDON_PATH")}
    env.update(extra)
    return env


def check_apply(python, env, expected_root):
    """Runs apply in python; the package must come from expected_root and
    give the build tree's bytes."""
    import io
    done = subprocess.run([python, "-c", CHECK], capture_output=True, env=env, cwd="/", timeout=120)
    assert done.returncode == 0, done.stderr.decode()
    where, _, data = done.stdout.partition(b"\n")
    assert where.decode().startswith(expected_root), where
    got = np.load(io.BytesIO(data))
    assert np.array_equal(got, nubrel.apply(picture(30, 40, 3), seed=5, repeats=2))


def test_cmake_install_reaches_the_users_site(tmp_path):
    base = tmp_path / ".local"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(base)], check=True, capture_output=True)
    site = base / "lib" / ("python%d.%d" % sys.version_info[:2]) / "site-packages"
    assert (site / "nubrel" / "__init__.py").exists()
    check_apply(sys.executable, clean_env(PYTHONUSERBASE=str(base)), str(site))


def test_an_interpreter_without_numpy_is_told_what_to_install(tmp_path):
    source = tmp_path / "in.png"
    from PIL import Image
    Image.fromarray(picture(20, 20, 3)).save(source)
    code = ("import sys; sys.modules['numpy'] = None; import nubrel; "
            "nubrel.apply_file(sys.argv[1], sys.argv[2], seed=1); nubrel.apply([[1]])")
    done = subprocess.run([sys.executable, "-c", code, str(source), str(tmp_path / "out.png")],
                          capture_output=True, text=True, timeout=60)
    assert (tmp_path / "out.png").exists()  # files need no numpy
    last = done.stderr.strip().splitlines()[-1]
    assert last == ("ImportError: nubrel.apply needs numpy, which %s cannot import: install python3-numpy "
                    "(Debian) or 'pip install numpy' for it" % sys.executable)


@pytest.mark.skipif(os.environ.get("NUBREL_PIP_TEST") != "1", reason="builds the project again; NUBREL_PIP_TEST=1")
def test_pip_install_in_a_venv_and_pip_wheel(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    pip = [str(venv / "bin" / "python"), "-m", "pip", "--no-input", "--disable-pip-version-check"]
    subprocess.run(pip + ["install", "--no-build-isolation", SOURCE], check=True, cwd=tmp_path, env=clean_env())
    check_apply(str(venv / "bin" / "python"), clean_env(), str(venv / "lib"))
    shown = subprocess.run(pip + ["show", "nubrel"], capture_output=True, text=True, check=True).stdout
    assert "Name: nubrel" in shown and ("Version: " + nubrel.__version__) in shown
    version = subprocess.run([str(venv / "bin" / "python"), "-c",
                              "import importlib.metadata as m; print(m.version('nubrel'))"],
                             capture_output=True, text=True, check=True).stdout.strip()
    assert version == nubrel.__version__
    subprocess.run(pip + ["wheel", "--no-build-isolation", "--no-deps", "-w", str(tmp_path / "wheels"), SOURCE],
                   check=True, cwd=tmp_path, env=clean_env())
    assert [w for w in os.listdir(tmp_path / "wheels") if w.startswith("nubrel-") and w.endswith(".whl")]
