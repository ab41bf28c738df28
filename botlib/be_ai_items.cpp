// The goal AI's map knowledge: the item configuration, the level items made from the map's
// entities and kept in step with the game's item entities (bound, moved, dropped and expired), and
// the named map locations and camp spots, handed to the game module as goal records. The goal
// states that choose among the items are in be_ai_goal.cpp.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_ai_goal.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"
#include "botlib/l_struct.h"

#include <cmath>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Builds the list of items on a map and keeps it matching what the game shows. Set-up loads the
// item kinds; BotInitLevelItems then reads the map spots, makes the pool and fills the active list
// from the map's entities; later calls of BotUpdateEntityItems expire, bind, move and add records.
// A record taken from the free list is linked into the active list and goes back when it is no
// longer needed, both lists using the same next pointer. The lookups walk these lists and copy
// what they find into the caller's goal.
#define ET_ITEM 2  // the game's entity type of items

typedef struct maplocation_s {
    vec3_t origin;
    int areanum;
    char name[MAX_MAPSPOT_NAME];
    struct maplocation_s *next;
} maplocation_t;

typedef struct campspot_s {
    vec3_t origin;
    int areanum;
    char name[MAX_MAPSPOT_NAME];
    float range, weight, wait, random;
    struct campspot_s *next;
} campspot_t;

// Level items and the goal states' weight tables hold indexes into this configuration, so both
// have to be rebuilt when it is replaced.
itemconfig_t *itemconfig;

// A later change of the variable does not reach BotLevelItemAllowed until BotSetupGoalAI runs
// again.
static int g_gametype;  // read at set-up
// The one allocation behind all level items; the two lists below only link records inside it, so a
// single record is returned to the free list and never freed.
static levelitem_t *levelitemheap;  // the pool, made once per map
static levelitem_t *freelevelitems;
static levelitem_t *levelitems;  // the active list, newest first
// Not lowered when a map item is removed, so the numbers of dropped items stay above those of the
// map items.
static int numlevelitems;        // N: map items of the last build
static maplocation_t *maplocations;
static campspot_t *campspots;

#define ITEM_OFS(x) (int)offsetof(iteminfo_t, x)

// Ties the script's keys to offsets in iteminfo_t, with an empty name as the end mark. The class
// name and the number are no keys; BotReadItemBlocks fills them in itself.
static struct_field_t iteminfo_fields[] = {
    {"name", ITEM_OFS(name), FIELD_STRING, 0},
    {"model", ITEM_OFS(model), FIELD_STRING, 0},
    {"modelindex", ITEM_OFS(modelindex), FIELD_INT, 0},
    {"type", ITEM_OFS(type), FIELD_INT, 0},
    {"index", ITEM_OFS(index), FIELD_INT, 0},
    {"respawntime", ITEM_OFS(respawntime), FIELD_FLOAT, 0},
    {"mins", ITEM_OFS(mins), FIELD_FLOAT | FIELD_ARRAY, 3},
    {"maxs", ITEM_OFS(maxs), FIELD_FLOAT | FIELD_ARRAY, 3},
    {"", 0, 0, 0},
};

static struct_layout_t iteminfo_layout = {(int)sizeof(iteminfo_t), iteminfo_fields};

// == the item configuration

// A count from a library variable; a negative one is reported and put back to its default. Read
// from the text, as a variable's value holds no sign.
static int BotItemLimit(const char *name, int fallback) {
    char text[16];
    snprintf(text, sizeof(text), "%d", fallback);
    // With a fallback of 256, a variable holding "-5" is reported and set back to "256", and 256
    // is returned. Zero is accepted as a limit.
    int value = (int)strtol(LibVarCreateString(name, text), nullptr, 10);
    if (value < 0) {
        botimport.Print(PL_ERROR, "%s = %d\n", name, value);
        LibVarSet(name, text);
        value = fallback;
    }
    return value;
}

