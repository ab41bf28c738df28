// Text helpers every subsystem shares: bounded copies and appends, case-insensitive compares,
// formatting, colour-code aware lengths, wildcard matching of names and paths, path extensions and
// character sets, plus the calendar clock, clamping and byte swapping.
// Info strings are in info.cpp, the tokenizer in parse.cpp.
#include "common.h"

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#define BIG_PRINT_BUFFER 32000  // longest text Com_sprintf and va format, terminator included
#define TRUNCATE_LENGTH 64      // Com_TruncateLongString's buffer

// Upper-cases ASCII letters only, keeping the signed value of every other byte, so that comparisons
// order bytes 128-255 the same way with and without case folding.
static int V_FoldUpper(char c) {
    int v = (signed char)c;
    return (v >= 'a' && v <= 'z') ? v - ('a' - 'A') : v;
}

// == copying and comparing

void V_strncpyz(char *dest, const char *src, int destsize) {
    if (!dest) Com_Error(ERR_FATAL, "V_strncpyz: NULL dest");
    if (!src) Com_Error(ERR_FATAL, "V_strncpyz: NULL src");
    if (destsize < 1) Com_Error(ERR_FATAL, "V_strncpyz: destsize < 1");

    // Zero-filling the tail keeps stale bytes out of buffers that are later written out whole.
    strncpy(dest, src, destsize - 1);
    dest[destsize - 1] = 0;
}

void V_strcat(char *dest, int size, const char *src) {
    int l1 = (int)strlen(dest);
    if (l1 >= size) Com_Error(ERR_FATAL, "V_strcat: already overflowed");
    V_strncpyz(dest + l1, src, size - l1);
}

int V_stricmpn(const char *s1, const char *s2, int n) {
    if (!s1) return s2 ? -1 : 0;
    if (!s2) return 1;

    for (; n > 0; n--, s1++, s2++) {
        int c1 = V_FoldUpper(*s1);
        int c2 = V_FoldUpper(*s2);
        if (c1 != c2) return c1 < c2 ? -1 : 1;
        if (!c1) break;
    }
    return 0;
}

int V_stricmp(const char *s1, const char *s2) {
    if (!s1 || !s2) return -1;
    return V_stricmpn(s1, s2, 99999);
}

int V_strncmp(const char *s1, const char *s2, int n) {
    for (; n > 0; n--, s1++, s2++) {
        int c1 = (signed char)*s1;
        int c2 = (signed char)*s2;
        if (c1 != c2) return c1 < c2 ? -1 : 1;
        if (!c1) break;
    }
    return 0;
}

char *V_strlwr(char *s) {
    for (char *p = s; *p; p++) {
        if (*p >= 'A' && *p <= 'Z') *p += 'a' - 'A';
    }
    return s;
}

char *V_strupr(char *s) {
    for (char *p = s; *p; p++) {
        if (*p >= 'a' && *p <= 'z') *p -= 'a' - 'A';
    }
    return s;
}

char *V_strrchr(const char *s, char c) { return (char *)strrchr(s, c); }

int V_PrintStrlen(const char *s) {
    if (!s) return 0;

    int len = 0;
    while (*s) {
        if (V_IsColorString(s)) {
            s += 2;
            continue;
        }
        s++;
        len++;
    }
    return len;
}

char *V_CleanStr(char *s) {
    char *d = s;
    for (const char *p = s; *p; p++) {
        if (V_IsColorString(p)) {
            p++;
        } else if (*p >= 0x20 && *p <= 0x7e) {
            *d++ = *p;
        }
    }
    *d = 0;
    return s;
}

// == formatting

void Com_sprintf(char *dest, int size, const char *fmt, ...) {
    // A scratch buffer rather than the destination, so that arguments may point into dest.
    char bigbuffer[BIG_PRINT_BUFFER];
    va_list argptr;
    va_start(argptr, fmt);
    int len = vsnprintf(bigbuffer, sizeof(bigbuffer), fmt, argptr);
    va_end(argptr);

    if (len < 0) len = (int)strlen(bigbuffer);
    if (len >= (int)sizeof(bigbuffer)) Com_Error(ERR_FATAL, "Com_sprintf: overflowed bigbuffer");
    if (len >= size) Com_Printf("Com_sprintf: overflow of %i in %i\n", len, size);
    V_strncpyz(dest, bigbuffer, size);
}

