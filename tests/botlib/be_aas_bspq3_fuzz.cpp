// Fuzzes the bot library's reading of the map's entity text into key/value lists: the lexer over
// arbitrary text, the lists' memory, and the key lookups that follow (values cut to the caller's
// buffer, vectors, numbers). A fault, an unterminated value or memory left behind is a finding.
// Seeds: tests/botlib/be_aas_bspq3_fuzz.seeds.
#include "botlib/be_aas_funcs.h"
#include "tests/botlib/fake_host.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static std::string fuzz_text;
static char *Fuzz_EntityData(void) { return (char *)fuzz_text.c_str(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fake_Install();
    fuzz_text.assign((const char *)data, size);
    fuzz_text = fuzz_text.c_str();  // the engine hands over a terminated text
    botimport.BSPEntityData = Fuzz_EntityData;
    AAS_LoadBSPEntityText();

    static const char *keys[] = {"classname", "origin", "angle", "model", "target", "targetname", "spawnflags", ""};
    int count = 0;
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (++count > 2048 || !AAS_CheckBSPEntityNum(ent)) abort();
        for (const char *key : keys) {
            char value[8];
            memset(value, 'x', sizeof(value));
            AAS_ValueForBSPEpairKey(ent, key, value, sizeof(value));
            if (!memchr(value, 0, sizeof(value))) abort();
            vec3_t v;
            float f;
            int i;
            AAS_VectorForBSPEpairKey(ent, key, v);
            AAS_FloatForBSPEpairKey(ent, key, &f);
            AAS_IntForBSPEpairKey(ent, key, &i);
        }
    }
    AAS_FreeBSPData();
    if (!fake.open.empty() || !fake.blocks.empty()) abort();  // the text's copy given back
    return 0;
}
