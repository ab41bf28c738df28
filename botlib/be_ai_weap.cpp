// Weapon AI: reading and checking the weapon configuration, weapon states with their weight
// configurations, and the choice of the fight weapon by fuzzy weights.
#include "botlib/be_ai_weap.h"
#include "botlib/be_ai_weight.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// The index array runs parallel to the weaponinfo slots of the configuration present when the
// weights were loaded, so weights have to be loaded again after the configuration changes.
typedef struct bot_weaponstate_s {
    weight_config_t *weaponweightconfig;
    int *weaponweightindex;  // per weapon slot: the weight named after the weapon, or -1
} bot_weaponstate_t;

// The array has one extra element so that handles 1 to MAX_WEAPONSTATES index it directly, leaving
// 0 free to report a failed allocation.
static bot_weaponstate_t *botweaponstates[MAX_WEAPONSTATES + 1];  // slot 0 unused
// Shared by all weapon states and null until set-up succeeds, so its users test it first.
static weaponconfig_t *weaponconfig;

#define WEAPON_OFS(x) (int)offsetof(weaponinfo_t, x)
#define PROJECTILE_OFS(x) (int)offsetof(projectileinfo_t, x)

// Maps the names used in the file to places in the struct, for ReadStructure to fill. The last
// number is the element count of array fields, and the empty name ends the table. The members
// valid and proj are absent because the loader sets them itself.
static struct_field_t weaponinfo_fields[] = {
    {"number", WEAPON_OFS(number), FIELD_INT, 0},
    {"name", WEAPON_OFS(name), FIELD_STRING, 0},
    {"model", WEAPON_OFS(model), FIELD_STRING, 0},
    {"level", WEAPON_OFS(level), FIELD_INT, 0},
    {"weaponindex", WEAPON_OFS(weaponindex), FIELD_INT, 0},
    {"flags", WEAPON_OFS(flags), FIELD_INT, 0},
    {"projectile", WEAPON_OFS(projectile), FIELD_STRING, 0},
    {"numprojectiles", WEAPON_OFS(numprojectiles), FIELD_INT, 0},
    {"hspread", WEAPON_OFS(hspread), FIELD_FLOAT, 0},
    {"vspread", WEAPON_OFS(vspread), FIELD_FLOAT, 0},
    {"speed", WEAPON_OFS(speed), FIELD_FLOAT, 0},
    {"acceleration", WEAPON_OFS(acceleration), FIELD_FLOAT, 0},
    {"recoil", WEAPON_OFS(recoil), FIELD_FLOAT | FIELD_ARRAY, 3},
    {"offset", WEAPON_OFS(offset), FIELD_FLOAT | FIELD_ARRAY, 3},
    {"angleoffset", WEAPON_OFS(angleoffset), FIELD_FLOAT | FIELD_ARRAY, 3},
    {"extrazvelocity", WEAPON_OFS(extrazvelocity), FIELD_FLOAT, 0},
    {"ammoamount", WEAPON_OFS(ammoamount), FIELD_INT, 0},
    {"ammoindex", WEAPON_OFS(ammoindex), FIELD_INT, 0},
    {"activate", WEAPON_OFS(activate), FIELD_FLOAT, 0},
    {"reload", WEAPON_OFS(reload), FIELD_FLOAT, 0},
    {"spinup", WEAPON_OFS(spinup), FIELD_FLOAT, 0},
    {"spindown", WEAPON_OFS(spindown), FIELD_FLOAT, 0},
    {"", 0, 0, 0},
};

// The name read here is what a weapon's projectile field has to match exactly, including case.
static struct_field_t projectileinfo_fields[] = {
    {"name", PROJECTILE_OFS(name), FIELD_STRING, 0},
    {"model", PROJECTILE_OFS(model), FIELD_STRING, 0},
    {"flags", PROJECTILE_OFS(flags), FIELD_INT, 0},
    {"gravity", PROJECTILE_OFS(gravity), FIELD_FLOAT, 0},
    {"damage", PROJECTILE_OFS(damage), FIELD_INT, 0},
    {"radius", PROJECTILE_OFS(radius), FIELD_FLOAT, 0},
    {"visdamage", PROJECTILE_OFS(visdamage), FIELD_INT, 0},
    {"damagetype", PROJECTILE_OFS(damagetype), FIELD_INT, 0},
    {"healthinc", PROJECTILE_OFS(healthinc), FIELD_INT, 0},
    {"push", PROJECTILE_OFS(push), FIELD_FLOAT, 0},
    {"detonation", PROJECTILE_OFS(detonation), FIELD_FLOAT, 0},
    {"bounce", PROJECTILE_OFS(bounce), FIELD_FLOAT, 0},
    {"bouncefric", PROJECTILE_OFS(bouncefric), FIELD_FLOAT, 0},
    {"bouncestop", PROJECTILE_OFS(bouncestop), FIELD_FLOAT, 0},
    {"", 0, 0, 0},
};

