# Sourced by the GIMP dialog tests, before anything else they do:
#
#   source "$(dirname "$0")/gimp_session.sh"
#   gimp_session PLUGIN_FOLDER "$@"
#
# Skips (exit 77) when GIMP, openbox or ImageMagick is missing; runs the
# test on a virtual X server of its own (xvfb_session, which sets $work and
# $pid) with openbox as its window manager, both stopped on exit; and
# writes $work/gimprc, which adds PLUGIN_FOLDER to GIMP's plug-in path.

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
