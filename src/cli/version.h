// What this build is: the package's version (the top entry of packaging/changelog) and the git
// commit it was built from, written by the build (cmake/version.cmake). One line of --version
// for every program, and the same version in the message log, the MQTT state, /metrics and the
// recordings.
#pragma once

#include <cstddef>

namespace cli {

extern const char kVersion[];  // "0.1.0"
extern const char kCommit[];   // "1a2b3c4d5e6f", "1a2b3c4d5e6f+changes", or "" (no git checkout)

// "NAME 0.1.0 (commit 1a2b3c4d5e6f)" or "NAME 0.1.0 (no commit)" into out (cut to n - 1
// characters); the length it needs, as snprintf.
int version_line(char* out, size_t n, const char* program);
// The --version line of program on stdout; the exit status (0).
int print_version(const char* program);

}  // namespace cli