// The size and field table must describe the same struct as the buffer handed to ReadStructure.
static struct_layout_t weaponinfo_layout = {(int)sizeof(weaponinfo_t), weaponinfo_fields};
static struct_layout_t projectileinfo_layout = {(int)sizeof(projectileinfo_t), projectileinfo_fields};

// == the configuration

// A count from a library variable; a negative one is reported and put back to its default. Read
// from the text, as a variable's value holds no sign.
static int BotWeaponLimit(const char *name) {
    // strtol stops at the first character that is not part of a number, so "48x" gives 48 and text
    // without digits gives 0. Zero passes as a valid limit.
    int value = (int)strtol(LibVarCreateString(name, "32"), nullptr, 10);
    if (value < 0) {
        botimport.Print(PL_ERROR, "%s = %d\n", name, value);
        LibVarSet(name, "32");
        value = 32;
    }
    return value;
}

// Every defined slot needs a name and a projectile that the file defines.
static int BotLinkProjectiles(weaponconfig_t *wc, const char *filename) {
    // Runs after the whole file has been read, so a weapon may come before its projectile in the
    // file.
    for (int i = 0; i < wc->numweapons; i++) {
        weaponinfo_t *w = &wc->weaponinfo[i];
        // Weapon numbers may leave gaps; the unfilled slots are still zero from the cleared
        // allocation.
        if (!w->valid) continue;
        if (!w->name[0]) {
            botimport.Print(PL_ERROR, "weapon %d has no name in %s\n", i, filename);
            return 0;
        }
        if (!w->projectile[0]) {
            botimport.Print(PL_ERROR, "weapon %s has no projectile in %s\n", w->name, filename);
            return 0;
        }
        int j;
        // The search stops at the first match, so of two projectiles with the same name the
        // earlier one is used. Reaching the count means that none matched.
        for (j = 0; j < wc->numprojectiles; j++)
            if (!strcmp(wc->projectileinfo[j].name, w->projectile)) break;
        if (j == wc->numprojectiles) {
            botimport.Print(PL_ERROR, "weapon %s uses undefined projectile in %s\n", w->name, filename);
            return 0;
        }
        // The whole projectile is copied into the weapon, so whoever receives a copy of the weapon
        // has the projectile's values with it.
        w->proj = wc->projectileinfo[j];
    }
    return 1;
}

static int BotReadWeaponBlocks(precomp_source_t *source, weaponconfig_t *wc, int maxprojectiles,
                               const char *filename) {
    token_t token;
    while (Precomp_ReadToken(source, &token)) {
        if (!strcmp(token.string, "weaponinfo")) {
            // Read into a local first, because the slot is known only once the number has been
            // parsed. Fields that the file leaves out stay zero, and a number defined twice keeps
            // the later definition.
            weaponinfo_t weapon;
            memset(&weapon, 0, sizeof(weapon));
            if (!ReadStructure(source, &weaponinfo_layout, (char *)&weapon)) return 0;
            // This check guards the array write below. With 32 slots, the numbers 0 to 31 pass.
            if (weapon.number < 0 || weapon.number >= wc->numweapons) {
                botimport.Print(PL_ERROR, "weapon info number %d out of range in %s\n", weapon.number, filename);
                return 0;
            }
            weapon.valid = 1;
            wc->weaponinfo[weapon.number] = weapon;
        } else if (!strcmp(token.string, "projectileinfo")) {
            // Tested before parsing, since the projectile is read straight into the next free
            // slot: with a limit of 32, the 33rd definition stops the load.
            if (wc->numprojectiles >= maxprojectiles) {
                botimport.Print(PL_ERROR, "more than %d projectiles defined in %s\n", maxprojectiles, filename);
                return 0;
            }
            projectileinfo_t *p = &wc->projectileinfo[wc->numprojectiles];
            memset(p, 0, sizeof(*p));
            if (!ReadStructure(source, &projectileinfo_layout, (char *)p)) return 0;
            // Counted after a successful read, so a half-read projectile is not included.
            wc->numprojectiles++;
        } else {
            botimport.Print(PL_ERROR, "unknown definition %s in %s\n", token.string, filename);
            return 0;
        }
    }
    return 1;
}

