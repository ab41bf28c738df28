// Screenshots, level shots and video frames over a frame buffer the test gives (the GL stand-in's
// read-back replaced by one that writes rows as GL would, padded to the pack alignment), at an odd
// screen size and with temporary memory of exact sizes, so that a buffer too small for what is
// read into it or a sample outside the screen is caught.
#include "image_load_fixture.h"
#include "tr_fixture.h"

// Checks the renderer's screenshot, level shot and video frame output against a frame buffer whose
// contents are a formula, so the expected bytes can be computed anywhere. SetUp puts the test's
// temporary allocator and video sink into the import table before GetRefAPI, starts the renderer
// at the odd size and then swaps in the two GL functions. shot_packAlignment links those two: the
// read-back pads its rows by whatever alignment the renderer last set. Both statics outlive a
// test, so SetUp resets them.
static int shot_packAlignment = 4;
static std::vector<bytes_t> shot_videoFrames;

// The sum wraps at 256: (10, 20, 1) gives 70 + 260 + 50 = 380, stored as 124. One step in x, y or
// channel changes the value by 7, 13 or 50, so shifted rows and swapped channels show.
static byte Shot_Value(int x, int y, int channel) { return (byte)(x * 7 + y * 13 + channel * 50); }

static void KGL_APIENTRY Shot_PixelStorei(GLenum pname, GLint param) {
    if (pname == GL_PACK_ALIGNMENT) shot_packAlignment = param;
}

static void KGL_APIENTRY Shot_ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                         GLvoid *pixels) {
    int components = format == GL_RGBA ? 4 : 3;
    // Rounds the row up to the alignment: 643 x 3 = 1929 becomes 1932 at alignment 4 and stays
    // 1929 at 1.
    int stride = (width * components + shot_packAlignment - 1) / shot_packAlignment * shot_packAlignment;
    for (int row = 0; row < height; row++) {
        byte *out = (byte *)pixels + row * stride;
        for (int column = 0; column < width; column++, out += components) {
            for (int c = 0; c < components; c++) out[c] = c == 3 ? 255 : Shot_Value(x + column, y + row, c);
        }
    }
}

static void *Shot_TempAlloc(int size) { return malloc((size_t)size); }
static void Shot_TempFree(void *block) { free(block); }
// The bytes are copied because the video test makes both its frames in the same capture and encode
// buffers.
static void Shot_VideoFrame(const byte *data, int size) { shot_videoFrames.push_back(bytes_t(data, data + size)); }

class ScreenshotTest : public RendererTest {
protected:
    static constexpr int kWidth = 643, kHeight = 479;  // rows of 1929 bytes: not a multiple of 4

    void SetUp() override {
        RendererTest::SetUp();
        refImport_t imports = RT_Imports();
        imports.Hunk_AllocateTempMemory = Shot_TempAlloc;
        imports.Hunk_FreeTempMemory = Shot_TempFree;
        imports.CL_WriteAVIVideoFrame = Shot_VideoFrame;
        re = GetRefAPI(REF_API_VERSION, &imports);
        sys_gl.config.vidWidth = kWidth;
        sys_gl.config.vidHeight = kHeight;
        Start();
        ASSERT_EQ(kWidth, glConfig.vidWidth);
        kglReadPixels = Shot_ReadPixels;
        kglPixelStorei = Shot_PixelStorei;
        shot_packAlignment = 4;
        shot_videoFrames.clear();
        // Drained because the tests compare the printed text as a whole.
        Printed();  // the start-up's lines
    }

    // The frame: a "screenshot"-like command line, then the frame's end.
    void Frame(const char *command) {
        re->BeginFrame(0);
        if (command) Cmd_ExecuteString(command);
        re->EndFrame(NULL, NULL);
    }
};

