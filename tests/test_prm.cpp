// The parameter formatter: every row kind in metric and inch form, the lookup tables, and the
// rows an entry must not write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/link.h"
#include "text/lang.h"
#include "text/prm.h"

namespace {

// A language store held in memory: texts 160 "no" and 161 "yes" in language 0, identifiers
// "CZ", "DE", "EN" and a four-character one without NUL for language 3.
std::vector<uint8_t> g_index, g_text;

// Picks the buffer by whether the path contains "INDEX"; any other path gets the texts. A read
// that runs past the end returns the shorter count, and one that starts at or past the end returns
// 0.
long mem_reader(const char* path, uint8_t* buf, size_t cap, size_t offset) {
    const auto& f = std::strstr(path, "INDEX") ? g_index : g_text;
    if (offset >= f.size()) return 0;
    const size_t n = std::min(cap, f.size() - offset);
    std::memcpy(buf, f.data() + offset, n);
    return static_cast<long>(n);
}

class Prm : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        g_index.assign(16384, 0xFF);
        g_text.assign(128, 0);
        // Identifiers take four bytes each, so language n starts at 64 + 4 * n. Exactly 16 bytes
        // are copied, which leaves "ABCD" with no NUL inside its field.
        std::memcpy(&g_text[64], "CZ\0\0DE\0\0EN\0\0ABCD", 16);
        const char* texts[] = {"?", "ne", "a very long yes text"};
        const int numbers[] = {0, 160, 161};
        for (int i = 0; i < 3; ++i) {
            // Offsets count from the end of the 128-byte header: "?" lies at 0, "ne" at 2 and the
            // long text at 5. The index stores them low byte first, two bytes for each text
            // number.
            const size_t pos = g_text.size() - 128;
            g_index[2 * numbers[i]] = pos & 0xFF;
            g_index[2 * numbers[i] + 1] = pos >> 8;
            g_text.insert(g_text.end(), texts[i], texts[i] + std::strlen(texts[i]) + 1);
        }
        LangUseReader(mem_reader);
        ASSERT_EQ(InitLang(), 0);
        SetLang(0);
        LangUseReader(nullptr);
    }
    // Zeroes the inch flag, the scaling switch and the multiplier selector, so a test begins in
    // metric, unscaled, whatever the previous one set.
    void SetUp() override { std::memset(DBUF, 0, sizeof DBUF); }

    // Formats one entry of kind b on row 0 from the bytes given and returns the row.
    static std::string one(int b, std::vector<uint8_t> bytes, int m = 0) {
        // The entry only points at the bytes, so the vector must hold as many as kind b reads. The
        // row comes back as a string copy, which a later prm2s call cannot change.
        const prm tbl[] = {{0, b, m, bytes.data()}};
        prm2s(tbl, 1);
        return PrmV[0];
    }
    static void inch(bool on) { DBUF[0x257] = on ? 1 : 0; }
};

