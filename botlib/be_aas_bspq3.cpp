// The library's view of the engine's world: traces, contents and model bounds through the import
// record, and the map's entity text parsed into per-entity key/value lists for the modules that
// build reachabilities, movers and level items from map entities.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_interface.h"
#include "botlib/l_memory.h"
#include "botlib/l_script.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Slot 0 of the table is never filled, since entities are numbered from 1, so at most 2047
// entities fit.
#define MAX_BSPENTITIES 2048

typedef struct bsp_epair_s {
    char *key;
    char *value;
    struct bsp_epair_s *next;
} bsp_epair_t;

// numentities is 0 while nothing is parsed and 1 after text without entities; the lookups below
// reject every number in both states.
typedef struct bsp_world_s {
    int loaded;
    int entdatasize;  // with the terminator
    char *dentdata;
    int numentities;  // entities + 1: they are numbered from 1
    bsp_epair_t *epairs[MAX_BSPENTITIES];
} bsp_world_t;

static bsp_world_t bspworld;

// == world access

void AAS_WorldTrace(bot_trace_t *trace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent,
                    int contentmask) {
    botimport.Trace(trace, start, mins, maxs, end, passent, contentmask);
}

int AAS_PointContents(vec3_t point) { return botimport.PointContents(point); }

int AAS_EntityBoxCollision(int entnum, vec3_t start, vec3_t boxmins, vec3_t boxmaxs, vec3_t end, int contentmask,
                           bot_trace_t *trace) {
    bot_trace_t enttrace;
    botimport.EntityTrace(&enttrace, start, boxmins, boxmaxs, end, entnum, contentmask);
    if (enttrace.fraction < trace->fraction) {
        memcpy(trace, &enttrace, sizeof(bot_trace_t));
        return 1;
    }
    return 0;
}

void AAS_ModelBounds(int modelnum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin) {
    botimport.BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, origin);
}

// No leaf links are kept: AAS_BSPLinkEntity hands out 0 and there is nothing to release here.
void AAS_UnlinkFromBSPLeaves(int leaves) { (void)leaves; }

int AAS_BSPLinkEntity(vec3_t absmins, vec3_t absmaxs, int entnum, int modelnum) {
    (void)absmins, (void)absmaxs, (void)entnum, (void)modelnum;
    return 0;
}

// == map entities

// The lists are level memory, released with the level.
static void AAS_FreeBSPEntities(void) {
    memset(bspworld.epairs, 0, sizeof(bspworld.epairs));
    // A count of 0 makes AAS_CheckBSPEntityNum refuse every number, so lists dropped halfway
    // through a parse can't be reached.
    bspworld.numentities = 0;
}

static char *AAS_CopyString(const char *s) {
    size_t len = strlen(s);
    char *copy = (char *)BotGetHunkMemory((int)len + 1);
    if (copy) memcpy(copy, s, len + 1);
    return copy;
}

// Expects blocks of quoted key and value pairs between braces. A syntax error anywhere discards
// all entities, including those already read completely.
static void AAS_ParseBSPEntities(void) {
    // entdatasize counts the terminator, which is not part of the text to be read.
    lexer_t *lexer = Lex_LoadMemory(bspworld.dentdata, bspworld.entdatasize - 1, "entdata");
    if (!lexer) return;
    // A key and its value are neighbouring strings; joined as C joins literals, they would become
    // one token.
    Lex_SetFlags(lexer, LEX_NO_STRING_JOIN | LEX_NO_ESCAPES);
    bspworld.numentities = 1;
    token_t token;
    while (Lex_ReadToken(lexer, &token)) {
        if (strcmp(token.string, "{")) {
            Lex_Error(lexer, "invalid %s", token.string);
            AAS_FreeBSPEntities();
            Lex_Free(lexer);
            return;
        }
        // Unlike a syntax error, this keeps the entities read so far and goes on to the normal
        // cleanup.
        if (bspworld.numentities >= MAX_BSPENTITIES) {
            botimport.Print(PL_MESSAGE, "too many entities in BSP file\n");
            break;
        }
        int ent = bspworld.numentities++;
        bspworld.epairs[ent] = nullptr;
        // Tells a block ended by its brace from one cut off by the end of the text.
        int closed = 0;
        while (Lex_ReadToken(lexer, &token)) {
            if (!strcmp(token.string, "}")) {
                closed = 1;
                break;
            }
            if (token.type != TOKEN_STRING) {
                Lex_Error(lexer, "invalid %s", token.string);
                AAS_FreeBSPEntities();
                Lex_Free(lexer);
                return;
            }
            bsp_epair_t *epair = (bsp_epair_t *)BotGetClearedHunkMemory(sizeof(bsp_epair_t));
            Lex_StripDoubleQuotes(token.string);
            if (epair) epair->key = AAS_CopyString(token.string);
            // Also catches a failed allocation of the pair or its key: AAS_ValueForBSPEpairKey
            // compares every key in a list without a null test.
            if (!Lex_ExpectTokenType(lexer, TOKEN_STRING, 0, &token) || !epair || !epair->key) {
                AAS_FreeBSPEntities();
                Lex_Free(lexer);
                return;
            }
            Lex_StripDoubleQuotes(token.string);
            epair->value = AAS_CopyString(token.string);
            // Points at the key's own terminator, so a failed copy reads as an empty string and
            // needs no memory.
            if (!epair->value) epair->value = epair->key + strlen(epair->key);  // empty
            // Pairs go in at the head, so a list runs backwards through the text and the last of
            // two equal keys is the one found.
            epair->next = bspworld.epairs[ent];
            bspworld.epairs[ent] = epair;
        }
        if (!closed) {
            Lex_Error(lexer, "missing }");
            AAS_FreeBSPEntities();
            Lex_Free(lexer);
            return;
        }
    }
    Lex_Free(lexer);
}

