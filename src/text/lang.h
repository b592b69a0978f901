// The language text store: TEXTS\INDEX.BIN (positions of 512 texts in each of 16 languages)
// and TEXTS\TEXT.BIN (header with the block positions and language identifiers, then one
// block of texts per language). Texts are fetched by number in the current language.
#pragma once

#include <cstddef>
#include <cstdint>

extern char LangID[16][4];  // short names of the languages, NUL-padded (not always terminated)

// 0 loaded, 1 INDEX.BIN cannot be opened, 2 TEXT.BIN cannot be opened.
int InitLang();
void SetLang(int lang);
// What the log should hear about the two files beyond InitLang's result, one line at a time,
// oldest first; null when there is nothing (more). InitLang notes why a file cannot be read
// and a file it reads only in part (a short INDEX.BIN or TEXT.BIN header, blocks that start
// past the end of TEXT.BIN); SetLang notes a TEXT.BIN it cannot read (the texts stay as they
// were). Taking a line clears it.
const char* LangTakeNote();
// Copies text txtno (0..511) of the current language into txt, at most maxlen characters and
// the NUL; a missing text gives the language's text 0. Returns txt.
char* ldtx(char* txt, int txtno, int maxlen);
// Whether the current language has text txtno of its own (ldtx gives text 0 for one it lacks).
bool HasText(int txtno);
// The language whose texts language byte `lang` shows (taken & 15, as SetLang takes it): the
// lowest-numbered language with the same text block and the same index, which is how the texts
// tool writes a language of "also:" (and a TEXT.BIN whose blocks start at offset 0 shows the first
// block); lang itself when no earlier language shows the same texts. The display's own words
// (the question's yes and no keys) follow it, so they speak the language of the texts beside them.
int LangSpoken(int lang);

// Test seam: the store reads its two files through host::file_read unless a reader is set here
// (the fuzz target hands it memory images under the same paths). Null restores the default.
using LangReader = long (*)(const char* dospath, uint8_t* buf, size_t cap, size_t offset);
void LangUseReader(LangReader reader);
