#!/usr/bin/env bash
# The sysroot of a cross build: the Debian 12 packages given, of another architecture, unpacked
# (mmdebstrap's extract variant: nothing of the target runs, so it takes seconds), with a dpkg
# database of what was unpacked, so that dpkg-shlibdeps run inside it finds each library's
# package and symbols (tools/panelpc/shlibdeps.sh). Its qemu-prefix/ holds only its /lib and /usr,
# for qemu-user's QEMU_LD_PREFIX: qemu-user looks every path up in that prefix first, so with the
# whole sysroot a program under it would open the sysroot's /dev/ptmx (no pseudo-terminal) and
# /etc instead of this machine's.
#
#   tools/panelpc/sysroot.sh ARCH PACKAGE...
#
# Prints the sysroot's directory. Kept in $PANELPC_CACHE (default /var/cache/opdisplay-panelpc)
# as sysroot-ARCH-KEY, KEY from the package list, the suite and the mirrors, so that a second
# run fetches nothing and a changed list makes a new one. Runs as root.
set -euo pipefail
ARCH=${1:?usage: sysroot.sh ARCH PACKAGE...}
shift
[ $# -gt 0 ] || { echo "usage: sysroot.sh ARCH PACKAGE..." >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/arch.sh"
cache=${PANELPC_CACHE:-/var/cache/opdisplay-panelpc}
layout=2  # raise when the way the sysroot is made changes
key=$(printf '%s\n' "$layout" "$ARCH" "$suite" "${mirrors[@]}" "$*" | sha256sum | cut -c1-16)
root=$cache/sysroot-$ARCH-$key
mkdir -p "$cache"
exec 9>"$cache/lock-sysroot"
flock 9
if [ ! -f "$root/.complete" ]; then
    echo "sysroot: $ARCH sysroot $key: $*" >&2
    rm -rf "$root.tmp"
    log=$cache/sysroot-$ARCH-$key.log
    mmdebstrap --quiet --variant=extract --architectures="$ARCH" --include="$(IFS=,; echo "$*")" \
        --aptopt='APT::Install-Recommends "false"' --skip=cleanup/apt/cache \
        "$suite" "$root.tmp" "${mirrors[@]}" >"$log" 2>&1 ||
        { tail -n 30 "$log" >&2; echo "sysroot: FAIL mmdebstrap (log: $log)" >&2; exit 1; }
    # The dpkg database, as dpkg would have written it on unpacking: each package's status,
    # its file list and its control files (symbols and shlibs for dpkg-shlibdeps).
    db=$root.tmp/var/lib/dpkg
    echo 1 >"$db/info/format"  # the multiarch layout: PACKAGE:ARCH.list for Multi-Arch: same
    ctl=$(mktemp -d)
    for deb in "$root.tmp"/var/cache/apt/archives/*.deb; do
        pkg=$(dpkg-deb -f "$deb" Package)
        name=$pkg
        [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] && name=$pkg:$(dpkg-deb -f "$deb" Architecture)
        rm -rf "${ctl:?}"/*
        dpkg-deb -e "$deb" "$ctl"
        for f in "$ctl"/*; do
            case ${f##*/} in control | preinst | postinst | prerm | postrm | config) ;;
                *) cp "$f" "$db/info/$name.${f##*/}" ;;
            esac
        done
        dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's#^\./#/#' -e 's#/$##' -e 's#^$#/.#' \
            >"$db/info/$name.list"
        { echo "Package: $pkg"; echo "Status: install ok installed"
          grep -v '^Package:' "$ctl/control"; echo; } >>"$db/status"
    done
    rm -rf "$ctl" "$root.tmp"/var/cache/apt/archives/*.deb
    mkdir "$root.tmp/qemu-prefix"
    ln -s ../lib "$root.tmp/qemu-prefix/lib"
    ln -s ../usr "$root.tmp/qemu-prefix/usr"
    touch "$root.tmp/.complete"
    rm -rf "$root"
    mv "$root.tmp" "$root"
    # Older sysroots of the same architecture are of no more use after a week.
    find "$cache" -maxdepth 1 -name "sysroot-$ARCH-*" ! -name "sysroot-$ARCH-$key*" -mtime +7 \
        -exec rm -rf {} +
fi
echo "$root"
