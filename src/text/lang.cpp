// Placeholder of the text store until it lands.
#include "text/lang.h"

char LangID[16][4];
int InitLang() { return 0; }
void SetLang(int) {}
char* ldtx(char* txt, int, int) {
    txt[0] = 0;
    return txt;
}
