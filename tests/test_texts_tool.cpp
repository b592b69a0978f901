// opdisplay-texts: sources to .BIN files and back, its error messages, and the text fetch.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the built opdisplay-texts program through the shell and checks its exit status, its output
// and the files it leaves. The fixture gives each test an empty directory: source() writes text
// sources into its src part, run() starts the tool and collects the result, and slurp() reads the
// binary files back for comparison. A build reads the whole src directory, so sources written
// earlier in a test take part in later builds unless they are replaced or removed. Status 0 stands
// for success, also with warnings, 1 for bad or missing data and 2 for a wrong command line.
const std::string kTool = OPDISPLAY_BINARY_DIR "/bin/opdisplay-texts";

// status is the exit code, or -1 when the tool did not exit by itself, for example when a signal
// ended it.
struct Result {
    int status;
    std::string out, err;
};

// Binary mode and a std::string keep zero bytes, which the .BIN files contain. A file that cannot
// be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class TextsTool : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        // The process number keeps test processes that run at the same time apart; the removal
        // clears what an earlier process with the same number may have left.
        dir = fs::temp_directory_path() / ("test_texts_tool_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The shell splits args at blanks, so paths in it must not contain any. Both output files are
    // overwritten by the next call, which is why their contents are returned as strings.
    Result run(const std::string& args) {
        const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
        const int st = std::system((kTool + " " + args + " >" + out + " 2>" + err).c_str());
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
    }
    void source(const std::string& name, const std::string& text) {
        std::ofstream(dir / "src" / name, std::ios::binary) << text;
    }
    std::string src() const { return (dir / "src").string(); }
};

// Texts that exercise every part of the source form.
const char kCzech[] =
    "# comment\n"
    "id: CZ\n"
    "language: 0\n"
    "0: ?\n"
    "1: Nouzové zastavení\\rUvolněte tlačítko\n"
    "2:   three leading blanks and a trailing one\\x20\n"
    "3:\n"
    "4: back\\\\slash, 100 %% and \\x7E\\x0F\\xF1 codes: © ß µ è Ů\n"
    "400: %bPage%b\n"
    "   | second line\n"
    "   |\n"
    "   |    indented fourth line\n"
    "511: last\n";
// Languages 5 and 9 share the texts of language 2. Text 7 holds a letter outside ASCII, so that
// its display code can be looked up in the built file.
const char kEnglish[] =
    "id: EN\n"
    "language: 2\n"
    "also: 5, 9\n"
    "0: ?\n"
    "1: Emergency stop\\rRelease the button\n"
    "7: Nouzové\n";

// The binary files are compared, not the sources, because a dump may write the same content
// differently: "also: 5, 9" comes back as "also: 5 9". The first build goes into a/TEXTS while the
// dump is given a, so the dump also has to find the TEXTS directory below its argument.
TEST_F(TextsTool, BuildThenDumpThenBuildGivesIdenticalFiles) {
    source("cz.txt", kCzech);
    source("en.txt", kEnglish);
    ASSERT_EQ(run("build " + src() + " " + (dir / "a/TEXTS").string()).status, 0);
    Result d = run("dump " + (dir / "a").string() + " " + (dir / "dump").string());
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(fs::exists(dir / "dump/cz.txt"));
    EXPECT_TRUE(fs::exists(dir / "dump/en.txt"));
    EXPECT_NE(slurp(dir / "dump/en.txt").find("\nalso: 5 9\n"), std::string::npos);
    // Two files, not four: languages 5 and 9 appear only in the "also:" line of en.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dump"), fs::directory_iterator()), 2);
    ASSERT_EQ(run("build " + (dir / "dump").string() + " " + (dir / "b").string()).status, 0);
    for (const char* f : {"INDEX.BIN", "TEXT.BIN"})
        EXPECT_EQ(slurp(dir / "a/TEXTS" / f), slurp(dir / "b" / f)) << f;

    // The shipped sources survive the same round trip.
    const std::string shipped = OPDISPLAY_SOURCE_DIR "/data/texts";
    ASSERT_EQ(run("build " + shipped + " " + (dir / "c").string()).status, 0);
    ASSERT_EQ(run("dump " + (dir / "c").string() + " " + (dir / "cdump").string()).status, 0);
    ASSERT_EQ(run("build " + (dir / "cdump").string() + " " + (dir / "d").string()).status, 0);
    for (const char* f : {"INDEX.BIN", "TEXT.BIN"})
        EXPECT_EQ(slurp(dir / "c" / f), slurp(dir / "d" / f)) << f;
}

