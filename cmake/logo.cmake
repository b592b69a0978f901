# The default logo: data/logo/logo.pbm converted to ${OPDISPLAY_DATA_DIR}/LOGO/LOGO.BIN by
# opdisplay-logo (included after the tools are defined).
set(OPDISPLAY_LOGO_SOURCE ${CMAKE_SOURCE_DIR}/data/logo/logo.pbm)
set(OPDISPLAY_LOGO_BIN ${OPDISPLAY_DATA_DIR}/LOGO/LOGO.BIN)
add_custom_command(
  OUTPUT ${OPDISPLAY_LOGO_BIN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${OPDISPLAY_DATA_DIR}/LOGO
  COMMAND opdisplay-logo to-bin ${OPDISPLAY_LOGO_SOURCE} ${OPDISPLAY_LOGO_BIN}
  DEPENDS opdisplay-logo ${OPDISPLAY_LOGO_SOURCE}
  COMMENT "Building LOGO/LOGO.BIN from data/logo/logo.pbm"
  VERBATIM)
add_custom_target(opdisplay-logo-data ALL DEPENDS ${OPDISPLAY_LOGO_BIN})
