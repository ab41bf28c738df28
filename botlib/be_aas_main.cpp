// The navigation world's life cycle: set-up from BotLibSetup, the map load from BotLoadMap, the
// frame from BotStartFrame with the initialisation that may finish over several frames, shutdown,
// the navigation module's error printer and its slots of the export table.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Every step here works on this one world record. Setup sizes its entity array. A map load clears
// the initialized flag, drops the old route caches, reads the files and prepares settings, links
// and reachability. Each frame then advances the remaining initialisation until reachability is
// done, and that same frame runs clustering, the optional file write and routing before the flag
// is set. Shutdown frees what the modules hold and zeroes the record.
aas_world_t aasworld;

#define AAS_MAX_ENTITIES (1 << 16)  // keeps the entity array's size within an int

static libvar_t *saveroutingcache;  // read through its record every frame

// Text beyond 1023 characters is cut. The finished text goes out through "%s", so a percent sign
// in a map name is not read as a format.
void AAS_Error(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    botimport.Print(PL_FATAL, "%s", text);
}

int AAS_Loaded(void) { return aasworld.loaded; }
int AAS_Initialized(void) { return aasworld.initialized; }
float AAS_Time(void) { return aasworld.time; }

void AAS_MarkInitialized(void) {
    aasworld.initialized = 1;
    botimport.Print(PL_MESSAGE, "AAS initialized.\n");
}

// Projects the point onto the unit direction of the line without clamping to its ends. For a line
// from (0,0,0) to (10,0,0), the point (15,3,0) gives (15,0,0), beyond lineend.
void AAS_PointOnLineNearest(const vec3_t point, const vec3_t linestart, const vec3_t lineend, vec3_t out) {
    vec3_t dir, v;
    VectorSubtract(lineend, linestart, dir);
    VectorNormalize(dir);
    VectorSubtract(point, linestart, v);
    VectorMA(linestart, DotProduct(v, dir), dir, out);
}

int AAS_Setup(void) {
    aasworld.maxclients = (int)LibVarCreateValue("maxclients", "128");
    aasworld.maxentities = (int)LibVarCreateValue("maxentities", "1024");
    // Both limits must apply before the count is multiplied by the record size below.
    if (aasworld.maxentities < 0) aasworld.maxentities = 0;
    if (aasworld.maxentities > AAS_MAX_ENTITIES) aasworld.maxentities = AAS_MAX_ENTITIES;
    saveroutingcache = LibVarCreate("saveroutingcache", "0");
    // A repeated setup releases the previous array here, before its pointer is overwritten.
    BotFreeMemory(aasworld.entities);
    aasworld.entities = (aas_entity_t *)BotGetClearedHunkMemory(aasworld.maxentities * (int)sizeof(aas_entity_t));
    // Keeps the count in step with the array: without memory there are no entities.
    if (!aasworld.entities) aasworld.maxentities = 0;
    AAS_MarkEntitiesStale();
    aasworld.numframes = 0;
    return BLR_OK;
}

void AAS_Shutdown(void) {
    AltRoute_Shutdown();
    AAS_FreeReachabilityHeap();
    AAS_FreeBSPData();
    AAS_FreeRoutingCaches();
    AAS_FreeAreaEntityLists();
    AAS_FreeLinkHeap();
    AAS_FreeAASData();
    BotFreeMemory(aasworld.entities);
    // Must follow the frees, since it wipes the entity pointer along with everything else in the
    // record.
    memset(&aasworld, 0, sizeof(aasworld));
    saveroutingcache = nullptr;
    botimport.Print(PL_MESSAGE, "AAS shutdown.\n");
}

int AAS_LoadFiles(const char *mapname) {
    V_strncpyz(aasworld.mapname, mapname, sizeof(aasworld.mapname));
    AAS_ClearEntityAreaLinks();
    AAS_LoadBSPEntityText();
    char path[AAS_MAX_PATH + 16];
    // The path adds nine characters to the name ("abc" becomes "maps/abc.aas"), so it is measured
    // against the filename field before loading.
    snprintf(path, sizeof(path), "maps/%s.aas", aasworld.mapname);
    // a path the world cannot keep would be written back under another name
    if (strlen(path) >= sizeof(aasworld.filename)) {
        AAS_Error("can't open %s\n", path);
        return BLR_AASNOTOPENED;
    }
    int errnum = AAS_LoadAASFile(path);
    if (errnum != BLR_OK) return errnum;
    botimport.Print(PL_MESSAGE, "loaded %s\n", path);
    // Stored only after a successful load; AAS_ContinueInit writes the file back under this name.
    V_strncpyz(aasworld.filename, path, sizeof(aasworld.filename));
    return BLR_OK;
}

