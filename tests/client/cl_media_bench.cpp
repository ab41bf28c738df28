// Speed of the client's media paths against real time: a generated 512 x 512 RoQ cinematic decoded
// through the player's own entry points, as frames per second relative to its playback rate of 30
// (goal: at least 20x), and AVI capture of 640 x 480 frames (raw, and motion JPEG encoded as the
// renderer's back end does) with their sound, as frames per second relative to 30.
// VRELL3_BENCH_TINY=1 makes the cinematic and the captures a few frames long.
#include "tests/client/cl_fixture.h"
#include "tools/roqwrite/roq_write.h"

#include "renderer/tr_image_load.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool Bench_Tiny(void) { return getenv("VRELL3_BENCH_TINY") != NULL; }
int Bench_Frames(void) { return Bench_Tiny() ? 3 : 90; }

void Bench_Init(void) {
    static bool done;
    if (done) return;
    done = true;
    CLT_Boot("cl_media_bench");
    std::vector<uint8_t> movie = RW_GeneratedMovie(512, 512, Bench_Frames(), 7);
    std::filesystem::create_directories(Test_BootGameDir() + "/video");
    Test_WriteFile(Test_BootGameDir() + "/video/bench.roq", std::string(movie.begin(), movie.end()));
}

void BM_RoqDecode512(benchmark::State &state) {
    Bench_Init();
    int64_t frames = 0;
    for (auto _ : state) {
        int h = SCR_PlayCinematic("bench.roq", 0, 0, 640, 480, CIN_FLAG_SILENT);
        if (h < 0) {
            state.SkipWithError("the cinematic did not start");
            return;
        }
        int n = 0;
        for (cinStatus_t s = CIN_PLAYING; s != CIN_ENDED; n++) {
            Sys_StubAdvanceClock(34);
            s = CIN_RunCinematic(h);
            benchmark::DoNotOptimize(CIN_Frame(h, NULL, NULL));
        }
        if (n < Bench_Frames()) {
            state.SkipWithError("the cinematic ended early");
            return;
        }
        frames += Bench_Frames();
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_RoqDecode512)->Unit(benchmark::kMillisecond);

// A picture that changes from frame to frame, as the back end reads it (red, green, blue, alpha).
void Bench_Picture(byte *rgba, int frame) {
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            byte *p = rgba + (y * 640 + x) * 4;
            p[0] = (byte)(x + frame * 3), p[1] = (byte)(y ^ x), p[2] = (byte)(frame * 11 + y), p[3] = 255;
        }
    }
}

void Bench_Capture(benchmark::State &state, bool jpeg) {
    Bench_Init();
    clc.demoplaying = true;
    Cvar_Set("cl_aviFrameRate", "30");
    std::vector<byte> rgba(640 * 480 * 4), encoded(640 * 480 * 4);
    std::vector<int16_t> sound(735 * 2, 1000);
    int64_t frames = 0;
    for (auto _ : state) {
        if (!CL_OpenAVIForWriting("videos/bench.avi")) {
            state.SkipWithError("the capture did not open");
            return;
        }
        for (int f = 0; f < Bench_Frames(); f++) {
            state.PauseTiming();
            Bench_Picture(rgba.data(), f);
            state.ResumeTiming();
            int size;
            if (jpeg) {
                size = SaveJPGToBuffer(encoded.data(), 90, 640, 480, rgba.data());
            } else {
                for (int i = 0; i < 640 * 480; i++) {
                    encoded[i * 3] = rgba[i * 4 + 2], encoded[i * 3 + 1] = rgba[i * 4 + 1], encoded[i * 3 + 2] = rgba[i * 4];
                }
                size = 640 * 480 * 3;
            }
            CL_WriteAVIVideoFrame(encoded.data(), size);
            CL_WriteAVIAudioFrame((const byte *)sound.data(), (int)sound.size() * 2);
        }
        CL_CloseAVI();
        frames += Bench_Frames();
    }
    state.SetItemsProcessed(frames);
}
void BM_AviCaptureRaw640(benchmark::State &state) { Bench_Capture(state, false); }
void BM_AviCaptureJpeg640(benchmark::State &state) { Bench_Capture(state, true); }
BENCHMARK(BM_AviCaptureRaw640)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AviCaptureJpeg640)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's frames per second for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> fps;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) fps[run.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    // scripts start benchmarks in the source tree: the engine's folder goes elsewhere, one for each
    // run, since several may run side by side
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vrell3_cl_media_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct {
        const char *name, *what, *goal;
    } ratios[] = {
        {"BM_RoqDecode512", "RoQ decoding of a 512x512 cinematic relative to playback at 30 frames a second",
         " (goal: 20x or more)"},
        {"BM_AviCaptureRaw640", "raw AVI capture of 640x480 frames relative to 30 frames a second", " (goal: 1x or more)"},
        {"BM_AviCaptureJpeg640", "motion-JPEG AVI capture of 640x480 frames relative to 30 frames a second",
         " (goal: 1x or more)"},
    };
    for (const auto &r : ratios) {
        if (reporter.fps.count(r.name)) printf("%s: %.2fx%s\n", r.what, reporter.fps[r.name] / 30.0, r.goal);
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::current_path(folder.parent_path(), ec);
    std::filesystem::remove_all(folder, ec);
    return 0;
}
