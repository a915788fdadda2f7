#!/usr/bin/env bash
# Whole-command comparison with ImageMagick on a 4000 x 3000 photo-like
# picture, in one hyperfine run per setting, all cores and then two:
#   bash bench/host_compare.sh [build-dir]
# Reports times (read the ratios off hyperfine's summary), output sizes and
# peak resident memory.
set -euo pipefail
build="${1:-build}"
nubrel="$(cd "$build" && pwd)/bin/nubrel"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export LIBPREFS_DB="$work/prefs.sqlite"
convert -size 4000x3000 -seed 11 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -depth 8 photo.png
convert photo.png -quality 90 photo.jpg
for cpus in "" "0,1"; do
  pre=""
  [ -n "$cpus" ] && pre="taskset -c $cpus "
  echo "== ${cpus:-all cores}"
  hyperfine -N -w 1 -r 5 \
    "${pre}convert photo.png -attenuate 1 +noise Gaussian im.png" \
    "${pre}$nubrel apply -q --seed 1 photo.png nu.png" \
    "${pre}convert photo.jpg -attenuate 1 +noise Gaussian im.jpg" \
    "${pre}$nubrel apply -q --seed 1 photo.jpg nu.jpg"
done
ls -l im.png nu.png im.jpg nu.jpg
/usr/bin/time -f "nubrel peak RSS %M KiB" "$nubrel" apply -q --seed 1 photo.png nu.png
/usr/bin/time -f "ImageMagick peak RSS %M KiB" convert photo.png -attenuate 1 +noise Gaussian im.png
"$nubrel" apply -v --seed 1 photo.png nu.png
