// Fuzzes reading WAV files: the chunk walk and format checks, loading and resampling into the
// sample pool, and streaming the file as music through the mixer, from a file in a base folder of
// its own. Refusals are expected; a fault, or a sound the pool does not hold whole, is a finding.
// Seeds: tests/sound/snd_wav_fuzz.seeds (written by this program with the project's WAV writer).
#include "sound/snd_local.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_snd.h"
#include "tests/support/sys_stub.h"
#include "tools/wavwrite/wav_write.h"

#include <filesystem>
#include <stdio.h>
#include <stdlib.h>
#include <string>

static std::string fuzz_root;

static void Fuzz_WriteSeeds(const char *dir) {
    std::vector<int16_t> ramp;
    for (int i = 0; i < 3000; i++) ramp.push_back((int16_t)(i * 23));
    std::vector<wwWav_t> seeds(8);
    seeds[0].samples = WW_Samples16(ramp);
    seeds[1] = seeds[0];
    seeds[1].rate = 44100;
    seeds[1].channels = 2;
    seeds[2].bits = 8;
    seeds[2].rate = 11025;
    seeds[2].samples = std::vector<uint8_t>(2000, 0x90);
    seeds[3] = seeds[0];
    seeds[3].fmtExtra = {0, 0};
    seeds[3].beforeData.push_back({"LIST", {1, 2, 3}});
    seeds[4] = seeds[0];
    seeds[4].truncate = 200;
    seeds[5] = seeds[0];
    seeds[5].rate = 7;
    seeds[6] = seeds[0];
    seeds[6].dataLength = 100000;
    seeds[7].samples = WW_Samples16({1});
    for (size_t i = 0; i < seeds.size(); i++) {
        WW_WriteFile(std::string(dir) + "/seed" + std::to_string(i) + ".wav", WW_WriteWav(seeds[i]));
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (const char *dir = getenv("VRELL3_SEEDS_OUT")) {
        Fuzz_WriteSeeds(dir);
        exit(0);
    }
    fuzz_root = Test_StartFileSystem("snd_wav_fuzz");
    std::filesystem::create_directories(fuzz_root + "/basev3/sound");
    Cvar_Get("com_soundMegs", "1", CVAR_ARCHIVE | CVAR_LATCH);
    Sys_SndReset();
    SI_Init();
    SI_BeginRegistration();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = fuzz_root + "/basev3/sound/fuzz.wav";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    Sys_StubAdvanceClock(1000);

    sfx_t *sfx = S_FindName("sound/fuzz.wav");
    for (sndBuffer_t *chunk = sfx->firstChunk; chunk;) {
        sndBuffer_t *next = chunk->next;
        S_FreeChunk(chunk);
        chunk = next;
    }
    sfx->firstChunk = NULL;
    sfx->resident = 0;
    if (S_LoadSound(sfx)) {
        int chunks = 0;
        for (sndBuffer_t *chunk = sfx->firstChunk; chunk; chunk = chunk->next) chunks++;
        if (sfx->sampleCount <= 0 || chunks != (sfx->sampleCount + 1023) / 1024) __builtin_trap();
    }

    // The music loops the file itself only when one pass fills a fair part of the mixer's ring: a
    // pass of a frame or two is opened again thousands of times per update, which would make this
    // target a hundred times slower for no new paths. Shorter files end in a loop that is missing.
    const char *loop = "sound/none.wav";
    soundStream_t *stream = S_CodecOpenStream("sound/fuzz.wav");
    if (stream) {
        static byte buffer[MUSIC_BUFFER_BYTES];
        int total = 0, got;
        while ((got = S_CodecReadStream(stream, sizeof(buffer), buffer)) > 0) total += got;
        if (total > stream->info.size) __builtin_trap();
        if ((int64_t)stream->info.samples * dma.speed >= (int64_t)stream->info.rate * (MAX_RAW_SAMPLES / 16)) {
            loop = "sound/fuzz.wav";
        }
        S_CodecCloseStream(stream);
    }

    SI_StartBackgroundTrack("sound/fuzz.wav", loop);
    for (int i = 1; i <= 3; i++) {
        sys_snd.position += 2 * 700 * i;
        SI_Update();
    }
    SI_StopBackgroundTrack();
    if (!Sys_SndGuardsIntact()) __builtin_trap();
    Sys_StubTakeOutput();
    return 0;
}
