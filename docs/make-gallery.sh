#!/usr/bin/env bash
# Remakes the pictures of docs/gallery/ from samples/loom.png with the built
# nubrel (bash scripts/demo.sh builds it) and ImageMagick: the sample before
# and after, each setting at three values side by side, on a 1:1 crop, and
# the built-in presets from the finest weave to the coarsest.
# Every run has a fixed seed, so the pictures come out the same each time.
set -euo pipefail
cd "$(dirname "$0")/.."
nubrel=build/bin/nubrel
out=docs/gallery
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The settings store is left out: the gallery shows the built-in defaults.
export LIBPREFS_DB="$work/prefs.sqlite"

font=DejaVu-Sans
crop=210x140+250+140

run() {  # run NAME OPTIONS...: the effect on the sample, seed 101
    local name=$1
    shift
    "$nubrel" apply -q --seed 101 "$@" samples/loom.png "$work/$name.png"
}

label() {  # label IN TEXT OUT: a 1:1 crop with its caption under it
    convert "$1" -crop "$crop" +repage -background white -fill black -font "$font" -pointsize 13 \
        label:"$2" -gravity center -append "$3"
}

mkdir -p "$out"
run after
convert samples/loom.png -resize 320x "$work/before-small.png"
convert "$work/after.png" -resize 320x "$work/after-small.png"
convert "$work/before-small.png" "$work/after-small.png" -background white -splice 6x0 +append -chop 6x0 \
    -quality 82 "$out/before-after.jpg"

strip() {  # strip SETTING OPTION V1 V2 V3
    local setting=$1 option=$2
    shift 2
    local parts=()
    for value in "$@"; do
        run "$setting-$value" "$option" "$value"
        label "$work/$setting-$value.png" "$option $value" "$work/$setting-$value-labelled.png"
        parts+=("$work/$setting-$value-labelled.png")
    done
    convert "${parts[@]}" -background white -splice 6x0 +append -chop 6x0 -quality 82 "$out/$setting.jpg"
}

strip depth --depth 0 20 80
strip noise --noise 0 10 60
strip max-shift --max-shift 0 1 8
strip repeats --repeats 0 2 10

# Each built-in preset ('nubrel preset list'), with the gallery's seed.
parts=()
for preset in $("$nubrel" preset list --names); do
    run "preset-$preset" --preset "$preset"
    label "$work/preset-$preset.png" "$preset" "$work/preset-$preset-labelled.png"
    parts+=("$work/preset-$preset-labelled.png")
done
convert "${parts[@]}" -background white -splice 6x0 +append -chop 6x0 -quality 82 "$out/presets.jpg"
ls -l "$out"
