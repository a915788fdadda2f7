#!/usr/bin/env python3
"""The window's preview against its baseline, alternated and repeated.

Runs gui_preview_bench with its effect runs, the screen copy and the preview
to frame interleaved at random over REPS repetitions (each repetition a fresh
measurement of every case), then prints min/median/max of each case and, per
picture size, the frame's median over the baseline's (the effect plus one
screen copy), with the load average before and after:

    taskset -c 12-14 python3 bench/gui_preview_ratio.py [build-dir] [REPS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile


def load():
    return open("/proc/loadavg").read().split()[:3]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    bench = os.path.join(build, "bin", "gui_preview_bench")
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        before = load()
        subprocess.run([bench, "--benchmark_filter=ScreenCopy|EffectRun|PreviewToFrame",
                        f"--benchmark_repetitions={reps}", "--benchmark_enable_random_interleaving=true",
                        "--benchmark_min_time=0.2", f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL)
        after = load()
        runs = json.load(open(out.name))["benchmarks"]
    times = {}
    for run in runs:
        if run.get("run_type") == "iteration":
            name = run["run_name"].split("/real_time")[0].split("/manual_time")[0]
            times.setdefault(name, []).append(run["real_time"])
    print(f"load average before {' '.join(before)}, after {' '.join(after)}; {reps} repetitions")
    for name, values in times.items():
        print(f"{name:40} min {min(values):8.3f}  median {statistics.median(values):8.3f}  "
              f"max {max(values):8.3f} ms")
    for size in ("w:1155/h:866", "w:4000/h:3000"):
        frame = statistics.median(times[f"BM_PreviewToFrame/{size}"])
        base = statistics.median(times[f"BM_EffectRun/{size}/copy:1"])
        effect = statistics.median(times[f"BM_EffectRun/{size}/copy:0"])
        print(f"{size}: frame / (effect + screen copy) = {frame / base:.2f}, frame / effect = {frame / effect:.2f}")


if __name__ == "__main__":
    main()
