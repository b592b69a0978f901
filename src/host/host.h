// The seam between the display core and the machine it runs on.
//
// The core (link logic, graphics, widgets, texts, screens) is platform-free and reaches the
// outside world only through these functions. Two back ends implement the video, key and beeper
// part: sdl.cpp (a window, or full screen on a panel PC) and headless.cpp (no window; for tests,
// the renderer and CI). Serial ports, the tick thread and file lookup are POSIX code of their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

constexpr int kPicW = 320;
constexpr int kPicH = 240;

// ---- video -----------------------------------------------------------------------------------
// Result codes of video_open keep the meaning of the display's four start-up failures:
// 1 no video device/driver, 2 no mode of 640 x 480 or more, 3 no picture buffer (texture or
// renderer), 4 the window cannot be created.
enum class Backend { Sdl, Headless };
struct VideoOptions {
    Backend backend = Backend::Sdl;
    bool fullscreen = false;
};
// Chosen by the start-up code before InitGraph runs.
void video_configure(const VideoOptions& opt);
int video_open();
// Why video_open failed, one line: the reason the video system gives and the hint that helps
// (empty after success). A video driver that shows nothing (SDL's offscreen or dummy) counts
// as failure 1 unless SDL_VIDEODRIVER asks for it.
const char* video_error();
// Shows the 320 x 240 picture doubled; palette entries are 6-bit (0..63) and expanded here.
void present(const uint8_t picture[kPicH][kPicW], const uint8_t palette[16][3]);
// Back to the console at exit.
void text_mode();
// The doubled 640 x 480 picture last presented, as palette indices (headless and sdl alike).
const uint8_t* last_frame640();
// Writes the last presented picture as an RGB PNG at 640 x 480; false on failure.
bool save_last_png(const char* path);
// Paces the main loop after a picture was presented (vsync or a short sleep).
void pace();

// ---- keys ------------------------------------------------------------------------------------
// Non-blocking key read: -1 when no key is waiting; ordinary keys as their character code,
// function keys as 0 followed on the next call by the scan code (F1 59 .. F10 68), Esc 27.
int key_read();
// F1..F4 held, bit k for F(k+1); make/break tracking that does not take the keys from key_read.
uint8_t fkeys_held();
// Headless back end: keys come from a key script instead of a keyboard.
void headless_push_key(int code);       // queued for key_read
void headless_push_fkey(int scan);      // 0 and the scan code, queued together
void headless_set_fkeys(uint8_t mask);  // F1..F4 held state

// ---- touch (touch.cpp) -----------------------------------------------------------------------
// Fingers and the left mouse button on the soft keys. A pointer (a finger of a touch device, or
// the mouse as device kMouse) pressed inside soft key k's rectangle holds key k until it is
// lifted, slides out of the rectangle or is released; touches elsewhere do nothing. Points are
// picture pixels (x 0..319, y 0..239). touch_held() joins fkeys_held(): a key is held while the
// keyboard or a pointer holds it.
constexpr int64_t kMouse = INT64_MIN;
void touch_enable(bool on);  // off: every pointer is ignored (--no-touch)
void touch_down(int64_t device, int64_t finger, double x, double y);
void touch_move(int64_t device, int64_t finger, double x, double y);
void touch_up(int64_t device, int64_t finger);  // lifted, or cancelled by the system
void touch_release_all();                       // focus lost, window hidden or minimised
// Releases every pointer for which down(device, finger) says it is no longer down, so that a
// lift the window system never reported cannot leave a key held.
void touch_release_missing(bool (*down)(int64_t device, int64_t finger));
uint8_t touch_held();

// ---- ending -------------------------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP end the program the way Esc does (the main loop asks after each
// pass), so the console and the lines are given back in order.
void quit_signals_install();
bool quit_requested();
// The signal that asked for the end (0: none).
int quit_signal();

// ---- beeper ----------------------------------------------------------------------------------
void beeper(bool on);

// ---- files -----------------------------------------------------------------------------------
// Sets the directory that relative data paths start from (default: working directory).
void set_data_dir(const char* dir);
// The data directory when none is given: $OPDISPLAY_DATA, else the working directory when it
// holds TEXTS/, else <directory of the program>/../data (the build tree's data files) when it
// holds TEXTS/, else <directory of the program>/../share/opdisplay (an installed display:
// /usr/share/opdisplay) when that does.
const char* default_data_dir();
// Reads up to cap bytes of the file at a DOS-style relative path (".\\TEXTS\\INDEX.BIN"):
// '\\' and '/' both separate, and each component falls back to a case-insensitive match.
// Returns the number of bytes read, or -1 when the file cannot be opened.
long file_read(const char* dospath, uint8_t* buf, size_t cap, size_t offset = 0);

