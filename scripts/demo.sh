#!/usr/bin/env bash
# Sets up the machine, builds what the demo needs (the nubrel command and the
# add-on, not the tests or benchmarks), and runs the main job on the sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target nubrel Nubrel
build/bin/nubrel apply --seed 101 samples/loom.png build/loom-nubrel.png
echo "demo: wrote $(pwd)/build/loom-nubrel.png from samples/loom.png"
