// Weapon AI: the weapon and projectile descriptions read once from the weapon configuration, and
// per-bot weapon states whose fuzzy weights choose the weapon to fight with.
#pragma once

#include "botlib/botlib.h"
#include "botlib/l_struct.h"

#define MAX_WEAPONSTATES 64  // handles 1 .. 64
#define WEAPONCONFIG_DEFAULT "weapons.c"

// Handed to the game module inside weaponinfo_t: field order and widths are binding.
typedef struct projectileinfo_s {
    char name[MAX_STRING_FIELD];
    char model[MAX_STRING_FIELD];
    int flags;
    float gravity;
    int damage;
    float radius;
    int visdamage;
    int damagetype;
    int healthinc;
    float push;
    float detonation;
    float bounce;
    float bouncefric;
    float bouncestop;
} projectileinfo_t;
static_assert(sizeof(projectileinfo_t) == 208, "projectileinfo_t is shared with game modules");

typedef struct weaponinfo_s {
    int valid;  // 1 when a block of the configuration set this slot
    int number;
    char name[MAX_STRING_FIELD];
    char model[MAX_STRING_FIELD];
    int level;
    int weaponindex;
    int flags;
    char projectile[MAX_STRING_FIELD];  // name of the projectile
    int numprojectiles;
    float hspread;
    float vspread;
    float speed;
    float acceleration;
    vec3_t recoil;
    vec3_t offset;
    vec3_t angleoffset;
    float extrazvelocity;
    int ammoamount;
    int ammoindex;
    float activate;
    float reload;
    float spinup;
    float spindown;
    projectileinfo_t proj;  // copied from the projectile named after loading
} weaponinfo_t;
static_assert(sizeof(weaponinfo_t) == BOT_WEAPONINFO_SIZE, "weaponinfo_t is shared with game modules");

// One block of the library's level memory: header, weapon array, projectile array.
typedef struct weaponconfig_s {
    int numweapons;      // slots: the value of "max_weaponinfo"
    int numprojectiles;  // read from the file, up to "max_projectileinfo"
    projectileinfo_t *projectileinfo;
    weaponinfo_t *weaponinfo;  // indexed by weapon number
} weaponconfig_t;

// A file under "botfiles"; none when it cannot be read or fails a check.
weaponconfig_t *BotReadWeaponConfig(const char *filename);

int BotChooseBestFightWeapon(int weaponstate, int *inventory);  // 0 when none scores above 0
void BotGetWeaponInfo(int weaponstate, int weapon, weaponinfo_t *weaponinfo);
int BotLoadWeaponWeights(int weaponstate, const char *filename);
int BotAllocWeaponState(void);
void BotFreeWeaponState(int weaponstate);
void BotResetWeaponState(int weaponstate);
// BotSetupWeaponAI and BotShutdownWeaponAI are declared with the other module set-ups in
// be_interface.h.
