#!/usr/bin/env bash
# The plug-in dialog's presets inside GIMP on a virtual X server with a
# window manager: choosing a preset from the menu puts its values in the
# controls, "+" saves the values shown under a new name for every host, and
# OK gives the pixels of nubrel apply --preset with the dialog's seed.
#
#   gimp_dialog_presets.sh NUBREL PLUGIN_FOLDER PICTURE
#
# Exit 77 (skipped) when GIMP, openbox, ImageMagick or the X tools are missing.

set -euo pipefail

nubrel=$1
plugins=$2
picture=$3
source "$(cd "$(dirname "$0")" && pwd)/gimp_session.sh"
gimp_session "$plugins" "$@"

# "+" below makes it; a store left by an earlier run must not hold it.
"$nubrel" preset delete woven 2>/dev/null || true
gimp_dialog_on "$picture"

find_window "^Nubrel$" "GIMP"
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 2
# (none), batiste, linen, canvas, tweed, burlap.
xdotool key alt+e Down Down Down Down Down
sleep 1
xdotool key Tab space
find_window "^Save as preset$" "GIMP"
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool type --delay 40 woven
xdotool key Return
sleep 2
find_window "^Nubrel$" "GIMP"
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key alt+o
wait_exit "GIMP"
[[ -s "$work/gimp.png" ]] || fail "GIMP exported nothing"

"$nubrel" preset show woven > "$work/woven" || fail "the preset saved with + is not there"
"$nubrel" preset show burlap | sed 's/^name = burlap$/name = woven/' | cmp -s - "$work/woven" ||
    fail "the preset saved with + does not hold burlap's values: $(cat "$work/woven")"
"$nubrel" apply --quiet --seed 4242 --preset burlap "$picture" "$work/cli.png" || fail "nubrel apply failed"
convert "$work/gimp.png" rgb:"$work/gimp.rgb"
convert "$work/cli.png" rgb:"$work/cli.rgb"
cmp -s "$work/gimp.rgb" "$work/cli.rgb" || fail "the dialog's result differs from nubrel apply --preset burlap --seed 4242"
echo "dialog presets: burlap chosen, saved as woven with +, result equals nubrel apply --preset burlap"
