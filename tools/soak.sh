#!/usr/bin/env bash
# The soak (./run soak [MINUTES], default 60): the display against the controller simulator for
# a long time, with every fault kind the simulator can put on a pseudo-terminal in turn.
#
# The simulator plays every scenario of data/scenarios/ in a loop (two seconds each) and after
# every SOAK_FAULT_EVERY good frames (default 20) sends the next fault of: checksum, truncate,
# back-to-back, garbage and a stall longer than the watchdog (the link is lost and comes back);
# parity errors need a real port and are left out. Every minute one line gives the simulator's
# counters and the display's resident memory; at the end the display's counters and a verdict:
#   - no crash: the display ran throughout and ended normally when asked to;
#   - memory flat: resident memory never grew by more than SOAK_RSS_SLACK_KB (default 512)
#     over what it was after the first minute;
#   - every good frame taken, so also the first one after each fault: frames_good equals the
#     good frames sent (less those the simulator itself sent with a pause because it ran late,
#     and those the pseudo-terminal did not take whole because the display fell behind reading
#     it: their characters were lost on the wire; SOAK_MAX_LOST_PCT, default 0, allows that
#     share of them to be lost as well);
#   - the link lost once for each stall, and back after it (frames taken after it again).
# Exit status 0 when every point holds, 1 otherwise, 2 on a usage error.
#
# The records of the run stay in $BUILD/soak/ (SOAK_KEEP): the simulator's frame log (one line
# a frame as it went on the wire), its counters, and the display's counters and message log, so
# that a frame lost can be found afterwards.
#
# Environment: BUILD (default build), SOAK_FAULT_EVERY, SOAK_RSS_SLACK_KB, SOAK_MAX_LOST_PCT,
# SOAK_STEP_S (seconds per scenario, default 2), SOAK_KEEP (default $BUILD/soak).
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-60}
if ! [[ $minutes =~ ^[0-9]+$ ]] || [ "$minutes" -lt 2 ]; then
    echo "soak: MINUTES must be a whole number, at least 2" >&2
    exit 2
fi
BUILD=${BUILD:-build}
SIM=$BUILD/bin/opdisplay-sim
DISP=$BUILD/bin/opdisplay
for p in "$SIM" "$DISP"; do
    [ -x "$p" ] || { echo "soak: $p not found; build first (./run build)" >&2; exit 2; }
done
fault_every=${SOAK_FAULT_EVERY:-20}
slack_kb=${SOAK_RSS_SLACK_KB:-512}
step_s=${SOAK_STEP_S:-2}
max_lost_pct=${SOAK_MAX_LOST_PCT:-0}
secs=$((minutes * 60))
keep=${SOAK_KEEP:-$BUILD/soak}

