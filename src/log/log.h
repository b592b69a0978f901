// The message log.
#pragma once

#include <cstddef>
#include <cstdint>

namespace msglog {

// ---- message log (msglog.cpp) ---------------------------------------------------------------
// What happens on the machine, one line each: "YYYY-MM-DD HH:MM:SS.mmm +ZZZZ text", stamped with
// the local time at which the line was handed over. A thread of the log writes the lines to
// stderr and, with a file, to that file, rotated at max_kb (FILE.1 keeps the one old file); a
// file that cannot be written is said once on stderr and the display goes on.
//
// Under journald (JOURNAL_STREAM names the stream stderr is) a line on stderr carries no time
// stamp of its own, journald's being the one, but its priority as a syslog prefix ("<4>link
// lost ..."); the file and the recent lines keep the stamped form.
constexpr int kLogLineMax = 512;  // bytes of a line's text; longer ones are cut
constexpr int kLogRecent = 200;   // lines kept in memory for log_recent
// Opens the log without its thread: until log_run, a line is written (stderr, the file, the
// recent lines) by the thread that hands it over, at once. The display starts so: its window
// opens before the log's thread exists, since in a process with threads the C library locks
// every stdio call, and X's keyboard set-up reads its compose table one character at a time
// (some milliseconds of the start). Path null or empty: stderr only.
void log_open(const char* path, long max_kb);
// Starts the log thread (after log_open); from here on lines are queued for it.
void log_run();
// Both: the log with its thread at once.
void log_start(const char* path, long max_kb);
// Writes what is still queued and ends the thread; later lines go straight to stderr.
void log_stop();
// Hands one line over from any thread (not the tick) without waiting for it to be written: a
// full queue drops it and the log says how many were dropped. Control characters become
// blanks. Without the log thread the line is written to stderr at once.
void log_line(const char* text);
void log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same with a syslog priority; the above are kLogInfo.
constexpr int kLogError = 3;    // the display ends or cannot do what it was asked
constexpr int kLogWarning = 4;  // the link lost, a refused setting or right, a file not written
constexpr int kLogInfo = 6;     // the rest
void log_line_at(int prio, const char* text);
void log_printf_at(int prio, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// "<N>" when stderr goes to journald, else "": for the lines written to stderr before the log
// starts (usage errors).
const char* log_stderr_prefix(int prio);
// The most recent lines, oldest first, each with its newline: as many of the newest whole lines
// as fit into cap bytes with the NUL. Returns the bytes written without the NUL. Thread-safe.
size_t log_recent(char* out, size_t cap);
// Lines written so far (a reader of log_recent can tell whether there is anything new).
uint64_t log_lines();

}  // namespace msglog
