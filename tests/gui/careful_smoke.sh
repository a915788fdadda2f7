#!/usr/bin/env bash
# nubrel gui under a window manager, driven by real X input, as carefully as
# an editor must be: the first click on an inactive window acts; holding O
# shows the original and releasing it gives the result back; Escape with
# nothing to cancel keeps the window; Enter under the close question saves
# the one Apply (equal to `nubrel apply --seed 7`) and closes; Ctrl+S over a
# file another window saved since asks first and leaves that window's bytes;
# Ctrl+S over a 16-bit file asks before writing 8 bits.
#
#   careful_smoke.sh NUBREL ADDON
#
# Exit 77 (skipped) when Xvfb, xdotool, xwd, python3 or openbox are missing.
set -euo pipefail

nubrel=$1
addon=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v openbox >/dev/null || { echo "skipped: openbox is not installed"; exit 77; }
source "$here/xvfb_session.sh"
xvfb_session 1280x900 "$@"
export LIBPREFS_DB="$work/prefs.sqlite"

others=()
careful_cleanup() {
    for other in "${others[@]}"; do kill "$other" 2>/dev/null || true; done
    xvfb_cleanup
}
trap careful_cleanup EXIT
window_manager

# A 240 x 160 RGB picture with a pattern, 8 or 16 bits a channel.
make_png() {  # make_png FILE BITS
    python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
W, H, bits = 240, 160, int(sys.argv[2])
raw = b""
for y in range(H):
    raw += b"\0"
    for x in range(W):
        for v in ((x * 7 + y) % 250, (y * 5) % 250, (x ^ y) % 250):
            raw += bytes([v]) if bits == 8 else struct.pack(">H", v * 257)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, bits, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY
}

title_is() {
    for _ in $(seq 1 150); do
        [[ $(xdotool getwindowname "$window") =~ $1 ]] && return 0
        sleep 0.2
    done
    fail "the title is \"$(xdotool getwindowname "$window")\", not $1"
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# The picture area, the question strip at the bottom, the buttons.
picture=(420 250 900 550)
strip() { echo 0 $((HEIGHT - 30)) $((WIDTH - 1)) $((HEIGHT - 1)); }
apply_button=(178 38)
preview_box=(15 306)

make_png "$work/in.png" 8
"$nubrel" apply --quiet --addon "$addon" --seed 7 "$work/in.png" "$work/cli.png"
"$nubrel" gui --seed 7 --addon "$addon" "$work/in.png" > "$work/out" 2> "$work/err" &
pid=$!
find_window "^Nubrel - in.png\$" "nubrel gui"
wsettle "$work/opened.xwd"

# The desktop takes the focus; one click on the Preview box then ticks it
# (the preview changes the picture).
xdotool mousemove 3 3 click 1
sleep 0.5
click "${preview_box[@]}"
wchanges "$work/opened.xwd" "$work/preview.xwd" "${picture[@]}" ||
    fail "the first click on the inactive window did not turn Preview on"

# Apply, then hold O: the original; release it: the result again.
click "${apply_button[@]}"
title_is "not saved"
xdotool mousemove --window "$window" 600 400
wsettle "$work/applied.xwd"
wsame "$work/opened.xwd" "$work/applied.xwd" "${picture[@]}" && fail "Apply left the picture as it was"
xdotool keydown o
wchanges "$work/applied.xwd" "$work/held.xwd" "${picture[@]}" || fail "holding O did not show the original"
wsame "$work/opened.xwd" "$work/held.xwd" "${picture[@]}" || fail "holding O showed something else than the original"
xdotool keyup o
wchanges "$work/held.xwd" "$work/released.xwd" "${picture[@]}" || fail "releasing O did not give the result back"
wsettle "$work/released.xwd"
wsame "$work/applied.xwd" "$work/released.xwd" "${picture[@]}" || fail "releasing O showed something else than the result"

# Escape twice with nothing to cancel: the window stays.
xdotool key Escape
xdotool key Escape
sleep 1
kill -0 "$pid" 2>/dev/null || fail "Escape closed the window"

# Ctrl+W asks; Enter saves the one Apply and closes.
wsettle "$work/before-close.xwd"
xdotool key ctrl+w
# shellcheck disable=SC2046
wchanges "$work/before-close.xwd" "$work/asked.xwd" $(strip) || fail "Ctrl+W asked nothing"
xdotool key Return
wait_exit "nubrel gui"
cmp -s "$work/in.png" "$work/cli.png" || fail "Enter under the close question did not save exactly one Apply"

# Two windows on one file: B applies and saves; A's Ctrl+S then asks, and
# the file keeps B's bytes.
make_png "$work/two.png" 8
"$nubrel" gui --seed 7 --addon "$addon" "$work/two.png" > /dev/null 2> "$work/err-a" &
others+=($!)
pid=$!
find_window "^Nubrel - two.png\$" "window A"
a=$window
"$nubrel" gui --seed 8 --addon "$addon" "$work/two.png" > /dev/null 2> "$work/err-b" &
others+=($!)
pid=$!
for _ in $(seq 1 150); do
    window=$(xdotool search --name "^Nubrel - two.png\$" 2>/dev/null | grep -vx "$a" | head -n 1 || true)
    [[ -n "$window" ]] && break
    sleep 0.2
done
[[ -n "$window" ]] || fail "window B did not appear"
eval "$(xdotool getwindowgeometry --shell "$window")"
wsettle "$work/b.xwd"
click "${apply_button[@]}"
title_is "not saved"
xdotool key ctrl+s
title_is "^Nubrel - two.png\$"
cp "$work/two.png" "$work/b-saved.png"
window=$a
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool windowactivate --sync "$window" 2>/dev/null || true
click "${apply_button[@]}"
title_is "not saved"
wsettle "$work/a.xwd"
xdotool key ctrl+s
# shellcheck disable=SC2046
wchanges "$work/a.xwd" "$work/a-asked.xwd" $(strip) || fail "A's Ctrl+S over the file B saved asked nothing"
sleep 1
cmp -s "$work/two.png" "$work/b-saved.png" || fail "A's Ctrl+S wrote over B's file before asking"
xdotool key Escape
sleep 1
cmp -s "$work/two.png" "$work/b-saved.png" || fail "Cancel did not keep B's file"
for other in "${others[@]}"; do kill "$other" 2>/dev/null || true; done
others=()

# A 16-bit file: Ctrl+S asks before writing 8 bits.
make_png "$work/deep.png" 16
cp "$work/deep.png" "$work/deep-before.png"
"$nubrel" gui --seed 7 --addon "$addon" "$work/deep.png" > /dev/null 2> "$work/err" &
pid=$!
find_window "^Nubrel - deep.png\$" "nubrel gui"
click "${apply_button[@]}"
title_is "not saved"
wsettle "$work/deep.xwd"
xdotool key ctrl+s
# shellcheck disable=SC2046
wchanges "$work/deep.xwd" "$work/deep-asked.xwd" $(strip) || fail "Ctrl+S over a 16-bit file asked nothing"
sleep 1
cmp -s "$work/deep.png" "$work/deep-before.png" || fail "Ctrl+S wrote 8 bits over the 16-bit file before asking"
echo "ok: first click, holding O, Escape, Enter under the close question, two windows and a 16-bit file"
