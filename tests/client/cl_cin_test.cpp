// The RoQ player on RoQ files the project's writer makes: pixels from codebooks, all four codes and
// motion copies equal the format's colour formula, the double buffer keeps what code 0 leaves, mono
// and stereo sound chunks reach the raw stream as the delta table gives, packets of several
// chunks, damaged files that end their video inside every buffer, and the handle and system-video
// rules (shared names, holding, looping, "cinematic" and its end, shader videos after a pause).
#include "tests/client/cl_fixture.h"
#include "tools/roqwrite/roq_write.h"

#include "sound/snd_local.h"

#include <filesystem>
#include <functional>

struct cltRaw_t {
    int calls = 0, x = 0, y = 0, w = 0, h = 0, cols = 0, rows = 0, client = -1, dirty = 0;
    std::vector<byte> first;  // the first pixel's bytes
};
static cltRaw_t raw;
static void CinRecStretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, int dirty) {
    raw.calls++;
    raw.x = x, raw.y = y, raw.w = w, raw.h = h, raw.cols = cols, raw.rows = rows, raw.client = client,
    raw.dirty = dirty;
    raw.first.assign(data, data + 4);
}
static int uploads, uploadDirty;
static void CinRecUpload(int, int, int, int, const byte *, int, int dirty) {
    uploads++;
    uploadDirty += dirty;
}

class ClCinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CLT_Boot("cl_cin"); }
    void SetUp() override {
        CL_Disconnect(false);
        CIN_CloseAllVideos();
        re.DrawStretchRaw = CinRecStretchRaw;
        re.UploadCinematic = CinRecUpload;
        raw = cltRaw_t{};
        uploads = uploadDirty = 0;
        Cvar_Set("timescale", "1");
        Cvar_Set("r_inGameVideo", "1");
        Sys_StubSetClock(100000);
        Sys_StubTakeOutput();
    }
    void TearDown() override { CIN_CloseAllVideos(); }

    static void Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::filesystem::create_directories(Test_BootGameDir() + "/video");
        Test_WriteFile(Test_BootGameDir() + "/video/" + name, std::string(bytes.begin(), bytes.end()));
    }
    // Runs handle through the next frame time (30 a second).
    static cinStatus_t Step(int handle, int frames = 1) {
        cinStatus_t s = CIN_ENDED;
        for (int i = 0; i < frames; i++) {
            Sys_StubAdvanceClock(34);
            s = CIN_RunCinematic(handle);
        }
        return s;
    }
    static std::vector<byte> Pixel(int handle, int x, int y) {
        int w, h;
        const byte *f = CIN_Frame(handle, &w, &h);
        if (!f || x >= w || y >= h) return {};
        return std::vector<byte>(f + (y * w + x) * 4, f + (y * w + x) * 4 + 4);
    }
    static std::vector<byte> Colour(int y, int u, int v) {
        uint8_t rgb[3];
        RW_Colour(y, u, v, rgb);
        return {rgb[0], rgb[1], rgb[2], 255};
    }
};

// A codebook whose 2x2 cell i has luma (i, i + 1, i + 2, i + 3) and chroma (255 - i, i / 2), and
// 4x4 cell i the 2x2 cells (i, i + 1, i + 2, i + 3).
static rwChunk_t CinCodebook(int n2 = 256, int n4 = 256) {
    std::vector<rwCell2_t> c2(n2);
    std::vector<rwCell4_t> c4(n4);
    for (int i = 0; i < n2; i++) c2[i] = {{(uint8_t)i, (uint8_t)(i + 1), (uint8_t)(i + 2), (uint8_t)(i + 3)}, (uint8_t)(255 - i), (uint8_t)(i / 2)};
    for (int i = 0; i < n4; i++) c4[i] = {{(uint8_t)i, (uint8_t)(i + 1), (uint8_t)(i + 2), (uint8_t)(i + 3)}};
    return RW_Codebook(c2, c4);
}
// Pixel (px, py) of 2x2 cell c as the formula gives it.
static std::vector<byte> CinCell2(int c, int px, int py) {
    int y = (c + py * 2 + px) & 255;
    uint8_t rgb[3];
    RW_Colour(y, (255 - c) & 255, (c & 255) / 2, rgb);
    return {rgb[0], rgb[1], rgb[2], 255};
}
static std::vector<byte> CinCell4(int c, int px, int py) {
    return CinCell2((c + (py / 2) * 2 + px / 2) & 255, px & 1, py & 1);
}

