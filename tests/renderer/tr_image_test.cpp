// The image registry: upload sizes (rounding, picmip, the driver's limit), internal formats, where
// gamma and intensity apply, the tables themselves, resampling and halving against the tests'
// own arithmetic, the built-in images, reuse warnings, bounds of names and of the table, file
// loading with the upper-case retry, pictures the zone cannot give refused, filter modes and
// "imagelist".
#include "tr_fixture.h"

#include "image_load_fixture.h"

#include <math.h>

// Applies a latched value at once, as a restart would.
static void SetNow(const char *name, const char *value) {
    Cvar_Set(name, value);
    Cvar_Get(name, "", 0);
}

static std::vector<byte> Picture(int w, int h, byte value, byte alpha = 255) {
    std::vector<byte> p((size_t)w * h * 4, value);
    for (size_t i = 3; i < p.size(); i += 4) p[i] = alpha;
    return p;
}

static image_t *Create(const char *name, const std::vector<byte> &pic, int w, int h, int mipmap, int picmip = 0,
                       int wrap = GL_REPEAT) {
    return R_CreateImage(name, pic.data(), w, h, mipmap, picmip, wrap);
}

TEST_F(RendererTest, UploadSizesFollowRoundingPicmipAndTheDriversLimit) {
    Start();
    struct {
        int w, h, roundDown, picmip, maxSize, mipmap, allowPicmip;
        int texW, texH, levels;
    } cases[] = {
        {100, 60, 1, 1, 2048, 1, 1, 32, 16, 6},
        {100, 60, 0, 1, 2048, 1, 1, 64, 32, 7},
        {100, 60, 1, 1, 2048, 1, 0, 64, 32, 7},  // no picmip for this image
        {64, 64, 1, 0, 16, 1, 1, 16, 16, 5},
        {64, 64, 1, 0, 0, 0, 0, 1, 1, 1},        // a driver that reports no size still gets a texel
        {256, 1, 1, 2, 2048, 0, 1, 64, 1, 1},    // the thin side stays 1
        {5, 3, 0, 0, 2048, 0, 0, 8, 4, 1},
    };
    int n = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(n++);
        SetNow("r_roundImagesDown", c.roundDown ? "1" : "0");
        SetNow("r_picmip", va("%d", c.picmip));
        glConfig.maxTextureSize = c.maxSize;
        int before = sys_gl.numUploads;
        image_t *image = Create(va("img%d", n), Picture(c.w, c.h, 9), c.w, c.h, c.mipmap, c.allowPicmip);
        EXPECT_EQ(c.w, image->width);
        EXPECT_EQ(c.texW, image->texWidth);
        EXPECT_EQ(c.texH, image->texHeight);
        EXPECT_EQ(c.levels, sys_gl.numUploads - before);
        EXPECT_EQ(c.texW, sys_gl.uploads[before].width);
        EXPECT_EQ(c.texH, sys_gl.uploads[before].height);
        EXPECT_EQ(0, sys_gl.uploads[before].level);
        EXPECT_EQ(image->glName, sys_gl.uploads[before].texture);
    }
}

TEST_F(RendererTest, InternalFormatFromAlphaBitsAndCompression) {
    Start();
    struct {
        const char *texturebits;
        int compression;
        const char *name;
        byte alpha;
        int format;
    } cases[] = {
        {"0", 0, "opaque", 255, 3},       {"0", 0, "translucent", 254, 4},
        {"16", 0, "opaque", 255, GL_RGB5}, {"16", 0, "translucent", 254, GL_RGBA4},
        {"32", 0, "opaque", 255, GL_RGB8}, {"32", 0, "translucent", 254, GL_RGBA8},
        {"0", 1, "opaque", 255, GL_RGB4_S3TC}, {"32", 1, "translucent", 254, GL_RGBA8},
        {"0", 0, "*lightmap0", 254, 3},
    };
    int n = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(n++);
        SetNow("r_texturebits", c.texturebits);
        glConfig.textureCompression = c.compression;
        std::vector<byte> pic = Picture(256, 256, 7);
        pic[(200 * 256 + 17) * 4 + 3] = c.alpha;  // one pixel decides
        image_t *image = Create(c.name, pic, 256, 256, 0);
        EXPECT_EQ(c.format, image->glFormat);
        EXPECT_EQ(c.format, Sys_GlUpload(image->glName, 0)->internalFormat);
    }
}

