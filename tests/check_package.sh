#!/usr/bin/env bash
# Checks the Debian package that ./run package built: its fields and contents, that the
# installed display finds its texts and logo in /usr/share/opdisplay by itself, the hardening
# of every program, the manual pages, that lintian --pedantic reports nothing that is not
# overridden with its reason, that systemd-analyze verify accepts the service and rates its
# sandbox 3.0 or better, and that a new changelog entry configures the build again.
#
#   tests/check_package.sh build/opdisplay_<version>_<arch>.deb [ARCH]
#
# ARCH is the Debian architecture the package must be of (default the host's). The package's
# programs run here: for another architecture under qemu-user through binfmt_misc, with
# QEMU_LD_PREFIX naming a sysroot of that architecture. PACKAGE_BUILD_DIR names the build
# directory the package was made in (default build-release).
# Prints one line per check and "package: N passed, N failed" at the end; exit status 1 when a
# check failed.
set -uo pipefail
deb=${1:?usage: check_package.sh PACKAGE.deb [ARCH]}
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
arch=${2:-$(dpkg --print-architecture)}
version=$(sed -n '1s/^opdisplay (\([^)]*\)).*/\1/p' "$(dirname "$0")/../packaging/changelog")
check "file name is opdisplay_${version}_${arch}.deb" test "$(basename "$deb")" = "opdisplay_${version}_${arch}.deb"
check "Package, Version and Architecture" test "$(field Package) $(field Version) $(field Architecture)" = "opdisplay $version $arch"
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
# libmicrohttpd12 and libmosquitto1 the display opens itself with --serve and --mqtt: named by
# cmake/opened.cmake, since dpkg-shlibdeps sees only the libraries a program links.
for dep in libsdl2-2.0-0 libpng16-16 libmicrohttpd12 libmosquitto1 libstdc++6 libc6 systemd init-system-helpers libegl1 libgles2 libgl1-mesa-dri; do
    check "Depends names $dep" grep -qxF "$dep" <<<"$depends"
done

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root
for f in usr/bin/opdisplay usr/bin/opdisplay-sim usr/bin/opdisplay-render usr/bin/opdisplay-texts \
         usr/bin/opdisplay-logo usr/bin/opdisplay-fonts usr/bin/opdisplay-support; do
    check "$f is an executable" test -x "$root/$f"
done

