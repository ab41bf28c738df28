// AVI capture through "video" and "stopvideo" with a recording renderer whose video frames are
// generated pictures packed as the back end packs them (raw rows bottom-up, or motion JPEG) and
// generated 16-bit stereo sound: the files are walked as RIFF by the test's own reader (header
// fields, streams, chunks with their fill bytes, the index and its offsets), the roll-over before
// the size limit gives two complete files, low frame rates lose no sound, and a write that fails
// on the render thread ends the capture with the error raised on the main thread. The files are
// copied to avi_out in the build folder, where cl_avi_ffprobe checks them with ffprobe.
#include "tests/client/cl_fixture.h"

#include "renderer/tr_image_load.h"
#include "sound/snd_local.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

static int aviFrame;  // the picture number the next video frame shows

// The back end's video-frame command with a picture of bands that move with the frame number.
static void AviRecTakeVideoFrame(int width, int height, byte *capture, byte *encode, int motionJpeg) {
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            byte *p = capture + (y * width + x) * 4;
            p[0] = (byte)((x + aviFrame * 8) & 255), p[1] = (byte)(y & 255), p[2] = (byte)(aviFrame * 40), p[3] = 255;
        }
    }
    aviFrame++;
    if (motionJpeg) {
        int size = SaveJPGToBuffer(encode, 90, width, height, capture);
        if (size > 0) CL_WriteAVIVideoFrame(encode, size);
        return;
    }
    for (int i = 0; i < width * height; i++) {
        encode[i * 3] = capture[i * 4 + 2], encode[i * 3 + 1] = capture[i * 4 + 1], encode[i * 3 + 2] = capture[i * 4];
    }
    CL_WriteAVIVideoFrame(encode, width * height * 3);
}

// == the test's own RIFF reader

struct aviChunk_t {
    std::string id;
    uint32_t at, size;  // file offset of the header, data size
};
struct aviFile_t {
    std::string bytes;
    uint32_t U32(size_t at) const {
        return at + 4 <= bytes.size() ? (uint32_t)(byte)bytes[at] | (uint32_t)(byte)bytes[at + 1] << 8 |
                                            (uint32_t)(byte)bytes[at + 2] << 16 | (uint32_t)(byte)bytes[at + 3] << 24
                                      : 0xdeadbeef;
    }
    int U16(size_t at) const { return (byte)bytes[at] | (byte)bytes[at + 1] << 8; }
    std::string Id(size_t at) const { return bytes.substr(at, 4); }
    // The chunks of a list's data from..to, with their pad bytes.
    std::vector<aviChunk_t> Walk(uint32_t from, uint32_t to) const {
        std::vector<aviChunk_t> out;
        while (from + 8 <= to) {
            aviChunk_t c{Id(from), from, U32(from + 4)};
            out.push_back(c);
            from += 8 + c.size + (c.size & 1);
        }
        EXPECT_EQ(from, to) << "chunks end at the list's end";
        return out;
    }
};

static aviFile_t AviRead(const std::string &name) {
    return aviFile_t{Test_ReadFile(std::string(Cvar_VariableString("fs_homepath")) + "/" BASEGAME "/" + name)};
}

