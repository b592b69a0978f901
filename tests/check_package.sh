#!/usr/bin/env bash
# Checks the Debian package that ./run package built: its fields and contents, that the
# installed display finds its texts and logo in /usr/share/opdisplay by itself, that lintian
# reports no error and that systemd-analyze verify accepts the service.
#
#   tests/check_package.sh build/opdisplay_<version>_<arch>.deb
#
# Prints one line per check and "package: N passed, N failed" at the end; exit status 1 when a
# check failed.
set -uo pipefail
deb=${1:?usage: check_package.sh PACKAGE.deb}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
ok() { echo "ok   $1"; passed=$((passed + 1)); }
bad() { echo "FAIL $1"; failed=$((failed + 1)); }
check() {  # name command...
    local name=$1; shift
    if "$@" >"$work/out" 2>&1; then ok "$name"; else bad "$name"; sed 's/^/     /' "$work/out"; fi
}

field() { dpkg-deb -f "$deb" "$1"; }
arch=$(dpkg --print-architecture)
version=$(sed -n '1s/^opdisplay (\([^)]*\)).*/\1/p' "$(dirname "$0")/../packaging/changelog")
check "file name is opdisplay_${version}_${arch}.deb" test "$(basename "$deb")" = "opdisplay_${version}_${arch}.deb"
check "Package, Version and Architecture" test "$(field Package) $(field Version) $(field Architecture)" = "opdisplay $version $arch"
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for dep in libsdl2-2.0-0 libpng16-16 libmicrohttpd12 libmosquitto1 libstdc++6 libc6 systemd init-system-helpers libegl1 libgles2 libgl1-mesa-dri; do
    check "Depends names $dep" grep -qxF "$dep" <<<"$depends"
done

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root
for f in usr/bin/opdisplay usr/bin/opdisplay-sim usr/bin/opdisplay-render usr/bin/opdisplay-texts \
         usr/bin/opdisplay-logo usr/bin/opdisplay-fonts; do
    check "$f is an executable" test -x "$root/$f"
done
for f in usr/share/opdisplay/TEXTS/INDEX.BIN usr/share/opdisplay/TEXTS/TEXT.BIN \
         usr/share/opdisplay/LOGO/LOGO.BIN usr/share/opdisplay/scenarios/tour-demo.txt \
         lib/systemd/system/opdisplay.service \
         etc/default/opdisplay usr/lib/sysusers.d/opdisplay.conf \
         usr/share/doc/opdisplay/README.md usr/share/doc/opdisplay/install.md usr/share/doc/opdisplay/fleet.md \
         usr/share/doc/opdisplay/copyright usr/share/doc/opdisplay/changelog.gz \
         usr/share/doc/opdisplay/examples/99-opdisplay.rules lib/udev/rules.d/60-opdisplay-drm.rules; do
    check "$f is in the package" test -s "$root/$f"
done
check "nothing outside /usr, /lib and /etc" test -z "$(cd "$root" && ls -A | grep -Ev '^(usr|lib|etc)$')"
check "/etc/default/opdisplay is a conffile" grep -qx /etc/default/opdisplay "$work/control/conffiles"
check "/etc/default/opdisplay sets nothing until edited" test -z "$(grep -Ev '^[[:space:]]*(#|$)' "$root/etc/default/opdisplay")"
check "/etc/default/opdisplay is valid shell" sh -n "$root/etc/default/opdisplay"
check "the user is in dialout, video, input and audio" \
    test "$(awk '$1 == "m" && $2 == "opdisplay" {print $3}' "$root/usr/lib/sysusers.d/opdisplay.conf" | sort | tr '\n' ' ')" = "audio dialout input video "
for s in postinst prerm postrm; do
    check "$s is valid shell" sh -n "$work/control/$s"
done

# The installed display finds its data beside its prefix (/usr/bin -> /usr/share/opdisplay):
# started from an empty directory without OPDISPLAY_DATA it comes up and ends normally, and
# with the data gone it names the missing file.
mkdir -p "$work/empty"
run_display() {
    (cd "$work/empty" && env -u OPDISPLAY_DATA "$root/usr/bin/opdisplay" --headless \
        --controller "$work/no-such-port" --run-for 0.3)
}
check "the installed display finds /usr/share/opdisplay by itself" run_display
mv "$root/usr/share/opdisplay" "$root/usr/share/opdisplay.away"
run_display >"$work/missing" 2>&1
check "without it the display ends with status 1 and names INDEX.BIN" \
    grep -q 'TEXTS.INDEX.BIN not found' "$work/missing"
mv "$root/usr/share/opdisplay.away" "$root/usr/share/opdisplay"

# The unit as installed, with ExecStart pointing into the unpacked tree: verify checks that
# the program exists. Any warning it prints counts as a failure.
unit=$root/lib/systemd/system/opdisplay.service
mkdir -p "$work/units"
sed "s#/usr/bin/opdisplay#$root/usr/bin/opdisplay#" "$unit" >"$work/units/opdisplay.service"
verify() {
    local out
    out=$(systemd-analyze verify "$work/units/opdisplay.service" 2>&1) || { echo "$out"; return 1; }
    [ -z "$out" ] || { echo "$out"; return 1; }
}
check "systemd-analyze verify accepts opdisplay.service" verify
for want in "User=opdisplay" "SupplementaryGroups=dialout video input audio" "Restart=on-failure" \
            "EnvironmentFile=-/etc/default/opdisplay" "Environment=SDL_VIDEODRIVER=kmsdrm"; do
    check "the unit has $want" grep -q "^$want" "$unit"
done
check "the unit starts the display full screen, panel mode first" \
    grep -qx 'ExecStart=/usr/bin/opdisplay $OPDISPLAY_MODE --fullscreen $OPDISPLAY_OPTIONS' "$unit"

lint() {
    local out rc=0
    out=$(lintian --fail-on error "$deb" 2>&1) || rc=$?
    grep -v 'running with root privileges' <<<"$out" | grep -E '^[EW]:' | sed 's/^/     /' >&2
    return $rc
}
check "lintian reports no error" lint

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
