// Scenario files: a named controller state written as frame fields, one per line.
//
//   # a comment (to the end of the line, outside quotes)
//   mode = 0x21                    a field by its name (link/frame.h), in the field's encoding
//   0x100 = 33                     a field by its offset (decimal or 0x hex), u8 unless given
//   0x200:s24 = -12345             an encoding after ':' (u8 s8 u16 s24 s24f text16 bits bytes)
//   wlist+8:s24 = 1500             a name plus a byte distance
//   lcd1 = "PROGRAM 1"             text16: UTF-8, accented letters become display codes,
//                                  \" \\ \xNN escapes; padded with blanks to 16 characters
//   prum = -2500, 1                s24f: the value and its flag byte (flag 0 when left out)
//   0x300:bytes = 01 02 ff         raw bytes in hex
//   include "base.txt"             another scenario first (path relative to this file)
//   @buttons = 2                   host-side state for the renderer: @buttons (low four button
//                                  bits), @bflag, @linklost, @lcd (debug line), @fnswitch
//
// Integers are decimal, 0x hex or 0b binary, optionally negative. The simulator, the renderer
// and the tests all read scenarios through this one reader.
#pragma once

#include <cstdint>
#include <string>

namespace devkit {

// Host-side state a scenario may ask for; -1 where the scenario says nothing.
struct HostState {
    int buttons = -1;
    int bflag = -1;
    int link_lost = -1;
    int lcd = -1;
    int fnswitch = -1;
};

// Applies the scenario text on top of frame. name appears in error messages ("name:line: ...").
// Returns false with the first error in *err; the frame may then be partly written.
bool apply_text(const std::string& text, const std::string& name, uint8_t frame[1024],
                HostState* hs, std::string* err);
// The same for a file.
bool apply_file(const std::string& path, uint8_t frame[1024], HostState* hs, std::string* err);
// A frame from a file: exactly 1024 bytes not named *.txt is a raw frame, anything else a
// scenario applied to a zero frame.
bool load(const std::string& path, uint8_t frame[1024], HostState* hs, std::string* err);

}  // namespace devkit
