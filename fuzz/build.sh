#!/usr/bin/env bash
# Builds the decoder fuzz target with clang's libFuzzer and runs it for a
# while over a corpus seeded with the sample picture:
#   bash fuzz/build.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-fuzz
mkdir -p "$out/corpus"
cp samples/loom.png "$out/corpus/"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined \
  -Ihost/codec -Ihost/core -Iinclude -Iplatform/include \
  fuzz/host_decode_fuzz.cpp host/codec/PngCodec.cpp host/codec/JpegCodec.cpp host/core/Picture.cpp \
  host/codec/ParallelDeflate.cpp host/codec/ByteSink.cpp platform/src/Bitmap.cpp platform/src/Rect.cpp \
  platform/src/GraphicsDefs.cpp platform/src/SupportDefs.cpp \
  -lspng -ljpeg -lz -lpthread -o "$out/host_decode_fuzz"
"$out/host_decode_fuzz" -max_total_time="${1:-60}" -rss_limit_mb=1024 -timeout=10 "$out/corpus"
