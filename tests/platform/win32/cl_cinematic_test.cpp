// The real vrell3.exe as a client playing a cinematic in its game window: "cinematic" on the
// command line plays a looping RoQ of one colour written by the project's RoQ writer, the client
// is in the cinematic state while it plays, and a screenshot of the window shows the video's
// colour as the format's YUV formula gives it; "disconnect" ends the video.
#include "cl_engine.h"

#include "tools/roqwrite/roq_write.h"

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

const uint8_t kY = 150, kU = 90, kV = 190;  // one colour: a strong orange

// A 256 x 256 RoQ of 60 frames (two seconds), every block the one 2x2 cell of the codebook.
std::string CinSolidRoq(void) {
    std::vector<rwChunk_t> chunks = {RW_Info(256, 256), RW_Codebook({rwCell2_t{{kY, kY, kY, kY}, kU, kV}}, {})};
    for (int f = 0; f < 60; f++) {
        rwCodes_t codes;
        for (int q = 0; q < 16 * 16 * 4; q++) {
            if (f == 0) {
                codes.Code(3);  // four 4x4 parts, each four 2x2 cells of cell 0
                for (int s = 0; s < 4; s++) {
                    codes.Code(3);
                    for (int k = 0; k < 4; k++) codes.Byte(0);
                }
            } else {
                codes.Code(0);  // unchanged
            }
        }
        chunks.push_back(RW_Video(codes.bytes));
    }
    std::vector<uint8_t> bytes = RW_WriteRoq(chunks);
    return std::string(bytes.begin(), bytes.end());
}

class ClientCinematicTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Win_UnmanagedWindowsUnderWine("vrell3.exe");
        TC_Init();
    }
    void SetUp() override {
        if (!Win_HaveDisplay()) GTEST_SKIP() << "the game window needs the display";
    }
};

TEST_F(ClientCinematicTest, PlaysInTheGameWindowAndAScreenshotShowsItsFrame) {
    std::string base = CLT_Base("clcin");
    CreateDirectoryA((base + "\\basev3\\video").c_str(), NULL);
    Win_WriteFile(base + "\\basev3\\video\\solid.roq", CinSolidRoq());
    std::string args = std::string(kEngineArgs) + kClientArgs + "+set net_port " + std::to_string(TC_FreePort()) +
                       " +cinematic solid.roq 2";
    Win_Engine client(base, args);
    ASSERT_TRUE(client.WaitForLog("trFMV::play(), playing solid.roq", CLT_Scaled(30000))) << client.Log();
    Sleep(CLT_Scaled(500));  // a few frames drawn
    ASSERT_TRUE(CLT_Type(client, "clientinfo;screenshot"));
    ASSERT_TRUE(client.WaitForLog("Wrote screenshots/shot0000.tga", CLT_Scaled(10000))) << client.Log();
    EXPECT_NE(std::string::npos, client.Log().find("state: 9")) << "in the cinematic state\n" << client.Log();
    Sleep(CLT_Scaled(200));

    std::string tga = Win_ReadFile(base + "\\basev3\\screenshots\\shot0000.tga");
    ASSERT_GT(tga.size(), 18u);
    int width = (byte)tga[12] | (byte)tga[13] << 8, height = (byte)tga[14] | (byte)tga[15] << 8;
    ASSERT_EQ(24, (byte)tga[16]);
    ASSERT_EQ(18u + (size_t)width * height * 3, tga.size());
    uint8_t rgb[3];
    RW_Colour(kY, kU, kV, rgb);
    // the whole window shows the video: its centre and points near its corners
    const int points[][2] = {{width / 2, height / 2}, {8, 8}, {width - 9, 8}, {8, height - 9}, {width - 9, height - 9}};
    for (const auto &p : points) {
        const byte *px = (const byte *)tga.data() + 18 + ((size_t)p[1] * width + p[0]) * 3;  // blue, green, red
        EXPECT_NEAR(rgb[0], px[2], 6) << p[0] << "," << p[1];
        EXPECT_NEAR(rgb[1], px[1], 6) << p[0] << "," << p[1];
        EXPECT_NEAR(rgb[2], px[0], 6) << p[0] << "," << p[1];
    }

    ASSERT_TRUE(CLT_Type(client, "disconnect;clientinfo"));
    ASSERT_TRUE(client.WaitForLog("state: 1", CLT_Scaled(10000))) << client.Log();
    ASSERT_TRUE(CLT_Type(client, "quit"));
    EXPECT_EQ(0, client.Wait(CLT_Scaled(20000)));
}

}  // namespace
