# Installation and the Debian package (./run package: cpack -G DEB in the Release build).
#
# Installed layout: the programs in bin/, the texts and logo in share/opdisplay/ (where an
# installed display looks for them) with the simulator's scenarios, the service, its settings
# and the display's user, and the documents with an example of udev rules in share/doc/opdisplay/.
include(GNUInstallDirs)
set(OPDISPLAY_PKG ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS opdisplay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool ${OPDISPLAY_TOOLS})
  install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
install(DIRECTORY ${OPDISPLAY_DATA_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/opdisplay)
# The scenarios and tours, for the simulator on a real port (checking a cable or a port).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/scenarios DESTINATION ${CMAKE_INSTALL_DATADIR}/opdisplay)

# Debian places units and sysusers files by absolute paths, whatever the prefix.
install(FILES ${OPDISPLAY_PKG}/opdisplay.service DESTINATION /lib/systemd/system)
# The KMS card as a device unit, so that the service starts after its driver is loaded.
install(FILES ${OPDISPLAY_PKG}/60-opdisplay-drm.rules DESTINATION /lib/udev/rules.d)
# The latency timer of USB serial adapters at 1 ms, and their drivers loaded before the service.
install(FILES ${OPDISPLAY_PKG}/60-opdisplay-serial.rules DESTINATION /lib/udev/rules.d)
install(FILES ${OPDISPLAY_PKG}/opdisplay.modules DESTINATION /usr/lib/modules-load.d
        RENAME opdisplay.conf)
install(FILES ${OPDISPLAY_PKG}/opdisplay.sysusers DESTINATION /usr/lib/sysusers.d
        RENAME opdisplay.conf)
install(FILES ${OPDISPLAY_PKG}/opdisplay.default DESTINATION /etc/default RENAME opdisplay)

set(OPDISPLAY_DOC ${CMAKE_INSTALL_DATADIR}/doc/opdisplay)
set(OPDISPLAY_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${OPDISPLAY_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n < '${OPDISPLAY_PKG}/changelog' > '${OPDISPLAY_CHANGELOG_GZ}'"
  DEPENDS ${OPDISPLAY_PKG}/changelog
  VERBATIM)
add_custom_target(opdisplay-changelog ALL DEPENDS ${OPDISPLAY_CHANGELOG_GZ})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/install.md ${CMAKE_SOURCE_DIR}/docs/fleet.md
              ${OPDISPLAY_PKG}/copyright ${OPDISPLAY_CHANGELOG_GZ}
        DESTINATION ${OPDISPLAY_DOC})
install(FILES ${OPDISPLAY_PKG}/99-opdisplay.rules DESTINATION ${OPDISPLAY_DOC}/examples)
# What a machine builder sends when a machine calls: the support bundle (with its version line,
# cmake/version.cmake).
install(PROGRAMS ${OPDISPLAY_SUPPORT_SCRIPT} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION
        ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME opdisplay)

# Manual pages, made from their scdoc sources in docs/man/ (NAME.SECTION.scd).
find_program(SCDOC scdoc REQUIRED)
file(GLOB OPDISPLAY_MAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.scd)
set(OPDISPLAY_MAN_PAGES "")
foreach(src ${OPDISPLAY_MAN_SOURCES})
  get_filename_component(page ${src} NAME_WLE)  # opdisplay.1
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    # scdoc dates the page by SOURCE_DATE_EPOCH where it is set, else by the day of the build.
    COMMAND sh -c "SOURCE_DATE_EPOCH=${OPDISPLAY_SOURCE_DATE_EPOCH} '${SCDOC}' < '${src}' > '${CMAKE_BINARY_DIR}/man/${page}' && gzip -9nf '${CMAKE_BINARY_DIR}/man/${page}'"
    DEPENDS ${src}
    VERBATIM)
  list(APPEND OPDISPLAY_MAN_PAGES ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(opdisplay-man ALL DEPENDS ${OPDISPLAY_MAN_PAGES})

# Everything the package holds, and nothing else (no tests): what a build for the package alone
# needs, e.g. the second build of the reproducibility check (tests/check_reproducible.sh).
add_custom_target(opdisplay-package-files)
add_dependencies(opdisplay-package-files opdisplay ${OPDISPLAY_TOOLS} opdisplay-texts-data
                 opdisplay-logo-data opdisplay-changelog opdisplay-man opdisplay-version)

# The package. Its version is the top entry of packaging/changelog (cmake/version.cmake), read
# when the build is configured; a change of the changelog configures the build again, so the
# next package has it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME opdisplay)
set(CPACK_PACKAGE_VERSION ${OPDISPLAY_PKG_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "opdisplay maintainers <maintainers@opdisplay.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator display of a grinding-machine controller")
# CPack puts the summary first and indents every line of this by one blank.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The display reads the controller's status frames from a serial line, draws
the screen the controller asks for on the panel PC's own monitor (full
screen on KMS/DRM, no X needed) and sends back which soft keys are held.
.
The package holds the display, a controller simulator and tools for the
texts, the logo and the fonts, the display's texts and logo, and the service
opdisplay.service that starts it at boot as the unprivileged user opdisplay.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's package is of its target's architecture, and its libraries' packages are found
# by dpkg-shlibdeps run inside the target's sysroot (the host's dpkg knows none of them): CPack
# calls tools/panelpc/shlibdeps.sh in its place, named in the file it reads when it packages
# (cpack-options.cmake, below).
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${OPDISPLAY_DEB_ARCH})
endif()
# The maintainer scripts create the user and enable the service through these. SDL's KMS back
# end (the panel PC without X) loads EGL and GLES at run time and they need Mesa's drivers, so
# dpkg-shlibdeps cannot see them: libegl1 (with its Mesa vendor libegl-mesa0), libgles2 for the
# opengles2 renderer the display asks for, and libgl1-mesa-dri for the KMS and software drivers.
# Nor can it see the libraries the display opens itself when --serve or --mqtt is given
# (cmake/opened.cmake): libmicrohttpd12 and libmosquitto1.
list(JOIN OPDISPLAY_OPENED_DEPENDS ", " opened_depends)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "systemd, init-system-helpers (>= 1.54~), libegl1, libgles2, libgl1-mesa-dri, ${opened_depends}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${OPDISPLAY_PKG}/postinst ${OPDISPLAY_PKG}/prerm ${OPDISPLAY_PKG}/postrm
    ${OPDISPLAY_PKG}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Reproducible: cpack gives every member of the package (the ar members, the files of the control
# and data archives) the time SOURCE_DATE_EPOCH, here the changelog's date, whatever cpack's
# caller has in its environment; the gzip headers carry no time.
configure_file(${CMAKE_SOURCE_DIR}/cmake/cpack-options.cmake.in ${CMAKE_BINARY_DIR}/cpack-options.cmake
               @ONLY)
if(CMAKE_CROSSCOMPILING)
  set(shlibdeps "${CMAKE_SOURCE_DIR}/tools/panelpc/shlibdeps.sh;${CMAKE_SYSROOT}")
  file(APPEND ${CMAKE_BINARY_DIR}/cpack-options.cmake
       "set(SHLIBDEPS_EXECUTABLE \"${shlibdeps}\" CACHE STRING \"dpkg-shlibdeps in the sysroot\")\n")
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-options.cmake)
include(CPack)
