// The MQTT publisher's readers of outside text on arbitrary bytes: the broker's address and the
// machine name as given on the command line or in the settings, the auth file, and the JSON
// escaping of message texts (the controller's own LCD lines among them). No crash, no read or
// write outside the buffers, and what comes out is always valid: a JSON string in UTF-8 with
// nothing below 0x20 in it, a name without topic separators or wildcards.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fleet/config.h"
#include "temp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* s = text.c_str();  // up to the first NUL, as a C string arrives

    fleet::BrokerUrl url;
    if (fleet::parse_url(s, &url) == nullptr) {
        check(url.port >= 1 && url.port <= 65535 && url.host[0] != 0);
        check(std::strchr(url.host, '@') == nullptr && std::strchr(url.host, '/') == nullptr);
    }
    if (fleet::check_name(s) == nullptr) {
        check(std::strpbrk(s, "/+#") == nullptr && std::strlen(s) <= 64);
    }

    char buf[4096];
    fleet::Json j(buf, sizeof buf);
    j.str(s);
    check(std::strlen(j.c_str()) == j.size());
    if (!j.full()) {
        check(j.size() >= 2 && buf[0] == '"' && buf[j.size() - 1] == '"');
        for (size_t i = 0; i < j.size(); ++i) check(static_cast<unsigned char>(buf[i]) >= 0x20);
    }

    // The same bytes as an auth file (the reader's permission rule: owner only).
    const std::string path = temp_file("fuzz-fleet-auth", data, size);
    if (!path.empty()) {
        fleet::Auth a;
        if (fleet::read_auth(path.c_str(), &a) == nullptr) check(a.user[0] != 0);
        fleet::wipe(&a);
    }
    return 0;
}
