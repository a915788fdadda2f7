#!/usr/bin/env bash
# A cluster of several machines, simulated: the scheduler and three workers
# each in a network namespace of its own, on a bridge in a namespace of its
# own (10.77.0.0/24; the machine's own network is not touched), and the
# batch run from a fifth. Mid-run, one worker's link is cut with nftables
# (everything in and out dropped); the batch must still finish, with every
# output there and equal to the serial bytes. The folders are shared, as on
# a shared file system.
#
# Needs root, ip(8) and nft(8) (Debian: iproute2, nftables):
#   sudo bash tests/python/cluster_netns.sh [BUILD_DIR]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
python=${PYTHON:-/usr/bin/python3}
export PYTHONPATH=$build/python NUBREL_BIN=$build/bin/nubrel PYTHONDONTWRITEBYTECODE=1
[ "$(id -u)" -eq 0 ] || { echo "cluster_netns: needs root (network namespaces, nftables)" >&2; exit 77; }
command -v nft >/dev/null || { echo "cluster_netns: needs nft (apt-get install nftables)" >&2; exit 77; }

tag=nb$$
work=$(mktemp -d /tmp/nubrel-netns-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  for ns in br sched w1 w2 w3 client; do ip netns del "$tag-$ns" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The bridge and, for each machine, a namespace with one end of a veth pair
# (eth0) and the other end on the bridge.
ip netns add "$tag-br"
ip -n "$tag-br" link add br0 type bridge
ip -n "$tag-br" link set br0 up
ip -n "$tag-br" link set lo up
declare -A address=([sched]=10.77.0.1 [w1]=10.77.0.11 [w2]=10.77.0.12 [w3]=10.77.0.13 [client]=10.77.0.20)
for ns in sched w1 w2 w3 client; do
  ip netns add "$tag-$ns"
  ip link add "$tag-$ns" netns "$tag-br" type veth peer name eth0 netns "$tag-$ns"
  ip -n "$tag-br" link set "$tag-$ns" master br0 up
  ip -n "$tag-$ns" link set lo up
  ip -n "$tag-$ns" addr add "${address[$ns]}/24" dev eth0
  ip -n "$tag-$ns" link set eth0 up
done
on() { local ns=$1; shift; ip netns exec "$tag-$ns" "$@"; }

# Pictures large enough that the run lasts a while.
"$python" - "$work/src" <<'PY'
import os, sys
import numpy as np
from PIL import Image
os.makedirs(sys.argv[1])
rng = np.random.default_rng(3)
for i in range(48):
    pixels = rng.integers(0, 256, (260 + i, 300, 3)).astype(np.uint8)
    Image.fromarray(pixels).save(os.path.join(sys.argv[1], "p%02d.png" % i))
PY

scheduler=tcp://${address[sched]}:8786
# A worker that stops answering is given up after a few seconds, and its
# tasks go to the others.
DASK_DISTRIBUTED__SCHEDULER__WORKER_TTL=5s on sched "$python" -m distributed.cli.dask_scheduler \
  --host "${address[sched]}" --port 8786 --no-dashboard >"$work/scheduler.log" 2>&1 &
pids+=($!)
disown
sleep 2
for w in w1 w2 w3; do
  on "$w" "$python" -m distributed.cli.dask_worker "$scheduler" --nthreads 1 --host "${address[$w]}" \
    --no-dashboard >"$work/$w.log" 2>&1 &
  pids+=($!)
  disown
done
on client "$python" -c "
from dask.distributed import Client
with Client('$scheduler', timeout=30) as c:
    c.wait_for_workers(3, timeout=30)"

settings=(--seed 11 --repeats 30 --max-shift 8)
on client "$python" -m nubrel.batch "$work/src" "$work/dst" --scheduler "$scheduler" "${settings[@]}" \
  >"$work/batch.log" 2>&1 &
batch=$!
pids+=($batch)

# Cut w2 off once the work is well under way.
for _ in $(seq 600); do
  [ "$(ls "$work/dst" 2>/dev/null | wc -l)" -ge 6 ] && break
  kill -0 "$batch" 2>/dev/null || break
  sleep 0.1
done
on w2 nft -f - <<'NFT'
table inet cut {
  chain in { type filter hook input priority 0; policy drop; }
  chain out { type filter hook output priority 0; policy drop; }
}
NFT
echo "cluster_netns: w2 cut off with $(ls "$work/dst" | wc -l) of 48 written"

status=0
wait "$batch" || status=$?
if [ "$status" -ne 0 ]; then
  echo "cluster_netns: the batch ended with $status" >&2
  cat "$work/batch.log" >&2
  exit 1
fi
grep -q "48 pictures: 48 written, 0 failed" "$work/batch.log" || { cat "$work/batch.log" >&2; exit 1; }

# Every output there, whole, and the serial bytes for its seed.
"$python" - "$work" <<'PY'
import os, sys
import nubrel
from nubrel import batch
work = sys.argv[1]
names = sorted(os.listdir(os.path.join(work, "src")))
assert sorted(os.listdir(os.path.join(work, "dst"))) == names, "outputs missing or left over"
for name in names:
    serial = os.path.join(work, "serial.png")
    nubrel.apply_file(os.path.join(work, "src", name), serial, seed=batch.picture_seed(11, name),
                      repeats=30, max_shift=8)
    with open(serial, "rb") as a, open(os.path.join(work, "dst", name), "rb") as b:
        assert a.read() == b.read(), name
print("cluster_netns: 48 outputs, each the serial bytes")
PY
