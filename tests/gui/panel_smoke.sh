#!/usr/bin/env bash
# The settings panel in a real window on a virtual X server: type into the
# depth slider with X key events, see the screen change where its value label
# is, close with Escape and read the settings the command prints.
#
#   panel_smoke.sh NUBREL ADDON
#
# Exit 77 (skipped) when Xvfb, xauth, xdotool, xwd or python3 are missing.
set -euo pipefail

nubrel=$1
addon=$2
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${PANEL_SMOKE_INNER:-}" != 1 ]]; then
    for tool in xvfb-run Xvfb xauth xdotool xwd python3; do
        if ! command -v "$tool" >/dev/null; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
    PANEL_SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 640x480x24" bash "$0" "$@"
fi

work=$(mktemp -d)
pid=
cleanup() {
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- stdout"; cat "$work/out" 2>/dev/null || true
    echo "--- stderr"; cat "$work/err" 2>/dev/null || true
    exit 1
}

# Compares one rectangle of two screenshots: prints "same" or "different".
region() {  # region A.xwd B.xwd LEFT TOP RIGHT BOTTOM (inclusive)
    python3 "$here/xwd_region.py" "$@"
}

shot() { xwd -root -silent > "$1"; }

"$nubrel" panel --addon "$addon" > "$work/out" 2> "$work/err" &
pid=$!

window=
for _ in $(seq 1 150); do
    window=$(xdotool search --name "^Nubrel settings$" 2>/dev/null | head -n 1 || true)
    [[ -n "$window" ]] && break
    kill -0 "$pid" 2>/dev/null || fail "nubrel panel ended before its window appeared"
    sleep 0.2
done
[[ -n "$window" ]] || fail "no window named \"Nubrel settings\" within 30 s"
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT

# The depth slider's value line: the panel's first 50 rows, below its label.
left=$X
right=$((X + WIDTH - 1))
top=$((Y + 12))
bottom=$((Y + 30))
# The repeats slider, which nothing here touches.
quiet_top=$((Y + 150))
quiet_bottom=$((Y + 195))

# Wait until the window is drawn: two screenshots in a row agree.
shot "$work/before.xwd"
for _ in $(seq 1 50); do
    sleep 0.2
    shot "$work/again.xwd"
    [[ $(region "$work/before.xwd" "$work/again.xwd" "$left" "$Y" "$right" "$((Y + HEIGHT - 1))") == same ]] && break
    mv "$work/again.xwd" "$work/before.xwd"
done

xdotool windowfocus --sync "$window" || true
xdotool type --delay 30 "37"

changed=
for _ in $(seq 1 150); do
    shot "$work/typed.xwd"
    if [[ $(region "$work/before.xwd" "$work/typed.xwd" "$left" "$top" "$right" "$bottom") == different ]]; then
        changed=1
        break
    fi
    sleep 0.2
done
[[ -n "$changed" ]] || fail "the depth slider's value line did not change within 30 s of typing"
[[ $(region "$work/before.xwd" "$work/typed.xwd" "$left" "$quiet_top" "$right" "$quiet_bottom") == same ]] ||
    fail "typing into the depth slider changed the repeats slider"

xdotool key Return
xdotool key Escape

for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
    fail "nubrel panel still running 30 s after Escape"
fi
status=0
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "nubrel panel exited with $status"

expected="depth=37 noise=10 max_shift=1 repeats=2 preview=false"
[[ "$(cat "$work/out")" == "$expected" ]] || fail "settings printed on close are not \"$expected\""
requests=$(grep -c "^nubrel: preview requested$" "$work/err" || true)
[[ $requests == 1 ]] || fail "expected one preview request on stderr, saw $requests"
echo "ok: typed 37 into the depth slider; $expected"
