// Speed of box traces: player-sized boxes swept along a fixed set of segments through a generated
// map of about 2,000 brushes and a few curved patches, through the world's tree and, beside it, by
// brute force over all the same brushes (an inline model that lists them all), with the traces per
// second and the ratio printed (goals: 1M traces a second, the tree 20x faster than brute force).
// Both answers are compared on every segment first. VRELL3_BENCH_TINY=1 makes the map tiny.
#include "tests/collision/cm_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdio.h>
#include <stdlib.h>

namespace {

struct segment_t {
    vec3_t start, end;
};

std::vector<segment_t> bench_segments;
vec3_t bench_mins = {-15, -15, -24}, bench_maxs = {15, 15, 32};
volatile float bench_sink;

bool Bench_Tiny(void) { return getenv("VRELL3_BENCH_TINY") != NULL; }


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
void Bench_Segments(int count) {
    std::mt19937 rng(7);
    auto coord = [&](float range) { return ((float)(rng() % 20001) / 10000 - 1) * range; };
    for (int i = 0; i < count; i++) {
        segment_t s;
        float reach = i % 8 ? 200.0f : 2000.0f;
        for (int k = 0; k < 3; k++) {
            s.start[k] = coord(2048);
            s.end[k] = s.start[k] + coord(reach);
        }
        bench_segments.push_back(s);
    }
}

double bench_seconds[2];  // per trace, of the last run through the tree and by brute force

void Bench_Trace(benchmark::State &state, clipHandle_t model) {
    size_t n = 0, count = bench_segments.size();
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const segment_t &s = bench_segments[n++ % count];
        trace_t t;
        CM_BoxTrace(&t, s.start, s.end, bench_mins, bench_maxs, model, CONTENTS_SOLID | CONTENTS_WATER, 0);
        bench_sink = t.fraction;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    if (state.iterations()) bench_seconds[model] = took.count() / (double)state.iterations();
    state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_BoxTraceTree(benchmark::State &state) { Bench_Trace(state, 0); }
BENCHMARK(BM_BoxTraceTree);

void BM_BoxTraceBruteForce(benchmark::State &state) { Bench_Trace(state, 1); }
BENCHMARK(BM_BoxTraceBruteForce);

}  // namespace

int main(int argc, char **argv) {
    // scripts start benchmarks in the source tree: the engine's folder goes elsewhere
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "vrell3_cm_trace_bench";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    int brushes = Bench_Tiny() ? 200 : 2000;
    CMT_Load(Bench_Map(brushes));
    Bench_Segments(Bench_Tiny() ? 256 : 8192);

    // the tree must give brute force's answers
    int differ = 0, hits = 0;
    for (const segment_t &s : bench_segments) {
        trace_t tree, all;
        CM_BoxTrace(&tree, s.start, s.end, bench_mins, bench_maxs, 0, CONTENTS_SOLID | CONTENTS_WATER, 0);
        CM_BoxTrace(&all, s.start, s.end, bench_mins, bench_maxs, 1, CONTENTS_SOLID | CONTENTS_WATER, 0);
        if (tree.fraction != all.fraction || tree.startsolid != all.startsolid) differ++;
        hits += tree.fraction < 1;
    }
    printf("map: %d brushes, %d nodes, %d leafs; %d of %d segments hit something, %d answers differ\n",
           cm.numBrushes / 2, cm.numNodes, cm.numLeafs, hits, (int)bench_segments.size(), differ);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    double tree = bench_seconds[0], brute = bench_seconds[1];
    if (tree > 0) {
        printf("box traces per second through the tree: %.2fM, relative to 1M: %.2fx (goal: 1x or more)\n",
               1e-6 / tree, 1e-6 / tree);
        printf("tree speed relative to brute force over all brushes: %.1fx (goal: 20x or more)\n", brute / tree);
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::current_path(folder.parent_path(), ec);
    std::filesystem::remove_all(folder, ec);  // the boot folder inside it too
    return differ ? 1 : 0;
}
