#!/usr/bin/env bash
# Builds the decoder fuzz target with clang's libFuzzer and runs it for a
# while over a corpus seeded with small pictures of every format:
#   bash fuzz/build.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-fuzz
mkdir -p "$out/corpus"
cp samples/loom.png "$out/corpus/"
cp fuzz/seeds/* "$out/corpus/" 2>/dev/null || true
# Every codec source, so that a new format is built in without an edit here
# (its library still needs its -l).
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined \
  -Ihost/base -Ihost/codec -Ihost/core -Iinclude -Iplatform/include \
  fuzz/host_decode_fuzz.cpp host/codec/*.cpp host/base/Picture.cpp \
  platform/src/Bitmap.cpp platform/src/Rect.cpp platform/src/GraphicsDefs.cpp platform/src/SupportDefs.cpp \
  -lspng -ldeflate -ljpeg -ltiff -lwebp -lwebpdemux -lwebpmux -lheif -ljxl -ljxl_threads -lgif -llcms2 -lz -lpthread \
  -o "$out/host_decode_fuzz"
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
seconds="${1:-60}"
shift || true
"$out/host_decode_fuzz" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 "$@" "$out/corpus"
