#!/usr/bin/env bash
# Sets up the machine, builds, and runs the main job on the sample picture.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
if [ -x build/bin/nubrel ] && [ -f samples/loom.png ]; then
  build/bin/nubrel apply --seed 101 samples/loom.png build/loom-nubrel.png
  echo "demo: wrote $(pwd)/build/loom-nubrel.png from samples/loom.png"
else
  echo "demo: built:"; find build/bin build/lib -maxdepth 3 -type f \( -name '*.so' -o -perm -u+x \) | sort
fi
