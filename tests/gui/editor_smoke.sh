#!/usr/bin/env bash
# nubrel gui as a picture editor on a virtual X server, driven by real X
# input: a path copied by another program (xclip) pasted into the File field
# opens; Apply then Ctrl+Z gives back the very pixels that were opened; a
# selection drawn with the mouse gives the same file as `nubrel apply
# --select`; a file dropped through the X drag-and-drop protocol opens.
#
#   editor_smoke.sh NUBREL ADDON XDND_SEND
#
# Exit 77 (skipped) when Xvfb, xauth, xdotool, xwd, xclip or python3 are missing.
set -euo pipefail

nubrel=$1
addon=$2
xdnd_send=$3
here=$(cd "$(dirname "$0")" && pwd)
command -v xclip >/dev/null || { echo "skipped: xclip is not installed"; exit 77; }
source "$here/xvfb_session.sh"
xvfb_session 1280x900 "$@"
export LIBPREFS_DB="$work/prefs.sqlite"

# A 200 x 150 picture with a magenta frame (to find it on the screen) and a
# pattern inside.
python3 - "$work/in.png" <<'PY'
import struct, sys, zlib
W, H = 200, 150
raw = b""
for y in range(H):
    raw += b"\0"
    for x in range(W):
        if x == 0 or y == 0 or x == W - 1 or y == H - 1:
            raw += bytes([255, 0, 255])
        else:
            raw += bytes([(x * 7 + y) % 200, (y * 5) % 200, (x ^ y) % 200])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY

"$nubrel" gui --seed 7 --addon "$addon" > "$work/out" 2> "$work/err" &
pid=$!
find_window "^Nubrel\$" "nubrel gui"
settle "$work/start.xwd"
xdotool windowfocus --sync "$window" 2>/dev/null || true

# Waits up to 30 s for the window's title to match $1.
title_is() {
    for _ in $(seq 1 150); do
        [[ $(xdotool getwindowname "$window") =~ $1 ]] && return 0
        sleep 0.2
    done
    fail "the title is \"$(xdotool getwindowname "$window")\", not $1"
}
# Waits up to 30 s for a file to appear.
appears() {
    for _ in $(seq 1 150); do
        [[ -s $1 ]] && return 0
        sleep 0.2
    done
    fail "$1 was not written"
}
# Waits up to 30 s for the window to look different from the shot in $1.
changes() {
    region_changes "$1" "$work/now.xwd" "$X" "$Y" "$((X + WIDTH - 1))" "$((Y + HEIGHT - 1))" ||
        fail "the window did not change"
}
# Save As through the file panel (once it is up and listed, the name field
# has the focus).
save_as() {
    settle "$work/before-panel.xwd"
    xdotool key ctrl+shift+s
    changes "$work/before-panel.xwd"
    settle "$work/panel.xwd"
    xdotool key ctrl+a
    xdotool type --delay 20 "$1"
    xdotool key Return
    appears "$work/$1"
}

# Another program puts the path on the clipboard; Ctrl+V in File, Enter.
printf %s "$work/in.png" | xclip -selection clipboard
xdotool mousemove $((X + 400)) $((Y + 68)) click 1
xdotool key ctrl+v Return
title_is "^Nubrel - in.png\$"
xdotool key ctrl+1
save_as before.png
title_is "^Nubrel - before.png\$"

# Apply (Enter: no field has the focus after the panel), then Ctrl+Z.
xdotool mousemove $((X + 180)) $((Y + 38)) click 1
title_is "not saved"
xdotool key ctrl+z
title_is "^Nubrel - before.png\$"
save_as after.png
cmp -s "$work/before.png" "$work/after.png" || fail "after Apply and Ctrl+Z the pixels differ from the opened ones"

# A selection drawn with the mouse at 100 %, from picture pixel (20, 15) to
# (70, 60).
xdotool key ctrl+r
sleep 0.5
shot "$work/view.xwd"
read -r left top _ _ < <(python3 "$here/xwd_find.py" "$work/view.xwd" ff00ff) || fail "the picture is not on the screen"
xdotool mousemove $((left + 20)) $((top + 15)) mousedown 1 mousemove $((left + 40)) $((top + 40)) \
    mousemove $((left + 70)) $((top + 60)) mouseup 1
sleep 0.5
xdotool mousemove $((X + 180)) $((Y + 38)) click 1
title_is "not saved"
save_as selected.png
"$nubrel" apply --quiet --addon "$addon" --seed 7 --select 20,15,70,60 "$work/in.png" "$work/cli.png"
cmp -s "$work/selected.png" "$work/cli.png" || fail "the selection drawn with the mouse differs from nubrel apply --select"

# A file dropped from another program opens.
cp "$work/in.png" "$work/dropped.png"
"$xdnd_send" "$window" $((X + 700)) $((Y + 400)) "$work/dropped.png" || fail "the drop was refused"
title_is "^Nubrel - dropped.png\$"

xdotool key ctrl+w
wait_exit "nubrel gui"
echo "ok: paste, Ctrl+Z, a mouse selection and a drop each did what they should"
