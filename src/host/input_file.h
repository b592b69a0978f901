// Input files: the one way every program opens a file it is given to read (a settings file, a
// token or auth file, a CA, a recording, a scenario, a script, a data file).
//
// A file is opened so that nothing can block: O_NONBLOCK keeps a FIFO or a device from holding
// up the open (and the first read), and what the descriptor is, is judged before anything is
// read. Only a regular file of at most the caller's bound is taken; the bound is checked at the
// open and again while reading, so a file that grows is refused too. Each refusal has a reason
// of a few words: "not a regular file", "a directory, not a regular file", "larger than 64 KB",
// or the system's words ("No such file or directory", "Permission denied").
//
// No allocation and nothing of the display in here: the settings reader, the publisher, the
// remote view, the recorder and the tools all link it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class InputFile {
  public:
    InputFile() = default;
    ~InputFile() { close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path for reading when it is a regular file of at most max_bytes. False with why().
    bool open(const char* path, uint64_t max_bytes);
    // Reads up to n bytes where the last read ended: the bytes read, 0 at the end, -1 with why()
    // on an error or when the file has grown past its bound.
    long read(void* buf, size_t n);
    // Reads n bytes at offset (or fewer at the end) without moving the position; as read.
    long read_at(void* buf, size_t n, uint64_t offset);
    // Reads the whole file into buf (at most cap bytes): the bytes read, -1 with why() (a file
    // of more than cap bytes is refused as larger than its bound).
    long read_all(void* buf, size_t cap);
    void close();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }  // at the open
    unsigned mode() const { return mode_; }  // st_mode at the open
    // Why the last open or read failed; error() is the system's error number, 0 when the reason
    // is not the system's (not a regular file, larger than the bound).
    const char* why() const { return why_; }
    int error() const { return errno_; }

  private:
    void fail(int err, const char* why);
    int fd_ = -1;
    uint64_t max_ = 0, size_ = 0, got_ = 0;
    unsigned mode_ = 0;
    int errno_ = 0;
    char why_[64] = "";
};

// "larger than 64 KB" (a bound of whole KB) or "larger than 100 bytes", into out.
void larger_than(uint64_t max_bytes, char* out, size_t cap);

// Reads a whole input file of at most max bytes. False with one line in *err: "PATH: REASON".
bool read_input_file(const std::string& path, size_t max, std::string* out, std::string* err);

// ---- files that hold a secret (the remote view's token, the broker's user and password) ------
// Reads such a file whole into buf (NUL-terminated, *len bytes before the NUL, so at most
// cap - 1): an input file as above that neither its group nor others have any of the mode bits
// `forbidden` on. Null when it was read, else the reason as the end of a sentence about the
// file ("is not a regular file", "is larger than 4 KB", "cannot be read: Permission denied",
// "may be read by its group or others (mode 0644): make it readable by the display's user only
// (chmod 600)"); buf is wiped then. The caller wipes buf once it has taken the secret.
const char* read_secret_file(const char* path, unsigned forbidden, char* buf, size_t cap,
                             size_t* len);

// ---- values read from a file (a token, a user name, a password, a setting) --------------------
// Whether the n bytes of a value (NULs included) hold a NUL or another control character (below
// 0x20, or 0x7F): null when not, else "holds a NUL byte" or "holds a control character". Such a
// value is refused, never cut short at it (a token or a number cut there would be another).
const char* control_problem(const char* p, size_t n);

}  // namespace host
