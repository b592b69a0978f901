# Data files the display reads, built into ${OPDISPLAY_DATA_DIR}: the language texts and the logo.
include(cmake/texts.cmake OPTIONAL)
include(cmake/logo.cmake OPTIONAL)