// What reaches level 0 of a picture of value 100 with r_intensity 2, by mipmapping, resizing and
// hardware gamma, against the tables the test computes itself.
TEST_F(RendererTest, IntensityOnlyForMipmapsAndGammaOnlyWithoutHardwareGamma) {
    Set("r_intensity", "2");
    Set("r_roundImagesDown", "0");
    Set("r_gamma", "2");
    sys_gl.config.isFullscreen = 1;
    for (int hw = 0; hw < 2; hw++) {
        SCOPED_TRACE(hw);
        sys_gl.config.deviceSupportsGamma = hw;
        Start();
        auto gamma = [&](int v) {
            if (hw) return v;
            int g = (int)(255 * pow(v / 255.0f, 1.0f / 2) + 0.5f) << tr.overbrightShift;
            return g > 255 ? 255 : g;
        };
        struct {
            int w, mipmap, picmip, expect;
        } cases[] = {
            {4, 0, 0, 100},         // unchanged size, no mipmaps: no table at all
            {3, 0, 0, 100},         // resampled to 4x4, which is then its size: none either
            {4, 0, 1, gamma(100)},  // made smaller by picmip: gamma only
            {4, 1, 0, gamma(200)},  // mipmapped: intensity, then gamma without hardware gamma
        };
        for (auto &c : cases) {
            image_t *image = Create(va("pic%d%d%d", c.w, c.mipmap, c.picmip), Picture(c.w, c.w, 100), c.w, c.w,
                                    c.mipmap, c.picmip);
            const sysGlUpload_t *u = Sys_GlUpload(image->glName, 0);
            ASSERT_NE(nullptr, u);
            EXPECT_EQ(c.expect, u->pixels[0]) << c.w << " " << c.mipmap;
            EXPECT_EQ(c.expect, u->pixels[2]);
            EXPECT_EQ(255, u->pixels[3]);  // alpha never goes through a table
        }
        re->Shutdown(1);
        Hunk_ClearToMark();
    }
}

TEST_F(RendererTest, ColourMappingsClampTheirCvarsAndBuildTheTables) {
    struct {
        const char *gamma, *intensity, *overbright;
        int fullscreen, hwGamma, colorBits;
        const char *gammaAfter, *intensityAfter;
        int shift;
    } cases[] = {
        {"4", "0.5", "1", 1, 1, 32, "3.0", "1", 1},
        {"0.2", "1.5", "2", 1, 1, 32, "0.5", "1.5", 2},
        {"1", "1", "2", 1, 1, 16, "1", "1", 1},
        {"1", "1", "2", 0, 1, 32, "1", "1", 0},  // windowed: no overbright bits
        {"1.3", "1", "1", 1, 0, 32, "1.3", "1", 0},  // no hardware gamma: none either
    };
    int n = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(n++);
        Set("r_gamma", c.gamma);
        Set("r_intensity", c.intensity);
        Set("r_overBrightBits", c.overbright);
        sys_gl.config.isFullscreen = c.fullscreen;
        sys_gl.config.deviceSupportsGamma = c.hwGamma;
        sys_gl.config.colorBits = c.colorBits;
        Start();
        EXPECT_STREQ(c.gammaAfter, r_gamma->string);
        EXPECT_STREQ(c.intensityAfter, r_intensity->string);
        EXPECT_EQ(c.shift, tr.overbrightShift);
        EXPECT_FLOAT_EQ(1.0f / (1 << c.shift), tr.identityLight);
        EXPECT_EQ((int)(255 * (1.0f / (1 << c.shift))), tr.identityLightByte);
        float g = (float)atof(c.gammaAfter);
        for (int i = 0; i < 256; i++) {
            int v = g == 1 ? i : (int)(255 * pow(i / 255.0f, 1.0f / g) + 0.5f);
            v <<= c.shift;
            ASSERT_EQ(v > 255 ? 255 : v, s_gammatable[i]) << i;
            int in = (int)(i * (float)atof(c.intensityAfter));
            ASSERT_EQ(in > 255 ? 255 : in, s_intensitytable[i]) << i;
        }
        EXPECT_EQ(c.hwGamma, sys_gl.gammaSets);
        if (c.hwGamma) {
            EXPECT_EQ(0, memcmp(sys_gl.gamma, s_gammatable, 256));
        }
        byte shot[3] = {0, 100, 255};
        R_ApplyGammaTable(shot, 3);
        EXPECT_EQ(s_gammatable[100], shot[1]);
        re->Shutdown(1);
        Hunk_ClearToMark();
        Sys_GlReset();
    }
}

