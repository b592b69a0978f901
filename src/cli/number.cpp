/*
 * Strict wrappers around strtod and strtol: the number has to fill the whole string and lie within
 * the bounds, otherwise the result is false and *out keeps its old value.
 */
#include "cli/number.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace cli {

bool parse_bounded(const char* s, double lo, double hi, double* out) {
    if (s == nullptr || *s == 0) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    if (end == s || *end != 0 || !std::isfinite(v) || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

bool parse_whole(const char* s, long lo, long hi, long* out, bool hex) {
    if (s == nullptr || *s == 0) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, hex ? 0 : 10);
    // strtol clamps an overflow to LONG_MIN or LONG_MAX, which could still pass wide bounds, hence
    // the ERANGE test.
    if (end == s || *end != 0 || errno == ERANGE || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace cli
