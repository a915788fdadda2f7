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
source "$here/xvfb_session.sh"
xvfb_session 640x480 "$@"

"$nubrel" panel --addon "$addon" > "$work/out" 2> "$work/err" &
pid=$!

find_window "^Nubrel settings$" "nubrel panel"

# The depth slider's value line, below its label (the panel sits 12 pixels
# inside the window).
left=$X
right=$((X + WIDTH - 1))
top=$((Y + 24))
bottom=$((Y + 42))
# The repeats slider, which nothing here touches.
quiet_top=$((Y + 162))
quiet_bottom=$((Y + 207))

# Wait until the window is drawn.
settle "$work/before.xwd" 50

xdotool windowfocus --sync "$window" || true
xdotool type --delay 30 "37"

region_changes "$work/before.xwd" "$work/typed.xwd" "$left" "$top" "$right" "$bottom" ||
    fail "the depth slider's value line did not change within 30 s of typing"
[[ $(region "$work/before.xwd" "$work/typed.xwd" "$left" "$quiet_top" "$right" "$quiet_bottom") == same ]] ||
    fail "typing into the depth slider changed the repeats slider"

xdotool key Return
xdotool key Escape

wait_exit "nubrel panel"

expected="depth=37 noise=10 max_shift=1 repeats=2 preview=false"
[[ "$(cat "$work/out")" == "$expected" ]] || fail "settings printed on close are not \"$expected\""
requests=$(grep -c "^nubrel: preview requested$" "$work/err" || true)
[[ $requests == 1 ]] || fail "expected one preview request on stderr, saw $requests"
echo "ok: typed 37 into the depth slider; $expected"
