// Worlds on the real platform, read back from the system's OpenGL: a box room of flat textures
// and one flat lightmap, seen from its middle along +x with a 90 by 73.74 degree view of
// 640 x 480, so that the far wall fills the middle rows, the floor the bottom ones and the ceiling
// the top ones. Each pixel is the texture times the lightmap after the map's colour shift, as
// the test computes them; with r_lightmap the lightmap alone, with r_fullbright the texture times
// the identity light; a curved patch in front of the wall; the ceiling as a sky box, or black
// with r_fastsky.
#include "renderer_fixture.h"

#include "tests/renderer/tr_world_fixture.h"

namespace {

const byte kTextures[7][3] = {{200, 100, 50}, {60, 180, 240}, {90, 90, 90},
                              {100, 200, 150}, {30, 60, 90}, {250, 250, 10}, {255, 0, 255}};
const byte kSkyRight[3] = {40, 200, 120};
const int kLight = 100;

class RendererWorldTest : public RendererPixelTest {
protected:
    void SetUp() override {
        RendererPixelTest::SetUp();
        for (const char *name : {"r_lightmap", "r_fullbright", "r_fastsky", "r_mapOverBrightBits", "r_vertexLight"}) {
            if (Cvar_FindVar(name)) {
                Cvar_ForceReset(name);
                Cvar_Get(name, "", 0);
            }
        }
        for (int i = 0; i < 7; i++) {
            std::string name = "textures/room/" + std::to_string(i) + ".tga";
            RT_Files()[name] = R2D_Tga(8, 8, R2D_Uniform(8, 8, kTextures[i][0], kTextures[i][1], kTextures[i][2]));
        }
        const char *sides[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
        for (int i = 0; i < 6; i++) {
            byte c = (byte)(20 * i);
            RT_Files()[std::string("env/sky_") + sides[i] + ".tga"] =
                i == 0 ? R2D_Tga(8, 8, R2D_Uniform(8, 8, kSkyRight[0], kSkyRight[1], kSkyRight[2]))
                       : R2D_Tga(8, 8, R2D_Uniform(8, 8, c, c, c));
        }
        const char *script = "textures/room/6 { cull none\n{ map textures/room/6.tga\n} }\n"
                             "textures/sky { surfaceparm sky\nsurfaceparm noimpact\nskyparms env/sky - -\n}\n";
        RT_Files()["scripts/world.shader"].assign(script, script + strlen(script));
    }

    // The room of half size 128 and height 128; with sky, the ceiling's shader is the sky's.
    void LoadRoom(bool sky, bool patch) {
        bwMapSpec_t plan = RW_BoxRoomPlan(128, 128, kLight);
        plan.shaders.push_back({"textures/room/6", 0, 1});
        plan.shaders.push_back({"textures/sky", SURF_SKY | SURF_NOIMPACT, 1});
        if (sky) plan.surfaces[1].shader = 7;
        if (patch) {
            // a flat 3 x 3 patch 8 units in front of the far wall, y -32..32, z 32..96
            bwSurface_t p;
            p.type = 2;
            p.shader = 6;
            p.width = p.height = 3;
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) p.verts.push_back({120, -32.0f + 32 * c, 32.0f + 32 * r});
            plan.surfaces.push_back(p);
        }
        std::string file = RW_MapFile(plan);
        RT_Files()["maps/room.bsp"].assign(file.begin(), file.end());
        try {
            re->LoadWorld("maps/room.bsp");
        } catch (const refTestError_t &e) {
            FAIL() << e.text;
        }
        ASSERT_TRUE(tr.world) << RT_Printed();
    }

    std::vector<byte> DrawRoom(void) {
        try {
            return TryDrawRoom();
        } catch (const refTestError_t &e) {
            ADD_FAILURE() << e.text;
            return std::vector<byte>((size_t)R2D_WIDTH * R2D_HEIGHT * 4);
        }
    }

    std::vector<byte> TryDrawRoom(void) {
        re->BeginFrame(STEREO_CENTER);
        re->ClearScene();
        sceneDef_t fd = R2D_WindowScene();
        VectorSet(fd.viewOrigin, 0, 0, 64);
        re->RenderScene(&fd);
        std::vector<byte> shot = ReadBack();
        re->EndFrame(NULL, NULL);
        return shot;
    }