TEST_F(ScreenshotTest, TgaHoldsEveryPixelTopRowLastInTheFile) {
    Frame("screenshot");
    EXPECT_EQ("Wrote screenshots/shot0000.tga\n", Printed());
    const bytes_t &file = RT_Files()["screenshots/shot0000.tga"];
    ASSERT_EQ(18u + kWidth * kHeight * 3, file.size());
    // Type 2 is uncompressed true colour at 24 bits. Both sizes need their high byte: 643 is 131 +
    // 2 x 256, 479 is 223 + 256.
    EXPECT_EQ(bytes_t({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kWidth & 255, kWidth >> 8, kHeight & 255, kHeight >> 8, 24, 0}),
              bytes_t(file.begin(), file.begin() + 18));
    imageDecode_t d = Img_Decode(R_DecodeTGA, file);
    ASSERT_NE(nullptr, d.pic);
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            const byte *p = d.pic + (y * kWidth + x) * 4;
            // The decoded picture starts at the top and GL's rows at the bottom, so picture row 0
            // is buffer row 478.
            for (int c = 0; c < 3; c++) ASSERT_EQ(Shot_Value(x, kHeight - 1 - y, c), p[c]) << x << "," << y;
        }
    }
    Img_Release(d);
    EXPECT_EQ(4, shot_packAlignment);  // left as the rest of the renderer expects it
}

TEST_F(ScreenshotTest, JpegDecodesAgainAtTheScreenSize) {
    Frame("screenshotJPEG");
    EXPECT_EQ("Wrote screenshots/shot0000.jpg\n", Printed());
    imageDecode_t d = Img_Decode(R_DecodeJPG, RT_Files()["screenshots/shot0000.jpg"]);
    ASSERT_NE(nullptr, d.pic);
    EXPECT_EQ(IMAGE_NOTE_NONE, d.note);
    EXPECT_EQ(kWidth, d.width);
    EXPECT_EQ(kHeight, d.height);
    Img_Release(d);
}

TEST_F(ScreenshotTest, LevelShotSamplesInsideAnOddScreen) {
    V_strncpyz(tr.worldBaseName, "odd", sizeof(tr.worldBaseName));
    Cmd_ExecuteString("screenshot levelshot");
    EXPECT_EQ("Wrote levelshots/odd.tga\n", Printed());
    const bytes_t &file = RT_Files()["levelshots/odd.tga"];
    ASSERT_EQ(49170u, file.size());
    float xScale = kWidth / 512.0f, yScale = kHeight / 384.0f;
    for (int y = 0; y < 128; y++) {
        for (int x = 0; x < 128; x++) {
            int sum[3] = {0, 0, 0};
            for (int yy = 0; yy < 3; yy++) {
                for (int xx = 0; xx < 4; xx++) {
                    // The last samples stay inside: 383 x 1.2474 gives row 477 of 479, 511 x
                    // 1.2559 gives column 641 of 643.
                    int row = (int)((3 * y + yy) * yScale), column = (int)((4 * x + xx) * xScale);
                    for (int c = 0; c < 3; c++) sum[c] += Shot_Value(column, row, c);
                }
            }
            const byte *out = &file[18 + 3 * (128 * y + x)];
            // Each output pixel is the truncated mean of 4 x 3 samples, stored blue first.
            ASSERT_EQ(bytes_t({(byte)(sum[2] / 12), (byte)(sum[1] / 12), (byte)(sum[0] / 12)}), bytes_t(out, out + 3))
                << x << "," << y;
        }
    }
}

TEST_F(ScreenshotTest, VideoFramesRawAndMotionJpeg) {
    bytes_t capture((size_t)kWidth * kHeight * 4), encode((size_t)kWidth * kHeight * 4);
    re->BeginFrame(0);
    re->TakeVideoFrame(kWidth, kHeight, capture.data(), encode.data(), 0);
    re->TakeVideoFrame(kWidth, kHeight, capture.data(), encode.data(), 1);
    re->EndFrame(NULL, NULL);
    ASSERT_EQ(2u, shot_videoFrames.size());
    const bytes_t &raw = shot_videoFrames[0];
    ASSERT_EQ((size_t)kWidth * kHeight * 3, raw.size());
    // Index kWidth is the first pixel of the second row, which would be three bytes off if the
    // read-back's padding were left in.
    for (int i : {0, 1, kWidth, kWidth * kHeight - 1}) {
        int x = i % kWidth, y = i / kWidth;  // rows bottom-up, as read
        EXPECT_EQ(bytes_t({Shot_Value(x, y, 2), Shot_Value(x, y, 1), Shot_Value(x, y, 0)}),
                  bytes_t(raw.begin() + 3 * i, raw.begin() + 3 * i + 3));
    }
    imageDecode_t d = Img_Decode(R_DecodeJPG, shot_videoFrames[1]);
    ASSERT_NE(nullptr, d.pic);
    EXPECT_EQ(kWidth, d.width);
    EXPECT_EQ(kHeight, d.height);
    Img_Release(d);
}
