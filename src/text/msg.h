// The message area at the bottom of the screen and the help texts.
#pragma once

extern const int HelpTbl[16][64];
extern const int FSHelpTbl[16][64];
extern char fshbuf[2048];
extern int fshelp;  // a full-screen help page was drawn in this pass

// mode 253: version line; 254: text number msg; 255: status messages only; 0..15: help row.
void Msg(int mode, int msg);
void FSHelp(int mode, int msg);
void PrintMsg(const char* msg, int color);
void PrintHelp(const char* help);
