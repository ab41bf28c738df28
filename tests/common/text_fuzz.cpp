// Fuzz target for the text scanners that read map entity strings, shader scripts and filters typed
// or sent by others: the tokenizer, script compression, section and line skipping, and wildcard
// matching must stay inside the text and their buffers for any input.
#include "common/common.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static void Fuzz_Tokens(const char *text, size_t len) {
    const char *p = text;
    for (int n = 0; p; n++) {
        const char *token = Com_ParseExt(&p, n & 1);
        if (strlen(token) >= MAX_TOKEN_CHARS) abort();
        if (p && (p < text || p > text + len)) abort();
    }

    p = text;
    while (p && *p) {
        const char *before = p;
        Com_SkipBracedSection(&p);
        if (p && (p < before || p > text + len)) abort();
        Com_SkipRestOfLine(&p);
        if (p && (p < before || p > text + len)) abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static char text[BIG_INFO_STRING * 2];
    if (size >= sizeof(text)) size = sizeof(text) - 1;
    memcpy(text, data, size);
    text[size] = 0;
    size_t len = strlen(text);

    Fuzz_Tokens(text, len);

    // Split at the first newline into a filter and a name.
    char *newline = strchr(text, '\n');
    if (newline) {
        *newline = 0;
        Com_Filter(text, newline + 1, 0);
        Com_Filter(text, newline + 1, 1);
        Com_FilterPath(text, newline + 1, 0);
        if (Com_SkipTokens(newline + 1, (int)strlen(text), " ,") < newline + 1) abort();
        *newline = '\n';
    }

    int compressed = Com_Compress(text);
    if (compressed < 0 || (size_t)compressed > len || strlen(text) != (size_t)compressed) abort();
    Fuzz_Tokens(text, (size_t)compressed);
    return 0;
}
