// The real vrell3.exe as a client playing a cinematic in its game window: "cinematic" on the
// command line plays a looping RoQ of two colours (upper and lower half) written by the project's
// RoQ writer, the client is in the cinematic state while it plays, and a screenshot of the window
// shows the video the right way up in the colours the format's YUV formula gives; "disconnect"
// ends the video.
#include "cl_engine.h"

#include "tools/roqwrite/roq_write.h"

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

const uint8_t kColours[2][3] = {{150, 90, 190}, {80, 200, 100}};  // Y, U, V: orange above, blue below

// A 256 x 256 RoQ of 60 frames (two seconds): the upper half 2x2 cell 0, the lower half cell 1.
std::string CinTwoColourRoq(void) {
    std::vector<rwCell2_t> cells;
    for (const auto &c : kColours) cells.push_back(rwCell2_t{{c[0], c[0], c[0], c[0]}, c[1], c[2]});
    std::vector<rwChunk_t> chunks = {RW_Info(256, 256), RW_Codebook(cells, {})};
    for (int f = 0; f < 60; f++) {
        rwCodes_t codes;
        for (int q = 0; q < 16 * 16 * 4; q++) {
            if (f == 0) {
                codes.Code(3);  // four 4x4 parts, each of four 2x2 cells
                for (int s = 0; s < 4; s++) {
                    codes.Code(3);
                    for (int k = 0; k < 4; k++) codes.Byte(q / 4 >= 16 * 8 ? 1 : 0);  // 16 x 16 blocks in rows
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
    Win_WriteFile(base + "\\basev3\\video\\halves.roq", CinTwoColourRoq());
    std::string args = std::string(kEngineArgs) + kClientArgs + "+set net_port " + std::to_string(TC_FreePort()) +
                       " +cinematic halves.roq 2";
    Win_Engine client(base, args);
    ASSERT_TRUE(client.WaitForLog("trFMV::play(), playing halves.roq", CLT_Scaled(30000))) << client.Log();
    Sleep(CLT_Scaled(500));  // a few frames drawn
    cltShot_t shot;
    ASSERT_TRUE(CLT_Screenshot(client, base, "clientinfo;", &shot));
    EXPECT_NE(std::string::npos, client.Log().find("state: 9")) << "in the cinematic state\n" << client.Log();
    // the whole window shows the video: points near its corners and in the middle of each half
    const int width = shot.width, height = shot.height;
    const int points[][3] = {{8, 8, 0},          {width - 9, 8, 0},          {width / 2, height / 4, 0},
                             {8, height - 9, 1}, {width - 9, height - 9, 1}, {width / 2, height * 3 / 4, 1}};
    for (const auto &p : points) {
        uint8_t rgb[3];
        RW_Colour(kColours[p[2]][0], kColours[p[2]][1], kColours[p[2]][2], rgb);
        CLT_ExpectColour(shot, p[0], p[1], rgb, "the video");
    }

    ASSERT_TRUE(CLT_Type(client, "disconnect;clientinfo"));
    ASSERT_TRUE(client.WaitForLog("state: 1", CLT_Scaled(10000))) << client.Log();
    ASSERT_TRUE(CLT_Type(client, "quit"));
    EXPECT_EQ(0, client.Wait(CLT_Scaled(20000)));
}

}  // namespace
