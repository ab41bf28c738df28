// Speed of the bit messages: Huffman-coded bytes written and read (MB/s of message bytes, printed
// against the goal of 150 MB/s each way), and the server's per-client snapshot work, 256 changing
// entities delta-coded into one message and read back. VRELL3_BENCH_TINY=1 selects tiny sizes, so
// that CI only keeps the programs working.
#include "common/common.h"
#include "tests/support/core_fixture.h"

#include <benchmark/benchmark.h>
#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <vector>

static bool Bench_Tiny(void) { return getenv("VRELL3_BENCH_TINY") != NULL; }

// The thread's processor time: the machines are shared, and time spent waiting for a processor is
// not the coder's.
static double Bench_CpuSeconds(void) {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static double bench_bytesPerSecond[2];  // of the last run writing and reading

// Bytes drawn as often as the fixed code expects them: the traffic it was built for.
static std::vector<byte> Bench_Bytes(int n) {
    MSG_InitHuffman();
    std::mt19937 rng(1);
    int total = msgHuff.compressor.root->weight;
    std::vector<byte> out(n);
    for (auto &b : out) {
        int r = (int)(rng() % total);
        int v = 0;
        while (r >= msgHuff.compressor.leaf[v]->weight) r -= msgHuff.compressor.leaf[v++]->weight;
        b = (byte)v;
    }
    return out;
}

static void BM_HuffmanWrite(benchmark::State &state) {
    const int n = Bench_Tiny() ? 256 : 12000;  // a full message's worth of bytes
    std::vector<byte> bytes = Bench_Bytes(n);
    static byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    double begin = Bench_CpuSeconds();
    for (auto _ : state) {
        MSG_Clear(&msg);
        for (byte b : bytes) MSG_WriteByte(&msg, b);
        benchmark::DoNotOptimize(msg.cursize);
    }
    double took = Bench_CpuSeconds() - begin;
    if (took > 0) bench_bytesPerSecond[0] = (double)state.iterations() * n / took;
    if (msg.overflowed) state.SkipWithError("overflowed");
    state.SetBytesProcessed(state.iterations() * (int64_t)n);
}
BENCHMARK(BM_HuffmanWrite);

static void BM_HuffmanRead(benchmark::State &state) {
    const int n = Bench_Tiny() ? 256 : 12000;
    std::vector<byte> bytes = Bench_Bytes(n);
    static byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    for (byte b : bytes) MSG_WriteByte(&msg, b);
    unsigned sum = 0;
    double begin = Bench_CpuSeconds();
    for (auto _ : state) {
        MSG_BeginReading(&msg);
        for (int i = 0; i < n; i++) sum += MSG_ReadByte(&msg);
    }
    double took = Bench_CpuSeconds() - begin;
    if (took > 0) bench_bytesPerSecond[1] = (double)state.iterations() * n / took;
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * (int64_t)n);
}
BENCHMARK(BM_HuffmanRead);

// Entities of a busy map: moving players and missiles, each snapshot changing positions, angles
// and now and then an animation or event.
struct benchSnapshots_t {
    std::vector<entityState_t> from, to;
};

static benchSnapshots_t Bench_Entities(void) {
    Test_InitCore();
    MSG_InitHuffman();
    const int count = Bench_Tiny() ? 16 : 256;
    benchSnapshots_t s;
    std::mt19937 rng(2);
    for (int i = 0; i < count; i++) {
        entityState_t e = {};
        e.number = i * 3;
        e.eType = (int)(rng() % 5);
        e.pos.trType = 2;
        e.pos.trTime = 100000;
        for (int k = 0; k < 3; k++) {
            e.pos.trBase[k] = (float)((int)(rng() % 4000) - 2000);
            e.pos.trDelta[k] = (float)((int)(rng() % 600) - 300);
        }
        e.apos.trBase[1] = (float)(rng() % 360);
        e.modelindex = (int)(rng() % 200);
        e.legsAnim = (int)(rng() % 32);
        s.from.push_back(e);
        e.pos.trTime += 50;
        for (int k = 0; k < 3; k++) e.pos.trBase[k] += (float)(rng() % 100) / 8.0f;
        e.apos.trBase[1] = (float)(rng() % 360) + 0.5f;
        if (rng() % 4 == 0) e.legsAnim ^= 128;
        if (rng() % 8 == 0) e.event = (int)(rng() % 60);
        s.to.push_back(e);
    }
    return s;
}

static void BM_WriteDeltaEntities(benchmark::State &state) {
    benchSnapshots_t s = Bench_Entities();
    static byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    for (auto _ : state) {
        MSG_Clear(&msg);
        for (size_t i = 0; i < s.to.size(); i++) MSG_WriteDeltaEntity(&msg, &s.from[i], &s.to[i], false);
        MSG_WriteBits(&msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    }
    if (msg.overflowed) state.SkipWithError("overflowed");
    state.counters["entities"] = (double)s.to.size();
    state.counters["bytes"] = msg.cursize;
}
BENCHMARK(BM_WriteDeltaEntities);

static void BM_ReadDeltaEntities(benchmark::State &state) {
    benchSnapshots_t s = Bench_Entities();
    static byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    for (size_t i = 0; i < s.to.size(); i++) MSG_WriteDeltaEntity(&msg, &s.from[i], &s.to[i], false);
    MSG_WriteBits(&msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    entityState_t got;
    for (auto _ : state) {
        MSG_BeginReading(&msg);
        for (size_t i = 0;; i++) {
            int number = MSG_ReadBits(&msg, GENTITYNUM_BITS);
            if (number == ENTITYNUM_NONE) break;
            MSG_ReadDeltaEntity(&msg, &s.from[i], &got, number);
        }
        benchmark::DoNotOptimize(got);
    }
    state.counters["entities"] = (double)s.to.size();
}
BENCHMARK(BM_ReadDeltaEntities);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const char *ways[2] = {"writing", "reading"};
    for (int i = 0; i < 2; i++) {
        double mb = bench_bytesPerSecond[i] / 1e6;
        if (mb <= 0) continue;
        printf("Huffman-coded bytes, %s: %.0f MB/s, relative to 150 MB/s: %.2fx (goal: 1x or more)\n", ways[i], mb,
               mb / 150);
    }
    benchmark::Shutdown();
    return 0;
}
