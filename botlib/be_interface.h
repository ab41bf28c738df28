// The library's entry state shared by its modules: its private copy of the host's import record,
// the set-up state and limits, the set-up guards, and the clock and random source every module
// draws on (replaceable, so that tests of the AI run the same way each time).
#pragma once

#include "botlib/botlib.h"

typedef struct botlib_globals_s {
    int setup;        // BotLibSetup succeeded
    int maxclients;   // library variable "maxclients", read at set-up
    int maxentities;  // library variable "maxentities", read at set-up
    int developer;    // library variable "bot_developer", read at set-up
} botlib_globals_t;

extern botlib_import_t botimport;
extern botlib_globals_t botlibglobals;
// Until BotLibGetExports is called, whoever starts the library (the tests) may fill botimport
// directly.

int BotLibSetupCheck(const char *funcname);
int BotLibValidEntityNumber(int entnum, const char *funcname);

// The process clock in milliseconds, and random() / crandom() of the AI: (rand() & 0x7FFF) / 32767
// and 2 x (random() - 0.5). A test may put its own sources in; none restores the real ones.
int BotLibMilliseconds(void);
float BotLibRandom(void);
float BotLibCRandom(void);
void BotLibSetClock(int (*milliseconds)(void));
void BotLibSetRandom(int (*generator)(void));

// == the top level's view of the modules
// Each module answers with a result code where the library's set-up and frame pass one on.
int AAS_Setup(void);
void AAS_Shutdown(void);
int AAS_StartFrame(float time);
int AAS_LoadMap(const char *mapname);
int AAS_UpdateEntity(int entnum, bot_entitystate_t *state);
int BotActionSetup(void);
void BotActionShutdown(void);
int BotSetupWeaponAI(void);
void BotShutdownWeaponAI(void);
int BotSetupGoalAI(void);
void BotShutdownGoalAI(void);
int BotSetupChatAI(void);
void BotShutdownChatAI(void);
int BotSetupMoveAI(void);
void BotShutdownMoveAI(void);
void BotShutdownWeights(void);
void BotShutdownCharacters(void);
void BotInitLevelItems(void);
void BotSetBrushModelTypes(void);

// The export groups of the navigation, elementary-action and AI modules.
void BotLib_InitAASExport(aas_export_t *aas);
void BotLib_InitEAExport(ea_export_t *ea);
void BotLib_InitAIExport(ai_export_t *ai);