    // The lightmap texel after the colour shift: shifted left by the map's overbright bits less
    // the ones in use, a colour past white scaled back to keep its hue.
    static int ShiftedLight(void) {
        int shift = r_mapOverBrightBits->integer - tr.overbrightShift;
        int v = shift >= 0 ? kLight << shift : kLight >> -shift;
        return v > 255 ? 255 : v;
    }

    static void ExpectNear(const std::vector<byte> &shot, int x, int y, int r, int g, int b) {
        const byte *p = Pixel(shot, x, y);
        EXPECT_NEAR(r, p[0], 2) << "at " << x << "," << y;
        EXPECT_NEAR(g, p[1], 2) << "at " << x << "," << y;
        EXPECT_NEAR(b, p[2], 2) << "at " << x << "," << y;
    }

    static void ExpectLit(const std::vector<byte> &shot, int x, int y, int texture, int light) {
        const byte *t = kTextures[texture];
        ExpectNear(shot, x, y, t[0] * light / 255, t[1] * light / 255, t[2] * light / 255);
    }
};

}  // namespace

// The far wall (texture 3) fills rows 80 to 400, the floor (0) lies below, the ceiling (1) above.
TEST_F(RendererWorldTest, ARoomShowsItsTexturesTimesTheShiftedLightmap) {
    Start(false);
    LoadRoom(false, false);
    std::vector<byte> shot = DrawRoom();
    int light = ShiftedLight();
    ExpectLit(shot, 320, 240, 3, light);
    ExpectLit(shot, 100, 300, 3, light);
    ExpectLit(shot, 320, 450, 0, light);
    ExpectLit(shot, 320, 30, 1, light);

    // the lightmap alone
    Cvar_Set("r_lightmap", "1");
    shot = DrawRoom();
    ExpectNear(shot, 320, 240, light, light, light);
    ExpectNear(shot, 320, 450, light, light, light);
}

TEST_F(RendererWorldTest, FullbrightDrawsTheTexturesByTheIdentityLight) {
    Cvar_Set("r_fullbright", "1");
    Start(false);
    LoadRoom(false, false);
    std::vector<byte> shot = DrawRoom();
    ExpectLit(shot, 320, 240, 3, tr.identityLightByte);
    ExpectLit(shot, 320, 450, 0, tr.identityLightByte);
}

// The patch covers y -32..32 and z 32..96 at distance 120: x 320 -+ 85, y 240 -+ 85.
TEST_F(RendererWorldTest, ACurvedPatchCoversItsProjectedPixels) {
    Start(false);
    LoadRoom(false, true);
    std::vector<byte> shot = DrawRoom();
    ExpectNear(shot, 320, 240, kTextures[6][0], kTextures[6][1], kTextures[6][2]);
    ExpectNear(shot, 250, 170, kTextures[6][0], kTextures[6][1], kTextures[6][2]);
    ExpectLit(shot, 220, 240, 3, ShiftedLight());
    ExpectLit(shot, 320, 140, 3, ShiftedLight());
}

// Above the far wall the eye looks at the sky box's +x side, drawn in the identity light; with
// r_fastsky the view is cleared to black there instead.
TEST_F(RendererWorldTest, TheCeilingShowsTheSkyBoxOrBlack) {
    Start(false);
    LoadRoom(true, false);
    std::vector<byte> shot = DrawRoom();
    float il = tr.identityLight;
    ExpectNear(shot, 320, 30, (int)(kSkyRight[0] * il), (int)(kSkyRight[1] * il), (int)(kSkyRight[2] * il));
    ExpectLit(shot, 320, 240, 3, ShiftedLight());
    Cvar_Set("r_fastsky", "1");
    shot = DrawRoom();
    ExpectNear(shot, 320, 30, 0, 0, 0);
    ExpectLit(shot, 320, 240, 3, ShiftedLight());
}

TEST_F(RendererWorldTest, TheRenderThreadDrawsTheSameRoom) {
    std::vector<byte> shots[2];
    for (int smp = 0; smp < 2; smp++) {
        Start(smp != 0);
        LoadRoom(true, true);
        for (int frame = 0; frame < 3; frame++) shots[smp] = DrawRoom();
        re->Shutdown(1);
        Hunk_ClearToMark();
    }
    ASSERT_EQ(shots[0].size(), shots[1].size());
    EXPECT_TRUE(shots[0] == shots[1]);
}
