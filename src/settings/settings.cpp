// The display's settings file: NAME=value lines into command-line arguments (settings.h).
#include "settings/settings.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "host/input_file.h"

namespace settings {

namespace {

// Exact, case-sensitive match. The result points into kSettingKeys itself, which read_text relies
// on to turn it back into an index.
const Key* find(const std::string& name) {
    for (const Key& k : kSettingKeys)
        if (name == k.name) return &k;
    return nullptr;
}

// '\r' counts as a blank so that a file saved with CRLF line ends reads the same; getline has
// already taken the '\n'.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && is_space(s[a])) ++a;
    while (b > a && is_space(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// The value after '=': quoted ("..." with \" \\ \$ \` escapes, or '...'), or the rest of the
// line without the blanks around it. False with *why on a quote that is not closed or text
// after the closing quote.
bool unquote(const std::string& raw, std::string* out, const char** why) {
    // Trimming first means blanks after a closing quote are not taken for extra text.
    const std::string v = trim(raw);
    out->clear();
    // Without a leading quote the text is taken as it stands: a backslash, a later quote or a '#'
    // stays part of the value.
    if (v.empty() || (v[0] != '"' && v[0] != '\'')) {
        *out = v;
        return true;
    }
    const char q = v[0];
    size_t i = 1;
    for (; i < v.size() && v[i] != q; ++i) {
        // Steps over the backslash so that the push below stores the escaped character and the
        // loop test never sees it as the closing quote: "a\"b" gives a"b. Before any other
        // character the backslash is kept.
        if (q == '"' && v[i] == '\\' && i + 1 < v.size() && std::strchr("\"\\$`", v[i + 1])) ++i;
        out->push_back(v[i]);
    }
    if (i >= v.size()) {
        *why = "has a quote that is not closed";
        return false;
    }
    // i stands on the closing quote here, so it must be the last character.
    if (i + 1 != v.size()) {
        *why = "has text after its closing quote";
        return false;
    }
    return true;
}

// Whether a key can be named in a message: a name as a shell writes one, not too long. Anything
// else before an '=' is not shown (the file may be one that was never meant to be a settings
// file, and its lines may be secrets).
bool plain_name(const std::string& k) {
    if (k.empty() || k.size() > 64 || (k[0] >= '0' && k[0] <= '9')) return false;
    for (const char c : k)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

// yes/no and their usual spellings; -1 for anything else.
int yes_no(const std::string& v) {
    // Spellings are compared as written, so "Yes" or "ON" gives -1.
    static const char* const kYes[] = {"yes", "true", "on", "1"};
    static const char* const kNo[] = {"no", "false", "off", "0"};
    for (const char* y : kYes)
        if (v == y) return 1;
    for (const char* n : kNo)
        if (v == n) return 0;
    return -1;
}

}  // namespace

Read read_text(const std::string& text, const std::string& name) {
    Read r;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    int seen_at[std::size(kSettingKeys)] = {};
    auto fail = [&](const std::string& what) {
        r.args.clear();
        r.error = name + " line " + std::to_string(number) + ": " + what;
        return r;
    };
    // The line's text is never shown: only that it is not a setting.
    auto not_a_setting = [&]() {
        r.args.clear();
        r.error = name + " line " + std::to_string(number) +
                  " is not NAME=value (its text is not shown; see opdisplay(1))";
        return r;
    };
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        const size_t eq = t.find('=');
        if (eq == std::string::npos || eq == 0) return not_a_setting();
        const std::string key = trim(t.substr(0, eq));
        if (!plain_name(key)) return not_a_setting();
        const Key* k = find(key);
        if (k == nullptr) {
            if (key.rfind("OPDISPLAY_", 0) == 0)
                return fail(key + " is not a setting of the display (see opdisplay(1))");
            return fail(key +
                        " is not a setting of the display (the service's environment belongs in "
                        "a drop-in: systemctl edit opdisplay)");
        }
        const size_t index = static_cast<size_t>(k - kSettingKeys);
        // Lines of the older form each hold options of their own (the guide once gave one per
        // step); all of them are read, where systemd kept only the last.
        if (seen_at[index] != 0 && k->kind != Kind::OldWords)
            return fail(key + " is set on line " + std::to_string(seen_at[index]) +
                        " already (only one line per setting)");
        seen_at[index] = number;
        std::string value;
        const char* why = "";
        if (!unquote(t.substr(eq + 1), &value, &why)) return fail(key + " " + why);
        // A NUL or a control character refuses the value: "20\0" + "000" is not 20.
        if (const char* bad = host::control_problem(value.data(), value.size()))
            return fail(key + "'s value " + bad + " (its text is not shown)");
        if (value.size() > kMaxValueBytes)
            return fail(key + "'s value is longer than " + std::to_string(kMaxValueBytes) +
                        " bytes");
        if (value.empty()) continue;  // the default
        const std::string where = name + " line " + std::to_string(number) + ": ";
        const std::string origin = where + key + (k->kind == Kind::OldWords ? "" : "=" + value);
        switch (k->kind) {
            case Kind::Value:
                r.args.push_back({std::string(k->option) + "=" + value, origin});
                break;
            case Kind::Yes:
            case Kind::No: {
                const int yn = yes_no(value);
                if (yn < 0) return fail(key + "=" + value + " needs yes or no");
                if ((yn == 1) == (k->kind == Kind::Yes)) r.args.push_back({k->option, origin});
                break;
            }
            case Kind::Panel:
                if (value == "-p" || value == "-P" || value == "panel")
                    r.args.push_back({"-p", origin});
                else if (value != "keyboard")
                    return fail(key + "=" + value + " needs keyboard or panel");
                break;
            case Kind::OldWords: {
                std::istringstream words(value);
                std::string w;
                while (words >> w) r.args.push_back({w, origin});
                r.notes.push_back(where + key +
                                  " holds options in the older form; they are read as before, "
                                  "but each belongs in a key of its own (see opdisplay(1))");
                break;
            }
        }
    }
    return r;
}

Read read_file(const char* path) {
    Read r;
    host::InputFile f;
    std::string text;
    if (!f.open(path, kMaxFileBytes)) {
        if (f.error() != ENOENT) r.error = std::string(path) + " cannot be read: " + f.why();
        return r;
    }
    text.resize(kMaxFileBytes);
    const long n = f.read_all(text.data(), kMaxFileBytes);
    if (n < 0) {
        r.error = std::string(path) + " cannot be read: " + f.why();
        return r;
    }
    text.resize(static_cast<size_t>(n));
    return read_text(text, path);
}

}  // namespace settings