weaponconfig_t *BotReadWeaponConfig(const char *filename) {
    int maxweapons = BotWeaponLimit("max_weaponinfo");
    int maxprojectiles = BotWeaponLimit("max_projectileinfo");
    // Summed in 64 bits because large limits could overflow an int, and the allocation below takes
    // its size as an int. Testing it before the file is opened means there is no source to free on
    // this exit.
    int64_t size = (int64_t)sizeof(weaponconfig_t) + (int64_t)maxweapons * sizeof(weaponinfo_t) +
                   (int64_t)maxprojectiles * sizeof(projectileinfo_t);
    if (size > INT32_MAX - 64) {
        botimport.Print(PL_ERROR, "no room for %d weapons and %d projectiles\n", maxweapons, maxprojectiles);
        return nullptr;
    }
    precomp_source_t *source = Precomp_LoadBotFile(filename);
    if (!source) return nullptr;
    // Cleared memory matters here: numprojectiles has to start at 0 and the valid marks have to be
    // off.
    weaponconfig_t *wc = (weaponconfig_t *)BotGetClearedHunkMemory((int)size);
    int ok = wc != nullptr;
    if (ok) {
        // This is the number of slots, not of weapons defined; the valid mark tells which slots
        // are filled.
        wc->numweapons = maxweapons;
        // The header, weapons and projectiles share one block, with the projectiles starting right
        // after the last weapon slot. One free therefore releases everything, and the arrays must
        // not be freed separately.
        wc->weaponinfo = (weaponinfo_t *)(wc + 1);
        wc->projectileinfo = (projectileinfo_t *)(wc->weaponinfo + maxweapons);
        ok = BotReadWeaponBlocks(source, wc, maxprojectiles, filename);
    }
    // Freed here whether or not the parsing worked, as linking needs nothing but the
    // configuration.
    Precomp_FreeSource(source);
    if (ok) ok = BotLinkProjectiles(wc, filename);
    if (!ok) {
        BotFreeMemory(wc);
        return nullptr;
    }
    if (!wc->numweapons) botimport.Print(PL_WARNING, "no weapon info loaded\n");
    botimport.Print(PL_MESSAGE, "loaded %s\n", filename);
    return wc;
}

// == weapon states

static bot_weaponstate_t *BotWeaponStateFromHandle(int handle) {
    // Handle 0, which a failed allocation returns, is rejected here along with values past the
    // last slot. Callers get null and have to stop.
    if (handle <= 0 || handle > MAX_WEAPONSTATES) {
        botimport.Print(PL_FATAL, "weapon state handle %d out of range\n", handle);
        return nullptr;
    }
    if (!botweaponstates[handle]) {
        botimport.Print(PL_FATAL, "invalid weapon state %d\n", handle);
        return nullptr;
    }
    return botweaponstates[handle];
}

static void BotReleaseWeaponWeights(bot_weaponstate_t *ws) {
    ReleaseWeightConfig(ws->weaponweightconfig);
    // Both pointers are cleared so that the state reads as having no weights, which
    // BotChooseBestFightWeapon checks.
    ws->weaponweightconfig = nullptr;
    BotFreeMemory(ws->weaponweightindex);
    ws->weaponweightindex = nullptr;
}

int BotLoadWeaponWeights(int weaponstate, const char *filename) {
    bot_weaponstate_t *ws = BotWeaponStateFromHandle(weaponstate);
    if (!ws) return BLR_WEAPONWEIGHTS;
    // The old weights go first, so a failed load leaves the state without weights instead of with
    // the previous ones.
    BotReleaseWeaponWeights(ws);
    ws->weaponweightconfig = ReadWeightConfig(filename);
    if (!ws->weaponweightconfig) {
        botimport.Print(PL_FATAL, "couldn't load weapon config %s\n", filename);
        return BLR_WEAPONWEIGHTS;
    }
    // The weights just read stay in the state without an index array. Choosing a weapon then gives
    // 0, and the next load or free releases them.
    if (!weaponconfig) return BLR_WEAPONCONFIG;
    ws->weaponweightindex = (int *)BotGetClearedMemory(weaponconfig->numweapons * (int)sizeof(int));
    if (!ws->weaponweightindex) return BLR_WEAPONWEIGHTS;
    // Slots without a weapon get an entry too, so the same i serves both arrays.
    for (int i = 0; i < weaponconfig->numweapons; i++)
        ws->weaponweightindex[i] = WeightIndexForName(ws->weaponweightconfig, weaponconfig->weaponinfo[i].name);
    return BLR_OK;
}