// Main thread only: the result lives until the next-but-one call.
char *va(const char *fmt, ...) {
    static char string[2][BIG_PRINT_BUFFER];
    static int index;

    char *buf = string[index];
    index ^= 1;

    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(buf, BIG_PRINT_BUFFER, fmt, argptr);
    va_end(argptr);
    return buf;
}

void Com_TruncateLongString(char *buffer, const char *s) {
    int length = (int)strlen(s);

    if (length <= TRUNCATE_LENGTH) {
        V_strncpyz(buffer, s, TRUNCATE_LENGTH);
        return;
    }
    V_strncpyz(buffer, s, (TRUNCATE_LENGTH / 2) - 3);
    V_strcat(buffer, TRUNCATE_LENGTH, " ... ");
    V_strcat(buffer, TRUNCATE_LENGTH, s + length - (TRUNCATE_LENGTH / 2) + 3);
}

// == searching and wildcard matching

const char *Com_StringContains(const char *str1, const char *str2, int casesensitive) {
    int len = (int)strlen(str1) - (int)strlen(str2);

    for (int i = 0; i <= len; i++, str1++) {
        int j;
        for (j = 0; str2[j]; j++) {
            if (casesensitive) {
                if (str1[j] != str2[j]) break;
            } else if (V_FoldUpper(str1[j]) != V_FoldUpper(str2[j])) {
                break;
            }
        }
        if (!str2[j]) return str1;
    }
    return NULL;
}

static bool Com_FilterCharEqual(char a, char b, int casesensitive) {
    return casesensitive ? a == b : V_FoldUpper(a) == V_FoldUpper(b);
}

// '*' any run, '?' one character, '[...]' a set of characters and first-last ranges ("]]" is a
// member ']'). The name only has to begin with what the filter describes.
bool Com_Filter(const char *filter, const char *name, int casesensitive) {
    char buf[MAX_TOKEN_CHARS];

    while (*filter) {
        if (*filter == '*') {
            filter++;
            int i = 0;
            for (; *filter && *filter != '*' && *filter != '?'; filter++) {
                if (i < (int)sizeof(buf) - 1) buf[i++] = *filter;
            }
            buf[i] = 0;
            if (i) {
                const char *ptr = Com_StringContains(name, buf, casesensitive);
                if (!ptr) return false;
                name = ptr + i;
            }
        } else if (*filter == '?') {
            filter++;
            if (!*name) return false;
            name++;
        } else if (filter[0] == '[' && filter[1] == '[') {
            filter++;
        } else if (*filter == '[') {
            filter++;
            bool found = false;
            while (*filter && !found) {
                if (filter[0] == ']' && filter[1] != ']') break;
                if (filter[1] == '-' && filter[2] && (filter[2] != ']' || filter[3] == ']')) {
                    int c = casesensitive ? (signed char)*name : V_FoldUpper(*name);
                    int lo = casesensitive ? (signed char)filter[0] : V_FoldUpper(filter[0]);
                    int hi = casesensitive ? (signed char)filter[2] : V_FoldUpper(filter[2]);
                    if (c >= lo && c <= hi) found = true;
                    filter += 3;
                } else {
                    if (Com_FilterCharEqual(*filter, *name, casesensitive)) found = true;
                    filter++;
                }
            }
            // The end of the name matches no set, even one whose range spans byte 0.
            if (!found || !*name) return false;
            while (*filter) {
                if (filter[0] == ']' && filter[1] != ']') break;
                filter++;
            }
            if (*filter) filter++;  // an unclosed set ends with the filter
            name++;
        } else {
            if (!Com_FilterCharEqual(*filter, *name, casesensitive)) return false;
            filter++;
            name++;
        }
    }
    return true;
}

