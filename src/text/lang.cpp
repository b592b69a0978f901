// The language text store.
//
// INDEX.BIN: 8192 little-endian 16-bit positions, entry L * 512 + n for text n of language L,
// 0xFFFF for a text the language does not have. TEXT.BIN: a 128-byte header (16 block positions
// in units of 4 bytes, 0 standing for 128; 32 unused bytes; 16 language identifiers of 4 bytes)
// followed by the blocks. A block is read as 64 KB from its start and texts are addressed by a
// 16-bit position inside it, so every lookup stays inside TXT whatever the files hold.
#include "text/lang.h"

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

LangReader g_reader = nullptr;

long read_file(const char* path, uint8_t* buf, size_t cap, size_t offset) {
    return g_reader ? g_reader(path, buf, cap, offset) : host::file_read(path, buf, cap, offset);
}

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

char LangID[16][4];

void LangUseReader(LangReader reader) {
    g_reader = reader;
}

int InitLang() {
    // Entries a short file does not reach read as 0, the first byte of the block.
    static uint8_t raw[kIndexBytes];
    std::memset(raw, 0, sizeof raw);
    if (read_file(kIndexPath, raw, sizeof raw, 0) < 0) return 1;
    std::memset(IDX, 0, sizeof IDX);
    for (int i = 0; i < kIndexEntries; ++i) IDX[i] = le16(raw + 2 * i);

    uint8_t head[kHeaderBytes] = {};
    if (read_file(kTextPath, head, sizeof head, 0) < 0) return 2;
    for (int l = 0; l < kLangs; ++l) PTR[l] = le16(head + 2 * l);
    std::memcpy(LangID, head + kIdOffset, sizeof LangID);
    return 0;
}

void SetLang(int lang) {
    const int l = lang & 15;
    long pos = static_cast<long>(PTR[l]) * 4;
    if (pos == 0) pos = kHeaderBytes;
    // A short read leaves the rest of the block as the previous language left it. When the file
    // has gone since start-up the current language stays whole: its block and its index.
    if (read_file(kTextPath, TXT, sizeof TXT, static_cast<size_t>(pos)) < 0) return;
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
