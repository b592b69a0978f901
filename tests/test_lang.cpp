// The language text store on small hand-made TEXTS files in a temporary data directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "host/host.h"
#include "text/lang.h"

namespace fs = std::filesystem;

namespace {

// One pair of files under construction: the index entries and the raw TEXT.BIN bytes.
struct Files {
    std::vector<uint16_t> index = std::vector<uint16_t>(8192, 0xFFFF);
    std::vector<uint8_t> text = std::vector<uint8_t>(128, 0);

    void block(int lang, size_t offset) {  // block position of a language, offset in bytes
        text[2 * lang] = (offset / 4) & 0xFF;
        text[2 * lang + 1] = (offset / 4) >> 8;
    }
    void id(int lang, const char* name) { std::memcpy(&text[64 + 4 * lang], name, 4); }
    // Puts a NUL-ended text at byte `at` of the file and indexes it as position `pos`.
    void put(int lang, int no, size_t at, uint16_t pos, const std::string& s) {
        if (text.size() < at + s.size() + 1) text.resize(at + s.size() + 1, 0);
        std::memcpy(&text[at], s.c_str(), s.size() + 1);
        index[lang * 512 + no] = pos;
    }
};

class Lang : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("test_lang_" + std::to_string(getpid()));
        fs::create_directories(dir / "TEXTS");
        host::set_data_dir(dir.c_str());
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const Files& f, size_t index_bytes = 16384, size_t text_bytes = SIZE_MAX) {
        std::vector<uint8_t> raw;
        for (uint16_t e : f.index) {
            raw.push_back(e & 0xFF);
            raw.push_back(e >> 8);
        }
        raw.resize(index_bytes);
        std::ofstream(dir / "TEXTS/INDEX.BIN", std::ios::binary)
            .write(reinterpret_cast<const char*>(raw.data()), raw.size());
        std::ofstream(dir / "TEXTS/TEXT.BIN", std::ios::binary)
            .write(reinterpret_cast<const char*>(f.text.data()),
                   std::min(text_bytes, f.text.size()));
    }
    static std::string get(int no, int maxlen = 255) {
        static char buf[2048 + 1];
        return ldtx(buf, no, maxlen);
    }
};

TEST_F(Lang, InitLangReportsWhichFileIsMissing) {
    EXPECT_EQ(InitLang(), 1);
    Files f;
    write(f);
    fs::remove(dir / "TEXTS/TEXT.BIN");
    EXPECT_EQ(InitLang(), 2);
    write(f);
    EXPECT_EQ(InitLang(), 0);
}

TEST_F(Lang, BlocksStartAtTheirHeaderPositionAndZeroMeansRightAfterTheHeader) {
    Files f;
    f.block(0, 0);
    f.put(0, 1, 128, 0, "first block");
    f.block(3, 1024);
    f.put(3, 1, 1024 + 16, 16, "block at 1024");
    f.id(0, "CZ\0\0");
    f.id(3, "ABCD");
    write(f);
    ASSERT_EQ(InitLang(), 0);
    SetLang(0);
    EXPECT_EQ(get(1), "first block");
    SetLang(3);
    EXPECT_EQ(get(1), "block at 1024");
    SetLang(16);  // taken & 15
    EXPECT_EQ(get(1), "first block");
    EXPECT_EQ(std::string(LangID[0], 4), std::string("CZ\0\0", 4));
    EXPECT_EQ(std::string(LangID[3], 4), "ABCD");
}

