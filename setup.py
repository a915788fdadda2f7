"""Builds the nubrel Python package with CMake (see pyproject.toml).

The project is configured in a build folder of its own, built, and
installed into a staging folder with the package's folder as the libraries'
folder, so that the module finds the libraries and the add-on inside the
package. The staged package is what the wheel holds. NUBREL_CMAKE_ARGS adds
options to the configure step, NUBREL_BUILD_JOBS the build's parallelism.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt")) as cmake:
        found = re.search(r"project\(\s*Nubrel\s+VERSION\s+([0-9.]+)", cmake.read())
    if not found:
        raise RuntimeError("CMakeLists.txt: no project(Nubrel VERSION ...) line")
    return found.group(1)


class BuildWithCMake(build_py):
    """Builds and stages the package, then copies it into build_lib."""

    def run(self):
        work = os.path.abspath(os.path.join(self.build_lib, "..", "nubrel-cmake"))
        staging = os.path.join(work, "staging")
        shutil.rmtree(staging, ignore_errors=True)
        configure = ["cmake", "-S", HERE, "-B", os.path.join(work, "build"), "-DCMAKE_BUILD_TYPE=Release",
                     "-DNUBREL_BUILD_TESTS=OFF", "-DNUBREL_BUILD_BENCH=OFF",
                     "-DPython_EXECUTABLE=" + sys.executable,
                     "-DNUBREL_PYTHON_INSTALL_DIR=pkg", "-DCMAKE_INSTALL_LIBDIR=pkg/nubrel/lib"]
        configure += shlex.split(os.environ.get("NUBREL_CMAKE_ARGS", ""))
        jobs = os.environ.get("NUBREL_BUILD_JOBS", str(min(6, os.cpu_count() or 1)))
        for command in (configure,
                        ["cmake", "--build", os.path.join(work, "build"), "-j", jobs],
                        ["cmake", "--install", os.path.join(work, "build"), "--prefix", staging]):
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL if "--install" in command else None)
        target = os.path.join(self.build_lib, "nubrel")
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(os.path.join(staging, "pkg", "nubrel"), target, symlinks=False)


class BinaryDistribution(Distribution):
    """A wheel for this platform and interpreter: the package holds a module."""

    def has_ext_modules(self):
        return True


setup(
    version=project_version(),
    packages=["nubrel"],
    package_dir={"nubrel": "python/nubrel"},
    cmdclass={"build_py": BuildWithCMake},
    distclass=BinaryDistribution,
    zip_safe=False,
    # Apart from the CMake build folders (build/ among them), whose lib/
    # setuptools' own build/lib would share.
    options={"build": {"build_base": "build-pip"}},
)
