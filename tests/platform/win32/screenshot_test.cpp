// Screenshots, level shots and video frames of a real frame: the renderer started through
// GetRefAPI on the system's OpenGL (Mesa under Wine) with an import table of the test's own (files
// kept in memory), a frame of four flat quadrants drawn with a white picture loaded by the image
// loaders, and each file read back through the loaders and compared with the pixels the test
// reads from GL itself. Also the loaders' file glue: the ".tga" to ".jpg" fall-back, names,
// drop errors raised through the import table and nothing left allocated.
#include "win_fixture.h"

#include "renderer/tr_local.h"
#include "tests/renderer/image_load_fixture.h"

#include <map>
#include <stdarg.h>

// == the test's import table
struct shotError_t {
    int level;
    std::string text;
};

static std::map<std::string, bytes_t> shot_files;  // the file system
static std::vector<bytes_t> shot_videoFrames;
static std::string shot_printed;
static int shot_zoneBlocks;
static bool shot_allShotsExist;  // every screenshot name is taken

static void Shot_Printf(int level, const char *fmt, ...) {
    char text[4096];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(text, sizeof(text), fmt, argptr);
    va_end(argptr);
    shot_printed += text;
}

static void Shot_Error(int level, const char *fmt, ...) {
    char text[4096];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(text, sizeof(text), fmt, argptr);
    va_end(argptr);
    throw shotError_t{level, text};
}

static void *Shot_HunkAlloc(int size, ha_pref pref) { return calloc(1, (size_t)size); }  // lives as long as the test
static void *Shot_TempAlloc(int size) { return malloc((size_t)size); }
static void Shot_TempFree(void *block) { free(block); }
static void *Shot_Malloc(int size) {  // the renderer's zone call
    void *block = Z_TryTagMalloc(size, TAG_RENDERER);
    if (block) shot_zoneBlocks++;
    return block;
}
static void Shot_Free(void *block) {
    shot_zoneBlocks--;
    Z_Free(block);
}
static void Shot_CbufExecuteText(int when, const char *text) { Cbuf_ExecuteText(when, text); }
static void Shot_DrawDebugSurface(void (*drawPoly)(int color, int numPoints, float *points)) {}
static int Shot_FileIsInPAK(const char *name, int *checksum) { return 0; }
static int Shot_ReadFile(const char *name, void **buf) {
    auto it = shot_files.find(name);
    if (it == shot_files.end()) {
        if (buf) *buf = NULL;
        return -1;
    }
    if (!buf) return (int)it->second.size();
    // exactly the file's bytes: a read past them is a read past the heap block
    byte *copy = (byte *)malloc(it->second.size() ? it->second.size() : 1);
    if (!it->second.empty()) memcpy(copy, it->second.data(), it->second.size());
    *buf = copy;
    return (int)it->second.size();
}
static void Shot_FreeFile(void *buf) { free(buf); }
static char **Shot_ListFiles(const char *name, const char *extension, int *count) {
    *count = 0;
    return NULL;
}
static void Shot_FreeFileList(char **list) {}
static void Shot_WriteFile(const char *name, const void *buf, int size) {
    shot_files[name] = bytes_t((const byte *)buf, (const byte *)buf + size);
}
static int Shot_FileExists(const char *name) {
    if (shot_allShotsExist && !strncmp(name, "screenshots/shot", 16)) return 1;
    return shot_files.count(name) != 0;
}
static void Shot_UploadCinematic(int handle) {}
static int Shot_PlayCinematic(const char *name, int x, int y, int w, int h, int bits) { return -1; }
static int Shot_RunCinematic(int handle) { return 0; }
static void Shot_WriteAVIVideoFrame(const byte *buffer, int size) { shot_videoFrames.push_back(bytes_t(buffer, buffer + size)); }

