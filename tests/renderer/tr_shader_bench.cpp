// Speed of shader scripts: 2,000 generated shaders in ten script files (stages with maps, blends,
// colour waves, texture modifiers, deforms, surface parameters) read, squeezed and indexed at the
// registry's start and each then found by name (parsed and finished into its permanent record),
// beside one plain tokenising pass over the same text (the limit), with the ratio of the two
// printed (no goal is set: the figure is reported). The pictures the scripts name are made
// beforehand, so that image loading is not measured. VRELL3_BENCH_TINY=1 makes the scripts tiny.
#include "tests/renderer/shader_registry.h"
#include "tests/support/bench_clock.h"

#include <benchmark/benchmark.h>

#include <random>
#include <stdio.h>
#include <stdlib.h>

namespace {

bool Bench_Tiny(void) { return getenv("VRELL3_BENCH_TINY") != NULL; }

std::vector<std::string> bench_names;
std::vector<std::string> bench_texts;
volatile int bench_sink;

// One shader of one to three stages, the kinds a map's scripts hold.
std::string Bench_Shader(std::mt19937 &rng, const std::string &name) {
    static const char *images[] = {"img/red.tga", "img/green.tga", "img/blue.tga", "img/white.tga", "img/half.tga"};
    static const char *general[] = {"surfaceparm nomarks\n", "surfaceparm trans\n", "cull none\n", "vekeditorimage img/red.tga\n",
                                    "deformVertexes wave 100 sin 0 2 0 0.5\n", "nopicmip\n", "sort additive\n", ""};
    static const char *stage[] = {"blendfunc add\n", "blendfunc filter\n", "blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA\n",
                                  "rgbGen wave sin 0.5 0.5 0 1\n", "tcMod scroll 0.1 0.2\n", "tcMod scale 2 2\n",
                                  "rgbGen identity\n", "alphaFunc GE128\n", "tcGen environment\n", ""};
    std::string s = name + "\n{\n";
    s += general[rng() % 8];
    s += "// a comment the squeezing drops\n";
    int stages = 1 + (int)(rng() % 3);
    for (int i = 0; i < stages; i++) {
        s += "\t{\n\t\tmap ";
        s += i == 0 && rng() % 4 == 0 ? "$lightmap" : images[rng() % 5];
        s += "\n\t\t";
        s += stage[rng() % 10];
        s += "\t\t";
        s += stage[rng() % 10];
        s += "\t}\n";
    }
    return s + "}\n";
}

void Bench_Scripts(int count) {
    std::mt19937 rng(34);
    const int files = 10;
    bench_texts.assign(files, "");
    for (int i = 0; i < count; i++) {
        char name[64];
        snprintf(name, sizeof(name), "textures/bench/shader%04d", i);
        bench_names.push_back(name);
        bench_texts[i % files] += Bench_Shader(rng, name);
    }
    for (int f = 0; f < files; f++) {
        char file[64];
        snprintf(file, sizeof(file), "scripts/bench%02d.shader", f);
        RT_Files()[file].assign(bench_texts[f].begin(), bench_texts[f].end());
    }
}

double bench_seconds[2];  // per run: the registry, the tokenising pass

void BM_ParseAndFinish(benchmark::State &state) {
    benchClock_t timer;
    for (auto _ : state) {
        SH_RestartRegistry();
        for (const std::string &name : bench_names) bench_sink = R_FindShader(name.c_str(), 0, 1)->index;
    }
    timer.Stop(state, &bench_seconds[0]);
}
BENCHMARK(BM_ParseAndFinish)->Unit(benchmark::kMillisecond);

void BM_Tokenise(benchmark::State &state) {
    benchClock_t timer;
    for (auto _ : state) {
        int tokens = 0;
        for (const std::string &text : bench_texts) {
            const char *p = text.c_str();
            while (Com_ParseExt(&p, true)[0]) tokens++;
        }
        bench_sink = tokens;
    }
    timer.Stop(state, &bench_seconds[1]);
}
BENCHMARK(BM_Tokenise)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    SH_StartRenderer();
    int count = Bench_Tiny() ? 200 : 2000;
    Bench_Scripts(count);

    // every shader must come from its script
    SH_RestartRegistry();
    int defined = 0;
    for (const std::string &name : bench_names) defined += R_FindShader(name.c_str(), 0, 1)->explicitlyDefined;
    size_t bytes = 0;
    for (const std::string &text : bench_texts) bytes += text.size();
    printf("%d shaders in %d bytes of script, %d defined by their scripts\n", count, (int)bytes, defined);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (bench_seconds[1] > 0) {
        printf("parsing and finishing %d shaders against one tokenising pass over their text: %.2fx "
               "(goal: none set, reported)\n",
               count, bench_seconds[0] / bench_seconds[1]);
    }
    benchmark::Shutdown();
    return defined == count ? 0 : 1;
}
