#!/usr/bin/env bash
# The plug-in's dialog inside GIMP on a virtual X server with a window
# manager: GIMP opens a picture and runs plug-in-nubrel interactively; the
# dialog must open, its preview must change when a depth is typed, Enter in
# the noise field must commit, and the picture GIMP then exports must hold
# the pixels nubrel apply writes for the same values and seed.
#
#   gimp_dialog_smoke.sh NUBREL PLUGIN_FOLDER PICTURE
#
# Exit 77 (skipped) when GIMP, openbox, ImageMagick or the X tools are missing.
set -euo pipefail

nubrel=$1
plugins=$2
picture=$3
source "$(cd "$(dirname "$0")" && pwd)/gimp_session.sh"
gimp_session "$plugins" "$@"

gimp_dialog_on "$picture"

find_window "^Nubrel$" "GIMP"
xdotool windowactivate --sync "$window" 2>/dev/null || true
# The preview: the dialog's top left, inside its 12-pixel border.
left=$((X + 20))
top=$((Y + 20))
right=$((X + 180))
bottom=$((Y + 180))
settle "$work/before.xwd" 100

xdotool key alt+d ctrl+a
xdotool type --delay 40 35
xdotool key Tab
region_changes "$work/before.xwd" "$work/typed.xwd" "$left" "$top" "$right" "$bottom" ||
    fail "the preview did not change within 30 s of typing a depth"

xdotool key alt+i ctrl+a
xdotool type --delay 40 12
xdotool key Return
wait_exit "GIMP"
[[ -s "$work/gimp.png" ]] || fail "GIMP exported nothing"

"$nubrel" apply --quiet --seed 4242 --depth 35 --noise 12 --max-shift 1 --repeats 2 "$picture" "$work/cli.png" ||
    fail "nubrel apply failed"
convert "$work/gimp.png" rgb:"$work/gimp.rgb"
convert "$work/cli.png" rgb:"$work/cli.rgb"
cmp -s "$work/gimp.rgb" "$work/cli.rgb" || fail "the dialog's result differs from nubrel apply --seed 4242"
echo "dialog smoke: preview changed, Enter committed, result equals nubrel apply"
