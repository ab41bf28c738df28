// Speed of the scene pipeline: 20,000 generated polygons and sprites (the frame's 1,000 sprites,
// the rest quads of polygons over four shaders) added to a scene, rendered (view set-up, culling,
// sorting) and tessellated through the back end over the recording GL, beside one plain pass that
// copies the same vertexes into the batch (the limit), with the ratio of the two printed (no goal
// is set: the figure is reported). VRELL3_BENCH_TINY=1 makes the scene tiny.
#include "tests/renderer/shader_scripts.h"
#include "tests/renderer/tr_imports.h"
#include "tests/support/bench_clock.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_glimp.h"

#include <benchmark/benchmark.h>

#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// A fixed random scene is built once, drawn once to count its draws, and then timed against a bare
// copy of its vertexes. The globals here carry it all: Bench_Start fills the shaders, polygons,
// sprites and view, Bench_Frame submits them, and each benchmark leaves its time in bench_seconds
// for main to divide. Bench_Start must run before either benchmark, as both read the vertexes and
// the plain copy writes into the renderer's own batch.
refExport_t *re;
refHandle_t shaders[4], spriteShader;
std::vector<polyVertex_t> verts;
std::vector<refEntity_t> sprites;
int numPolys;
double bench_seconds[2];  // per frame: the scene, the plain copy
sceneDef_t scene;

