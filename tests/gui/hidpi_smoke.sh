#!/usr/bin/env bash
# nubrel gui on a screen of many pixels, under a window manager, driven by
# real X input: with Xft.dpi 192 in the X resources the window is drawn at
# twice the size (GDK_SCALE=1 wins over Xft.dpi, --scale over both; a
# scale at which the window would not fit the screen is lowered), its
# clicks land at twice the coordinates, its text is rendered at the larger
# size rather than enlarged, and the picture at 100 % is one picture pixel
# to one screen pixel; Escape during a slider drag puts the slider (and the
# preview) back; zooming with the wheel near the picture's edge keeps the
# picture's pixel under the pointer.
#
#   hidpi_smoke.sh NUBREL ADDON
#
# Exit 77 (skipped) when Xvfb, xdotool, xwd, xrdb, python3 or openbox are
# missing.
set -euo pipefail

nubrel=$1
addon=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in openbox xrdb; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
source "$here/xvfb_session.sh"
xvfb_session 1920x1200 "$@"
window_manager

# A 1200 x 800 picture whose every pixel names itself: red and green are x
# and y modulo 256, blue holds their high bits.
python3 - "$work/id.png" <<'PY'
import struct, sys, zlib
W, H = 1200, 800
raw = bytearray()
for y in range(H):
    raw.append(0)
    for x in range(W):
        raw += bytes([x & 255, y & 255, ((x >> 8) << 4) | (y >> 8)])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))
PY

pixels() { python3 "$here/xwd_pixels.py" "$@"; }
# The picture pixel a screen pixel of the window shows, as "X Y".
pixel_id() {  # pixel_id SHOT X Y
    local c
    c=$(pixels "$1" at "$2" "$3")
    echo $(( 0x${c:0:2} + 256 * (0x${c:4:2} >> 4) )) $(( 0x${c:2:2} + 256 * (0x${c:4:2} & 15) ))
}
# Opens the window with a store of its own; sets window and its geometry.
open_gui() {  # open_gui NAME [ENV...] -- [OPTIONS...]
    local name=$1
    shift
    local env=()
    while [[ $1 != -- ]]; do env+=("$1"); shift; done
    shift
    mkdir -p "$work/$name"
    env LIBPREFS_DB="$work/$name/prefs.sqlite" "${env[@]}" \
        "$nubrel" gui --seed 7 --addon "$addon" "$@" "$work/id.png" > "$work/out" 2> "$work/err" &
    pid=$!
    find_window "^Nubrel - id.png\$" "nubrel gui ($name)"
}
close_gui() {
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool key ctrl+w
    wait_exit "nubrel gui"
}

# Which scale: the option, else GDK_SCALE, else Xft.dpi / 96. The window
# opens 1100 kit pixels wide unless the screen is narrower.
open_gui gdk GDK_SCALE=2 --
(( WIDTH > 1100 && WIDTH <= 1920 )) || fail "with GDK_SCALE=2 the window is $WIDTH wide (not larger than 1100 and fitted to the screen)"
close_gui
echo 'Xft.dpi: 192' | xrdb -merge
open_gui plain GDK_SCALE=1 --
[[ $WIDTH == 1100 ]] || fail "with GDK_SCALE=1 the window is $WIDTH wide, not 1100 (GDK_SCALE did not win over Xft.dpi)"
close_gui
open_gui option GDK_SCALE=1 -- --scale 2
(( WIDTH > 1100 && WIDTH <= 1920 )) || fail "with --scale 2 the window is $WIDTH wide (not larger than 1100 and fitted to the screen)"
close_gui

# A scale at which the window could not fit the screen is lowered, and the
# note says so.
open_gui huge -- --scale 4
(( WIDTH <= 1920 && HEIGHT <= 1200 )) || fail "with --scale 4 the window is ${WIDTH}x$HEIGHT, larger than the screen"
grep -q "drawn at scale 2: at 4 it would not fit the screen" "$work/err" || fail "no note on the lowered scale"
close_gui

