#!/usr/bin/env bash
# nubrel gui in a real window on a virtual X server: click Preview on and
# type a depth with X events, see the picture change on screen each time,
# and close the window with Ctrl+W, which it must still answer.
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

xdotool key ctrl+w
wait_exit "nubrel gui"
echo "ok: Preview on and a typed depth each changed the picture; Ctrl+W closed the window"