int BotChooseBestFightWeapon(int weaponstate, int *inventory) {
    bot_weaponstate_t *ws = BotWeaponStateFromHandle(weaponstate);
    // Returning 0 means no weapon, both here and when no weight beats the starting value.
    if (!ws || !weaponconfig || !ws->weaponweightconfig || !ws->weaponweightindex) return 0;
    float bestweight = 0;
    int bestweapon = 0;
    for (int i = 0; i < weaponconfig->numweapons; i++) {
        if (!weaponconfig->weaponinfo[i].valid) continue;
        // A weapon without a weight of its own name has -1 here and is passed over, as it has
        // nothing to be rated by.
        int index = ws->weaponweightindex[i];
        if (index < 0) continue;
        float weight = FuzzyWeight(inventory, ws->weaponweightconfig, index);
        // A weapon needs a weight above zero, and a tie keeps the lower number. Weights of 0, 40
        // and 40 for weapons 1, 2 and 3 choose weapon 2.
        if (weight > bestweight) {
            bestweight = weight;
            bestweapon = i;
        }
    }
    return bestweapon;
}

void BotGetWeaponInfo(int weaponstate, int weapon, weaponinfo_t *weaponinfo) {
    // Weapon 0 is refused because that number stands for no weapon. On this exit and the next one
    // the caller's struct is left untouched.
    if (!weaponconfig || weapon < 1 || weapon >= weaponconfig->numweapons) {
        botimport.Print(PL_ERROR, "weapon number out of range\n");
        return;
    }
    // The state is needed just as a valid handle; the data comes from the shared configuration.
    if (!BotWeaponStateFromHandle(weaponstate)) return;
    // A slot in range that the file did not define is copied as well, with its valid mark at 0.
    memcpy(weaponinfo, &weaponconfig->weaponinfo[weapon], sizeof(weaponinfo_t));
}

int BotAllocWeaponState(void) {
    for (int i = 1; i <= MAX_WEAPONSTATES; i++) {
        // The lowest free slot is taken, so a freed handle can soon be given out again. If memory
        // runs out the result is 0, without trying later slots.
        if (botweaponstates[i]) continue;
        botweaponstates[i] = (bot_weaponstate_t *)BotGetClearedMemory(sizeof(bot_weaponstate_t));
        return botweaponstates[i] ? i : 0;
    }
    return 0;
}

void BotFreeWeaponState(int handle) {
    bot_weaponstate_t *ws = BotWeaponStateFromHandle(handle);
    if (!ws) return;
    // The weights are reached through the state, so they must go before it. Clearing the slot
    // afterwards makes the handle invalid and the slot free for reuse.
    BotReleaseWeaponWeights(ws);
    BotFreeMemory(ws);
    botweaponstates[handle] = nullptr;
}

// Checks the handle, with a message if it is bad, and leaves the loaded weights in place.
void BotResetWeaponState(int weaponstate) { BotWeaponStateFromHandle(weaponstate); }

// == set-up and shutdown

int BotSetupWeaponAI(void) {
    // The default file name applies when the variable has not been set before.
    const char *file = LibVarCreateString("weaponconfig", WEAPONCONFIG_DEFAULT);
    // A failed read leaves the pointer null, and the weapon choice and information calls then
    // refuse to work.
    weaponconfig = BotReadWeaponConfig(file);
    if (!weaponconfig) {
        botimport.Print(PL_FATAL, "couldn't load the weapon config\n");
        return BLR_WEAPONCONFIG;
    }
    return BLR_OK;
}

void BotShutdownWeaponAI(void) {
    BotFreeMemory(weaponconfig);
    weaponconfig = nullptr;
    // Empty slots are skipped because looking up an unused handle prints a fatal message. Freeing
    // a state does not touch the configuration, so it may already be gone by now.
    for (int i = 1; i <= MAX_WEAPONSTATES; i++)
        if (botweaponstates[i]) BotFreeWeaponState(i);
}
