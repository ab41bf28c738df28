// The goal AI: the goal record shared with the game module and the movement AI, the item
// configuration and the level items built from the map's entities (be_ai_items.cpp), and the goal
// states with their stacks, avoided goals and the item choice by fuzzy weights (be_ai_goal.cpp).
#pragma once

#include "botlib/botlib.h"

// Handed to the game module as a block of memory: field order and widths are binding.
typedef struct bot_goal_s {
    vec3_t origin;  // the point to go to
    int areanum;    // its navigation area, 0 when none
    vec3_t mins, maxs;  // the goal box, relative to the origin
    int entitynum;  // the game entity that shows the goal, 0 none
    int number;     // the level item's number (not set for map locations and camp spots)
    int flags;      // GFL_ bits
    int iteminfo;   // index of the item's kind
} bot_goal_t;
static_assert(sizeof(bot_goal_t) == BOT_GOAL_SIZE, "bot_goal_t is shared with game modules");

#define GFL_NONE 0
#define GFL_ITEM 0x1
#define GFL_ROAM 0x2
#define GFL_DROPPED 0x4

// Level item flags, from the entity keys of the same names ("item_botroam" adds IFL_ROAM).
#define IFL_NOTFREE 0x1
#define IFL_NOTTEAM 0x2
#define IFL_NOTSINGLE 0x4
#define IFL_NOTBOT 0x8
#define IFL_ROAM 0x10

#define ITEMCONFIG_DEFAULT "items.c"
#define MAX_ITEMINFO_DEFAULT 256
#define MAX_LEVELITEMS_DEFAULT 256
#define MAX_GOALSTATES 64
#define MAX_GOALSTACK 8  // entries 1 .. 7 are used
#define MAX_AVOIDGOALS 256
#define MAX_MAPSPOT_NAME 128
#define DROPPED_ITEM_LIFE 30  // seconds a dropped item stays listed after it came to rest

// One kind of item of the item configuration; its fields are the script's keys.
typedef struct iteminfo_s {
    char classname[32];  // the quoted text after "iteminfo", 31 characters used
    char name[80];
    char model[80];
    int modelindex;  // the model index the game gives this item's entities
    int type;
    int index;
    float respawntime;  // seconds
    vec3_t mins, maxs;
    int number;  // position in the configuration, from 0
} iteminfo_t;

typedef struct itemconfig_s {
    int numiteminfo;
    iteminfo_t *iteminfo;  // max_iteminfo records behind the head, in the same block
} itemconfig_t;

// One item placed in the map or dropped in the game.
typedef struct levelitem_s {
    int number;    // map items 1 .. N in entity order; dropped items N + their entity number
    int iteminfo;  // index into the item configuration
    int flags;     // IFL_ bits
    float weight;  // roaming spots: the entity's "weight" key
    vec3_t origin;
    int goalareanum;  // the area a bot goes to for it, 0 when unreachable
    vec3_t goalorigin;
    int entitynum;  // the game entity bound to it, 0 none
    float timeout;  // 0 for map items; dropped items: the AAS time the record expires
    struct levelitem_s *prev, *next;
} levelitem_t;

// == be_ai_items.cpp: what the goal choice reads of the map knowledge
extern itemconfig_t *itemconfig;  // none without a loaded configuration
levelitem_t *BotFirstLevelItem(void);  // the active list, newest first
int BotLevelItemAllowed(const levelitem_t *li);  // the game-type filter and "notbot"
void BotFreeItemConfig(void);
void BotFreeLevelItems(void);

// The exported goal operations, AI group slots 27-55.
void BotGoalName(int number, char *name, int size);
int BotGetLevelItemGoal(int index, const char *name, bot_goal_t *goal);
int BotGetMapLocationGoal(const char *name, bot_goal_t *goal);
int BotGetNextCampSpotGoal(int num, bot_goal_t *goal);
void BotUpdateEntityItems(void);

void BotResetGoalState(int goalstate);
void BotResetAvoidGoals(int goalstate);
void BotRemoveFromAvoidGoals(int goalstate, int number);
void BotPushGoal(int goalstate, bot_goal_t *goal);
void BotPopGoal(int goalstate);
void BotEmptyGoalStack(int goalstate);
void BotDumpAvoidGoals(int goalstate);
void BotDumpGoalStack(int goalstate);
int BotGetTopGoal(int goalstate, bot_goal_t *goal);
int BotGetSecondGoal(int goalstate, bot_goal_t *goal);
int BotChooseLongTermItemGoal(int goalstate, vec3_t origin, int *inventory, int travelflags);
int BotChooseNearbyItemGoal(int goalstate, vec3_t origin, int *inventory, int travelflags, bot_goal_t *ltg,
                            float maxtime);
int BotTouchingGoal(vec3_t origin, bot_goal_t *goal);
int BotItemGoalInVisButNotVisible(int viewer, vec3_t eye, vec3_t viewangles, bot_goal_t *goal);
float BotAvoidGoalTime(int goalstate, int number);
void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime);
int BotLoadItemWeights(int goalstate, const char *filename);
void BotFreeItemWeights(int goalstate);
void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child);
void BotSaveGoalFuzzyLogic(int goalstate, const char *filename);
void BotMutateGoalFuzzyLogic(int goalstate, float range);
int BotAllocGoalState(int client);
void BotFreeGoalState(int handle);
void BotFreeAllGoalStates(void);
// BotSetupGoalAI, BotShutdownGoalAI and BotInitLevelItems are declared in be_interface.h.
