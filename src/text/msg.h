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

// The controller's own message as the message area shows it, whatever the screen asks for and
// apart from the link-lost notice: the flag message 99 and the errors 1..97 in red, the notices
// of 100 and more in yellow, 199 the controller's LCD lines on green. number 0: none.
enum class CtlMsgKind { None, Error, Notice, Lcd };
struct CtlMsg {
    int number = 0;
    CtlMsgKind kind = CtlMsgKind::None;
};
CtlMsg CtlMsgOf();
// Its text in the current language as UTF-8, placeholders expanded and the two lines joined by
// " / " (for 199 the two LCD lines); at most cap - 1 bytes and the NUL, cut at a whole letter.
void CtlMsgText(const CtlMsg& m, char* out, int cap);
