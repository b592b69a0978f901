/*
 * Turns a picture of palette indices into colours and checks it against a stored PNG, or writes
 * that PNG when the environment asks for an update. Compare takes the update path first and
 * returns from it without comparing anything. Otherwise it reads the stored picture, checks its
 * size, and compares pixel by pixel while filling a map of mismatches. The diff picture is then
 * drawn from that map, so a matching picture writes no files.
 */
#include "support/golden.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "png/png.h"

namespace golden {

namespace {

// The RGB colour the display shows for palette index i (indices above 15 are black).
void rgb_of(uint8_t i, uint8_t out[3]) {
    const RGB& c = PALETTE[i];
    out[0] = png::expand6(c.r);
    out[1] = png::expand6(c.g);
    out[2] = png::expand6(c.b);
}

// Writes the picture as the display shows it (all 256 palette entries, 16..255 black).
bool write_picture(const std::string& path, const uint8_t* pic, std::string* err) {
    std::vector<uint8_t> rgb(static_cast<size_t>(kScrW) * kScrH * 3);
    for (size_t i = 0; i < static_cast<size_t>(kScrW) * kScrH; ++i) rgb_of(pic[i], &rgb[i * 3]);
    return png::png_write_rgb(path.c_str(), kScrW, kScrH, rgb.data(), err);
}

// Any non-empty value other than exactly "0" turns updating on, so "false" does too.
bool updating() {
    const char* e = std::getenv("OPDISPLAY_UPDATE_GOLDEN");
    return e && *e && std::string(e) != "0";
}

}  // namespace

::testing::AssertionResult Compare(const char* golden_dir, const char* out_dir, const char* name,
                                   const uint8_t* picture) {
    // A null picture selects the live screen buffer. Either way the pixels are read as one run of
    // rows, with (x, y) at y * kScrW + x.
    const uint8_t* pic = picture ? picture : &VIDEOBUF[0][0];
    const std::string golden = std::string(golden_dir) + "/" + name + ".png";
    std::string err;

    if (updating()) {
        std::filesystem::create_directories(golden_dir);
        if (!write_picture(golden, pic, &err))
            return ::testing::AssertionFailure() << "cannot write " << golden << ": " << err;
        return ::testing::AssertionSuccess() << "wrote " << golden;
    }

    std::filesystem::create_directories(out_dir);
    const std::string actual = std::string(out_dir) + "/" + name + ".actual.png";
    const std::string diffp = std::string(out_dir) + "/" + name + ".diff.png";

    int w = 0, h = 0;
    std::vector<uint8_t> want;
    if (!png::png_read_rgba(golden.c_str(), &w, &h, &want, &err)) {
        write_picture(actual, pic, &err);
        return ::testing::AssertionFailure()
               << "no golden picture " << golden << " (" << err << "); the actual one is in "
               << actual << "; run ./run test --update-golden to accept it";
    }
    // This has to come before the loops below, which index want by the screen's size and would run
    // past the end of a smaller picture.
    if (w != kScrW || h != kScrH) {
        write_picture(actual, pic, &err);
        return ::testing::AssertionFailure() << golden << " is " << w << " x " << h
                                             << ", not 320 x 240; actual picture in " << actual;
    }

    long count = 0;
    int fx = -1, fy = -1;
    uint8_t fwant[3] = {}, fgot[3] = {};
    int fidx = 0;
    // One flag per pixel. The map must be complete before the diff is drawn, because the ring
    // around a pixel also looks at rows below it.
    std::vector<uint8_t> bad(static_cast<size_t>(kScrW) * kScrH, 0);
    for (int y = 0; y < kScrH; ++y) {
        for (int x = 0; x < kScrW; ++x) {
            const size_t i = static_cast<size_t>(y) * kScrW + x;
            uint8_t got[3];
            rgb_of(pic[i], got);
            const uint8_t* exp = &want[i * 4];
            // Colours are compared, not indices, so a picture using index 16 matches one using
            // 200, both black. The alpha byte of want is ignored.
            if (got[0] == exp[0] && got[1] == exp[1] && got[2] == exp[2]) continue;
            bad[i] = 1;
            // True only at the first mismatch; scanning by rows makes that the topmost one, and
            // the leftmost in its row.
            if (count++ == 0) {
                fx = x;
                fy = y;
                fidx = pic[i];
                for (int c = 0; c < 3; ++c) {
                    fwant[c] = exp[c];
                    fgot[c] = got[c];
                }
            }
        }
    }
    if (count == 0) return ::testing::AssertionSuccess();

    // The diff: differing pixels red, ringed in orange so that single pixels stand out, over a
    // faded copy of the expected picture.
    std::vector<uint8_t> diff(static_cast<size_t>(kScrW) * kScrH * 3);
    for (int y = 0; y < kScrH; ++y) {
        for (int x = 0; x < kScrW; ++x) {
            const size_t i = static_cast<size_t>(y) * kScrW + x;
            uint8_t* d = &diff[i * 3];
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy)
                for (int dx = -2; dx <= 2 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    // The bounds are tested before bad is read, so edge pixels stay inside the
                    // map. A lone mismatch gets a 5 x 5 block, 24 orange pixels around the red
                    // one, fewer at an edge.
                    near = nx >= 0 && nx < kScrW && ny >= 0 && ny < kScrH &&
                           bad[static_cast<size_t>(ny) * kScrW + nx];
                }
            if (bad[i]) {
                d[0] = 255, d[1] = 0, d[2] = 0;
            } else if (near) {
                d[0] = 255, d[1] = 170, d[2] = 0;
            } else {
                // Squeezes 0..255 into 160..255: 0 gives 160, 128 gives 207 and 255 stays 255.
                for (int c = 0; c < 3; ++c)
                    d[c] = static_cast<uint8_t>(160 + want[i * 4 + c] * 95 / 255);
            }
        }
    }

    write_picture(actual, pic, &err);
    png::png_write_rgb(diffp.c_str(), kScrW, kScrH, diff.data(), &err);
    return ::testing::AssertionFailure()
           << count << " pixels differ from " << golden << "; first at (" << fx << ", " << fy
           << "): expected rgb(" << int(fwant[0]) << "," << int(fwant[1]) << "," << int(fwant[2])
           << "), got index " << fidx << " rgb(" << int(fgot[0]) << "," << int(fgot[1]) << ","
           << int(fgot[2]) << "); see " << actual << " and " << diffp;
}

}  // namespace golden
