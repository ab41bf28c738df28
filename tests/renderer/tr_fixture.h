// The renderer started through GetRefAPI with the tests' import table (tr_imports.h) and the GL
// stand-in of tests/support.
#pragma once

#include "tests/renderer/tr_imports.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_glimp.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

// Each test starts from a fresh hunk, a fresh GL stand-in and the renderer's default cvars, with
// the renderer's tables exchanged but the renderer not yet started.
class RendererTest : public ::testing::Test {
protected:
    refExport_t *re = NULL;
    glConfig_t config;

    void SetUp() override {
        Test_InitCore();
        static bool hunk;
        if (!hunk) {
            hunk = true;
            Com_InitHunkMemory();
            Hunk_SetMark();
        }
        Hunk_ClearToMark();
        Hunk_ClearTempMemory();
        Sys_GlReset();
        RT_Files().clear();
        RT_ClearReads();
        RT_Unreadable().clear();
        RT_OpenFiles() = 0;
        refImport_t imports = RT_Imports();
        re = GetRefAPI(REF_API_VERSION, &imports);
        static bool registered;
        if (!registered) {
            // the renderer's own defaults, before any test sets one of them
            registered = true;
            R_Register();
            for (const char *cmd : {"imagelist", "shaderlist", "skinlist", "modellist", "modelist", "gfxinfo", "screenshot",
                                     "screenshotJPEG"})
                Cmd_RemoveCommand(cmd);
        }
        static const char *reset[] = {"r_smp", "r_picmip", "r_roundImagesDown", "r_texturebits", "r_gamma",
                                      "r_intensity", "r_overBrightBits", "r_colorMipLevels", "r_simpleMipMaps",
                                      "r_maxpolys", "r_maxpolyverts", "r_skipBackEnd", "r_ignoreGLErrors",
                                      "r_znear", "r_mode", "r_customwidth", "r_customheight",
                                      "r_customPixelAspect", "r_textureMode", "r_speeds", "r_finish",
                                      "r_ext_compressed_textures", "r_stereo", "r_fullscreen", "r_vertexLight",
                                      "r_detailtextures", "r_ignoreFastPath", "r_uifullscreen", "r_lightmap",
                                      "r_printShaders"};
        for (const char *name : reset) {
            if (Cvar_FindVar(name)) {
                Cvar_ForceReset(name);
                Cvar_Get(name, "", 0);
            }
        }
        memset(&glConfig, 0, sizeof(glConfig));
        memset(&glState, 0, sizeof(glState));
        RT_Printed().clear();
    }

    void TearDown() override {
        try {
            if (tr.registered || glConfig.vidWidth) re->Shutdown(1);
        } catch (const refTestError_t &) {
        }
        Hunk_ClearTempMemory();
    }

    // A latched cvar set before the start takes effect at registration.
    static void Set(const char *name, const char *value) { Cvar_Set(name, value); }

    void Start(void) {
        RT_Printed().clear();
        re->BeginRegistration(&config);
    }

    std::string Printed(void) {
        std::string out = RT_Printed();
        RT_Printed().clear();
        return out;
    }
};
