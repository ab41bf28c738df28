// Goal states: per bot a small stack of goals, the goals it avoids for a while and its item weights;
// the choice of a long-term or near-by item goal by fuzzy weight over travel time, the touch and
// view tests of goals, and the evolution of the item weights. The level items they choose among are
// in be_ai_items.cpp.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_ai_goal.h"
#include "botlib/be_ai_move.h"
#include "botlib/be_ai_weight.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"

#include <string.h>

// Gives each bot a record behind an integer handle and picks which level item it should fetch
// next. Calls that take a handle resolve it first and give up when no state is there. An item
// choice finds the bot's area, scores the active item list with the record's fuzzy weights, marks
// the winner as avoided and pushes it on the goal stack. Item weights have to be loaded, after the
// item configuration, before a choice can succeed. Avoid times are absolute AAS times, so they run
// out without any upkeep.
typedef struct bot_goalstate_s {
    weight_config_t *itemweightconfig;
    int *itemweightindex;  // per item kind: the weight named after its class name, -1 none
    int client;
    int lastreachabilityarea;
    // Entry 0 stays unused, so goalstacktop is both the number of goals and the index of the top
    // one.
    bot_goal_t goalstack[MAX_GOALSTACK];
    int goalstacktop;  // 0 empty .. MAX_GOALSTACK - 1
    // Paired by index with avoidgoaltimes; a slot whose time has passed is free, whatever number
    // it still holds.
    int avoidgoals[MAX_AVOIDGOALS];
    float avoidgoaltimes[MAX_AVOIDGOALS];  // AAS time until which the number is avoided
} bot_goalstate_t;

static bot_goalstate_t *botgoalstates[MAX_GOALSTATES + 1];  // slot 0 unused

// Reports a handle outside 1 .. 64 or one with an empty slot and returns null, so callers must
// test the result before use.
static bot_goalstate_t *BotGoalStateFromHandle(int handle) {
    if (handle <= 0 || handle > MAX_GOALSTATES) {
        botimport.Print(PL_FATAL, "goal state handle %d out of range\n", handle);
        return nullptr;
    }
    if (!botgoalstates[handle]) {
        botimport.Print(PL_FATAL, "invalid goal state %d\n", handle);
        return nullptr;
    }
    return botgoalstates[handle];
}

// == the stack

void BotResetGoalState(int goalstate) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (!gs) return;
    // Only the stack and the avoided goals are cleared; the client, the last area and the loaded
    // item weights outlive a reset.
    memset(gs->goalstack, 0, sizeof(gs->goalstack));
    gs->goalstacktop = 0;
    memset(gs->avoidgoals, 0, sizeof(gs->avoidgoals));
    memset(gs->avoidgoaltimes, 0, sizeof(gs->avoidgoaltimes));
}

void BotDumpGoalStack(int goalstate) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (!gs) return;
    for (int i = 1; i <= gs->goalstacktop; i++) {
        // BotGoalName leaves the buffer alone when no item configuration is loaded, so it has to
        // start out as an empty string.
        char name[32] = "";
        BotGoalName(gs->goalstack[i].number, name, sizeof(name));
        BotLogPrint("%d: %s", i, name);
    }
}

void BotPushGoal(int goalstate, bot_goal_t *goal) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (!gs || !goal) return;
    // The top can reach 7 at most, as entry 0 is unused. An eighth goal is reported with a dump of
    // the stack and dropped; the seven already there stay as they are.
    if (gs->goalstacktop >= MAX_GOALSTACK - 1) {
        botimport.Print(PL_ERROR, "goal heap overflow\n");
        BotDumpGoalStack(goalstate);
        return;
    }
    gs->goalstacktop++;
    memcpy(&gs->goalstack[gs->goalstacktop], goal, sizeof(bot_goal_t));
}

void BotPopGoal(int goalstate) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (gs && gs->goalstacktop > 0) gs->goalstacktop--;
}

void BotEmptyGoalStack(int goalstate) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (gs) gs->goalstacktop = 0;
}

