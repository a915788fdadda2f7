#!/usr/bin/env bash
# Whole-command comparison with the peers people reach for, PNG to PNG and
# JPEG to JPEG on 4000 x 3000 pictures: a synthetic photo-like one (plasma,
# blurred, with noise) and a real photograph (bench/photo_mosaic.py tiles
# the photographs scikit-image ships). The peers add Gaussian noise to every
# pixel: ImageMagick (+noise Gaussian, -limit thread N), GraphicsMagick
# (+noise Gaussian, -limit threads N) and libvips through its C API
# (bench/vips_noise_peer.c, VIPS_CONCURRENCY=N; left out when it was not
# built). Every command is pinned to the same cores; nubrel uses the cores it
# may run on. The commands alternate round by round (each round runs every
# command once, starting one further along), after one warm-up round; then
# min/median/max of the wall time per command, the medians' ratio to
# nubrel's, peak resident memory, output size, and the load average before
# and after each table:
#   bash bench/host_compare.sh [--cores LIST] [--rounds N] [build-dir] [thread counts...]
# LIST is taskset's (2-5, or 1,3,5; default 0-7); a thread count N runs on
# the first N cores of it (default: all of them, then 1). Rounds default to 5.
set -euo pipefail
cores="0-7"
rounds=5
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --cores=*) cores="${1#--cores=}"; shift ;;
    --rounds) rounds="$2"; shift 2 ;;
    --rounds=*) rounds="${1#--rounds=}"; shift ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
build="${1:-build}"
shift || true
# The cores of LIST, one per line, in order.
mapfile -t list < <(echo "$cores" | tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done)
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=("${#list[@]}" 1)
build="$(cd "$build" && pwd)"
nubrel="$build/bin/nubrel"
vips="$build/bin/vips_noise_peer"
here="$(cd "$(dirname "$0")" && pwd)"
# Debian's Python, which has scikit-image, before any other on the path.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export LIBPREFS_DB="$work/prefs.sqlite"
convert -size 4000x3000 -seed 11 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -depth 8 synthetic.png
"$py" "$here/photo_mosaic.py" photo.png 4000 3000
for picture in synthetic photo; do
  convert "$picture.png" -quality 90 "$picture.jpg"
done

for n in "${counts[@]}"; do
  [ "$n" -le "${#list[@]}" ] || { echo "host_compare: $n threads, but only ${#list[@]} cores in $cores" >&2; exit 2; }
  pin="$(IFS=,; echo "${list[*]:0:$n}")"
  for picture in synthetic photo; do
    for ext in png jpg; do
      in="$picture.$ext"
      echo "== $picture ${ext^^} -> ${ext^^}, $n thread(s), cores $pin"
      commands=(
        "nubrel|taskset -c $pin $nubrel apply -q --seed 1 $in nu.$ext"
        "ImageMagick|taskset -c $pin convert -limit thread $n $in -attenuate 1 +noise Gaussian im.$ext"
        "GraphicsMagick|taskset -c $pin gm convert -limit threads $n $in +noise Gaussian gm.$ext"
      )
      [ -x "$vips" ] && commands+=("libvips|env VIPS_CONCURRENCY=$n taskset -c $pin $vips $in vips.$ext")
      "$py" - "$rounds" "${commands[@]}" <<'PY'
import os, shlex, statistics, subprocess, sys, time

rounds = int(sys.argv[1])
commands = [c.split("|", 1) for c in sys.argv[2:]]


def run(argv):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    took = time.perf_counter() - start
    if status:
        sys.exit(f"host_compare: {' '.join(argv)} failed ({status})")
    return took, usage.ru_maxrss


load = lambda: " ".join(open("/proc/loadavg").read().split()[:3])
print(f"load average before: {load()}")
times = {name: [] for name, _ in commands}
rss = {}
for r in range(rounds + 1):
    for k in range(len(commands)):
        name, line = commands[(k + r) % len(commands)]
        took, peak = run(shlex.split(line))
        if r > 0:  # round 0 warms the caches
            times[name].append(took)
            rss[name] = max(rss.get(name, 0), peak)
print(f"load average after:  {load()}; {rounds} rounds")
base = statistics.median(times[commands[0][0]])
for name, line in commands:
    t = times[name]
    out = shlex.split(line)[-1]
    print(f"  {name:15} min {min(t):6.3f}  median {statistics.median(t):6.3f}  max {max(t):6.3f} s  "
          f"{statistics.median(t) / base:5.2f}x nubrel  peak {rss[name] / 1024:5.0f} MiB  "
          f"out {os.path.getsize(out) / 1e6:6.2f} MB")
PY
    done
  done
done
"$nubrel" apply -v --seed 1 photo.png nu.png
"$nubrel" apply -v --seed 1 photo.jpg nu.jpg
