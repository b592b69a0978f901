#!/usr/bin/env bash
# The virtual panel PC: the package on a minimal Debian 12 booted with systemd on KMS in QEMU
# (TCG), driven by the controller simulator on the host and checked from outside.
#
#   tools/panelpc/run.sh PACKAGE.deb
#
# The machine is of the package's architecture (tools/panelpc/arch.sh): a PC for amd64, QEMU's
# virt board with a Cortex-A72 for arm64. The PC boots twice: a VGA card (bochs DRM driver) with
# a 1280 x 960 mode, where every check runs, and a virtio GPU with a 1280 x 800 mode, where the
# picture (1x, centred) and the service are checked; the arm64 board boots once, on a virtio GPU
# with a 1280 x 800 mode, with every check. Work files in $PANELPC_WORK (default build/panelpc,
# build/panelpc-arm64 for arm64); the cache in $PANELPC_CACHE
# (default /var/cache/opdisplay-panelpc). Prints one line per check and at the end
# "panel-pc: N passed, N failed, N skipped"; exit status 1 when a check failed.
# PANELPC_SERVICE adds lines to the service's [Service] as a drop-in (trials), e.g.
# PANELPC_SERVICE=Environment=SDL_RENDER_DRIVER=opengl.
set -uo pipefail
deb=$(realpath "${1:?usage: run.sh PACKAGE.deb}")
here=$(cd "$(dirname "$0")" && pwd)
ARCH=$(dpkg-deb -f "$deb" Architecture)
. "$here/arch.sh"
default_work=$here/../../build/panelpc
[ "$ARCH" = amd64 ] || default_work+=-$ARCH
work=$(realpath -m "${PANELPC_WORK:-$default_work}")
scenario=ScrB1-positions.txt
mkdir -p "$work"
t0=$(date +%s)

if ! "$here/image.sh" "$deb" "$work"; then
    echo "FAIL the guest's disk (see above)"
    echo "panel-pc: 0 passed, 1 failed, 0 skipped"
    exit 1
fi
t1=$(date +%s)
echo "panel-pc: disk made in $((t1 - t0)) s"

# The simulator, the renderer and the data of the package itself, run on the host; for a
# package of another architecture the simulator and the renderer of a native build
# ($PANELPC_TOOLS, its bin/), so that the screen is compared with the host's rendering.
rm -rf "$work/pkg"
dpkg-deb -x "$deb" "$work/pkg"
bin=$work/pkg/usr/bin
if [ "$ARCH" != "$(dpkg --print-architecture)" ]; then
    bin=$(realpath "${PANELPC_TOOLS:?a package of $ARCH needs PANELPC_TOOLS, the bin/ of a native build}")
fi
share=$work/pkg/usr/share/opdisplay

passed=0 failed=0 skipped=0
count() {
    local line
    line=$(grep -E '^panel-pc: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped' "$1" | tail -n 1)
    if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
    read -r p f s <<<"$(echo "$line" | sed -E 's/^panel-pc: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped/\1 \2 \3/')"
    passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
}
one() {  # gpu mode [--full]
    local log=$work/check-$2.log
    python3 "$here/check.py" --work "$work" --gpu "$1" --mode "$2" --sim "$bin/opdisplay-sim" \
        --render "$bin/opdisplay-render" --data "$share" --scenario "$share/scenarios/$scenario" \
        --qemu "${qemu[0]}" --machine "${qemu[*]:1}" --console "$console" --ports "$ports" \
        --keyboard "$keyboard" --triplet "$triplet" \
        "${@:3}" 2>&1 | tee "$log" | grep --line-buffered -v '^panel-pc: [0-9]* passed'
    count "$log"
}
for b in "${boots[@]}"; do
    # shellcheck disable=SC2086  # "GPU MODE [--full]"
    one $b
done
t2=$(date +%s)
echo "panel-pc: $((t2 - t0)) s in all ($((t1 - t0)) s the disk, $((t2 - t1)) s the boots)"
echo "panel-pc: $passed passed, $failed failed, $skipped skipped"
# The disk is made anew by every run; kept only to look into a failure.
[ "$failed" -eq 0 ] && rm -f "$work/disk.img"
[ "$failed" -eq 0 ]
