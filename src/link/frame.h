// The layout of the 1024-byte status frame the controller sends.
//
// Every field the display reads is named here once, with its offset and encoding. Screens read
// DBUF through these names; the scenario files (data/scenarios/) name the same fields through
// the table behind FindField. Multi-byte values are big-endian (high byte first).
#pragma once

#include <cstdint>

namespace frame {

constexpr int kSize = 1024;

// Encodings of the frame's values.
enum class Enc { U8, S8, U16, S24, S24F, Text16, Bits };

constexpr int EncWidth(Enc e) {
    switch (e) {
        case Enc::U16:
            return 2;
        case Enc::S24:
            return 3;
        case Enc::S24F:
            return 4;
        case Enc::Text16:
            return 16;
        default:
            return 1;
    }
}

// ---- fields read by the dispatcher, the common displays, the message box and the formatter ----
constexpr int kOffset = 0x02E;     // s24  value of the "Offset" window
constexpr int kRight1 = 0x034;     // s24  bar graph right end, first set
constexpr int kLeft1 = 0x037;      // s24  bar graph left end, first set
constexpr int kAxis3 = 0x044;      // s24  third-axis position (A or V)
constexpr int kBarRef = 0x04A;     // s24  position at the bar graph's centre pixel
constexpr int kAZero = 0x059;      // s24  A zero
constexpr int kVZero = 0x05C;      // s24  V zero
constexpr int kXState = 0x061;     // u8   X label column, X freeze
constexpr int kZero1 = 0x071;      // s24  zero point, first set
constexpr int kZero2 = 0x074;      // s24  zero point, second set
constexpr int kAxisFlags = 0x07B;  // bits axis and hand-wheel flags
constexpr int kXAlt = 0x081;       // s24  X, alternative
constexpr int kOverride = 0x0B7;   // u8   override percentage
constexpr int kScale = 0x0D6;      // s24  scale factor, 1/10000 (low 15 bits)
constexpr int kMsg = 0x0EB;        // u8   message number
constexpr int kRight2 = 0x0EC;     // s24  bar graph right end, second set
constexpr int kLeft2 = 0x0EF;      // s24  bar graph left end, second set
constexpr int kSpanHi = 0x0F2;     // s24  bar graph span, upper
constexpr int kSpanLo = 0x0F5;     // s24  bar graph span, lower
constexpr int kMode = 0x100;       // u8   mode: selects the screen
constexpr int kSubMode = 0x101;    // u8   program number / sub-mode
constexpr int kTchState = 0x102;   // u8   count or step number
constexpr int kAutState = 0x103;   // u8   cycle state, 0 none running
constexpr int kParam = 0x104;      // u8   parameter being set
constexpr int kZState = 0x105;     // u8   shown on the debug line
constexpr int kX = 0x106;          // s24  X position
constexpr int kZ = 0x109;          // s24  Z position
constexpr int kLcd1 = 0x11E;       // text16 first LCD line
constexpr int kLcd2 = 0x12E;       // text16 second LCD line
constexpr int kRunFlags = 0x145;   // bits bit 4 hides SET/OFFS while a cycle runs
constexpr int kPgmFlags = 0x14E;   // bits bit 0 text 99 in the message box
constexpr int kBarFlags = 0x150;   // bits bar-graph and end-time flags
constexpr int kRTime = 0x151;      // u8   right time, seconds
constexpr int kLTime = 0x152;      // u8   left time, seconds
constexpr int kBlueMark = 0x168;   // s24  blue position mark
constexpr int kMsgVal = 0x16B;     // u16  value put into message texts
constexpr int kLang = 0x16D;       // u8   language 0..15
constexpr int kDiag = 0x16E;       // u8   diagnostics access
constexpr int kDress = 0x16F;      // u8   debug line, dressing screen
constexpr int kScaleOn = 0x230;    // u8   "P32=": positions scaled by kScale
constexpr int kEndTime = 0x254;    // u8   end-time variant
constexpr int kInch = 0x257;       // u8   non-zero: inch units
constexpr int kFmt18 = 0x25B;      // u8   formatting of row kind 18

// ---- fields read by the program list ----
constexpr int kBRef = 0x0AF;      // s24  reference point B
constexpr int kSpeedMs = 0x0C4;   // u8   wheel peripheral speed, m/s
constexpr int kCycle = 0x14F;     // u8   cycle code of the current program
constexpr int kAccess = 0x153;    // s24  value after the access-code text
constexpr int kWheelOn = 0x233;   // u8   "grinding wheel" entry available
constexpr int kLaserOn = 0x235;   // u8   laser gauge entry available
constexpr int kCamberOn = 0x25A;  // u8   camber entry available

// ---- fields read by several screen families ----
constexpr int kX0 = 0x006;       // s24  "X0="
constexpr int kT1 = 0x009;       // u8   "T1=", "DW1=", "T=", "DW="
constexpr int kT2 = 0x00A;       // u8   "T2=", "DW2="
constexpr int kFV = 0x00B;       // s24  "FV="
constexpr int kT3 = 0x00E;       // u8   "T3=", "DW3="
constexpr int kPD = 0x00F;       // u8   "PD="
constexpr int kF1 = 0x010;       // u16  "F1=", "RIN=", "F="
constexpr int kIncR = 0x011;     // s8   "INCR="
constexpr int kF2 = 0x012;       // u16  "F2=", "MIN="
constexpr int kIncL = 0x013;     // s8   "INCL="
constexpr int kF3 = 0x014;       // u16  "F3=", "FIN="
constexpr int kFInc = 0x016;     // u16  "FINC="
constexpr int kX1 = 0x018;       // s24  "X1=", "Xg="
constexpr int kX2 = 0x01B;       // s24  "X2="
constexpr int kUvr = 0x023;      // u8   "UVR="
constexpr int kOz1 = 0x025;      // u8   "Oz1=" (Oz2, Oz3 follow)
constexpr int kOo1 = 0x028;      // u8   "Oo1=" (Oo2, Oo3 follow)
constexpr int kZOff = 0x02B;     // s24  "ZOFF="
constexpr int kTypo = 0x06E;     // u8   "TYPO="
constexpr int kNib8D = 0x08D;    // u8   high nibble shown by general screens
constexpr int kPrum = 0x0A0;     // s24f "PRUM="
constexpr int kE = 0x0A4;        // s24  "E="
constexpr int kInc = 0x0A7;      // u8/s8 "INC="
constexpr int kDiaPr = 0x0A8;    // s24f "DIAPR="
constexpr int kDec = 0x0AC;      // s24  "DEC="
constexpr int kSpe1 = 0x0BC;     // u8   "SPE1="
constexpr int kKor = 0x0BD;      // s8   correction value "KOR="
constexpr int kMm0C0 = 0x0C0;    // s24  shown with " mm"
constexpr int kRad = 0x0C9;      // s24  "RAD="
constexpr int kAout0 = 0x0F8;    // u8   "AOUT0 ="
constexpr int kAout1 = 0x0F9;    // u8   "AOUT1 ="
constexpr int kType = 0x0FA;     // u8   "TYPE="
constexpr int kRadF = 0x0FB;     // u16  "F=" of the radius screens
constexpr int kAbi = 0x0DF;      // s8   "ABI=" dressing infeed
constexpr int kKaud = 0x0E0;     // s8   "KAUD=" wheel compensation
constexpr int kNxd = 0x0E1;      // u8   "NXD=" dressing passes
constexpr int kXBack = 0x0E3;    // s24  "XBACK=" X retract for dressing
constexpr int kStar = 0x143;     // bits bit 2: "*" mark in the label box
constexpr int kDwsp = 0x170;     // s24  "DWSP"
constexpr int kRadX = 0x1DC;     // s24  "X=" of the radius run screen
constexpr int kRadZ = 0x1DF;     // s24  "Z=" of the radius run screen
constexpr int kMachP = 0x200;    // u8   machine parameters P1.. (0x200..0x207, 0x20C..0x211)
constexpr int kP17 = 0x218;      // u8   "P17=": the unit setting, "in" when non-zero
constexpr int kP18 = 0x219;      // u8   "P18="
constexpr int kTravel = 0x223;   // s24  "Travel    ="
constexpr int kP41 = 0x239;      // u8   "P41="
constexpr int kHwConf = 0x250;   // u8   hand-wheel configuration
constexpr int kB258 = 0x258;     // u8   program list / correction screen test
constexpr int kInputs = 0x25D;   // bits inputs "IN 1- 8 =".. (five bytes)
constexpr int kOutputs = 0x265;  // bits outputs "OUT1  =".. (three bytes)
constexpr int kWList = 0x26A;    // 50 rows of s24 position + flag byte
constexpr int kWRows = 50;
constexpr int kWCur = 0x11A;   // u8   current row of the W run, times 4
constexpr int kGroup = 0x158;  // u8   program codes of the ten group slots (0x158..0x161)
constexpr int kGroupSlots = 10;
constexpr int kTP = 0x162;  // s24  "TP=" of the program group

// ---- typed readers (bounds are the caller's: offsets come from the constants above) ----
inline uint8_t U8(const uint8_t* f, int off) {
    return f[off];
}
inline int8_t S8(const uint8_t* f, int off) {
    return static_cast<int8_t>(f[off]);
}
inline uint16_t U16(const uint8_t* f, int off) {
    return static_cast<uint16_t>((f[off] << 8) | f[off + 1]);
}
inline int32_t S24(const uint8_t* f, int off) {
    int32_t v = (f[off] << 16) | (f[off + 1] << 8) | f[off + 2];
    return (v & 0x800000) ? v - 0x1000000 : v;
}
inline bool Bit(const uint8_t* f, int off, int bit) {
    return (f[off] >> bit) & 1;
}

// ---- the name table of the scenario files ----
struct Field {
    const char* name;
    int off;
    Enc enc;
};
// The named field, or null. Names are short and lower-case ("mode", "msg", "x", "lcd1").
const Field* FindField(const char* name);
// The whole table (for listings and checks), terminated by a null name.
extern const Field kFields[];

}  // namespace frame

// The encodings under the names the scenario files use for them.
using frame::Enc;
using frame::Field;
using frame::FindField;
