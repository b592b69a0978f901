#!/usr/bin/env bash
# Builds the disk of the virtual panel PC: a minimal Debian 12 with systemd, udev and kmod, the
# package's own dependencies and nothing else, the package itself, and the guest's agent; all of
# the package's architecture (tools/panelpc/arch.sh; another than the host's runs its
# maintainer scripts under qemu-user through binfmt_misc).
#
#   tools/panelpc/image.sh PACKAGE.deb WORKDIR
#
# Writes WORKDIR/vmlinuz, WORKDIR/initrd.img and WORKDIR/disk.img. Everything fetched is kept in
# $PANELPC_CACHE (default /var/cache/opdisplay-panelpc): the downloaded packages, the kernel
# with its initramfs, and the root file system keyed by its architecture and package list (the
# base packages and the Depends of the package), so that a second run fetches nothing. Runs as
# root.
set -euo pipefail
deb=$(realpath "${1:?usage: image.sh PACKAGE.deb WORKDIR}")
work=${2:?usage: image.sh PACKAGE.deb WORKDIR}
here=$(cd "$(dirname "$0")" && pwd)
cache=${PANELPC_CACHE:-/var/cache/opdisplay-panelpc}
ARCH=$(dpkg-deb -f "$deb" Architecture)
. "$here/arch.sh"
# What a panel PC has before the package comes: init, the device manager, the module loader.
base=(systemd systemd-sysv udev kmod)
# Packages a check adds to them, part of the cache key (tools/panelpc/upgrade.sh:
# unattended-upgrades), from PANELPC_EXTRA_PACKAGES.
# shellcheck disable=SC2206  # a list of package names, split at blanks
base+=(${PANELPC_EXTRA_PACKAGES:-})

say() { echo "panel-pc: $*" >&2; }
debs=$cache/debs-$ARCH  # the packages fetched, by architecture
mkdir -p "$debs" "$work"
exec 9>"$cache/lock-$ARCH"
flock 9  # one build of an architecture's cache at a time

# The kernel: the package $kernel (linux-image-amd64) points at, unpacked (not installed: no
# initramfs tools in the guest). Its disk, block and file-system drivers are modules, so a small
# initramfs of busybox loads them and hands over to systemd on the ext4 root. The host's apt
# finds the kernel of its own architecture; for another, an apt of that architecture and the
# guest's mirrors keeps its state in the cache.
apt_opts=(-o APT::Sandbox::User=root)
if [ "$ARCH" != "$(dpkg --print-architecture)" ]; then
    gapt=$cache/apt-$ARCH
    mkdir -p "$gapt/lists/partial" "$gapt/archives/partial"
    printf '%s\n' "${mirrors[@]}" >"$gapt/sources.list"
    touch "$gapt/status"
    apt_opts+=(-o APT::Architecture="$ARCH" -o APT::Architectures="$ARCH"
               -o Dir::State::Lists="$gapt/lists" -o Dir::State::status="$gapt/status"
               -o Dir::Cache="$gapt" -o Dir::Etc::SourceList="$gapt/sources.list"
               -o Dir::Etc::SourceParts=/nonexistent)
fi
apt_get() { apt-get -q "${apt_opts[@]}" "$@"; }
kpkg=$(apt-cache "${apt_opts[@]}" depends "$kernel" 2>/dev/null | awk '/Depends: linux-image-/{print $2; exit}' || true)
if [ -z "$kpkg" ]; then
    apt_get update >/dev/null
    kpkg=$(apt-cache "${apt_opts[@]}" depends "$kernel" | awk '/Depends: linux-image-/{print $2; exit}')