TEST_F(Prm, EveryKindFormatsItsFieldInMetricAndInch) {
    // Lengths are big-endian signed counts: 00 30 39 is 12345, shown as 12.345 in metric. The inch
    // form halves the count, cuts toward zero and shows four decimals: 12345 / 2 = 6172, so
    // 0.6172. Kind 12 ignores the inch flag; its fourth byte chooses three or four decimals. Kind
    // 14 prints bit 0 first, so 05 gives 10100000.
    struct Case {
        int kind;
        std::vector<uint8_t> in;
        const char* metric;
        const char* inch;
    } cases[] = {
        {1, {0xC8}, "200", "200"},
        {2, {0x03, 0xE8}, "1000", "0.0500"},
        {3, {0x00, 0x30, 0x39}, "12.345", "0.6172"},
        {3, {0xFF, 0xCF, 0xC7}, "-12.345", "-0.6172"},
        {3, {0x80, 0x00, 0x00}, "-8388.608", "-419.4304"},
        {4, {0xF6}, "-10", "-0.0005"},
        {12, {0x00, 0x30, 0x39, 0x00}, "12.345", "12.345"},
        {12, {0x00, 0x30, 0x39, 0x01}, "1.2345", "1.2345"},
        {12, {0xFF, 0xCF, 0xC7, 0xFF}, "-1.2345", "-1.2345"},
        {12, {0x80, 0x00, 0x00, 0x00}, "-8388.608", "-8388.608"},
        {13, {0x00, 0x30, 0x39}, "12.345", "0.6172"},
        {14, {0x05}, "10100000", "10100000"},
        {14, {0xFF}, "11111111", "11111111"},
        {16, {0xF6}, "-10", "-10"},
        {16, {0x80}, "-128", "-128"},
        {17, {0x3A}, "3A", "3A"},
        {17, {0x00}, "00", "00"},
        {7, {0x00}, "\xF0", "\xF0"},
        {7, {0x09}, "\xF1", "\xF1"},
        {8, {0x00}, "mm", "mm"},
        {8, {0x01}, "in", "in"},
        {5, {13}, "AB", "AB"},
        {5, {10}, "TP", "TP"},
        {5, {0}, "Pgm0", "Pgm0"},
        {5, {14}, "----", "----"},
        {5, {11}, "", ""},
        {5, {200}, "", ""},
        {9, {0}, "HTPAD", "HTPAD"},
        {9, {1}, "HDAPT", "HDAPT"},
        {9, {2}, "HDATP", "HDATP"},
        {9, {3}, "", ""},
        {10, {4}, "P", "P"},
        {10, {9}, "A", "A"},
        {10, {18}, "zapich TCHIN", "zapich TCHIN"},
        {10, {19}, "podel TCHIN", "podel TCHIN"},
        {10, {36}, "P PZ", "P PZ"},
        {10, {50}, "zapich TCHIN PZ", "zapich TCHIN PZ"},
        {10, {65}, "W", "W"},
        {10, {5}, "", ""},
        {11, {2}, "EN", "EN"},
        {11, {0x10}, "CZ", "CZ"},   // the language number is taken & 15
        {11, {3}, "ABCD", "ABCD"},  // four characters without NUL
        {6, {0}, "ne", "ne"},
        {6, {1}, "a very long yes", "a very long yes"},  // cut to 15 characters
        {0, {0x12}, "", ""},
        {19, {0x12}, "", ""},
    };
    for (const auto& c : cases) {
        // Needed on each pass, because the one before left the flag on.
        inch(false);
        EXPECT_EQ(one(c.kind, c.in), c.metric) << "kind " << c.kind << " metric";
        inch(true);
        EXPECT_EQ(one(c.kind, c.in), c.inch) << "kind " << c.kind << " inch";
    }
}

TEST_F(Prm, SingleBitKindTestsTheBitOfTheModifier) {
    EXPECT_EQ(one(15, {0x04}, 2), "1");
    // FB has only bit 2 clear, so a test of any other bit would give "1".
    EXPECT_EQ(one(15, {0xFB}, 2), "0");
    EXPECT_EQ(one(15, {0x80}, 7), "1");
    EXPECT_EQ(one(15, {0xFF}, 8), "0");  // no such bit
}

TEST_F(Prm, ScaledLengthUsesTheFrameFactorWhileScalingIsOn) {
    DBUF[0x230] = 1;
    DBUF[0xD6] = 0x00;
    DBUF[0xD7] = 0x21;
    DBUF[0xD8] = 0xD4;  // 8660
    // 12345 * 8660 / 10000 = 10690.77, cut to 10690 and shown as 10.690; half of that is the 5345
    // of the inch form.
    EXPECT_EQ(one(13, {0x00, 0x30, 0x39}), "10.690");
    inch(true);
    EXPECT_EQ(one(13, {0x00, 0x30, 0x39}), "0.5345");
    // The factor stays in DBUF, so this shows that the switch alone turns scaling off.
    DBUF[0x230] = 0;
    EXPECT_EQ(one(13, {0x00, 0x30, 0x39}), "0.6172");
}

