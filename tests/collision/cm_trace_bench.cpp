// Speed of box traces: player-sized boxes swept along fixed sets of segments through two generated
// worlds, through the world's tree and, beside it, by brute force over all the same brushes and
// patches (an inline model that lists them all), with the traces per second and the ratio printed
// (goals: 1M traces a second, the tree 20x faster than brute force). The synthetic world holds
// about 2,000 brushes scattered in a cube and a few patches; the map-shaped one rooms of walls,
// floors, stairs, pillars and crates with arches, pipes and columns as patches, its tree split
// along brush sides into small leafs. Both answers are compared on every segment first.
// VRELL3_BENCH_TINY=1 makes the worlds tiny.
#include "tests/collision/cm_fixture.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

namespace {

struct segment_t {
    vec3_t start, end;
};

vec3_t bench_mins = {-15, -15, -24}, bench_maxs = {15, 15, 32};
volatile float bench_sink;

bool Bench_Tiny(void) { return getenv("VRELL3_BENCH_TINY") != NULL; }

// The thread's processor time: the machines are shared, and time spent waiting for a processor is
// not the traces'.
double Bench_CpuSeconds(void) {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}


// Brushes in a 4096-unit cube, a third cut by slanted planes, and four curved patches; all of them
// a second time as model 1.
bwMapSpec_t Bench_Map(int brushes) {
    std::mt19937 rng(2024);
    auto uniform = [&](int lo, int hi) { return (float)(lo + (int)(rng() % (unsigned)(hi - lo + 1))); };
    bwMapSpec_t plan;
    plan.shaders = CMT_Shaders();
    plan.treeDepth = 11;  // about a leaf per brush
    plan.diagonalNode = false;  // a slanted node near the root would send every box down both sides
    for (int i = 0; i < brushes; i++) {
        float x = uniform(-2048, 1900), y = uniform(-2048, 1900), z = uniform(-2048, 1900);
        bwBrush_t b = CMT_Box(x, y, z, x + uniform(16, 256), y + uniform(16, 256), z + uniform(16, 256),
                              i % 7 == 3 ? CMT_WATER : CMT_SOLID);
        if (i % 3 == 0) {
            bwVec3_t through;
            for (int k = 0; k < 3; k++) through[k] = (b.mins[k] + b.maxs[k]) / 2;
            b.cuts.push_back(CMT_Plane(uniform(-9, 9), uniform(-9, 9), uniform(1, 9), through));
        }
        plan.brushes.push_back(b);
    }
    for (int p = 0; p < 4; p++) {
        float cx = uniform(-1500, 1500), cy = uniform(-1500, 1500), cz = uniform(-1500, 1500), r = 96;
        const float ring[9][2] = {{r, 0}, {r, r}, {0, r}, {-r, r}, {-r, 0}, {-r, -r}, {0, -r}, {r, -r}, {r, 0}};
        bwSurface_t s;
        s.shader = CMT_SOLID;
        s.width = 9;
        s.height = 3;
        for (int row = 0; row < 3; row++) {
            for (int c = 0; c < 9; c++) s.verts.push_back({cx + ring[c][0], cy + ring[c][1], cz + row * 128.0f});
        }
        plan.surfaces.push_back(s);
    }
    for (int i = 0; i < brushes; i++) {
        bwBrush_t b = plan.brushes[i];
        b.model = 1;
        plan.brushes.push_back(b);
    }
    for (int p = 0; p < 4; p++) {
        bwSurface_t s = plan.surfaces[p];
        s.model = 1;
        plan.surfaces.push_back(s);
    }
    return plan;
}

// Mostly the short moves of players and missiles, some long shots.
std::vector<segment_t> Bench_Segments(int count) {
    std::vector<segment_t> out;
    std::mt19937 rng(7);
    auto coord = [&](float range) { return ((float)(rng() % 20001) / 10000 - 1) * range; };
    for (int i = 0; i < count; i++) {
        segment_t s;
        float reach = i % 8 ? 200.0f : 2000.0f;
        for (int k = 0; k < 3; k++) {
            s.start[k] = coord(2048);
            s.end[k] = s.start[k] + coord(reach);
        }
        out.push_back(s);
    }
    return out;
}

// The world laid out as game maps are, with every world brush and patch a second time as model 1.
bwMapSpec_t Bench_MapShapedWorld(int rooms, int floors) {
    bwMapSpec_t plan = CMT_MapShapedWorld(11, rooms, rooms, floors);
    size_t brushes = plan.brushes.size(), surfaces = plan.surfaces.size();
    for (size_t i = 0; i < brushes; i++) {
        bwBrush_t b = plan.brushes[i];
        b.model = 1;
        plan.brushes.push_back(b);
    }
    for (size_t i = 0; i < surfaces; i++) {
        bwSurface_t p = plan.surfaces[i];
        p.model = 1;
        plan.surfaces.push_back(p);
    }
    return plan;
}

// Players in the rooms: walking moves, falls and the short traces to the ground below, and one in
// eight a long shot.
std::vector<segment_t> Bench_RoomSegments(int count, int rooms, int floors) {
    std::vector<segment_t> out;
    std::mt19937 rng(8);
    auto unit = [&] { return (float)(rng() % 10001) / 10000; };
    for (int i = 0; i < count; i++) {
        float ox = (float)(rng() % rooms) * CMT_ROOM, oy = (float)(rng() % rooms) * CMT_ROOM;
        float oz = (float)(rng() % floors) * CMT_STOREY;
        segment_t s;
        s.start[0] = ox + CMT_WALL + 16 + unit() * (CMT_ROOM - 2 * CMT_WALL - 32);
        s.start[1] = oy + CMT_WALL + 16 + unit() * (CMT_ROOM - 2 * CMT_WALL - 32);
        s.start[2] = oz + 25 + unit() * (CMT_STOREY - CMT_WALL - 58);
        float angle = unit() * 6.2831853f, reach = i % 8 == 0 ? 2000.0f : unit() * 200;
        float rise = i % 8 == 0 ? (unit() - 0.5f) * 1000 : (unit() - 0.5f) * 64;
        if (i % 4 == 1) {  // to the ground
            reach = 0;
            rise = -0.25f - unit() * 64;
        }
        s.end[0] = s.start[0] + cosf(angle) * reach;
        s.end[1] = s.start[1] + sinf(angle) * reach;
        s.end[2] = s.start[2] + rise;
        out.push_back(s);
    }
    return out;
}

struct benchWorld_t {
    const char *name;
    std::string file;
    std::vector<segment_t> segments;
    double seconds[2];  // per trace, of the last run through the tree and by brute force
};

benchWorld_t bench_worlds[2];
int bench_loaded = -1;

void Bench_LoadWorld(int w) {
    if (bench_loaded == w) return;
    CMT_LoadFile(bench_worlds[w].file);
    bench_loaded = w;
}

void Bench_Trace(benchmark::State &state, int w, clipHandle_t model) {
    Bench_LoadWorld(w);
    const std::vector<segment_t> &segments = bench_worlds[w].segments;
    size_t n = 0, count = segments.size();
    double begin = Bench_CpuSeconds();
    for (auto _ : state) {
        const segment_t &s = segments[n++ % count];
        trace_t t;
        CM_BoxTrace(&t, s.start, s.end, bench_mins, bench_maxs, model, CONTENTS_SOLID | CONTENTS_WATER, 0);
        bench_sink = t.fraction;
    }
    double took = Bench_CpuSeconds() - begin;
    if (state.iterations()) bench_worlds[w].seconds[model] = took / (double)state.iterations();
    state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_BoxTraceTree(benchmark::State &state) { Bench_Trace(state, 0, 0); }
BENCHMARK(BM_BoxTraceTree);

void BM_BoxTraceBruteForce(benchmark::State &state) { Bench_Trace(state, 0, 1); }
BENCHMARK(BM_BoxTraceBruteForce);

void BM_MapShapedTree(benchmark::State &state) { Bench_Trace(state, 1, 0); }
BENCHMARK(BM_MapShapedTree);

void BM_MapShapedBruteForce(benchmark::State &state) { Bench_Trace(state, 1, 1); }
BENCHMARK(BM_MapShapedBruteForce);

// The tree must give brute force's answers; returns how many differ. Where the sweep stops at its
// start, or two brushes meet it at one fraction, the first tested decides what else is reported,
// and brute force tests in another order: there only the fraction is compared.
int Bench_Compare(int w) {
    Bench_LoadWorld(w);
    int differ = 0, hits = 0;
    for (const segment_t &s : bench_worlds[w].segments) {
        trace_t tree, all;
        CM_BoxTrace(&tree, s.start, s.end, bench_mins, bench_maxs, 0, CONTENTS_SOLID | CONTENTS_WATER, 0);
        CM_BoxTrace(&all, s.start, s.end, bench_mins, bench_maxs, 1, CONTENTS_SOLID | CONTENTS_WATER, 0);
        if (tree.fraction != all.fraction || (tree.fraction > 0 && tree.startsolid != all.startsolid)) differ++;
        hits += tree.fraction < 1;
    }
    int patches = 0;
    for (int i = 0; i < cm.numSurfaces; i++) patches += cm.surfaces[i] != NULL;
    printf("%s: %d brushes, %d patches, %d nodes, %d leafs; %d of %d segments hit something, %d answers differ\n",
           bench_worlds[w].name, cm.numBrushes / 2, patches / 2, cm.numNodes, cm.numLeafs, hits,
           (int)bench_worlds[w].segments.size(), differ);
    return differ;
}

}  // namespace

int main(int argc, char **argv) {
    // scripts start benchmarks in the source tree: the engine's folder goes elsewhere
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "vrell3_cm_trace_bench";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    const bool tiny = Bench_Tiny();
    const int rooms = tiny ? 2 : 8, floors = tiny ? 1 : 2;
    bench_worlds[0] = {"synthetic world", BW_WriteFile(BW_BuildMap(Bench_Map(tiny ? 200 : 2000))),
                       Bench_Segments(tiny ? 256 : 8192), {0, 0}};
    bench_worlds[1] = {"map-shaped world", BW_WriteFile(BW_BuildMap(Bench_MapShapedWorld(rooms, floors))),
                       Bench_RoomSegments(tiny ? 256 : 8192, rooms, floors), {0, 0}};
    int differ = Bench_Compare(0) + Bench_Compare(1);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const benchWorld_t &w : bench_worlds) {
        double tree = w.seconds[0], brute = w.seconds[1];
        if (tree <= 0) continue;
        printf("%s: box traces per second through the tree: %.2fM, relative to 1M: %.2fx (goal: 1x or more)\n",
               w.name, 1e-6 / tree, 1e-6 / tree);
        if (brute > 0) {
            printf("%s: tree speed relative to brute force over all brushes: %.1fx (goal: 20x or more)\n", w.name,
                   brute / tree);
        }
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::current_path(folder.parent_path(), ec);
    std::filesystem::remove_all(folder, ec);  // the boot folder inside it too
    return differ ? 1 : 0;
}