// ---- time ------------------------------------------------------------------------------------
uint64_t monotonic_ns();

// ---- serial lines (serial_posix.cpp, serial_setup_posix.cpp) ---------------------------------
// The controller line (115200 baud, 8E1) and the operator panel line (9600 baud, 8E1). Each open
// line has a reader that takes bytes as they arrive, with their error flags and arrival times;
// idle gaps are judged from those times, not from when the tick happens to look. A port that
// cannot be opened (or goes away) is reported once in the log and tried again every second.
enum class Line { Controller = 0, Panel = 1 };
// Starts the line's reader (idle_gap_us: quiet time that counts as an idle gap). Returns
// whether the port opened at once; the reader keeps trying either way.
bool serial_start(Line line, const char* path, long baud, long idle_gap_us);
void serial_stop(Line line);
// The bytes received since the previous call, at most cap, with their flags (kRx... of
// link/link.h); *idle is true when none came and the line has been quiet for the idle gap.
// With until (a monotonic_ns() time) only the bytes handed over by then, and *idle as it was
// then: what a tick due at that time would have got.
int serial_take(Line line, uint8_t* data, uint8_t* flags, int cap, bool* idle,
                uint64_t until = UINT64_MAX);
// The newest byte received since it was last taken, -1 none; serial_drop_latest(seen) takes it
// unless a newer one came meanwhile.
int serial_latest(Line line);
void serial_drop_latest(Line line, int seen);
// Queues one byte for sending without waiting (dropped while the port is closed).
void serial_write(Line line, uint8_t byte);
// Flushes the port's receive and transmit queues and drops what the reader still holds.
void serial_flush(Line line);

// ---- tick (tick_posix.cpp) -------------------------------------------------------------------
// The periodic tick at 1193182/1024 Hz on a thread of its own: per tick it takes the controller
// line's bytes, runs TmrHandler and carries out what it asks for (button byte, flush, beeper).
void tick_start();
void tick_stop();
// Wake-up lateness of the tick thread so far (it wakes every few ticks), as fractions of the
// tick period.
void tick_lateness(double* p50, double* p99, double* max);
// The same as the two counters that --stats and the remote view give after the link's:
// tick_late_p99_us and tick_late_max_us (99th percentile and worst, whole microseconds).
void tick_lateness_us(long* p99_us, long* max_us);
// Creates a directory (and its parents); false when that fails.
bool make_dir(const char* path);

// ---- message log (msglog.cpp) ---------------------------------------------------------------
// What happens on the machine, one line each: "YYYY-MM-DD HH:MM:SS.mmm +ZZZZ text", stamped with
// the local time at which the line was handed over. A thread of the log writes the lines to
// stderr and, with a file, to that file, rotated at max_kb (FILE.1 keeps the one old file); a
// file that cannot be written is said once on stderr and the display goes on.
constexpr int kLogLineMax = 512;  // bytes of a line's text; longer ones are cut
constexpr int kLogRecent = 200;   // lines kept in memory for log_recent
// Starts the log thread; path null or empty: stderr only.
void log_start(const char* path, long max_kb);
// Writes what is still queued and ends the thread; later lines go straight to stderr.
void log_stop();
// Hands one line over from any thread (not the tick) without waiting for it to be written: a
// full queue drops it and the log says how many were dropped. Control characters become
// blanks. Without the log thread the line is written to stderr at once.
void log_line(const char* text);
void log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The most recent lines, oldest first, each with its newline: as many of the newest whole lines
// as fit into cap bytes with the NUL. Returns the bytes written without the NUL. Thread-safe.
size_t log_recent(char* out, size_t cap);
// Lines written so far (a reader of log_recent can tell whether there is anything new).
uint64_t log_lines();

// ---- remote view (serve.cpp) ----------------------------------------------------------------
// A read-only HTTP server for service: the live picture, the link counters, the screen and mode,
// and the message log. serve_open checks ADDR:PORT and the token rules and binds the port (null
// on success, else a one-line reason); the token comes from token_file (its first line) or, when
// that is null, from $OPDISPLAY_SERVE_TOKEN. A non-loopback address needs one. serve_start
// serves on threads of the host layer, serve_stop ends them.
const char* serve_open(const char* addr_port, const char* token_file);
void serve_start();
void serve_stop();
// After a pass: hands the server the picture last presented with the screen's name and the mode
// byte. Copies at most ten times a second and never waits for the server.
void serve_offer(const char* screen, int mode);

// ---- key script (keyscript.cpp, headless back end) -------------------------------------------
// Loads a key script (format in keyscript.cpp); null on success, else a one-line reason.
const char* keyscript_load(const char* path);
// Plays it from now on, on a thread of its own, through headless_push_key/headless_set_fkeys.
void keyscript_start();
void keyscript_stop();

}  // namespace host