work=$(mktemp -d)
sim_pid=""
disp_pid=""
cleanup() {
    local p
    for p in "$disp_pid" "$sim_pid"; do
        if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then
            kill "$p" 2>/dev/null || true
            wait "$p" 2>/dev/null || true
        fi
    done
    if [ -d "$work" ]; then
        mkdir -p "$keep" && cp "$work"/sim.out "$work"/sim.err "$work"/frames.log \
            "$work"/disp.out "$work"/disp.err "$keep"/ 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Every scenario, in name order, as one tour.
tour=$work/tour.txt
n_scen=0
for f in "$PWD"/data/scenarios/*.txt; do
    case $(basename "$f") in tour-*) continue ;; esac
    echo "$step_s $f" >>"$tour"
    n_scen=$((n_scen + 1))
done

# The simulator starts sending when the display's first button byte arrives and ends after
# the soak's time; the display is asked to end a little later, when the last frame is in.
"$SIM" --pty --wait-for-display --tour "$tour" --fault-every "$fault_every" --fault-loop \
    --fault checksum --fault truncate --fault backtoback --fault garbage --fault stall \
    --stall-s 8 --run-for "$secs" --stats --stats-every 60 --frame-log "$work/frames.log" \
    >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
pty=""
for _ in $(seq 50); do
    pty=$(head -n 1 "$work/sim.out" 2>/dev/null || true)
    [ -n "$pty" ] && break
    sleep 0.1
done
if [ -z "$pty" ]; then
    echo "soak: the simulator did not report its pseudo-terminal" >&2
    cat "$work/sim.err" >&2
    exit 1
fi
# The flight recorder keeps one minute, so that it is full (and its memory flat) after the first.
"$DISP" --headless --stats --data-dir "$BUILD/data" --controller "$pty" \
    --record-minutes 1 --record-dir "$work/recordings" >"$work/disp.out" 2>"$work/disp.err" &
disp_pid=$!
echo "soak: $minutes min, $n_scen scenarios, a fault after every $fault_every good frames" \
     "(checksum, truncate, backtoback, garbage, stall 8 s)"

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$disp_pid/status" 2>/dev/null || echo 0; }
crashed=""
rss_first=0
rss_max=0
t0=$(date +%s)
for ((m = 1; m <= minutes; m++)); do
    # Sample every ten seconds; report once a minute.
    while [ $(($(date +%s) - t0)) -lt $((m * 60)) ]; do
        sleep 10 &
        wait $! || true
        if ! kill -0 "$disp_pid" 2>/dev/null; then
            crashed="the display ended by itself after $(($(date +%s) - t0)) s"
            break 2
        fi
        r=$(rss_kb)
        [ "$m" -gt 1 ] && [ "$r" -gt "$rss_max" ] && rss_max=$r
    done
    r=$(rss_kb)
    [ "$m" -eq 1 ] && rss_first=$r && rss_max=$r
    sim_line=$(grep '^stats ' "$work/sim.out" | tail -n 1 | sed 's/^stats //')
    echo "soak: minute $m  ${sim_line:-no counters yet}  display_rss_kb=$r"
done

# The simulator ends by itself at the soak's time; then the display is stopped as a service is.
wait "$sim_pid" && sim_status=0 || sim_status=$?
sim_pid=""
sleep 1.5
disp_status=0
if [ -z "$crashed" ] && kill -0 "$disp_pid" 2>/dev/null; then
    kill -TERM "$disp_pid"
    wait "$disp_pid" || disp_status=$?
else
    wait "$disp_pid" || disp_status=$?
    [ -z "$crashed" ] && crashed="the display ended by itself"
fi
disp_pid=""

val() {  # file name
    sed -n "s/^$2=//p" "$1" | tail -n 1
}
sent=$(val "$work/sim.out" frames_sent)
faulty=$(val "$work/sim.out" faulty_sent)
stalls=$(val "$work/sim.out" stalls)
paused=$(val "$work/sim.out" frames_paused)
cut=$(val "$work/sim.out" frames_cut)
dropped=$(val "$work/sim.out" frames_dropped)
good_sent=$((${sent:-0} - ${faulty:-0} + ${stalls:-0} - ${cut:-0} - ${dropped:-0}))
echo "soak: simulator frames_sent=${sent:-?} faulty_sent=${faulty:-?} stalls=${stalls:-?}" \
     "frames_paused=${paused:-?} frames_cut=${cut:-?} frames_dropped=${dropped:-?}" \
     "buttons_received=$(val "$work/sim.out" buttons_received)"
if [ "${dropped:-0}" -gt 0 ]; then
    echo "soak: good frames the line did not take whole (the display fell behind reading):"
    awk '$3 == "good" && $5 != "dropped=0" {print "    frame " $1 " at " $2 " ms, " $5}' \
        "$work/frames.log" | head -n 10
fi
echo "soak: display $(tr '\n' ' ' <"$work/disp.out")"
if [ -s "$work/disp.err" ]; then
    echo "soak: the display's messages:"
    # head reads the file itself: a pipe into head would end the writer with SIGPIPE once the
    # log is longer than what head takes, and pipefail would end the soak before its verdict.
    head -n 20 "$work/disp.err" | sed 's/^/    /'
    more=$(($(wc -l <"$work/disp.err") - 20))
    [ "$more" -gt 0 ] && echo "    ... $more more lines in $keep/disp.err"
fi

fails=0
verdict() {  # ok|FAIL text...
    echo "soak: $1 ${*:2}"
    [ "$1" = ok ] || fails=$((fails + 1))
}
if [ -z "$crashed" ] && [ "$disp_status" -eq 0 ] && [ "$sim_status" -eq 0 ]; then
    verdict ok "no crash (display and simulator ended normally)"
else
    verdict FAIL "crash: ${crashed:-display status $disp_status, simulator status $sim_status}"
fi
growth=$((rss_max - rss_first))
if [ "$rss_first" -gt 0 ] && [ "$growth" -le "$slack_kb" ]; then
    verdict ok "memory flat: ${rss_first} kB after the first minute, at most ${rss_max} kB later"
else
    verdict FAIL "memory grew: ${rss_first} kB after the first minute, ${rss_max} kB later (slack ${slack_kb} kB)"
fi
good=$(val "$work/disp.out" frames_good)
expect=$((good_sent - ${paused:-0}))
allowed=$((good_sent * max_lost_pct / 100))
if [ -n "$good" ] && [ "$good" -ge "$expect" ] && [ "$good" -le "$good_sent" ]; then
    verdict ok "every good frame taken: $good of $good_sent (${paused:-0} sent with a pause," \
        "${dropped:-0} not taken whole by the line)"
elif [ -n "$good" ] && [ "$good" -ge $((expect - allowed)) ] && [ "$good" -le "$good_sent" ]; then
    verdict ok "good frames taken: $good of $good_sent, $((expect - good)) lost" \
        "(${paused:-0} sent with a pause; at most $allowed = ${max_lost_pct}% may be lost)"
else
    verdict FAIL "good frames lost: ${good:-none} taken of $good_sent sent (${paused:-0} with a pause)"
fi
lost=$(val "$work/disp.out" link_lost)
# A stall still running at the end has not reached the watchdog yet.
if [ -n "$lost" ] && [ "${stalls:-0}" -gt 0 ] && [ "$lost" -le "$stalls" ] &&
   [ "$lost" -ge $((stalls - 1)) ] && [ "$good" -gt 0 ]; then
    verdict ok "link lost $lost times for $stalls stalls and back after each"
else
    verdict FAIL "link lost ${lost:-?} times for ${stalls:-0} stalls"
fi
if [ "$fails" -eq 0 ]; then
    echo "soak: PASSED"
else
    echo "soak: FAILED ($fails of 4 points)"
fi
[ "$fails" -eq 0 ]
