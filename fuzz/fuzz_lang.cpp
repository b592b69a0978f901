// The language text store on arbitrary INDEX.BIN and TEXT.BIN contents, languages and text
// numbers, and the message template expander on the texts it returns: no crash and no read
// or write outside the store or the callers' buffers.
//
// Input: two bytes giving the length of the INDEX.BIN image, the image, then the TEXT.BIN image
// whose last 16 bytes (when present) also choose the languages and text numbers to fetch.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/lang.h"
#include "text/util.h"

namespace {

const uint8_t* g_index;
size_t g_index_len;
const uint8_t* g_text;
size_t g_text_len;

// Serves the two files from the images under the paths the store asks for.
long reader(const char* path, uint8_t* buf, size_t cap, size_t offset) {
    const bool index = std::strstr(path, "INDEX.BIN") != nullptr;
    const uint8_t* data = index ? g_index : g_text;
    const size_t len = index ? g_index_len : g_text_len;
    if (offset >= len) return 0;
    const size_t n = cap < len - offset ? cap : len - offset;
    std::memcpy(buf, data + offset, n);
    return static_cast<long>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t ilen = static_cast<size_t>(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    ilen = ilen < size ? ilen : size;
    // Exact-size copies so that the sanitizer sees any read past an image.
    std::vector<uint8_t> index(data, data + ilen), text(data + ilen, data + size);
    g_index = index.data();
    g_index_len = index.size();
    g_text = text.data();
    g_text_len = text.size();

    LangUseReader(reader);
    if (InitLang() == 0) {
        const uint8_t* pick = text.size() >= 16 ? text.data() + text.size() - 16 : nullptr;
        static char buf[2048];
        static char line[256];
        for (int k = 0; k < 8; ++k) {
            const int lang = pick ? pick[2 * k] : k;
            const int no = pick ? (pick[2 * k + 1] << 2) - 128 + k : k * 73;  // also -128..-1, >511
            SetLang(lang);
            ldtx(buf, no, 2047);
            ldtx(t, no, 255);
            const uint8_t val[2] = {static_cast<uint8_t>(no), static_cast<uint8_t>(lang)};
            // Both lines of a message, as the message area expands them.
            const int next = ftxt(line, t, val);
            if (next) ftxt(line, t + next, val);
        }
    }
    LangUseReader(nullptr);
    return 0;
}