// INDEX.BIN has one 16-bit entry for each of 16 languages with 512 texts: 16 * 512 * 2 = 16384
// bytes. The entry of text t in language l is at 2 * (l * 512 + t), so text 7 of language 2 is at
// 2 * 1031 = 2062. In TEXT.BIN the four-byte ids start at 64, and after 16 of them the block of
// language 0 starts at 128.
TEST_F(TextsTool, BuiltFilesHoldTheDisplayCodesAtTheirPositions) {
    source("cz.txt", kCzech);
    source("en.txt", kEnglish);
    ASSERT_EQ(run("build " + src() + " " + (dir / "TEXTS").string()).status, 0);
    const std::string idx = slurp(dir / "TEXTS/INDEX.BIN"), txt = slurp(dir / "TEXTS/TEXT.BIN");
    ASSERT_EQ(idx.size(), 16384u);
    // Low byte first. The casts matter where char is signed: without them a byte such as 0x82
    // would become negative and spoil the sum.
    auto u16 = [](const std::string& b, size_t at) {
        return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8);
    };
    EXPECT_EQ(u16(txt, 0), 0);  // language 0 right after the header
    // The length is given because a string made from the bare literal would stop at the first zero
    // byte.
    EXPECT_EQ(txt.substr(64, 4), std::string("CZ\0\0", 4));
    EXPECT_EQ(txt.substr(72, 4), std::string("EN\0\0", 4));
    EXPECT_EQ(u16(idx, 2 * 5), 0xFFFF);          // not given: missing
    EXPECT_EQ(u16(idx, 2 * (3 * 512)), 0xFFFF);  // language 3 not given
    // The header counts block positions in units of 4 bytes, so 16 bits reach up to 65535 * 4 =
    // 262140. The index entry is then added to the start of the block.
    const size_t en = static_cast<size_t>(u16(txt, 4)) * 4;
    EXPECT_EQ(en % 4, 0u);
    EXPECT_EQ(txt.substr(en + u16(idx, 2 * (2 * 512 + 7)), 8), std::string("Nouzov\x82\0", 8));
    EXPECT_EQ(txt.substr(128 + u16(idx, 2 * 1), 18), "Nouzov\x82 zastaven\xA1\r");
    // A language named by "also:" shares the block, the index and the id.
    EXPECT_EQ(u16(txt, 2 * 9), u16(txt, 2 * 2));
    EXPECT_EQ(txt.substr(64 + 4 * 9, 4), std::string("EN\0\0", 4));
    // 1024 bytes are the 512 entries of one language, so this compares everything the index holds
    // for languages 9 and 2.
    EXPECT_EQ(idx.substr(2 * 9 * 512, 1024), idx.substr(2 * 2 * 512, 1024));
}

// get turns the display codes back into UTF-8, shows \r as a line break and ends with a newline;
// --raw does none of this. --maxlen counts display codes, not UTF-8 bytes: 7 codes of text 1 end
// with 0x82, the single code for é.
TEST_F(TextsTool, GetPrintsATextAsTheDisplayFetchesIt) {
    source("cz.txt", kCzech);
    ASSERT_EQ(run("build " + src() + " " + (dir / "data/TEXTS").string()).status, 0);
    const std::string data = (dir / "data").string();
    EXPECT_EQ(run("get " + data + " 0 1").out, "Nouzové zastavení\nUvolněte tlačítko\n");
    EXPECT_EQ(run("get " + data + " 0 1 --maxlen 6").out, "Nouzov\n");
    EXPECT_EQ(run("get " + data + " 0 1 --raw --maxlen 7").out, "Nouzov\x82");
    // The 20 codes end at the a of "and": 12 up to the blank after the comma, 4 for "100 ", 2 for
    // %%, then a blank and the a.
    EXPECT_EQ(run("get " + data + " 0 4 --maxlen 20").out, "back\\slash, 100 %% a\n");
    // \x7E comes out as the character ~, while the codes 0x0F and 0xF1 are shown as escapes again.
    EXPECT_NE(run("get " + data + " 0 4").out.find("and ~\\x0F\\xF1 codes: © ß µ è Ů\n"),
              std::string::npos);
    EXPECT_EQ(run("get " + data + " 0 9").out, "?\n");  // missing: text 0
    EXPECT_EQ(run("get " + (dir / "data/TEXTS").string() + " 0 511").out, "last\n");
    // cz.txt is still in src, so this build holds both languages and replaces the files of the
    // first one.
    source("en.txt", kEnglish);
    ASSERT_EQ(run("build " + src() + " " + (dir / "data/TEXTS").string()).status, 0);
    EXPECT_EQ(run("get " + data + " 9 7").out, "Nouzové\n");  // language 9 shows English
}

