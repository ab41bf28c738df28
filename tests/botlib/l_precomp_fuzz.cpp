// Fuzzes the precompiler with arbitrary text as a bot data file that may include itself and a
// second file holding the same bytes: directives, defines, conditionals, expressions and joins.
// Every block must come back when the source is freed; leaks and faults are findings.
// Seeds: tests/botlib/l_precomp_fuzz.seeds.
#include "botlib/l_precomp.h"
#include "tests/botlib/fake_host.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fake_Install();
    std::string text((const char *)data, size);
    fake.files["botfiles/fuzz.c"] = text;
    fake.files["botfiles/a.h"] = text;
    Precomp_SetBaseFolder("botfiles");
    Precomp_AddGlobalDefine("GLOBAL(x) x##1");
    precomp_source_t *source = Precomp_LoadSourceFile("fuzz.c");
    if (source) {
        token_t t;
        for (int n = 0; n < 100000 && Precomp_ReadToken(source, &t); n++) {
            if (strlen(t.string) >= MAX_TOKEN) abort();
            if (n % 7 == 0) Precomp_UnreadLastToken(source);
            if (n % 7 == 1) Precomp_CheckTokenString(source, "{");
        }
        Precomp_FreeSource(source);
    }
    Precomp_RemoveAllGlobalDefines();
    if (!fake.open.empty() || !fake.blocks.empty()) abort();  // every file closed, every block back
    return 0;
}
