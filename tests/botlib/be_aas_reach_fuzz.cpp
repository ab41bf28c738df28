// Fuzzes the reachability computation: arbitrary bytes as "maps/fuzz.aas" (its checksum taken from
// the header, so that the lumps are read), computed to the end whether or not it holds
// reachabilities, with a map whose entities make every entity builder run (a teleporter, a plat, a
// bobbing platform, jump pads, an item worth a rocket jump), then clustered, optimised and written.
// Bytes that begin with "ROOM" describe rooms instead (8 bytes each), which the test builder turns
// into a consistent file and world, so that the builders see real floors, walls, ladders and
// liquids. Faults, hangs and blocks not given back are findings. Seeds:
// tests/botlib/be_aas_reach_fuzz.seeds.
#include "botlib/aasfile.h"
#include "botlib/be_aas_funcs.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "include/game_records.h"

#include <sanitizer/asan_interface.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// The world writer, the box world's traces and the fake host are the test's, not the library's:
// their branches are no coverage to steer by, and counting them took a fifth of every input. What
// they include comes first, so that only their own functions go uncounted.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "tests/botlib/aas_builder.h"
#pragma clang attribute pop

// The pairwise pass is quadratic in the areas and each builder walks faces and edges: worlds
// larger than this would only make the target slow.
#define FUZZ_MAX_AREAS 96
#define FUZZ_MAX_INDEX 2048

static const char fuzz_entities[] =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n\"target\" \"d\"\n}\n"
    "{\n\"classname\" \"misc_teleporter_dest\"\n\"targetname\" \"d\"\n\"origin\" \"100 40 30\"\n\"angle\" \"90\"\n}\n"
    "{\n\"classname\" \"func_plat\"\n\"model\" \"*2\"\n}\n"
    "{\n\"classname\" \"func_bobbing\"\n\"model\" \"*2\"\n\"spawnflags\" \"1\"\n}\n"
    "{\n\"classname\" \"trigger_push\"\n\"model\" \"*1\"\n\"target\" \"t\"\n}\n"
    "{\n\"classname\" \"trigger_push\"\n\"model\" \"*2\"\n\"target\" \"d\"\n}\n"
    "{\n\"classname\" \"target_position\"\n\"targetname\" \"t\"\n\"origin\" \"200 60 180\"\n}\n"
    "{\n\"classname\" \"item_quad\"\n\"origin\" \"60 60 40\"\n}\n";

// Every builder looks at a room and its neighbours, so a few rooms side by side show what a larger
// world would; the test world's solid boxes, which every trace walks, grow with the cube of the
// rooms (24 rooms took half again as long per input as 16, for no more coverage).
#define FUZZ_MAX_ROOMS 16

// The reachability and clustering passes take tables of a fixed size (some 6 MB) for every map,
// however small: mapped fresh for each input and given back, they cost more than all the rest of
// a small world. Blocks that large wait for the next input asking for the same size, poisoned
// meanwhile, so that a use after they were freed is still caught.
#define FUZZ_REUSED_BLOCK (1 << 20)
static std::multimap<int, void *> fuzz_idleBlocks;
static std::map<void *, int> fuzz_reusedBlocks;

static void *Fuzz_GetMemory(int size) {
    if (size < FUZZ_REUSED_BLOCK) return Fake_GetMemory(size);
    void *p;
    auto idle = fuzz_idleBlocks.find(size);
    if (idle != fuzz_idleBlocks.end()) {
        p = idle->second;
        fuzz_idleBlocks.erase(idle);
        ASAN_UNPOISON_MEMORY_REGION(p, size);
    } else {
        p = malloc(size);
    }
    fuzz_reusedBlocks[p] = size;
    fake.blocks.insert(p);
    return p;
}

static void Fuzz_FreeMemory(void *p) {
    auto reused = fuzz_reusedBlocks.find(p);
    if (reused == fuzz_reusedBlocks.end()) return Fake_FreeMemory(p);
    if (!fake.blocks.erase(p)) abort();
    ASAN_POISON_MEMORY_REGION(p, reused->second);
    fuzz_idleBlocks.emplace(reused->second, p);
    fuzz_reusedBlocks.erase(reused);
}

static bool Fuzz_Overlap(const aasRoom_t &a, const aasRoom_t &b) {
    for (int i = 0; i < 3; i++)
        if (!(a.mins[i] < b.maxs[i] && b.mins[i] < a.maxs[i])) return false;
    return true;
}

