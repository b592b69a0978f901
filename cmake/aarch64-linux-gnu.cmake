# Cross build for arm64 panel PCs (./run package --arch arm64): Debian's aarch64-linux-gnu-g++
# against an arm64 Debian 12 sysroot (tools/panelpc/sysroot.sh makes it), named by
# -DOPDISPLAY_SYSROOT=DIR. The build's own generators (fontgen, opdisplay-texts,
# opdisplay-logo) and the tests run under qemu-aarch64-static with the sysroot's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The Debian architecture of the package (cmake/package.cmake, cmake/harden.cmake).
set(OPDISPLAY_DEB_ARCH arm64)

if(NOT OPDISPLAY_SYSROOT OR NOT IS_DIRECTORY "${OPDISPLAY_SYSROOT}/usr/include")
  message(FATAL_ERROR "-DOPDISPLAY_SYSROOT=DIR must name an arm64 sysroot (tools/panelpc/sysroot.sh)")
endif()
# The compiler checks' own projects see the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OPDISPLAY_SYSROOT)
set(CMAKE_SYSROOT "${OPDISPLAY_SYSROOT}")
# qemu-user's prefix is the sysroot's /lib and /usr only (its qemu-prefix/), so that /dev, /etc
# and /tmp stay this machine's.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L "${OPDISPLAY_SYSROOT}/qemu-prefix")

# Libraries and headers from the sysroot only, programs from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the sysroot's .pc files and puts the sysroot before their paths.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${OPDISPLAY_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${OPDISPLAY_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${OPDISPLAY_SYSROOT}/usr/share/pkgconfig")
