// Numbers from command lines and script files, bounded.
#pragma once

namespace cli {

// Reads a number as strtod writes it (decimals and exponents allowed) that is finite and inside
// lo..hi. False for anything else: empty, trailing text, inf, nan, out of the range. Times are
// bounded so that they stay finite and fit in nanoseconds (kMaxSeconds is about 31 years).
constexpr double kMaxSeconds = 1e9;
bool parse_bounded(const char* s, double lo, double hi, double* out);
// The same for a whole number in lo..hi, written in decimal (or 0x hex with hex set).
bool parse_whole(const char* s, long lo, long hi, long* out, bool hex = false);

}  // namespace cli
