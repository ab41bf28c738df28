// Speed of the bytecode interpreter: the test module's recursive fib and insertion sort run through
// VM_Call beside the same C++ compiled natively, with the ratio of the two printed per program (the
// goal: the interpreter within 25x of native). VRELL3_BENCH_TINY=1 makes the inputs tiny.
#include "tests/support/boot_fixture.h"
#include "tests/vm/testmod.h"
#include "tests/vm/testmod_bytecode.h"
#include "vm/vm.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

vm_t *bench_vm;
testModImage_t bench_image;  // the native side's memory
bool bench_wrong;            // a module result differed from the oracle: the program fails

int Bench_Pid(void) {
#ifdef _WIN32
    return 0;
#else
    return (int)getpid();
#endif
}

bool Bench_Tiny(void) { return getenv("VRELL3_BENCH_TINY") != NULL; }
int32_t Bench_FibN(void) { return Bench_Tiny() ? 12 : 25; }
int32_t Bench_SortCount(void) { return Bench_Tiny() ? 32 : TESTMOD_SORT_MAX; }

int32_t Bench_SystemCalls(int32_t *args) {
    if (args[0] == TESTMOD_TRAP_NESTED) return VM_Call(bench_vm, TESTMOD_FIB, args[1]);
    return 0;  // printing is not timed
}

// The library's DoNotOptimize of a variable may lose what was stored in it under GCC: results are
// checked by one more call after the timed loop.
void BM_FibInterpreted(benchmark::State &state) {
    int32_t n = Bench_FibN();
    for (auto _ : state) benchmark::DoNotOptimize(VM_Call(bench_vm, TESTMOD_FIB, n));
    if (VM_Call(bench_vm, TESTMOD_FIB, n) != TestMod_Fib(n)) {
        state.SkipWithError("the module's fib differs from the oracle");
        bench_wrong = true;
    }
}
BENCHMARK(BM_FibInterpreted)->Unit(benchmark::kMicrosecond);

void BM_FibNative(benchmark::State &state) {
    int32_t n = Bench_FibN();
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);  // no folding of the call into a constant
        benchmark::DoNotOptimize(TestMod_Fib(n));
    }
}
BENCHMARK(BM_FibNative)->Unit(benchmark::kMicrosecond);

void BM_SortInterpreted(benchmark::State &state) {
    int32_t count = Bench_SortCount();
    for (auto _ : state) benchmark::DoNotOptimize(VM_Call(bench_vm, TESTMOD_SORT, count, 1234));
    if (VM_Call(bench_vm, TESTMOD_SORT, count, 1234) != TestMod_Sort(&bench_image, count, 1234)) {
        state.SkipWithError("the module's sort differs from the oracle");
        bench_wrong = true;
    }
}
BENCHMARK(BM_SortInterpreted)->Unit(benchmark::kMicrosecond);

void BM_SortNative(benchmark::State &state) {
    int32_t count = Bench_SortCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(TestMod_Sort(&bench_image, count, 1234));
    }
}
BENCHMARK(BM_SortNative)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    // The engine's folder goes to a temporary place: scripts start benchmarks in the source tree.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vrell3_vm_bench_" + std::to_string(Bench_Pid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    Test_Boot("vm_bench", "// the benchmark's engine\n", NULL, "");
    std::string image, map;
    if (!TestMod_WriteBytecode(&image, &map, true)) {
        fprintf(stderr, "vm_bench: the test module did not assemble\n");
        return 1;
    }
    std::filesystem::create_directories(Test_BootGameDir() + "/vm");
    Test_WriteFile(Test_BootGameDir() + "/vm/testmod.vvm", image);
    Test_WriteFile(Test_BootGameDir() + "/vm/testmod.map", map);
    bench_vm = VM_Create("testmod", Bench_SystemCalls, VMI_INTERPRETED);
    if (!bench_vm) {
        fprintf(stderr, "vm_bench: vm/testmod.vvm did not load\n");
        return 1;
    }
    TestMod_InitImage(&bench_image);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char *programs[] = {"Fib", "Sort"};
    for (const char *p : programs) {
        std::string interpreted = std::string("BM_") + p + "Interpreted", native = std::string("BM_") + p + "Native";
        if (reporter.times.count(interpreted) && reporter.times.count(native) && reporter.times[native] > 0) {
            printf("%s: interpreter time relative to native: %.1fx (goal: 25x or less)\n", p,
                   reporter.times[interpreted] / reporter.times[native]);
        }
    }
    benchmark::Shutdown();
    VM_Free(bench_vm);
    std::error_code ec;
    std::filesystem::current_path(folder.parent_path(), ec);
    std::filesystem::remove_all(folder, ec);
    return bench_wrong ? 1 : 0;
}
