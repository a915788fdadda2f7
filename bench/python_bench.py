#!/usr/bin/python3
"""Speed of the Python package against the command, as ratios in one run.

1. nubrel.apply on a 4000 x 3000 RGB array against the add-on's own run on
   the same pixels (the effect's time in 'nubrel apply --verbose'), the two
   in turns in each round: min, median and max of each and of the ratio (the
   copy into the add-on's bitmap and the thread hand-over are the
   difference).
2. python3 -m nubrel.batch over 200 pictures of 1000 x 1000 on a local
   cluster of N workers against 'nubrel apply -o DIR -j N' on the same
   pictures, both timed whole by hyperfine.

    PYTHONPATH=build/python taskset -c 10 /usr/bin/python3 bench/python_bench.py --only array
    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--workers N] [--pictures 200]

Pin the array comparison to a core or two; only the ratios mean anything,
beside the load average printed with them.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

import nubrel


def command():
    here = os.path.dirname(os.path.abspath(nubrel.__file__))
    return os.environ.get("NUBREL_BIN") or os.path.normpath(os.path.join(here, "..", "..", "bin", "nubrel"))


def textured(height, width, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    base = ((x // 7 + y // 5) % 256).astype(np.int16)[..., None]
    return np.clip(base + rng.integers(-30, 30, (height, width, 3)), 0, 255).astype(np.uint8)


def spread(values):
    return "min %.3f / median %.3f / max %.3f" % (min(values), statistics.median(values), max(values))


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def array_ratio(work, rounds):
    """nubrel.apply against the add-on's own run on the same pixels (the
    effect's time in 'nubrel apply -v'), the two taken in turns in each
    round, and each call against the effect's time within that call."""
    pixels = textured(3000, 4000, 1)
    src = os.path.join(work, "big.png")
    Image.fromarray(pixels).save(src, compress_level=1)
    nubrel.apply(pixels, seed=1)  # loads the add-on, touches the pages
    module, effect, inside = [], [], []
    for _ in range(rounds):
        done = subprocess.run([command(), "apply", "-q", "-v", "--seed", "1", src, os.path.join(work, "big-out.png")],
                              capture_output=True, text=True, check=True)
        effect.append(float(re.search(r"effect ([0-9.]+) s", done.stderr).group(1)))
        start = time.perf_counter()
        nubrel.apply(pixels, seed=1)
        module.append(time.perf_counter() - start)
        inside.append(module[-1] / nubrel._nubrel._last_effect_seconds())
    ratios = [m / e for m, e in zip(module, effect)]
    print("apply on 4000 x 3000 RGB, %d rounds, %s:" % (rounds, load()))
    print("  nubrel.apply          %s s" % spread(module))
    print("  the add-on's own run  %s s (the effect in nubrel apply -v)" % spread(effect))
    print("  ratio in each round   %s (goal <= 1.1); of the medians %.3f"
          % (spread(ratios), statistics.median(module) / statistics.median(effect)))
    # The same call's own effect time: free of the noise between processes.
    print("  each call against the effect within it: %s" % spread(inside))
    return statistics.median(ratios)


def batch_ratio(work, workers, pictures, runs):
    src = os.path.join(work, "src")
    os.makedirs(src)
    for i in range(pictures):
        Image.fromarray(textured(1000, 1000, i)).save(os.path.join(src, "p%03d.png" % i), compress_level=1)
    out_batch, out_cli = os.path.join(work, "out-batch"), os.path.join(work, "out-cli")
    python = sys.executable
    batch = "%s -m nubrel.batch -q --seed 1 --workers %d %s %s" % (python, workers, src, out_batch)
    cli = "%s apply -q --seed 1 -j %d -o %s %s/*.png" % (command(), workers, out_cli, src)
    # One hyperfine run of each command per round, so that both meet the
    # same load on a shared machine; the first round warms the caches.
    batch_times, cli_times = [], []
    for round_ in range(runs + 1):
        report = os.path.join(work, "hyperfine-%d.json" % round_)
        subprocess.run(["hyperfine", "--shell=bash", "-r", "1", "--style", "none",
                        "--prepare", "rm -rf %s %s && mkdir -p %s" % (out_batch, out_cli, out_cli),
                        "--export-json", report, "-n", "nubrel.batch", batch, "-n", "nubrel apply -j", cli],
                       check=True, stdout=subprocess.DEVNULL)
        with open(report) as f:
            results = {r["command"]: r["mean"] for r in json.load(f)["results"]}
        if round_ > 0:
            batch_times.append(results["nubrel.batch"])
            cli_times.append(results["nubrel apply -j"])
    b, c = statistics.median(batch_times), statistics.median(cli_times)
    print("batch of %d pictures of 1000 x 1000 on %d workers: nubrel.batch %.2f s, nubrel apply -j %.2f s "
          "(medians of %d): ratio %.3f (goal <= 1.3); fastest %.2f s / %.2f s: ratio %.3f"
          % (pictures, workers, b, c, runs, b / c, min(batch_times), min(cli_times),
             min(batch_times) / min(cli_times)))
    return b / c


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--pictures", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=15, help="rounds of the array comparison")
    parser.add_argument("--runs", type=int, default=5, help="rounds of the batch comparison")
    parser.add_argument("--only", choices=("array", "batch"))
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="nubrel-bench-")
    os.environ.setdefault("LIBPREFS_DB", os.path.join(work, "prefs.sqlite"))
    try:
        if args.only != "batch":
            array_ratio(work, args.rounds)
        if args.only != "array":
            batch_ratio(work, args.workers, args.pictures, args.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
