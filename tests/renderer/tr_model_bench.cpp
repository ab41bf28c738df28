// Speed of animated models: 500 model entities of a 192-vertex mesh of 10 frames, each between two
// frames, added to a scene, culled, lit (two dynamic lights) and tessellated with their vertexes
// and normals blended and a diffuse-lit shader through the back end over the recording GL, beside
// one plain pass that unpacks the same vertexes of one frame into the batch (the limit), with the
// ratio of the two printed (no goal is set: the figure is reported). VRELL3_BENCH_TINY=1 makes the
// scene tiny.
#include "tests/renderer/model_files.h"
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

const int ROWS = 12, COLS = 16, FRAMES = 10;
refExport_t *re;
std::vector<refEntity_t> ents;
modelBytes_t file;
double bench_seconds[2];  // per frame: the scene, the plain pass
sceneDef_t scene;

// A wobbling ball: ROWS x COLS vertexes, each frame a little differently squashed.
mfMesh_t Bench_Ball(void) {
    mfMesh_t m;
    m.name = "ball";
    m.numTags = 0;
    mfSurface_t s;
    s.name = "ball";
    s.shaders = {"bm"};
    s.numVerts = ROWS * COLS;
    for (int r = 0; r + 1 < ROWS; r++)
        for (int c = 0; c + 1 < COLS; c++) {
            int a = r * COLS + c;
            s.triangles.insert(s.triangles.end(), {a, a + COLS, a + 1, a + 1, a + COLS, a + COLS + 1});
        }
    for (int f = 0; f < FRAMES; f++) {
        float squash = 1 + 0.05f * f;
        m.frames.push_back({{-12, -12, -12}, {12, 12, 12}, {0, 0, 0}, 21, "f"});
        for (int r = 0; r < ROWS; r++)
            for (int c = 0; c < COLS; c++) {
                float lat = 3.14159f * r / (ROWS - 1), lng = 6.28318f * c / COLS;
                s.xyz.insert(s.xyz.end(), {10 * sinf(lat) * cosf(lng), 10 * sinf(lat) * sinf(lng), 10 / squash * cosf(lat)});
                s.normals.push_back(MF_Normal(c * 256 / COLS, r * 128 / (ROWS - 1)));
                if (f == 0) s.st.insert(s.st.end(), {(float)c / COLS, (float)r / ROWS});
            }
    }
    m.surfaces.push_back(s);
    return m;
}

void Bench_Start(int numEnts) {
    Test_InitCore();
    Com_InitHunkMemory();
    Sys_GlReset();
    SH_AddPictures();
    SH_Script("bench.shader", "bm { { map img/white.tga\nrgbGen lightingDiffuse\n} }\n");
    file = MF_WriteMesh(Bench_Ball());
    RT_Files()["models/ball.md3"] = file;
    refImport_t imports = RT_Imports();
    re = GetRefAPI(REF_API_VERSION, &imports);
    R_Register();
    glConfig_t config;
    re->BeginRegistration(&config);
    refHandle_t ball = re->RegisterModel("models/ball.md3");
    if (!ball) exit(1);
    std::mt19937 rng(37);
    auto coord = [&rng](float lo, float hi) { return lo + (hi - lo) * (float)(rng() % 10000) / 10000; };
    ents.resize(numEnts);
    for (refEntity_t &e : ents) {
        memset(&e, 0, sizeof(e));
        e.reType = RT_MODEL;
        e.modelHandle = ball;
        VectorSet(e.origin, coord(100, 1000), coord(-300, 300), coord(-200, 200));
        AxisClear(e.axis);
        e.frame = (int)(rng() % FRAMES);
        e.previousFrame = (e.frame + 1) % FRAMES;
        e.frameBlend = coord(0.1f, 0.9f);
    }
    scene.width = 640;
    scene.height = 480;
    scene.fieldOfViewX = 90;
    scene.fieldOfViewY = 73.74f;
    AxisClear(scene.viewAxis);
    scene.sceneFlags = RDF_NOWORLDMODEL;
}

void Bench_Frame(void) {
    re->BeginFrame(STEREO_CENTER);
    re->ClearScene();
    for (const refEntity_t &e : ents) re->AddRefEntityToScene(&e);
    vec3_t a = {300, 100, 50}, b = {600, -100, -50};
    re->AddLightToScene(a, 200, 1, 0.5f, 0.2f);
    re->AddLightToScene(b, 300, 0.2f, 0.5f, 1);
    re->RenderScene(&scene);
    re->EndFrame(NULL, NULL);
}

void BM_Models(benchmark::State &state) {
    benchClock_t timer;
    for (auto _ : state) Bench_Frame();
    timer.Stop(state, &bench_seconds[0]);
}
BENCHMARK(BM_Models)->Unit(benchmark::kMillisecond);

// Every entity's vertexes of its frame unpacked into the batch, nothing blended or lit.
void BM_PlainPass(benchmark::State &state) {
    const int numVerts = ROWS * COLS;
    const int ofsSurf = MF_Get32(file, 100), ofsXyz = ofsSurf + MF_Get32(file, ofsSurf + 100);
    const int16_t *xyz = (const int16_t *)(file.data() + ofsXyz);
    benchClock_t timer;
    for (auto _ : state) {
        for (const refEntity_t &e : ents) {
            const int16_t *v = xyz + e.frame * numVerts * 4;
            if (tess.numVertexes + numVerts >= SHADER_MAX_VERTEXES) tess.numVertexes = 0;
            for (int i = 0; i < numVerts; i++, v += 4)
                for (int j = 0; j < 3; j++) tess.xyz[tess.numVertexes + i][j] = v[j] * (1.0f / 64);
            tess.numVertexes += numVerts;
        }
        benchmark::DoNotOptimize(tess.xyz[0][0]);
    }
    tess.numVertexes = 0;
    timer.Stop(state, &bench_seconds[1]);
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    bool tiny = getenv("VRELL3_BENCH_TINY") != NULL;
    int numEnts = tiny ? 20 : 500;
    Bench_Start(numEnts);
    sys_gl.numDraws = 0;
    Bench_Frame();
    printf("%d model entities of %d vertexes: %d draws\n", numEnts, ROWS * COLS, sys_gl.numDraws);
    int drew = sys_gl.numDraws;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (bench_seconds[1] > 0) {
        printf("%d animated, lit model entities against one plain pass over their vertexes: %.2fx "
               "(goal: none set, reported)\n",
               numEnts, bench_seconds[0] / bench_seconds[1]);
    }
    benchmark::Shutdown();
    return drew > 0 ? 0 : 1;
}
