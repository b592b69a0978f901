// Data files and directories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/input_file.h"

namespace host {

// ---- files -----------------------------------------------------------------------------------
// Sets the directory that relative data paths start from (default: working directory).
void set_data_dir(const char* dir);
// The data directory when none is given: $OPDISPLAY_DATA, else the working directory when it
// holds TEXTS/, else <directory of the program>/../data (the build tree's data files) when it
// holds TEXTS/, else <directory of the program>/../share/opdisplay (an installed display:
// /usr/share/opdisplay) when that does.
const char* default_data_dir();
// Reads up to cap bytes of the file at a DOS-style relative path (".\\TEXTS\\INDEX.BIN"):
// '\\' and '/' both separate, and each component falls back to a case-insensitive match.
// Returns the number of bytes read, or -1 when the file cannot be opened or is not a regular
// file (a FIFO, a device or a directory is refused without waiting for it to open).
long file_read(const char* dospath, uint8_t* buf, size_t cap, size_t offset = 0);
// Why the last file_read of this thread returned -1: "Permission denied", "not a regular
// file", ... (the system's words where it gave a reason).
const char* file_read_error();
// A whole input file given on a command line or named by another file: read_input_file
// (input_file.h).
// Creates a directory (and its parents, each with mode, less the umask); false when that fails.
bool make_dir(const char* path, unsigned mode = 0777);

}  // namespace host
