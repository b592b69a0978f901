#!/usr/bin/env bash
# Upgrades on the virtual panel PC: the previous version installed and running, then upgrades,
# a rollback, a repository signed by another key and a power cut during an upgrade, all from a
# signed apt repository on a second disk of the guest (it has no network).
#
#   tools/panelpc/upgrade.sh PACKAGE.deb
#
# PACKAGE.deb is the new version (amd64). The previous version is the same source with its
# changelog's top entry given the version VERSION~prev (lower than VERSION for dpkg), built from
# a copy of the source in $PANELPC_UPGRADE_WORK/prev and kept there for the next run of the same
# package; the build settings are those of build-release/ (./run package). The repository
# (tools/repo/repo.sh, both versions, a key made for the test) and a second one of the same
# packages signed by another key go onto the second disk. The guest's disk is made by image.sh
# from the previous version with unattended-upgrades besides; the checks are upgrade.py's.
# Work files in $PANELPC_UPGRADE_WORK (default build/panelpc-upgrade). Prints one line per check
# and "panel-pc-upgrade: N passed, N failed, N skipped"; exit status 1 when a check failed.
set -uo pipefail
deb=$(realpath "${1:?usage: upgrade.sh PACKAGE.deb}")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(realpath -m "${PANELPC_UPGRADE_WORK:-$root/build/panelpc-upgrade}")
scenario=ScrB1-positions.txt
mkdir -p "$work"
t0=$(date +%s)
setup_failed() {
    echo "FAIL $1"
    echo "panel-pc-upgrade: 0 passed, 1 failed, 0 skipped"
    exit 1
}
arch=$(dpkg-deb -f "$deb" Architecture)
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    echo "skip the upgrade checks: the package is for $arch, they run on the build machine's own"
    echo "panel-pc-upgrade: 0 passed, 0 failed, 1 skipped"
    exit 0
fi

# 1. The previous version, kept for the next run of the same package.
new=$(dpkg-deb -f "$deb" Version)
prev=$new~prev
prev_deb=$work/opdisplay_${prev}_${arch}.deb
key=$(sha256sum "$deb" | cut -c1-16)
if [ ! -s "$prev_deb" ] || [ "$(cat "$work/prev.key" 2>/dev/null)" != "$key" ]; then
    echo "panel-pc-upgrade: building the previous version $prev"
    # shellcheck source=../repo/build-copy.sh
    . "$root/tools/repo/build-copy.sh"
    rm -f "$work"/opdisplay_*~prev_*.deb "$work/prev.key"
    copy_source "$root" "$work/prev/source" || setup_failed "the copy of the source"
    sed -i "1s/^opdisplay ($new) /opdisplay ($prev) /" "$work/prev/source/packaging/changelog"
    grep -q "^opdisplay ($prev) " "$work/prev/source/packaging/changelog" ||
        setup_failed "the changelog's top entry is not $new"
    # The commit the new package names (its copy of the source has no git checkout).
    rm -rf "$work/new"
    dpkg-deb -x "$deb" "$work/new"
    commit=$("$work/new/usr/bin/opdisplay" --version | sed -n 's/.* (commit \([^)]*\))$/\1/p')
    args="-DCMAKE_BUILD_TYPE=Release -DOPDISPLAY_HARDEN=ON -DOPDISPLAY_BENCH=OFF"
    [ -f "$root/build-release/.run-configure" ] && args=$(cat "$root/build-release/.run-configure")
    # shellcheck disable=SC2086  # the arguments as ./run's configure() wrote them
    built=$(build_copy "$work/prev" $args -DOPDISPLAY_COMMIT="$commit") ||
        setup_failed "the build of the previous version (logs in $work/prev)"
    cp "$built" "$prev_deb"
    echo "$key" >"$work/prev.key"
    rm -rf "$work/prev" "$work/new"
fi
t1=$(date +%s)

# 2. The second disk: the repository of both versions, and the same signed by another key.
disk=$work/repo-disk
rm -rf "$disk"
mkdir -p "$disk"
for r in opdisplay:test-key other:other-key; do
    REPO_DIR=$disk/${r%%:*} REPO_TEST_KEY=$work/${r#*:}.asc REPO_URI=file:/srv/opdisplay-repo/${r%%:*} \
        "$root/tools/repo/repo.sh" "$prev_deb" "$deb" >"$work/repo-${r%%:*}.log" 2>&1 ||
        { cat "$work/repo-${r%%:*}.log"; setup_failed "the repository ${r%%:*}"; }
done
rm -f "$work/repo.img"
mke2fs -q -t ext4 -d "$disk" -L opdisplay-repo "$work/repo.img" \
    "$(($(du -sm "$disk" | cut -f1) + 16))M" || setup_failed "the repository's disk"

# 3. The guest's disk with the previous version installed.
PANELPC_EXTRA_PACKAGES=unattended-upgrades "$here/image.sh" "$prev_deb" "$work" ||
    setup_failed "the guest's disk (see above)"
t2=$(date +%s)
echo "panel-pc-upgrade: previous version in $((t1 - t0)) s, the disks in $((t2 - t1)) s"

python3 "$here/upgrade.py" --work "$work" --repo-disk "$work/repo.img" --prev "$prev" --new "$new" \
    --deb "$deb" --scenario "$scenario" 2>&1 | tee "$work/check.log"
rc=${PIPESTATUS[0]}
t3=$(date +%s)
echo "panel-pc-upgrade: $((t3 - t0)) s in all ($((t1 - t0)) s the previous version, $((t2 - t1)) s the disks, $((t3 - t2)) s the guest)"
# The disk is made anew by every run; kept only to look into a failure.
[ "$rc" -eq 0 ] && rm -f "$work/disk.img"
exit "$rc"
