#!/usr/bin/env bash
# nubrel gui in a real window on a virtual X server: click Preview on and
# type a depth with X events, see the picture change on screen each time,
# save the settings as a preset under a typed name, and close the window
# with Ctrl+W, which it must still answer.
#
#   gui_smoke.sh NUBREL ADDON PICTURE
#
# Exit 77 (skipped) when Xvfb, xauth, xdotool, xwd or python3 are missing.
set -euo pipefail

nubrel=$1
addon=$2
picture=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_session.sh"
xvfb_session 1280x900 "$@"
# The window remembers its Preview state: start from a store of its own.
export LIBPREFS_DB="$work/prefs.sqlite"

# Waits until the picture area differs from the one in $1; leaves it in $2.
changed() { region_changes "$1" "$2" "$pl" "$pt" "$pr" "$pb" 300; }

"$nubrel" gui --seed 7 --addon "$addon" "$picture" > /dev/null 2> "$work/err" &
pid=$!

find_window "^Nubrel - $(basename "$picture")\$" "nubrel gui"

# The middle of the picture area (right of the settings panel).
pl=$((X + 400)); pr=$((X + 900)); pt=$((Y + 250)); pb=$((Y + 550))

settle "$work/opened.xwd"
xdotool windowfocus --sync "$window" || true

# The Preview check box, under the panel's four sliders.
xdotool mousemove $((X + 15)) $((Y + 306)) click 1
changed "$work/opened.xwd" "$work/preview.xwd" || fail "the picture did not change within 60 s of turning Preview on"
settle "$work/preview.xwd"

# The depth slider's thumb (at 20, so the click keeps the value), then keys.
xdotool mousemove $((X + 90)) $((Y + 121)) click 1
xdotool type --delay 30 "45"
xdotool key Return
changed "$work/preview.xwd" "$work/typed.xwd" || fail "the picture did not change within 60 s of typing a depth"

# Save current as… (Ctrl+Shift+P) asks a name in the bar over the status
# line; Enter stores the sliders' values where the command finds them.
settle "$work/typed.xwd"
xdotool key ctrl+shift+p
region_changes "$work/typed.xwd" "$work/asked.xwd" $((X + 10)) $((Y + 705)) $((X + 600)) $((Y + 730)) ||
    fail "Ctrl+Shift+P showed no question within 30 s"
xdotool type --delay 30 "smoke look"
xdotool key Return
for _ in $(seq 1 150); do
    "$nubrel" preset show "smoke look" 2> /dev/null | grep -q "^depth = 45$" && break
    sleep 0.2
done
"$nubrel" preset show "smoke look" | grep -q "^depth = 45$" || fail "the preset typed in the window was not saved"

xdotool key ctrl+w
wait_exit "nubrel gui"
echo "ok: Preview on and a typed depth each changed the picture; Ctrl+Shift+P saved them as a preset; Ctrl+W closed the window"
