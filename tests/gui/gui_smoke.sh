#!/usr/bin/env bash
# nubrel gui in a real window on a virtual X server: click Preview on and
# type a depth with X events, see the picture change on screen each time,
# and close the window with Escape, which it must still answer.
#
#   gui_smoke.sh NUBREL ADDON PICTURE
#
# Exit 77 (skipped) when Xvfb, xauth, xdotool, xwd or python3 are missing.
set -euo pipefail

nubrel=$1
addon=$2
picture=$3
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${GUI_SMOKE_INNER:-}" != 1 ]]; then
    for tool in xvfb-run Xvfb xauth xdotool xwd python3; do
        if ! command -v "$tool" >/dev/null; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
    GUI_SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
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
    echo "--- stderr"; cat "$work/err" 2>/dev/null || true
    exit 1
}

region() {  # region A.xwd B.xwd LEFT TOP RIGHT BOTTOM (inclusive): same | different
    python3 "$here/xwd_region.py" "$@"
}
shot() { xwd -root -silent > "$1"; }

# Waits until two screenshots in a row agree over the window; leaves it in $1.
settle() {
    shot "$1"
    for _ in $(seq 1 150); do
        sleep 0.2
        shot "$work/again.xwd"
        [[ $(region "$1" "$work/again.xwd" "$X" "$Y" "$((X + WIDTH - 1))" "$((Y + HEIGHT - 1))") == same ]] && return
        mv "$work/again.xwd" "$1"
    done
}

# Waits until the picture area differs from the one in $1; leaves it in $2.
changed() {
    for _ in $(seq 1 300); do
        shot "$2"
        [[ $(region "$1" "$2" "$pl" "$pt" "$pr" "$pb") == different ]] && return 0
        sleep 0.2
    done
    return 1
}

"$nubrel" gui --seed 7 --addon "$addon" "$picture" > /dev/null 2> "$work/err" &
pid=$!

window=
name="^Nubrel - $(basename "$picture")\$"
for _ in $(seq 1 150); do
    window=$(xdotool search --name "$name" 2>/dev/null | head -n 1 || true)
    [[ -n "$window" ]] && break
    kill -0 "$pid" 2>/dev/null || fail "nubrel gui ended before its window appeared"
    sleep 0.2
done
[[ -n "$window" ]] || fail "no window named \"$name\" within 30 s"
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT

# The middle of the picture area (right of the settings panel).
pl=$((X + 400)); pr=$((X + 900)); pt=$((Y + 250)); pb=$((Y + 550))

settle "$work/opened.xwd"
xdotool windowfocus --sync "$window" || true

# The Preview check box, under the panel's four sliders.
xdotool mousemove $((X + 15)) $((Y + 286)) click 1
changed "$work/opened.xwd" "$work/preview.xwd" || fail "the picture did not change within 60 s of turning Preview on"
settle "$work/preview.xwd"

# The depth slider's thumb (at 20, so the click keeps the value), then keys.
xdotool mousemove $((X + 90)) $((Y + 101)) click 1
xdotool type --delay 30 "45"
xdotool key Return
changed "$work/preview.xwd" "$work/typed.xwd" || fail "the picture did not change within 60 s of typing a depth"

xdotool key Escape
for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "nubrel gui still running 30 s after Escape"
status=0
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "nubrel gui exited with $status"
echo "ok: Preview on and a typed depth each changed the picture; Escape closed the window"
