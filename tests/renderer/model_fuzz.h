// What the two model fuzz targets share: the renderer started once over the recording GL, the
// input registered as a model of the given identifier (the first four bytes are set to it, so
// that every input reaches its loader), and a model that loads drawn at frames in and out of its
// range with tags and bounds asked for. A fault, a read outside the file, a file left open or a
// surface beyond the batch's limits is a finding; a drop error is an answer.
#pragma once

#include "tests/renderer/model_files.h"
#include "tests/renderer/shader_registry.h"

static refExport_t *fuzz_re;

// The tests' models as seeds: whole, and cut or changed where the loaders look.
inline std::vector<std::string> MF_FuzzSeeds(const std::vector<modelBytes_t> &models) {
    std::vector<std::string> seeds;
    for (const modelBytes_t &m : models) {
        seeds.push_back(std::string(m.begin(), m.end()));
        seeds.push_back(std::string(m.begin(), m.begin() + m.size() / 2));
    }
    return seeds;
}

inline void MF_FuzzInit(const std::vector<modelBytes_t> &models) {
    if (const char *dir = getenv("VRELL3_SEEDS_OUT")) {
        Test_WriteSeeds(dir, MF_FuzzSeeds(models));
        exit(0);
    }
    fuzz_re = SH_StartRenderer();
}

inline void MF_FuzzOne(const uint8_t *data, size_t size, const char *ident) {
    modelBytes_t file(data, data + size);
    if (file.size() >= 4) memcpy(file.data(), ident, 4);
    RT_Files()["models/fuzz.md3"] = file;
    try {
        SH_RestartRegistry();
        R_ModelInit();
        refHandle_t h = fuzz_re->RegisterModel("models/fuzz.md3");
        if (h) {
            orientation_t tag;
            vec3_t mins, maxs;
            fuzz_re->LerpTag(&tag, h, 0, 1000, 0.5f, "tag_top");
            fuzz_re->ModelBounds(h, mins, maxs);
            fuzz_re->BeginFrame(STEREO_CENTER);
            fuzz_re->ClearScene();
            int frames[][2] = {{0, 0}, {1, 0}, {-3, 7}, {100000, 2}};
            for (auto &f : frames) {
                refEntity_t e = {};
                e.reType = RT_MODEL;
                e.modelHandle = h;
                e.frame = f[0];
                e.previousFrame = f[1];
                e.frameBlend = 0.5f;
                e.skinIndex = -5;
                AxisClear(e.axis);
                VectorSet(e.origin, 60, 0, 0);
                fuzz_re->AddRefEntityToScene(&e);
            }
            sceneDef_t fd = {};
            fd.width = fd.height = 64;
            fd.fieldOfViewX = fd.fieldOfViewY = 90;
            AxisClear(fd.viewAxis);
            fd.sceneFlags = RDF_NOWORLDMODEL;
            fuzz_re->RenderScene(&fd);
            fuzz_re->EndFrame(NULL, NULL);
        }
    } catch (const refTestError_t &e) {
        // the tessellator's own limits must never be reached by a model that loaded
        if (e.text.find("RB_CheckOverflow") != std::string::npos || e.text.find("RB_EndSurface") != std::string::npos)
            abort();
    }
    SH_CheckFilesClosed();
}
