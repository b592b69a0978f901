# The language texts: data/texts/*.txt (one UTF-8 source per language) compiled by
# opdisplay-texts into ${OPDISPLAY_DATA_DIR}/TEXTS/INDEX.BIN and TEXT.BIN (included after the
# tools are defined). Editing or adding a source rebuilds both files.
file(GLOB OPDISPLAY_TEXT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/texts/*.txt)
set(OPDISPLAY_TEXT_BINS ${OPDISPLAY_DATA_DIR}/TEXTS/INDEX.BIN ${OPDISPLAY_DATA_DIR}/TEXTS/TEXT.BIN)
add_custom_command(
  OUTPUT ${OPDISPLAY_TEXT_BINS}
  COMMAND opdisplay-texts build ${CMAKE_SOURCE_DIR}/data/texts ${OPDISPLAY_DATA_DIR}/TEXTS
  DEPENDS opdisplay-texts ${OPDISPLAY_TEXT_SOURCES}
  COMMENT "Building TEXTS/INDEX.BIN and TEXT.BIN from data/texts/"
  VERBATIM)
add_custom_target(opdisplay-texts-data ALL DEPENDS ${OPDISPLAY_TEXT_BINS})