// The tests' own transcription of the two-row, two-column sampling.
static std::vector<byte> Resampled(const std::vector<byte> &in, int iw, int ih, int ow, int oh) {
    std::vector<byte> out((size_t)ow * oh * 4);
    unsigned step = (unsigned)iw * 65536 / ow;
    for (int i = 0; i < oh; i++) {
        int r1 = (int)((i + 0.25) * ih / oh), r2 = (int)((i + 0.75) * ih / oh);
        for (int j = 0; j < ow; j++) {
            int c1 = (int)((step / 4 + j * step) >> 16), c2 = (int)((3 * (step / 4) + j * step) >> 16);
            for (int k = 0; k < 4; k++) {
                int sum = in[(r1 * iw + c1) * 4 + k] + in[(r1 * iw + c2) * 4 + k] + in[(r2 * iw + c1) * 4 + k] +
                          in[(r2 * iw + c2) * 4 + k];
                out[(i * ow + j) * 4 + k] = (byte)(sum >> 2);
            }
        }
    }
    return out;
}

TEST_F(RendererTest, ResamplingAndHalvingAsComputed) {
    Set("r_roundImagesDown", "0");
    Start();
    std::vector<byte> pic(5 * 3 * 4);
    for (size_t i = 0; i < pic.size(); i++) pic[i] = (byte)(i * 37 % 256);
    for (size_t i = 3; i < pic.size(); i += 4) pic[i] = 255;
    image_t *image = Create("resampled", pic, 5, 3, 0);
    std::vector<byte> expect = Resampled(pic, 5, 3, 8, 4);
    EXPECT_EQ(0, memcmp(expect.data(), Sys_GlUpload(image->glName, 0)->pixels, expect.size()));

    // simple halving: 2x2 blocks, and pairs once a side is 1
    std::vector<byte> square = Picture(2, 2, 0);
    byte values[4] = {10, 21, 30, 43};
    for (int p = 0; p < 4; p++) square[p * 4] = values[p];
    image = Create("halved", square, 2, 2, 1);
    EXPECT_EQ((10 + 21 + 30 + 43) >> 2, Sys_GlUpload(image->glName, 1)->pixels[0]);
    std::vector<byte> line = Picture(4, 1, 0);
    for (int p = 0; p < 4; p++) line[p * 4] = values[p];
    image = Create("line", line, 4, 1, 1);
    EXPECT_EQ((10 + 21) >> 1, Sys_GlUpload(image->glName, 1)->pixels[0]);
    EXPECT_EQ((30 + 43) >> 1, Sys_GlUpload(image->glName, 1)->pixels[4]);

    // smooth halving: a 4x4 weighted block around each output pixel, wrapping at the edges
    SetNow("r_simpleMipMaps", "0");
    std::vector<byte> tile = Picture(4, 4, 0);
    for (int p = 0; p < 16; p++) tile[p * 4] = (byte)(p * 13);
    image = Create("smooth", tile, 4, 4, 1);
    static const int w[4] = {1, 2, 2, 1};
    int total = 0;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) total += w[y] * w[x] * tile[(((y - 1) & 3) * 4 + ((x - 1) & 3)) * 4];
    EXPECT_EQ(total / 36, Sys_GlUpload(image->glName, 1)->pixels[0]);

    // coloured mip levels: red, green, blue from level 1, blended by half
    SetNow("r_simpleMipMaps", "1");
    SetNow("r_colorMipLevels", "1");
    image = Create("tinted", Picture(4, 4, 100), 4, 4, 1);
    const byte *l1 = Sys_GlUpload(image->glName, 1)->pixels, *l2 = Sys_GlUpload(image->glName, 2)->pixels;
    EXPECT_EQ((100 * 127 + 255 * 128) >> 9, l1[0]);
    EXPECT_EQ((100 * 127) >> 9, l1[1]);
    EXPECT_EQ((((100 * 127) >> 9) * 127 + 255 * 128) >> 9, l2[1]);
    SetNow("r_colorMipLevels", "0");

    EXPECT_THROW(Create("wide", Picture(3000, 1, 1), 3000, 1, 0), refTestError_t);  // 4096 wide after rounding
}