fi
kver=${kpkg#linux-image-}
kdir=$cache/kernel-$kver
if [ ! -f "$kdir/initrd.img" ]; then
    say "kernel $kver and its initramfs"
    (cd "$debs" && { apt_get download "$kpkg" busybox-static >/dev/null 2>&1 ||
        { apt_get update >/dev/null && apt_get download "$kpkg" busybox-static >/dev/null; }; })
    rm -rf "$kdir.tmp"
    mkdir -p "$kdir.tmp/root" "$kdir.tmp/initrd"
    dpkg-deb -x "$(ls "$debs/${kpkg}"_*.deb | tail -n 1)" "$kdir.tmp/root"
    depmod -b "$kdir.tmp/root" "$kver"
    cp "$kdir.tmp/root/boot/vmlinuz-$kver" "$kdir.tmp/vmlinuz"
    ird=$kdir.tmp/initrd
    dpkg-deb -x "$(ls "$debs"/busybox-static_*.deb | tail -n 1)" "$kdir.tmp/bb"
    mkdir -p "$ird/bin" "$ird/dev" "$ird/proc" "$ird/sys" "$ird/newroot" "$ird/lib/modules"
    cp "$kdir.tmp/bb/bin/busybox" "$ird/bin/busybox"
    # The modules for a virtio disk with ext4, in the order modprobe would load them.
    : >"$ird/modules"
    for m in virtio_pci virtio_blk crc32c_generic ext4; do
        modprobe -d "$kdir.tmp/root" -S "$kver" --show-depends "$m" | awk '$1 == "insmod" {print $2}'
    done | awk '!seen[$0]++' | while read -r ko; do
        cp "$ko" "$ird/lib/modules/"
        basename "$ko" >>"$ird/modules"
    done
    install -m 0755 "$here/guest/init" "$ird/init"
    (cd "$ird" && find . | cpio -o -H newc --quiet | gzip -1) >"$kdir.tmp/initrd.img"
    rm -rf "$kdir.tmp/bb" "$ird"
    rm -rf "$kdir"
    mv "$kdir.tmp" "$kdir"
fi

# The root file system without the package: keyed by everything that decides its contents.
depends=$(dpkg-deb -f "$deb" Depends)
layout=1  # raise when the way the root file system is made changes
key=$(printf '%s\n' "$layout" "$ARCH" "$suite" "${mirrors[@]}" "${base[*]}" "$depends" | sha256sum | cut -c1-16)
rootfs=$cache/rootfs-$ARCH-$key.tar
if [ ! -f "$rootfs" ]; then
    say "root file system $key ($ARCH): ${base[*]} and the package's Depends: $depends"
    # The package's Depends and nothing else (no Recommends): what apt gives a machine builder.
    mmdebstrap --quiet --variant=minbase --architectures="$ARCH" --include="$(IFS=,; echo "${base[*]}")" \
        --aptopt='APT::Install-Recommends "false"' \
        --skip=download/empty \
        --setup-hook='mkdir -p "$1"/var/cache/apt/archives/' \
        --setup-hook="sync-in '$debs' /var/cache/apt/archives/" \
        --customize-hook="chroot \"\$1\" apt-get satisfy -y -q --no-install-recommends '$depends'" \
        --customize-hook="sync-out /var/cache/apt/archives '$debs'" \
        --customize-hook='rm -f "$1"/var/cache/apt/archives/*.deb "$1"/var/lib/apt/lists/*_Packages' \
        "$suite" "${rootfs%.tar}.tmp.tar" "${mirrors[@]}" >"$work/mmdebstrap.log" 2>&1 ||
        { tail -n 30 "$work/mmdebstrap.log" >&2; say "FAIL: mmdebstrap (log: $work/mmdebstrap.log)"; exit 1; }
    mv "${rootfs%.tar}.tmp.tar" "$rootfs"
    # Older keys of the same architecture (and those named without one) are of no more use.
    find "$cache" -maxdepth 1 \( -name "rootfs-$ARCH-*.tar" -o -name 'rootfs-????????????????.tar' \) \
        ! -name "${rootfs##*/}" -mtime +7 -delete
fi
flock -u 9

# This run's disk: the cached root, the kernel's modules, the package, the agent.
root=$work/root
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" --numeric-owner -xpf "$rootfs"
mkdir -p "$root/lib/modules"
cp -a "$kdir/root/lib/modules/$kver" "$root/lib/modules/"
# Drivers the guest never loads (it has no network): half the modules' size. The sound
# modules stay, as on a panel PC without a sound card.
(cd "$root/lib/modules/$kver/kernel" &&
    rm -rf net drivers/net drivers/media drivers/infiniband drivers/staging drivers/iio)
depmod -b "$root" "$kver"
# The panel PC's own peripherals: the USB host controller, serial adapters (FTDI) and touch
# panels (HID, read through evdev). Their drivers must be in the guest's module set (or built
# into the kernel), where udev loads them when the device appears.
usb_modules=(xhci_pci xhci_hcd usbserial ftdi_sio usbhid hid_generic evdev)
for m in "${usb_modules[@]}"; do
    if ! modprobe -d "$root" -S "$kver" --show-depends "$m" >/dev/null 2>&1; then
        say "FAIL: the guest's kernel $kver has no module $m"
        exit 1
    fi
done
cp "$deb" "$root/tmp/opdisplay.deb"
if ! chroot "$root" dpkg -i /tmp/opdisplay.deb >"$work/dpkg.log" 2>&1; then
    cat "$work/dpkg.log" >&2
    say "FAIL: the package does not install on a minimal Debian 12 with its Depends"
    exit 1
fi
rm -f "$root/tmp/opdisplay.deb"
install -m 0755 "$here/guest/agent" "$root/usr/local/sbin/panelpc-agent"
install -m 0644 "$here/guest/panelpc-agent.service" "$root/etc/systemd/system/"
ln -sf /etc/systemd/system/panelpc-agent.service \
    "$root/etc/systemd/system/multi-user.target.wants/panelpc-agent.service"
# The guest's touch panel is QEMU's USB tablet: an absolute pointer with a left button, which udev
# takes for a mouse and SDL on KMS reads unscaled. A panel PC's touch screen is a touchscreen to
# udev (ID_INPUT_TOUCHSCREEN, the touch as BTN_TOUCH), which SDL reads as fingers: the tablet is
# made one, so that the check takes the way of the touch screens.
mkdir -p "$root/etc/udev/hwdb.d" "$root/etc/udev/rules.d"
printf 'evdev:input:b0003v0627p0001*\n KEYBOARD_KEY_90001=0x14a\n' \
    >"$root/etc/udev/hwdb.d/60-panelpc-tablet.hwdb"
printf '%s\n' 'SUBSYSTEM=="input", KERNEL=="event*", ATTRS{id/vendor}=="0627", ATTRS{id/product}=="0001", ENV{ID_INPUT_TOUCHSCREEN}="1", ENV{ID_INPUT_MOUSE}=""' \
    >"$root/etc/udev/rules.d/70-panelpc-tablet.rules"
chroot "$root" systemd-hwdb update --usr
echo panelpc >"$root/etc/hostname"
printf '/dev/vda / ext4 rw,noatime 0 1\n' >"$root/etc/fstab"
# Extra service settings for a trial, as a drop-in would give them (PANELPC_SERVICE: lines of
# [Service], e.g. "Environment=SDL_RENDER_DRIVER=opengl" or "LimitRTPRIO=20").
if [ -n "${PANELPC_SERVICE:-}" ]; then
    mkdir -p "$root/etc/systemd/system/opdisplay.service.d"
    printf '[Service]\n%s\n' "$PANELPC_SERVICE" \
        >"$root/etc/systemd/system/opdisplay.service.d/trial.conf"
fi
size=$(( $(du -sm "$root" | cut -f1) + 256 ))
rm -f "$work/disk.img"
mke2fs -q -t ext4 -d "$root" -L panelpc "$work/disk.img" "${size}M"
rm -rf "$root"
cp "$kdir/vmlinuz" "$kdir/initrd.img" "$work/"
say "disk ready: $work/disk.img (${size} MB, kernel $kver)"