// Everything the layout fixes, checked; the chunks of "movi" returned.
static std::vector<aviChunk_t> AviCheck(const aviFile_t &f, bool audio, bool jpeg, int fps, int frames) {
    EXPECT_EQ("RIFF", f.Id(0));
    EXPECT_EQ(f.bytes.size() - 8, f.U32(4));
    EXPECT_EQ("AVI ", f.Id(8));
    EXPECT_EQ("LIST", f.Id(12));
    EXPECT_EQ(audio ? 294u : 192u, f.U32(16));
    EXPECT_EQ("avih", f.Id(24));
    EXPECT_EQ(1000000u / fps, f.U32(32));
    EXPECT_EQ(0x110u, f.U32(44));
    EXPECT_EQ((uint32_t)frames, f.U32(48));
    EXPECT_EQ(audio ? 2u : 1u, f.U32(56));
    EXPECT_EQ(640u, f.U32(64));
    EXPECT_EQ(480u, f.U32(68));
    EXPECT_EQ("strh", f.Id(100));
    EXPECT_EQ("vids", f.Id(108));
    EXPECT_EQ(jpeg ? "MJPG" : std::string(4, '\0'), f.Id(112));
    EXPECT_EQ((uint32_t)fps, f.U32(132));
    EXPECT_EQ((uint32_t)frames, f.U32(140));
    EXPECT_EQ("strf", f.Id(164));
    EXPECT_EQ(24, f.U16(186));
    EXPECT_EQ(jpeg ? 640u * 480 : 640u * 480 * 3, f.U32(192));
    uint32_t movi = audio ? 314 : 212;
    if (audio) {
        EXPECT_EQ("auds", f.Id(232));
        EXPECT_EQ(4u, f.U32(252));            // scale: bytes of one sample frame
        EXPECT_EQ(4u * 22050, f.U32(256));    // rate
        EXPECT_EQ("strf", f.Id(288));
        EXPECT_EQ(18u, f.U32(292));
        EXPECT_EQ(1, f.U16(296));
        EXPECT_EQ(2, f.U16(298));
        EXPECT_EQ(22050u, f.U32(300));
        EXPECT_EQ(16, f.U16(310));
    }
    EXPECT_EQ("LIST", f.Id(movi));
    EXPECT_EQ("movi", f.Id(movi + 8));
    uint32_t moviEnd = movi + 8 + f.U32(movi + 4);
    std::vector<aviChunk_t> chunks = f.Walk(movi + 12, moviEnd);
    // the index: one entry per chunk, offsets from the "movi" identifier
    EXPECT_EQ("idx1", f.Id(moviEnd));
    EXPECT_EQ(16u * chunks.size(), f.U32(moviEnd + 4));
    EXPECT_EQ(f.bytes.size(), moviEnd + 8 + 16 * chunks.size());
    for (size_t i = 0; i < chunks.size(); i++) {
        uint32_t e = moviEnd + 8 + 16 * (uint32_t)i;
        EXPECT_EQ(chunks[i].id, f.Id(e));
        EXPECT_EQ(chunks[i].id == "00dc" ? 0x10u : 0u, f.U32(e + 4));
        EXPECT_EQ(chunks[i].at - movi - 8, f.U32(e + 8));
        EXPECT_EQ(chunks[i].size, f.U32(e + 12));
    }
    int videos = 0;
    for (const aviChunk_t &c : chunks) videos += c.id == "00dc";
    EXPECT_EQ(frames, videos);
    return chunks;
}

class ClAviTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CLT_Boot("cl_avi");
        std::filesystem::remove_all(OutDir());
        std::filesystem::create_directories(OutDir());
    }
    static std::string OutDir() { return std::string(VRELL3_BINARY_DIR) + "/avi_out"; }
    void SetUp() override {
        CL_CloseAVI();
        re.TakeVideoFrame = AviRecTakeVideoFrame;
        aviFrame = 0;
        clc.demoplaying = true;  // "video" records demos
        cls.state = CONN_ACTIVE;
        Cvar_Set("cl_aviFrameRate", "25");
        Cvar_Set("cl_aviMotionJpeg", "0");
        Cvar_Set("cl_forceavidemo", "0");
        Cvar_Set("timescale", "1");
        CL_SetAVISizeLimit(0);
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        CL_CloseAVI();
        memset(&clc, 0, sizeof(clc));
        cls.state = CONN_DISCONNECTED;
    }
    // One client frame's capture: a video frame and the sound of 1/fps second (a sine pair).
    static void Frame(int fps = 25) {
        CL_TakeVideoFrame();
        int frames = (22050 + fps - 1) / fps;
        std::vector<int16_t> pcm(frames * 2);
        static int t;
        for (int i = 0; i < frames; i++, t++) {
            pcm[i * 2] = (int16_t)(8000 * sin(t * 0.05));
            pcm[i * 2 + 1] = (int16_t)(-8000 * sin(t * 0.03));
        }
        CL_WriteAVIAudioFrame((const byte *)pcm.data(), (int)pcm.size() * 2);
    }
    static void Keep(const std::string &name) {
        std::string from = std::string(Cvar_VariableString("fs_homepath")) + "/" BASEGAME "/videos/" + name;
        std::filesystem::copy_file(from, OutDir() + "/" + name, std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(ClAviTest, RawAndMotionJpegCapturesWithSound) {
    Cmd_ExecuteString("video raw");
    ASSERT_TRUE(CL_VideoRecording());
    for (int i = 0; i < 5; i++) Frame();
    Cmd_ExecuteString("stopvideo");
    EXPECT_FALSE(CL_VideoRecording());
    std::string out = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, out.find("Wrote 5:5 frames to videos/raw.avi")) << out;
    std::vector<aviChunk_t> chunks = AviCheck(AviRead("videos/raw.avi"), true, false, 25, 5);
    for (const aviChunk_t &c : chunks) EXPECT_EQ(c.id == "00dc" ? 640u * 480 * 3 : 882u * 4, c.size);
    EXPECT_FALSE(Test_FileExists(std::string(Cvar_VariableString("fs_homepath")) + "/" BASEGAME "/videos/raw.avi.index.dat"));
    Keep("raw.avi");

    Cvar_Set("cl_aviMotionJpeg", "1");
    Cmd_ExecuteString("video mjpeg");
    for (int i = 0; i < 6; i++) Frame();
    Cmd_ExecuteString("stopvideo");
    aviFile_t f = AviRead("videos/mjpeg.avi");
    chunks = AviCheck(f, true, true, 25, 6);
    uint32_t largest = 0;
    for (const aviChunk_t &c : chunks) {
        if (c.id != "00dc") continue;
        EXPECT_EQ("\xff\xd8", f.bytes.substr(c.at + 8, 2));  // a JPEG file each
        largest = std::max(largest, c.size);
    }
    EXPECT_EQ(largest, f.U32(60));
    EXPECT_EQ(largest * 25, f.U32(36));
    Keep("mjpeg.avi");

    // without a name: the first free videoNNNN
    Cmd_ExecuteString("video");
    Cmd_ExecuteString("stopvideo");
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("to videos/video0000.avi"));
    clc.demoplaying = false;
    Cmd_ExecuteString("video");
    EXPECT_EQ("The video command can only be used when playing back demos\n", Sys_StubTakeOutput());
}