TEST_F(RendererTest, BuiltInImages) {
    Start();
    ASSERT_EQ(3 + NUM_SCRATCH_IMAGES + 2, tr.imageCount);
    EXPECT_STREQ("*default", tr.imageTable[0]->name);
    EXPECT_STREQ("*white", tr.imageTable[1]->name);
    EXPECT_STREQ("*identityLight", tr.imageTable[2]->name);
    EXPECT_STREQ("*scratch", tr.imageTable[3]->name);
    EXPECT_STREQ("*dlight", tr.imageTable[35]->name);
    EXPECT_STREQ("*fog", tr.imageTable[36]->name);
    for (int i = 0; i < tr.imageCount; i++) EXPECT_EQ(1024 + i, tr.imageTable[i]->glName);
    EXPECT_EQ(GL_CLAMP, tr.imgScratch[31]->wrapMode);
    EXPECT_EQ(1, tr.imgScratch[31]->picmipAllowed);

    const byte *def = Sys_GlUpload(tr.imgDefault->glName, 0)->pixels;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            bool edge = x == 0 || y == 0 || x == 15 || y == 15;
            ASSERT_EQ(edge ? 255 : 32, def[(y * 16 + x) * 4]) << x << "," << y;
            ASSERT_EQ(edge ? 255 : 32, def[(y * 16 + x) * 4 + 3]);
        }
    }
    const byte *dl = Sys_GlUpload(tr.imgDlight->glName, 0)->pixels;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            float d = (7.5f - x) * (7.5f - x) + (7.5f - y) * (7.5f - y);
            int b = (int)(4000 / d);
            b = b > 255 ? 255 : b < 75 ? 0 : b;
            ASSERT_EQ(b, dl[(y * 16 + x) * 4]) << x << "," << y;
        }
    }
    EXPECT_EQ(255, Sys_GlUpload(tr.imgIdentityLight->glName, 0)->pixels[0]);  // windowed: identity light 1
    // fog: 256x32 is too big for the stand-in to keep, its factor is checked instead
    EXPECT_EQ(0, R_FogFactor(0.5f, 0.5f / 32));
    EXPECT_EQ(0, R_FogFactor(1.0f / 1024, 0.5f));
    float s = (0.25f - 1.0f / 512) * ((0.5f - 1.0f / 32) / (30.0f / 32)) * 8;
    EXPECT_FLOAT_EQ(tr.fogTable[(int)((s > 1 ? 1 : s) * 255)], R_FogFactor(0.25f, 0.5f));
    EXPECT_FLOAT_EQ(1, R_FogFactor(0.9f, 0.99f));
}

TEST_F(RendererTest, ReusedImagesWarnOfMixedParameters) {
    Start();
    Printed();
    EXPECT_EQ(tr.imgWhite, R_FindImageFile("*white", 1, 1, GL_CLAMP));
    EXPECT_EQ("", Printed());
    EXPECT_EQ(tr.imgDefault, R_FindImageFile("*default", 0, 1, GL_CLAMP));
    EXPECT_EQ("^1WARNING: reused image *default with mixed mipmap parm\n"
              "^1WARNING: reused image *default with mixed allowPicmip parm\n"
              "WARNING: reused image *default with mixed glWrapClampMode parm\n",
              Printed());
    EXPECT_EQ(nullptr, R_FindImageFile(NULL, 0, 0, GL_REPEAT));
}