int AAS_LoadMap(const char *mapname) {
    // A null or empty name counts as success and leaves the current world untouched.
    if (!mapname || !*mapname) return BLR_OK;
    aasworld.initialized = 0;
    AAS_FreeRoutingCaches();
    int errnum = AAS_LoadFiles(mapname);
    if (errnum != BLR_OK) {
        // With both flags clear after a failed load, AAS_ContinueInit returns at once each frame.
        aasworld.loaded = 0;
        return errnum;
    }
    AAS_InitSettings();
    AAS_InitLinkHeap();
    AAS_InitAreaEntityLists();
    AAS_InitReachability();
    AltRoute_Init();
    return BLR_OK;
}

void AAS_ContinueInit(float time) {
    // Makes the steps below run to completion once per load.
    if (!aasworld.loaded || aasworld.initialized) return;
    if (AAS_ContinueInitReachability(time)) return;  // more work next frame
    AAS_InitClustering();
    if (aasworld.savefile || LibVarGetValue("forcewrite")) {
        // Optimizing comes before the write, so the file receives the reduced geometry.
        if (LibVarCreateValue("aasoptimize", "0")) AAS_Optimize();
        if (AAS_WriteAASFile(aasworld.filename)) botimport.Print(PL_MESSAGE, "%s written succesfully\n", aasworld.filename);
        else botimport.Print(PL_ERROR, "couldn't write %s\n", aasworld.filename);
    }
    AAS_InitRouting();
    AAS_MarkInitialized();
}

int AAS_StartFrame(float time) {
    aasworld.time = time;
    // Unlinking must precede marking: it acts on entities still stale from the previous frame's
    // marking. In the reverse order every entity would count as stale.
    AAS_UnlinkStaleEntities();
    AAS_MarkEntitiesStale();
    AAS_ContinueInit(time);
    // Reset after the initialisation, so routing work done there does not count towards this
    // frame's later queries.
    aasworld.frameroutingupdates = 0;
    if (botlibglobals.developer) {
        if (LibVarGetValue("showcacheupdates")) {
            AAS_PrintRoutingStats();
            LibVarSet("showcacheupdates", "0");
        }
        if (LibVarGetValue("showmemoryusage")) LibVarSet("showmemoryusage", "0");
        if (LibVarGetValue("memorydump")) LibVarSet("memorydump", "0");
    }
    // The pointer is null before setup and after shutdown. Setting the variable back to 0 makes
    // each request write the cache once.
    if (saveroutingcache && saveroutingcache->value) {
        AAS_WriteRouteCache();
        LibVarSet("saveroutingcache", "0");
    }
    aasworld.numframes++;
    return BLR_OK;
}

// == the navigation slots of the export table

void BotLib_InitAASExport(aas_export_t *aas) {
    // Only stores function pointers, so the table can be filled before any setup or map load.
    aas->AAS_EntityInfo = AAS_EntityInfo;
    aas->AAS_Initialized = AAS_Initialized;
    aas->AAS_PresenceTypeBoundingBox = AAS_PresenceTypeBoundingBox;
    aas->AAS_Time = AAS_Time;
    aas->AAS_PointAreaNum = AAS_PointAreaNum;
    aas->AAS_PointReachabilityAreaIndex = AAS_PointReachabilityAreaIndex;
    aas->AAS_TraceAreas = AAS_TraceAreas;
    aas->AAS_BBoxAreas = AAS_BBoxAreas;
    aas->AAS_AreaInfo = AAS_AreaInfo;
    aas->AAS_PointContents = AAS_PointContents;
    aas->AAS_NextBSPEntity = AAS_NextBSPEntity;
    aas->AAS_ValueForBSPEpairKey = AAS_ValueForBSPEpairKey;
    aas->AAS_VectorForBSPEpairKey = AAS_VectorForBSPEpairKey;
    aas->AAS_FloatForBSPEpairKey = AAS_FloatForBSPEpairKey;
    aas->AAS_IntForBSPEpairKey = AAS_IntForBSPEpairKey;
    aas->AAS_AreaReachability = AAS_AreaReachability;
    aas->AAS_TravelTimeToGoalArea = AAS_TravelTimeToGoalArea;
    aas->AAS_EnableRoutingArea = AAS_EnableRoutingArea;
    aas->AAS_PredictRoute = AAS_PredictRoute;
    aas->AAS_AlternativeRouteGoals = AAS_AlternativeRouteGoals;
    aas->AAS_Swimming = AAS_Swimming;
    aas->AAS_PredictClientMovement = AAS_PredictClientMovement;
}