// Reads item blocks until the tokens run out and then returns 1, even if there were none. An
// unknown word, one block too many or a malformed block gives 0, and BotReadItemConfig then
// discards the whole configuration.
static int BotReadItemBlocks(precomp_source_t *source, itemconfig_t *ic, int maxiteminfo) {
    token_t token;
    while (Precomp_ReadToken(source, &token)) {
        if (strcmp(token.string, "iteminfo")) {
            Precomp_SourceError(source, "unknown definition %s\n", token.string);
            return 0;
        }
        if (ic->numiteminfo >= maxiteminfo) {
            Precomp_SourceError(source, "more than %d item info defined\n", maxiteminfo);
            return 0;
        }
        iteminfo_t *ii = &ic->iteminfo[ic->numiteminfo];
        memset(ii, 0, sizeof(*ii));
        if (!Precomp_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return 0;
        Lex_StripDoubleQuotes(token.string);
        V_strncpyz(ii->classname, token.string, sizeof(ii->classname));
        if (!ReadStructure(source, &iteminfo_layout, (char *)ii)) return 0;
        // The record counts only once it has been read completely. Its number equals its array
        // position, which is what level items store as iteminfo.
        ii->number = ic->numiteminfo++;
    }
    return 1;
}

static itemconfig_t *BotReadItemConfig(const char *filename) {
    int maxiteminfo = BotItemLimit("max_iteminfo", MAX_ITEMINFO_DEFAULT);
    // Worked out in 64 bits because the limit comes from a variable: ten million records of 236
    // bytes make over 2.3 billion bytes, more than an int can hold.
    int64_t size = (int64_t)sizeof(itemconfig_t) + (int64_t)maxiteminfo * sizeof(iteminfo_t);
    if (size > INT32_MAX - 64) {
        botimport.Print(PL_ERROR, "no room for %d item info\n", maxiteminfo);
        return nullptr;
    }
    precomp_source_t *source = Precomp_LoadBotFile(filename);
    if (!source) return nullptr;
    itemconfig_t *ic = (itemconfig_t *)BotGetClearedHunkMemory((int)size);
    int ok = ic != nullptr;
    if (ok) {
        // The records lie right behind the head in the same block, so the single free in
        // BotFreeItemConfig releases them too.
        ic->iteminfo = (iteminfo_t *)(ic + 1);
        ok = BotReadItemBlocks(source, ic, maxiteminfo);
    }
    Precomp_FreeSource(source);
    if (!ok) {
        BotFreeMemory(ic);
        return nullptr;
    }
    if (!ic->numiteminfo) botimport.Print(PL_WARNING, "no item info loaded\n");
    botimport.Print(PL_MESSAGE, "loaded %s\n", filename);
    return ic;
}

void BotFreeItemConfig(void) {
    BotFreeMemory(itemconfig);
    itemconfig = nullptr;
}

// == the level item pool

static void BotFreeLevelItemPool(void) {
    BotFreeMemory(levelitemheap);
    levelitemheap = nullptr;
    freelevelitems = nullptr;
    levelitems = nullptr;
    numlevelitems = 0;
}

static void BotMakeLevelItemPool(void) {
    // The old pool goes first, along with both lists and the item count, so level item pointers
    // from the map before must not be used after this.
    BotFreeLevelItemPool();
    int max = BotItemLimit("max_levelitems", MAX_LEVELITEMS_DEFAULT);
    // A limit whose size would not fit an int gives an empty pool, and BotTakeLevelItem then
    // reports that it is out of items.
    if ((int64_t)max * (int64_t)sizeof(levelitem_t) > INT32_MAX - 64) max = 0;
    levelitemheap = (levelitem_t *)BotGetClearedMemory(max * (int)sizeof(levelitem_t));
    if (!levelitemheap) return;
    for (int i = 0; i < max - 1; i++) levelitemheap[i].next = &levelitemheap[i + 1];
    if (max > 0) levelitemheap[max - 1].next = nullptr;
    freelevelitems = max > 0 ? levelitemheap : nullptr;
}

static levelitem_t *BotTakeLevelItem(void) {
    levelitem_t *li = freelevelitems;
    if (!li) {
        botimport.Print(PL_FATAL, "out of level items\n");
        return nullptr;
    }
    // The link has to be read before the memset wipes it.
    freelevelitems = li->next;
    memset(li, 0, sizeof(*li));
    return li;
}

static void BotReturnLevelItem(levelitem_t *li) {
    // This also wipes prev and next, so an active record must be unlinked first, and a loop over
    // the list must have saved its next pointer.
    memset(li, 0, sizeof(*li));
    li->next = freelevelitems;
    freelevelitems = li;
}

static void BotLinkLevelItem(levelitem_t *li) {
    li->prev = nullptr;
    // New records go to the head, so items added as 1, 2, 3 are met as 3, 2, 1.
    li->next = levelitems;
    if (levelitems) levelitems->prev = li;
    levelitems = li;
}

static void BotUnlinkLevelItem(levelitem_t *li) {
    // A record without a predecessor is the head, so the start of the list has to move on instead.
    if (li->prev) li->prev->next = li->next;
    else levelitems = li->next;
    if (li->next) li->next->prev = li->prev;
}

void BotFreeLevelItems(void) { BotFreeLevelItemPool(); }

levelitem_t *BotFirstLevelItem(void) { return levelitems; }

int BotLevelItemAllowed(const levelitem_t *li) {
    // Type 2 looks at notsingle, 3 and above at notteam, and the rest at notfree. An item with
    // only notteam set is thus allowed in type 0 and refused in type 4, while notbot refuses it in
    // any type.
    if (g_gametype == 2) {
        if (li->flags & IFL_NOTSINGLE) return 0;
    } else if (g_gametype >= 3) {
        if (li->flags & IFL_NOTTEAM) return 0;
    } else if (li->flags & IFL_NOTFREE) {
        return 0;
    }
    return !(li->flags & IFL_NOTBOT);
}

// == map locations and camp spots

static void BotFreeMapSpots(void) {
    while (maplocations) {
        maplocation_t *next = maplocations->next;
        BotFreeMemory(maplocations);
        maplocations = next;
    }
    while (campspots) {
        campspot_t *next = campspots->next;
        BotFreeMemory(campspots);
        campspots = next;
    }
}

static void BotReadMapSpots(void) {
    BotFreeMapSpots();
    int numlocations = 0, numcampspots = 0;
    char classname[MAX_MAPSPOT_NAME];
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
        if (!strcmp(classname, "target_location")) {
            maplocation_t *ml = (maplocation_t *)BotGetClearedMemory(sizeof(maplocation_t));
            // Running out of memory ends the reading, but the spots linked so far stay in use.
            if (!ml) return;
            AAS_VectorForBSPEpairKey(ent, "origin", ml->origin);
            AAS_ValueForBSPEpairKey(ent, "message", ml->name, sizeof(ml->name));
            ml->areanum = AAS_PointAreaNum(ml->origin);
            ml->next = maplocations;
            maplocations = ml;
            numlocations++;
        } else if (!strcmp(classname, "info_camp")) {
            campspot_t *cs = (campspot_t *)BotGetClearedMemory(sizeof(campspot_t));
            if (!cs) return;
            AAS_VectorForBSPEpairKey(ent, "origin", cs->origin);
            AAS_ValueForBSPEpairKey(ent, "message", cs->name, sizeof(cs->name));
            AAS_FloatForBSPEpairKey(ent, "range", &cs->range);
            AAS_FloatForBSPEpairKey(ent, "weight", &cs->weight);
            AAS_FloatForBSPEpairKey(ent, "wait", &cs->wait);
            AAS_FloatForBSPEpairKey(ent, "random", &cs->random);
            cs->areanum = AAS_PointAreaNum(cs->origin);
            // A camp spot without an area is freed before it is linked, whereas a map location is
            // kept even with area 0.
            if (!cs->areanum) {
                botimport.Print(PL_MESSAGE, "camp spot at %1.1f %1.1f %1.1f in solid\n", cs->origin[0], cs->origin[1],
                                cs->origin[2]);
                BotFreeMemory(cs);
                continue;
            }
            cs->next = campspots;
            campspots = cs;
            numcampspots++;
        }
    }
    if (botlibglobals.developer) {
        botimport.Print(PL_MESSAGE, "%d map locations\n", numlocations);
        botimport.Print(PL_MESSAGE, "%d camp spots\n", numcampspots);
    }
}