static refExport_t *Shot_GetRefAPI(void) {
    static refExport_t *re;
    if (re) return re;
    Win_InitCore();
    refImport_t imp;
    imp.Printf = Shot_Printf;
    imp.Error = Shot_Error;
    imp.Milliseconds = Sys_Milliseconds;
    imp.Hunk_Alloc = Shot_HunkAlloc;
    imp.Hunk_AllocateTempMemory = Shot_TempAlloc;
    imp.Hunk_FreeTempMemory = Shot_TempFree;
    imp.Malloc = Shot_Malloc;
    imp.Free = Shot_Free;
    imp.Cvar_Get = Cvar_Get;
    imp.Cvar_Set = Cvar_Set;
    imp.Cmd_AddCommand = Cmd_AddCommand;
    imp.Cmd_RemoveCommand = Cmd_RemoveCommand;
    imp.Cmd_Argc = Cmd_Argc;
    imp.Cmd_Argv = Cmd_Argv;
    imp.Cmd_ExecuteText = Shot_CbufExecuteText;
    imp.CM_DrawDebugSurface = Shot_DrawDebugSurface;
    imp.FS_FileIsInPAK = Shot_FileIsInPAK;
    imp.FS_ReadFile = Shot_ReadFile;
    imp.FS_FreeFile = Shot_FreeFile;
    imp.FS_ListFiles = Shot_ListFiles;
    imp.FS_FreeFileList = Shot_FreeFileList;
    imp.FS_WriteFile = Shot_WriteFile;
    imp.FS_FileExists = Shot_FileExists;
    imp.CIN_UploadCinematic = Shot_UploadCinematic;
    imp.CIN_PlayCinematic = Shot_PlayCinematic;
    imp.CIN_RunCinematic = Shot_RunCinematic;
    imp.CL_WriteAVIVideoFrame = Shot_WriteAVIVideoFrame;
    re = GetRefAPI(REF_API_VERSION, &imp);
    return re;
}

// The file's picture through the loaders' decoders, top row first.
static imageDecode_t Shot_Decode(imgDecoder_t decode, const std::string &name) {
    EXPECT_EQ(1u, shot_files.count(name)) << name;
    return Img_Decode(decode, shot_files[name], name.c_str());
}

// == the loaders' file glue (no window needed)
TEST(ImageFiles, LoadImagePicksTheLoaderAndRaisesThroughTheImports) {
    ASSERT_NE(nullptr, Shot_GetRefAPI());
    shot_files["gfx/pic.jpg"] = Img_Jpeg(3, 1, 1, {20, 128, 230});
    shot_files["gfx/UP.TGA"] = Img_Tga(3, 8, 1, 2, {1, 2});
    shot_files["gfx/bad.tga"] = Img_Tga(1, 24, 1, 1, {1, 2, 3});
    shot_files["gfx/bad.jpg"] = {'B', 'M', 1, 2};
    shot_files["gfx/bad.pcx"] = Img_Pcx(1024, 3, {}, {});
    shot_files["gfx/runs.pcx"] = Img_Pcx(2, 0, {0xc3, 9}, bytes_t(768, 4));
    bmpFile_t bmp;
    bmp.bits = 32;
    bmp.width = bmp.height = 1;
    bmp.pixels = {1, 2, 3, 4};
    shot_files["gfx/one.bmp"] = Img_Bmp(bmp);
    int before = shot_zoneBlocks;

    byte *pic;
    int width, height;
    R_LoadImage("gfx/pic.tga", &pic, &width, &height);  // no TGA: the JPEG of the same name
    ASSERT_NE(nullptr, pic);
    EXPECT_EQ(3, width);
    EXPECT_EQ(1, height);
    ri.Free(pic);
    R_LoadImage("gfx/UP.TGA", &pic, &width, &height);
    ASSERT_NE(nullptr, pic);
    EXPECT_EQ(bytes_t({2, 2, 2, 255, 1, 1, 1, 255}), bytes_t(pic, pic + 8));
    ri.Free(pic);
    R_LoadImage("gfx/one.bmp", &pic, &width, &height);
    ASSERT_NE(nullptr, pic);
    EXPECT_EQ(bytes_t({3, 2, 1, 4}), bytes_t(pic, pic + 4));
    ri.Free(pic);
    R_LoadImage("gfx/runs.pcx", &pic, &width, &height);
    ASSERT_NE(nullptr, pic);
    EXPECT_EQ(3, width);
    EXPECT_EQ(bytes_t({4, 4, 4, 255}), bytes_t(pic, pic + 4));
    ri.Free(pic);
    byte *palette;
    LoadPCX("gfx/runs.pcx", &pic, &palette, &width, &height);
    ASSERT_NE(nullptr, pic);
    EXPECT_EQ(bytes_t({9, 9, 9}), bytes_t(pic, pic + 3));
    ri.Free(pic);
    ri.Free(palette);
    EXPECT_EQ(before, shot_zoneBlocks);

    // Nothing: missing files, short names, other extensions; PCX faults only print.
    for (const char *name : {"gfx/none.tga", "a.tg", "gfx/pic.gif", "gfx/none.jpg"}) {
        R_LoadImage(name, &pic, &width, &height);
        EXPECT_EQ(nullptr, pic) << name;
        EXPECT_EQ(0, width);
    }
    shot_printed.clear();
    R_LoadImage("gfx/bad.pcx", &pic, &width, &height);
    EXPECT_EQ(nullptr, pic);
    EXPECT_EQ("Bad pcx file gfx/bad.pcx (1025 x 4) (1024 x 3)\n", shot_printed);

    // Structural faults are drop errors with the loader's text, the file and picture freed first.
    struct {
        const char *name, *text;
    } drops[] = {
        {"gfx/bad.tga", "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n"},
        {"gfx/bad.jpg", "Not a JPEG file: starts with 0x42 0x4d\n"},
    };
    for (auto &d : drops) {
        try {
            R_LoadImage(d.name, &pic, &width, &height);
            ADD_FAILURE() << d.name << " loaded";
        } catch (const shotError_t &e) {
            EXPECT_EQ(ERR_DROP, e.level);
            EXPECT_EQ(d.text, e.text);
        }
    }
    EXPECT_EQ(before, shot_zoneBlocks);
}