TEST_F(ClAviTest, OddFramesLowRatesAndFormats) {
    // an odd-sized frame gets its fill byte; the next chunk's offset counts it
    Cvar_Set("s_initsound", "0");  // no sound: one stream, "movi" at 212
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/odd.avi"));
    CL_WriteAVIVideoFrame((const byte *)"abc", 3);
    CL_WriteAVIVideoFrame((const byte *)"defg", 4);
    CL_WriteAVIAudioFrame((const byte *)"xxxx", 4);  // no audio stream: ignored
    ASSERT_TRUE(CL_CloseAVI());
    aviFile_t f = AviRead("videos/odd.avi");
    std::vector<aviChunk_t> chunks = AviCheck(f, false, false, 25, 2);
    ASSERT_EQ(2u, chunks.size());
    EXPECT_EQ(std::string("abc\0", 4), f.bytes.substr(chunks[0].at + 8, 4));
    EXPECT_EQ(chunks[0].at + 8 + 4, chunks[1].at);
    Cvar_Set("s_initsound", "1");

    // 20 frames a second over 11025 Hz: 15 is suggested, chunks hold ceil(11025 / 20) frames
    int speed = dma.speed;
    dma.speed = 11025;
    Cvar_Set("cl_aviFrameRate", "20");
    Sys_StubTakeOutput();
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/rate.avi"));
    EXPECT_NE(std::string::npos,
              Sys_StubTakeOutput().find("WARNING: cl_aviFrameRate is not a divisor of the audio rate, suggest 15"));
    std::vector<byte> pcm(2207, 1);
    CL_WriteAVIAudioFrame(pcm.data(), 2207);
    CL_WriteAVIAudioFrame(pcm.data(), 1);  // 2208 bytes: one chunk
    CL_WriteAVIAudioFrame(pcm.data(), 100);
    CL_CloseAVI();
    dma.speed = speed;
    chunks = AviRead("videos/rate.avi").Walk(314 + 12, 314 + 8 + AviRead("videos/rate.avi").U32(314 + 4));
    ASSERT_EQ(2u, chunks.size());
    EXPECT_EQ(2208u, chunks[0].size);
    EXPECT_EQ(100u, chunks[1].size);  // the rest goes out at the close

    // one frame a second: a second's sound is more than the buffer holds, and none is lost
    Cvar_Set("cl_aviFrameRate", "1");
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/slow.avi"));
    std::vector<byte> second(22050 * 4, 7);
    CL_WriteAVIAudioFrame(second.data(), (int)second.size());
    CL_WriteAVIAudioFrame(second.data(), (int)second.size());
    CL_CloseAVI();
    aviFile_t slow = AviRead("videos/slow.avi");
    uint32_t bytes = 0;
    for (const aviChunk_t &c : slow.Walk(314 + 12, 314 + 8 + slow.U32(314 + 4))) bytes += c.size;
    EXPECT_EQ(2u * 22050 * 4, bytes);
    EXPECT_EQ(2u * 22050, slow.U32(264));  // the audio stream's length in sample frames

    Cvar_Set("cl_aviFrameRate", "0");
    Sys_StubTakeOutput();
    EXPECT_FALSE(CL_OpenAVIForWriting("videos/none.avi"));
    EXPECT_EQ("^1cl_aviFrameRate must be >= 1\n", Sys_StubTakeOutput());
}

