// Fuzz target for info strings, which arrive from the network as user, server and system info:
// lookups, pair iteration, removal and setting must stay inside their buffers and size limits.
// Input: one byte giving the key's length, the key, then the info string.
#include "common/common.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static char pairKey[BIG_INFO_STRING], pairValue[BIG_INFO_STRING];

// Walks every pair; leaves the first pair's value in pairValue's copy firstValue.
static void Fuzz_WalkPairs(const char *s, char *firstValue, int firstSize) {
    firstValue[0] = 0;
    for (int n = 0; *s; n++) {
        const char *before = s;
        Info_NextPair(&s, pairKey, pairValue);
        if (strlen(pairKey) >= BIG_INFO_STRING || strlen(pairValue) >= BIG_INFO_STRING) abort();
        if (s < before) abort();
        if (!n) V_strncpyz(firstValue, pairValue, firstSize);
        if (s == before) break;  // nothing left but a lone backslash
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static char key[256];
    static char text[BIG_INFO_STRING];
    static char small[MAX_INFO_STRING];
    if (size < 1) return 0;

    size_t keyLen = data[0];
    if (keyLen > size - 1) keyLen = size - 1;
    memcpy(key, data + 1, keyLen);
    key[keyLen] = 0;
    size_t textLen = size - 1 - keyLen;
    if (textLen >= sizeof(text)) textLen = sizeof(text) - 1;
    memcpy(text, data + 1 + keyLen, textLen);
    text[textLen] = 0;
    size_t len = strlen(text);  // the input may hold zeros

    if (strlen(Info_ValueForKey(text, key)) > len) abort();
    char value[MAX_INFO_STRING];
    Fuzz_WalkPairs(text, value, sizeof(value));

    Info_RemoveKey_Big(text, key);
    if (strlen(text) > len) abort();
    Info_SetValueForKey_Big(text, key, value);
    if (strlen(text) >= BIG_INFO_STRING) abort();

    if (len < MAX_INFO_STRING) {
        memcpy(small, data + 1 + keyLen, len);
        small[len] = 0;
        Info_RemoveKey(small, key);
        if (strlen(small) > len) abort();
        Info_SetValueForKey(small, key, value);
        if (strlen(small) >= MAX_INFO_STRING) abort();
    }
    return 0;
}
