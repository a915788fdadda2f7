#!/usr/bin/env bash
# Builds the BMessage fuzz targets (byte form and dump) with clang's
# libFuzzer and runs one of them for a while over a seeded corpus:
#   bash fuzz/build_message.sh unflatten|dump [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: build_message.sh unflatten|dump [seconds]}
case "$target" in unflatten|dump) ;; *) echo "build_message.sh: no target '$target'" >&2; exit 64 ;; esac
out=build-fuzz
mkdir -p "$out/message-corpus-$target"
kit="platform/src/Message.cpp platform/src/String.cpp platform/src/Rect.cpp platform/src/SupportDefs.cpp platform/src/GraphicsDefs.cpp"
flags="-std=c++20 -O1 -g -Iplatform/include"
clang++ $flags $kit fuzz/message_seeds.cpp -o "$out/message_seeds"
"$out/message_seeds" "$out/message-corpus-$target"
clang++ $flags -fsanitize=fuzzer,address,undefined $kit "fuzz/message_${target}_fuzz.cpp" \
  -o "$out/message_${target}_fuzz"
# Inputs up to 8 KB: the dump repeats a field's name on each of its values'
# lines, so its size grows with name length times value count.
"$out/message_${target}_fuzz" -max_total_time="${2:-60}" -rss_limit_mb=1024 -timeout=10 -max_len=8192 \
  -artifact_prefix="$out/message-$target-" "$out/message-corpus-$target"
