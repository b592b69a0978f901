// Placeholder of the message area until it lands.
#include "text/msg.h"

const int HelpTbl[16][64] = {};
const int FSHelpTbl[16][64] = {};
char fshbuf[2048];
int fshelp = 0;
void Msg(int, int) {}
void FSHelp(int, int) {}
void PrintMsg(const char*, int) {}
void PrintHelp(const char*) {}
