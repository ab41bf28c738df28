// Fuzz target for the command line tokenizer, which splits text from the network (server and
// client commands) and from configuration files: both quote modes and the argument joins must
// stay inside their buffers for any input.
#include "common/common.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static void Fuzz_Check(void) {
    int argc = Cmd_Argc();
    if (argc < 0 || argc > MAX_STRING_TOKENS) abort();
    size_t total = 0;
    for (int i = 0; i < argc; i++) total += strlen(Cmd_Argv(i));
    if (total > strlen(Cmd_Cmd())) abort();  // tokens only ever hold characters of the line
    if (strlen(Cmd_Args()) >= MAX_STRING_CHARS) abort();
    if (strlen(Cmd_ArgsFrom(0)) >= BIG_INFO_STRING) abort();
    char small[16];
    Cmd_ArgvBuffer(argc - 1, small, sizeof(small));
    Cmd_ArgsBuffer(small, sizeof(small));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static char text[BIG_INFO_STRING + 64];  // a little past the line limit, to test the cut
    if (size >= sizeof(text)) size = sizeof(text) - 1;
    memcpy(text, data, size);
    text[size] = 0;

    Cmd_TokenizeString(text);
    Fuzz_Check();
    Cmd_TokenizeStringIgnoreQuotes(text);
    Fuzz_Check();
    return 0;
}
