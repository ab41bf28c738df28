// The library's entry point and top-level operations: the import copy, the export record, set-up
// and shutdown of the modules in their order, library variable access for the host, the frame, map
// loads and entity updates, with the guards that refuse them before set-up.
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_precomp.h"

#include <stdlib.h>
#include <string.h>
#include <chrono>

botlib_import_t botimport;
botlib_globals_t botlibglobals;

static botlib_export_t be_botlib_export;

static_assert(sizeof(precomp_token_t) == 1040, "precomp_token_t is shared with game modules");

// == guards

int BotLibSetupCheck(const char *funcname) {
    if (botlibglobals.setup) return 1;
    botimport.Print(PL_ERROR, "%s: bot library used before being setup\n", funcname);
    return 0;
}

int BotLibValidEntityNumber(int entnum, const char *funcname) {
    if (entnum >= 0 && entnum < botlibglobals.maxentities) return 1;
    botimport.Print(PL_ERROR, "%s: invalid entity number %d, [0, %d]\n", funcname, entnum,
                    botlibglobals.maxentities - 1);
    return 0;
}

// == clock and random source

static const std::chrono::steady_clock::time_point botlib_start = std::chrono::steady_clock::now();

static int BotLib_RealMilliseconds(void) {
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                      botlib_start)
        .count();
}

static int (*botlib_milliseconds)(void) = BotLib_RealMilliseconds;
static int (*botlib_generator)(void) = rand;

int BotLibMilliseconds(void) { return botlib_milliseconds(); }

float BotLibRandom(void) { return (botlib_generator() & 0x7FFF) / 32767.0f; }

float BotLibCRandom(void) { return 2.0f * (BotLibRandom() - 0.5f); }

void BotLibSetClock(int (*milliseconds)(void)) {
    botlib_milliseconds = milliseconds ? milliseconds : BotLib_RealMilliseconds;
}

void BotLibSetRandom(int (*generator)(void)) { botlib_generator = generator ? generator : rand; }

// == top-level operations

// The log goes through the host's file system, which puts it in the game folder under the home
// path. Library variables can be set by the game module, so a folder taken from them could point
// the truncating open anywhere on the machine.
#define BOTLIB_LOG_NAME "botlib.log"

static int BotLibSetup(void) {
    botlibglobals.developer = (int)LibVarGetValue("bot_developer");
    botlibglobals.setup = 0;
    botlibglobals.maxentities = 0;
    botlibglobals.maxclients = 0;
    BotLogOpen(BOTLIB_LOG_NAME);
    botimport.Print(PL_MESSAGE, "------- BotLib Initialization -------\n");
    botlibglobals.maxclients = (int)LibVarCreateValue("maxclients", "128");
    botlibglobals.maxentities = (int)LibVarCreateValue("maxentities", "1024");

    int errnum = AAS_Setup();
    if (errnum != BLR_OK) return errnum;
    errnum = BotActionSetup();
    if (errnum != BLR_OK) return errnum;
    errnum = BotSetupWeaponAI();
    if (errnum != BLR_OK) return errnum;
    errnum = BotSetupGoalAI();
    if (errnum != BLR_OK) return errnum;
    errnum = BotSetupChatAI();
    if (errnum != BLR_OK) return errnum;
    errnum = BotSetupMoveAI();
    if (errnum != BLR_OK) return errnum;

    botlibglobals.setup = 1;
    return BLR_OK;
}

static int BotLibShutdown(void) {
    if (!BotLibSetupCheck("BotLibShutdown")) return BLR_NOTSETUP;
    BotShutdownChatAI();
    BotShutdownMoveAI();
    BotShutdownGoalAI();
    BotShutdownWeaponAI();
    BotShutdownWeights();
    BotShutdownCharacters();
    AAS_Shutdown();
    BotActionShutdown();
    LibVarFreeAll();
    Precomp_RemoveAllGlobalDefines();
    BotLogShutdown();
    botlibglobals.setup = 0;
    Precomp_CheckOpenHandles();
    return BLR_OK;
}

static int BotLibVarSet(const char *var_name, const char *value) {
    LibVarSet(var_name, value);
    return 0;
}

// Nothing is written into a buffer without room for the terminator.
static int BotLibVarGet(const char *var_name, char *value, int size) {
    if (size < 1) return 0;
    V_strncpyz(value, LibVarGetString(var_name), size);
    return 0;
}

static int BotStartFrame(float time) {
    if (!BotLibSetupCheck("BotStartFrame")) return BLR_NOTSETUP;
    return AAS_StartFrame(time);
}

static int BotLoadMap(const char *mapname) {
    if (!BotLibSetupCheck("BotLoadMap")) return BLR_NOTSETUP;
    botimport.Print(PL_MESSAGE, "------------ Map Loading ------------\n");
    int errnum = AAS_LoadMap(mapname);
    if (errnum != BLR_OK) return errnum;
    BotInitLevelItems();
    BotSetBrushModelTypes();
    botimport.Print(PL_MESSAGE, "-------------------------------------\n");
    return BLR_OK;
}

static int BotUpdateEntity(int ent, bot_entitystate_t *state) {
    if (!BotLibSetupCheck("BotUpdateEntity")) return BLR_NOTSETUP;
    if (!BotLibValidEntityNumber(ent, "BotUpdateEntity")) return BLR_BADENTITYNUM;
    return AAS_UpdateEntity(ent, state);
}

static int BotLibTest(int parm0, char *parm1, vec3_t parm2, vec3_t parm3) {
    (void)parm0;
    (void)parm1;
    (void)parm2;
    (void)parm3;
    return 0;
}

// == the entry point

botlib_export_t *BotLibGetExports(int apiVersion, botlib_import_t *import) {
    if (!import) return nullptr;  // nothing to print through
    // copied before the version test, so that a refused host still hears why
    botimport = *import;
    memset(&be_botlib_export, 0, sizeof(be_botlib_export));
    if (apiVersion != BOTLIB_API_VERSION) {
        botimport.Print(PL_ERROR, "Mismatched BOTLIB_API_VERSION: expected %i, got %i\n", BOTLIB_API_VERSION,
                        apiVersion);
        return nullptr;
    }

    BotLib_InitAASExport(&be_botlib_export.aas);
    BotLib_InitEAExport(&be_botlib_export.ea);
    BotLib_InitAIExport(&be_botlib_export.ai);

    botlib_export_t *be = &be_botlib_export;
    be->BotLibSetup = BotLibSetup;
    be->BotLibShutdown = BotLibShutdown;
    be->BotLibVarSet = BotLibVarSet;
    be->BotLibVarGet = BotLibVarGet;
    be->Precomp_AddGlobalDefine = Precomp_AddGlobalDefine;
    be->Precomp_LoadSourceHandle = Precomp_LoadSourceHandle;
    be->Precomp_FreeSourceHandle = Precomp_FreeSourceHandle;
    be->Precomp_ReadTokenHandle = Precomp_ReadTokenHandle;
    be->Precomp_SourceFileAndLine = Precomp_SourceFileAndLine;
    be->BotStartFrame = BotStartFrame;
    be->BotLoadMap = BotLoadMap;
    be->BotUpdateEntity = BotUpdateEntity;
    be->BotLibTest = BotLibTest;
    return be;
}