TEST_F(RendererTest, NamesAndTheTableAreBounded) {
    Start();
    std::string longName(64, 'n');
    for (int find = 0; find < 2; find++) {
        try {
            if (find)
                R_FindImageFile(longName.c_str(), 0, 0, GL_REPEAT);
            else
                Create(longName.c_str(), Picture(1, 1, 0), 1, 1, 0);
            FAIL();
        } catch (const refTestError_t &e) {
            EXPECT_EQ(ERR_DROP, e.level);
            EXPECT_EQ("R_CreateImage: \"" + longName + "\" is too long\n", e.text);
        }
    }
    EXPECT_NE(nullptr, Create(std::string(63, 'n').c_str(), Picture(1, 1, 0), 1, 1, 0));
    while (tr.imageCount < MAX_DRAWIMAGES) Create("filler", Picture(1, 1, 0), 1, 1, 0);
    try {
        Create("one more", Picture(1, 1, 0), 1, 1, 0);
        FAIL();
    } catch (const refTestError_t &e) {
        EXPECT_EQ(ERR_DROP, e.level);
        EXPECT_EQ("R_CreateImage: MAX_DRAWIMAGES hit\n", e.text);
    }
    // a loaded picture is freed when the table is full
    RT_Files()["gfx/full.tga"] = Img_Tga(2, 32, 1, 1, {1, 2, 3, 255});
    int zone = Z_AvailableMemory();
    EXPECT_THROW(R_FindImageFile("gfx/full.tga", 0, 0, GL_REPEAT), refTestError_t);
    EXPECT_EQ(zone, Z_AvailableMemory());
    EXPECT_EQ(MAX_DRAWIMAGES, tr.imageCount);
}

TEST_F(RendererTest, FilesLoadOnceWithAnUpperCaseRetry) {
    Start();
    Printed();
    // 2x1 bottom-up TGA: blue, green, red, alpha per pixel
    RT_Files()["gfx/pic.TGA"] = Img_Tga(2, 32, 2, 1, {30, 20, 10, 255, 60, 50, 40, 255});
    int zone = Z_AvailableMemory();
    image_t *image = R_FindImageFile("gfx/pic.tga", 0, 0, GL_CLAMP);
    ASSERT_NE(nullptr, image);
    EXPECT_TRUE(RT_Has(Printed(), "trying gfx/pic.TGA...\n"));
    EXPECT_STREQ("gfx/pic.tga", image->name);  // under the name asked for
    EXPECT_EQ(2, image->width);
    EXPECT_EQ(zone, Z_AvailableMemory());  // the loaded picture went back
    const byte *p = Sys_GlUpload(image->glName, 0)->pixels;
    EXPECT_EQ(10, p[0]);
    EXPECT_EQ(40, p[4]);
    EXPECT_EQ(GL_CLAMP, sys_gl.lastWrapS);
    EXPECT_EQ(image, R_FindImageFile("gfx/pic.tga", 0, 0, GL_CLAMP));
    EXPECT_EQ("", Printed());
    EXPECT_EQ(nullptr, R_FindImageFile("GFX/PIC.tga", 0, 0, GL_CLAMP));  // names compare exactly
    EXPECT_EQ(nullptr, R_FindImageFile("gfx/none.tga", 0, 0, GL_CLAMP));
    // names shorter than an extension: the retry upper-cases what there is and reads no further
    Printed();
    EXPECT_EQ(nullptr, R_FindImageFile("ab", 0, 0, GL_CLAMP));
    EXPECT_TRUE(RT_Has(Printed(), "trying AB...\n"));
}

// Sizes in damaged files: a 150x150 JPEG whose frame says 60000 rows, and a run-length TGA header of
// 4096x4096 followed by as many one-pixel packets as the size check asks (one per 128 pixels); and
// a picture larger than what the zone has left. Each is refused with its loader's size message as
// a drop error, with the zone and the C library's heap (libjpeg's) as they were.
TEST_F(RendererTest, PicturesTheZoneCannotGiveAreRefused) {
    Start();
    bytes_t jpeg = Img_Jpeg(150, 150, 3, bytes_t(150 * 150 * 3, 90), 75);
    size_t sof = 0;
    while (sof + 1 < jpeg.size() && !(jpeg[sof] == 0xff && jpeg[sof + 1] == 0xc0)) sof++;
    ASSERT_LT(sof + 8, jpeg.size());
    jpeg[sof + 5] = 60000 >> 8;  // marker, length, precision, then the height (big-endian)
    jpeg[sof + 6] = 60000 & 0xff;
    RT_Files()["gfx/tall.jpg"] = jpeg;
    bytes_t packets;
    for (int i = 0; i < 4096 * 4096 / 128; i++) packets.insert(packets.end(), {0x80, 1, 2, 3});
    RT_Files()["gfx/huge.tga"] = Img_Tga(10, 24, 4096, 4096, packets);
    RT_Files()["gfx/large.tga"] = Img_Tga(2, 24, 1024, 1024, bytes_t(1024 * 1024 * 3, 7));
    std::vector<void *> held;  // the zone with less than the large picture left
    while (Z_AvailableMemory() > (3 << 20)) held.push_back(Z_TryTagMalloc(1 << 20, TAG_GENERAL));
    struct {
        const char *name, *message;
    } cases[] = {
        {"gfx/tall.jpg", "LoadJPG: gfx/tall.jpg has an invalid image size: 150x60000*4=36000000, components: 4\n"},
        {"gfx/huge.tga", "LoadTGA: gfx/huge.tga has an invalid image size\n"},
        {"gfx/large.tga", "LoadTGA: gfx/large.tga has an invalid image size\n"},
    };
    for (auto &c : cases) {
        int zone = Z_AvailableMemory();
        size_t heap = Img_HeapBytes();
        try {
            R_FindImageFile(c.name, 0, 0, GL_REPEAT);
            ADD_FAILURE() << c.name;
        } catch (const refTestError_t &e) {
            EXPECT_EQ(ERR_DROP, e.level) << c.name;
            EXPECT_EQ(c.message, e.text);
        }
        EXPECT_EQ(zone, Z_AvailableMemory()) << c.name;
        EXPECT_EQ(heap, Img_HeapBytes()) << c.name;
    }
    for (void *block : held) Z_Free(block);
    image_t *large = R_FindImageFile("gfx/large.tga", 0, 0, GL_REPEAT);  // with room, it loads
    ASSERT_NE(nullptr, large);
    EXPECT_EQ(1024, large->width);
}

