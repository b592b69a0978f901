// The display's settings file (/etc/default/opdisplay): one named key per setting.
//
// The file holds NAME=value lines, '#' comments and blank lines, as systemd's EnvironmentFile=
// reads them (a value may be put in double or single quotes; an empty value leaves the setting
// at its default). Each key stands for one option of the display's command line, and its value
// is checked by that option's own rule when the display starts, so a key and its option never
// disagree; the command line wins over the file.
//
// A new setting is one row of kSettingKeys: the key, the option, and how the value becomes it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace settings {

enum class Kind {
    Value,     // the value is the option's value: OPDISPLAY_LOG=/var/log/x -> --log=/var/log/x
    Yes,       // yes: the option is given; no: it is not
    No,        // no: the option is given; yes: it is not (OPDISPLAY_TOUCH=no -> --no-touch)
    Panel,     // panel (or -p): the soft keys from the operator panel; keyboard: from the keys
    OldWords,  // the options as words, the file's older form (said in the log)
};

struct Key {
    const char* name;
    const char* option;  // the option it stands for ("" for Panel and OldWords)
    Kind kind;
};

inline constexpr Key kSettingKeys[] = {
    {"OPDISPLAY_CONTROLLER", "--controller", Kind::Value},
    {"OPDISPLAY_PANEL", "--panel", Kind::Value},
    {"OPDISPLAY_MODE", "", Kind::Panel},
    {"OPDISPLAY_DATA", "--data-dir", Kind::Value},
    {"OPDISPLAY_IDLE_GAP_US", "--idle-gap-us", Kind::Value},
    {"OPDISPLAY_TOUCH", "--no-touch", Kind::No},
    {"OPDISPLAY_SHOTS", "--shots", Kind::Value},
    {"OPDISPLAY_LOG", "--log", Kind::Value},
    {"OPDISPLAY_LOG_MAX_KB", "--log-max-kb", Kind::Value},
    {"OPDISPLAY_SERVE", "--serve", Kind::Value},
    {"OPDISPLAY_SERVE_TOKEN_FILE", "--serve-token-file", Kind::Value},
    {"OPDISPLAY_MQTT", "--mqtt", Kind::Value},
    {"OPDISPLAY_MQTT_CA", "--mqtt-ca", Kind::Value},
    {"OPDISPLAY_MQTT_AUTH_FILE", "--mqtt-auth-file", Kind::Value},
    {"OPDISPLAY_MACHINE_NAME", "--machine-name", Kind::Value},
    {"OPDISPLAY_RECORD_DIR", "--record-dir", Kind::Value},
    {"OPDISPLAY_RECORD_MINUTES", "--record-minutes", Kind::Value},
    {"OPDISPLAY_RECORD_KEEP", "--record-keep", Kind::Value},
    {"OPDISPLAY_OPTIONS", "", Kind::OldWords},
};

// One command-line argument made from the file, and where it came from
// ("/etc/default/opdisplay line 7: OPDISPLAY_IDLE_GAP_US=20000"; OPDISPLAY_OPTIONS alone for
// the words of the older form).
struct Arg {
    std::string arg;  // "--log=/var/log/opdisplay/display.log", "--no-touch", "-p"
    std::string origin;
};

struct Read {
    std::vector<Arg> args;           // in the order of the file
    std::vector<std::string> notes;  // for the log once it runs (the older form of the file)
    std::string error;               // empty, or one line: what is wrong and where
};

// Bounds: the file is at most 64 KB (a settings file is a few lines), a value at most 4 KB.
constexpr size_t kMaxFileBytes = 64u << 10;
constexpr size_t kMaxValueBytes = 4096;

// Reads the settings file. A file that does not exist gives no arguments and no error; anything
// but a regular file of at most kMaxFileBytes is refused (it is opened so that a FIFO or a
// device cannot block). No error shows a line's text beyond the name of a key: the file given
// may be one that was never meant to be a settings file. A NUL or a control character in a
// value refuses it.
Read read_file(const char* path);
// The same from the file's text (name: what the messages call it).
Read read_text(const std::string& text, const std::string& name);

}  // namespace settings
