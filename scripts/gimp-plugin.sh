#!/usr/bin/env bash
# Links the built GIMP plug-in into your own GIMP 2.10 plug-in folder, or
# removes that link again.
#
#   scripts/gimp-plugin.sh install [BUILD_DIR]     # BUILD_DIR: build (default)
#   scripts/gimp-plugin.sh uninstall
#
# The folder is GIMP 2.10's per-user one: $GIMP2_DIRECTORY/plug-ins when
# GIMP2_DIRECTORY is set, else ${XDG_CONFIG_HOME:-~/.config}/GIMP/2.10/plug-ins.
# The link points into the build tree, so a rebuild takes effect at GIMP's
# next start; the plug-in finds the add-on in the same tree.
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
    mkdir -p "$folder"
    ln -sfn "$source" "$link"
    echo "gimp-plugin: linked $link -> $source"
    echo "gimp-plugin: start (or restart) GIMP 2.10 and find it under Filters > Artistic > Nubrel..."
    ;;
uninstall)
    [[ $# -eq 1 ]] || usage
    if [[ -L "$link" ]]; then
        rm "$link"
        echo "gimp-plugin: removed $link"
    elif [[ -e "$link" ]]; then
        echo "gimp-plugin: $link is not a link made by this script; leaving it alone" >&2
        exit 73
    else
        echo "gimp-plugin: nothing to remove: $link does not exist"
    fi
    ;;
*)
    usage
    ;;
esac