// Gives the spot a box of 16 units a side around its origin and no entity. The goal's number,
// flags and iteminfo keep whatever the caller's record held.
static void BotMapSpotGoal(const vec3_t origin, int areanum, bot_goal_t *goal) {
    goal->areanum = areanum;
    VectorCopy(origin, goal->origin);
    goal->entitynum = 0;
    VectorSet(goal->mins, -8, -8, -8);
    VectorSet(goal->maxs, 8, 8, 8);
}

int BotGetMapLocationGoal(const char *name, bot_goal_t *goal) {
    if (!name || !goal) return 0;
    for (maplocation_t *ml = maplocations; ml; ml = ml->next) {
        // Case is ignored and the first match wins; as the list is built from the head, that is
        // the location read last.
        if (V_stricmp(ml->name, name)) continue;
        BotMapSpotGoal(ml->origin, ml->areanum, goal);
        return 1;
    }
    return 0;
}

int BotGetNextCampSpotGoal(int num, bot_goal_t *goal) {
    if (!goal) return 0;
    if (num < 0) num = 0;
    int i = 0;
    for (campspot_t *cs = campspots; cs; cs = cs->next, i++) {
        if (i < num) continue;
        BotMapSpotGoal(cs->origin, cs->areanum, goal);
        // The result is the num for the next call: 0 gives the first spot and returns 1, 1 gives
        // the second and returns 2, and a return of 0 means the list is used up.
        return num + 1;
    }
    return 0;
}

