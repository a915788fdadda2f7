# Sourced by the GIMP dialog tests, before anything else they do:
#
#   source "$(dirname "$0")/gimp_session.sh"
#   gimp_session PLUGIN_FOLDER "$@"
#
# Skips (exit 77) when GIMP, openbox or ImageMagick is missing; runs the
# test on a virtual X server of its own (xvfb_session, which sets $work and
# $pid) with openbox as its window manager, both stopped on exit; and
# writes $work/gimprc, which adds PLUGIN_FOLDER to GIMP's plug-in path.
#
#   gimp_dialog_on PICTURE
#
# Then starts GIMP ($pid) on a script that leaves the plug-in's last values
# with the seed 4242 (a first, non-interactive run), opens PICTURE in a
# display, runs the plug-in there interactively and exports the layer to
# $work/gimp.png before GIMP quits.

gimp_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

gimp_session() {
    local plugins=$1
    shift
    for tool in gimp-2.10 openbox convert; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
    done
    source "$gimp_here/../gui/xvfb_session.sh"
    xvfb_session 1280x900 "$@"

    openbox >/dev/null 2>&1 &
    wm=$!
    trap 'kill "$wm" 2>/dev/null || true; xvfb_cleanup' EXIT
    cat > "$work/gimprc" <<GIMPRC
(plug-in-path "\${gimp_plug_in_dir}/plug-ins:$plugins")
GIMPRC
}

gimp_dialog_on() {
    local picture=$1
    cat > "$work/script.scm" <<EOF
(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "$picture" "$picture")))
       (layer (car (gimp-image-get-active-drawable image))))
  (plug-in-nubrel RUN-NONINTERACTIVE image layer 20 10 1 2 4242 "")
  (gimp-image-delete image))
(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "$picture" "$picture")))
       (layer (car (gimp-image-get-active-drawable image))))
  (gimp-display-new image)
  (plug-in-nubrel RUN-INTERACTIVE image layer 0 0 0 0 0 "")
  (file-png-save2 RUN-NONINTERACTIVE image layer "$work/gimp.png" "$work/gimp.png" 0 1 0 0 0 0 0 0 1)
  (gimp-quit TRUE))
EOF
    GIMP2_DIRECTORY="$work/profile" gimp-2.10 --no-splash --no-data --gimprc="$work/gimprc" \
        -b "(load \"$work/script.scm\")" > "$work/out" 2> "$work/err" &
    pid=$!
}
