// The library's own picture of every game entity: the state the game sends each frame, time-stamped
// and linked into the areas its box touches so that box traces collide with it, read back by the AI
// modules as aas_entityinfo_t.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_interface.h"
#include "include/game_records.h"

#include <string.h>

// Keeps one record per entity number in aasworld.entities, written by AAS_UpdateEntity and copied
// or read out by the accessors. An update stores the new state and renews the area links only when
// something affecting the entity's place or extent has changed. Stale handling takes three steps
// in order: mark all records invalid, let the updates set the present ones valid again, then
// unlink those still invalid. Updates need only loaded navigation data, whereas AAS_EntityInfo
// also needs the world to be initialised.
#define ET_MOVER 4

static int AAS_EntityInRange(int entnum) { return entnum >= 0 && entnum < aasworld.maxentities; }

// Compares exactly, without a tolerance, so even the smallest movement counts as a change and
// causes a relink.
static int AAS_VectorsDiffer(const vec3_t a, const vec3_t b) { return a[0] != b[0] || a[1] != b[1] || a[2] != b[2]; }

int AAS_UpdateEntity(int entnum, bot_entitystate_t *state) {
    if (!aasworld.loaded) {
        botimport.Print(PL_MESSAGE, "AAS_UpdateEntity: not loaded\n");
        return BLR_NOAASDATA;
    }
    if (!AAS_EntityInRange(entnum)) return BLR_BADENTITYNUM;
    aas_entity_t *ent = &aasworld.entities[entnum];
    // A null state takes the entity out of the areas but leaves the rest of its record as it was.
    if (!state) {
        AAS_UnlinkFromBSPLeaves(ent->leaves);
        AAS_UnlinkEntityAreas(ent->areas);
        ent->areas = nullptr;
        ent->leaves = 0;
        return BLR_OK;
    }
    // Has to be computed before updatetime is overwritten below: an update at 10.05 after one at
    // 10.0 gives an interval of 0.05.
    ent->i.updateinterval = aasworld.time - ent->i.updatetime;
    ent->i.type = state->type;
    ent->i.flags = state->flags;
    ent->i.updatetime = aasworld.time;
    // Saves the position of the previous update, so it must come before the new origin is stored
    // further down.
    VectorCopy(ent->i.origin, ent->i.lastorigin);
    VectorCopy(state->old_origin, ent->i.old_origin);
    ent->i.solid = state->solid;
    ent->i.groundent = state->groundent;
    ent->i.modelindex = state->modelindex;
    ent->i.modelindex2 = state->modelindex2;
    ent->i.frame = state->frame;
    ent->i.event = state->event;
    ent->i.eventParm = state->eventParm;
    ent->i.powerups = state->powerups;
    ent->i.weapon = state->weapon;
    ent->i.legsAnim = state->legsAnim;
    ent->i.torsoAnim = state->torsoAnim;
    ent->i.number = entnum;
    ent->i.valid = 1;
    // every entity is linked in the first frame after set-up
    int relink = aasworld.numframes == 1;
    if (ent->i.solid == ES_SOLID_MODEL) {
        // Turning a model changes its bounds, so new angles force a relink; the bounds are then
        // derived from the model and the stored angles.
        if (AAS_VectorsDiffer(state->angles, ent->i.angles)) {
            VectorCopy(state->angles, ent->i.angles);
            relink = 1;
        }
        vec3_t origin;
        AAS_ModelBounds(ent->i.modelindex, ent->i.angles, ent->i.mins, ent->i.maxs, origin);
    } else if (ent->i.solid == ES_SOLID_BOX) {
        // The box comes straight from the state and does not turn with the entity, so angles are
        // stored for this kind without causing a relink.
        if (AAS_VectorsDiffer(state->mins, ent->i.mins) || AAS_VectorsDiffer(state->maxs, ent->i.maxs)) {
            VectorCopy(state->mins, ent->i.mins);
            VectorCopy(state->maxs, ent->i.maxs);
            relink = 1;
        }
        VectorCopy(state->angles, ent->i.angles);
    }
    if (AAS_VectorsDiffer(state->origin, ent->i.origin)) {
        VectorCopy(state->origin, ent->i.origin);
        relink = 1;
    }
    // The existing links still match the box, so they are kept.
    if (!relink) return BLR_OK;
    if (entnum == ENTITYNUM_WORLD) return BLR_OK;  // the world is everywhere
    vec3_t absmins, absmaxs;
    VectorAdd(ent->i.origin, ent->i.mins, absmins);
    VectorAdd(ent->i.origin, ent->i.maxs, absmaxs);
    // The old links have to go before the new chain replaces the head in ent->areas; otherwise
    // they would stay in their areas with nothing left to find them by.
    AAS_UnlinkFromBSPLeaves(ent->leaves);
    AAS_UnlinkEntityAreas(ent->areas);
    ent->areas = AAS_LinkEntityPresenceBox(absmins, absmaxs, entnum, PT_NORMAL);
    ent->leaves = AAS_BSPLinkEntity(absmins, absmaxs, entnum, 0);
    return BLR_OK;
}

