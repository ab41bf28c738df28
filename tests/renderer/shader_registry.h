// What the shader and skin fuzz targets and the shader benchmark share: the renderer started once
// over the recording GL (multitexture and texture-add on, one lightmap) with every picture of the
// test scripts made before the hunk's mark, so that a run's lookups allocate none and the
// registry can start again from there.
#pragma once

#include "tests/renderer/shader_scripts.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_glimp.h"

// Images made after the mark would be freed under the image table.
inline int &SH_MarkedImages(void) {
    static int count;
    return count;
}

inline refExport_t *SH_StartRenderer(void) {
    Test_InitCore();
    Com_InitHunkMemory();
    Sys_GlReset();
    sys_gl.multitexture = true;
    sys_gl.config.textureEnvAddAvailable = 1;
    SH_AddPictures();
    refImport_t imports = RT_Imports();
    refExport_t *re = GetRefAPI(REF_API_VERSION, &imports);
    glConfig_t config;
    re->BeginRegistration(&config);
    re->BeginFrame(STEREO_CENTER);
    re->EndFrame(NULL, NULL);
    for (auto &f : RT_Files()) {
        for (int wrap : {GL_REPEAT, GL_CLAMP, GL_CLAMP_TO_EDGE}) R_FindImageFile(f.first.c_str(), 1, 1, wrap);
    }
    static image_t *lightmap;
    byte pic[4 * 4 * 4] = {0};
    lightmap = R_CreateImage("*lightmap0", pic, 4, 4, 0, 0, GL_CLAMP);
    tr.lightmaps = &lightmap;
    tr.numLightmaps = 1;
    Hunk_SetMark();
    SH_MarkedImages() = tr.imageCount;
    return re;
}

// The registry made anew: the hunk back to the mark, the shaders (and the scripts then in the
// files) and the skins started again.
inline void SH_RestartRegistry(void) {
    if (tr.imageCount != SH_MarkedImages()) abort();
    Hunk_ClearToMark();
    Hunk_ClearTempMemory();
    RT_Printed().clear();
    R_InitShaders();
    R_InitSkinTable();
}

inline void SH_CheckFilesClosed(void) {
    if (RT_OpenFiles() != 0) abort();
}
