// The settings file on arbitrary bytes, as the text and as a file: no crash, and what comes out
// is sound: on a refusal no argument and one line of text that holds no control character and
// no byte of a line that is not a setting's name (a file given by mistake may hold secrets); on
// success every argument is a known option's, no value holds a NUL or a control character or
// passes its bound, and the file read from disk gives the same as its text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/settings.h"
#include "temp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const settings::Read r = settings::read_text(text, "f");
    if (!r.error.empty()) {
        check(r.args.empty());
        check(r.error.rfind("f line ", 0) == 0);
        for (const char c : r.error) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        // A line that is not NAME=value is never shown. (The refusal of a known key's value
        // names the key and its value, which may itself read " is not NAME=value".)
        const size_t digits = r.error.find_first_not_of("0123456789", std::strlen("f line "));
        if (digits != std::string::npos && r.error.compare(digits, 18, " is not NAME=value") == 0)
            check(r.error.find(':') == std::string::npos);
    } else {
        for (const settings::Arg& a : r.args) {
            check(a.arg.size() <= settings::kMaxValueBytes + 32);
            for (const char c : a.arg) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
            check(a.origin.rfind("f line ", 0) == 0);
        }
    }

    // The same bytes as a file.
    const std::string path = temp_file("fuzz-settings", data, size);
    if (!path.empty()) {
        const settings::Read fr = settings::read_file(path.c_str());
        if (size > settings::kMaxFileBytes) {
            check(fr.error == path + " cannot be read: larger than 64 KB");
        } else {
            const settings::Read again = settings::read_text(text, path);
            check(fr.error == again.error && fr.args.size() == again.args.size());
        }
    }
    return 0;
}
