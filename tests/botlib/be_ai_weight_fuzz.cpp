// Fuzzes the weight file reader with arbitrary text: every config that loads is evaluated plainly
// and at random over inventories at and around its case values, mutated and bred with itself, and
// destroyed. Reads outside the inventory, leaks and faults are findings.
// Seeds: tests/botlib/be_ai_weight_fuzz.seeds.
#include "botlib/be_ai_weight.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/fake_host.h"

#include <stdint.h>
#include <stdlib.h>

static int fuzz_random;
static int Fuzz_Random(void) { return fuzz_random += 7919; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fake_Install();
    BotLibSetRandom(Fuzz_Random);
    std::string text((const char *)data, size);
    fake.files["botfiles/fuzz_w.c"] = text;
    fake.files["botfiles/a.h"] = text;
    LibVarSet("bot_reloadcharacters", "1");

    weight_config_t *wc = ReadWeightConfig("fuzz_w.c");
    if (wc) {
        // on the heap with nothing around it, so that a read outside it is seen
        int *inventory = (int *)calloc(BOT_INVENTORY_SIZE, sizeof(int));
        for (int value : {0, 1, 5, 100, -7, 999999, 0x7fffffff, (int)0x80000000}) {
            for (int i = 0; i < BOT_INVENTORY_SIZE; i++) inventory[i] = value + i % 3;
            for (int i = 0; i < wc->numweights; i++) {
                FuzzyWeight(inventory, wc, i);
                FuzzyWeightRandom(inventory, wc, i);
            }
        }
        free(inventory);
        MutateWeightConfig(wc);
        InterbreedWeightConfigs(wc, wc, wc);
        ReleaseWeightConfig(wc);
    }
    LibVarFreeAll();
    BotShutdownWeights();
    BotLibSetRandom(nullptr);
    if (!fake.open.empty() || !fake.blocks.empty()) abort();  // every file closed, every block back
    return 0;
}
