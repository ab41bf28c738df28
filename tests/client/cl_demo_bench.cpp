// What the client-game module's calls and the screen cost in demo playback: a time demo of a
// generated demo (32 moving entities, one snapshot per frame) on the booted client with the
// recording renderer table, in frames per second, beside the parser alone taking the same
// snapshot messages, in the same run. VRELL3_BENCH_TINY=1 makes the demo short.
#include "tests/client/cl_demo_gen.h"
#include "tests/client/cl_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int ENTITIES = 32;
double bench_fps[2];  // time demo, parser alone
std::vector<std::string> bench_messages;  // the demo's snapshot messages

int Bench_Frames(void) { return getenv("VRELL3_BENCH_TINY") ? 20 : 2000; }

void Bench_Init(void) {
    static bool done;
    if (done) return;
    done = true;
    CLT_Boot("cl_demo_bench");
    std::string demo = CLT_GeneratedDemo(Bench_Frames(), ENTITIES, "benchmap");
    Test_WriteFile(Test_BootGameDir() + "/demos/bench.dm_68", demo);
    FS_Restart(0);
    // the records after the game state, for the parser alone
    size_t at = 0;
    for (int i = 0; at + 8 <= demo.size(); i++) {
        int32_t w[2];
        memcpy(w, demo.data() + at, 8);
        if (w[1] < 0) break;
        if (i > 0) bench_messages.push_back(demo.substr(at + 8, (size_t)w[1]));
        at += 8 + (size_t)w[1];
    }
}

void BM_TimeDemo(benchmark::State &state) {
    Bench_Init();
    double best = 0;
    int frames = 0;
    for (auto _ : state) {
        Cvar_Set("timedemo", "1");
        Cmd_ExecuteString("demo bench");
        if (!clc.demoplaying) {
            state.SkipWithError("the demo did not start");
            break;
        }
        frames = 0;
        auto start = std::chrono::steady_clock::now();
        while (cls.state != CONN_DISCONNECTED && frames < 10 * Bench_Frames()) {
            Sys_StubAdvanceClock(1);
            com_frameTime += 1;
            CL_Frame(1);
            frames++;
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (frames / s > best) best = frames / s;
    }
    bench_fps[0] = best;
    state.counters["frames"] = frames;
}
BENCHMARK(BM_TimeDemo)->Unit(benchmark::kMillisecond);

void BM_ParserAlone(benchmark::State &state) {
    Bench_Init();
    static byte data[MAX_MSGLEN];
    double best = 0;
    for (auto _ : state) {
        CL_ClearState();
        memset(&clc, 0, sizeof(clc));
        cls.state = CONN_ACTIVE;
        auto start = std::chrono::steady_clock::now();
        int sequence = 2;
        for (const std::string &m : bench_messages) {
            msg_t msg;
            MSG_Init(&msg, data, sizeof(data));
            memcpy(data, m.data(), m.size());
            msg.cursize = (int)m.size();
            clc.serverMessageSequence = sequence++;
            CL_ParseServerMessage(&msg);
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (bench_messages.size() / s > best) best = bench_messages.size() / s;
        if (!cl.snap.valid || cl.snap.numEntities != ENTITIES) state.SkipWithError("the snapshots did not parse");
    }
    cls.state = CONN_DISCONNECTED;
    bench_fps[1] = best;
}
BENCHMARK(BM_ParserAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // scripts start benchmarks in the source tree: the engine's folder goes elsewhere, one for each
    // run, since several may run side by side
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vrell3_cl_demo_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (bench_fps[0] > 0 && bench_fps[1] > 0) {
        printf("time demo of %d %d-entity snapshots: %.0f frames/s with the client-game module and the screen, "
               "%.0f snapshots/s for the parser alone; the parser against the whole frame: %.2fx\n",
               Bench_Frames() + 1, ENTITIES, bench_fps[0], bench_fps[1], bench_fps[1] / bench_fps[0]);
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::current_path(folder.parent_path(), ec);
    std::filesystem::remove_all(folder, ec);
    return 0;
}