// On failure the caller's record is zeroed, so its valid field reads 0 and no old contents remain
// in it.
void AAS_EntityInfo(int entnum, aas_entityinfo_t *info) {
    if (!aasworld.initialized) {
        botimport.Print(PL_FATAL, "AAS_EntityInfo: aasworld not initialized\n");
        memset(info, 0, sizeof(aas_entityinfo_t));
        return;
    }
    if (!AAS_EntityInRange(entnum)) {
        botimport.Print(PL_FATAL, "AAS_EntityInfo: entnum %d out of range\n", entnum);
        memset(info, 0, sizeof(aas_entityinfo_t));
        return;
    }
    memcpy(info, &aasworld.entities[entnum].i, sizeof(aas_entityinfo_t));
}

// The entity's record, or none after the accessor's message for a number out of range.
static const aas_entity_t *AAS_EntityForAccessor(int entnum, const char *funcname) {
    if (!AAS_EntityInRange(entnum)) {
        botimport.Print(PL_FATAL, "%s: entnum %d out of range\n", funcname, entnum);
        return nullptr;
    }
    return &aasworld.entities[entnum];
}

int AAS_EntityModelindex(int entnum) {
    const aas_entity_t *ent = AAS_EntityForAccessor(entnum, "AAS_EntityModelindex");
    return ent ? ent->i.modelindex : 0;
}

int AAS_EntityType(int entnum) {
    if (!aasworld.initialized) return 0;
    const aas_entity_t *ent = AAS_EntityForAccessor(entnum, "AAS_EntityType");
    return ent ? ent->i.type : 0;
}

int AAS_EntityModelNum(int entnum) {
    if (!aasworld.initialized) return 0;
    const aas_entity_t *ent = AAS_EntityForAccessor(entnum, "AAS_EntityModelNum");
    return ent ? ent->i.modelindex : 0;
}

// The lowest-numbered mover with that model wins. When none matches, origin is left untouched, so
// the caller must check the result.
int AAS_MoverOriginByModel(int modelnum, vec3_t origin) {
    for (int i = 0; i < aasworld.maxentities; i++) {
        const aas_entity_t *ent = &aasworld.entities[i];
        if (ent->i.type == ET_MOVER && ent->i.modelindex == modelnum) {
            VectorCopy(ent->i.origin, origin);
            return 1;
        }
    }
    return 0;
}

// Begin with 0 and pass each result back in until 0 returns, which visits the valid entities from
// 1 upward. Entity 0 cannot be told apart from the end of the list.
int AAS_NextValidEntity(int entnum) {
    if (!aasworld.loaded) return 0;
    // Brings other negative numbers to -1 so that the loop starts at entity 0; -5 would otherwise
    // start it at index -4.
    if (entnum < 0) entnum = -1;
    if (entnum >= aasworld.maxentities) return 0;
    for (int i = entnum + 1; i < aasworld.maxentities; i++)
        if (aasworld.entities[i].i.valid) return i;
    return 0;
}

// Drops the chain heads without unlinking anything, so it fits only where the links themselves are
// being discarded or set up anew.
void AAS_ClearEntityAreaLinks(void) {
    for (int i = 0; i < aasworld.maxentities; i++) {
        aasworld.entities[i].areas = nullptr;
        aasworld.entities[i].leaves = 0;
    }
}

// Changes no links: an entity stays in its areas until AAS_UnlinkStaleEntities finds it still
// invalid.
void AAS_MarkEntitiesStale(void) {
    for (int i = 0; i < aasworld.maxentities; i++) {
        aasworld.entities[i].i.valid = 0;
        aasworld.entities[i].i.number = i;
    }
}

// Must run after the updates that follow AAS_MarkEntitiesStale; run directly after the marking, it
// would unlink every entity.
void AAS_UnlinkStaleEntities(void) {
    for (int i = 0; i < aasworld.maxentities; i++) {
        aas_entity_t *ent = &aasworld.entities[i];
        if (ent->i.valid) continue;
        AAS_UnlinkFromBSPLeaves(ent->leaves);
        AAS_UnlinkEntityAreas(ent->areas);
        ent->areas = nullptr;
        ent->leaves = 0;
    }
}
