// What the parts of opdisplay-texts share: the layout of INDEX.BIN and TEXT.BIN, the file
// helpers, the source form of display codes, and the build command (build.cpp). Internal to
// opdisplay-texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace texts {

constexpr int kLangs = 16;
constexpr int kTexts = 512;
constexpr size_t kIndexBytes = 2 * kLangs * kTexts;
constexpr size_t kHeader = 128;
constexpr size_t kBlock = 65536;
constexpr size_t kMaxBlockStart = 0xFFFF * 4;  // the header holds positions in units of 4 bytes
constexpr uint16_t kMissing = 0xFFFF;

bool read_all(const std::string& path, std::string& out);
bool write_all(const std::string& path, const std::string& data);
bool make_dirs(const std::string& path);

// The source form of one line of display codes (no carriage returns in it).
std::string encode_line(const std::string& s);

// Compiles the sources of srcdir into outdir/INDEX.BIN and outdir/TEXT.BIN: the exit status.
int cmd_build(const std::string& srcdir, const std::string& outdir);

}  // namespace texts
