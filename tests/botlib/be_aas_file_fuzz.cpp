// Fuzzes the navigation file loader with arbitrary bytes as "maps/fuzz.aas" (its checksum taken
// from the header, so that the lumps are read), then runs the first frame and a few queries on
// whatever loads: point areas, lines and boxes through the areas, presence-box traces, area info,
// an entity update and a travel time. Faults, hangs and blocks not given back are findings.
// Seeds: tests/botlib/be_aas_file_fuzz.seeds.
#include "botlib/be_aas_funcs.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/aas_builder.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fake_Install();
    FakeWorld_Install();
    fake.files["maps/fuzz.aas"] = std::string((const char *)data, size);
    char checksum[16];
    snprintf(checksum, sizeof(checksum), "%d", (int)Aasb_HeaderChecksum(data, size));
    LibVarSet("sv_mapChecksum", checksum);
    LibVarSet("max_aaslinks", "64");
    AAS_Setup();
    if (AAS_LoadMap("fuzz") == BLR_OK) {
        AAS_StartFrame(0.1f);
        int areas[8];
        vec3_t points[8];
        for (int a = 1; a < aasworld.numareas && a < 6; a++) {
            float *c = aasworld.areas[a].center, *o = aasworld.areas[a % (aasworld.numareas - 1) + 1].center;
            AAS_PointAreaNum(c);
            AAS_PointPresenceType(c);
            AAS_PointReachabilityAreaIndex(c);
            AAS_TraceAreas(c, o, areas, points, 8);
            AAS_TraceBoundingBox(c, o, PT_NORMAL, 0);
            AAS_BBoxAreas(aasworld.areas[a].mins, aasworld.areas[a].maxs, areas, 8);
            aas_areainfo_t info;
            AAS_AreaInfo(a, &info);
            bot_entitystate_t s = {};
            s.solid = ES_SOLID_BOX;
            VectorCopy(c, s.origin);
            s.maxs[0] = s.maxs[1] = s.maxs[2] = 8;
            AAS_UpdateEntity(a, &s);
            AAS_TravelTimeToGoalArea(a, c, a % (aasworld.numareas - 1) + 1, TF_WALK | TF_AIR);
        }
        AAS_StartFrame(0.2f);
    }
    AAS_Shutdown();
    LibVarFreeAll();
    if (!fake.open.empty() || !fake.blocks.empty()) abort();  // every file closed, every block back
    for (void *p : fake.hunk) free(p);  // the level's memory, released as the host would
    fake.hunk.clear();
    return 0;
}
