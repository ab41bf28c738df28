// Speed of the world walk: a generated world of 20,000 planar faces (small quads facing every way
// over a square of 8192 units, under a tree of 4096 leaves, without visibility rows) viewed from
// four points in one frame: marking, the walk with frustum culling and the adding of every
// surface that survives (the front end only: the back end is skipped), beside one plain pass
// per view that queues every surface of the world unculled (the limit), with the ratio printed
// (no goal is set: the figure is reported). VRELL3_BENCH_TINY=1 makes the world tiny.
#include "tests/renderer/tr_imports.h"
#include "tests/renderer/tr_world_fixture.h"
#include "tests/support/bench_clock.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_glimp.h"

#include <benchmark/benchmark.h>

#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

refExport_t *re;
double bench_seconds[2];  // per frame: the walk, the plain pass
int numFaces;
int lastDrawSurfs;

const float kEyes[4][6] = {
    // origin, then the yaw's cosine and sine
    {0, 0, 64, 1, 0, 0}, {-3000, -3000, 200, 0.7071f, 0.7071f, 0}, {3000, 0, 64, -1, 0, 0}, {0, 3500, 300, 0, -1, 0}};

std::string Bench_World(int faces) {
    bwMapSpec_t plan;
    for (int i = 0; i < 8; i++) plan.shaders.push_back({"textures/bench/" + std::to_string(i), 0, 1});
    std::mt19937 rng(36);
    auto coord = [&rng](float lo, float hi) { return lo + (hi - lo) * (float)(rng() % 10000) / 10000; };
    const bwVec3_t normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < faces; i++) {
        bwVec3_t c = {coord(-4096, 4096), coord(-4096, 4096), coord(0, 256)};
        const bwVec3_t &n = normals[i % 6];
        float s = coord(4, 24);
        // two axes across the normal: v = n x u, so that u x v points along n
        bwVec3_t u = {n[1] + n[2], n[2] + n[0], n[0] + n[1]};
        bwVec3_t v = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        for (int k = 0; k < 3; k++) u[k] *= s, v[k] *= s;
        plan.surfaces.push_back(RW_Quad(c, u, v, n, i % 8, -1));
    }
    plan.treeDepth = 12;
    plan.diagonalNode = false;
    plan.lightmaps.clear();
    return RW_MapFile(plan);
}

void Bench_Start(int faces) {
    Test_InitCore();
    Com_InitHunkMemory();
    Sys_GlReset();
    refImport_t imports = RT_Imports();
    re = GetRefAPI(REF_API_VERSION, &imports);
    R_Register();
    std::string file = Bench_World(faces);
    RT_Files()["maps/bench.bsp"].assign(file.begin(), file.end());
    glConfig_t config;
    re->BeginRegistration(&config);
    re->LoadWorld("maps/bench.bsp");
    numFaces = faces;
    Cvar_Set("r_skipBackEnd", "1");
}

void Bench_Frame(void) {
    re->BeginFrame(STEREO_CENTER);
    int total = 0;
    for (const float *eye : kEyes) {
        re->ClearScene();
        sceneDef_t fd = {};
        fd.width = 640;
        fd.height = 480;
        fd.fieldOfViewX = 90;
        fd.fieldOfViewY = 73.74f;
        VectorCopy(eye, fd.viewOrigin);
        VectorSet(fd.viewAxis[0], eye[3], eye[4], 0);
        VectorSet(fd.viewAxis[1], -eye[4], eye[3], 0);
        VectorSet(fd.viewAxis[2], 0, 0, 1);
        int before = tr.refdef.numDrawSurfs;
        re->RenderScene(&fd);
        total += tr.refdef.numDrawSurfs - before;
    }
    lastDrawSurfs = total;
    re->EndFrame(NULL, NULL);
}

void BM_WorldWalk(benchmark::State &state) {
    benchClock_t timer;
    for (auto _ : state) Bench_Frame();
    timer.Stop(state, &bench_seconds[0]);
}
BENCHMARK(BM_WorldWalk)->Unit(benchmark::kMillisecond);

// Every surface of the world queued as it stands, once per view.
void BM_PlainPass(benchmark::State &state) {
    static drawSurface_t out[MAX_DRAW_SURFACES];
    benchClock_t timer;
    for (auto _ : state) {
        int n = 0;
        for (int view = 0; view < 4; view++) {
            for (int i = 0; i < tr.world->numsurfaces; i++) {
                const msurface_t *s = &tr.world->surfaces[i];
                out[n & DRAW_SURFACE_MASK].key = (uint32_t)s->shader->sortedIndex << SORT_SHADER_SHIFT |
                                                 (uint32_t)ENTITYNUM_WORLD << SORT_ENTITY_SHIFT |
                                                 (uint32_t)s->fogIndex << SORT_FOG_SHIFT;
                out[n & DRAW_SURFACE_MASK].surface = s->data;
                n++;
            }
        }
        benchmark::DoNotOptimize(out[0].key);
    }
    timer.Stop(state, &bench_seconds[1]);
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    bool tiny = getenv("VRELL3_BENCH_TINY") != NULL;
    int faces = tiny ? 500 : 20000;
    Bench_Start(faces);
    Bench_Frame();
    printf("a world of %d faces in %d leaves, four views: %d draw surfaces\n", tr.world->numsurfaces,
           tr.world->numnodes - tr.world->numDecisionNodes, lastDrawSurfs);
    int drew = lastDrawSurfs;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (bench_seconds[1] > 0) {
        printf("the world walk of %d surfaces from four views against one plain pass over them per view: %.2fx "
               "(goal: none set, reported)\n",
               faces, bench_seconds[0] / bench_seconds[1]);
    }
    benchmark::Shutdown();
    return drew > 0 ? 0 : 1;
}