// == a real frame
static const float kQuadrantColours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};

// The colour the test drew at screen pixel (x, y), y from the top of the 640x480 screen.
static const float *Shot_ColourAt(int x, int y) { return kQuadrantColours[(y >= 240) * 2 + (x >= 320)]; }

class Screenshot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Win_HaveDisplay()) return;
        re_ = Shot_GetRefAPI();
        Win_UnmanagedWindowsUnderWine("screenshot_test.exe");
        const char *cvars[][2] = {{"r_glDriver", "opengl32"}, {"r_mode", "3"}, {"r_fullscreen", "0"},
                                  {"r_smp", "0"}, {"r_colorbits", "0"}, {"r_stencilbits", "8"}};
        for (auto &c : cvars) Cvar_Set(c[0], c[1]);
        shot_files["gfx/white.tga"] = Img_Tga(3, 8, 8, 8, bytes_t(64, 255));
        try {
            re_->BeginRegistration(&config_);
            white_ = re_->RegisterShaderNoMip("gfx/white");
        } catch (const shotError_t &e) {
            startError_ = e.text;
        }
    }
    static void TearDownTestSuite() {
        if (re_ && config_.vidWidth) re_->Shutdown(1);
    }
    void SetUp() override {
        if (!Win_HaveDisplay()) GTEST_SKIP() << "no display: the game window cannot be made";
        ASSERT_EQ("", startError_) << shot_printed;
        ASSERT_EQ(640, config_.vidWidth);
        ASSERT_NE(0, white_);
        shot_printed.clear();
    }

    // Begins a frame and draws the four quadrants; the caller queues more and ends it.
    static void DrawQuadrants(void) {
        re_->BeginFrame(0);
        for (int q = 0; q < 4; q++) {
            re_->SetColor(kQuadrantColours[q]);
            // inside the outer texels: a clamped picture fades into its border at the edges
            re_->DrawStretchPic((float)(q % 2) * 320, (float)(q / 2) * 240, 320, 240, 0.125f, 0.125f, 0.875f, 0.875f,
                                white_);
        }
        re_->SetColor(NULL);
    }

    // The frame as GL holds it now, RGB rows bottom-up.
    static bytes_t ReadFrame(void) {
        bytes_t frame(640 * 480 * 3);
        kglPixelStorei(GL_PACK_ALIGNMENT, 1);
        kglReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
        return frame;
    }

    // A top-down RGBA picture of the screen holds the quadrants (within tolerance), away from the
    // edges between them.
    static void ExpectQuadrants(const imageDecode_t &d, int tolerance) {
        ASSERT_NE(nullptr, d.pic);
        ASSERT_EQ(640, d.width);
        ASSERT_EQ(480, d.height);
        for (int y = 0; y < 480; y++) {
            if (y == 239 || y == 240) continue;
            for (int x = 0; x < 640; x++) {
                if (x == 319 || x == 320) continue;
                const float *c = Shot_ColourAt(x, y);
                const byte *p = d.pic + (y * 640 + x) * 4;
                for (int i = 0; i < 3; i++) ASSERT_NEAR(c[i] * 255, p[i], tolerance) << "at " << x << "," << y;
            }
        }
    }

    static refExport_t *re_;
    static glConfig_t config_;
    static refHandle_t white_;
    static std::string startError_;
};
refExport_t *Screenshot::re_;
glConfig_t Screenshot::config_;
refHandle_t Screenshot::white_;
std::string Screenshot::startError_;

