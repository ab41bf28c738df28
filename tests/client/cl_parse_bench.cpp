// Cost of the client's snapshot parsing against the cost of writing the same snapshots: a
// recorded stream of snapshots of 64 moving entities, each delta-coded from the one before as the
// server writes them (player state, then the merged entity lists), written and then parsed in
// the same run; the ratio is printed (goal: parsing no slower than writing).
// VRELL3_BENCH_TINY=1 makes the stream short.
#include "client/client.h"
#include "tests/support/core_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

const int ENTITIES = 64;

int Bench_Snapshots(void) { return getenv("VRELL3_BENCH_TINY") ? 8 : 256; }

struct benchFrame_t {
    playerState_t ps;
    entityState_t ents[ENTITIES];
};

std::vector<benchFrame_t> bench_frames;
std::vector<std::string> bench_stream;
double bench_seconds[2];  // writing, parsing: per snapshot

void Bench_Init(void) {
    static bool done;
    if (done) return;
    done = true;
    std::string root = Test_StartFileSystem("cl_parse_bench");
    Netchan_Init(1);
    CL_Init();
    Cvar_Set("cl_running", "0");
    bench_frames.resize(Bench_Snapshots() + 1);
    for (size_t f = 0; f < bench_frames.size(); f++) {
        benchFrame_t &fr = bench_frames[f];
        memset(&fr, 0, sizeof(fr));
        fr.ps.commandTime = 1000 + 50 * (int)f;
        fr.ps.origin[0] = (float)f;
        for (int i = 0; i < ENTITIES; i++) {
            entityState_t &e = fr.ents[i];
            e.number = i * 3 + 1;
            e.eType = 1;
            e.pos.trBase[0] = (float)(i * 40 + f * (i % 5));
            e.pos.trBase[1] = (float)(i * 7);
            e.origin[0] = e.pos.trBase[0];
            e.apos.trBase[1] = (float)((f * 3 + i) % 360);
            e.frame = (int)(f + i) % 20;
        }
    }
}

void Bench_Write(msg_t *msg, int f);

// The message code builds its Huffman tables at the first use: not inside a timed loop.
void Bench_WarmUp(void) {
    static byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    MSG_Bitstream(&msg);
    Bench_Write(&msg, 0);
}

// The snapshot of frame f delta-coded from frame f - 1 (or complete when f is 0).
void Bench_Write(msg_t *msg, int f) {
    MSG_WriteLong(msg, 0);
    MSG_WriteByte(msg, svc_snapshot);
    MSG_WriteLong(msg, bench_frames[f].ps.commandTime);
    MSG_WriteByte(msg, f ? 1 : 0);
    MSG_WriteByte(msg, 0);
    MSG_WriteByte(msg, 4);
    MSG_WriteLong(msg, -1);
    const benchFrame_t *from = f ? &bench_frames[f - 1] : NULL;
    MSG_WriteDeltaPlayerstate(msg, from ? &from->ps : NULL, &bench_frames[f].ps);
    for (int i = 0; i < ENTITIES; i++) {
        if (from) {
            MSG_WriteDeltaEntity(msg, &from->ents[i], &bench_frames[f].ents[i], false);
        } else {
            MSG_WriteDeltaEntity(msg, &cl.entityBaselines[bench_frames[f].ents[i].number], &bench_frames[f].ents[i], true);
        }
    }
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    MSG_WriteByte(msg, svc_end);
}

void BM_WriteSnapshots(benchmark::State &state) {
    Bench_Init();
    Bench_WarmUp();
    static byte data[MAX_MSGLEN];
    int n = Bench_Snapshots();
    double best = 1e9;
    for (auto _ : state) {
        bench_stream.clear();
        auto start = std::chrono::steady_clock::now();
        for (int f = 0; f <= n; f++) {
            msg_t msg;
            MSG_Init(&msg, data, sizeof(data));
            MSG_Bitstream(&msg);
            Bench_Write(&msg, f);
            bench_stream.emplace_back((const char *)data, msg.cursize);
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / (n + 1);
        if (s < best) best = s;
    }
    bench_seconds[0] = best;
}
BENCHMARK(BM_WriteSnapshots)->Unit(benchmark::kMicrosecond);

void BM_ParseSnapshots(benchmark::State &state) {
    Bench_Init();
    static byte data[MAX_MSGLEN];
    double best = 1e9;
    for (auto _ : state) {
        CL_ClearState();
        memset(&clc, 0, sizeof(clc));
        cls.state = CONN_ACTIVE;
        auto start = std::chrono::steady_clock::now();
        for (size_t f = 0; f < bench_stream.size(); f++) {
            msg_t msg;
            MSG_Init(&msg, data, sizeof(data));
            memcpy(data, bench_stream[f].data(), bench_stream[f].size());
            msg.cursize = (int)bench_stream[f].size();
            clc.serverMessageSequence = (int)f + 1;
            CL_ParseServerMessage(&msg);
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / bench_stream.size();
        if (s < best) best = s;
        if (!cl.snap.valid || cl.snap.numEntities != ENTITIES) state.SkipWithError("the stream did not parse");
    }
    bench_seconds[1] = best;
}
BENCHMARK(BM_ParseSnapshots)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (bench_seconds[0] > 0 && bench_seconds[1] > 0) {
        printf("64-entity delta snapshot: writing %.2f us, parsing %.2f us; parsing against writing: %.2fx "
               "(goal: 1x or more)\n",
               bench_seconds[0] * 1e6, bench_seconds[1] * 1e6, bench_seconds[0] / bench_seconds[1]);
    }
    benchmark::Shutdown();
    return 0;
}