void Bench_Start(int polys, int numSprites) {
    Test_InitCore();
    Com_InitHunkMemory();
    Sys_GlReset();
    SH_AddPictures();
    SH_Script("bench.shader", "b0 { { map img/red.tga\nrgbGen vertex\n} }\n"
                              "b1 { sort additive\n{ map img/green.tga\nblendFunc add\nrgbGen vertex\n} }\n"
                              "b2 { { map img/blue.tga\nrgbGen vertex\ntcMod scroll 0.1 0.2\n} }\n"
                              "b3 { { map img/white.tga\nrgbGen wave sin 0.5 0.5 0 1\n} }\n"
                              "spr { { map img/half.tga\nblendFunc blend\nrgbGen vertex\nalphaGen vertex\n} }\n");
    refImport_t imports = RT_Imports();
    re = GetRefAPI(REF_API_VERSION, &imports);
    R_Register();
    // The lists are sized to the scene before registration begins. A full list drops the polygons
    // that do not fit, and the timing would then cover less work than reported.
    Cvar_Set("r_maxpolys", std::to_string(polys).c_str());
    Cvar_Set("r_maxpolyverts", std::to_string(polys * 4).c_str());
    glConfig_t config;
    re->BeginRegistration(&config);
    for (int i = 0; i < 4; i++) shaders[i] = re->RegisterShaderNoMip(("b" + std::to_string(i)).c_str());
    spriteShader = re->RegisterShaderNoMip("spr");
    // The constant seed gives the same scene on every run, so timings can be compared.
    std::mt19937 rng(35);
    // The remainder is 0 to 9999, so the result reaches lo but stays below hi: coord(50, 1000)
    // with 5000 gives 525.
    auto coord = [&rng](float lo, float hi) { return lo + (hi - lo) * (float)(rng() % 10000) / 10000; };
    numPolys = polys;
    verts.resize(polys * 4);
    for (int i = 0; i < polys; i++) {
        float x = coord(50, 1000), y = coord(-400, 400), z = coord(-300, 300), s = coord(2, 20);
        // The corners lie in the plane across the view direction, so each quad faces the viewer;
        // the sign of each offset also picks texture coordinate 0 or 1.
        float yz[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
        for (int j = 0; j < 4; j++)
            verts[i * 4 + j] = {{x, y + yz[j][0], z + yz[j][1]}, {yz[j][0] > 0 ? 1.0f : 0, yz[j][1] > 0 ? 1.0f : 0},
                                {(byte)rng(), (byte)rng(), (byte)rng(), 255}};
    }
    sprites.resize(numSprites);
    for (auto &e : sprites) {
        memset(&e, 0, sizeof(e));
        e.reType = RT_SPRITE;
        VectorSet(e.origin, coord(50, 1000), coord(-400, 400), coord(-300, 300));
        e.radius = coord(2, 16);
        e.rotation = coord(0, 360);
        e.shaderOverride = spriteShader;
        memset(e.shaderColor, 200, 4);
    }
    scene.width = 640;
    scene.height = 480;
    scene.fieldOfViewX = 90;
    // This matches 90 degrees across at 640 by 480: twice the arctangent of 480/640 is 73.74.
    scene.fieldOfViewY = 73.74f;
    AxisClear(scene.viewAxis);
    // No map is loaded, and a scene without this flag would stop with an error about the missing
    // world.
    scene.sceneFlags = RDF_NOWORLDMODEL;
}

void Bench_Frame(void) {
    re->BeginFrame(STEREO_CENTER);
    re->ClearScene();
    // a call per shader run of polygons, as an effects system adds them
    const int run = 50;
    for (int i = 0; i < numPolys; i += run) {
        // The last run may be shorter than 50. With 19,000 polygons there are 380 calls, and the
        // shader changes with each one, so sorting has 95 separate runs per shader to bring
        // together.
        int n = numPolys - i < run ? numPolys - i : run;
        re->AddPolyToScene(shaders[(i / run) & 3], 4, &verts[i * 4], n);
    }
    for (const refEntity_t &e : sprites) re->AddRefEntityToScene(&e);
    re->RenderScene(&scene);
    re->EndFrame(NULL, NULL);
}

void BM_Scene(benchmark::State &state) {
    benchClock_t timer;
    for (auto _ : state) Bench_Frame();
    timer.Stop(state, &bench_seconds[0]);
}
BENCHMARK(BM_Scene)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State &state) {
    benchClock_t timer;
    for (auto _ : state) {
        int n = 0;
        for (const polyVertex_t &v : verts) {
            memcpy(tess.xyz[n], v.xyz, sizeof(v.xyz));
            memcpy(tess.texCoords[n][0], v.st, sizeof(v.st));
            memcpy(tess.vertexColors[n], v.modulate, 4);
            // The index wraps before the batch's end, so later vertexes overwrite earlier ones and
            // no write goes past the arrays.
            if (++n == SHADER_MAX_VERTEXES - 1) n = 0;
        }
        for (size_t i = 0; i < sprites.size() * 4; i++) {
            // Each sprite counts as 4 vertexes, the corners of its quad, but only its origin is
            // copied.
            VectorCopy(sprites[i / 4].origin, tess.xyz[n]);
            if (++n == SHADER_MAX_VERTEXES - 1) n = 0;
        }
        // Keeps the compiler from dropping copies whose results are not otherwise read.
        benchmark::DoNotOptimize(tess.xyz[0][0]);
    }
    timer.Stop(state, &bench_seconds[1]);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // Only the presence of the variable counts, not its value.
    bool tiny = getenv("VRELL3_BENCH_TINY") != NULL;
    int numSprites = tiny ? 100 : 1000;
    int polys = tiny ? 1000 : 20000 - numSprites;
    Bench_Start(polys, numSprites);
    // Cleared so that the count covers the next frame alone; it is saved below before the timed
    // frames run.
    sys_gl.numDraws = 0;
    Bench_Frame();
    printf("%d polygons and %d sprites: %d draws\n", polys, numSprites, sys_gl.numDraws);
    int drew = sys_gl.numDraws;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The time stays 0 when a command-line filter leaves out the plain copy, and the ratio would
    // then divide by zero.
    if (bench_seconds[1] > 0) {
        printf("a scene of %d polygons and sprites against one plain copy of their vertexes: %.2fx "
               "(goal: none set, reported)\n",
               polys + numSprites, bench_seconds[0] / bench_seconds[1]);
    }
    benchmark::Shutdown();
    // The exit status fails if the first frame drew nothing, since the timings would then mean
    // little.
    return drew > 0 ? 0 : 1;
}