TEST_F(TextsTool, BadSourcesAreRefusedWithFileAndLine) {
    struct {
        const char* text;
        int line;
        const char* what;
    } cases[] = {
        {"id: CZ\nlanguage: 0\n1: ok\nnonsense\n", 4, "expected"},
        {"id: CZ\nlanguage: 0\n1: ok\n2: Ölmangel\n", 4, "U+00D6"},
        {"id: CZ\nlanguage: 0\n1: bad \\q escape\n", 3, "unknown escape"},
        {"id: CZ\nlanguage: 0\n1: \\x4\n", 3, "two hexadecimal"},
        {"id: CZ\nlanguage: 0\n1: nul \\x00\n", 3, "00"},
        {"id: CZ\nlanguage: 0\n1: tab\there\n", 3, "control character"},
        {"id: CZ\nlanguage: 0\n1: a\n1: b\n", 4, "already given on line 3"},
        {"id: CZ\nlanguage: 0\n512: too far\n", 3, "outside 0..511"},
        {"id: CZ\nlanguage: 16\n", 2, "0..15"},
        {"id: CZECH\nlanguage: 0\n", 1, "at most 4"},
        {"id: CZ\n\n   | lost\n", 3, "continuation"},
        {"id: CZ\n1: x\n", 2, "no 'language"},
        {"colour: red\n", 1, "unknown key"},
        {"id: CZ\nlanguage: 0\nalso: 3 x\n", 3, "'also:' takes"},
        {"id: CZ\nlanguage: 0\nalso: 3 0\n", 3, "language 0 is already given by"},
        {"id: CZ\nlanguage: 0\n1: \xC3(\n", 3, "malformed UTF-8"},
    };
    // Each case overwrites bad.txt, so the build sees one faulty source at a time. No case may
    // build, so TEXT.BIN must still be missing after each of them, although they share one output
    // directory.
    for (const auto& c : cases) {
        source("bad.txt", c.text);
        Result r = run("build " + src() + " " + (dir / "out").string());
        EXPECT_EQ(r.status, 1) << c.text;
        const std::string where =
            (dir / "src/bad.txt").string() + ":" + std::to_string(c.line) + ":";
        EXPECT_NE(r.err.find(where), std::string::npos) << c.text << "\n" << r.err;
        EXPECT_NE(r.err.find(c.what), std::string::npos) << c.text << "\n" << r.err;
        EXPECT_FALSE(fs::exists(dir / "out/TEXT.BIN"));
    }
}

