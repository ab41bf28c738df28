// Fuzzes the weapon AI's files: the weapon configuration (weapon and projectile records, their
// checks and the projectiles they name) and a weapon state's fuzzy weights matched against it,
// then the weapon choice and descriptions over every slot. The text up to the first zero byte is
// the configuration, the rest the weights (without a zero byte, the whole text is both); the
// included "inv.h" holds the configuration's first quarter. Leaks, open files and faults are findings.
// Seeds: tests/botlib/be_ai_weap_fuzz.seeds.
#include "botlib/be_ai_weap.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "tests/botlib/fake_host.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fake_Install();
    std::string text((const char *)data, size);
    size_t zero = text.find('\0');
    std::string config = text.substr(0, zero), weights = zero == std::string::npos ? text : text.substr(zero + 1);
    fake.files["botfiles/fuzz.c"] = config;
    fake.files["botfiles/fuzz_w.c"] = weights;
    fake.files["botfiles/inv.h"] = config.substr(0, config.size() / 4);

    weaponconfig_t *read = BotReadWeaponConfig("fuzz.c");
    if (read) BotFreeMemory(read);

    LibVarSet("weaponconfig", "fuzz.c");
    if (BotSetupWeaponAI() == BLR_OK) {
        int ws = BotAllocWeaponState();
        BotLoadWeaponWeights(ws, "fuzz_w.c");
        int inventory[BOT_INVENTORY_SIZE];
        for (int i = 0; i < BOT_INVENTORY_SIZE; i++) inventory[i] = (i * 7) % 23;
        int best = BotChooseBestFightWeapon(ws, inventory);
        if (best < 0) abort();
        for (int w = -1; w <= MAX_WEAPONSTATES; w++) {
            weaponinfo_t info;
            BotGetWeaponInfo(ws, w, &info);
        }
        BotResetWeaponState(ws);
        BotFreeWeaponState(ws);
    }
    BotShutdownWeaponAI();
    BotShutdownWeights();
    LibVarFreeAll();
    if (!fake.open.empty() || !fake.blocks.empty()) abort();  // every file closed, every block back
    return 0;
}
