// Renderer start-up and shutdown through GetRefAPI: the version check, the filled table, the cvar
// clamps, the polygon minimums, the mode table, the wave and fog tables, "gfxinfo", and what a
// second registration and the two kinds of shutdown do.
#include "tr_fixture.h"

#include <math.h>

TEST_F(RendererTest, OnlyVersion8GetsTheTable) {
    refImport_t imports = RT_Imports();
    refExport_t *table = GetRefAPI(REF_API_VERSION, &imports);
    ASSERT_NE(nullptr, table);
    void **slots = (void **)table;
    for (int i = 0; i < 30; i++) EXPECT_NE(nullptr, slots[i]) << "slot " << i;

    EXPECT_EQ(nullptr, GetRefAPI(7, &imports));
    EXPECT_EQ("Mismatched REF_API_VERSION: expected 8, got 7\n", Printed());
    // The refused call clears the same table the first call returned, so the old pointer now shows
    // only empty slots.
    for (int i = 0; i < 30; i++) EXPECT_EQ(nullptr, slots[i]) << "slot " << i;
    EXPECT_EQ(0, sys_gl.inits);  // no GL work
}

TEST_F(RendererTest, CvarsOutOfRangeAreClampedWithWarnings) {
    // A fraction is cut to its integer text, 2.5 to "2", while a range clamp writes the limit with
    // six decimals. The last row sits exactly on the limit of 16 and must keep its text, so the
    // limit is inclusive.
    struct {
        const char *name, *set, *expect, *warning;
    } cases[] = {
        {"r_picmip", "2.5", "2", "^3WARNING: cvar 'r_picmip' must be integral (2.500000)\n"},
        {"r_picmip", "20", "16.000000", "^3WARNING: cvar 'r_picmip' out of range (20.000000 > 16.000000)\n"},
        {"r_znear", "0", "0.001000", "^3WARNING: cvar 'r_znear' out of range (0.000000 < 0.001000)\n"},
        {"r_displayRefresh", "-5", "0.000000", "^3WARNING: cvar 'r_displayRefresh' out of range (-5.000000 < 0.000000)\n"},
        {"r_picmip", "16", "16", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.set);
        Set(c.name, c.set);
        Start();
        std::string out = Printed();
        EXPECT_STREQ(c.expect, Cvar_VariableString(c.name));
        if (c.warning[0]) {
            EXPECT_TRUE(RT_Has(out, c.warning)) << out;
        } else {
            EXPECT_FALSE(RT_Has(out, "WARNING: cvar")) << out;
        }
        // Several rows share r_picmip, so each ends with the renderer down and the cvar reset
        // before the next value is set.
        re->Shutdown(0);
        Cvar_ForceReset(c.name);
        Cvar_Get(c.name, "", 0);
    }
}

TEST_F(RendererTest, PolygonRoomHasItsMinimums) {
    Set("r_maxpolys", "100");
    Set("r_maxpolyverts", "0");
    Start();
    EXPECT_EQ(600, max_polys);
    EXPECT_EQ(3000, max_polyverts);
    EXPECT_EQ(100, r_maxpolys->integer);  // the cvars keep what was asked
    // The polygons and their vertexes follow the struct in one block. The offsets must use the
    // raised count of 600; with the 100 asked for, polygon 100 would overlap the first vertexes.
    EXPECT_EQ((byte *)backEndData[0] + sizeof(backEndData_t), (byte *)backEndData[0]->polys);
    EXPECT_EQ((byte *)backEndData[0]->polys + 600 * sizeof(srfPoly_t), (byte *)backEndData[0]->polyVerts);
}

TEST_F(RendererTest, ModeTableAndCustomMode) {
    Start();
    int w = -1, h = -1;
    float aspect = -1;
    // 12 is one past the last mode and -2 one below the custom mode -1.
    EXPECT_EQ(0, R_GetModeInfo(&w, &h, &aspect, 12));
    EXPECT_EQ(0, R_GetModeInfo(&w, &h, &aspect, -2));
    EXPECT_EQ(-1, w);  // nothing written
    struct {
        int mode, w, h;
    } rows[] = {{0, 320, 240}, {3, 640, 480}, {10, 2048, 1536}, {11, 856, 480}};
    for (auto &r : rows) {
        EXPECT_EQ(1, R_GetModeInfo(&w, &h, &aspect, r.mode));
        EXPECT_EQ(r.w, w);
        EXPECT_EQ(r.h, h);
        EXPECT_FLOAT_EQ((float)r.w / r.h, aspect);
    }
    EXPECT_EQ(1, R_GetModeInfo(&w, &h, &aspect, -1));
    EXPECT_EQ(1600, w);
    EXPECT_EQ(1024, h);
    EXPECT_FLOAT_EQ(1.5625f, aspect);

    Printed();
    Cmd_ExecuteString("modelist");
    std::string out = Printed();
    EXPECT_EQ(0u, out.find("\nMode  0: 320x240\nMode  1: 400x300\n")) << out;
    EXPECT_TRUE(RT_Has(out, "Mode 11: 856x480 (wide)\n\n")) << out;
}

