// Fuzzes shader scripts: the input is the one script file, read, squeezed and indexed as the
// registry's start reads it; every name in it is then found for 2-D pictures, a lightmap, dynamic
// light, the vertexes and fullbright (parsed and finished, with vertex lighting on for odd-sized
// inputs), and each 2-D shader is drawn as a picture. The errors that end a game (a fifth tcMod, a
// wave of no table) are expected; a fault, a read outside the text, a loop or a file left open is
// a finding. Seeds: tests/renderer/shader_fuzz.seeds (the shared test scripts).
#include "tests/renderer/shader_registry.h"

static refExport_t *fuzz_re;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (const char *dir = getenv("VRELL3_SEEDS_OUT")) {
        Test_WriteSeeds(dir, std::vector<std::string>(std::begin(SH_SEED_SCRIPTS), std::end(SH_SEED_SCRIPTS)));
        exit(0);
    }
    fuzz_re = SH_StartRenderer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RT_Files()["scripts/fuzz.shader"].assign(data, data + size);
    Cvar_Set("r_vertexLight", size & 1 ? "1" : "0");
    std::vector<refHandle_t> pictures;
    try {
        SH_RestartRegistry();
        std::string text((const char *)data, size);
        const char *p = text.c_str();
        std::vector<std::string> names;
        while (names.size() < 64) {
            const char *token = Com_ParseExt(&p, true);
            if (!token[0]) break;
            names.push_back(token);
            Com_SkipBracedSection(&p);
        }
        for (const std::string &name : names) {
            for (int lightmap : {LIGHTMAP_2D, 0, LIGHTMAP_NONE, LIGHTMAP_BY_VERTEX, LIGHTMAP_WHITEIMAGE}) {
                try {
                    shader_t *sh = R_FindShader(name.c_str(), lightmap, 1);
                    if (lightmap == LIGHTMAP_2D) pictures.push_back(sh->index);
                } catch (const refTestError_t &) {
                }
            }
        }
    } catch (const refTestError_t &) {
    }
    SH_CheckFilesClosed();

    try {
        fuzz_re->BeginFrame(STEREO_CENTER);
        for (refHandle_t h : pictures) fuzz_re->DrawStretchPic(0, 0, 16, 16, 0, 0, 1, 1, h);
        fuzz_re->EndFrame(NULL, NULL);
    } catch (const refTestError_t &) {
        tess.numIndexes = 0;  // the abandoned batch, as a restart after the error would leave it
    }
    return 0;
}
