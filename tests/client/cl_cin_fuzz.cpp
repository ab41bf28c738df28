// Fuzz target for the RoQ player, which reads cinematics that come with game content: frame sizes,
// codebooks, code streams, motion copies, sound chunks and packets must stay inside the chunk, the
// read buffer and the frame buffers for any file, and a damaged file ends its video.
// Input: the whole RoQ file, played through the player's own entry points for up to 64 frames
// (looping when the input's length is odd), each frame drawn and uploaded as the renderer would.
// With VRELL3_WRITE_SEEDS set to a folder the program writes seed files there, made with the
// project's RoQ writer, and exits.
#include "client/client.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"
#include "tools/roqwrite/roq_write.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

static unsigned fuzzSum;  // every pixel handed over is read, so that a bad frame pointer shows

static void Fuzz_StretchRaw(int, int, int, int, int cols, int rows, const byte *data, int, int) {
    for (int i = 0; i < cols * rows * 4; i += 61) fuzzSum += data[i];
}
static void Fuzz_Upload(int, int, int cols, int rows, const byte *data, int, int) {
    for (int i = 0; i < cols * rows * 4; i += 61) fuzzSum += data[i];
}

static void Fuzz_Init(void) {
    static bool done;
    if (done) return;
    done = true;
    Test_StartFileSystem("cl_cin_fuzz");
    CL_Init();
    Cvar_Set("cl_running", "0");
    re.DrawStretchRaw = Fuzz_StretchRaw;
    re.UploadCinematic = Fuzz_Upload;
}

static void Fuzz_WriteSeeds(const char *dir) {
    std::vector<std::vector<uint8_t>> seeds = {
        RW_GeneratedMovie(16, 16, 3, 1), RW_GeneratedMovie(32, 16, 4, 2), RW_GeneratedMovie(64, 64, 2, 3),
        RW_WriteRoq({RW_Info(16, 16), RW_Packet({RW_Stereo(1, 2, {3, 4, 5, 6}), RW_Mono(7, {8, 9})}),
                     rwChunk_t{RW_ID_HANG, 0, {}}, rwChunk_t{RW_ID_SKIP, 0, {1}}}),
    };
    std::vector<std::string> files;
    for (const std::vector<uint8_t> &seed : seeds) files.push_back(std::string(seed.begin(), seed.end()));
    Test_WriteSeeds(dir, files);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Test_WriteSeedsIfAsked(Fuzz_WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Init();
    com_errorActive = false;
    FS_WriteFile("video/fuzz.roq", data, (int)size);
    try {
        int handle = SCR_PlayCinematic("fuzz.roq", 0, 0, 320, 240, (size & 1) ? CIN_FLAG_LOOP : 0);
        for (int i = 0; i < 64 && handle >= 0; i++) {
            Sys_StubAdvanceClock(34);
            if (CIN_RunCinematic(handle) == CIN_ENDED) break;
            CIN_DrawCinematic(handle);
            CIN_UploadCinematic(handle);
        }
    } catch (const comError_t &) {
        com_errorActive = false;
    }
    CIN_CloseAllVideos();
    return 0;
}