TEST_F(RendererTest, WaveAndFogTables) {
    Start();
    EXPECT_FLOAT_EQ(0, tr.sinTable[0]);
    // The table steps by 360 / 1023 degrees, so entry 256 lies at about 90.09 degrees, not 90.
    EXPECT_NEAR(sin(256 * 360.0 / 1023 * M_PI / 180), tr.sinTable[256], 1e-6);
    EXPECT_EQ(1, tr.squareTable[511]);
    EXPECT_EQ(-1, tr.squareTable[512]);
    EXPECT_FLOAT_EQ(1023 / 1024.0f, tr.sawToothTable[1023]);
    EXPECT_FLOAT_EQ(1 - 1023 / 1024.0f, tr.inverseSawToothTable[1023]);
    // The first quarter rises as i / 256, the second mirrors it and the second half is the first
    // negated: entry 768 is minus entry 256, hence -1.
    EXPECT_FLOAT_EQ(0.5f, tr.triangleTable[128]);
    EXPECT_FLOAT_EQ(1, tr.triangleTable[256]);   // 1 - triangle[0]
    EXPECT_FLOAT_EQ(0.5f, tr.triangleTable[384]);
    EXPECT_FLOAT_EQ(0, tr.triangleTable[512]);
    EXPECT_FLOAT_EQ(-1, tr.triangleTable[768]);
    EXPECT_FLOAT_EQ(1, tr.fogTable[255]);
    EXPECT_FLOAT_EQ((float)sqrt(64 / 255.0), tr.fogTable[64]);
    for (int i = 0; i < SHADER_MAX_VERTEXES; i++) ASSERT_EQ(0xffffffffu, *(uint32_t *)tess.constantColor255[i]);
}

TEST_F(RendererTest, GfxInfoDescribesTheConfiguration) {
    // Without array locking the summary must report both disabled compiled vertex arrays and the
    // glArrayElement path; a frequency of 0 prints as N/A.
    sys_gl.config.displayFrequency = 0;
    sys_gl.noLockArrays = true;
    Start();
    std::string out = Printed();
    EXPECT_TRUE(RT_Has(out, "----- R_Init -----\n")) << out;
    EXPECT_TRUE(RT_Has(out, "\nGL_VENDOR: stand-in vendor\nGL_RENDERER: stand-in renderer\nGL_VERSION: 1.1\n"));
    EXPECT_TRUE(RT_Has(out, "GL_MAX_TEXTURE_SIZE: 2048\n"));
    EXPECT_TRUE(RT_Has(out, "\nPIXELFORMAT: color(32-bits) Z(24-bit) stencil(8-bits)\n"));
    EXPECT_TRUE(RT_Has(out, "MODE: 3, 640 x 480 fullscreen hz:N/A\n")) << out;
    EXPECT_TRUE(RT_Has(out, "GAMMA: software w/ 0 overbright bits\n"));
    EXPECT_TRUE(RT_Has(out, "rendering primitives: multiple glArrayElement\n"));
    EXPECT_TRUE(RT_Has(out, "texturemode: GL_LINEAR_MIPMAP_NEAREST\npicmip: 1\ntexture bits: 0\n")) << out;
    EXPECT_TRUE(RT_Has(out, "multitexture: disabled\ncompiled vertex arrays: disabled\n"));
    EXPECT_FALSE(RT_Has(out, "Using dual processor acceleration"));
    EXPECT_TRUE(RT_Has(out, "----- finished R_Init -----\n"));

    sys_gl.maxTextureSize = -4;  // a driver's nonsense is stored as 0
    // A full shutdown makes the next Start ask the driver for its limits again.
    re->Shutdown(1);
    Start();
    EXPECT_EQ(0, glConfig.maxTextureSize);
    EXPECT_EQ(0, config.maxTextureSize);
}

TEST_F(RendererTest, SecondRegistrationKeepsTheWindowButRebuildsTheRest) {
    Start();
    EXPECT_EQ(1, sys_gl.inits);
    EXPECT_EQ(1, tr.registered);
    EXPECT_EQ(640, config.vidWidth);
    int images = tr.imageCount;
    re->Shutdown(0);
    EXPECT_EQ(0, sys_gl.shutdowns);
    EXPECT_EQ(images, sys_gl.numDeletes);  // the textures went, the window stayed
    Hunk_ClearToMark();
    Start();
    EXPECT_EQ(1, sys_gl.inits);
    // An equal count shows the image list was rebuilt from empty, not added to.
    EXPECT_EQ(images, tr.imageCount);
    EXPECT_TRUE(RT_Has(Printed(), "----- finished R_Init -----\n"));

    re->Shutdown(1);
    EXPECT_EQ(1, sys_gl.shutdowns);
    EXPECT_EQ(0, glConfig.vidWidth);
    EXPECT_EQ(0, tr.registered);
    EXPECT_EQ("RE_Shutdown( 1 )\n", Printed());
    Cmd_ExecuteString("imagelist");  // the commands went too
    Cmd_ExecuteString("gfxinfo");
    EXPECT_EQ("", Printed());
}
