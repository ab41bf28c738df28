// Mover entities as the movement AI sees them: which inline models are plats, bobbing platforms,
// doors and static brushes (from the map's entity text), the entity under a bot's feet, and where
// a mover's platform is now. The elevator and bobbing-platform movers ride on these.
#include "botlib/be_ai_move.h"
#include "botlib/be_interface.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

int modeltypes[MAX_MODELTYPES];

int BotModelType(int modelnum) { return modelnum >= 0 && modelnum < MAX_MODELTYPES ? modeltypes[modelnum] : 0; }

void BotSetBrushModelTypes(void) {
    memset(modeltypes, 0, sizeof(modeltypes));
    static const struct {
        const char *classname;
        int type;
    } kinds[] = {{"func_bobbing", MODELTYPE_FUNC_BOBBING},
                 {"func_plat", MODELTYPE_FUNC_PLAT},
                 {"func_door", MODELTYPE_FUNC_DOOR},
                 {"func_static", MODELTYPE_FUNC_STATIC}};
    char classname[128], model[128];
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
        if (!AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model))) continue;
        // inline models are written as a star and the number; a number too large for a long is
        // out of range like any other above the table
        long modelnum = model[0] ? strtol(model + 1, nullptr, 10) : 0;
        if (modelnum < 0 || modelnum >= MAX_MODELTYPES) {
            botimport.Print(PL_MESSAGE, "entity %s model number out of range\n", classname);
            continue;
        }
        for (auto &kind : kinds)
            if (!V_stricmp(classname, kind.classname)) modeltypes[modelnum] = kind.type;
    }
}

int BotEntityUnderFeet(const bot_movestate_t *ms) {
    vec3_t mins, maxs, origin, end;
    AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
    VectorCopy(ms->origin, origin);
    VectorCopy(ms->origin, end);
    end[2] -= 3;
    bot_trace_t trace;
    AAS_WorldTrace(&trace, origin, mins, maxs, end, ms->entitynum, CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
    if (!trace.startsolid && trace.ent != ENTITYNUM_WORLD && trace.ent != ENTITYNUM_NONE) return trace.ent;
    return -1;
}

static int BotMoverModel(const aas_reachability_t *reach) { return reach->facenum & 0x0000FFFF; }

// The model's bounds and the origin of the entity that moves it; 0 when no entity has the model.
static int BotMoverPlace(int modelnum, vec3_t mins, vec3_t maxs, vec3_t origin) {
    vec3_t angles = {0, 0, 0}, modelorigin;
    AAS_ModelBounds(modelnum, angles, mins, maxs, modelorigin);
    if (AAS_MoverOriginByModel(modelnum, origin)) return 1;
    botimport.Print(PL_MESSAGE, "no entity with model %d\n", modelnum);
    return 0;
}

int BotStandsOnMover(vec3_t origin, int entnum, const aas_reachability_t *reach) {
    int modelnum = BotMoverModel(reach);
    vec3_t mins, maxs, org;
    if (!BotMoverPlace(modelnum, mins, maxs, org)) return 0;
    for (int i = 0; i < 2; i++) {
        if (origin[i] > org[i] + maxs[i] + 16) return 0;
        if (origin[i] < org[i] + mins[i] - 16) return 0;
    }
    vec3_t start, end, boxmins = {-16, -16, -8}, boxmaxs = {16, 16, 8};
    VectorCopy(origin, start);
    start[2] += 24;
    VectorCopy(origin, end);
    end[2] -= 48;
    bot_trace_t trace;
    AAS_WorldTrace(&trace, start, boxmins, boxmaxs, end, entnum, CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
    if (trace.startsolid || trace.allsolid) return 0;
    if (trace.ent == ENTITYNUM_NONE || trace.ent < 0 || trace.ent >= botlibglobals.maxentities) return 0;
    return AAS_EntityModelNum(trace.ent) == modelnum;
}

int BotMoverIsDown(const aas_reachability_t *reach) {
    vec3_t mins, maxs, org;
    if (!BotMoverPlace(BotMoverModel(reach), mins, maxs, org)) return 0;
    return reach->start[2] > org[2] + maxs[2];  // the platform's top is below the ride's start
}

void BotMoverBottomCenter(const aas_reachability_t *reach, vec3_t bottomcenter) {
    int modelnum = BotMoverModel(reach);
    vec3_t angles = {0, 0, 0}, mins, maxs, origin;
    AAS_ModelBounds(modelnum, angles, mins, maxs, origin);
    if (!AAS_MoverOriginByModel(modelnum, origin)) botimport.Print(PL_MESSAGE, "no entity with model %d\n", modelnum);
    for (int i = 0; i < 3; i++) bottomcenter[i] = origin[i] + 0.5f * (mins[i] + maxs[i]);
    bottomcenter[2] = reach->start[2];
}

void BotFuncBobStartEnd(const aas_reachability_t *reach, vec3_t start, vec3_t end, vec3_t origin) {
    int modelnum = BotMoverModel(reach);
    if (!AAS_MoverOriginByModel(modelnum, origin)) {
        botimport.Print(PL_MESSAGE, "BotFuncBobStartEnd: no entity with model %d\n", modelnum);
        VectorClear(start);
        VectorClear(end);
        return;
    }
    vec3_t angles = {0, 0, 0}, mins, maxs, modelorigin, mid;
    AAS_ModelBounds(modelnum, angles, mins, maxs, modelorigin);
    for (int i = 0; i < 3; i++) mid[i] = 0.5f * (mins[i] + maxs[i]);
    VectorCopy(mid, start);
    VectorCopy(mid, end);
    // the spawn flags and the ride's two coordinates along the moving axis, 16 bits each
    int spawnflags = (int16_t)((uint32_t)reach->facenum >> 16);
    int startcoord = (int16_t)((uint32_t)reach->edgenum >> 16), endcoord = (int16_t)(reach->edgenum & 0xFFFF);
    int axis = spawnflags & 1 ? 0 : spawnflags & 2 ? 1 : 2;
    start[axis] = (float)startcoord;
    end[axis] = (float)endcoord;
    for (int i = 0; i < 3; i++) origin[i] = i == axis ? origin[i] + mid[i] : mid[i];
}
