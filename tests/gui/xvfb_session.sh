# Sourced by the smoke tests of real windows: runs the calling script again
# on a virtual X server, and gives it a scratch folder, a reaper for the
# command it starts, screenshots and the waits they all need.
#
#   source "$here/xvfb_session.sh"
#   xvfb_session WIDTHxHEIGHT "$@"    # returns only on the virtual server
#
# After that: $work (removed at exit), pid (set it to the command's pid;
# killed at exit if still running), fail MESSAGE (prints $work/out and
# $work/err, exits 1), shot FILE, region A B LEFT TOP RIGHT BOTTOM,
# find_window REGEX WHAT (sets window, X, Y, WIDTH, HEIGHT), settle FILE
# [TRIES] and wait_exit WHAT; for a session under a window manager,
# window_manager (starts it; stopped at exit) and the shots of the found
# window alone: wshot FILE, wsame, wchanges and wsettle. Exit 77 (skipped)
# when Xvfb, xdotool, xwd or python3 are missing.

xvfb_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

xvfb_session() {
    local screen=$1
    shift
    if [[ "${NUBREL_XVFB_INNER:-}" != 1 ]]; then
        for tool in Xvfb xdotool xwd python3; do
            if ! command -v "$tool" >/dev/null; then
                echo "skipped: $tool is not installed"
                exit 77
            fi
        done
        # The server picks a free display itself and writes its number to
        # the pipe (-displayfd), so smoke tests running side by side never
        # race for one, as choosing a number beforehand would.
        local numbers
        numbers=$(mktemp -u)
        mkfifo "$numbers"
        Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$numbers" >/dev/null 2>&1 &
        local server=$!
        local display=
        read -r -t 20 display <"$numbers" || true
        rm -f "$numbers"
        if [[ -z "$display" ]]; then
            kill "$server" 2>/dev/null || true
            echo "FAIL: Xvfb did not start"
            exit 1
        fi
        local status=0
        DISPLAY=":$display" NUBREL_XVFB_INNER=1 bash "$0" "$@" || status=$?
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
        exit "$status"
    fi
    work=$(mktemp -d)
    pid=
    wm=
    # Windows at the kit's own size, whatever the desktop running the tests
    # asks for (a test of the scale sets it itself).
    export GDK_SCALE=
    trap xvfb_cleanup EXIT
}

xvfb_cleanup() {
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
    fi
    if [[ -n "$wm" ]]; then kill "$wm" 2>/dev/null || true; fi
    rm -rf "$work"
}

# Starts openbox as the window manager, with a runtime folder of the
# session's own, and gives it a second to take the screen.
window_manager() {
    export XDG_RUNTIME_DIR="$work/run"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    openbox >/dev/null 2>&1 &
    wm=$!
    sleep 1
}

fail() {
    echo "FAIL: $*"
    if [[ -e "$work/out" ]]; then echo "--- stdout"; cat "$work/out"; fi
    if [[ -e "$work/err" ]]; then echo "--- stderr"; cat "$work/err"; fi
    exit 1
}

# Compares one rectangle of two screenshots: prints "same" or "different".
region() {  # region A.xwd B.xwd LEFT TOP RIGHT BOTTOM (inclusive)
    python3 "$xvfb_here/xwd_region.py" "$@"
}

shot() { xwd -root -silent > "$1"; }

# Waits up to 30 s for a window whose name matches REGEX, while the command
# ($pid) still runs; sets window and its geometry.
find_window() {  # find_window REGEX WHAT
    window=
    for _ in $(seq 1 150); do
        window=$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)
        [[ -n "$window" ]] && break
        kill -0 "$pid" 2>/dev/null || fail "$2 ended before its window appeared"
        sleep 0.2
    done
    [[ -n "$window" ]] || fail "no window named \"$1\" within 30 s"
    eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
}

# Waits until two screenshots in a row agree over the window (TRIES times
# 0.2 s at most, 150 unless given); leaves the last one in FILE.
settle() {  # settle FILE [TRIES]
    shot "$1"
    for _ in $(seq 1 "${2:-150}"); do
        sleep 0.2
        shot "$work/again.xwd"
        [[ $(region "$1" "$work/again.xwd" "$X" "$Y" "$((X + WIDTH - 1))" "$((Y + HEIGHT - 1))") == same ]] && return
        mv "$work/again.xwd" "$1"
    done
}

# Waits until a rectangle of the screen differs from BEFORE (TRIES times
# 0.2 s at most, 150 unless given); leaves the last shot in NOW. Returns 1
# when it never did.
region_changes() {  # region_changes BEFORE NOW LEFT TOP RIGHT BOTTOM [TRIES]
    for _ in $(seq 1 "${7:-150}"); do
        shot "$2"
        [[ $(region "$1" "$2" "$3" "$4" "$5" "$6") == different ]] && return 0
        sleep 0.2
    done
    return 1
}

# Waits up to 30 s for the command ($pid) to end, and fails unless it ended
# with status 0.
wait_exit() {  # wait_exit WHAT
    for _ in $(seq 1 150); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$pid" 2>/dev/null && fail "$1 still running 30 s after it was asked to close"
    local status=0
    wait "$pid" || status=$?
    pid=
    [[ $status == 0 ]] || fail "$1 exited with $status"
}

# The found window's own pixels (wherever the manager put it).
wshot() { xwd -id "$window" -silent > "$1"; }
# Whether a rectangle of the window (window coordinates) is the same in two
# shots.
wsame() { [[ $(region "$1" "$2" "$3" "$4" "$5" "$6") == same ]]; }
# Waits up to 30 s until the rectangle differs from the shot in $1 (the last
# shot in $2).
wchanges() {  # wchanges BEFORE NOW LEFT TOP RIGHT BOTTOM
    for _ in $(seq 1 150); do
        wshot "$2"
        wsame "$1" "$2" "$3" "$4" "$5" "$6" || return 0
        sleep 0.2
    done
    return 1
}
# Waits until two shots of the window in a row agree; leaves it in $1.
wsettle() {
    wshot "$1"
    for _ in $(seq 1 150); do
        sleep 0.2
        wshot "$work/again.xwd"
        wsame "$1" "$work/again.xwd" 0 0 $((WIDTH - 1)) $((HEIGHT - 1)) && return
        mv "$work/again.xwd" "$1"
    done
}
