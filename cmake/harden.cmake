# Debian's hardening flags for the packaged build (./run package): what dpkg-buildflags gives
# with hardening=+all (on Debian 12: fortified functions, the strong stack protector, format
# checks, full RELRO with BIND_NOW) and position-independent executables. Its -O and -g are
# left to the build type, so the Release build keeps its optimisation level, and its
# -ffile-prefix-map, which names the directory dpkg-buildflags runs in, not the source tree: in
# its place the source and build trees become "." in __FILE__ and in debug information, so that
# no build path is in a program (two builds of one commit in two directories give the same
# package).
if(NOT OPDISPLAY_HARDEN)
  return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
# A cross build asks for the flags of its target (the toolchain file names its architecture).
set(harden_env DEB_BUILD_MAINT_OPTIONS=hardening=+all)
if(OPDISPLAY_DEB_ARCH)
  list(APPEND harden_env DEB_HOST_ARCH=${OPDISPLAY_DEB_ARCH})
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${harden_env} ${DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g)$")
  list(FILTER flags EXCLUDE REGEX "^-ffile-prefix-map=")
  set(OPDISPLAY_HARDEN_${kind} ${flags})
endforeach()
add_compile_options(${OPDISPLAY_HARDEN_CPPFLAGS} ${OPDISPLAY_HARDEN_CXXFLAGS})
# The last map that matches wins: the build tree may lie inside the source tree.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
add_link_options(${OPDISPLAY_HARDEN_LDFLAGS})
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
message(STATUS "hardening: ${OPDISPLAY_HARDEN_CPPFLAGS} ${OPDISPLAY_HARDEN_CXXFLAGS} "
               "${OPDISPLAY_HARDEN_LDFLAGS}")
