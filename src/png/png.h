// PNG files for the tools and the tests (host side: uses libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace png {

// Writes an 8-bit RGB PNG of w x h pixels (rgb holds w * h * 3 bytes). False with a message in
// *err on failure.
bool png_write_rgb(const char* path, int w, int h, const uint8_t* rgb, std::string* err);
// Writes palette indices through the display palette (6-bit entries expanded to 8 bits),
// each pixel repeated scale x scale times.
bool png_write_indexed(const char* path, int w, int h, const uint8_t* idx,
                       const uint8_t palette[16][3], int scale, std::string* err);
// Encodes palette indices (0..15) as an 8-bit palette PNG in memory, through the display
// palette as above; false when libpng fails.
bool png_encode_indexed(int w, int h, const uint8_t* idx, const uint8_t palette[16][3],
                        std::vector<uint8_t>* out);
// Reads any PNG as 8-bit RGBA.
bool png_read_rgba(const char* path, int* w, int* h, std::vector<uint8_t>* rgba, std::string* err);

// 6-bit palette intensity to 8 bits: 63 becomes 255.
inline uint8_t expand6(uint8_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

}  // namespace png
