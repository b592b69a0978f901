// The language text store.
//
// INDEX.BIN: 8192 little-endian 16-bit positions, entry L * 512 + n for text n of language L,
// 0xFFFF for a text the language does not have. TEXT.BIN: a 128-byte header (16 block positions
// in units of 4 bytes, 0 standing for 128; 32 unused bytes; 16 language identifiers of 4 bytes)
// followed by the blocks. A block is read as 64 KB from its start and texts are addressed by a
// 16-bit position inside it, so every lookup stays inside TXT whatever the files hold.
#include "text/lang.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace {

constexpr char kIndexPath[] = ".\\TEXTS\\INDEX.BIN";
constexpr char kTextPath[] = ".\\TEXTS\\TEXT.BIN";

constexpr int kLangs = 16;
constexpr int kTexts = 512;
constexpr int kIndexEntries = kLangs * kTexts;  // entries in INDEX.BIN
constexpr int kIndexBytes = 2 * kIndexEntries;
constexpr int kHeaderBytes = 128;
constexpr int kIdOffset = 64;
constexpr long kBlockBytes = 65536;
constexpr uint16_t kMissing = 0xFFFF;

static_assert(kIdOffset + sizeof(LangID) == kHeaderBytes, "identifiers end the TEXT.BIN header");
static_assert(kIndexBytes == 16384, "INDEX.BIN holds 8192 entries");

// The index keeps room for twice the file's entries; the upper half stays 0.
uint16_t IDX[2 * kIndexEntries];
uint8_t TXT[kBlockBytes];
uint16_t PTR[kLangs];
uint16_t LANG;
uint8_t g_spoken[kLangs];  // LangSpoken of each language, found when the index is read

LangReader g_reader = nullptr;

// Notes for the log, a few at a time: start-up gives at most one per file.
constexpr int kNotes = 4;
constexpr int kNoteBytes = 160;
char g_notes[kNotes][kNoteBytes];
int g_note_first = 0, g_note_count = 0;

void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
    if (g_note_count == kNotes) return;  // the first lines say what matters
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(g_notes[(g_note_first + g_note_count) % kNotes], kNoteBytes, fmt, ap);
    va_end(ap);
    ++g_note_count;
}

long read_file(const char* path, uint8_t* buf, size_t cap, size_t offset) {
    return g_reader ? g_reader(path, buf, cap, offset) : host::file_read(path, buf, cap, offset);
}

// Why the last read_file failed, in the system's words where there are some.
const char* read_error() {
    return g_reader ? "cannot be read" : host::file_read_error();
}

// A file that is not there is what the fixed "not found" message says already; any other
// reason (no permission, not a regular file) gets a note.
void note_unread(const char* path) {
    const char* why = read_error();
    if (std::strcmp(why, std::strerror(ENOENT)) != 0) note("%s: %s", path, why);
}

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

long BlockPos(int l) {
    return PTR[l] ? static_cast<long>(PTR[l]) * 4 : kHeaderBytes;
}

// Two languages show the same texts when their blocks start at the same place and their index
// entries agree.
bool SameTexts(int a, int b) {
    return BlockPos(a) == BlockPos(b) &&
           std::memcmp(&IDX[a * kTexts], &IDX[b * kTexts], kTexts * sizeof IDX[0]) == 0;
}

void FindSpoken() {
    for (int l = 0; l < kLangs; ++l) {
        int k = 0;
        while (k < l && !SameTexts(k, l)) ++k;
        g_spoken[l] = static_cast<uint8_t>(k);
    }
}

}  // namespace

char LangID[16][4];

void LangUseReader(LangReader reader) {
    g_reader = reader;
}

int InitLang() {
    // Entries a short file does not reach read as 0, the first byte of the block.
    static uint8_t raw[kIndexBytes];
    g_note_first = g_note_count = 0;
    std::memset(raw, 0, sizeof raw);
    const long ni = read_file(kIndexPath, raw, sizeof raw, 0);
    if (ni < 0) {
        note_unread(kIndexPath);
        return 1;
    }
    if (ni < kIndexBytes)
        note("INDEX.BIN holds %ld of 16,384 bytes: missing texts show as text 0", ni);
    std::memset(IDX, 0, sizeof IDX);
    for (int i = 0; i < kIndexEntries; ++i) IDX[i] = le16(raw + 2 * i);

    uint8_t head[kHeaderBytes] = {};
    const long nt = read_file(kTextPath, head, sizeof head, 0);
    if (nt < 0) {
        note_unread(kTextPath);
        return 2;
    }
    for (int l = 0; l < kLangs; ++l) PTR[l] = le16(head + 2 * l);
    std::memcpy(LangID, head + kIdOffset, sizeof LangID);
    FindSpoken();
    if (nt < kHeaderBytes) {
        note("TEXT.BIN holds %ld of its 128 header bytes: the languages show no texts", nt);
        return 0;
    }
    // A block that starts past the end of the file leaves its language without texts.
    char past[kLangs * 4] = "";
    for (int l = 0; l < kLangs; ++l) {
        const long pos = BlockPos(l);
        uint8_t probe = 0;
        if (read_file(kTextPath, &probe, 1, static_cast<size_t>(pos)) == 0) {
            const size_t len = std::strlen(past);
            std::snprintf(past + len, sizeof past - len, " %d", l);
        }
    }
    if (past[0])
        note("TEXT.BIN ends before the text blocks of languages%s: they show no texts", past);
    return 0;
}

const char* LangTakeNote() {
    if (g_note_count == 0) return nullptr;
    const char* n = g_notes[g_note_first];
    g_note_first = (g_note_first + 1) % kNotes;
    --g_note_count;
    return n;
}

void SetLang(int lang) {
    const int l = lang & 15;
    const long pos = BlockPos(l);
    // A short read leaves the rest of the block as the previous language left it. When the file
    // has gone since start-up the current language stays whole: its block and its index.
    if (read_file(kTextPath, TXT, sizeof TXT, static_cast<size_t>(pos)) < 0) {
        note("%s: %s: the texts stay as they were", kTextPath, read_error());
        return;
    }
    LANG = static_cast<uint16_t>(l * kTexts);
}

char* ldtx(char* txt, int txtno, int maxlen) {
    // Numbers outside the language's 512 texts are missing texts, as an entry of 0xFFFF is.
    uint16_t p = (txtno >= 0 && txtno < kTexts) ? IDX[LANG + txtno] : kMissing;
    if (p == kMissing) p = IDX[LANG];
    int i = 0;
    while (i < maxlen && TXT[p] != 0) {
        txt[i++] = static_cast<char>(TXT[p]);
        p = static_cast<uint16_t>(p + 1);  // wraps inside the 64 KB block
    }
    txt[i] = 0;
    return txt;
}

bool HasText(int txtno) {
    return txtno >= 0 && txtno < kTexts && IDX[LANG + txtno] != kMissing;
}

int LangSpoken(int lang) {
    return g_spoken[lang & 15];
}
