// Fuzzes the character reader with arbitrary text as the bot's file and as the default character:
// loads at skills that read a block, fall back and interpolate, every characteristic asked for in
// every kind, then every handle released. Leaks, unterminated strings and faults are findings.
// Seeds: tests/botlib/be_ai_char_fuzz.seeds.
#include "botlib/be_ai_char.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/fake_host.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fake_Install();
    std::string text((const char *)data, size);
    fake.files["botfiles/bots/fuzz_c.c"] = text;
    fake.files["botfiles/bots/default_c.c"] = text.substr(text.size() / 2);
    fake.files["botfiles/a.h"] = text;

    // 1 is read as it stands; 2.5 and 4.5 interpolate between 1, 4 and 5, which they read (or find
    // read) on the way: every skill a load can take, each file read only as often as it must be.
    for (float skill : {1.0f, 2.5f, 4.5f}) {
        int ch = BotLoadCharacter("bots/fuzz_c.c", skill);
        if (!ch) continue;
        for (int i = -1; i <= MAX_CHARACTERISTICS; i++) {
            CharacteristicFloat(ch, i);
            CharacteristicBoundedFloat(ch, i, 0, 1);
            CharacteristicInteger(ch, i);
            CharacteristicBoundedInteger(ch, i, -5, 5);
            char *buf = (char *)malloc(8);
            memset(buf, 'x', 8);
            CharacteristicString(ch, i, buf, 8);
            if (buf[7] != 'x' && !memchr(buf, 0, 8)) abort();
            free(buf);
        }
    }
    BotShutdownCharacters();
    LibVarFreeAll();
    if (!fake.open.empty() || !fake.blocks.empty()) abort();  // every file closed, every block back
    return 0;
}