TEST_F(RendererTest, TheFirstBindOfANewImageReachesGL) {
    Start();
    image_t *image = Create("fresh", Picture(2, 2, 5), 2, 2, 0);
    int binds = sys_gl.numBinds;
    GL_Bind(image);
    ASSERT_EQ(binds + 1, sys_gl.numBinds);
    EXPECT_EQ(image->glName, sys_gl.boundTexture);
    GL_Bind(image);
    EXPECT_EQ(binds + 1, sys_gl.numBinds);  // the cache holds it now
    EXPECT_EQ(tr.frameNumber, image->lastUsedFrame);
}

TEST_F(RendererTest, TextureModesApplyToMipmappedImages) {
    Start();
    image_t *mip = Create("mip", Picture(4, 4, 1), 4, 4, 1);
    Printed();
    GL_TextureMode("gl_nearest");
    EXPECT_EQ(GL_NEAREST, sys_gl.lastMinFilter);
    EXPECT_EQ(GL_NEAREST, sys_gl.lastMagFilter);
    EXPECT_EQ(mip->glName, sys_gl.boundTexture);  // the last mipmapped image
    GL_TextureMode("GL_SHINY");
    EXPECT_EQ("bad filter name\n", Printed());
    glConfig.hardwareType = GLHW_3DFX_2D3D;
    GL_TextureMode("GL_LINEAR_MIPMAP_LINEAR");
    EXPECT_EQ("Refusing to set trilinear on a voodoo.\n", Printed());
    EXPECT_EQ(GL_LINEAR_MIPMAP_NEAREST, sys_gl.lastMinFilter);
    image_t *later = Create("later", Picture(4, 4, 1), 4, 4, 1);
    EXPECT_EQ(GL_LINEAR_MIPMAP_NEAREST, sys_gl.lastMinFilter);
    EXPECT_EQ(GL_LINEAR, sys_gl.lastMagFilter);
    (void)later;
}

TEST_F(RendererTest, ImageListShowsEachImage) {
    Start();
    Printed();
    Cmd_ExecuteString("imagelist");
    std::string out = Printed();
    EXPECT_EQ(0u, out.find("\n      -w-- -h-- -mm- -TMU- -if-- wrap --name-------\n"
                           "   0:   16   16  yes   0   RGBA rept  *default\n"
                           "   1:    8    8  no    0   RGB  rept  *white\n")) << out;
    EXPECT_TRUE(RT_Has(out, "  36:  256   32  no    0   RGBA clmp  *fog\n")) << out;
    int texels = 16 * 16 + 64 + 64 + 32 * 8 * 8 + 256 + 256 * 32;  // scratch images under r_picmip 1
    EXPECT_TRUE(RT_Has(out, " ---------\n " + std::to_string(texels) + " total texels (not including mipmaps)\n 37 total images\n\n")) << out;
}
