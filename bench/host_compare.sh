#!/usr/bin/env bash
# Whole-command comparison with ImageMagick's +noise Gaussian on a 4000 x 3000
# photo-like picture, PNG to PNG and JPEG to JPEG, at equal threads: both
# commands pinned to the same cores and ImageMagick told that many threads
# (-limit thread N); nubrel uses the cores it may run on. One hyperfine run
# per thread count, then the ratios nubrel / ImageMagick of the mean and of
# the fastest run, output sizes and peak resident memory:
#   bash bench/host_compare.sh [build-dir] [thread counts...]   (default 8 1)
set -euo pipefail
build="${1:-build}"
shift || true
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(8 1)
nubrel="$(cd "$build" && pwd)/bin/nubrel"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export LIBPREFS_DB="$work/prefs.sqlite"
convert -size 4000x3000 -seed 11 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -depth 8 photo.png
convert photo.png -quality 90 photo.jpg
for n in "${counts[@]}"; do
  pin="taskset -c 0-$((n - 1))"
  echo "== $n thread(s), cores 0-$((n - 1))"
  hyperfine -N -w 1 -r 5 --export-json "t$n.json" \
    "$pin convert -limit thread $n photo.png -attenuate 1 +noise Gaussian im.png" \
    "$pin $nubrel apply -q --seed 1 photo.png nu.png" \
    "$pin convert -limit thread $n photo.jpg -attenuate 1 +noise Gaussian im.jpg" \
    "$pin $nubrel apply -q --seed 1 photo.jpg nu.jpg"
  python3 - "t$n.json" "$n" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
for name, im, nu in (("PNG->PNG", r[0], r[1]), ("JPEG->JPEG", r[2], r[3])):
    print(f"{sys.argv[2]} thread(s) {name}: nubrel / ImageMagick = {nu['mean'] / im['mean']:.3f} (means), "
          f"{nu['min'] / im['min']:.3f} (fastest runs)")
PY
done
ls -l im.png nu.png im.jpg nu.jpg
/usr/bin/time -f "nubrel peak RSS %M KiB" "$nubrel" apply -q --seed 1 photo.png nu.png
/usr/bin/time -f "ImageMagick peak RSS %M KiB" convert photo.png -attenuate 1 +noise Gaussian im.png
"$nubrel" apply -v --seed 1 photo.png nu.png
"$nubrel" apply -v --seed 1 photo.jpg nu.jpg