static void Com_FilterPathCopy(char *out, const char *in) {
    int i = 0;
    for (; i < MAX_VPATH - 1 && in[i]; i++) {
        out[i] = (in[i] == '\\' || in[i] == ':') ? '/' : in[i];
    }
    out[i] = 0;
}

bool Com_FilterPath(const char *filter, const char *name, int casesensitive) {
    char newFilter[MAX_VPATH];
    char newName[MAX_VPATH];
    Com_FilterPathCopy(newFilter, filter);
    Com_FilterPathCopy(newName, name);
    return Com_Filter(newFilter, newName, casesensitive);
}

int Com_HashKey(const char *string, int maxlen) {
    // Wrapping arithmetic: long texts overflow the sum, and the result must not depend on how.
    uint32_t sum = 0;
    for (int i = 0; i < maxlen && string[i]; i++) {
        sum += (uint32_t)(int32_t)(signed char)string[i] * (uint32_t)(i + 119);
    }
    int32_t hash = (int32_t)sum;
    return hash ^ (hash >> 10) ^ (hash >> 20);
}

// == paths and character sets

const char *Com_SkipPath(const char *pathname) {
    const char *last = pathname;
    for (; *pathname; pathname++) {
        if (*pathname == '/') last = pathname + 1;
    }
    return last;
}

void Com_StripExtension(const char *in, char *out, int destsize) {
    if (in != out) V_strncpyz(out, in, destsize);

    char *dot = strrchr(out, '.');
    if (!dot || dot == out) return;
    char *slash = strrchr(out, '/');
    if (!slash || slash < dot) *dot = 0;
}

void Com_DefaultExtension(char *path, int maxSize, const char *extension) {
    int len = (int)strlen(path);

    // The first character is not examined: a leading dot names a file, not an extension.
    for (int i = len - 1; i > 0 && path[i] != '/'; i--) {
        if (path[i] == '.') return;
    }

    char oldPath[MAX_VPATH];
    V_strncpyz(oldPath, path, sizeof(oldPath));
    Com_sprintf(path, maxSize, "%s%s", oldPath, extension);
}

bool Com_CharIsOneOfCharset(char c, const char *set) {
    for (; *set; set++) {
        if (*set == c) return true;
    }
    return false;
}

const char *Com_SkipCharset(const char *s, const char *sep) {
    while (*s && Com_CharIsOneOfCharset(*s, sep)) s++;
    return s;
}

const char *Com_SkipTokens(const char *s, int numTokens, const char *sep) {
    const char *p = s;
    int sepCount = 0;

    while (sepCount < numTokens && *p) {
        if (Com_CharIsOneOfCharset(*p++, sep)) {
            sepCount++;
            while (*p && Com_CharIsOneOfCharset(*p, sep)) p++;
        }
    }
    return sepCount == numTokens ? p : s;
}

// == clock, numbers and bytes

int32_t Com_RealTime(vtime_t *qtime) {
    time_t t = time(NULL);
    if (!qtime) return (int32_t)t;

    struct tm *tms = localtime(&t);
    if (tms) {
        qtime->tm_sec = tms->tm_sec;
        qtime->tm_min = tms->tm_min;
        qtime->tm_hour = tms->tm_hour;
        qtime->tm_mday = tms->tm_mday;
        qtime->tm_mon = tms->tm_mon;
        qtime->tm_year = tms->tm_year;
        qtime->tm_wday = tms->tm_wday;
        qtime->tm_yday = tms->tm_yday;
        qtime->tm_isdst = tms->tm_isdst;
    } else {
        memset(qtime, 0, sizeof(*qtime));
    }
    return (int32_t)t;
}

float Com_Clamp(float min, float max, float value) {
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

int16_t ShortSwap(int16_t l) {
    uint16_t u = (uint16_t)l;
    return (int16_t)(uint16_t)((u << 8) | (u >> 8));
}