// == level items from the map

// The item's place: three finite numbers. A value with fewer (or with words) is the sign of a
// damaged entity text, and an item put at a made-up height would send the bots to the wrong spot.
static int BotItemOrigin(int ent, const char *classname, vec3_t origin) {
    char value[MAX_MAPSPOT_NAME];
    if (!AAS_ValueForBSPEpairKey(ent, "origin", value, sizeof(value))) {
        botimport.Print(PL_ERROR, "item %s without origin\n", classname);
        return 0;
    }
    double v[3];
    char rest;
    // The final %c catches leftovers, so exactly 3 conversions are wanted: "10 20" gives 2 and "10
    // 20 30 x" gives 4, while trailing blanks do no harm. The isfinite tests are needed because
    // %lf also accepts inf and nan.
    if (sscanf(value, "%lf %lf %lf %c", &v[0], &v[1], &v[2], &rest) != 3 || !std::isfinite(v[0]) ||
        !std::isfinite(v[1]) || !std::isfinite(v[2])) {
        botimport.Print(PL_WARNING, "item %s with a damaged origin \"%s\" is left out\n", classname, value);
        return 0;
    }
    AAS_VectorForBSPEpairKey(ent, "origin", origin);
    return 1;
}

static int BotEntityFlag(int ent, const char *key) {
    int value = 0;
    AAS_IntForBSPEpairKey(ent, key, &value);
    return value != 0;
}

void BotInitLevelItems(void) {
    // Both calls come before the test below, so the spots and items of the map before are gone
    // even when no new items can be built.
    BotReadMapSpots();
    BotMakeLevelItemPool();
    if (!itemconfig || !AAS_Loaded()) return;
    // BotUpdateEntityItems skips entities with model index 0, so items of such a kind are never
    // bound to one, and BotBestItem then passes over them unless they roam.
    for (int i = 0; i < itemconfig->numiteminfo; i++)
        if (!itemconfig->iteminfo[i].modelindex)
            BotLogPrint("item %s has modelindex 0", itemconfig->iteminfo[i].classname);

    char classname[MAX_MAPSPOT_NAME];
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
        int spawnflags = 0;
        AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
        int kind;
        for (kind = 0; kind < itemconfig->numiteminfo; kind++)
            if (!strcmp(classname, itemconfig->iteminfo[kind].classname)) break;
        if (kind >= itemconfig->numiteminfo) {
            BotLogPrint("entity %s unknown item\r\n", classname);
            continue;
        }
        iteminfo_t *ii = &itemconfig->iteminfo[kind];
        vec3_t origin;
        if (!BotItemOrigin(ent, classname, origin)) continue;

        // a suspended item with nothing under it floats: only a jump pad reaches it
        int goalareanum = 0;
        // Bit 1 of the spawn flags marks a suspended item. If the trace 32 units down hits
        // something, goalareanum stays 0 and the area is looked up as for a standing item; if it
        // hits nothing and no jump pad leads there, the item is left out.
        if ((spawnflags & 1) && !(AAS_PointContents(origin) & CONTENTS_WATER)) {
            vec3_t end;
            VectorCopy(origin, end);
            end[2] -= 32;
            bot_trace_t trace;
            AAS_WorldTrace(&trace, origin, ii->mins, ii->maxs, end, -1, CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
            if (trace.fraction >= 1) {
                goalareanum = AAS_BestJumpPadAreaForBox(origin, ii->mins, ii->maxs);
                BotLogPrint("item %s reachable from jumppad area %d\r\n", ii->classname, goalareanum);
                if (!goalareanum) continue;
            }
        }

        levelitem_t *li = BotTakeLevelItem();
        // An empty pool ends the build; the items made so far stay on the list.
        if (!li) return;
        // Counted only after the tests that skip an entity, so the map items are numbered 1 .. N
        // without gaps.
        li->number = ++numlevelitems;
        li->timeout = 0;
        li->entitynum = 0;
        if (BotEntityFlag(ent, "notfree")) li->flags |= IFL_NOTFREE;
        if (BotEntityFlag(ent, "notteam")) li->flags |= IFL_NOTTEAM;
        if (BotEntityFlag(ent, "notsingle")) li->flags |= IFL_NOTSINGLE;
        if (BotEntityFlag(ent, "notbot")) li->flags |= IFL_NOTBOT;
        if (!strcmp(classname, "item_botroam")) {
            li->flags |= IFL_ROAM;
            AAS_FloatForBSPEpairKey(ent, "weight", &li->weight);
        }
        // The drop comes before the origin is copied, so the record keeps the point the item
        // settles on. An item in solid is reported but still listed.
        if (!(spawnflags & 1) && !AAS_DropPointToFloor(origin, ii->mins, ii->maxs))
            botimport.Print(PL_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1],
                            origin[2]);
        li->iteminfo = kind;
        VectorCopy(origin, li->origin);
        if (goalareanum) {
            li->goalareanum = goalareanum;
            VectorCopy(origin, li->goalorigin);
        } else {
            li->goalareanum = AAS_BestReachableArea(origin, ii->mins, ii->maxs, li->goalorigin);
            // An item with area 0 is still linked: BotBestItem skips it, but its entity can be
            // bound to it and is then not taken for a dropped item.
            if (!li->goalareanum)
                botimport.Print(PL_MESSAGE, "%s not reachable for bots at (%1.1f %1.1f %1.1f)\n", classname, origin[0],
                                origin[1], origin[2]);
        }
        BotLinkLevelItem(li);
    }
    botimport.Print(PL_MESSAGE, "found %d level items\n", numlevelitems);
}