// The language whose texts a language byte shows: the lowest-numbered one with the same block
// and index (as "also:" writes it), else the language itself.
TEST_F(Lang, ALanguageSpeaksTheFirstLanguageWhoseTextsItShows) {
    Files f;
    f.block(0, 0);
    f.put(0, 1, 128, 0, "cz");
    f.block(2, 256);
    f.put(2, 1, 256, 0, "en");
    for (int also : {3, 4}) {  // English's "also:" languages: its block and its index
        f.block(also, 256);
        f.put(also, 1, 256, 0, "en");
    }
    f.block(5, 256);  // the English block, but an index of its own: other texts
    f.put(5, 1, 256, 1, "n");
    f.block(6, 512);  // a block of its own with the same words: its own language
    f.put(6, 1, 512, 0, "en");
    // 7..15 have no block position (0: the first block) and no texts, as 1 has: they show
    // language 1's (no) texts; 1 itself the first block's without an index.
    write(f);
    ASSERT_EQ(InitLang(), 0);
    const int spoken[17] = {0, 1, 2, 2, 2, 5, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    for (int lang = 0; lang <= 16; ++lang) EXPECT_EQ(LangSpoken(lang), spoken[lang]) << lang;
}

TEST_F(Lang, HasTextTellsAMissingTextFromOneThatIsThere) {
    Files f;
    f.put(0, 0, 128, 0, "?");
    f.put(0, 5, 130, 2, "five");
    write(f);
    ASSERT_EQ(InitLang(), 0);
    SetLang(0);
    EXPECT_TRUE(HasText(0));
    EXPECT_TRUE(HasText(5));
    EXPECT_FALSE(HasText(6));
    EXPECT_FALSE(HasText(-1));
    EXPECT_FALSE(HasText(512));
    EXPECT_EQ(get(6), "?");  // what the display would show for it
}

TEST_F(Lang, MissingTextsAndNumbersOutsideTheLanguageGiveTextZero) {
    Files f;
    f.block(2, 512);
    f.put(2, 0, 512, 0, "?");
    f.put(2, 41, 514, 2, "forty-one");
    f.put(1, 40, 200, 72, "language 1 only");
    write(f);
    ASSERT_EQ(InitLang(), 0);
    SetLang(2);
    EXPECT_EQ(get(41), "forty-one");
    EXPECT_EQ(get(40), "?");  // 0xFFFF in language 2
    for (int no : {-1, 512, 8191, 1 << 20}) EXPECT_EQ(get(no), "?") << no;
}

TEST_F(Lang, MaxlenCutsTheTextAndAnExactFitIsReturnedWhole) {
    Files f;
    f.put(0, 5, 128, 0, "ABCDEFGH\rIJ");
    write(f);
    ASSERT_EQ(InitLang(), 0);
    SetLang(0);
    EXPECT_EQ(get(5, 0), "");
    EXPECT_EQ(get(5, 3), "ABC");
    EXPECT_EQ(get(5, 11), "ABCDEFGH\rIJ");
    EXPECT_EQ(get(5, 2047), "ABCDEFGH\rIJ");
    EXPECT_EQ(get(5, -4), "");
}

TEST_F(Lang, ATextRunningPastTheBlockEndContinuesAtItsStart) {
    Files f;
    f.put(0, 7, 128, 0, "6789");
    f.text.resize(128 + 65536);
    std::memcpy(&f.text[128 + 65530], "012345", 6);  // the block's last six bytes, no NUL
    f.index[8] = 65530;
    write(f);
    ASSERT_EQ(InitLang(), 0);
    SetLang(0);
    EXPECT_EQ(get(8), "0123456789");
    EXPECT_EQ(get(7), "6789");
}

TEST_F(Lang, IndexEntriesBeyondAShortIndexFileReadAsZero) {
    Files f;
    f.put(0, 0, 128, 0, "block zero text");
    f.put(0, 9, 144, 16, "nine");
    f.block(1, 256);
    f.put(1, 9, 258, 2, "one");
    write(f, 20);  // an index of ten entries: text 9 of language 0 is the last one present
    ASSERT_EQ(InitLang(), 0);
    SetLang(0);
    EXPECT_EQ(get(9), "nine");
    EXPECT_EQ(get(10), "block zero text");
    SetLang(1);
    EXPECT_EQ(get(9), "");  // position 0 of language 1's block: the NUL before "one"
}

TEST_F(Lang, AShortBlockKeepsTheBytesThePreviousLanguageLeft) {
    Files f;
    f.put(0, 1, 128, 0, "language zero");
    f.block(1, 256);
    f.put(1, 1, 256, 0, "one");  // the file ends right after it
    f.index[512 + 2] = 4;        // language 1 text 2: beyond its 4 bytes
    write(f);
    ASSERT_EQ(InitLang(), 0);
    SetLang(0);
    SetLang(1);
    EXPECT_EQ(get(1), "one");
    EXPECT_EQ(get(2), "uage zero");
}

TEST_F(Lang, DamagedFilesNeverReadOutsideTheStore) {
    Files f;
    for (auto& e : f.index) e = 0xFFFE;
    f.id(0, "CZ\0\0");
    f.id(2, "EN\0\0");
    write(f, 1, 70);  // one byte of index, a header cut inside the identifiers
    ASSERT_EQ(InitLang(), 0);
    SetLang(15);
    char buf[2048 + 1];
    for (int no : {0, 1, 511, 512, -100}) EXPECT_LE(std::strlen(ldtx(buf, no, 2047)), 2047u);
    // The header ended inside the second identifier: the rest reads as zero.
    EXPECT_STREQ(LangID[0], "CZ");
    EXPECT_EQ(LangID[2][0], 0);
}

TEST_F(Lang, ALanguageChangeAfterTheTextFileHasGoneKeepsTheCurrentTexts) {
    Files f;
    f.put(0, 1, 128, 0, "still here");
    f.block(1, 256);
    f.put(1, 1, 256, 0, "other");
    write(f);
    ASSERT_EQ(InitLang(), 0);
    SetLang(0);
    fs::remove(dir / "TEXTS/TEXT.BIN");
    SetLang(1);
    EXPECT_EQ(get(1), "still here");
}

TEST_F(Lang, FileNamesAreFoundWhateverTheirCase) {
    Files f;
    f.put(0, 1, 128, 0, "lower case files");
    write(f);
    fs::rename(dir / "TEXTS/INDEX.BIN", dir / "TEXTS/index.bin");
    fs::rename(dir / "TEXTS", dir / "texts");
    ASSERT_EQ(InitLang(), 0);
    SetLang(0);
    EXPECT_EQ(get(1), "lower case files");
}

// The notes the store leaves for the log, all of them in order.
std::vector<std::string> Notes() {
    std::vector<std::string> n;
    while (const char* t = LangTakeNote()) n.push_back(t);
    return n;
}

TEST_F(Lang, FilesReadInPartOrNotAtAllLeaveOneNoteWithTheReason) {
    struct Case {
        const char* what;
        size_t index_bytes, text_bytes;
        int block3;  // byte position of language 3's block, -1 none
        bool fifo;   // INDEX.BIN is a FIFO
        int status;
        std::vector<std::string> notes;
    } cases[] = {
        {"whole files", 16384, SIZE_MAX, -1, false, 0, {}},
        {"empty index",
         0,
         SIZE_MAX,
         -1,
         false,
         0,
         {"INDEX.BIN holds 0 of 16,384 bytes: missing texts show as text 0"}},
        {"cut index",
         5000,
         SIZE_MAX,
         -1,
         false,
         0,
         {"INDEX.BIN holds 5000 of 16,384 bytes: missing texts show as text 0"}},
        {"cut header",
         16384,
         50,
         -1,
         false,
         0,
         {"TEXT.BIN holds 50 of its 128 header bytes: the languages show no texts"}},
        {"block past the end",
         16384,
         SIZE_MAX,
         200000,
         false,
         0,
         {"TEXT.BIN ends before the text blocks of languages 3: they show no texts"}},
        {"index a FIFO", 16384, SIZE_MAX, -1, true, 1, {".\\TEXTS\\INDEX.BIN: not a regular file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Files f;
        f.put(0, 0, 128, 0, "?");
        if (c.block3 >= 0) f.block(3, static_cast<size_t>(c.block3));
        write(f, c.index_bytes, c.text_bytes);
        if (c.fifo) {
            fs::remove(dir / "TEXTS/INDEX.BIN");
            ASSERT_EQ(mkfifo((dir / "TEXTS/INDEX.BIN").c_str(), 0600), 0);
        }
        EXPECT_EQ(InitLang(), c.status);
        EXPECT_EQ(Notes(), c.notes);
        fs::remove(dir / "TEXTS/INDEX.BIN");
    }
}

// A FIFO in place of TEXT.BIN at a language change: nothing waits for a writer, the texts stay
// as they were and the note says why.
TEST_F(Lang, ALanguageChangeOnAFifoKeepsTheTextsWithoutWaiting) {
    Files f;
    f.put(0, 1, 128, 0, "still here");
    write(f);
    ASSERT_EQ(InitLang(), 0);
    SetLang(0);
    Notes();
    const fs::path text = dir / "TEXTS/TEXT.BIN";
    fs::remove(text);
    ASSERT_EQ(mkfifo(text.c_str(), 0600), 0);
    auto done = std::async(std::launch::async, [] { SetLang(1); });
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the blocked open go so that the test can end.
        const int w = open(text.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) close(w);
        done.wait();
        FAIL() << "SetLang waited for a writer of the FIFO";
    }
    EXPECT_EQ(get(1), "still here");
    EXPECT_EQ(Notes(), std::vector<std::string>{
                           ".\\TEXTS\\TEXT.BIN: not a regular file: the texts stay as they were"});
}

}  // namespace