// "ROOM", then per room: x, y, z (signed, in 16, 16 and 8 units), its size (1-16 of the same units),
// its flags (water, lava, ladder, no floor, teleporter, jump pad, crouch only) and a spare byte.
// Rooms overlapping an earlier one are left out.
static bool Fuzz_Rooms(const uint8_t *data, size_t size, aasBuilt_t *built) {
    if (size < 4 || memcmp(data, "ROOM", 4)) return false;
    aasDesc_t d;
    for (size_t p = 4; p + 8 <= size && d.rooms.size() < FUZZ_MAX_ROOMS; p += 8) {
        const uint8_t *r = data + p;
        aasRoom_t room = Aasb_Room((int8_t)r[0] * 16.0f, (int8_t)r[1] * 16.0f, (int8_t)r[2] * 8.0f, 0, 0, 0);
        room.maxs = {room.mins[0] + (r[3] % 16 + 1) * 16.0f, room.mins[1] + (r[4] % 16 + 1) * 16.0f,
                     room.mins[2] + (r[5] % 16 + 1) * 8.0f};
        int flags = r[6];
        if (flags & 1) room.contents |= AC_WATER;
        if (flags & 2) room.contents |= AC_LAVA;
        if (flags & 4) room.ladder = r[7] % 4;
        if (flags & 8) room.floor = false;
        if (flags & 16) room.contents |= AC_TELEPORTER;
        if (flags & 32) room.contents |= AC_JUMPPAD;
        if (flags & 64) room.presencetype = PT_CROUCH;
        if (flags & 128) room.ladderfloor = true;
        bool overlaps = false;
        for (auto &o : d.rooms) overlaps = overlaps || Fuzz_Overlap(room, o);
        if (!overlaps) d.rooms.push_back(room);
    }
    if (d.rooms.empty()) return false;
    d.noreach = true;
    d.clusters = false;
    *built = Aasb_Build(d);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fake_Install();
    botimport.GetMemory = Fuzz_GetMemory;
    botimport.FreeMemory = Fuzz_FreeMemory;
    FakeWorld_Install();
    fakeEntities = fuzz_entities;
    fakeModels.resize(3);
    fakeModels[1] = {{0, 0, 0}, {64, 64, 16}};
    fakeModels[2] = {{64, 0, -8}, {128, 64, 64}};
    fakeWorld.push_back({{-4096, -4096, -4096}, {4096, 4096, 0}, CONTENTS_SOLID, ENTITYNUM_WORLD});
    fakeWorld.push_back({{0, 0, 0}, {32, 32, 32}, CONTENTS_WATER, ENTITYNUM_WORLD});
    aasBuilt_t built;
    char checksum[16];
    if (Fuzz_Rooms(data, size, &built)) {
        fakeWorld.clear();
        fakeWorld = built.world;
        fake.files["maps/fuzz.aas"] = Aasb_File(built);
        snprintf(checksum, sizeof(checksum), "0");
    } else {
        fake.files["maps/fuzz.aas"] = std::string((const char *)data, size);
        snprintf(checksum, sizeof(checksum), "%d", (int)Aasb_HeaderChecksum(data, size));
    }
    LibVarSet("sv_mapChecksum", checksum);
    LibVarSet("max_aaslinks", "256");
    LibVarSet("forcereachability", "1");
    LibVarSet("grapplereach", "1");
    LibVarSet("aasoptimize", size & 1 ? "1" : "0");
    // no entity is ever linked here, and every frame of the computation walks all the slots
    LibVarSet("maxentities", "64");
    AAS_Setup();
    if (AAS_LoadMap("fuzz") == BLR_OK) {
        if (aasworld.numareas <= FUZZ_MAX_AREAS && aasworld.faceindexsize <= FUZZ_MAX_INDEX &&
            aasworld.edgeindexsize <= FUZZ_MAX_INDEX) {
            for (int frame = 0; frame < 4096 && !AAS_Initialized(); frame++) AAS_StartFrame(0.1f * frame);
            if (AAS_Initialized() && aasworld.numareas > 1) {
                vec3_t goal, mins = {-8, -8, -8}, maxs = {8, 8, 8};
                AAS_BestReachableArea(aasworld.areas[1].center, mins, maxs, goal);
                AAS_BestJumpPadAreaForBox(aasworld.areas[1].center, mins, maxs);
                AAS_ShowReachability(&aasworld.reachability[aasworld.reachabilitysize - 1]);
                AAS_ShowAreaPolygons(1, 1, 0);
                AAS_ClearDebugLines();
                AAS_ClearDebugPolygons();
            }
        }
    }
    AAS_Shutdown();
    LibVarFreeAll();
    if (!fake.open.empty() || !fake.blocks.empty()) abort();  // every file closed, every block back
    for (void *p : fake.hunk) free(p);
    fake.hunk.clear();
    return 0;
}
