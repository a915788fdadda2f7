#!/usr/bin/env bash
# Links the built GIMP plug-in into your own GIMP 2.10 plug-in folder, and
# the GEGL operation nubrel:weave into your own GEGL operation folder, or
# removes those links again.
#
#   scripts/gimp-plugin.sh install [BUILD_DIR]     # BUILD_DIR: build (default)
#   scripts/gimp-plugin.sh uninstall
#
# The folder is GIMP 2.10's per-user one: $GIMP2_DIRECTORY/plug-ins when
# GIMP2_DIRECTORY is set, else ${XDG_CONFIG_HOME:-~/.config}/GIMP/2.10/plug-ins.
# The operation's folder is the first of GEGL_PATH when that is set, else
# ${XDG_DATA_HOME:-~/.local/share}/gegl-0.4/plug-ins, where GIMP 2.10's GEGL
# looks (Tools > GEGL Operation, then nubrel:weave).
# The links point into the build tree, so a rebuild takes effect at GIMP's
# next start; the plug-in and the operation find the add-on in the same tree.
set -euo pipefail

usage() {
    echo "usage: $0 install [BUILD_DIR] | uninstall" >&2
    exit 64
}

[[ $# -ge 1 ]] || usage
action=$1
root=$(cd "$(dirname "$0")/.." && pwd)

if [[ -n "${GIMP2_DIRECTORY:-}" ]]; then
    folder="$GIMP2_DIRECTORY/plug-ins"
else
    folder="${XDG_CONFIG_HOME:-$HOME/.config}/GIMP/2.10/plug-ins"
fi
link="$folder/nubrel-gimp"
if [[ -n "${GEGL_PATH:-}" ]]; then
    gegl_folder=${GEGL_PATH%%:*}
else
    gegl_folder="${XDG_DATA_HOME:-$HOME/.local/share}/gegl-0.4/plug-ins"
fi
gegl_link="$gegl_folder/nubrel-gegl.so"

case "$action" in
install)
    [[ $# -le 2 ]] || usage
    build=${2:-$root/build}
    build=$(cd "$build" 2>/dev/null && pwd) || { echo "gimp-plugin: no build folder ${2:-$root/build}" >&2; exit 66; }
    source="$build/lib/gimp/2.0/plug-ins/nubrel-gimp"
    if [[ ! -x "$source/nubrel-gimp" ]]; then
        echo "gimp-plugin: $source/nubrel-gimp is not built (is libgimp2.0-dev installed? then: cmake --preset default && cmake --build --preset default)" >&2
        exit 66
    fi
    if [[ -e "$link" && ! -L "$link" ]]; then
        echo "gimp-plugin: $link exists and is not a link made by this script; leaving it alone" >&2
        exit 73
    fi
    gegl_source="$build/lib/gegl-0.4/nubrel-gegl.so"
    if [[ -e "$gegl_link" && ! -L "$gegl_link" ]]; then
        echo "gimp-plugin: $gegl_link exists and is not a link made by this script; leaving it alone" >&2
        exit 73
    fi
    mkdir -p "$folder"
    ln -sfn "$source" "$link"
    echo "gimp-plugin: linked $link -> $source"
    if [[ -f "$gegl_source" ]]; then
        mkdir -p "$gegl_folder"
        ln -sfn "$gegl_source" "$gegl_link"
        echo "gimp-plugin: linked $gegl_link -> $gegl_source"
    else
        echo "gimp-plugin: $gegl_source is not built (is libgegl-dev installed?): only the plug-in is linked" >&2
    fi
    echo "gimp-plugin: start (or restart) GIMP 2.10 and find it under Filters > Artistic > Nubrel..."
    ;;
uninstall)
    [[ $# -eq 1 ]] || usage
    status=0
    for l in "$link" "$gegl_link"; do
        if [[ -L "$l" ]]; then
            rm "$l"
            echo "gimp-plugin: removed $l"
        elif [[ -e "$l" ]]; then
            echo "gimp-plugin: $l is not a link made by this script; leaving it alone" >&2
            status=73
        else
            echo "gimp-plugin: nothing to remove: $l does not exist"
        fi
    done
    exit "$status"
    ;;
*)
    usage
    ;;
esac
