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
# Without a display (no $DISPLAY, no $WAYLAND_DISPLAY and no KMS device) the display runs
# headless for DEMO_SECONDS (default 30) and saves a picture of every screen it shows in
# out/demo/.
#
# Environment: BUILD (default build), DEMO_SECONDS, DEMO_TOUR (default the demo tour).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
SIM=$BUILD/bin/opdisplay-sim
DISP=$BUILD/bin/opdisplay
TOUR=${DEMO_TOUR:-data/scenarios/tour-demo.txt}
SECONDS_HEADLESS=${DEMO_SECONDS:-30}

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

have_display() {
    [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
    compgen -G "/dev/dri/card*" > /dev/null
}

headless() {
    mkdir -p out/demo
    rm -f out/demo/*.png
    echo "demo: running headless for ${SECONDS_HEADLESS} s"
    "$DISP" --headless --controller "$pty" --shots out/demo --run-for "$SECONDS_HEADLESS" \
        --record-dir out/recordings || true
    n=$(find out/demo -name '*.png' | wc -l)
    echo "demo: $n pictures of the screens shown are in $(pwd)/out/demo/"
}

if have_display; then
    echo "demo: F1..F4 soft keys, F6 debug line, Print Screen saves a picture, Esc ends"
    rc=0
    "$DISP" --controller "$pty" --record-dir out/recordings || rc=$?
    # Exit status 3: the window could not be opened (a display that is there but not usable).
    if [ "$rc" -eq 3 ]; then
        echo "demo: the window could not be opened; running headless instead"
        headless
    fi
else
    echo "demo: no display found"
    headless
fi