TEST_F(Screenshot, TgaFilesHoldTheFrameAndTakeTheNextFreeNumber) {
    shot_files["screenshots/shot0000.tga"] = {1};
    shot_files["screenshots/shot0001.tga"] = {1};
    DrawQuadrants();
    Cmd_ExecuteString("screenshot");
    re_->EndFrame(NULL, NULL);
    EXPECT_EQ("Wrote screenshots/shot0002.tga\n", shot_printed);
    const bytes_t &file = shot_files["screenshots/shot0002.tga"];
    ASSERT_EQ(18u + 640 * 480 * 3, file.size());
    EXPECT_EQ(bytes_t({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 2, 0xe0, 1, 24, 0}), bytes_t(file.begin(), file.begin() + 18));
    imageDecode_t d = Shot_Decode(R_DecodeTGA, "screenshots/shot0002.tga");
    ExpectQuadrants(d, 0);
    Img_Release(d);

    // The scan goes on from the number after the one used, and "silent" prints nothing.
    shot_printed.clear();
    shot_files.erase("screenshots/shot0000.tga");
    DrawQuadrants();
    Cmd_ExecuteString("screenshot silent");
    re_->EndFrame(NULL, NULL);
    EXPECT_EQ("", shot_printed);
    EXPECT_EQ(1u, shot_files.count("screenshots/shot0003.tga"));
    EXPECT_EQ(0u, shot_files.count("screenshots/shot0000.tga"));

    // A plain word names the file; the counter stays.
    DrawQuadrants();
    Cmd_ExecuteString("screenshot mine");
    Cmd_ExecuteString("screenshot");
    re_->EndFrame(NULL, NULL);
    EXPECT_EQ("Wrote screenshots/mine.tga\nWrote screenshots/shot0004.tga\n", shot_printed);
    // two in one frame: each file under its own name, both whole
    EXPECT_EQ(file.size(), shot_files["screenshots/mine.tga"].size());
    EXPECT_EQ(shot_files["screenshots/mine.tga"], shot_files["screenshots/shot0004.tga"]);

    // A name that would not fit whole is refused.
    shot_printed.clear();
    size_t count = shot_files.size();
    Cmd_ExecuteString(("screenshot " + std::string(250, 'n')).c_str());
    EXPECT_EQ("ScreenShot: name too long\n", shot_printed);
    EXPECT_EQ(count, shot_files.size());
}

TEST_F(Screenshot, JpegFileDecodesAgainThroughTheLoader) {
    DrawQuadrants();
    Cmd_ExecuteString("screenshotJPEG");
    re_->EndFrame(NULL, NULL);
    EXPECT_EQ("Wrote screenshots/shot0000.jpg\n", shot_printed);
    imageDecode_t d = Shot_Decode(R_DecodeJPG, "screenshots/shot0000.jpg");
    EXPECT_EQ(IMAGE_NOTE_NONE, d.note) << d.message;
    ExpectQuadrants(d, 12);
    Img_Release(d);

    // With every number taken the command fails and queues nothing.
    shot_printed.clear();
    shot_allShotsExist = true;
    size_t count = shot_files.size();
    Cmd_ExecuteString("screenshotJPEG");
    Cmd_ExecuteString("screenshot");
    shot_allShotsExist = false;
    EXPECT_EQ("ScreenShot: Couldn't create a file\nScreenShot: Couldn't create a file\n", shot_printed);
    re_->BeginFrame(0);
    re_->EndFrame(NULL, NULL);
    EXPECT_EQ(count, shot_files.size());
}