int BotGetTopGoal(int goalstate, bot_goal_t *goal) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (!gs || !goal || !gs->goalstacktop) return 0;
    memcpy(goal, &gs->goalstack[gs->goalstacktop], sizeof(bot_goal_t));
    return 1;
}

int BotGetSecondGoal(int goalstate, bot_goal_t *goal) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    // With a top of 1 the entry below would be the unused entry 0, so at least two goals are
    // needed.
    if (!gs || !goal || gs->goalstacktop <= 1) return 0;
    memcpy(goal, &gs->goalstack[gs->goalstacktop - 1], sizeof(bot_goal_t));
    return 1;
}

// == avoided goals

static void BotAvoidGoal(bot_goalstate_t *gs, int number, float avoidtime) {
    int slot = -1;
    // A slot that already holds the number is preferred, even an expired one, so renewing a goal
    // takes no second slot and the new time replaces the old, whether longer or shorter.
    for (int i = 0; i < MAX_AVOIDGOALS && slot < 0; i++)
        if (gs->avoidgoals[i] == number) slot = i;
    for (int i = 0; i < MAX_AVOIDGOALS && slot < 0; i++)
        if (gs->avoidgoaltimes[i] < AAS_Time()) slot = i;
    // With all 256 slots still running the request is dropped, rather than cutting another goal's
    // time short.
    if (slot < 0) return;
    gs->avoidgoals[slot] = number;
    gs->avoidgoaltimes[slot] = AAS_Time() + avoidtime;
}

// Gives the seconds left, or 0 for a number that is not avoided. The number alone proves nothing,
// as cleared slots hold 0 and expired ones keep their old number, so the time is tested too.
static float BotStateAvoidGoalTime(const bot_goalstate_t *gs, int number) {
    for (int i = 0; i < MAX_AVOIDGOALS; i++)
        if (gs->avoidgoals[i] == number && gs->avoidgoaltimes[i] >= AAS_Time())
            return gs->avoidgoaltimes[i] - AAS_Time();
    return 0;
}

void BotResetAvoidGoals(int goalstate) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (!gs) return;
    memset(gs->avoidgoals, 0, sizeof(gs->avoidgoals));
    memset(gs->avoidgoaltimes, 0, sizeof(gs->avoidgoaltimes));
}

void BotRemoveFromAvoidGoals(int goalstate, int number) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (!gs) return;
    for (int i = 0; i < MAX_AVOIDGOALS; i++) {
        if (gs->avoidgoals[i] == number && gs->avoidgoaltimes[i] >= AAS_Time()) {
            // Time 0 lies in the past, which ends the avoidance and frees the slot for
            // BotAvoidGoal; the number can stay.
            gs->avoidgoaltimes[i] = 0;
            return;
        }
    }
}

void BotDumpAvoidGoals(int goalstate) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (!gs) return;
    for (int i = 0; i < MAX_AVOIDGOALS; i++) {
        if (gs->avoidgoaltimes[i] < AAS_Time()) continue;
        char name[32] = "";
        BotGoalName(gs->avoidgoals[i], name, sizeof(name));
        BotLogPrint("avoid goal %s, number %d for %f seconds", name, gs->avoidgoals[i],
                    gs->avoidgoaltimes[i] - AAS_Time());
    }
}

float BotAvoidGoalTime(int goalstate, int number) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    return gs ? BotStateAvoidGoalTime(gs, number) : 0;
}

// How long an item of a kind is left alone once chosen: until it is back, at least 10 seconds.
static float BotRespawnAvoidTime(int kind) {
    float t = itemconfig->iteminfo[kind].respawntime;
    // A respawn time of 0 counts as 30 seconds; otherwise 5 becomes 10 and 35 stays 35.
    if (!t) return 30;
    return t < 10 ? 10 : t;
}

void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (!gs) return;
    if (avoidtime >= 0) {
        BotAvoidGoal(gs, number, avoidtime);
        return;
    }
    if (!itemconfig) return;
    // The kind can only be learned from a listed item, so a number that is not on the active list
    // changes nothing.
    for (levelitem_t *li = BotFirstLevelItem(); li; li = li->next) {
        if (li->number != number) continue;
        // the negative time asks for the item's own respawn time
        BotAvoidGoal(gs, number, BotRespawnAvoidTime(li->iteminfo));
        return;
    }
}

