#!/usr/bin/env bash
# Sets up the machine, builds and runs every test.
#   scripts/test.sh          the normal build (build/)
#   scripts/test.sh asan     the AddressSanitizer + UBSan build (build-asan/)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
bash scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"