open_gui dpi GDK_SCALE= --
(( WIDTH > 1100 && WIDTH <= 1920 )) || fail "with Xft.dpi 192 the window is $WIDTH wide (not larger than 1100 and fitted to the screen)"
picture=(1000 500 1600 900)
preview_box=(30 612)
thumb=(180 242)
slider=(0 190 660 270)
wsettle "$work/opened.xwd"
# The menu bar's text is rendered at the larger size, not enlarged.
[[ $(pixels "$work/opened.xwd" sharp 0 0 400 44) == sharp ]] || fail "the menu bar's text is an enlarged small text"

# The first click lands at twice the coordinates: Preview turns on.
xdotool mousemove 3 3 click 1
sleep 0.5
xdotool mousemove --window "$window" "${preview_box[@]}" click 1
wchanges "$work/opened.xwd" "$work/preview.xwd" "${picture[@]}" || fail "a click on the Preview box (at twice its place) did not turn Preview on"
# A click on the thumb (at 20, so the value stays) gives the slider the
# focus its drag will have.
xdotool mousemove --window "$window" "${thumb[@]}" click 1
sleep 1
wsettle "$work/preview.xwd"

# Escape during a drag of the depth slider puts it back, and the preview
# with it.
xdotool mousemove --window "$window" "${thumb[@]}" mousedown 1
xdotool mousemove --window "$window" $((thumb[0] + 160)) "${thumb[1]}"
wchanges "$work/preview.xwd" "$work/dragged.xwd" "${slider[@]}" || fail "dragging the depth slider did not move it"
wchanges "$work/preview.xwd" "$work/dragged.xwd" "${picture[@]}" || fail "dragging the depth slider did not change the preview"
xdotool key Escape
sleep 0.3
xdotool mousemove --window "$window" $((thumb[0] + 220)) "${thumb[1]}"
xdotool mouseup 1
sleep 1
wsettle "$work/escaped.xwd"
wsame "$work/preview.xwd" "$work/escaped.xwd" "${slider[@]}" || fail "Escape during the drag did not put the slider back"
wsame "$work/preview.xwd" "$work/escaped.xwd" "${picture[@]}" || fail "Escape during the drag did not put the preview back"
kill -0 "$pid" 2>/dev/null || fail "Escape during a drag closed the window"

# Preview off: the picture itself. At 100 % the picture pixels follow the
# screen pixels one to one along a row.
xdotool mousemove --window "$window" "${preview_box[@]}" click 1
wchanges "$work/escaped.xwd" "$work/plain.xwd" "${picture[@]}" || fail "Preview did not turn off"
xdotool key ctrl+1
sleep 0.5
wsettle "$work/actual.xwd"
read -r x0 y0 <<<"$(pixel_id "$work/actual.xwd" 1100 700)"
for dx in 1 2 3 101 301; do
    read -r x y <<<"$(pixel_id "$work/actual.xwd" $((1100 + dx)) 700)"
    [[ $x == $((x0 + dx)) && $y == "$y0" ]] ||
        fail "at 100 %, $dx screen pixels right of picture pixel $x0,$y0 shows $x,$y, not $((x0 + dx)),$y0"
done

# Fit, then the wheel near the picture's right edge: the pixel under the
# pointer stays under it, zooming in and out.
xdotool key ctrl+0
sleep 0.5
wsettle "$work/fit.xwd"
# The background right of the picture (the view's grey).
right=$(pixels "$work/fit.xwd" until 700 1100 606060)
[[ -n "$right" ]] || fail "no picture edge found in the fitted view"
at=$((right - 4))
read -r x0 y0 <<<"$(pixel_id "$work/fit.xwd" "$at" 700)"
xdotool mousemove --window "$window" "$at" 700
for wheel in 4 4 4 5; do
    xdotool click "$wheel"
    sleep 0.5
    wsettle "$work/zoomed.xwd"
    read -r x y <<<"$(pixel_id "$work/zoomed.xwd" "$at" 700)"
    (( x >= x0 - 2 && x <= x0 + 2 && y >= y0 - 2 && y <= y0 + 2 )) ||
        fail "zooming at the pointer near the picture's edge moved the picture from $x0,$y0 to $x,$y under it"
done
close_gui
echo "ok: the scale's precedence, a window drawn twice as large and sharp, clicks at its scale, the picture pixel for pixel, Escape during a drag, zooming near an edge"
