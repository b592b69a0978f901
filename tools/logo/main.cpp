// opdisplay-logo: converts between a two-colour picture (PNG or PBM) and LOGO.BIN, the display's
// logo file: a 3-byte header (width in bytes, height in rows, palette index of the set pixels),
// then the bitmap row by row, bit 7 of each byte being its leftmost pixel.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/version.h"
#include "host/files.h"
#include "host/stdfds.h"
#include "png/png.h"
#include "widgets/widgets.h"

namespace {

constexpr int kDefaultColour = 2;  // DARKBLUE: reads well on the light-grey logo window
// 256 pixels are 32 bytes per row, so the width in bytes fits the one-byte header field, as does
// the height limit of 190.
constexpr int kMaxPixW = 256;
constexpr int kMaxH = 190;

const char* kUsage =
    "usage: opdisplay-logo to-bin IN.png|IN.pbm OUT.BIN [--colour N]\n"
    "       opdisplay-logo to-png IN.BIN OUT.png\n"
    "\n"
    "to-bin  converts a two-colour picture of at most 256 x 190 pixels into a logo file. In a\n"
    "        PBM the black pixels are drawn; in a PNG the darker of the two colours is drawn\n"
    "        (with transparency: the opaque pixels). --colour N picks the palette index they\n"
    "        are drawn in (0..15, default 2, dark blue).\n"
    "to-png  writes a logo file as a picture, drawn pixels black on white, and prints the\n"
    "        logo's colour index.\n"
    "--version  the version and the git commit it was built from.\n";

// Returns 2 for a wrong command line; fail() returns 1 for a problem with the files or their
// contents.
int usage(const char* msg) {
    std::fprintf(stderr, "opdisplay-logo: %s (see --help)\n", msg);
    return 2;
}

int fail(const std::string& msg) {
    std::fprintf(stderr, "opdisplay-logo: %s\n", msg.c_str());
    return 1;
}

// Common form of both picture formats, row by row with one byte per pixel. After a reader has
// returned false it may be only partly filled in.
struct Bitmap {
    int w = 0, h = 0;
    std::vector<uint8_t> ink;  // w * h, 1 = drawn
};

// Inputs: a logo picture is at most 256 x 190 pixels, under 200 KB even as an uncompressed PNG
// or PBM, and LOGO.BIN is under 7 KB; 4 MiB leaves room for any sane file and keeps a device or
// a wrong path from being read without end.
constexpr size_t kMaxInputBytes = 4 << 20;

// Copies into unsigned bytes, so that the comparisons and shifts on them are not upset by negative
// chars.
bool read_file(const std::string& path, std::vector<uint8_t>* out, std::string* err) {
    std::string data;
    if (!host::read_input_file(path, kMaxInputBytes, &data, err)) return false;
    out->assign(data.begin(), data.end());
    return true;
}

// Plain (P1) and raw (P4) PBM: 1 is black, the drawn colour.
bool read_pbm(const std::vector<uint8_t>& d, Bitmap* bm, std::string* err) {
    // Steps over the two magic bytes, which to_bin() has checked; the look at d[1] below relies on
    // that check too.
    size_t p = 2;
    // Moves p past any run of blanks and '#' comments. The newline ending a comment is taken as a
    // blank on the next round, and p may end up at d.size(), so callers test for that.
    auto skip = [&] {
        for (;;) {
            while (p < d.size() && std::isspace(d[p])) ++p;
            if (p < d.size() && d[p] == '#') {
                while (p < d.size() && d[p] != '\n') ++p;
                continue;
            }
            return;
        }
    };
    // Stops taking digits once n reaches 100000, which prevents overflow. "1234567" gives 123456,
    // and the size limit below then refuses it.
    auto number = [&](int* v) {
        skip();
        if (p >= d.size() || !std::isdigit(d[p])) return false;
        long n = 0;
        while (p < d.size() && std::isdigit(d[p]) && n < 100000) n = n * 10 + (d[p++] - '0');
        *v = static_cast<int>(n);
        return true;
    };
    const bool raw = d[1] == '4';
    if (!number(&bm->w) || !number(&bm->h) || bm->w <= 0 || bm->h <= 0) {
        *err = "the PBM header has no valid width and height";
        return false;
    }
    // Bounds the allocation to 4096 * 4096 bytes before it is made. The tighter logo limits are
    // applied in to_bin(), for PNG as well.
    if (bm->w > 4096 || bm->h > 4096) {
        *err = "the picture is " + std::to_string(bm->w) + " x " + std::to_string(bm->h) +
               " pixels; a logo is at most 256 x 190";
        return false;
    }
    bm->ink.assign(static_cast<size_t>(bm->w) * bm->h, 0);
    if (raw) {
        // Exactly one byte, not skip(): the first bitmap bytes may have the value of a blank or a
        // '#'.
        ++p;  // the single white-space character after the height
        // Rows are padded to whole bytes: a width of 10 takes 2 bytes. The size test that follows
        // keeps the reads in the loop within d; bytes after the bitmap are ignored.
        const size_t stride = (bm->w + 7) / 8;
        if (d.size() < p + stride * bm->h) {
            *err = "the PBM file ends before its bitmap does";
            return false;
        }
        for (int y = 0; y < bm->h; ++y)
            for (int x = 0; x < bm->w; ++x)
                bm->ink[y * bm->w + x] = (d[p + y * stride + x / 8] >> (7 - x % 8)) & 1;
    } else {
        for (size_t i = 0; i < bm->ink.size(); ++i) {
            // Pixels are read digit by digit because plain PBM need not separate them: "101" is
            // three pixels, which number() would take as one value.
            skip();
            if (p >= d.size() || (d[p] != '0' && d[p] != '1')) {
                *err = "the PBM file ends before its bitmap does";
                return false;
            }
            bm->ink[i] = d[p++] == '1';
        }
    }
    return true;
}

bool read_png(const std::string& path, Bitmap* bm, std::string* err) {
    std::vector<uint8_t> rgba;
    if (!png::png_read_rgba(path.c_str(), &bm->w, &bm->h, &rgba, err)) return false;
    // Transparent pixels count as one colour (the background).
    auto key = [&](size_t i) -> uint32_t {
        const uint8_t* p = &rgba[i * 4];
        // Opaque keys use only 24 bits, so this value cannot collide with a real colour.
        if (p[3] < 128) return 0xFFFFFFFFu;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    const size_t n = static_cast<size_t>(bm->w) * bm->h;
    std::vector<uint32_t> colours;
    // Stops at the third distinct colour, which is enough to refuse the picture and keeps the
    // search list short.
    for (size_t i = 0; i < n && colours.size() <= 2; ++i) {
        const uint32_t k = key(i);
        if (std::find(colours.begin(), colours.end(), k) == colours.end()) colours.push_back(k);
    }
    if (colours.size() > 2) {
        *err =
            "the picture is not two-colour (it has at least three different colours); a logo "
            "has one drawn colour and one background";
        return false;
    }
    auto luma = [](uint32_t k) {
        if (k == 0xFFFFFFFFu) return 1e9;  // transparent: always background
        return 0.299 * (k >> 16) + 0.587 * ((k >> 8) & 0xFF) + 0.114 * (k & 0xFF);
    };
    // The darker colour becomes the ink, and on a tie the one met first. Red on white has luma of
    // about 76 against 255, so red is drawn. For a single colour that is light or transparent,
    // 0xFFFFFFFE matches no key, and nothing is drawn.
    uint32_t inkc;
    if (colours.size() == 1)
        inkc = luma(colours[0]) < 128 ? colours[0] : 0xFFFFFFFEu;  // all drawn, or none
    else
        inkc = luma(colours[0]) <= luma(colours[1]) ? colours[0] : colours[1];
    bm->ink.assign(n, 0);
    for (size_t i = 0; i < n; ++i) bm->ink[i] = key(i) == inkc;
    return true;
}

int to_bin(const std::string& in, const std::string& out, int colour) {
    std::vector<uint8_t> d;
    std::string err;
    if (!read_file(in, &d, &err)) return fail("cannot read " + err);
    Bitmap bm;
    // The format is decided by the leading bytes, not by the file name.
    const bool pbm = d.size() >= 2 && d[0] == 'P' && (d[1] == '1' || d[1] == '4');
    const bool png = d.size() >= 8 && std::memcmp(d.data(), "\x89PNG", 4) == 0;
    if (!pbm && !png) return fail(in + ": not a PNG or PBM (P1/P4) picture");
    if (!(pbm ? read_pbm(d, &bm, &err) : read_png(in, &bm, &err))) return fail(in + ": " + err);
    // These limits must come before the header is filled in, where width in bytes and height are
    // cut to one byte each.
    if (bm.w > kMaxPixW)
        return fail(in + ": the picture is " + std::to_string(bm.w) +
                    " pixels wide; the logo window takes at most 256");
    if (bm.h > kMaxH)
        return fail(in + ": the picture is " + std::to_string(bm.h) +
                    " rows tall; the logo window takes at most 190");
    // Rounds up, so a picture 10 wide is stored as 2 bytes per row. The padding bits stay 0, and
    // to_png() returns it 16 wide with six blank columns.
    const int wb = (bm.w + 7) / 8;
    std::vector<uint8_t> bin(3 + static_cast<size_t>(wb) * bm.h, 0);
    bin[0] = static_cast<uint8_t>(wb);
    bin[1] = static_cast<uint8_t>(bm.h);
    bin[2] = static_cast<uint8_t>(colour);
    // Pixel x = 10 goes to byte 1 of its row as 0x80 >> 2 = 0x20.
    for (int y = 0; y < bm.h; ++y)
        for (int x = 0; x < bm.w; ++x)
            if (bm.ink[y * bm.w + x]) bin[3 + y * wb + x / 8] |= uint8_t(0x80 >> (x % 8));
    // A null result means no objection. Asking before the output is opened leaves an existing file
    // untouched when the logo is refused.
    if (const char* why = LogoProblem(bin.data(), bin.size())) return fail(in + ": " + why);
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
    // Closed before the test so that an error in flushing the last bytes is noticed as well.
    f.close();
    if (f.fail()) return fail("cannot write " + out + ": " + std::strerror(errno));
    return 0;
}

int to_png(const std::string& in, const std::string& out) {
    std::vector<uint8_t> d;
    std::string err;
    if (!read_file(in, &d, &err)) return fail("cannot read " + err);
    // Has to precede the reads of d[0] to d[2].
    if (d.size() < 3) return fail(in + ": the logo file is shorter than its 3-byte header");
    if (const char* why = LogoProblem(d.data(), d.size())) return fail(in + ": " + why);
    const int wb = d[0], h = d[1];
    if (wb == 0 || h == 0) return fail(in + ": the logo is empty (no pixels to write)");
    // The display would take a cut file with the rest zero; converting one is refused instead.
    if (d.size() < 3 + static_cast<size_t>(wb) * h)
        return fail(in + ": the logo file ends before its bitmap does");
    // The file holds only whole bytes per row, so the picture's width is a multiple of 8.
    const int w = wb * 8;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((d[3 + y * wb + x / 8] >> (7 - x % 8)) & 1)
                std::memset(&rgb[(static_cast<size_t>(y) * w + x) * 3], 0, 3);
    if (!png::png_write_rgb(out.c_str(), w, h, rgb.data(), &err)) return fail(err);
    // The picture is black on white and does not carry the palette index; the printed number can
    // be given to --colour when converting back.
    std::printf("colour %d\n", d[2]);
    return 0;
}

}  // namespace

// Options may stand before, between or after the positional words; the command is chosen once all
// arguments are read. --help and --version end the run as soon as they are reached.
int main(int argc, char** argv) {
    host::std_fds_guard("opdisplay-logo");
    std::vector<std::string> pos;
    int colour = kDefaultColour;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") return cli::print_version("opdisplay-logo");
        if (a == "--colour" || a.rfind("--colour=", 0) == 0) {
            std::string v;
            if (a == "--colour") {
                if (i + 1 >= argc) return usage("--colour needs a palette index 0..15");
                v = argv[++i];
            } else {
                // Nine is the length of "--colour=", so "--colour=5" leaves "5".
                v = a.substr(9);
            }
            char* end = nullptr;
            const long c = std::strtol(v.c_str(), &end, 10);
            // The empty test is needed because strtol turns "" into 0 with nothing left over,
            // which would pass as colour 0.
            if (v.empty() || *end || c < 0 || c > 15)
                return usage("--colour needs a palette index 0..15");
            colour = static_cast<int>(c);
            continue;
        }
        // A lone "-" is not taken as an option but kept as a positional word.
        if (a.size() > 1 && a[0] == '-') return usage(("unknown option " + a).c_str());
        pos.push_back(a);
    }
    if (pos.empty()) return usage("missing command: to-bin or to-png");
    if (pos[0] == "to-bin" && pos.size() == 3) return to_bin(pos[1], pos[2], colour);
    if (pos[0] == "to-png" && pos.size() == 3) return to_png(pos[1], pos[2]);
    // Reached only when the command is known but the number of file names is wrong.
    if (pos[0] == "to-bin" || pos[0] == "to-png")
        return usage((pos[0] + " takes an input and an output file").c_str());
    return usage(("unknown command " + pos[0]).c_str());
}
