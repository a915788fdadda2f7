#!/usr/bin/python3
"""Throughput of python3 -m nubrel.batch against 'nubrel apply -o DIR -j N'
on the same pictures and the same pinned cores, as ratios in one run.

Each round runs the command and then the batch (the order alternating round
by round), each timed whole from outside; the local cluster's start-up
(a cluster of N workers started and closed with nothing to do) is measured
apart and shown beside the figures, and the batch's time less it gives the
second ratio. The load average is printed with every figure.

    PYTHONPATH=build/python /usr/bin/python3 bench/batch_bench.py \\
        [--cores 0-3] [--workers 4] [--pictures 200] [--small 0] [--rounds 3]

--pictures N: N pictures of 0.6 to 1 megapixel; --small N: N of 16 x 16.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

import nubrel

STARTUP = ("import logging, sys, dask\n"
           "import nubrel.batch\n"
           "from dask.distributed import Client, LocalCluster\n"
           "if __name__ == '__main__':\n"
           "    n = int(sys.argv[1])\n"
           "    dask.config.set({'distributed.worker.multiprocessing-method': 'fork'})\n"
           "    with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, host='127.0.0.1',\n"
           "                      dashboard_address=None, silence_logs=logging.ERROR) as c, Client(c) as client:\n"
           "        client.wait_for_workers(n)\n")


def command():
    here = os.path.dirname(os.path.abspath(nubrel.__file__))
    return os.environ.get("NUBREL_BIN") or os.path.normpath(os.path.join(here, "..", "..", "bin", "nubrel"))


def cores_of(text):
    cores = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores += range(int(first), int(last or first) + 1)
    return cores


def make_pictures(folder, count, small):
    os.makedirs(folder)
    rng = np.random.default_rng(1)
    for i in range(count):
        if small:
            height = width = 16
        else:
            height, width = int(rng.integers(750, 1001)), int(rng.integers(800, 1001))
        y, x = np.mgrid[0:height, 0:width]
        base = ((x // 7 + y // 5 + i) % 256).astype(np.int16)[..., None]
        pixels = np.clip(base + rng.integers(-30, 30, (height, width, 3)), 0, 255).astype(np.uint8)
        Image.fromarray(pixels).save(os.path.join(folder, "p%05d.png" % i), compress_level=1)
    return sorted(os.path.join(folder, name) for name in os.listdir(folder))


def timed(argv, cores, env=None):
    """Seconds argv took, run on cores."""
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                   preexec_fn=lambda: os.sched_setaffinity(0, cores))
    return time.perf_counter() - start


def load():
    return "load %s" % " ".join(open("/proc/loadavg").read().split()[:3])


def spread(values):
    return "min %.2f median %.2f max %.2f" % (min(values), statistics.median(values), max(values))


def measure(work, pictures, cores, workers, rounds):
    out = os.path.join(work, "out")
    src = os.path.dirname(pictures[0])
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(nubrel.__file__))))
    sides = {
        "command": [command(), "apply", "-q", "--seed", "1", "-o", out, "-j", str(workers)] + pictures,
        "batch": [sys.executable, "-m", "nubrel.batch", src, out, "-q", "--seed", "1", "--workers", str(workers)],
    }
    times = {"command": [], "batch": [], "start-up": []}
    for round_ in range(rounds):
        order = ["command", "batch"] if round_ % 2 == 0 else ["batch", "command"]
        for side in order:
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            times[side].append(timed(sides[side], cores, env))
            print("  round %d %-8s %6.2f s  (%s)" % (round_ + 1, side, times[side][-1], load()), flush=True)
        times["start-up"].append(timed([sys.executable, "-c", STARTUP, str(workers)], cores, env))
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cores", default=None, help="the cores to pin to (default: the first --workers)")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--pictures", type=int, default=200)
    parser.add_argument("--small", type=int, default=0)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    cores = cores_of(args.cores) if args.cores else sorted(os.sched_getaffinity(0))[:args.workers]
    work = tempfile.mkdtemp(prefix="nubrel-batch-bench-")
    try:
        small = args.small > 0
        pictures = make_pictures(os.path.join(work, "src"), args.small if small else args.pictures, small)
        print("%d pictures (%s), %d workers on cores %s, %s" % (len(pictures), "16 x 16" if small else
              "0.6-1 MP", args.workers, ",".join(map(str, cores)), load()), flush=True)
        times = measure(work, pictures, cores, args.workers, args.rounds)
        for side, values in times.items():
            print("%-9s %s s" % (side, spread(values)))
        ratios = [c / b for c, b in zip(times["command"], times["batch"])]
        warm = [c / (b - s) for c, b, s in zip(times["command"], times["batch"], times["start-up"])]
        print("throughput batch / command, round by round: %s" % spread(ratios))
        print("the same, the batch's start-up left out:    %s" % spread(warm))
        print("(%s)" % load())
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