# Debian's hardening (dpkg-buildflags hardening=+all) in every compiled program: fortified
# functions, the stack protector, a position-independent executable, full RELRO with BIND_NOW.
hardened() {  # ELF file
    local f=$1 why="" header segments dynamic syms
    header=$(readelf -hW "$f") segments=$(readelf -lW "$f") dynamic=$(readelf -dW "$f")
    syms=$(readelf --dyn-syms -W "$f")
    grep -q 'Type:.*DYN' <<<"$header" || why+=" not PIE;"
    grep -q GNU_RELRO <<<"$segments" || why+=" no RELRO;"
    grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || why+=" no BIND_NOW;"
    grep -q '__stack_chk_fail' <<<"$syms" || why+=" no stack protector;"
    grep -Eq '__[a-z_]+_chk@' <<<"$syms" || why+=" no fortified function;"
    [ -z "$why" ] || { echo "$f:$why"; return 1; }
}
for f in "$root"/usr/bin/*; do
    file -b "$f" | grep -q '^ELF' || continue
    check "${f#"$root"/} is hardened (PIE, RELRO, BIND_NOW, stack protector, fortify)" hardened "$f"
done
# No program links the libraries the display opens only when a feature asks for them (the
# remote view's libmicrohttpd, the publisher's libmosquitto), nor what they bring.
links_no_opened_library() {
    local f bad=0
    for f in "$root"/usr/bin/*; do
        file -b "$f" | grep -q '^ELF' || continue
        if readelf -dW "$f" | grep -E 'NEEDED.*(microhttpd|mosquitto|gnutls|libssl|libcrypto)'; then
            echo "  in ${f#"$root"/}"
            bad=1
        fi
    done
    return $bad
}
check "no program links libmicrohttpd, libmosquitto, gnutls or OpenSSL" links_no_opened_library
# Every compiled program is of the package's architecture (a cross build packs no host program).
case $arch in amd64) machine='Advanced Micro Devices X86-64' ;; arm64) machine=AArch64 ;; *) machine= ;; esac
of_arch() {
    readelf -hW "$1" | grep -Eq "^ *Machine: *$machine\$" && return
    readelf -hW "$1" | grep Machine
    return 1
}
if [ -n "$machine" ]; then
    for f in "$root"/usr/bin/*; do
        file -b "$f" | grep -q '^ELF' || continue
        check "${f#"$root"/} is an $arch program" of_arch "$f"
    done
fi

# A manual page for every program, and one that man can read.
for f in "$root"/usr/bin/*; do
    page=usr/share/man/man1/$(basename "$f").1.gz
    check "$page is in the package" test -s "$root/$page"
done
manpage_reads() { zcat "$root/usr/share/man/man1/opdisplay.1.gz" | man -l - 2>&1 | grep -q OPDISPLAY_IDLE_GAP_US; }
check "man opdisplay lists the settings" manpage_reads
for f in usr/share/opdisplay/TEXTS/INDEX.BIN usr/share/opdisplay/TEXTS/TEXT.BIN \
         usr/share/opdisplay/LOGO/LOGO.BIN usr/share/opdisplay/scenarios/tour-demo.txt \
         lib/systemd/system/opdisplay.service \
         etc/default/opdisplay usr/lib/sysusers.d/opdisplay.conf \
         usr/share/doc/opdisplay/README.md usr/share/doc/opdisplay/install.md usr/share/doc/opdisplay/fleet.md \
         usr/share/doc/opdisplay/copyright usr/share/doc/opdisplay/changelog.gz \
         usr/share/doc/opdisplay/examples/99-opdisplay.rules lib/udev/rules.d/60-opdisplay-drm.rules \
         lib/udev/rules.d/60-opdisplay-serial.rules usr/lib/modules-load.d/opdisplay.conf; do
    check "$f is in the package" test -s "$root/$f"
done
check "nothing outside /usr, /lib and /etc" test -z "$(cd "$root" && ls -A | grep -Ev '^(usr|lib|etc)$')"
check "/etc/default/opdisplay is a conffile" grep -qx /etc/default/opdisplay "$work/control/conffiles"
check "/etc/default/opdisplay sets nothing until edited" test -z "$(grep -Ev '^[[:space:]]*(#|$)' "$root/etc/default/opdisplay")"
check "/etc/default/opdisplay stays short (upgrades seldom ask about it)" test "$(wc -l <"$root/etc/default/opdisplay")" -le 12
settings_accepted() {  # every key of the file, uncommented, is taken by the installed display
    sed -n 's/^#\(OPDISPLAY_[A-Z_]*=\)/\1/p' "$root/etc/default/opdisplay" | grep -v '^OPDISPLAY_\(CONTROLLER\|PANEL\|DATA\)=' >"$work/settings"
    "$root/usr/bin/opdisplay" --settings "$work/settings" --headless --data-dir "$root/usr/share/opdisplay" \
        --controller "$work/no-such-port" --run-for 0
}
check "the examples of /etc/default/opdisplay are settings the display takes" settings_accepted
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
# Documentation=man:opdisplay(1) is looked up with man, in the unpacked tree's pages.
verify() {
    local out
    out=$(MANPATH="$root/usr/share/man" systemd-analyze verify "$work/units/opdisplay.service" 2>&1) ||
        { echo "$out"; return 1; }
    [ -z "$out" ] || { echo "$out"; return 1; }
}
check "systemd-analyze verify accepts opdisplay.service" verify
for want in "User=opdisplay" "SupplementaryGroups=dialout video input audio" "Restart=always" \
            "RestartPreventExitStatus=2" "Type=notify" "NotifyAccess=main" "WatchdogSec=" \
            "Environment=SDL_VIDEODRIVER=kmsdrm" "LogsDirectory=opdisplay" "StateDirectory=opdisplay" \
            "Documentation=man:opdisplay(1)" "AmbientCapabilities=CAP_SYS_NICE" \
            "CapabilityBoundingSet=CAP_SYS_NICE" "DevicePolicy=closed" "UMask=0027"; do
    check "the unit has $want" grep -q "^$want" "$unit"
done
for dev in char-drm char-input char-tty char-ttyS char-ttyUSB char-ttyACM char-alsa; do
    check "the unit allows the devices $dev" grep -q "^DeviceAllow=$dev " "$unit"
done
check "the unit does not forbid real-time scheduling" test -z "$(grep -E '^RestrictRealtime=(yes|true|1)' "$unit")"
check "the unit starts the display full screen with its settings file" \
    grep -qx 'ExecStart=/usr/bin/opdisplay --settings /etc/default/opdisplay --fullscreen' "$unit"
security() {
    local out score
    out=$(systemd-analyze security --offline=yes --no-pager "$work/units/opdisplay.service" 2>&1)
    score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$out")
    echo "exposure $score"
    [ -n "$score" ] && awk -v s="$score" 'BEGIN { exit !(s <= 3.0) }'
}
check "systemd-analyze security rates the unit 3.0 or better" security

# lintian --pedantic: nothing but the overrides the package gives, each with its reason.
lint() {
    local out tags
    out=$(lintian --pedantic --info --display-experimental "$deb" 2>&1)
    tags=$(grep -v 'running with root privileges' <<<"$out" | grep -E '^[EWIPX]:' || true)
    [ -z "$tags" ] || { echo "$tags"; return 1; }
}
check "lintian --pedantic reports nothing that is not overridden" lint
overrides_have_reasons() {
    awk '/^#/ { reason = 1; next } /^[^[:space:]]/ { if (!reason) { print "no reason: " $0; bad = 1 } reason = 0 }
         END { exit bad }' "$root/usr/share/lintian/overrides/opdisplay"
}
check "every lintian override says why" overrides_have_reasons

# The package's version is read when the build is configured: a new changelog entry must
# configure it again (the build directory is the one the package was made in).
build_dir=${PACKAGE_BUILD_DIR:-$(dirname "$0")/../build-release}
reconfigures() {
    awk '/^build build.ninja:/ { p = 1 } p && /packaging\/changelog/ { found = 1; exit } p && /^$/ { exit }
         END { exit !found }' "$build_dir/build.ninja"
}
check "a change of packaging/changelog configures the build again" reconfigures

# Reproducible: every member of the package and of its archives carries the date of the
# changelog's top entry (SOURCE_DATE_EPOCH), not the time of the build.
entry_date=$(sed -n 's/^ -- .*>  //p' "$(dirname "$0")/../packaging/changelog" | head -n 1)
member_times() {  # the times of the members that differ from the entry's date, if any
    local want
    want=$(date -u -d "$entry_date" +%s) || return 1
    python3 - "$deb" "$want" <<'PY'
import io, sys, tarfile
deb, want = open(sys.argv[1], "rb").read(), int(sys.argv[2])
pos, bad = 8, []
while pos < len(deb):
    name, mtime, size = deb[pos:pos + 16].decode().strip(), int(deb[pos + 16:pos + 28]), int(deb[pos + 48:pos + 58])
    body = deb[pos + 60:pos + 60 + size]
    if mtime != want:
        bad.append("%s: %d" % (name, mtime))
    if name.startswith(("control.tar", "data.tar")):
        with tarfile.open(fileobj=io.BytesIO(body)) as t:
            bad += ["%s %s: %d" % (name, m.name, m.mtime) for m in t.getmembers() if m.mtime != want]
    pos += 60 + size + (size & 1)
print("\n".join(bad[:10]))
sys.exit(1 if bad else 0)
PY
}
check "every member of the package is dated $entry_date (the changelog's top entry)" member_times

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
