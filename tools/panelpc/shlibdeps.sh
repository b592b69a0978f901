#!/usr/bin/env bash
# dpkg-shlibdeps for a cross build: run inside the target's sysroot (tools/panelpc/sysroot.sh),
# whose dpkg database knows the target's libraries, under qemu-user through binfmt_misc. CPack
# calls it in place of dpkg-shlibdeps (cmake/package.cmake), in its staging directory, with the
# programs to look at as paths relative to it; they are copied into the sysroot for the run.
#
#   tools/panelpc/shlibdeps.sh SYSROOT [dpkg-shlibdeps arguments...]
set -euo pipefail
sysroot=${1:?usage: shlibdeps.sh SYSROOT [dpkg-shlibdeps arguments...]}
shift
work=$(mktemp -d "$sysroot/tmp/shlibdeps.XXXXXX")
trap 'rm -rf "$work"' EXIT
for a in "$@"; do
    case $a in
        -*) ;;
        *) mkdir -p "$work/$(dirname "$a")" && cp "$a" "$work/$a" ;;
    esac
done
# What dpkg-shlibdeps expects of a package's build tree.
mkdir -p "$work/debian" "$work/DEBIAN"
: >"$work/debian/control"
chroot "$sysroot" /bin/sh -c 'cd "$1" && shift && exec dpkg-shlibdeps "$@"' sh "/${work#"$sysroot"/}" "$@"