// == item weights

int BotLoadItemWeights(int goalstate, const char *filename) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (!gs || !filename) return BLR_ITEMWEIGHTS;
    BotFreeItemWeights(goalstate);  // a second load would otherwise keep the first set for ever
    gs->itemweightconfig = ReadWeightConfig(filename);
    if (!gs->itemweightconfig) {
        botimport.Print(PL_FATAL, "couldn't load weights\n");
        return BLR_ITEMWEIGHTS;
    }
    // The weights stay loaded here but the index table is null, and both item choices then return
    // 0.
    if (!itemconfig) return BLR_ITEMWEIGHTS;
    // One entry per kind of the present configuration, indexed by a level item's iteminfo; if the
    // configuration is replaced, the weights must be loaded again.
    gs->itemweightindex = (int *)BotGetClearedMemory(itemconfig->numiteminfo * (int)sizeof(int));
    if (!gs->itemweightindex) return BLR_ITEMWEIGHTS;
    for (int i = 0; i < itemconfig->numiteminfo; i++) {
        gs->itemweightindex[i] = WeightIndexForName(gs->itemweightconfig, itemconfig->iteminfo[i].classname);
        // A kind without a weight is no failure: it keeps its negative index and BotBestItem
        // passes over it.
        if (gs->itemweightindex[i] < 0)
            BotLogPrint("item info %d \"%s\" has no fuzzy weight\r\n", i, itemconfig->iteminfo[i].classname);
    }
    return BLR_OK;
}

void BotFreeItemWeights(int goalstate) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (!gs) return;
    if (gs->itemweightconfig) ReleaseWeightConfig(gs->itemweightconfig);
    gs->itemweightconfig = nullptr;
    BotFreeMemory(gs->itemweightindex);
    gs->itemweightindex = nullptr;
}

void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child) {
    bot_goalstate_t *p1 = BotGoalStateFromHandle(parent1), *p2 = BotGoalStateFromHandle(parent2),
                    *c = BotGoalStateFromHandle(child);
    if (!p1 || !p2 || !c) return;
    if (!p1->itemweightconfig || !p2->itemweightconfig || !c->itemweightconfig) return;
    InterbreedWeightConfigs(p1->itemweightconfig, p2->itemweightconfig, c->itemweightconfig);
}

void BotSaveGoalFuzzyLogic(int goalstate, const char *filename) {
    (void)filename;
    BotGoalStateFromHandle(goalstate);
}

void BotMutateGoalFuzzyLogic(int goalstate, float range) {
    (void)range;
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (gs && gs->itemweightconfig) MutateWeightConfig(gs->itemweightconfig);
}

// == the choice of an item goal

// The area both choices start from: where the bot stands, else the last area with ways out.
static int BotGoalStateArea(bot_goalstate_t *gs, vec3_t origin) {
    int areanum = BotReachabilityArea(origin, gs->client);
    // When the spot has no area, or one without ways out, the last good area of an earlier call is
    // used. The result is 0 only while no such area has been found yet, and the callers then give
    // up.
    if (!areanum || !AAS_AreaReachability(areanum)) areanum = gs->lastreachabilityarea;
    gs->lastreachabilityarea = areanum;
    return areanum;
}

