// Speed of whole-file loads from a pak: every member of a generated 2,000-member, 64 MB ".pk3" read
// through FS_ReadFile, beside plain zlib inflate of the same member data from memory, with the
// ratio of the two printed at the end (the goal: the file system within 0.8x of raw inflate).
// VRELL3_BENCH_TINY=1 makes the archive tiny, so that CI only keeps the program working.
#include "common/common.h"
#include "tests/support/core_fixture.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace fsys = std::filesystem;

namespace {

struct benchMember_t {
    std::string name;
    std::vector<byte> deflated;
    uint32_t size;
    uint32_t crc;
};

std::vector<benchMember_t> bench_members;
std::string bench_root;

bool Bench_Tiny(void) { return getenv("VRELL3_BENCH_TINY") != NULL; }

void Bench_Put16(std::vector<byte> &v, unsigned x) {
    v.push_back((byte)x);
    v.push_back((byte)(x >> 8));
}

void Bench_Put32(std::vector<byte> &v, uint32_t x) {
    Bench_Put16(v, x & 0xffff);
    Bench_Put16(v, x >> 16);
}

// Map-like data: words and numbers, deflating to about a third, as real content does.
std::vector<byte> Bench_Content(std::mt19937 &rng, int size) {
    static const char *words[] = {"{\n", "}\n", "\"classname\" ", "\"origin\" ", "brush ", "patchDef2 ", "( ", ") ",
                                  "textures/base/floor ", "0 ", "128 ", "-64 ", "0.5 ", "\n"};
    std::vector<byte> out;
    while ((int)out.size() < size) {
        const char *w = words[rng() % (sizeof(words) / sizeof(words[0]))];
        out.insert(out.end(), w, w + strlen(w));
        if (rng() % 4 == 0) {
            char num[16];
            snprintf(num, sizeof(num), "%u ", (unsigned)(rng() % 100000));
            out.insert(out.end(), num, num + strlen(num));
        }
    }
    out.resize(size);
    return out;
}

std::vector<byte> Bench_Deflate(const std::vector<byte> &in) {
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<byte> out(deflateBound(&zs, in.size()));
    zs.next_in = (Bytef *)in.data();
    zs.avail_in = (uInt)in.size();
    zs.next_out = out.data();
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Writes root/basev3/bench.pk3 and keeps the deflated members for the raw runs.
void Bench_MakePak(void) {
    const int count = Bench_Tiny() ? 200 : 2000;
    const int size = Bench_Tiny() ? 1024 : 64 * 1024 * 1024 / count;
    std::mt19937 rng(3);
    std::vector<byte> zip, central;
    for (int i = 0; i < count; i++) {
        benchMember_t m;
        char name[64];
        snprintf(name, sizeof(name), "maps/part%04d.map", i);
        m.name = name;
        std::vector<byte> data = Bench_Content(rng, size);
        m.size = (uint32_t)data.size();
        m.crc = (uint32_t)crc32(0, data.data(), (uInt)data.size());
        m.deflated = Bench_Deflate(data);

        uint32_t offset = (uint32_t)zip.size();
        Bench_Put32(zip, 0x04034b50);
        Bench_Put16(zip, 20), Bench_Put16(zip, 0), Bench_Put16(zip, 8), Bench_Put32(zip, 0);
        Bench_Put32(zip, m.crc), Bench_Put32(zip, (uint32_t)m.deflated.size()), Bench_Put32(zip, m.size);
        Bench_Put16(zip, (unsigned)m.name.size()), Bench_Put16(zip, 0);
        zip.insert(zip.end(), m.name.begin(), m.name.end());
        zip.insert(zip.end(), m.deflated.begin(), m.deflated.end());

        Bench_Put32(central, 0x02014b50);
        Bench_Put16(central, 20), Bench_Put16(central, 20), Bench_Put16(central, 0), Bench_Put16(central, 8);
        Bench_Put32(central, 0), Bench_Put32(central, m.crc), Bench_Put32(central, (uint32_t)m.deflated.size());
        Bench_Put32(central, m.size), Bench_Put16(central, (unsigned)m.name.size()), Bench_Put16(central, 0);
        Bench_Put16(central, 0), Bench_Put16(central, 0), Bench_Put16(central, 0), Bench_Put32(central, 0);
        Bench_Put32(central, offset);
        central.insert(central.end(), m.name.begin(), m.name.end());
        bench_members.push_back(std::move(m));
    }
    uint32_t centralOffset = (uint32_t)zip.size();
    zip.insert(zip.end(), central.begin(), central.end());
    Bench_Put32(zip, 0x06054b50);
    Bench_Put16(zip, 0), Bench_Put16(zip, 0), Bench_Put16(zip, count), Bench_Put16(zip, count);
    Bench_Put32(zip, (uint32_t)central.size()), Bench_Put32(zip, centralOffset), Bench_Put16(zip, 0);

#ifdef _WIN32
    int pid = 0;
#else
    int pid = (int)getpid();
#endif
    bench_root = (fsys::temp_directory_path() / ("vrell3_files_bench_" + std::to_string(pid))).string();
    fsys::create_directories(bench_root + "/basev3");
    FILE *f = fopen((bench_root + "/basev3/bench.pk3").c_str(), "wb");
    fwrite(zip.data(), 1, zip.size(), f);
    fclose(f);
}

void BM_FsReadFile(benchmark::State &state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const benchMember_t &m : bench_members) {
            void *buf;
            int len = FS_ReadFile(m.name.c_str(), &buf);
            if (len != (int)m.size) {
                state.SkipWithError("a member did not read back");
                return;
            }
            benchmark::DoNotOptimize(buf);
            FS_FreeFile(buf);
            bytes += len;
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FsReadFile)->Unit(benchmark::kMillisecond);

void BM_RawInflate(benchmark::State &state) {
    std::vector<byte> out(bench_members[0].size + 1);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const benchMember_t &m : bench_members) {
            z_stream zs;
            memset(&zs, 0, sizeof(zs));
            inflateInit2(&zs, -15);
            zs.next_in = (Bytef *)m.deflated.data();
            zs.avail_in = (uInt)m.deflated.size();
            zs.next_out = out.data();
            zs.avail_out = (uInt)out.size();
            int rc = inflate(&zs, Z_SYNC_FLUSH);
            inflateEnd(&zs);
            if (rc != Z_STREAM_END || zs.total_out != m.size) {
                state.SkipWithError("raw inflate failed");
                return;
            }
            benchmark::DoNotOptimize(out.data());
            bytes += m.size;
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RawInflate)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    Test_InitCore();
    Cvar_Get("com_hunkMegs", "128", CVAR_LATCH | CVAR_ARCHIVE);
    Com_InitHunkMemory();
    Bench_MakePak();
    Cvar_Set("fs_basepath", bench_root.c_str());
    Cvar_Set("fs_homepath", bench_root.c_str());
    FS_Startup(BASEGAME);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.times.count("BM_FsReadFile") && reporter.times.count("BM_RawInflate")) {
        printf("file system speed relative to raw inflate: %.2fx (goal: 0.8x or more)\n",
               reporter.times["BM_RawInflate"] / reporter.times["BM_FsReadFile"]);
    }
    benchmark::Shutdown();

    FS_Shutdown(true);
    std::error_code ec;
    fsys::remove_all(bench_root, ec);
    return 0;
}
