# What this build is: one version for the package, every program's --version, the MQTT state,
# /metrics and the recordings, from one place, the top entry of packaging/changelog:
#
#   opdisplay (0.1.0) unstable; urgency=medium
#   ...
#    -- opdisplay maintainers <...>  Tue, 22 Dec 2026 08:00:00 +0000
#
# Read when the build is configured; a change of the changelog configures it again. The entry's
# date is the build's SOURCE_DATE_EPOCH (Debian's reproducible-builds practice: the time stamps
# in the package and the dates of the manual pages), unless the environment sets one.
#
# The git commit is read at every build (cmake/version-write.cmake), so a new commit needs no
# new configuration; a source without a git checkout (a tarball) has none, unless
# -DOPDISPLAY_COMMIT=... names it.
set(OPDISPLAY_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OPDISPLAY_CHANGELOG})
file(STRINGS ${OPDISPLAY_CHANGELOG} OPDISPLAY_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT OPDISPLAY_CHANGELOG_TOP MATCHES "^opdisplay \\(([0-9][A-Za-z0-9.+~-]*)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line must be 'opdisplay (VERSION) ...', "
                      "not '${OPDISPLAY_CHANGELOG_TOP}'")
endif()
set(OPDISPLAY_PKG_VERSION ${CMAKE_MATCH_1})
# The top entry's trailer line: the first " -- NAME <EMAIL>  DATE" of the file.
file(STRINGS ${OPDISPLAY_CHANGELOG} OPDISPLAY_CHANGELOG_TRAILER REGEX "^ -- .*>  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" OPDISPLAY_CHANGELOG_DATE "${OPDISPLAY_CHANGELOG_TRAILER}")
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(OPDISPLAY_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND date -u -d "${OPDISPLAY_CHANGELOG_DATE}" +%s
                  OUTPUT_VARIABLE OPDISPLAY_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE date_rc)
  if(NOT date_rc EQUAL 0 OR NOT OPDISPLAY_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "packaging/changelog: the top entry's date '${OPDISPLAY_CHANGELOG_DATE}' "
                        "cannot be read (RFC 2822, as dpkg writes it)")
  endif()
endif()
set(OPDISPLAY_COMMIT "" CACHE STRING
    "the git commit the source is, for a source without a git checkout (empty: ask git)")

# Written at every build, and only when its contents change, so that an unchanged commit
# rebuilds nothing: the C++ file of the version and the support script with its version line.
set(OPDISPLAY_VERSION_CPP ${CMAKE_BINARY_DIR}/generated/version.cpp)
set(OPDISPLAY_SUPPORT_SCRIPT ${CMAKE_BINARY_DIR}/bin/opdisplay-support)
add_custom_target(opdisplay-version ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DVERSION=${OPDISPLAY_PKG_VERSION}
          -DCOMMIT=${OPDISPLAY_COMMIT} -DCPP=${OPDISPLAY_VERSION_CPP}
          -DSUPPORT_IN=${CMAKE_SOURCE_DIR}/tools/support/opdisplay-support
          -DSUPPORT_OUT=${OPDISPLAY_SUPPORT_SCRIPT}
          -P ${CMAKE_SOURCE_DIR}/cmake/version-write.cmake
  BYPRODUCTS ${OPDISPLAY_VERSION_CPP} ${OPDISPLAY_SUPPORT_SCRIPT}
  COMMENT "The version and the git commit"
  VERBATIM)