// The best item by weight over travel time; ltg and ltgtime only for the near-by choice (maxtime
// below 0 means none).
static levelitem_t *BotBestItem(bot_goalstate_t *gs, int areanum, vec3_t origin, int *inventory, int travelflags,
                                const bot_goal_t *ltg, int ltgtime, float maxtime) {
    float bestweight = 0;
    levelitem_t *best = nullptr;
    float droppedweight = LibVarGetValue("droppedweight");
    for (levelitem_t *li = BotFirstLevelItem(); li; li = li->next) {
        if (!BotLevelItemAllowed(li) || !li->goalareanum) continue;
        if (!li->entitynum && !(li->flags & IFL_ROAM)) continue;  // an item no entity shows is not there
        int index = gs->itemweightindex[li->iteminfo];
        if (index < 0) continue;
        float weight = FuzzyWeightRandom(inventory, gs->itemweightconfig, index);
        // The bonus is added before the division by travel time, so it fades with distance: 1000
        // adds 500 at t = 200 and 100 at t = 1000.
        if (li->timeout) weight += droppedweight;
        if (li->flags & IFL_ROAM) weight *= li->weight;
        if (weight <= 0) continue;
        // Travel times are in hundredths of a second, 0 meaning no route. The avoid test below
        // compares them with seconds at a slight discount: with t = 1000, 8 seconds left give 8 -
        // 9 = -1 and the item may be taken, while 10 seconds left rule it out.
        int t = AAS_TravelTimeToGoalArea(areanum, origin, li->goalareanum, travelflags);
        if (t <= 0) continue;
        if (maxtime >= 0 && !(t < maxtime)) continue;
        // an avoided item is taken again once what is left of its time is small beside the way there
        if (BotStateAvoidGoalTime(gs, li->number) - t * 0.009f > 0) continue;
        weight /= (float)t * 0.01f;
        // An equal weight does not replace the best, so of two equal items the one nearer the head
        // of the list, the newer record, wins.
        if (!(weight > bestweight)) continue;
        if (ltg && !li->timeout) {
            // A stop on the way must not be farther from the long-term goal than the bot is now:
            // with ltgtime 500, an item 600 away from that goal is skipped. Dropped items are
            // exempt from this test.
            int t2 = AAS_TravelTimeToGoalArea(li->goalareanum, li->goalorigin, ltg->areanum, travelflags);
            if (t2 > ltgtime) continue;
        }
        bestweight = weight;
        best = li;
    }
    return best;
}

static void BotPushItemGoal(bot_goalstate_t *gs, int goalstate, levelitem_t *li) {
    const iteminfo_t *ii = &itemconfig->iteminfo[li->iteminfo];
    bot_goal_t goal;
    memset(&goal, 0, sizeof(goal));
    VectorCopy(li->goalorigin, goal.origin);
    goal.areanum = li->goalareanum;
    VectorCopy(ii->mins, goal.mins);
    VectorCopy(ii->maxs, goal.maxs);
    goal.entitynum = li->entitynum;
    goal.number = li->number;
    goal.flags = GFL_ITEM | (li->timeout ? GFL_DROPPED : 0) | (li->flags & IFL_ROAM ? GFL_ROAM : 0);
    goal.iteminfo = li->iteminfo;
    // Avoiding the item as soon as it is chosen keeps the next choice from returning the same one
    // while the bot is still under way.
    BotAvoidGoal(gs, li->number, li->timeout ? 10 : BotRespawnAvoidTime(li->iteminfo));
    BotPushGoal(goalstate, &goal);
}

int BotChooseLongTermItemGoal(int goalstate, vec3_t origin, int *inventory, int travelflags) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (!gs || !origin || !inventory) return 0;
    int areanum = BotGoalStateArea(gs, origin);
    if (!areanum || !gs->itemweightconfig || !gs->itemweightindex || !itemconfig) return 0;
    levelitem_t *best = BotBestItem(gs, areanum, origin, inventory, travelflags, nullptr, 0, -1);
    if (!best) return 0;
    BotPushItemGoal(gs, goalstate, best);
    return 1;
}

int BotChooseNearbyItemGoal(int goalstate, vec3_t origin, int *inventory, int travelflags, bot_goal_t *ltg,
                            float maxtime) {
    bot_goalstate_t *gs = BotGoalStateFromHandle(goalstate);
    if (!gs || !origin || !inventory) return 0;
    int areanum = BotGoalStateArea(gs, origin);
    if (!areanum || !gs->itemweightconfig || !gs->itemweightindex || !itemconfig) return 0;
    // Without a long-term goal the 99999 has no effect, as BotBestItem reads ltgtime only when ltg
    // is set.
    int ltgtime = ltg ? AAS_TravelTimeToGoalArea(areanum, origin, ltg->areanum, travelflags) : 99999;
    // a maximum below 0 takes nothing, as no travel time is below it
    if (!(maxtime >= 0)) return 0;
    levelitem_t *best = BotBestItem(gs, areanum, origin, inventory, travelflags, ltg, ltgtime, maxtime);
    if (!best) return 0;
    BotPushItemGoal(gs, goalstate, best);
    return 1;
}

