// Data files and directories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
// Reads a whole input file given on a command line or named by another file: a regular file of
// at most max bytes, opened so that nothing can block. False with one line in *err
// ("PATH: not a regular file", "PATH: larger than N bytes", "PATH: No such file or directory").
bool read_input_file(const std::string& path, size_t max, std::string* out, std::string* err);
// Creates a directory (and its parents, each with mode, less the umask); false when that fails.
bool make_dir(const char* path, unsigned mode = 0777);

}  // namespace host
