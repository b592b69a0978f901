// Value decoding and formatting: the worked examples of every formatter and mode, the template
// expander, the stop-character copy and the scaled multiplication.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "text/util.h"

namespace {

using Fmt = void (*)(char*, const uint8_t*, int);

// One row of the formatter table. The bytes in the row are the raw field, high byte first: three
// for t2s, two for d2s, one for the others. Since out is a std::string, the comparison goes by
// content and not by pointer.
struct Case {
    const char* name;
    Fmt fn;
    std::vector<uint8_t> in;
    int mode;
    std::string out;
};

// Bit 23 is the sign: 0xFFCFC7 is 16764871, and taking off 16777216 gives -12345.
TEST(Decoders, ReadBigEndianFieldsWithSignExtensionOfBit23) {
    const uint8_t a[] = {0x00, 0x30, 0x39}, b[] = {0xFF, 0xCF, 0xC7}, c[] = {0x80, 0, 0},
                  d[] = {0xFF, 0xFF, 0xFF}, e[] = {0x7F, 0xFF, 0xFF};
    EXPECT_EQ(ldt(a), 12345);
    EXPECT_EQ(ldt(b), -12345);
    EXPECT_EQ(ldt(c), -8388608);
    EXPECT_EQ(ldt(d), -1);
    EXPECT_EQ(ldt(e), 8388607);
    // Two-byte fields have no sign, so 0xFFFF stays 65535 instead of becoming -1.
    const uint8_t f[] = {0x03, 0xE8}, g[] = {0xFF, 0xFF}, h[] = {0x12, 0x34};
    EXPECT_EQ(ldd(f), 1000u);
    EXPECT_EQ(ldd(g), 65535u);
    EXPECT_EQ(ldd(h), 4660u);
}

// The low three mode bits place the decimal point. With 0x80 the value is multiplied by 5 and the
// last digit cut off: 12345 gives 61725, then 6172, shown as 0.6172 in mode 0x84. Adding 0x40
// keeps that last digit, and adding 0x20 appends a mark character telling whether it was 5 or 0.
TEST(Formatters, EveryWrapperAndModeGivesTheDocumentedStrings) {
    const std::vector<Case> cases = {
        {"t2s 3", t2s, {0x00, 0x30, 0x39}, 3, "12.345"},
        {"t2s 3 neg", t2s, {0xFF, 0xCF, 0xC7}, 3, "-12.345"},
        {"t2s 3 small", t2s, {0x00, 0x00, 0x05}, 3, "0.005"},
        {"t2s 3 zero", t2s, {0x00, 0x00, 0x00}, 3, "0.000"},
        {"t2s inch", t2s, {0x00, 0x30, 0x39}, 0x84, "0.6172"},
        {"t2s inch neg", t2s, {0xFF, 0xCF, 0xC7}, 0x84, "-0.6172"},
        {"t2s inch -1 keeps sign", t2s, {0xFF, 0xFF, 0xFF}, 0x84, "-0.0000"},
        {"t2s half mark odd", t2s, {0x00, 0x30, 0x39}, 0xA4, "0.6172\x7E"},
        {"t2s half mark even", t2s, {0x00, 0x30, 0x38}, 0xA4, "0.6172\x7F"},
        {"t2s half mark neg odd", t2s, {0xFF, 0xCF, 0xC7}, 0xA4, "-0.6172\x7E"},
        {"t2s half digit odd", t2s, {0x00, 0x30, 0x39}, 0xC4, "0.61725"},
        {"t2s half digit even", t2s, {0x00, 0x30, 0x38}, 0xC4, "0.61720"},
        {"t2s half digit neg", t2s, {0xFF, 0xCF, 0xC7}, 0xC4, "-0.61725"},
        {"t2s 4 one", t2s, {0x00, 0x27, 0x10}, 4, "1.0000"},
        {"t2s 4 cos", t2s, {0x00, 0x21, 0xD4}, 4, "0.8660"},
        {"t2s widest", t2s, {0x7F, 0xFF, 0xFF}, 0, "8388607"},
        {"t2s most negative", t2s, {0x80, 0x00, 0x00}, 0, "-8388608"},
        {"t2s most negative 3", t2s, {0x80, 0x00, 0x00}, 3, "-8388.608"},
        {"t2s mode truncated to 8 bits", t2s, {0x00, 0x30, 0x39}, 0x103, "12.345"},
        {"t2s bits 3..6 alone do nothing", t2s, {0x00, 0x30, 0x39}, 0x78, "12345"},
        {"t2s 7 decimals act as 0", t2s, {0x00, 0x30, 0x39}, 7, "12345"},
        {"b2s", b2s, {0xC8}, 0, "200"},
        {"b2s zero", b2s, {0x00}, 0, "0"},
        {"b2s max", b2s, {0xFF}, 0, "255"},
        {"b200s", b200s, {0x07}, 0, "700"},
        {"b200s inch", b200s, {0x07}, 0x84, "0.0350"},
        {"b200s max", b200s, {0xFF}, 0, "25500"},
        {"b20s", b20s, {0x07}, 0, "70"},
        {"b20s inch", b20s, {0x07}, 0x84, "0.0035"},
        {"c2s neg", c2s, {0xF6}, 0, "-10"},
        {"c2s min", c2s, {0x80}, 0, "-128"},
        {"c2s max", c2s, {0x7F}, 0, "127"},
        {"c2s inch", c2s, {0xF6}, 0x84, "-0.0005"},
        {"d2s", d2s, {0x03, 0xE8}, 0, "1000"},
        {"d2s inch", d2s, {0x03, 0xE8}, 0x84, "0.0500"},
        {"d2s max", d2s, {0xFF, 0xFF}, 0, "65535"},
    };
    for (const auto& c : cases) {
        char out[16];
        // No zero byte is left in the buffer, so a row matches only if the formatter writes its
        // own terminator.
        std::memset(out, '#', sizeof out);
        c.fn(out, c.in.data(), c.mode);
        EXPECT_EQ(out, c.out) << c.name;
    }
}

TEST(Formatters, DifferenceOfTwoFieldsInBothOrders) {
    const uint8_t a[] = {0x00, 0x30, 0x39}, b[] = {0x00, 0x27, 0x10};
    const uint8_t lo[] = {0x80, 0, 0}, hi[] = {0x7F, 0xFF, 0xFF};
    char out[16];
    tt2s(out, a, b, 3);
    EXPECT_STREQ(out, "2.345");
    tt2s(out, b, a, 3);
    EXPECT_STREQ(out, "-2.345");
    tt2s(out, hi, lo, 0);  // 16777215: the eighth digit is dropped
    EXPECT_STREQ(out, "6777215");
}

// Digits are cut after the inch scaling. INT_MAX times 5 is 10737418235, too big for 32 bits;
// dropping the last digit and keeping seven gives 3741823, shown as 374.1823.
TEST(Formatters, IntegerConversionDropsDigitsAboveTheSeventhAndHandlesExtremes) {
    struct {
        int v, mode;
        const char* out;
    } cases[] = {
        {12345678, 0, "2345678"},
        {5, 6, "0.000005"},
        {0, 6, "0.000000"},
        {0, 0, "0"},
        {7, 0xC0, "35"},
        {-1, 0x84, "-0.0000"},
        {-7, 0xC0, "-35"},
        {10000000, 3, "0.000"},
        {-9999999, 3, "-9999.999"},
        {INT_MIN, 0, "-7483648"},  // 2147483648 shown modulo 10^7
        {INT_MAX, 0x84, "374.1823"},
    };
    for (const auto& c : cases) {
        char out[16];
        i2s(out, c.v, c.mode);
        EXPECT_STREQ(out, c.out) << c.v << " mode " << c.mode;
        // A sign, seven digits and a point take nine characters, which leaves one for a half mark
        // or half digit.
        EXPECT_LE(std::strlen(out), 10u);
    }
}

// The result is the offset just past the carriage return that ended the line, or 0 when the
// template itself ended. %w prints both bytes and %b only the second; an unknown escape or a lone
// trailing percent sign prints nothing.
TEST(Templates, PlaceholdersShowTheMessageWordInHex) {
    const uint8_t val[] = {0x01, 0x2F};
    struct {
        const char* tpl;
        const char* out;
        int ret;
    } cases[] = {
        {"AB%w", "AB012F", 0}, {"X%bY%%", "X2FY%", 0},   {"AB\rCD", "AB", 3},
        {"A%zB", "AB", 0},     {"AB%", "AB", 0},         {"", "", 0},
        {"\r%b", "", 1},       {"%%%w%b", "%012F2F", 0},
    };
    for (const auto& c : cases) {
        char out[300];
        EXPECT_EQ(ftxt(out, c.tpl, val), c.ret) << c.tpl;
        EXPECT_STREQ(out, c.out) << c.tpl;
    }
    // The second line is expanded by calling again with the template advanced.
    const char* two = "Err %b\rcode %w\rthird";
    char out[300];
    const int k = ftxt(out, two, val);
    EXPECT_STREQ(out, "Err 2F");
    // The offset counts from the pointer passed in, not from the start of the whole template, so a
    // caller has to add the offsets up.
    EXPECT_EQ(ftxt(out, two + k, val), 8);
    EXPECT_STREQ(out, "code 012F");
}

TEST(Templates, ExpansionStopsAtTheScratchStringSize) {
    // 120 escapes of %w would give 480 characters; the line is cut at 255.
    std::string tpl;
    for (int i = 0; i < 120; ++i) tpl += "%w";
    tpl += "\rnext";
    const uint8_t val[] = {0xAB, 0xCD};
    char out[600];
    std::memset(out, '#', sizeof out);
    // 120 escapes of two characters plus the carriage return make 241. The scan must go on to the
    // end of the line after the output is full, or the next line would start in the middle of this
    // one.
    EXPECT_EQ(ftxt(out, tpl.c_str(), val), 241);
    EXPECT_EQ(std::strlen(out), static_cast<size_t>(kFtxtMax));
    // The terminator sits at index kFtxtMax, so the byte after it must still hold the fill. The
    // buffer has room for all 480 characters, which lets an uncut line show up here as a failed
    // check.
    EXPECT_EQ(out[kFtxtMax + 1], '#');
}

// The count returned is the number of characters copied, without the stop character or the
// terminator; a stop character in first place gives 0 and an empty string.
TEST(Copy, StopsAtTheStopCharacterOrTheEnd) {
    char out[16];
    EXPECT_EQ(strccpy(out, "F1=", '='), 2);
    EXPECT_STREQ(out, "F1");
    EXPECT_EQ(strccpy(out, "SPEED", '='), 5);
    EXPECT_STREQ(out, "SPEED");
    EXPECT_EQ(strccpy(out, "=X", '='), 0);
    EXPECT_STREQ(out, "");
    // 0x1E9 cut to eight bits is 0xE9 and matches the third byte. Compared as int it could not
    // match.
    EXPECT_EQ(strccpy(out, "ab\xE9x", 0x1E9), 2);  // compared as char
}

// The factor is in ten-thousandths: 123456 * 8660 / 10000 is 106912.896, giving 106912. Negative
// results don't follow one rounding rule: -2620690.6 becomes -2620691, while -27486951.8 becomes
// -27486951, so a plain division or a floor would fail one of these rows.
TEST(ScaledMultiply, MatchesTheDocumentedResults) {
    struct {
        int x, c, out;
    } cases[] = {
        {123456, 8660, 106912},
        {12345, 10000, 12345},
        {-12345, 10000, -12345},
        {-6271095, 4179, -2620691},  // one less than truncation
        {1000, 42768, 1000},         // factor masked to 15 bits
        {0, 32767, 0},
        {8388607, 22769, 19100019},  // largest x with the largest safe factor
        {-8388608, 32767, -27486951},
        {-1, 10000, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(lmul(c.x, c.c), c.out) << c.x << " * " << c.c;
    // Beyond the documented range there is no undefined behaviour, only some 32-bit result.
    (void)lmul(INT_MAX, 32767);
    (void)lmul(INT_MIN, 32767);
}

}  // namespace
