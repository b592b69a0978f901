# Run at every build by the target opdisplay-version (cmake/version.cmake): writes CPP, the
# version and the commit for cli/version.h, and SUPPORT_OUT, the support script with its version
# line, each only when it changes. The commit is COMMIT when given, else git's for SOURCE_DIR
# (12 hex digits, "+changes" after it when tracked files differ from it), else none.
if(COMMIT STREQUAL "")
  if(EXISTS ${SOURCE_DIR}/.git)
    # No lock taken (GIT_OPTIONAL_LOCKS): the build never writes the repository's index.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_OPTIONAL_LOCKS=0
                            git -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0 OR NOT COMMIT MATCHES "^[0-9a-f]+$")
      set(COMMIT "")
    else()
      execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_OPTIONAL_LOCKS=0
                              git -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                      OUTPUT_VARIABLE changes RESULT_VARIABLE rc ERROR_QUIET)
      if(rc EQUAL 0 AND NOT changes STREQUAL "")
        string(APPEND COMMIT "+changes")
      endif()
    endif()
  endif()
elseif(NOT COMMIT MATCHES "^[0-9a-f]+(\\+changes)?$")
  message(FATAL_ERROR "OPDISPLAY_COMMIT=${COMMIT}: hex digits of a git commit, please")
endif()

if(COMMIT STREQUAL "")
  set(LINE_TAIL "(no commit)")
else()
  set(LINE_TAIL "(commit ${COMMIT})")
endif()

function(write_if_changed file text)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${file}.tmp "${text}")
  file(RENAME ${file}.tmp ${file})
endfunction()

write_if_changed(${CPP} "// Written by the build (cmake/version-write.cmake) from packaging/changelog and git.
#include \"cli/version.h\"

namespace cli {

const char kVersion[] = \"${VERSION}\";
const char kCommit[] = \"${COMMIT}\";

}  // namespace cli
")

# The support script with its version line: the line "version_line=..." of the source.
file(READ ${SUPPORT_IN} script)
string(REGEX REPLACE "\nversion_line=[^\n]*\n" "\nversion_line='opdisplay-support ${VERSION} ${LINE_TAIL}'\n"
       built "${script}")
if(built STREQUAL script)
  message(FATAL_ERROR "${SUPPORT_IN} has no line version_line=...")
endif()
write_if_changed(${SUPPORT_OUT} "${built}")
file(CHMOD ${SUPPORT_OUT} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
