// Fuzzes the renderer's world loading over the recording GL: the input is the map file, loaded
// after a fresh registration (with vertex lighting for odd-sized inputs); a world that loads is
// then drawn from a few points (the walk, culling and every surface's tessellation), marked on
// and asked for its entity tokens. Bad maps end in the loader's drop errors; a fault, a read
// outside the file or the records, a loop or a file left open is a finding.
// Seeds: tests/renderer/tr_bsp_fuzz.seeds (the tests' maps).
#include "tests/renderer/tr_imports.h"
#include "tests/renderer/tr_world_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_glimp.h"

static refExport_t *fuzz_re;

static std::vector<std::string> Fuzz_Seeds(void) {
    std::vector<std::string> seeds;
    bwMapSpec_t room = RW_BoxRoomPlan();
    seeds.push_back(RW_MapFile(room));
    bwMapSpec_t full = RW_BoxRoomPlan();
    full.shaders.push_back({"textures/fog", 0, CONTENTS_FOG});
    full.brushes.push_back(RW_Box(-64, -64, 0, 64, 64, 32, 6));
    full.fogs.push_back({"textures/fog", 6, 5});
    full.surfaces.push_back(RW_Patch(3, 3, -32, -32, 64, {0, 0, 0, 16, 16, 16, 0, 0, 0}));
    full.surfaces.push_back(RW_Patch(5, 3, 32, -32, 64, {0, 9, 0, 9, 0}));
    bwSurface_t soup;
    soup.type = 3;
    soup.verts = {{0, 0, 8}, {16, 0, 8}, {0, 16, 8}};
    soup.indexes = {0, 1, 2};
    full.surfaces.push_back(soup);
    bwSurface_t flare;
    flare.type = 4;
    full.surfaces.push_back(flare);
    full.visible = {{true, false, true, true}, {false, true, true, true}, {true, true, true, false},
                    {true, true, false, true}};
    full.entities = "{\n\"classname\" \"worldspawn\"\n\"gridsize\" \"32 32 64\"\n\"remapshader\" \"a;b\"\n}\n";
    seeds.push_back(RW_MapFile(full));
    static const int reversed[BW_LUMPS] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    seeds.push_back(BW_WriteFile(BW_BuildMap(full), reversed, 4));
    return seeds;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (const char *dir = getenv("VRELL3_SEEDS_OUT")) {
        Test_WriteSeeds(dir, Fuzz_Seeds());
        exit(0);
    }
    Test_InitCore();
    Com_InitHunkMemory();
    Hunk_SetMark();
    Sys_GlReset();
    refImport_t imports = RT_Imports();
    fuzz_re = GetRefAPI(REF_API_VERSION, &imports);
    return 0;
}

static void Fuzz_Draw(void) {
    static const float eyes[3][3] = {{0, 0, 64}, {-100, 50, 10}, {1e5f, -3, 7}};
    for (int i = 0; i < 3; i++) {
        fuzz_re->BeginFrame(STEREO_CENTER);
        fuzz_re->ClearScene();
        sceneDef_t fd = {};
        fd.width = 64;
        fd.height = 48;
        fd.fieldOfViewX = 90;
        fd.fieldOfViewY = 73.74f;
        VectorCopy(eyes[i], fd.viewOrigin);
        AxisClear(fd.viewAxis);
        fd.areamask[0] = (byte)i;
        fuzz_re->AddLightToScene(eyes[i], 300, 1, 1, 1);
        fuzz_re->RenderScene(&fd);
        fuzz_re->EndFrame(NULL, NULL);
    }
    vec3_t corners[3] = {{-16, -16, 16}, {-16, 16, 16}, {16, 0, 16}};
    vec3_t projection = {0, 0, -64};
    vec3_t points[32];
    decalFragment_t fragments[8];
    fuzz_re->MarkFragments(3, corners, projection, 32, points[0], 8, fragments);
    char token[32];
    for (int i = 0; i < 256 && fuzz_re->GetEntityToken(token, sizeof(token)); i++) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Hunk_ClearToMark();
    Hunk_ClearTempMemory();
    RT_Files().clear();
    RT_Files()["maps/fuzz.bsp"].assign(data, data + size);
    RT_OpenFiles() = 0;
    Cvar_Set("r_vertexLight", size & 1 ? "1" : "0");
    glConfig_t config;
    try {
        fuzz_re->BeginRegistration(&config);
        fuzz_re->LoadWorld("maps/fuzz.bsp");
        Fuzz_Draw();
    } catch (const refTestError_t &) {
        tess.numIndexes = tess.numVertexes = 0;  // an abandoned batch, as a restart after the error leaves it
    } catch (const comError_t &) {
        // the common layer's drop errors (the hunk refusing a size a map asked for) unwind as well
        tess.numIndexes = tess.numVertexes = 0;
    }
    if (RT_OpenFiles() != 0) abort();
    try {
        fuzz_re->Shutdown(1);
    } catch (const refTestError_t &) {
    }
    return 0;
}
