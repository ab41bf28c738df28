// Info strings: "\key\value" pairs carrying user, server and system information. Their texts arrive
// from the network, so pairs are scanned in place and never copied into a buffer they could outgrow.
#include "common.h"

// Finds the key and value of the pair that starts at s (just after its leading backslash, if any).
// Returns where the value ends (the next pair's backslash or the terminator), or NULL when the key
// runs into the end of the text without a value.
static const char *Info_ScanPair(const char *s, const char **key, int *keyLen, const char **value,
                                 int *valueLen) {
    *key = s;
    while (*s != '\\') {
        if (!*s) return NULL;
        s++;
    }
    *keyLen = (int)(s - *key);
    s++;
    *value = s;
    while (*s && *s != '\\') s++;
    *valueLen = (int)(s - *value);
    return s;
}

// Main thread only: the result lives until the next-but-one call.
const char *Info_ValueForKey(const char *s, const char *key) {
    static char value[2][BIG_INFO_STRING];
    static int valueindex;

    if (!s || !key) return "";
    if (strlen(s) >= BIG_INFO_STRING) Com_Error(ERR_DROP, "Info_ValueForKey: oversize infostring");

    valueindex ^= 1;
    int wantedLen = (int)strlen(key);
    if (*s == '\\') s++;
    for (;;) {
        const char *k, *v;
        int kl, vl;
        const char *end = Info_ScanPair(s, &k, &kl, &v, &vl);
        if (!end) return "";
        if (kl == wantedLen && !V_stricmpn(k, key, kl)) {
            memcpy(value[valueindex], v, vl);  // vl < BIG_INFO_STRING: the whole text is shorter
            value[valueindex][vl] = 0;
            return value[valueindex];
        }
        if (!*end) return "";
        s = end + 1;
    }
}

// Copies at most BIG_INFO_STRING-1 characters of each; longer keys and values are cut.
void Info_NextPair(const char **head, char *key, char *value) {
    const char *s = *head;
    int l = 0;

    if (*s == '\\') s++;
    key[0] = 0;
    value[0] = 0;

    while (*s != '\\') {
        if (!*s) {
            key[l] = 0;
            *head = s;
            return;
        }
        if (l < BIG_INFO_STRING - 1) key[l++] = *s;
        s++;
    }
    key[l] = 0;
    s++;

    l = 0;
    while (*s && *s != '\\') {
        if (l < BIG_INFO_STRING - 1) value[l++] = *s;
        s++;
    }
    value[l] = 0;
    *head = s;
}

// Cuts out the first pair whose key equals key exactly, or with anyCase every pair whose key equals
// it ignoring case; the rest of the text moves left.
static void Info_RemovePairs(char *s, const char *key, bool anyCase) {
    if (strchr(key, '\\')) return;

    int wantedLen = (int)strlen(key);
    for (;;) {
        char *start = s;
        if (*s == '\\') s++;
        const char *k, *v;
        int kl, vl;
        const char *end = Info_ScanPair(s, &k, &kl, &v, &vl);
        if (!end) return;
        if (kl == wantedLen && (anyCase ? !V_stricmpn(k, key, kl) : !memcmp(k, key, kl))) {
            memmove(start, end, strlen(end) + 1);
            if (!anyCase) return;
            s = start;  // the next pair moved here
            continue;
        }
        if (!*end) return;
        s = (char *)end;
    }
}

void Info_RemoveKey(char *s, const char *key) {
    if (strlen(s) >= MAX_INFO_STRING) Com_Error(ERR_DROP, "Info_RemoveKey: oversize infostring");
    Info_RemovePairs(s, key, false);
}

void Info_RemoveKey_Big(char *s, const char *key) {
    if (strlen(s) >= BIG_INFO_STRING) Com_Error(ERR_DROP, "Info_RemoveKey_Big: oversize infostring");
    Info_RemovePairs(s, key, false);
}

void Info_RemoveKeyAnyCase(char *s, const char *key) {
    if (strlen(s) >= MAX_INFO_STRING) Com_Error(ERR_DROP, "Info_RemoveKey: oversize infostring");
    Info_RemovePairs(s, key, true);
}

// Refuses keys and values holding the pair separator, the command separator or a quote.
static bool Info_ValidPair(const char *key, const char *value) {
    static const char blacklist[] = "\\;\"";
    for (const char *c = blacklist; *c; c++) {
        if (strchr(key, *c) || (value && strchr(value, *c))) {
            Com_Printf("^3Can't use keys or values with a '%c': %s = %s\n", *c, key, value ? value : "");
            return false;
        }
    }
    return true;
}

// The pair's full length is checked before it is formatted, so an overlong pair is refused whole
// instead of being cut short into the string.
static bool Info_PairFits(const char *s, const char *key, const char *value, int limit) {
    size_t pairLen = 2 + strlen(key) + strlen(value);
    return pairLen + strlen(s) < (size_t)limit;
}

void Info_SetValueForKey(char *s, const char *key, const char *value) {
    char newi[MAX_INFO_STRING];

    if (strlen(s) >= MAX_INFO_STRING) Com_Error(ERR_DROP, "Info_SetValueForKey: oversize infostring");
    if (!Info_ValidPair(key, value)) return;

    Info_RemoveKey(s, key);
    if (!value || !*value) return;

    if (!Info_PairFits(s, key, value, MAX_INFO_STRING)) {
        Com_Printf("Info string length exceeded\n");
        return;
    }
    Com_sprintf(newi, sizeof(newi), "\\%s\\%s", key, value);
    V_strcat(newi, sizeof(newi), s);
    memcpy(s, newi, strlen(newi) + 1);  // fits: checked against MAX_INFO_STRING above
}

void Info_SetValueForKey_Big(char *s, const char *key, const char *value) {
    char newi[BIG_INFO_STRING];

    if (strlen(s) >= BIG_INFO_STRING) Com_Error(ERR_DROP, "Info_SetValueForKey: oversize infostring");
    if (!Info_ValidPair(key, value)) return;

    Info_RemoveKey_Big(s, key);
    if (!value || !*value) return;

    if (!Info_PairFits(s, key, value, BIG_INFO_STRING)) {
        Com_Printf("BIG Info string length exceeded\n");
        return;
    }
    Com_sprintf(newi, sizeof(newi), "\\%s\\%s", key, value);
    size_t len = strlen(s);
    memcpy(s + len, newi, strlen(newi) + 1);  // fits: checked against BIG_INFO_STRING above
}
