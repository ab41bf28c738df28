// Fuzzes the route cache reader: a good dump of a small routed world has its tail, from an offset
// the input's first two bytes give, replaced by the rest of the input (so headers, records and cut
// files all come up); the world is then loaded with it, routed between every pair of areas, walked
// and written back. Faults, hangs and blocks not given back are findings.
#include "botlib/be_aas_funcs.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/route_worlds.h"

#include <stdint.h>
#include <stdlib.h>

static void Fuzz_Route(void) {
    for (int from = 1; from < aasworld.numareas; from++) {
        for (int goal = 1; goal < aasworld.numareas; goal++) {
            AAS_TravelTimeToGoalArea(from, aasworld.areas[from].center, goal, TF_WALK | TF_AIR);
            aas_predictroute_t route;
            AAS_PredictRoute(&route, from, aasworld.areas[from].center, goal, TF_WALK | TF_AIR, 8, 0, 0, 0, 0, 0);
        }
    }
}

// Loads the world with whatever dump is in place, routes it and writes the dump again.
static std::string Fuzz_Run(const aasBuilt_t &b, const std::string &dump) {
    Fake_Install();
    Aasb_Install(b, "fuzz");
    fake.files["maps/fuzz.rcd"] = dump;
    LibVarSet("sv_mapChecksum", "0");
    AAS_Setup();
    std::string written;
    if (AAS_LoadMap("fuzz") == BLR_OK) {
        AAS_StartFrame(0.1f);
        Fuzz_Route();
        AAS_WriteRouteCache();
        written = fake.files["maps/fuzz.rcd"];
    }
    AAS_Shutdown();
    LibVarFreeAll();
    if (!fake.open.empty() || !fake.blocks.empty()) abort();  // every file closed, every block back
    for (void *p : fake.hunk) free(p);  // the level's memory, released as the host would
    fake.hunk.clear();
    return written;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const aasBuilt_t world = RouteWorld_DoorwayAndSideRoom();
    static const std::string good = Fuzz_Run(world, "");
    if (size < 2) return 0;
    size_t offset = (data[0] | data[1] << 8) % (good.size() + 1);
    Fuzz_Run(world, good.substr(0, offset) + std::string((const char *)data + 2, size - 2));
    return 0;
}
