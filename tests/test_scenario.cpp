// Scenario files: field names and offsets, encodings, texts, includes, host settings, and
// errors that name the file and line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "devkit/scenario.h"
#include "host/host.h"
#include "link/frame.h"

namespace {

// The bytes start at zero, so a byte that a test finds set was put there by the code under test or
// by the test itself.
struct Frame {
    uint8_t b[1024] = {};
};

// A refused text is recorded as a failure together with the error message, but EXPECT_TRUE lets
// the test run on, so the caller still receives a frame and its own checks may fail as well.
Frame Apply(const std::string& text, devkit::HostState* hs = nullptr) {
    Frame f;
    std::string err;
    EXPECT_TRUE(devkit::apply_text(text, "t.txt", f.b, hs, &err)) << err;
    return f;
}

TEST(Scenario, LinesWriteTheirFieldsInTheFieldsEncoding) {
    struct Case {
        const char* line;
        int off;
        // Numbers wider than a byte are expected high byte first, negatives in two's complement:
        // -12345 as s24 is 0xFFCFC7, so FF CF C7. Quoted texts are expected filled up with spaces
        // to 16 bytes.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"mode = 0x21", 0x100, {0x21}},
        {"0x100 = 33", 0x100, {0x21}},
        {"256 = 0b101", 0x100, {0x05}},
        {"0x200:s24 = -12345", 0x200, {0xFF, 0xCF, 0xC7}},
        {"x = 8388607", 0x106, {0x7F, 0xFF, 0xFF}},
        {"z = -8388608", 0x109, {0x80, 0x00, 0x00}},
        {"z = 0xFFFFFF", 0x109, {0xFF, 0xFF, 0xFF}},
        {"msgval = 0x1234", 0x16B, {0x12, 0x34}},
        {"incr = -128", 0x011, {0x80}},
        {"prum = -2, 1", 0x0A0, {0xFF, 0xFF, 0xFE, 0x01}},
        {"prum = 5", 0x0A0, {0x00, 0x00, 0x05, 0x00}},
        {"wlist+4:s24 = 1500", 0x26E, {0x00, 0x05, 0xDC}},
        {"0x10:bytes = 01 ff 0x7e", 0x010, {0x01, 0xFF, 0x7E}},
        {"  lang=3   # comment", 0x16D, {0x03}},
        {"0x300:text16 = \"PROGRAM 1\"",
         0x300,
         {'P', 'R', 'O', 'G', 'R', 'A', 'M', ' ', '1', ' ', ' ', ' ', ' ', ' ', ' ', ' '}},
        {"lcd1 = \"a#\\\"\\\\\\x01\"",
         0x11E,
         {'a', '#', '"', '\\', 0x01, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Frame f = Apply(c.line);
        EXPECT_EQ(std::vector<uint8_t>(f.b + c.off, f.b + c.off + c.bytes.size()), c.bytes);
        // Counts set bytes outside the expected range. As the frame began as zeros, a value
        // written too wide or at a second place shows up here.
        int others = 0;
        for (int i = 0; i < 1024; ++i)
            if ((i < c.off || i >= c.off + static_cast<int>(c.bytes.size())) && f.b[i]) ++others;
        EXPECT_EQ(others, 0);
    }
}

TEST(Scenario, AccentedLettersInTextsBecomeDisplayCodes) {
    // In UTF-8 the š takes two bytes; copied unchanged it would push the k from position 5 to 6
    // and the padding from 7 to 8.
    Frame f = Apply("lcd2 = \"Zkouška\"");
    EXPECT_EQ(f.b[0x12E], 'Z');
    EXPECT_GE(f.b[0x12E + 4], 0x80);  // the š, one byte
    EXPECT_EQ(f.b[0x12E + 5], 'k');
    EXPECT_EQ(f.b[0x12E + 7], ' ');
}

TEST(Scenario, BadLinesAreRefusedWithFileAndLine) {
    // Several lines miss a limit by one: 256 for a byte, -129 for a signed byte, offset 0x400 in a
    // 1024-byte frame, 17 characters for a 16-byte text. An s24 at 0x3FE would need bytes 0x3FE to
    // 0x400, the last of them outside.
    const char* bad[] = {
        "nosuchfield = 1",
        "mode = 256",
        "incr = -129",
        "0x400 = 1",
        "0x3FE:s24 = 1",
        "0x100:u9 = 1",
        "mode 3",
        "mode =",
        "= 3",
        "mode = 12abc",
        "lcd1 = \"seventeen chars!!\"",
        "lcd1 = \"unterminated",
        "lcd1 = \"bad \\q escape\"",
        "@buttons = 16",
        "@nosuch = 1",
        "include \"does-not-exist.txt\"",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        Frame f;
        std::string err;
        devkit::HostState hs;
        EXPECT_FALSE(devkit::apply_text(std::string("# first\n\n") + line + "\n", "dir/s.txt", f.b,
                                        &hs, &err));
        // Searching backwards from position 0 can match at the very start alone, so this is a test
        // for the prefix.
        EXPECT_EQ(err.rfind("dir/s.txt:3: ", 0), 0u) << err;
    }
}

TEST(Scenario, IncludesApplyFirstAndLaterLinesWinAndHostSettingsAreKept) {
    std::string dir = ::testing::TempDir();
    {
        // Each unnamed stream is destroyed at the end of its statement, which flushes and closes
        // the file before apply_file reads it.
        std::ofstream(dir + "/base.txt") << "mode = 3\nmsg = 7\n";
        std::ofstream(dir + "/top.txt")
            << "include \"base.txt\"\nmsg = 9\n@buttons = 2\n@linklost = 1\n";
    }
    Frame f;
    f.b[0] = 0x42;  // applied on top of a given frame
    devkit::HostState hs;
    std::string err;
    ASSERT_TRUE(devkit::apply_file(dir + "/top.txt", f.b, &hs, &err)) << err;
    EXPECT_EQ(f.b[0x100], 3);
    EXPECT_EQ(f.b[0x0EB], 9);
    EXPECT_EQ(f.b[0], 0x42);
    EXPECT_EQ(hs.buttons, 2);
    EXPECT_EQ(hs.link_lost, 1);
    // The scenario has no line for this setting, so it must still hold -1, which tells it apart
    // from one set to 0.
    EXPECT_EQ(hs.bflag, -1);

    // load: a scenario starts from zeros; a 1024-byte file is a raw frame.
    ASSERT_TRUE(devkit::load(dir + "/top.txt", f.b, nullptr, &err)) << err;
    // The same frame still held 0x42 here from the apply_file part, so a zero proves that load
    // cleared it first.
    EXPECT_EQ(f.b[0], 0);
    std::vector<char> raw(1024, 0x11);
    std::ofstream(dir + "/raw.bin", std::ios::binary).write(raw.data(), 1024);
    ASSERT_TRUE(devkit::load(dir + "/raw.bin", f.b, nullptr, &err)) << err;
    // The last byte shows that the raw file was taken over to its full length.
    EXPECT_EQ(f.b[1023], 0x11);
    EXPECT_FALSE(devkit::load(dir + "/missing.txt", f.b, nullptr, &err));
}

TEST(Scenario, EveryNamedFieldIsUniqueLowerCaseAndInsideTheFrame) {
    std::set<std::string> seen;
    // The table ends with an entry whose name is null.
    for (const Field* f = frame::kFields; f->name; ++f) {
        SCOPED_TRACE(f->name);
        // insert reports false in second when the name is already in the set, which is how a
        // duplicate is caught.
        EXPECT_TRUE(seen.insert(f->name).second);
        for (const char* p = f->name; *p; ++p) EXPECT_FALSE(*p >= 'A' && *p <= 'Z');
        EXPECT_GE(f->off, 0);
        EXPECT_LE(f->off + frame::EncWidth(f->enc), frame::kSize);
        // Compares addresses, so the lookup must return this very table entry and not another one
        // with equal contents.
        EXPECT_EQ(FindField(f->name), f);
    }
    EXPECT_EQ(FindField("mode")->off, 0x100);
    EXPECT_EQ(FindField("inch")->off, 0x257);
    EXPECT_EQ(FindField("nosuch"), nullptr);
}

}  // namespace