TEST_F(ClAviTest, FramesAdvanceTheGameByOneVideoFrame) {
    cls.state = CONN_DISCONNECTED;  // no game to draw: cl_forceavidemo records all the same
    Cvar_Set("cl_forceavidemo", "1");
    Cmd_ExecuteString("video step");
    int before = cls.realtime;
    com_frameTime += 7;
    EXPECT_EQ("", CLT_Error([] { CL_Frame(7); }));
    EXPECT_EQ(40, cls.realtime - before);
    EXPECT_EQ(1, aviFrame);
    Cvar_Set("timescale", "0.5");
    before = cls.realtime;
    EXPECT_EQ("", CLT_Error([] { CL_Frame(7); }));
    EXPECT_EQ(20, cls.realtime - before);
    Cvar_Set("cl_forceavidemo", "0");
    before = cls.realtime;
    EXPECT_EQ("", CLT_Error([] { CL_Frame(7); }));
    EXPECT_EQ(7, cls.realtime - before);  // not in a game: no frame taken
    Cmd_ExecuteString("stopvideo");
}

TEST_F(ClAviTest, RollOverBeforeTheLimitGivesTwoWholeFiles) {
    // a limit of four raw frames and their sound
    CL_SetAVISizeLimit(314 + 4 * (8 + 640 * 480 * 3 + 8 + 3528 + 32) + 100);
    Cmd_ExecuteString("video roll");
    for (int i = 0; i < 7; i++) Frame();
    Cmd_ExecuteString("stopvideo");
    aviFile_t first = AviRead("videos/roll.avi"), second = AviRead("videos/roll.avi_");
    int n1 = (int)first.U32(48), n2 = (int)second.U32(48);
    EXPECT_EQ(4, n1);
    AviCheck(first, true, false, 25, n1);
    AviCheck(second, true, false, 25, n2);
    EXPECT_EQ(6, n1 + n2);  // the frame that found the file full is not written
    EXPECT_LE(first.bytes.size(), 314u + 4 * (8 + 640 * 480 * 3 + 8 + 3528 + 32) + 100);
    Keep("roll.avi");
    Keep("roll.avi_");
}

#ifndef _WIN32
// A write the file system refuses (the process's file size limit) on the render thread: the thread
// gets no error, the capture stops, and the main thread closes its files and raises the error at
// its next frame.
TEST_F(ClAviTest, WriteFailureOnTheRenderThreadEndsTheCaptureOnTheMainThread) {
    Cmd_ExecuteString("video full");
    ASSERT_TRUE(CL_VideoRecording());
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 600000;
    setrlimit(RLIMIT_FSIZE, &small);
    std::vector<byte> capture(640 * 480 * 4), encode(640 * 480 * 4);
    std::thread render([&] { re.TakeVideoFrame(640, 480, capture.data(), encode.data(), 0); });
    render.join();
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(CL_VideoRecording());
    cls.state = CONN_DISCONNECTED;
    EXPECT_EQ("Failed to write avi file\n", CLT_Error([] { CL_Frame(10); }));
    EXPECT_EQ("", CLT_Error([] { CL_Frame(10); }));  // raised once
    // the main thread closed what the capture left open
    EXPECT_FALSE(Test_FileExists(std::string(Cvar_VariableString("fs_homepath")) + "/" BASEGAME "/videos/full.avi.index.dat"));
    EXPECT_TRUE(CL_OpenAVIForWriting("videos/after.avi"));  // and a new capture opens
    EXPECT_TRUE(CL_CloseAVI());
}
#endif
