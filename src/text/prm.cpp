// The parameter formatter: walks a screen's table once per pass and writes every value as
// text into PrmV, the right-hand column of the screen's list.
#include "text/prm.h"

#include <cstring>

#include "link/link.h"
#include "text/lang.h"
#include "text/util.h"

namespace {

// Frame fields the kinds depend on.
constexpr int kInch = 0x257;         // non-zero: inch units
constexpr int kScaleOn = 0x230;      // non-zero: lengths of kind 13 are scaled
constexpr int kScaleFactor = 0x0D6;  // s24 factor in 1/10000
constexpr int kMulSelect = 0x25B;    // kind 18: 0 signed, 1 x100, 2 x10

constexpr uint8_t BMASK[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

constexpr const char* kSequence[3] = {"HTPAD", "HDAPT", "HDATP"};

const char* cycle_name(int code) {
    switch (code) {
        case 4:
            return "P";
        case 9:
            return "A";
        case 18:
            return "zapich TCHIN";
        case 19:
            return "podel TCHIN";
        case 36:
            return "P PZ";
        case 50:
            return "zapich TCHIN PZ";
        case 65:
            return "W";
        default:
            return nullptr;
    }
}

// Copies a terminated text, at most kPrmLen - 1 characters of it, so a row always ends inside
// its 16 bytes. The length is taken from the text itself: the names are literals shorter than a
// row, and nothing is read past their own end.
void put(char* row, const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > kPrmLen - 1) n = kPrmLen - 1;
    std::memcpy(row, text ? text : "", n);
    row[n] = 0;
}

// Copies a fixed 4-byte name field that is NUL-padded but not always terminated.
void put_field(char* row, const char (&field)[4]) {
    size_t n = 0;
    while (n < sizeof field && field[n]) ++n;
    std::memcpy(row, field, n);
    row[n] = 0;
}

void format(char* row, int kind, int m, const uint8_t* p) {
    const bool inch = DBUF[kInch] != 0;
    switch (kind) {
        case 1:
            b2s(row, p, 0);
            break;
        case 2:
            d2s(row, p, inch ? 0x84 : 0);
            break;
        case 3:
            t2s(row, p, inch ? 0x84 : 3);
            break;
        case 4:
            c2s(row, p, inch ? 0x84 : 0);
            break;
        case 5: {
            const int n = p[0] < 15 ? PrmTblB10B[p[0]].n : 255;
            put(row, n < 13 ? PrmListB10B[n] : nullptr);
            break;
        }
        case 6:
            ldtx(row, TxtB10[p[0] ? 1 : 0], kPrmLen - 1);
            break;
        case 7:
            row[0] = p[0] ? '\xF1' : '\xF0';
            row[1] = 0;
            break;
        case 8:
            put(row, p[0] ? "in" : "mm");
            break;
        case 9:
            put(row, p[0] < 3 ? kSequence[p[0]] : nullptr);
            break;
        case 10:
            put(row, cycle_name(p[0]));
            break;
        case 11:
            put_field(row, LangID[p[0] & 15]);
            break;
        case 12:
            // The controller chooses the decimals (its flag byte); there is no inch form.
            t2s(row, p, (p[3] & 1) ? 4 : 3);
            break;
        case 13: {
            int v = ldt(p);
            if (DBUF[kScaleOn]) v = lmul(v, ldt(&DBUF[kScaleFactor]));
            i2s(row, v, inch ? 0x84 : 3);
            break;
        }
        case 14:
            for (int k = 0; k < 8; ++k) row[k] = (p[0] & BMASK[k]) ? '1' : '0';
            row[8] = 0;
            break;
        case 15:
            row[0] = (m >= 0 && m < 8 && (p[0] & BMASK[m])) ? '1' : '0';
            row[1] = 0;
            break;
        case 16:
            c2s(row, p, 0);
            break;
        case 17:
            row[0] = HEX[p[0] >> 4];
            row[1] = HEX[p[0] & 15];
            row[2] = 0;
            break;
        case 18:
            switch (DBUF[kMulSelect]) {
                case 0:
                    c2s(row, p, inch ? 0x84 : 0);
                    break;
                case 1:
                    b200s(row, p, inch ? 0x84 : 0);
                    break;
                case 2:
                    b20s(row, p, inch ? 0x84 : 0);
                    break;
                default:
                    row[0] = 0;
                    break;
            }
            break;
        default:
            break;  // no value
    }
}

}  // namespace

char PrmV[kPrmRows][kPrmLen];
const char* const PrmP[kPrmRows] = {
    PrmV[0],  PrmV[1],  PrmV[2],  PrmV[3],  PrmV[4],  PrmV[5],  PrmV[6],  PrmV[7],
    PrmV[8],  PrmV[9],  PrmV[10], PrmV[11], PrmV[12], PrmV[13], PrmV[14], PrmV[15],
    PrmV[16], PrmV[17], PrmV[18], PrmV[19], PrmV[20], PrmV[21], PrmV[22], PrmV[23],
    PrmV[24], PrmV[25], PrmV[26], PrmV[27], PrmV[28], PrmV[29], PrmV[30], PrmV[31],
    PrmV[32], PrmV[33], PrmV[34], PrmV[35], PrmV[36], PrmV[37], PrmV[38], PrmV[39],
    PrmV[40], PrmV[41], PrmV[42], PrmV[43], PrmV[44], PrmV[45], PrmV[46], PrmV[47],
    PrmV[48], PrmV[49], PrmV[50], PrmV[51], PrmV[52], PrmV[53], PrmV[54], PrmV[55],
    PrmV[56], PrmV[57], PrmV[58], PrmV[59], PrmV[60], PrmV[61], PrmV[62], PrmV[63],
};

const int TxtB10[2] = {160, 161};

const char* const PrmListB10B[13] = {"Pgm0", "Pgm1", "Pgm2", "Pgm3", "Pgm4", "Pgm5", "Pgm6",
                                     "Pgm7", "Pgm8", "Pgm9", "TP",   "AB",   "----"};

// Program codes 0..14 to their rows of PrmListB10B; 11 and 12 have no name.
const prm PrmTblB10B[15] = {
    {0, 0, 0, nullptr},   {1, 0, 0, nullptr},  {2, 0, 0, nullptr},  {3, 0, 0, nullptr},
    {4, 0, 0, nullptr},   {5, 0, 0, nullptr},  {6, 0, 0, nullptr},  {7, 0, 0, nullptr},
    {8, 0, 0, nullptr},   {9, 0, 0, nullptr},  {10, 0, 0, nullptr}, {255, 0, 0, nullptr},
    {255, 0, 0, nullptr}, {11, 0, 0, nullptr}, {12, 0, 0, nullptr},
};

namespace {
PrmHook g_prm_hook = nullptr;
void* g_prm_hook_ctx = nullptr;
}  // namespace

void SetPrmHook(PrmHook hook, void* ctx) {
    g_prm_hook = hook;
    g_prm_hook_ctx = ctx;
}

void prm2s(const prm* tbl, int n) {
    for (auto& row : PrmV) row[0] = 0;
    if (!tbl) return;
    for (int i = 0; i < n; ++i) {
        const prm& e = tbl[i];
        // A row outside the list has no place in PrmV; an entry without a field has no value.
        if (e.n < 0 || e.n >= kPrmRows || e.b < 1 || e.b > 18 || !e.p) continue;
        if (g_prm_hook) g_prm_hook(e, g_prm_hook_ctx);
        format(PrmV[e.n], e.b, e.m, e.p);
    }
}
