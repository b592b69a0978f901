// opdisplay-render --recording: a recording of the display played through the dispatcher, as
// the display would have drawn it. Every change the recording holds (a frame, the link, the
// button byte, the blink phase) is one pass over the state of that moment.
#include "recording.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/screen.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "link/frame.h"
#include "link/link.h"
#include "record/format.h"
#include "record/record.h"
#include "text/msg.h"

namespace render {

namespace {

// Plays a recording by folding its records, one after another, into a running state and drawing a
// pass whenever a record can alter the picture. render_recording checks the whole file first, then
// reads it again, and compares screen name, mode byte and message after a pass with those before
// to find what to list or save. pass() copies the state into the globals that Screen() reads, so
// texts, logo and graphics must be set up before the call. For --at, playing stops at the asked
// time and the picture stays in VIDEOBUF for the caller to write.
bool changes_picture(rec::Type t) {
    return t == rec::Type::State || t == rec::Type::Frame || t == rec::Type::Link ||
           t == rec::Type::Button || t == rec::Type::Blink;
}

// Screen() takes its input from these globals, so all of them are set before it runs. Only the low
// four button bits are passed on, which is why the player can skip a button record that changes
// just the upper ones.
void pass(const rec::State& s) {
    // As RecvSts does: a frame only once one came, and it stands while the link is lost.
    if (s.had_frame) std::memcpy(DBUF, s.frame, sizeof DBUF);
    comerr.store(s.link_lost);
    Buttons.store(static_cast<uint8_t>(s.button & 0x0F));
    bflag.store(s.bflag);
    Screen();
}

// Anything but Error reads as "notice", None included, so callers test for None first.
const char* kind_name(CtlMsgKind k) {
    return k == CtlMsgKind::Error ? "error" : "notice";
}

}  // namespace

// Returns 0 when the recording was played and 1 with *err filled when not. Differences that do not
// stop the playing, such as other language files or a cut-off end, go to stderr as notes.
int render_recording(const RecordingJob& job, std::string* err) {
    // Read twice, record by record: once to check the whole file (a damaged one is refused
    // before anything is drawn), once to play it. Memory stays the same whatever its size.
    rec::RecordingFile file;
    if (!file.open(job.path, err)) return 1;
    rec::RecordingFile::Summary sum;
    std::string why;
    if (!file.check_through(&sum, &why)) {
        *err = job.path + ": " + why;
        return 1;
    }
    if (!sum.note.empty())
        std::fprintf(stderr, "opdisplay-render: %s: %s; played up to the last whole record\n",
                     job.path.c_str(), sum.note.c_str());
    const rec::Header& h = file.header();
    // The recording carries checksums of the data files in use when it was made. A mismatch gives
    // a warning and no error, since the picture can still be drawn with the files at hand.
    if (rec::data_file_crc(".\\TEXTS\\INDEX.BIN") != h.crc_index ||
        rec::data_file_crc(".\\TEXTS\\TEXT.BIN") != h.crc_text)
        std::fprintf(stderr,
                     "opdisplay-render: the language files are not those of the "
                     "recording; texts may differ from what the display showed\n");
    if (rec::data_file_crc(".\\LOGO\\LOGO.BIN") != h.crc_logo)
        std::fprintf(stderr, "opdisplay-render: the logo is not that of the recording\n");

    const uint64_t t0 = sum.first_ns;
    // Turns seconds from the start into an absolute time in nanoseconds: 2.5 gives t0 +
    // 2500000000. Without --at the limit is the largest 64-bit value, so no record lies beyond it.
    const uint64_t until = job.at >= 0 ? t0 + static_cast<uint64_t>(job.at * 1e9) : UINT64_MAX;
    const uint64_t last = sum.last_ns;
    char when[48];
    if (job.list) {
        rec::wall_text(h, t0, when, sizeof when);
        // The version as the file has it, but never a control character for the terminal.
        char version[sizeof h.display_version];
        for (size_t i = 0; i < sizeof version; ++i) {
            const unsigned char c = static_cast<unsigned char>(h.display_version[i]);
            // Zero bytes are kept because they end the text for printf; other bytes outside
            // 0x20..0x7E become '?', so an escape byte 0x1B cannot steer the terminal.
            version[i] = c == 0 || (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
        }
        std::printf("recording of display %s, from %s, %.3f s, %zu records%s\n", version, when,
                    static_cast<double>(last - t0) / 1e9, sum.records,
                    h.panel ? ", buttons from the operator panel" : "");
    }
    rec::State s;
    char last_name[32] = "";
    // No mode byte can equal -1, so the first pass always counts as a change of screen and gets
    // its line or its picture.
    int last_mode = -1, shot = 0;
    CtlMsg msg;
    uint8_t last_button = 0;
    bool first = true;
    rec::Record rc;
    int got;
    while ((got = file.next(&rc)) > 0) {
        // A record stamped exactly at the asked time is still played. Leaving here keeps got above
        // 0, so the error test after the loop does not take it for a failed read.
        if (rc.time_ns > until) break;
        // Kept to compare the button bits after apply has changed s.
        const rec::State before = s;
        rec::apply(&s, rc);
        const double secs = static_cast<double>(rc.time_ns - t0) / 1e9;
        char line[160] = "";
        switch (rc.type) {
            case rec::Type::Bad:
            case rec::Type::Resync:
                std::snprintf(line, sizeof line, "%u %s", rec::get32(rc.payload),
                              rc.type == rec::Type::Bad ? "bad frame(s)" : "resync(s)");
                break;
            case rec::Type::Lost:
                std::snprintf(line, sizeof line, "%u events the recorder could not keep",
                              rec::get32(rc.payload));
                break;
            case rec::Type::Link:
                std::snprintf(line, sizeof line, "link %s", rc.payload[0] ? "lost" : "up");
                break;
            case rec::Type::Button:
                // The list compares the whole byte, while drawing looks at the low four bits:
                // going from 0x00 to 0x10 prints a line but makes no pass. A repeated byte prints
                // nothing.
                if (rc.payload[0] != last_button)
                    std::snprintf(line, sizeof line, "button 0x%02X", rc.payload[0]);
                last_button = rc.payload[0];
                break;
            case rec::Type::Key: {
                const int code = rec::get16(rc.payload);
                // Printable codes are shown with their character: 65 gives "key 65 'A'". For
                // others the quotes are dropped and a blank stands in for the character.
                std::snprintf(
                    line, sizeof line, "key %d%s%c%s", code, code > 32 && code < 127 ? " '" : "",
                    code > 32 && code < 127 ? code : ' ', code > 32 && code < 127 ? "'" : "");
                break;
            }
            case rec::Type::Touch: {
                static const char* const kWhat[] = {"down", "move", "up", "released"};
                // Positions are signed 16-bit numbers in eighths: 804 is 100.5, and 0xFFFC is -4,
                // so -0.5. Without the cast to int16_t, a negative position would come out as a
                // large positive one.
                const double x = static_cast<int16_t>(rec::get16(rc.payload + 2)) / 8.0;
                const double y = static_cast<int16_t>(rec::get16(rc.payload + 4)) / 8.0;
                if (rc.payload[0] <= 1)
                    std::snprintf(line, sizeof line, "touch %s finger %u at %.1f %.1f",
                                  kWhat[rc.payload[0]], rc.payload[1], x, y);
                else
                    std::snprintf(line, sizeof line, "touch %s finger %u", kWhat[rc.payload[0]],
                                  rc.payload[1]);
                break;
            }
            default:
                break;
        }
        if (job.list && line[0]) {
            rec::wall_text(h, rc.time_ns, when, sizeof when);
            std::printf("%10.3f  %s  %s\n", secs, when, line);
        }
        if (!changes_picture(rc.type)) continue;
        // The first pass is made whatever the record holds, so that there is a picture to start
        // from; after that, a button record with the same low four bits would draw the same thing
        // again.
        if (!first && rc.type == rec::Type::Button && (before.button & 15) == (s.button & 15))
            continue;
        first = false;
        pass(s);
        // Name and mode are read after the pass, as it is the pass that settles which screen was
        // drawn. A new mode counts as a change even if the name stays the same.
        const char* name = LastScreenName();
        const int mode = DBUF[frame::kMode];
        if (mode != last_mode || std::strcmp(name, last_name) != 0) {
            if (job.list) {
                rec::wall_text(h, rc.time_ns, when, sizeof when);
                std::printf("%10.3f  %s  screen %s mode 0x%02X\n", secs, when,
                            name[0] ? name : "none", mode);
            }
            if (!job.shots.empty()) {
                char path[1024];
                // Numbers rise by one with each saved picture, so the files sort in playing order:
                // 000-none.png, then 001- with the next screen's name.
                std::snprintf(path, sizeof path, "%s/%03d-%s.png", job.shots.c_str(), shot++,
                              name[0] ? name : "none");
                if (!host::save_last_png(path)) {
                    *err = std::string("cannot write ") + path;
                    return 1;
                }
            }
            std::snprintf(last_name, sizeof last_name, "%s", name);
            last_mode = mode;
        }
        // While the link is lost, msg keeps its last value. When the link returns with the same
        // message, nothing is listed; with another one, the old is reported as gone before the new
        // is shown.
        if (job.list && !s.link_lost) {
            const CtlMsg m = CtlMsgOf();
            if (m.number != msg.number || m.kind != msg.kind) {
                char text[200];
                rec::wall_text(h, rc.time_ns, when, sizeof when);
                if (msg.kind != CtlMsgKind::None)
                    std::printf("%10.3f  %s  message %d %s gone\n", secs, when, msg.number,
                                kind_name(msg.kind));
                if (m.kind != CtlMsgKind::None) {
                    CtlMsgText(m, text, static_cast<int>(sizeof text));
                    std::printf("%10.3f  %s  message %d %s shown: %s\n", secs, when, m.number,
                                kind_name(m.kind), text);
                }
                msg = m;
            }
        }
    }
    if (got < 0) {  // changed since it was checked
        *err = job.path + ": " + file.error();
        return 1;
    }
    // Asking for 20 s of a 12 s recording is no error: all records have been played, and the
    // picture is that of the last state.
    if (job.at >= 0 && static_cast<double>(last - t0) / 1e9 < job.at)
        std::fprintf(stderr,
                     "opdisplay-render: the recording ends at %.3f s; the picture is of "
                     "then\n",
                     static_cast<double>(last - t0) / 1e9);
    std::fflush(stdout);
    return 0;
}

}  // namespace render