TEST_F(TextsTool, TwoFilesForOneLanguageAndBlocksOver64KAreRefused) {
    source("a.txt", "id: CZ\nlanguage: 0\n");
    source("b.txt", "id: CS\nlanguage: 0\n");
    Result r = run("build " + src() + " " + (dir / "out").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("b.txt:2: language 0 is already given by"), std::string::npos) << r.err;

    // With b.txt left in place the clash over language 0 would remain and the size could not be
    // tested alone.
    fs::remove(dir / "src/b.txt");
    std::string big = "id: CZ\nlanguage: 0\n";
    for (int i = 0; i < 300; ++i)
        big += std::to_string(i) + ": " + std::to_string(i) + std::string(230, 'a') + "\n";
    source("a.txt", big);
    r = run("build " + src() + " " + (dir / "out").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a.txt:283: the texts of this language pass 64 KB"), std::string::npos)
        << r.err;
}

TEST_F(TextsTool, AnEmptyTextAtTheVeryEndOfAFullBlockIsStillFoundAsEmpty) {
    // Text 1 fills the block up to its last byte but one; the empty text 2 would start at
    // position 0xFFFF, which the index reserves for a missing text.
    source("a.txt", "id: CZ\nlanguage: 0\n0: ?\n1: " + std::string(65532, 'a') + "\n2:\n");
    // Text 0 takes positions 0 and 1 with its end byte. Text 1 starts at 2 and takes 65533 bytes,
    // so the next free position is 65535, which is 0xFFFF.
    ASSERT_EQ(run("build " + src() + " " + (dir / "out").string()).status, 0);
    Result r = run("get " + (dir / "out").string() + " 0 2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");  // empty, not text 0
}

TEST_F(TextsTool, TextsLongerThanTheirPlaceAreBuiltWithAWarning) {
    // The ten %w of text 99 count four characters each and its %b two, which makes 42. In text 400
    // the same %b only switches bold and counts nothing.
    source("en.txt",
           "id: EN\nlanguage: 2\n"
           "98: This line of the message area is far too long for it\\rshort\n"
           "200: help\\rtwo\\rthree lines\n"
           "400: %bA bold title that is long but fits in the page%b\n"
           "401: %bÜber%b Übersicht\n"
           "127: Größe\n"
           "99: %w%w%w%w%w%w%w%w%w%w%b\n");
    Result r = run("build " + src() + " " + (dir / "out").string());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("en.txt:3: warning: text 98, line 1 has 52 characters"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("en.txt:4: warning: text 200 has 3 lines"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("text 400"), std::string::npos) << r.err;  // %b takes no room
    // Letters the system font lacks, in a title and in bold; plain text may have them.
    EXPECT_NE(r.err.find("en.txt:6: warning: text 401: 'Ü' is not in the system font bold"),
              std::string::npos)
        << r.err;
    // One warning each for texts 98, 200, 401 and 99 and two for text 127, one per letter. The
    // total also shows that the plain Ü in text 401 earns none.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 6) << r.err;
    EXPECT_NE(r.err.find("en.txt:7: warning: text 127: 'ö' is not in the system font the title"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("en.txt:7: warning: text 127: 'ß'"), std::string::npos) << r.err;
    // Hex placeholders count as the digits they become.
    EXPECT_NE(r.err.find("en.txt:8: warning: text 99, line 1 has 42 characters"), std::string::npos)
        << r.err;
}

// The room depends on the text: "Plunge grinding" with 15 characters passes, "Traverse grinding"
// with 17 does not.
TEST_F(TextsTool, HelpLinesTitlesAndInformationLinesAreMeasuredAsTheScreenDrawsThem) {
    // A help line is drawn as it stands, so %% is two characters there and earns a warning; the
    // texts of the information line leave room for the values the screen puts after them.
    source("en.txt",
           "id: EN\nlanguage: 2\n"
           "210: Oz1: speed\\rin %% of the set speed\n"
           "211: Oz2: speed\\rin % of the set speed\n"
           "75: Override at 0 %%\n"
           "151: Traverse grinding\n"
           "150: Plunge grinding\n"
           "153: Plunge grinding with the probe\n"
           "155: Wheel diameter =\\x20\n"
           "127: Grinding wheel diameter\n"
           "130: Laser gauging at both ends\n");
    Result r = run("build " + src() + " " + (dir / "out").string());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("en.txt:3: warning: text 210: a help line shows %% as two percent signs"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("en.txt:6: warning: text 151, line 1 has 17 characters"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("en.txt:8: warning: text 153, line 1 has 30 characters"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("en.txt:10: warning: text 127, line 1 has 23 characters"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("en.txt:11: warning: text 130, line 1 has 26 characters"),
              std::string::npos)
        << r.err;
    // The five warnings above are the only ones, so texts 211, 75, 150 and 155 pass without any;
    // %% is accepted in text 75, which is not a help line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 5) << r.err;
}

TEST_F(TextsTool, UsageErrorsExitWithTwoAndOneLine) {
    // 16 and 512 are the first numbers past the last language and the last text. The directory d
    // is only a placeholder: the arguments are refused with status 2 before missing data could
    // give status 1.
    for (const char* args : {"", "frobnicate", "build onlyone", "get d 0", "get d 16 1",
                             "get d 0 512", "get d 0 1 --maxlen", "get d 0 1 --fast"}) {
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    }
    Result h = run("--help");
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("opdisplay-texts build SRC_DIR OUT_DIR"), std::string::npos);
    // These command lines are well formed but name a directory that does not exist, so the status
    // is 1 and not 2.
    EXPECT_EQ(run("get " + (dir / "none").string() + " 0 1").status, 1);
    EXPECT_EQ(run("dump " + (dir / "none").string() + " " + (dir / "x").string()).status, 1);
    EXPECT_EQ(run("build " + (dir / "none").string() + " " + (dir / "x").string()).status, 1);
}

}  // namespace
