# Libraries the display opens the first time a feature is used (src/host/library.h) instead of
# linking them: libmicrohttpd for the remote view (--serve), libmosquitto for the MQTT publisher
# (--mqtt). A display without those options loads neither, nor what they bring (gnutls, OpenSSL).
# The code compiles against their headers; no program of the display links them (a test with a
# client of its own may: PkgConfig::NAME).
#
# op_opened_library(NAME MODULE SONAME PACKAGE) finds the pkg-config module as PkgConfig::NAME,
# checks that the library it names has the soname the display opens (OPDISPLAY_NAME_SONAME, a
# compile definition of the targets that op_compile_against gives it), and adds PACKAGE to
# OPDISPLAY_OPENED_DEPENDS, which the package's Depends names: dpkg-shlibdeps sees only linked
# libraries. PACKAGE's version is the first that has every function the display takes (the
# library package's symbols file), as dpkg-shlibdeps would have found it.
set(OPDISPLAY_OPENED_DEPENDS "")
function(op_opened_library name module soname package)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${module})
  # The shared library behind -lNAME (in the sysroot for a cross build), and its SONAME.
  set(file "")
  foreach(path ${${name}_LINK_LIBRARIES})
    get_filename_component(base ${path} NAME)
    string(REGEX REPLACE "\\.so\\..*$" ".so" want ${soname})
    if(base STREQUAL want)
      set(file ${path})
    endif()
  endforeach()
  if(file AND CMAKE_READELF)
    execute_process(COMMAND ${CMAKE_READELF} -d ${file} OUTPUT_VARIABLE dynamic ERROR_QUIET)
    if(NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
      message(FATAL_ERROR "${file} has no soname that ${CMAKE_READELF} can read")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL soname)
      message(FATAL_ERROR "${file} is ${CMAKE_MATCH_1}, not ${soname}: the display would open "
                          "a library that is not there (cmake/opened.cmake names ${soname} and "
                          "the package ${package})")
    endif()
  endif()
  set(OPDISPLAY_${name}_SONAME ${soname} PARENT_SCOPE)
  set(OPDISPLAY_OPENED_DEPENDS ${OPDISPLAY_OPENED_DEPENDS} ${package} PARENT_SCOPE)
endfunction()

# TARGET compiles against the headers of the opened library NAME and links nothing of it.
function(op_compile_against target name)
  target_include_directories(${target} PUBLIC
    $<TARGET_PROPERTY:PkgConfig::${name},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(${target} PUBLIC
    $<TARGET_PROPERTY:PkgConfig::${name},INTERFACE_COMPILE_OPTIONS>)
  target_compile_definitions(${target} PRIVATE
    OPDISPLAY_${name}_SONAME="${OPDISPLAY_${name}_SONAME}")
endfunction()

if(OPDISPLAY_REMOTE)
  op_opened_library(MHD libmicrohttpd libmicrohttpd.so.12 "libmicrohttpd12 (>= 0.9.61)")
endif()
op_opened_library(MOSQUITTO libmosquitto libmosquitto.so.1 "libmosquitto1 (>= 1.6)")
