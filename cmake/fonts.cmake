# Font tables: the glyph sources in data/fonts/ are turned into generated/fontdata.cpp by the
# host program fontgen at build time. Editing a glyph source regenerates the tables.
set(OPDISPLAY_FONT_SOURCES
  ${CMAKE_SOURCE_DIR}/data/fonts/system.txt
  ${CMAKE_SOURCE_DIR}/data/fonts/small.txt
  ${CMAKE_SOURCE_DIR}/data/fonts/large.txt
  ${CMAKE_SOURCE_DIR}/data/fonts/symbol.txt)

add_executable(fontgen ${CMAKE_SOURCE_DIR}/tools/fontgen/fontgen.cpp)
set_target_properties(fontgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/hosttools)

set(OPDISPLAY_FONTDATA ${CMAKE_BINARY_DIR}/generated/fontdata.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${OPDISPLAY_FONTDATA}
  COMMAND fontgen ${OPDISPLAY_FONTDATA} ${OPDISPLAY_FONT_SOURCES}
  DEPENDS fontgen ${OPDISPLAY_FONT_SOURCES}
  COMMENT "Generating the font tables from data/fonts/"
  VERBATIM)
list(APPEND OPCORE_GENERATED_SOURCES ${OPDISPLAY_FONTDATA})
