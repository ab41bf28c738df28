// Speed of the bytecode engines: the test module's recursive fib, insertion sort and float loop run
// through VM_Call interpreted and compiled beside the same C++ compiled natively, with the ratios
// printed per program (goals: the interpreter within 25x of native, compiled sort and float loops
// within 3x of native, compiled code at least 10x faster than the interpreter). Before them the difference suite runs on
// thousands of generated modules. VRELL3_BENCH_TINY=1 makes the inputs and the suite tiny.
#include "tests/support/boot_fixture.h"
#include "tests/vm/vm_difference.h"
#include "tests/vm/testmod.h"
#include "tests/vm/testmod_bytecode.h"
#include "vm/vm.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

vm_t *bench_vm;
vm_t *bench_compiled;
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
int32_t Bench_FloatN(void) { return Bench_Tiny() ? 50 : 20000; }
int Bench_Programs(void) { return Bench_Tiny() ? 20 : 3000; }

int32_t Bench_SystemCalls(int32_t *args) {
    if (args[0] == TESTMOD_TRAP_NESTED) return VM_Call(currentVM, TESTMOD_FIB, args[1]);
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

// Native fib makes every call as the module does: the compiler may neither fold the recursion
// into loops nor the input into a constant.
V_NOINLINE int32_t Bench_NativeFib(int32_t n) {
    if (n < 2) return n;
    int32_t a = Bench_NativeFib(n - 1), b = Bench_NativeFib(n - 2);
    __asm__("" : "+r"(a), "+r"(b));  // no accumulation into a loop
    return a + b;
}

void BM_FibNative(benchmark::State &state) {
    volatile int32_t input = Bench_FibN();
    for (auto _ : state) benchmark::DoNotOptimize(Bench_NativeFib(input));
    if (Bench_NativeFib(input) != TestMod_Fib(input)) {
        state.SkipWithError("the native fib differs from the oracle");
        bench_wrong = true;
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

void BM_FibCompiled(benchmark::State &state) {
    int32_t n = Bench_FibN();
    for (auto _ : state) benchmark::DoNotOptimize(VM_Call(bench_compiled, TESTMOD_FIB, n));
    if (VM_Call(bench_compiled, TESTMOD_FIB, n) != TestMod_Fib(n)) {
        state.SkipWithError("the compiled fib differs from the oracle");
        bench_wrong = true;
    }
}
BENCHMARK(BM_FibCompiled)->Unit(benchmark::kMicrosecond);

void BM_SortCompiled(benchmark::State &state) {
    int32_t count = Bench_SortCount();
    for (auto _ : state) benchmark::DoNotOptimize(VM_Call(bench_compiled, TESTMOD_SORT, count, 1234));
    if (VM_Call(bench_compiled, TESTMOD_SORT, count, 1234) != TestMod_Sort(&bench_image, count, 1234)) {
        state.SkipWithError("the compiled sort differs from the oracle");
        bench_wrong = true;
    }
}
BENCHMARK(BM_SortCompiled)->Unit(benchmark::kMicrosecond);

int32_t Bench_FloatBits(void) {
    float f = TestMod_Float(Bench_FloatN());
    int32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

void Bench_FloatOn(benchmark::State &state, vm_t *vm) {
    int32_t n = Bench_FloatN();
    for (auto _ : state) benchmark::DoNotOptimize(VM_Call(vm, TESTMOD_FLOAT, n));
    if (VM_Call(vm, TESTMOD_FLOAT, n) != Bench_FloatBits()) {
        state.SkipWithError("the module's float loop differs from the oracle");
        bench_wrong = true;
    }
}
void BM_FloatInterpreted(benchmark::State &state) { Bench_FloatOn(state, bench_vm); }
BENCHMARK(BM_FloatInterpreted)->Unit(benchmark::kMicrosecond);
void BM_FloatCompiled(benchmark::State &state) { Bench_FloatOn(state, bench_compiled); }
BENCHMARK(BM_FloatCompiled)->Unit(benchmark::kMicrosecond);

void BM_FloatNative(benchmark::State &state) {
    int32_t n = Bench_FloatN();
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(TestMod_Float(n));
    }
}
BENCHMARK(BM_FloatNative)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the closing ratios: the median of its repeated
// runs where they were repeated.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times, medians;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration) times[run.run_name.function_name] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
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
    // the difference suite, untimed, while the module slots are free
    int programs = Bench_Programs(), differ = 0;
    for (int seed = 1; seed <= programs; seed++) {
        std::string difference = VMT_Difference((uint32_t)seed);
        if (!difference.empty() && ++differ <= 5) fprintf(stderr, "vm_bench: %s\n", difference.c_str());
    }
    printf("difference suite: %d of %d generated modules agree interpreted and compiled\n", programs - differ, programs);
    if (differ) bench_wrong = true;
    Test_WriteFile(Test_BootGameDir() + "/vm/testmodc.vvm", image);
    bench_vm = VM_Create("testmod", Bench_SystemCalls, VMI_INTERPRETED);
    bench_compiled = VM_Create("testmodc", Bench_SystemCalls, VMI_COMPILED);
    if (!bench_vm || !bench_compiled) {
        fprintf(stderr, "vm_bench: vm/testmod.vvm did not load\n");
        return 1;
    }
    TestMod_InitImage(&bench_image);


    // the machine is shared: the programs take turns in repeated rounds and the medians count
    std::vector<char *> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=7", interleaving[] = "--benchmark_enable_random_interleaving=true";
    char minTime[] = "--benchmark_min_time=0.2";
    if (!Bench_Tiny()) args.insert(args.begin() + 1, {repetitions, interleaving, minTime});
    int count = (int)args.size();
    args.push_back(NULL);
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto &median : reporter.medians) reporter.times[median.first] = median.second;
    const char *names[] = {"Fib", "Sort", "Float"};
    for (const char *p : names) {
        std::string interpreted = std::string("BM_") + p + "Interpreted", native = std::string("BM_") + p + "Native";
        std::string compiled = std::string("BM_") + p + "Compiled";
        if (reporter.times.count(interpreted) && reporter.times.count(native) && reporter.times[native] > 0) {
            printf("%s: interpreter time relative to native: %.1fx (goal: 25x or less)\n", p,
                   reporter.times[interpreted] / reporter.times[native]);
        }
        if (reporter.times.count(compiled) && reporter.times.count(native) && reporter.times[native] > 0) {
            // fib's goal is its speed over the interpreter: its calls cost what the sandbox's checks cost
            printf("%s: compiled time relative to native: %.2fx (goal: %s)\n", p, reporter.times[compiled] / reporter.times[native],
                   strcmp(p, "Fib") ? "3x or less" : "none, calls against calls");
        }
        if (reporter.times.count(compiled) && reporter.times.count(interpreted) && reporter.times[compiled] > 0) {
            printf("%s: compiled speed relative to the interpreter: %.1fx (goal: 10x or more)\n", p,
                   reporter.times[interpreted] / reporter.times[compiled]);
        }
    }
    benchmark::Shutdown();
    VM_Free(bench_vm);
    VM_Free(bench_compiled);
    std::error_code ec;
    std::filesystem::current_path(folder.parent_path(), ec);
    std::filesystem::remove_all(folder, ec);
    return bench_wrong ? 1 : 0;
}
