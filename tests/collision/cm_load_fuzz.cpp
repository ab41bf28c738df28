// Fuzzes loading a world map from a file in a base folder of its own, then asks the loaded world
// the queries that follow its indexes: leafs, contents, box walks, cluster rows, areas, portals
// and a few traces of points, boxes and capsules through every model. Bad maps end in the loader's drop errors; anything else that faults is a finding.
// Seeds: tests/collision/cm_load_fuzz.seeds.
#include "collision/cm_local.h"
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/sys_stub.h"

#include <stdio.h>
#include <filesystem>
#include <string>

static std::string fuzz_root;

static void Fuzz_Init(void) {
    if (!fuzz_root.empty()) return;
    fuzz_root = Test_StartFileSystem("cm_load_fuzz");
    std::filesystem::create_directories(fuzz_root + "/basev3/maps");
    // The whole budget takes seconds here: a small map that spends it would slow the campaign down
    // a hundredfold. A few dozen ordinary patches fit in this part, and the refusal is reached.
    cm_patchWorkLimit = MAX_PATCH_WORK / 256;
}

static volatile int fuzz_sink;

// What the loader accepted must describe memory it owns.
static void Fuzz_Query(void) {
    if (cm.numAreas > MAX_MAP_AREAS || cm.numClusters < 0) __builtin_trap();
    if (cm.vised && (int64_t)cm.clusterBytes * 8 < cm.numClusters) __builtin_trap();
    int sum = 0;
    for (int i = 0; i < cm.numLeafs && i < 64; i++) {
        int cluster = CM_LeafCluster(i), area = CM_LeafArea(i);
        if (cluster >= cm.numClusters || area >= cm.numAreas) __builtin_trap();
        const byte *row = CM_ClusterPVS(cluster);
        for (int c = 0; c < cm.numClusters && c < 256; c++) sum += row[c >> 3];
        byte mask[MAX_MAP_AREA_BYTES] = {};
        if (CM_WriteAreaBits(mask, area) > MAX_MAP_AREA_BYTES) __builtin_trap();
        if (area >= 0) CM_AdjustAreaPortalState(area, (area + 1) % cm.numAreas, 1);
        sum += CM_AreasConnected(area, 0);
    }
    vec3_t points[] = {{0, 0, 0}, {100, -50, 20}, {-1e6f, 3, 1e6f}, {64, 64, 64}};
    for (auto &p : points) {
        sum += CM_PointLeafnum(p);
        for (int m = 0; m < cm.numSubModels; m++) sum += CM_PointContents(p, m);
    }
    vec3_t mins = {-4096, -4096, -4096}, maxs = {4096, 4096, 4096};
    int leafs[1024], last;
    sum += CM_BoxLeafnums(mins, maxs, leafs, 1024, &last);
    cBrush_t *brushes[256];
    sum += CM_BoxBrushes(mins, maxs, brushes, 256);
    sum += CM_PointContents(points[0], CM_TempBoxModel(mins, maxs, 0));

    // a fixed handful of traces, so that a map's size bounds the time they take
    vec3_t bmins = {-15, -15, -24}, bmaxs = {15, 15, 32}, angles = {0, 90, 30};
    for (int m = 0; m < cm.numSubModels && m < 4; m++) {
        for (int i = 0; i < 4; i++) {
            trace_t t;
            const float *a = points[i], *b = points[(i + 1) & 3];
            CM_BoxTrace(&t, a, b, i & 1 ? bmins : NULL, i & 1 ? bmaxs : NULL, m, -1, i == 2);
            if (!(t.fraction >= 0 && t.fraction <= 1)) __builtin_trap();
            CM_BoxTrace(&t, a, a, bmins, bmaxs, m, -1, i == 3);
            CM_TransformedBoxTrace(&t, a, b, bmins, bmaxs, m, -1, points[3], angles, i & 1);
            sum += (int)t.fraction;
        }
    }
    trace_t t;
    CM_BoxTrace(&t, points[0], points[1], bmins, bmaxs, CM_TempBoxModel(mins, maxs, 1), -1, 1);
    fuzz_sink = sum;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Init();
    std::string path = fuzz_root + "/basev3/maps/fuzz.bsp";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    Fuzz_Run([] {  // no map may end the program
        int checksum;
        CM_LoadMap("maps/fuzz.bsp", 0, &checksum);
        Fuzz_Query();
    });
    CM_ClearMap();
    Hunk_Clear();
    Sys_StubTakeOutput();
    return 0;
}
