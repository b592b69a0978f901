/*
 * Joins program name, version and commit into one line, writing "(no commit)" when the commit
 * string is empty, and prints it for --version.
 */
#include <cstdio>

#include "cli/version.h"

namespace cli {

int version_line(char* out, size_t n, const char* program) {
    if (kCommit[0] == 0) return std::snprintf(out, n, "%s %s (no commit)", program, kVersion);
    return std::snprintf(out, n, "%s %s (commit %s)", program, kVersion, kCommit);
}

int print_version(const char* program) {
    char line[160];
    version_line(line, sizeof line, program);
    std::printf("%s\n", line);
    return 0;
}

}  // namespace cli
