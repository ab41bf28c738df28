// Speed of the reachability computation: a generated world of 2000 areas (a grid of rooms whose
// floors rise and fall in steps, barriers and ledges, with pits to jump) computed from a file
// without reachabilities, against loading the file that computation wrote, links and clusters in
// it: the wait a user has once against the one every later start has. VRELL3_BENCH_TINY=1 makes
// the world small. Both are measured in processor time: the machines here are shared.
#include "botlib/be_aas_funcs.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/aas_builder.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <stdio.h>
#include <stdlib.h>

namespace {

bool Bench_Tiny(void) { return getenv("VRELL3_BENCH_TINY") != NULL; }

// Rooms of 64 x 64 in a grid; every fifth row is lower (a pit), the floors between climb in steps
// of 8 to 40 along x.
aasDesc_t Bench_World(int columns, int rows) {
    aasDesc_t d;
    for (int j = 0; j < rows; j++) {
        for (int i = 0; i < columns; i++) {
            float floor = j % 5 == 4 ? -256 : (float)(((i * 7 + j * 3) % 6) * 8);
            d.rooms.push_back(Aasb_Room(i * 64.0f, j * 64.0f, floor, i * 64.0f + 64, j * 64.0f + 64, 256));
        }
    }
    d.noreach = true;
    d.clusters = false;
    d.checksum = 4242;
    return d;
}

aasBuilt_t bench_world;
std::string bench_computed;  // the file the computation wrote
double bench_seconds[2];     // processor seconds of the last computation and the last load

void Bench_Install(const std::string &file) {
    Fake_Install();
    FakeWorld_Install();
    fakeWorld = bench_world.world;
    fake.files["maps/bench.aas"] = file;
    LibVarSet("sv_mapChecksum", "4242");
}

// Loads the map and runs frames until the navigation is initialised.
void Bench_LoadAndInitialise(void) {
    AAS_Setup();
    if (AAS_LoadMap("bench") != BLR_OK) abort();
    for (int frame = 0; !AAS_Initialized(); frame++) {
        if (frame > 100000) abort();
        AAS_StartFrame(0.1f * frame);
    }
}

void Bench_Finish(void) {
    AAS_Shutdown();
    LibVarFreeAll();
    for (void *p : fake.hunk) free(p);
    fake.hunk.clear();
}

void BM_ComputeReachability(benchmark::State &state) {
    for (auto _ : state) {
        Bench_Install(Aasb_File(bench_world));
        std::clock_t begin = std::clock();
        Bench_LoadAndInitialise();
        bench_seconds[0] = (double)(std::clock() - begin) / CLOCKS_PER_SEC;
        bench_computed = fake.files["maps/bench.aas"];
        state.counters["links"] = aasworld.reachabilitysize - 1;
        Bench_Finish();
    }
}
BENCHMARK(BM_ComputeReachability)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoadComputedFile(benchmark::State &state) {
    for (auto _ : state) {
        Bench_Install(bench_computed);
        std::clock_t begin = std::clock();
        Bench_LoadAndInitialise();
        bench_seconds[1] = (double)(std::clock() - begin) / CLOCKS_PER_SEC;
        Bench_Finish();
    }
}
BENCHMARK(BM_LoadComputedFile)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    int columns = Bench_Tiny() ? 10 : 50, rows = Bench_Tiny() ? 10 : 40;
    bench_world = Aasb_Build(Bench_World(columns, rows));
    printf("world: %d areas\n", columns * rows);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (bench_seconds[1] > 0)
        printf("reachability computation against loading the computed file: %.0fx (goal: none given; %.2f s "
               "against %.2f ms)\n",
               bench_seconds[0] / bench_seconds[1], bench_seconds[0], bench_seconds[1] * 1000);
    benchmark::Shutdown();
    return bench_computed.size() > AAS_HEADER_SIZE ? 0 : 1;
}