TEST_F(Screenshot, LevelShotAveragesTheScreenAt128) {
    Cmd_ExecuteString("screenshot levelshot");
    EXPECT_EQ("levelshot: no map loaded\n", shot_printed);

    V_strncpyz(tr.worldBaseName, "testmap", sizeof(tr.worldBaseName));
    shot_printed.clear();
    DrawQuadrants();
    Cmd_ExecuteString("screenshot levelshot");  // taken at once, from what was drawn so far
    bytes_t frame = ReadFrame();
    re_->EndFrame(NULL, NULL);
    tr.worldBaseName[0] = 0;
    EXPECT_EQ("Wrote levelshots/testmap.tga\n", shot_printed);
    const bytes_t &file = shot_files["levelshots/testmap.tga"];
    ASSERT_EQ(49170u, file.size());
    EXPECT_EQ(bytes_t({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 128, 0, 24, 0}), bytes_t(file.begin(), file.begin() + 18));
    // Each pixel: 12 samples at rows (int)(1.25 (3y + yy)), columns (int)(1.25 (4x + xx)).
    for (int y = 0; y < 128; y++) {
        for (int x = 0; x < 128; x++) {
            int sum[3] = {0, 0, 0};
            for (int yy = 0; yy < 3; yy++) {
                for (int xx = 0; xx < 4; xx++) {
                    const byte *p = &frame[3 * (640 * (int)(1.25 * (3 * y + yy)) + (int)(1.25 * (4 * x + xx)))];
                    for (int c = 0; c < 3; c++) sum[c] += p[c];
                }
            }
            const byte *out = &file[18 + 3 * (128 * y + x)];
            ASSERT_EQ(sum[2] / 12, out[0]) << x << "," << y;
            ASSERT_EQ(sum[1] / 12, out[1]) << x << "," << y;
            ASSERT_EQ(sum[0] / 12, out[2]) << x << "," << y;
        }
    }
    // the file's first row is the bottom of the screen: blue on the left, white on the right
    EXPECT_EQ(255, file[18 + 0]);
    EXPECT_EQ(0, file[18 + 2]);
    EXPECT_EQ(255, file[18 + 3 * 127 + 2]);
}

TEST_F(Screenshot, OverbrightFilesGetTheHardwareRamp) {
    byte saved[256];
    memcpy(saved, s_gammatable, sizeof(saved));
    int savedShift = tr.overbrightShift, savedGamma = glConfig.deviceSupportsGamma;
    for (int i = 0; i < 256; i++) s_gammatable[i] = (byte)(i * 2 > 255 ? 255 : i * 2);
    tr.overbrightShift = 1;
    glConfig.deviceSupportsGamma = 1;
    re_->BeginFrame(0);
    float grey[4] = {0.25f, 0.25f, 0.25f, 1};
    re_->SetColor(grey);
    re_->DrawStretchPic(0, 0, 640, 480, 0.125f, 0.125f, 0.875f, 0.875f, white_);
    Cmd_ExecuteString("screenshot gamma");
    re_->EndFrame(NULL, NULL);
    memcpy(s_gammatable, saved, sizeof(saved));
    tr.overbrightShift = savedShift;
    glConfig.deviceSupportsGamma = savedGamma;

    imageDecode_t d = Shot_Decode(R_DecodeTGA, "screenshots/gamma.tga");
    ASSERT_NE(nullptr, d.pic);
    // 0.25 of white is 63 or 64 in the frame buffer; the file holds twice that
    EXPECT_NEAR(127, d.pic[(240 * 640 + 320) * 4], 2);
    Img_Release(d);
}

