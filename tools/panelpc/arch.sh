# shellcheck shell=bash disable=SC2034  # sourced: the variables are for its callers
# The Debian 12 panel PCs the project builds for, by Debian architecture: sourced with ARCH set
# (amd64 or arm64) by the virtual panel PC's scripts and the cross build's sysroot.
#
#   triplet     the GNU triplet: library directory and cross compiler prefix
#   kernel      the kernel package of the virtual panel PC
#   qemu        its machine: the QEMU program and its machine arguments
#   console     the kernel's console, on the machine's first serial port
#   ports       how the serial ports come: "isa" (the PC's COM1 and COM2 are ttyS0 and ttyS1) or
#               "pci-serial" (two PCI cards, which the kernel names ttyS0 and ttyS1)
#   keyboard    a keyboard device to add (the PC has its PS/2 one)
#   boots       the boots of the virtual panel PC: "GPU MODE [--full]" each; --full runs every
#               check, the others the picture and the service
suite=bookworm
mirrors=("deb http://deb.debian.org/debian $suite main"
         "deb http://deb.debian.org/debian $suite-updates main"
         "deb http://deb.debian.org/debian-security $suite-security main")
case ${ARCH:-amd64} in
    amd64)
        triplet=x86_64-linux-gnu
        kernel=linux-image-amd64
        qemu=(qemu-system-x86_64 -cpu max)
        console=ttyS0
        ports=isa
        keyboard=
        boots=("VGA 1280x960 --full" "virtio-vga 1280x800")
        ;;
    arm64)
        # One boot with every check, on the virtio GPU, the graphics card of QEMU's virt board. A
        # VGA card at 1280 x 960 passes the same checks here; the PC's boot shows that case.
        triplet=aarch64-linux-gnu
        kernel=linux-image-arm64
        qemu=(qemu-system-aarch64 -M virt -cpu cortex-a72)
        console=ttyAMA0
        ports=pci-serial
        keyboard=virtio-keyboard-pci
        boots=("virtio-gpu-pci 1280x800 --full")
        ;;
    *)
        echo "unknown architecture ${ARCH} (amd64 or arm64)" >&2
        return 1 2>/dev/null || exit 1
        ;;
esac