TEST_F(Prm, MultiplierKindFollowsTheSelectorByte) {
    // Selector 1 multiplies by 100 and 2 by 10, while 3 leaves the row empty. Inch halving follows
    // the multiplication: 7 * 100 / 2 = 350, so 0.0350, and plain 7 becomes 3, so 0.0003.
    struct {
        int sel;
        bool inch;
        const char* out;
    } cases[] = {
        {0, false, "7"},     {1, false, "700"},   {2, false, "70"},    {3, false, ""},
        {1, true, "0.0350"}, {2, true, "0.0035"}, {0, true, "0.0003"},
    };
    for (const auto& c : cases) {
        DBUF[0x25B] = static_cast<uint8_t>(c.sel);
        inch(c.inch);
        EXPECT_EQ(one(18, {0x07}), c.out) << c.sel << (c.inch ? " inch" : " metric");
    }
    DBUF[0x25B] = 0;
    inch(false);
    // Unsigned, F6 would come out as 246.
    EXPECT_EQ(one(18, {0xF6}), "-10");  // selector 0 reads the byte signed
}

TEST_F(Prm, EachCallStartsFromEmptyRowsAndTheLastEntryOfARowWins) {
    uint8_t a = 1, b = 2;
    const prm first[] = {{3, 1, 0, &a}, {5, 1, 0, &b}};
    prm2s(first, 2);
    EXPECT_STREQ(PrmP[3], "1");
    EXPECT_STREQ(PrmP[5], "2");
    const prm second[] = {
        {3, 1, 0, &b}, {3, 0, 0, nullptr}, {7, 1, 0, &a}, {7, 1, 0, &b}, {255, 0, 0, nullptr}};
    prm2s(second, 5);
    EXPECT_STREQ(PrmP[3], "2");  // kind 0 writes nothing, not even an empty row
    EXPECT_STREQ(PrmP[5], "");   // written only by the first table
    EXPECT_STREQ(PrmP[7], "2");
    // Compares addresses, not text: each row pointer must still point at its own buffer after the
    // calls.
    for (int k = 0; k < kPrmRows; ++k) EXPECT_EQ(PrmP[k], PrmV[k]);
}

TEST_F(Prm, EntriesWithARowOutsideTheListAreSkipped) {
    uint8_t v = 9;
    // 64 is the first row past the end and 63 the last valid one. The row has to be checked before
    // the value is read, since kind 3 takes three bytes and v is only one. Row 62 is valid but has
    // a null pointer, and stays empty.
    const prm tbl[] = {{64, 1, 0, &v},   {-1, 1, 0, &v}, {255, 1, 0, &v},
                       {1000, 3, 0, &v}, {63, 1, 0, &v}, {62, 1, 0, nullptr}};
    // Fills the rows with text that has no NUL, so an empty row afterwards proves that the call
    // itself cleared it.
    std::memset(PrmV, 'x', sizeof PrmV);
    prm2s(tbl, 6);
    for (int k = 0; k < 63; ++k) EXPECT_STREQ(PrmV[k], "") << k;
    EXPECT_STREQ(PrmV[63], "9");
}

TEST_F(Prm, ProgramNameTableMapsCodesToRows) {
    // 255 marks a code without a name, which is why kind 5 prints nothing for 11. Codes 13 and 14
    // close the gap and use rows 11 and 12, "AB" and "----".
    const int rows[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255, 255, 11, 12};
    for (int c = 0; c < 15; ++c) {
        EXPECT_EQ(PrmTblB10B[c].n, rows[c]);
        EXPECT_EQ(PrmTblB10B[c].b, 0);
    }
    EXPECT_STREQ(PrmListB10B[9], "Pgm9");
    // Kind 6 finds its text numbers here: value 0 leads to text 160 and value 1 to 161, the two
    // that the suite's store fills.
    EXPECT_EQ(TxtB10[0], 160);
    EXPECT_EQ(TxtB10[1], 161);
}

}  // namespace