TEST_F(Screenshot, VideoFramesReachTheWriterRawAndAsJpeg) {
    bytes_t capture(640 * 480 * 4), encode(640 * 480 * 4);
    shot_videoFrames.clear();
    DrawQuadrants();
    re_->TakeVideoFrame(640, 480, capture.data(), encode.data(), 0);
    re_->EndFrame(NULL, NULL);
    DrawQuadrants();
    re_->TakeVideoFrame(640, 480, capture.data(), encode.data(), 1);
    re_->EndFrame(NULL, NULL);
    ASSERT_EQ(2u, shot_videoFrames.size());

    // Raw: blue, green, red, rows bottom-up as read.
    const bytes_t &raw = shot_videoFrames[0];
    ASSERT_EQ(640u * 480 * 3, raw.size());
    for (int y : {10, 470}) {
        for (int x : {10, 630}) {
            const float *c = Shot_ColourAt(x, 479 - y);
            const byte *p = &raw[3 * (640 * y + x)];
            EXPECT_EQ(c[2] * 255, p[0]);
            EXPECT_EQ(c[1] * 255, p[1]);
            EXPECT_EQ(c[0] * 255, p[2]);
        }
    }
    // Motion JPEG: one picture, top-down.
    ASSERT_GT(shot_videoFrames[1].size(), 0u);
    ASSERT_LT(shot_videoFrames[1].size(), encode.size());
    imageDecode_t d = Img_Decode(R_DecodeJPG, shot_videoFrames[1]);
    ExpectQuadrants(d, 12);
    Img_Release(d);
}

// A region whose rows are not a multiple of 4 bytes, straight through the back-end handler: the
// rows come back packed, each pixel where it was.
TEST_F(Screenshot, OddWidthsReadBackPacked) {
    DrawQuadrants();
    R_SyncRenderThread();  // draws what was queued
    struct {
        screenshotCommand_t cmd;
        char name[SCREENSHOT_NAME_CHARS];
    } record;
    record.cmd.commandId = RC_SCREENSHOT;
    record.cmd.x = 317;
    record.cmd.y = 237;  // from the bottom: screen rows 238 to 242
    record.cmd.width = 5;
    record.cmd.height = 5;
    record.cmd.fileName = record.name;
    record.cmd.jpeg = 0;
    V_strncpyz(record.name, "screenshots/odd.tga", sizeof(record.name));
    EXPECT_EQ((const void *)(&record + 1), RB_TakeScreenshotCmd(&record));
    re_->EndFrame(NULL, NULL);
    ASSERT_EQ(18u + 5 * 5 * 3, shot_files["screenshots/odd.tga"].size());
    imageDecode_t d = Shot_Decode(R_DecodeTGA, "screenshots/odd.tga");
    ASSERT_NE(nullptr, d.pic);
    for (int y = 0; y < 5; y++) {
        for (int x = 0; x < 5; x++) {
            const float *c = Shot_ColourAt(317 + x, 238 + y);
            for (int i = 0; i < 3; i++) EXPECT_EQ(c[i] * 255, d.pic[(y * 5 + x) * 4 + i]) << x << "," << y;
        }
    }
    Img_Release(d);
}

TEST_F(Screenshot, RenderThreadWritesEachShotUnderItsOwnName) {
    Cvar_Set("r_smp", "1");
    re_->Shutdown(0);
    re_->BeginRegistration(&config_);
    white_ = re_->RegisterShaderNoMip("gfx/white");
    EXPECT_TRUE(glConfig.smpActive);
    // The front end queues the next frame's shots while the render thread still writes these.
    for (int i = 0; i < 3; i++) {
        DrawQuadrants();
        Cmd_ExecuteString(("screenshotJPEG smp" + std::to_string(i)).c_str());
        Cmd_ExecuteString(("screenshot smp" + std::to_string(i)).c_str());
        re_->EndFrame(NULL, NULL);
    }
    re_->EndRegistration();  // waits for the render thread
    for (int i = 0; i < 3; i++) {
        std::string name = "screenshots/smp" + std::to_string(i);
        imageDecode_t d = Shot_Decode(R_DecodeJPG, name + ".jpg");
        ExpectQuadrants(d, 12);
        Img_Release(d);
        d = Shot_Decode(R_DecodeTGA, name + ".tga");
        ExpectQuadrants(d, 0);
        Img_Release(d);
    }

    Cvar_Set("r_smp", "0");
    re_->Shutdown(0);
    re_->BeginRegistration(&config_);
    white_ = re_->RegisterShaderNoMip("gfx/white");
    EXPECT_FALSE(glConfig.smpActive);
}