TEST_F(ClCinTest, CodesAndMotionGiveTheFormulasPixels) {
    // a 32 x 16 frame: two 16 x 16 blocks, eight 8 x 8 quarters in code order
    rwCodes_t f1;
    f1.Code(2), f1.Byte(10);  // block 0, quarter TL: 8x8 cell 10 (4x4 cell 10 doubled)
    f1.Code(3);               // TR: four 4x4 parts
    f1.Code(2), f1.Byte(20);
    f1.Code(3), f1.Byte(1), f1.Byte(2), f1.Byte(3), f1.Byte(4);
    f1.Code(2), f1.Byte(30);
    f1.Code(2), f1.Byte(40);
    f1.Code(2), f1.Byte(50);  // BL
    f1.Code(2), f1.Byte(60);  // BR
    for (int q = 0; q < 4; q++) f1.Code(2), f1.Byte((uint8_t)(100 + q));  // block 1
    // frame 2 (into the other buffer): an 8x8 copy from frame 1 displaced by (+6, 0) with a
    // mean motion of (1, -1), a 4x4 copy, the rest left (frame 1 copied into both buffers)
    rwCodes_t f2;
    f2.Code(1), f2.Byte(RW_MotionByte(6, 0, 1, -1));
    f2.Code(3);
    f2.Code(1), f2.Byte(RW_MotionByte(-4, 4, 1, -1));
    f2.Code(0), f2.Code(0), f2.Code(0);
    for (int q = 0; q < 6; q++) f2.Code(0);
    // frame 3 goes into frame 1's buffer again: code 0 leaves frame 1 there, not frame 2
    rwCodes_t f3;
    for (int q = 0; q < 7; q++) f3.Code(0);
    f3.Code(2), f3.Byte(7);
    Write("codes.roq", RW_WriteRoq({RW_Info(32, 16), CinCodebook(), RW_Video(f1.bytes), RW_Video(f2.bytes, 1, -1),
                                    RW_Video(f3.bytes), rwChunk_t{RW_ID_SKIP, 0, {}}}));

    int h = SCR_PlayCinematic("codes.roq", 0, 0, 320, 240, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(CIN_PLAYING, Step(h, 2));
    ASSERT_NE(nullptr, CIN_Frame(h, NULL, NULL));
    std::vector<std::vector<byte>> frame1(32 * 16);
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 32; x++) {
            std::vector<byte> want;
            int bx = x & 15, q = (bx >= 8) + 2 * (y >= 8), lx = x & 7, ly = y & 7;
            if (x >= 16) {
                want = CinCell4(100 + q, lx / 2, ly / 2);
            } else if (q == 1) {
                int s = (lx >= 4) + 2 * (ly >= 4), sx = lx & 3, sy = ly & 3;
                if (s == 0) want = CinCell4(20, sx, sy);
                if (s == 1) want = CinCell2(1 + (sy >= 2) * 2 + (sx >= 2), sx & 1, sy & 1);
                if (s == 2) want = CinCell4(30, sx, sy);
                if (s == 3) want = CinCell4(40, sx, sy);
            } else {
                want = CinCell4(q == 0 ? 10 : q == 2 ? 50 : 60, lx / 2, ly / 2);
            }
            frame1[y * 32 + x] = want;
            ASSERT_EQ(want, Pixel(h, x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(CIN_PLAYING, Step(h));
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 32; x++) {
            std::vector<byte> want = frame1[y * 32 + x];
            if (x < 8 && y < 8) want = frame1[y * 32 + x + 6];
            if (x >= 8 && x < 12 && y < 4) want = frame1[(y + 4) * 32 + x - 4];
            ASSERT_EQ(want, Pixel(h, x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(CIN_PLAYING, Step(h));
    EXPECT_EQ(frame1[0], Pixel(h, 0, 0));  // frame 1's pixel, not frame 2's
    EXPECT_EQ(CinCell4(7, 0, 0), Pixel(h, 24, 8));
    EXPECT_EQ(CIN_ENDED, Step(h));  // the file is used up
    EXPECT_EQ(CIN_ENDED, CIN_Status(h));  // and the handle free again
}

TEST_F(ClCinTest, CodebookCountsFollowTheArgument) {
    // an argument of 0 is 256 of both; 2x2 count 0 is 256 too
    rwCodes_t f;
    f.Code(2), f.Byte(255);
    f.Code(3), f.Code(3), f.Byte(255), f.Byte(0), f.Byte(0), f.Byte(0), f.Code(0), f.Code(0), f.Code(0);
    f.Code(0), f.Code(0);
    rwChunk_t few = CinCodebook(256, 3);  // argument 0x0003: 256 2x2 cells, three 4x4 ones
    EXPECT_EQ(0x0003, few.arg);
    EXPECT_EQ(0, CinCodebook().arg);
    Write("books.roq", RW_WriteRoq({RW_Info(16, 16), CinCodebook(), RW_Video(f.bytes), few, RW_Video(f.bytes),
                                    rwChunk_t{RW_ID_SKIP, 0, {}}}));
    int h = SCR_PlayCinematic("books.roq", 0, 0, 64, 64, 0);
    ASSERT_GE(h, 0);
    Step(h, 2);
    EXPECT_EQ(CinCell4(255, 0, 0), Pixel(h, 0, 0));
    EXPECT_EQ(CinCell2(255, 1, 1), Pixel(h, 9, 1));
    Step(h);
    EXPECT_EQ(CinCell4(255, 0, 0), Pixel(h, 0, 0));  // 4x4 cell 255 was not in the short codebook
    EXPECT_EQ(CIN_PLAYING, CIN_Status(h));
}

TEST_F(ClCinTest, SoundChunksReachTheRawStreamAndPacketsHoldSeveralChunks) {
    ASSERT_TRUE(snd.started);
    std::vector<uint8_t> mono = {1, 2, 130, 127, 255, 0};
    std::vector<uint8_t> stereo = {3, 129, 10, 200, 0, 1};
    rwCodes_t f;
    for (int q = 0; q < 4; q++) f.Code(2), f.Byte((uint8_t)q);
    Write("sound.roq", RW_WriteRoq({RW_Info(16, 16), RW_Packet({CinCodebook(), RW_Mono(1000, mono), RW_Video(f.bytes)}),
                                    RW_Stereo(0x12, 0x80, stereo), rwChunk_t{RW_ID_SKIP, 0, {}}}));
    int h = SCR_PlayCinematic("sound.roq", 0, 0, 64, 64, 0);
    ASSERT_GE(h, 0);
    int start = snd.rawEnd;
    Step(h, 2);
    EXPECT_EQ(CinCell4(3, 3, 3), Pixel(h, 15, 15));  // the video inside the packet
    Step(h);
    auto delta = [](int b) { return b < 128 ? b * b : -(b - 128) * (b - 128); };
    std::vector<int> want;
    int16_t v = 1000;
    for (uint8_t b : mono) {
        v = (int16_t)(v + delta(b));
        want.push_back(v), want.push_back(v);
    }
    int16_t l = 0x1200, r = (int16_t)0x8000;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
        l = (int16_t)(l + delta(stereo[i]));
        r = (int16_t)(r + delta(stereo[i + 1]));
        want.push_back(l), want.push_back(r);
    }
    ASSERT_EQ(start + (int)want.size() / 2, snd.rawEnd);
    std::vector<int> got;
    for (int i = start; i < snd.rawEnd; i++) {
        const portableSample_t &s = snd.rawSamples[i & (MAX_RAW_SAMPLES - 1)];
        got.push_back(s.left / 256), got.push_back(s.right / 256);
    }
    EXPECT_EQ(want, got);
}

// Damaged files end their video; none reads or writes outside a buffer (the sanitizers watch).
TEST_F(ClCinTest, DamagedFilesEndTheirVideo) {
    rwCodes_t ok;
    for (int q = 0; q < 4; q++) ok.Code(2), ok.Byte(1);
    rwCodes_t shortStream;
    shortStream.Code(2);  // the argument byte is missing
    rwChunk_t longInPacket = RW_Video(ok.bytes);
    longInPacket.size = 40;  // past the packet that holds it
    rwChunk_t huge{RW_ID_SKIP, 0, {}, 70000};
    rwChunk_t shortBook = CinCodebook(4, 4);
    shortBook.data.resize(20);
    const struct {
        const char *what;
        int flags;  // damage ends even a looping video
        std::vector<rwChunk_t> chunks;
    } cases[] = {
        {"width 0", CIN_FLAG_LOOP, {RW_Info(0, 16), CinCodebook(), RW_Video(ok.bytes)}},
        {"width 528", CIN_FLAG_LOOP, {RW_Info(528, 16), CinCodebook(), RW_Video(ok.bytes)}},
        {"height 24", CIN_FLAG_LOOP, {RW_Info(16, 24), CinCodebook(), RW_Video(ok.bytes)}},
        {"short code stream", CIN_FLAG_LOOP, {RW_Info(16, 16), CinCodebook(), RW_Video(shortStream.bytes)}},
        {"short codebook", CIN_FLAG_LOOP, {RW_Info(16, 16), shortBook, RW_Video(ok.bytes)}},
        {"chunk past its packet", CIN_FLAG_LOOP, {RW_Info(16, 16), CinCodebook(), RW_Packet({longInPacket})}},
        {"frame before its size", CIN_FLAG_LOOP, {CinCodebook(), RW_Video(ok.bytes)}},
        {"chunk over 65536", 0, {RW_Info(16, 16), huge, RW_Video(ok.bytes)}},
        {"unknown chunk", 0, {RW_Info(16, 16), rwChunk_t{0x1099, 0, {1, 2}}, RW_Video(ok.bytes)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<rwChunk_t> chunks = c.chunks;
        chunks.push_back(rwChunk_t{RW_ID_SKIP, 0, {}});
        chunks.push_back(rwChunk_t{RW_ID_SKIP, 0, {}});
        Write("bad.roq", RW_WriteRoq(chunks));
        int h = SCR_PlayCinematic("bad.roq", 0, 0, 64, 64, c.flags);
        ASSERT_GE(h, 0);
        cinStatus_t s = CIN_PLAYING;
        for (int i = 0; i < 5 && s != CIN_ENDED; i++) s = Step(h);
        EXPECT_EQ(CIN_ENDED, s);
        EXPECT_EQ(nullptr, CIN_Frame(h, NULL, NULL));
        CIN_CloseAllVideos();
    }

    // a motion copy naming a block outside the other buffer copies nothing
    rwCodes_t away;
    away.Code(1), away.Byte(RW_MotionByte(-7, -7));
    for (int q = 0; q < 3; q++) away.Code(0);
    Write("away.roq", RW_WriteRoq({RW_Info(16, 16), CinCodebook(), RW_Video(ok.bytes), RW_Video(away.bytes),
                                   rwChunk_t{RW_ID_SKIP, 0, {}}}));
    int h = SCR_PlayCinematic("away.roq", 0, 0, 64, 64, 0);
    Step(h, 3);
    EXPECT_EQ(CinCell4(1, 0, 0), Pixel(h, 0, 0));

    // not a RoQ, or no file at all
    Write("notroq.roq", RW_WriteRoq({RW_Info(16, 16)}, 30, 0x1234));
    EXPECT_EQ(-1, SCR_PlayCinematic("notroq.roq", 0, 0, 64, 64, 0));
    EXPECT_EQ(-1, SCR_PlayCinematic("missing.roq", 0, 0, 64, 64, 0));
}

static std::vector<uint8_t> CinTwoFrames(int size = 16) {
    rwCodes_t a, b;
    for (int q = 0; q < 4 * (size / 16) * (size / 16); q++) a.Code(2), a.Byte(1), b.Code(2), b.Byte(2);
    return RW_WriteRoq({RW_Info(size, size), CinCodebook(), RW_Video(a.bytes), RW_Video(b.bytes),
                        rwChunk_t{RW_ID_SKIP, 0, {}}});
}

TEST_F(ClCinTest, HandlesShareNamesHoldLoopAndRunOut) {
    Write("two.roq", CinTwoFrames());
    int a = SCR_PlayCinematic("two.roq", 0, 0, 64, 64, 0);
    EXPECT_EQ(a, SCR_PlayCinematic("two.roq", 10, 10, 64, 64, 0));  // the same video goes on
    EXPECT_EQ(a, SCR_PlayCinematic("video/two.roq", 10, 10, 64, 64, 0));
    int held = SCR_PlayCinematic("two.roq", 0, 0, 64, 64, CIN_FLAG_HOLD | CIN_FLAG_SYSTEM);
    EXPECT_NE(a, held);
    cls.state = CONN_CINEMATIC;
    EXPECT_EQ(CIN_PLAYING, Step(held, 3));
    EXPECT_EQ(CIN_IDLE, Step(held));  // held on its last frame
    EXPECT_EQ(CinCell4(2, 0, 0), Pixel(held, 0, 0));
    EXPECT_EQ(CIN_IDLE, Step(held));
    cls.state = CONN_DISCONNECTED;
    CIN_CloseAllVideos();

    int looped = SCR_PlayCinematic("two.roq", 0, 0, 64, 64, CIN_FLAG_LOOP);
    for (int i = 0; i < 7; i++) EXPECT_NE(CIN_ENDED, Step(looped));
    EXPECT_NE(nullptr, CIN_Frame(looped, NULL, NULL));

    // running another handle takes the decoder, and that video starts again when it runs next
    int other = SCR_PlayCinematic("two.roq", 0, 0, 64, 64, CIN_FLAG_SYSTEM);
    Step(other, 3);
    EXPECT_EQ(CinCell4(2, 0, 0), Pixel(other, 0, 0));
    Step(looped);
    Step(other, 3);
    EXPECT_EQ(CinCell4(1, 0, 0), Pixel(other, 0, 0));
    CIN_CloseAllVideos();

    for (int i = 0; i < 16; i++) ASSERT_EQ(i, SCR_PlayCinematic("two.roq", 0, 0, 64, 64, CIN_FLAG_SYSTEM));
    EXPECT_EQ("CIN_HandleForVideo: none free", CLT_Error([] { SCR_PlayCinematic("two.roq", 0, 0, 64, 64, CIN_FLAG_SYSTEM); }));
    CIN_CloseAllVideos();
    EXPECT_EQ(0, SCR_PlayCinematic("two.roq", 0, 0, 64, 64, 0));  // all free again
}

TEST_F(ClCinTest, CinematicCommandOwnsTheScreenUntilItsEnd) {
    Write("two.roq", CinTwoFrames(256));
    Write("END.roq", CinTwoFrames());
    Cvar_Set("nextmap", "set cin_next 1");
    Cvar_Set("cin_next", "0");
    Cmd_ExecuteString("cinematic two.roq");
    EXPECT_EQ(CONN_CINEMATIC, cls.state);
    SCR_DrawCinematic();  // the first frame is there at once
    EXPECT_EQ(1, raw.calls);
    EXPECT_EQ(0, raw.x);
    EXPECT_EQ(640, raw.w);
    EXPECT_EQ(480, raw.h);
    EXPECT_EQ(256, raw.cols);
    EXPECT_EQ(1, raw.dirty);
    EXPECT_EQ(CinCell4(1, 0, 0), raw.first);
    SCR_DrawCinematic();
    EXPECT_EQ(0, raw.dirty);  // drawn already
    for (int i = 0; i < 4 && cls.state == CONN_CINEMATIC; i++) {
        Sys_StubAdvanceClock(34);
        SCR_RunCinematic();
    }
    EXPECT_EQ(CONN_DISCONNECTED, cls.state);
    Cbuf_Execute();
    EXPECT_EQ(1, Cvar_VariableIntegerValue("cin_next"));  // nextmap ran
    EXPECT_STREQ("", Cvar_VariableString("nextmap"));

    Cmd_ExecuteString("cinematic END.roq");  // "end.roq" in any case holds its last frame
    for (int i = 0; i < 5; i++) {
        Sys_StubAdvanceClock(34);
        SCR_RunCinematic();
    }
    EXPECT_EQ(CONN_CINEMATIC, cls.state);
    Cmd_ExecuteString("disconnect");  // stops it
    EXPECT_EQ(CONN_DISCONNECTED, cls.state);
}

TEST_F(ClCinTest, ShaderVideosPauseAndStillWithoutInGameVideo) {
    rwCodes_t frames[40];
    std::vector<rwChunk_t> chunks = {RW_Info(16, 16), CinCodebook()};
    for (int i = 0; i < 40; i++) {
        for (int q = 0; q < 4; q++) frames[i].Code(2), frames[i].Byte((uint8_t)i);
        chunks.push_back(RW_Video(frames[i].bytes));
    }
    Write("long.roq", RW_WriteRoq(chunks));
    int h = SCR_PlayCinematic("long.roq", 0, 0, 64, 64, CIN_FLAG_SHADER);
    Step(h, 4);
    EXPECT_EQ(CinCell4(2, 0, 0), Pixel(h, 0, 0));
    Sys_StubAdvanceClock(5000);  // off screen for five seconds
    CIN_RunCinematic(h);
    EXPECT_EQ(CinCell4(2, 0, 0), Pixel(h, 0, 0));  // goes on where it was
    Step(h);
    EXPECT_EQ(CinCell4(3, 0, 0), Pixel(h, 0, 0));
    CIN_CloseAllVideos();

    Cvar_Set("r_inGameVideo", "0");
    h = SCR_PlayCinematic("long.roq", 0, 0, 64, 64, CIN_FLAG_SHADER);
    Step(h);
    for (int i = 0; i < 10; i++) {
        Step(h);
        CIN_UploadCinematic(h);
    }
    EXPECT_EQ(10, uploads);
    EXPECT_EQ(2, uploadDirty);  // the first frames only, then it stays still
}

// The other encoder's cinematic: VRELL3_FIXTURES/cin, written by tests/client/cin_fixtures.py
// before the Wine run, or on the host written here by the generator itself. "" with why set when
// there is none.
static std::string CinFixtureDir(std::string *why) {
    const char *env = getenv("VRELL3_FIXTURES");
    if (env && *env) {
        std::string dir = std::string(env) + "/cin";
#ifdef _WIN32
        if (dir[0] == '/') dir = "Z:" + dir;
#endif
        return dir;
    }
#ifdef _WIN32
    *why = "set VRELL3_FIXTURES to a folder whose cin/ was written by tests/client/cin_fixtures.py";
    return "";
#else
    std::string dir = std::string(VRELL3_BINARY_DIR) + "/cin_fixtures";
    std::string cmd = std::string("python3 '") + VRELL3_SOURCE_DIR + "/tests/client/cin_fixtures.py' '" + dir + "'";
    if (system(cmd.c_str()) != 0) {
        *why = "the fixture generator failed: " + cmd;
        return "";
    }
    return dir;
#endif
}

TEST_F(ClCinTest, AnotherEncodersCinematicPlaysCloseToItsPictures) {
    std::string why, dir = CinFixtureDir(&why);
    if (dir.empty()) GTEST_SKIP() << why;
    std::string roq = Test_ReadFile(dir + "/ffmpeg.roq"), pictures = Test_ReadFile(dir + "/pictures.rgb");
    const int size = 128, frames = 8;
    ASSERT_EQ((size_t)size * size * 3 * frames, pictures.size());
    Write("ffmpeg.roq", std::vector<uint8_t>(roq.begin(), roq.end()));
    int h = SCR_PlayCinematic("ffmpeg.roq", 0, 0, 640, 480, 0);
    ASSERT_GE(h, 0);
    int start = snd.rawEnd;
    Step(h);  // the frame size: the clock starts there
    for (int f = 0; f < frames; f++) {
        SCOPED_TRACE(f);
        ASSERT_EQ(CIN_PLAYING, Step(h));
        int w = 0, ht = 0;
        const byte *got = CIN_Frame(h, &w, &ht);
        ASSERT_NE(nullptr, got);
        ASSERT_EQ(size, w);
        ASSERT_EQ(size, ht);
        // a lossy encoder: close on average, and no pixel far off
        const byte *want = (const byte *)pictures.data() + (size_t)f * size * size * 3;
        double sum = 0;
        int worst = 0;
        for (int i = 0; i < size * size; i++) {
            for (int k = 0; k < 3; k++) {
                int d = abs(got[i * 4 + k] - want[i * 3 + k]);
                sum += d;
                worst = std::max(worst, d);
            }
            EXPECT_EQ(255, got[i * 4 + 3]);
        }
        EXPECT_LT(sum / (size * size * 3), 8.0);
        EXPECT_LT(worst, 64);
    }
    EXPECT_EQ(CIN_ENDED, Step(h));  // after the last frame
    EXPECT_GE(snd.rawEnd - start, 22050 * 6 / 30);  // its sound reached the raw stream
}