// == touching and seeing goals

int BotTouchingGoal(vec3_t origin, bot_goal_t *goal) {
    if (!origin || !goal) return 0;
    vec3_t boxmins, boxmaxs;
    AAS_PresenceTypeBoundingBox(PT_NORMAL, boxmins, boxmaxs);
    // The bot's box is folded into the goal's, so only a point is left to test: with goal bounds
    // -8 .. 8 and bot bounds -15 .. 15 on an axis, the bot touches from -23 to 23 around the
    // goal's origin, limits included.
    for (int i = 0; i < 3; i++) {
        float lo = goal->origin[i] + goal->mins[i] - boxmaxs[i];
        float hi = goal->origin[i] + goal->maxs[i] - boxmins[i];
        if (origin[i] < lo || origin[i] > hi) return 0;
    }
    return 1;
}

int BotItemGoalInVisButNotVisible(int viewer, vec3_t eye, vec3_t viewangles, bot_goal_t *goal) {
    (void)viewangles;
    if (!eye || !goal || !(goal->flags & GFL_ITEM)) return 0;
    vec3_t middle, zero = {0, 0, 0};
    for (int i = 0; i < 3; i++) middle[i] = goal->origin[i] + (goal->mins[i] + goal->maxs[i]) * 0.5f;
    bot_trace_t trace;
    AAS_WorldTrace(&trace, eye, zero, zero, middle, viewer, CONTENTS_SOLID);
    // A blocked view tells nothing about the item, and a goal without a valid entity cannot be
    // checked, so both give 0.
    if (trace.fraction < 1 || goal->entitynum <= 0 || goal->entitynum >= botlibglobals.maxentities) return 0;
    aas_entityinfo_t entinfo;
    AAS_EntityInfo(goal->entitynum, &entinfo);
    // The spot is in clear view, so an entity without an update for more than half a second is
    // taken to be gone: last updated at 10.0, it counts as missing once the time is past 10.5.
    return entinfo.updatetime < AAS_Time() - 0.5f;
}

// == goal states

int BotAllocGoalState(int client) {
    if (!BotLibSetupCheck("BotAllocGoalState")) return 0;  // shutdown would never free it
    if (client < 0 || client >= botlibglobals.maxclients) {
        botimport.Print(PL_ERROR, "BotAllocGoalState: invalid client number %d, [0, %d]\n", client,
                        botlibglobals.maxclients - 1);
        return 0;
    }
    for (int i = 1; i <= MAX_GOALSTATES; i++) {
        if (botgoalstates[i]) continue;
        // Cleared memory is a complete fresh state: an empty stack, no avoided goals and no
        // weights.
        botgoalstates[i] = (bot_goalstate_t *)BotGetClearedMemory(sizeof(bot_goalstate_t));
        if (!botgoalstates[i]) return 0;
        botgoalstates[i]->client = client;
        return i;
    }
    return 0;
}

void BotFreeGoalState(int handle) {
    if (handle <= 0 || handle > MAX_GOALSTATES) {
        botimport.Print(PL_FATAL, "goal state handle %d out of range\n", handle);
        return;
    }
    if (!botgoalstates[handle]) {
        botimport.Print(PL_FATAL, "invalid goal state handle %d\n", handle);
        return;
    }
    // The weights go first, because BotFreeItemWeights reaches them through the handle, which no
    // longer resolves once the slot is empty.
    BotFreeItemWeights(handle);
    BotFreeMemory(botgoalstates[handle]);
    botgoalstates[handle] = nullptr;
}

void BotFreeAllGoalStates(void) {
    // Empty slots are skipped, as BotFreeGoalState would report them as fatal errors.
    for (int i = 1; i <= MAX_GOALSTATES; i++)
        if (botgoalstates[i]) BotFreeGoalState(i);
}
