#!/usr/bin/env bash
# OK pressed while the dialog's preview still computes a long run: the
# dialog must stay (its controls locked), keep answering and show the run's
# progress; Escape must then stop the run and close it, and the picture
# GIMP exports must be the one it opened.
#
#   gimp_dialog_cancel.sh PLUGIN_FOLDER
#
# Exit 77 (skipped) when GIMP, openbox, ImageMagick or the X tools are missing.
set -euo pipefail

plugins=$1
source "$(cd "$(dirname "$0")" && pwd)/gimp_session.sh"
gimp_session "$plugins" "$@"

# A picture on which the longest settings run for several seconds even on
# a fast machine (GIMP is kept to one core below, so the effect runs on one
# thread); a first, non-interactive run on a small one leaves them as the
# last values.
convert -size 6000x4000 plasma:fractal -seed 4 "PNG24:$work/big.png"
convert -size 40x30 xc:gray "PNG24:$work/small.png"
cat > "$work/script.scm" <<EOF2
(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "$work/small.png" "$work/small.png")))
       (layer (car (gimp-image-get-active-drawable image))))
  (plug-in-nubrel RUN-NONINTERACTIVE image layer 20 10 1000 100 4242 "")
  (gimp-image-delete image))
(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "$work/big.png" "$work/big.png")))
       (layer (car (gimp-image-get-active-drawable image))))
  (gimp-display-new image)
  (catch #f (plug-in-nubrel RUN-INTERACTIVE image layer 0 0 0 0 0 ""))
  (file-png-save2 RUN-NONINTERACTIVE image layer "$work/gimp.png" "$work/gimp.png" 0 1 0 0 0 0 0 0 1)
  (gimp-quit TRUE))
EOF2
GIMP2_DIRECTORY="$work/profile" taskset -c "$(cut -d- -f1 <<<"$(taskset -pc $$ | sed 's/.*: //; s/,.*//')")" gimp-2.10 --no-splash --no-data --gimprc="$work/gimprc" \
    -b "(load \"$work/script.scm\")" > "$work/out" 2> "$work/err" &
pid=$!

find_window "^Nubrel$" "GIMP"
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 1
xdotool key Return
sleep 1
dialog=$(xdotool search --name "^Nubrel$" 2>/dev/null | head -n 1 || true)
[[ -n "$dialog" ]] || fail "the dialog closed at OK before the run could have ended"
# The dialog answers while it waits: its progress bar moves.
shot "$work/waiting.xwd"
region_changes "$work/waiting.xwd" "$work/later.xwd" "$X" "$Y" "$((X + WIDTH - 1))" "$((Y + HEIGHT - 1))" 50 ||
    fail "the dialog showed no progress while OK waited for the run"
[[ -n "${NUBREL_SHOTS:-}" ]] && import -window root "$NUBREL_SHOTS/waiting.png"
xdotool key Escape
escaped=$(date +%s.%N)
# A guard against a hang, not a time limit: a cancel is seen at the run's
# next report, which a sanitizer build on one loaded core can take seconds
# to reach.
for _ in $(seq 1 600); do
    [[ -z $(xdotool search --name "^Nubrel$" 2>/dev/null || true) ]] && break
    sleep 0.1
done
[[ -z $(xdotool search --name "^Nubrel$" 2>/dev/null || true) ]] || fail "Escape did not close the waiting dialog"
# Told, not judged: how long the dialog took to close.
echo "the dialog closed $(echo "$(date +%s.%N) - $escaped" | bc 2>/dev/null || echo '?') s after Escape"
wait_exit "GIMP"
[[ -s "$work/gimp.png" ]] || fail "GIMP exported nothing"
convert "$work/gimp.png" rgb:"$work/gimp.rgb"
convert "$work/big.png" rgb:"$work/big.rgb"
cmp -s "$work/gimp.rgb" "$work/big.rgb" || fail "the cancelled run changed the picture"
echo "dialog cancel: OK waited answering with progress, Escape stopped the run, the picture is unchanged"