// == keeping the items in step with the game's entities

static void BotPlaceLevelItem(levelitem_t *li, const vec3_t origin) {
    // The goal area and goal point depend on the place, so both are looked up again with each new
    // origin; an area of 0 takes the item out of the choice.
    const iteminfo_t *ii = &itemconfig->iteminfo[li->iteminfo];
    VectorCopy(origin, li->origin);
    vec3_t mins, maxs;
    VectorCopy(ii->mins, mins);
    VectorCopy(ii->maxs, maxs);
    li->goalareanum = AAS_BestReachableArea(li->origin, mins, maxs, li->goalorigin);
}

static int BotSameOrigin(const vec3_t a, const vec3_t b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

void BotUpdateEntityItems(void) {
    for (levelitem_t *li = levelitems, *next; li; li = next) {
        // Saved first, because BotReturnLevelItem clears the record and links it into the free
        // list.
        next = li->next;
        // Map items have timeout 0 and never expire. If an expired item's entity is still there,
        // the loop below can make a new record for it in the same call, with the same number, so a
        // running avoid time still applies.
        if (li->timeout && li->timeout < AAS_Time()) {
            BotUnlinkLevelItem(li);
            BotReturnLevelItem(li);
        }
    }
    // entities can only be read once the navigation is initialised
    if (!itemconfig || !AAS_Initialized()) return;
    for (int ent = AAS_NextValidEntity(0); ent; ent = AAS_NextValidEntity(ent)) {
        aas_entityinfo_t entinfo;
        AAS_EntityInfo(ent, &entinfo);
        if (entinfo.type != ET_ITEM || !entinfo.modelindex) continue;
        // a moving item is placed once it has come to rest
        if (!BotSameOrigin(entinfo.origin, entinfo.lastorigin)) continue;

        levelitem_t *li;
        // After this search, and the one further down, li is null when nothing was found; the
        // tests that follow rely on it.
        for (li = levelitems; li; li = li->next)
            if (li->entitynum == ent) break;
        if (li) {
            if (itemconfig->iteminfo[li->iteminfo].modelindex == entinfo.modelindex) {
                if (!BotSameOrigin(li->origin, entinfo.origin)) BotPlaceLevelItem(li, entinfo.origin);
                continue;
            }
            // the entity shows another item now
            BotUnlinkLevelItem(li);
            // The entity then goes through the search below like one that was never bound.
            BotReturnLevelItem(li);
        }
        for (li = levelitems; li; li = li->next) {
            // Only unbound records qualify, so two entities cannot share one map item.
            if (li->entitynum || !BotLevelItemAllowed(li)) continue;
            if (itemconfig->iteminfo[li->iteminfo].modelindex != entinfo.modelindex) continue;
            // The record's place and the entity's may differ a little, for instance in height, so
            // anything under 30 units counts as the same item; farther off, the entity is treated
            // as dropped.
            if (Distance(li->origin, entinfo.origin) >= 30) continue;
            li->entitynum = ent;
            if (!BotSameOrigin(li->origin, entinfo.origin)) BotPlaceLevelItem(li, entinfo.origin);
            break;
        }
        if (li) continue;

        // a dropped item
        int kind;
        for (kind = 0; kind < itemconfig->numiteminfo; kind++)
            if (itemconfig->iteminfo[kind].modelindex == entinfo.modelindex) break;
        if (kind >= itemconfig->numiteminfo) continue;
        li = BotTakeLevelItem();
        if (!li) continue;
        li->entitynum = ent;
        li->iteminfo = kind;
        // ent is not 0 inside this loop, so with N = 40 entity 7 gets number 47, clear of the map
        // items 1 .. 40.
        li->number = numlevelitems + ent;
        BotPlaceLevelItem(li, entinfo.origin);
        // This needs the area BotPlaceLevelItem has just found. The record is not linked yet, so
        // it can go back to the pool without being unlinked.
        if (AAS_AreaHasJumpPad(li->goalareanum)) {
            BotReturnLevelItem(li);
            continue;
        }
        // A timeout other than 0 is also what marks the record as dropped for the goal flags, the
        // dropped weight and the 10-second avoid time.
        li->timeout = AAS_Time() + DROPPED_ITEM_LIFE;
        BotLinkLevelItem(li);
    }
}

// == goals from level items

void BotGoalName(int number, char *name, int size) {
    if (!itemconfig || !name || size < 1) return;
    for (levelitem_t *li = levelitems; li; li = li->next) {
        if (li->number != number) continue;
        V_strncpyz(name, itemconfig->iteminfo[li->iteminfo].name, size);
        return;
    }
    // An unknown number gives an empty name instead of leaving old text in the buffer.
    name[0] = 0;
}

int BotGetLevelItemGoal(int index, const char *name, bot_goal_t *goal) {
    if (!itemconfig || !name || !goal) return -1;
    levelitem_t *li = levelitems;
    // A negative index starts at the head, any other just behind the item with that number, so
    // passing the last result back steps through the items of one name. If items 1 and 3 match,
    // the calls return 3, then 1, then -1. An index no longer on the list also gives -1.
    if (index >= 0) {
        while (li && li->number != index) li = li->next;
        if (!li) return -1;
        li = li->next;
    }
    for (; li; li = li->next) {
        if (!BotLevelItemAllowed(li)) continue;
        const iteminfo_t *ii = &itemconfig->iteminfo[li->iteminfo];
        if (V_stricmp(name, ii->name)) continue;
        goal->areanum = li->goalareanum;
        VectorCopy(li->goalorigin, goal->origin);
        goal->entitynum = li->entitynum;
        VectorCopy(ii->mins, goal->mins);
        VectorCopy(ii->maxs, goal->maxs);
        goal->number = li->number;
        goal->flags = GFL_ITEM | (li->timeout ? GFL_DROPPED : 0);
        return li->number;
    }
    return -1;
}

// == set-up and shutdown

int BotSetupGoalAI(void) {
    g_gametype = (int)strtol(LibVarCreateString("g_gametype", "0"), nullptr, 10);  // the text keeps a sign
    const char *filename = LibVarCreateString("itemconfig", ITEMCONFIG_DEFAULT);
    itemconfig = BotReadItemConfig(filename);
    if (!itemconfig) {
        botimport.Print(PL_FATAL, "couldn't load item config\n");
        return BLR_ITEMCONFIG;
    }
    // BotBestItem reads this value anew at each choice, so a change takes effect without another
    // set-up.
    LibVarCreate("droppedweight", "1000");
    return BLR_OK;
}

void BotShutdownGoalAI(void) {
    // None of the later calls reads the configuration, so it can go first; the goal states hold
    // only indexes into it.
    BotFreeItemConfig();
    BotFreeLevelItems();
    BotFreeMapSpots();
    BotFreeAllGoalStates();
}
