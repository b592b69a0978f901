#!/usr/bin/env bash
# The display against the controller simulator (./run demo, after the build in build/).
#
# The simulator plays data/scenarios/tour-demo.txt on a pseudo-terminal; the display opens a
# window on that line. Soft keys F1..F4 (held) reach the simulator, which prints the button
# bytes it receives; F6 switches the debug line, '1'..'8' the function switch, Print Screen
# saves opdisplay-YYYYmmdd-HHMMSS.png in the working directory, Shift+Print Screen a recording
# in out/recordings/ (as the tour's error screen does a minute after it). Esc or closing the
# window ends the demo, and so does Ctrl-C; the simulator is stopped either way.
#
# Either way the display serves its remote view on loopback, and the demo prints its address:
# a browser on this machine, or one at the other end of an SSH tunnel, shows the live picture.
# Without a display (no $DISPLAY, no $WAYLAND_DISPLAY and no KMS device) the display runs
# headless for DEMO_SECONDS (default 120), so the remote view is the way to watch it, and
# saves a picture of every screen it shows in out/demo/.
#
# Environment: BUILD (default build), DEMO_SECONDS, DEMO_TOUR (default the demo tour),
# DEMO_PORT (default the first free port of 8080..8099), DEMO_OUT (default out).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
SIM=$BUILD/bin/opdisplay-sim
DISP=$BUILD/bin/opdisplay
TOUR=${DEMO_TOUR:-data/scenarios/tour-demo.txt}
SECONDS_HEADLESS=${DEMO_SECONDS:-120}
OUT=${DEMO_OUT:-out}

for p in "$SIM" "$DISP"; do
    if [ ! -x "$p" ]; then
        echo "demo: $p not found; build first (./run build)" >&2
        exit 2
    fi
done

work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulator prints the pseudo-terminal's path on its first line, then what it receives.
mkfifo "$work/sim.out"
"$SIM" --pty --tour "$TOUR" > "$work/sim.out" &
sim_pid=$!
exec 3< "$work/sim.out"
pty=""
if ! read -r -t 10 pty <&3 || [ -z "$pty" ]; then
    echo "demo: the simulator did not report its pseudo-terminal" >&2
    exit 1
fi
# Pass the simulator's further output through to this terminal.
cat <&3 &
exec 3<&-
echo "demo: simulator on $pty (tour $TOUR)"

# A loopback port that nothing listens on.
free_port() {
    local p
    for p in $(seq 8080 8099); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            echo "$p"
            return 0
        fi
    done
    return 1
}
port=${DEMO_PORT:-$(free_port || true)}
serve=()
if [ -n "$port" ]; then
    serve=(--serve "127.0.0.1:$port")
    echo "demo: the live picture in a browser: http://127.0.0.1:$port/ (from another machine:"
    echo "demo:   ssh -N -L $port:127.0.0.1:$port $(uname -n), then http://localhost:$port/)"
else
    echo "demo: no free port in 8080..8099 for the remote view (DEMO_PORT=N names one)"
fi

have_display() {
    [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
    compgen -G "/dev/dri/card*" > /dev/null
}

headless() {
    mkdir -p "$OUT/demo"
    rm -f "$OUT"/demo/*.png
    echo "demo: running headless for ${SECONDS_HEADLESS} s (Ctrl-C ends it)"
    "$DISP" --headless --controller "$pty" --shots "$OUT/demo" --run-for "$SECONDS_HEADLESS" \
        --record-dir "$OUT/recordings" "${serve[@]}" || true
    n=$(find "$OUT/demo" -name '*.png' | wc -l)
    echo "demo: $n pictures of the screens shown are in $(realpath "$OUT/demo")/"
}

if have_display; then
    echo "demo: F1..F4 soft keys, F6 debug line, Print Screen saves a picture, Esc ends"
    rc=0
    "$DISP" --controller "$pty" --record-dir "$OUT/recordings" "${serve[@]}" || rc=$?
    # Exit status 3: the window could not be opened (a display that is there but not usable).
    if [ "$rc" -eq 3 ]; then
        echo "demo: the window could not be opened; running headless instead"
        headless
    fi
else
    echo "demo: no display found"
    headless
fi
