// Placeholder of the value formatters until they land.
#include "text/util.h"

const char HEX[17] = "0123456789ABCDEF";
char s[256];
char t[256];
int ldt(const uint8_t*) { return 0; }
unsigned ldd(const uint8_t*) { return 0; }
void i2s(char* s, int, int) { s[0] = 0; }
void b2s(char* s, const uint8_t*, int) { s[0] = 0; }
void b20s(char* s, const uint8_t*, int) { s[0] = 0; }
void b200s(char* s, const uint8_t*, int) { s[0] = 0; }
void c2s(char* s, const uint8_t*, int) { s[0] = 0; }
void d2s(char* s, const uint8_t*, int) { s[0] = 0; }
void t2s(char* s, const uint8_t*, int) { s[0] = 0; }
void tt2s(char* s, const uint8_t*, const uint8_t*, int) { s[0] = 0; }
int ftxt(char* d, const char*, const uint8_t*) {
    d[0] = 0;
    return 0;
}
int strccpy(char* d, const char*, int) {
    d[0] = 0;
    return 0;
}
int lmul(int x, int) { return x; }