int AAS_LoadBSPEntityText(void) {
    AAS_FreeBSPData();
    const char *text = botimport.BSPEntityData ? botimport.BSPEntityData() : nullptr;
    if (!text) text = "";
    bspworld.entdatasize = (int)strlen(text) + 1;
    bspworld.dentdata = (char *)BotGetClearedHunkMemory(bspworld.entdatasize);
    if (!bspworld.dentdata) {
        bspworld.entdatasize = 0;
        return 0;
    }
    memcpy(bspworld.dentdata, text, bspworld.entdatasize);
    AAS_ParseBSPEntities();
    // Set once the text is copied, even if parsing ended with no entities.
    bspworld.loaded = 1;
    return 0;
}

void AAS_FreeBSPData(void) {
    AAS_FreeBSPEntities();
    BotFreeMemory(bspworld.dentdata);
    // Also clears dentdata, so the freed pointer does not linger.
    memset(&bspworld, 0, sizeof(bspworld));
}

// Start with 0 and stop when 0 comes back: with two entities numentities is 3, and the calls give
// 1, 2, then 0.
int AAS_NextBSPEntity(int ent) {
    // the game module passes any number: none past the last one is incremented
    if (ent < 0 || ent >= bspworld.numentities - 1) return 0;
    return ent + 1;
}

int AAS_CheckBSPEntityNum(int ent) {
    if (ent <= 0 || ent >= bspworld.numentities) {
        botimport.Print(PL_MESSAGE, "bsp entity out of range\n");
        return 0;
    }
    return 1;
}

// The value is emptied before anything can fail, so with a positive size the caller gets a
// terminated string even when 0 is returned. A size of 0 only tests whether the key exists. Keys
// match case-sensitively.
int AAS_ValueForBSPEpairKey(int ent, const char *key, char *value, int size) {
    if (size > 0) value[0] = '\0';
    if (!AAS_CheckBSPEntityNum(ent)) return 0;
    for (bsp_epair_t *epair = bspworld.epairs[ent]; epair; epair = epair->next) {
        if (!strcmp(epair->key, key)) {
            if (size > 0) V_strncpyz(value, epair->value, size);
            return 1;
        }
    }
    return 0;
}

// The result says that the key exists, not that three numbers were read: "10 20" gives (10, 20, 0)
// and returns 1.
int AAS_VectorForBSPEpairKey(int ent, const char *key, vec3_t v) {
    char buf[128];
    VectorClear(v);
    if (!AAS_ValueForBSPEpairKey(ent, key, buf, sizeof(buf))) return 0;
    double v1 = 0, v2 = 0, v3 = 0;
    sscanf(buf, "%lf %lf %lf", &v1, &v2, &v3);
    v[0] = (float)v1;
    v[1] = (float)v2;
    v[2] = (float)v3;
    return 1;
}

// Text that is no number gives 0 and still returns 1; only a missing key or a bad entity number
// returns 0.
int AAS_FloatForBSPEpairKey(int ent, const char *key, float *value) {
    char buf[128];
    *value = 0;
    if (!AAS_ValueForBSPEpairKey(ent, key, buf, sizeof(buf))) return 0;
    *value = (float)atof(buf);
    return 1;
}

// Reads decimal digits up to the first other character: "12.7" gives 12 and "0x10" gives 0, both
// returning 1.
int AAS_IntForBSPEpairKey(int ent, const char *key, int *value) {
    char buf[128];
    *value = 0;
    if (!AAS_ValueForBSPEpairKey(ent, key, buf, sizeof(buf))) return 0;
    *value = (int)strtol(buf, nullptr, 10);
    return 1;
}
