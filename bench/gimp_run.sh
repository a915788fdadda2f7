#!/usr/bin/env bash
# The plug-in's non-interactive run inside GIMP against the add-on's own run,
# on the same 4000 x 3000 RGB picture, in one go:
#   bash bench/gimp_run.sh [build-dir] [runs]
# The GIMP figure is the time of one plug-in-nubrel call as GIMP's own
# script sees it: the plug-in's start, the layer's pixels to the plug-in and
# back, the run, the shadow merge. The add-on's own run is timed twice: by
# the plug-in around the same call's effect (NUBREL_GIMP_TIMES, the same
# moment on a shared machine, so the ratio that counts), and as the effect
# time that nubrel apply --verbose reports (no decoding or encoding).
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
runs="${2:-5}"
here="$(cd "$(dirname "$0")/.." && pwd)"
nubrel="$build/bin/nubrel"
plugins="$build/lib/gimp/2.0/plug-ins"
[ -x "$plugins/nubrel-gimp/nubrel-gimp" ] || { echo "gimp_run: build the plug-in first" >&2; exit 66; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export LIBPREFS_DB="$work/prefs.sqlite"
convert -size 4000x3000 -seed 11 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -depth 8 -type TrueColor PNG24:photo.png

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for _ in $(seq 1 "$runs"); do
  "$nubrel" apply --verbose --seed 7 --depth 20 --noise 10 --max-shift 1 --repeats 2 photo.png own.png 2>&1 |
    sed -n 's/.*effect \([0-9.]*\) s.*/\1/p'
done > own.txt

cat > gimprc <<EOF
(plug-in-path "\${gimp_plug_in_dir}/plug-ins:$plugins")
EOF
cat > run.scm <<EOF
(define (now) (let ((t (gettimeofday))) (+ (car t) (/ (cadr t) 1000000.0))))
(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "$work/photo.png" "photo.png")))
       (layer (car (gimp-image-get-active-drawable image))))
  (gimp-image-undo-disable image)
  ; one call first, so that GIMP has registered the plug-in and cached its files
  (plug-in-nubrel RUN-NONINTERACTIVE image layer 20 10 1 2 7)
  (let loop ((i 0))
    (if (< i $runs)
        (let ((start (now)))
          (plug-in-nubrel RUN-NONINTERACTIVE image layer 20 10 1 2 7)
          (gimp-message (string-append "gimp-run " (number->string (- (now) start))))
          (loop (+ i 1))))))
EOF
NUBREL_GIMP_TIMES=1 GIMP2_DIRECTORY="$work/profile" gimp-console-2.10 -i --no-data --no-fonts --gimprc="$work/gimprc" \
  -b "(load \"$work/run.scm\")" -b '(gimp-quit 0)' > gimp.log 2>&1 || true
sed -n 's/.*gimp-run \([0-9.]*\).*/\1/p' gimp.log > gimp.txt
# The first call is the warm-up.
sed -n 's/^nubrel-gimp: .* effect \([0-9.]*\) s.*/\1/p' gimp.log | tail -n +2 > effect.txt
grep '^nubrel-gimp:' gimp.log | tail -n 1
[ "$(wc -l < gimp.txt)" -eq "$runs" ] || { echo "gimp_run: GIMP did not finish its runs:" >&2; cat gimp.log >&2; exit 70; }

own=$(median < own.txt)
effect=$(median < effect.txt)
inside=$(median < gimp.txt)
# Each call against the add-on's run within it, then the median of those.
same=$(paste gimp.txt effect.txt | awk '{ print $1 / $2 }' | median)
echo "plug-in-nubrel inside GIMP, whole call:      $inside s   [$(tr '\n' ' ' < gimp.txt)]"
echo "the add-on's run within those calls:         $effect s   [$(tr '\n' ' ' < effect.txt)]"
echo "the add-on's run in nubrel apply (effect):   $own s   [$(tr '\n' ' ' < own.txt)]"
awk -v s="$same" -v a="$inside" -v c="$own" 'BEGIN {
  printf "ratio GIMP call / add-on run in the same call (median of the calls): %.2f (goal: at most 1.5)\n", s
  printf "ratio GIMP call / nubrel apply effect (medians):                     %.2f\n", a / c }'
