// Downloads of referenced paks: paks written into the booted base folder and read from once so that
// the file system counts them as referenced, the blocks read back from the messages the server
// writes, the acknowledgements sent as the client's commands.
#include "tests/server/sv_fixture.h"
#include "tools/wavwrite/wav_write.h"

#include <algorithm>
#include <filesystem>

#define SVT_BLOCK 2048

// One svc_download element as read back: a data block, or a refusal (size -1 and its text).
struct svtBlock_t {
    int block = -1;
    int fileSize = 0;  // block 0 only
    int size = 0;      // -1 for a refusal
    std::string data;  // the bytes, or the refusal's text
};

// The bits the message's code gives a byte.
static int SVT_CodeBits(int value) {
    byte buf[8];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    MSG_WriteByte(&m, value);
    return m.bit;
}

// Bytes of the longest code, so that a coded block is far larger than its 2048 bytes.
static std::vector<uint8_t> SVT_LongCodes(int length) {
    int longest = 0;
    for (int v = 0; v < 256; v++) longest = std::max(longest, SVT_CodeBits(v));
    std::vector<uint8_t> values, out;
    for (int v = 0; v < 256; v++) {
        if (SVT_CodeBits(v) == longest) values.push_back((uint8_t)v);
    }
    for (int i = 0; i < length; i++) out.push_back(values[(i * 7) % values.size()]);
    return out;
}

// A pak of exactly size bytes holding one stored member.
static std::vector<uint8_t> SVT_Pak(const std::string &member, size_t size) {
    size_t overhead = WW_WriteZip({{member, {}, false}}).size();
    std::vector<uint8_t> pak = WW_WriteZip({{member, SVT_LongCodes((int)(size - overhead)), false}});
    EXPECT_EQ(size, pak.size());
    return pak;
}

#define SVT_SMALL_SIZE 4096
#define SVT_BIG_SIZE (SVT_BLOCK * 11 + 500)  // 12 blocks of data, more than a window

class DownloadTest : public ::testing::Test {
protected:
    client_t *cl = NULL;

    static std::string Dir() { return Test_BootGameDir(); }

    // The paks of the tests, referenced by a read of their members.
    static void WritePaks() {
        WW_WriteFile(Dir() + "/zsmall.pk3", SVT_Pak("dl/small.dat", SVT_SMALL_SIZE));
        WW_WriteFile(Dir() + "/zbig.pk3", SVT_Pak("dl/big.dat", SVT_BIG_SIZE));
        WW_WriteFile(Dir() + "/pak3.pk3", SVT_Pak("dl/base.dat", 300));
        FS_Restart(0);
        for (const char *member : {"dl/small.dat", "dl/big.dat", "dl/base.dat"}) {
            void *buf = NULL;
            EXPECT_LT(0, FS_ReadFile(member, &buf)) << member;
            if (buf) FS_FreeFile(buf);
        }
    }

    void SetUp() override {
        SVT_Start(4);
        WritePaks();
        Cvar_Set("sv_allowDownload", "1");
        Cvar_Set("sv_pure", "0");
        Cvar_Set("sv_maxRate", "0");
        Cvar_Set("sv_minRate", "0");
        cl = SVT_Client(0, CS_CONNECTED);
        cl->rate = 25000;
        cl->snapshotMsec = 50;
        svs.time = 100000;
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        SV_CloseDownload(cl);
        SV_Shutdown("test");
    }

    // The elements of one message of maxsize bytes the server writes for the client.
    std::vector<svtBlock_t> Write(int maxsize = MAX_MSGLEN, msg_t *out = NULL) {
        static byte buf[MAX_MSGLEN];
        msg_t msg;
        MSG_Init(&msg, buf, sizeof(buf));
        msg.maxsize = maxsize;
        SV_WriteDownloadToClient(cl, &msg);
        if (out) *out = msg;
        msg.maxsize = sizeof(buf);
        MSG_WriteByte(&msg, svc_end);

        std::vector<svtBlock_t> blocks;
        MSG_BeginReading(&msg);
        for (int op; (op = MSG_ReadByte(&msg)) == svc_download;) {
            svtBlock_t b;
            b.block = MSG_ReadShort(&msg);
            if (b.block == 0) b.fileSize = MSG_ReadLong(&msg);
            if (b.fileSize == -1) {
                b.size = -1;
                b.data = MSG_ReadString(&msg);
            } else {
                b.size = MSG_ReadShort(&msg);
                if (b.size < 0 || b.size > SVT_BLOCK) {
                    ADD_FAILURE() << "block " << b.block << " of size " << b.size;
                    break;
                }
                b.data.resize(b.size);
                if (b.size) MSG_ReadData(&msg, &b.data[0], b.size);
            }
            blocks.push_back(b);
        }
        return blocks;
    }

    static std::vector<int> Numbers(const std::vector<svtBlock_t> &blocks) {
        std::vector<int> n;
        for (const auto &b : blocks) n.push_back(b.block);
        return n;
    }

    void Command(const std::string &text) { SV_ExecuteClientCommand(cl, text.c_str(), true); }
};

TEST_F(DownloadTest, AFileOf4096BytesGoesAsTwoFullBlocksAndTheEndBlock) {
    Command("download basev3/zsmall.pk3");
    EXPECT_STREQ("basev3/zsmall.pk3", cl->downloadName);

    std::string got;
    for (int block = 0; block <= 2; block++) {
        SCOPED_TRACE(block);
        std::vector<svtBlock_t> blocks = Write();  // 25000 bytes a second, 50 ms: one block a message
        ASSERT_EQ(1u, blocks.size());
        EXPECT_EQ(block, blocks[0].block);
        EXPECT_EQ(block == 0 ? SVT_SMALL_SIZE : 0, blocks[0].fileSize);
        EXPECT_EQ(block < 2 ? SVT_BLOCK : 0, blocks[0].size);
        got += blocks[0].data;
    }
    EXPECT_TRUE(Test_ReadFile(Dir() + "/zsmall.pk3") == got);  // (a mismatch of the bytes would print them all)
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("clientDownload: 0 : beginning \"basev3/zsmall.pk3\"\n"));

    EXPECT_TRUE(Write().empty());  // the window went out: nothing until acknowledgements or the resend
    Command("nextdl 0");
    Command("nextdl 1");
    EXPECT_TRUE(Write().empty());
    Command("nextdl 2");
    EXPECT_EQ(CS_CONNECTED, cl->state);
    EXPECT_EQ(0, cl->download);
    EXPECT_STREQ("", cl->downloadName);
    EXPECT_NE(std::string::npos,
              Sys_StubTakeOutput().find("clientDownload: 0 : file \"basev3/zsmall.pk3\" completed\n"));
    EXPECT_TRUE(Write().empty());
    Command("nextdl 3");  // a late repeat after the end: ignored
    EXPECT_EQ(CS_CONNECTED, cl->state);
}

TEST_F(DownloadTest, TheWindowOfEightIsResentFromTheOldestUnacknowledgedBlockEverySecond) {
    cl->rate = 90000;  // (90000 x 50 / 1000 + 2048) / 2048 = 3 blocks a message
    Command("download basev3/zbig.pk3");
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Numbers(Write()));
    EXPECT_EQ((std::vector<int>{3, 4, 5}), Numbers(Write()));
    EXPECT_EQ((std::vector<int>{6, 7}), Numbers(Write()));
    EXPECT_TRUE(Write().empty());
    svs.time += 1000;
    EXPECT_TRUE(Write().empty());  // only more than a second later
    svs.time += 1;
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Numbers(Write()));

    // an acknowledgement moves the window on and counts as progress
    Command("nextdl 0");
    Command("nextdl 1");
    EXPECT_EQ((std::vector<int>{3, 4, 5}), Numbers(Write()));
    EXPECT_EQ((std::vector<int>{6, 7, 8}), Numbers(Write()));
    EXPECT_EQ((std::vector<int>{9}), Numbers(Write()));
    svs.time += 1001;
    std::vector<svtBlock_t> blocks = Write();
    EXPECT_EQ((std::vector<int>{2, 3, 4}), Numbers(blocks));

    // the rest, acknowledged as it comes, rebuilds the file; the end block follows the last one
    std::string got = Test_ReadFile(Dir() + "/zbig.pk3").substr(0, 2 * SVT_BLOCK);
    int next = 2;
    for (int round = 0; round < 20 && cl->download; round++, blocks = Write()) {
        for (const svtBlock_t &b : blocks) {
            ASSERT_EQ(next, b.block);
            got += b.data;
            Command("nextdl " + std::to_string(next++));
        }
    }
    EXPECT_EQ(13, next);
    EXPECT_TRUE(Test_ReadFile(Dir() + "/zbig.pk3") == got);
    EXPECT_STREQ("", cl->downloadName);
}

TEST_F(DownloadTest, BlocksPerMessageFollowTheBoundedRate) {
    struct {
        int rate, snapshotMsec;
        const char *maxRate, *minRate;
        int blocks;
        const char *maxAfter, *minAfter;
    } cases[] = {
        {25000, 50, "0", "0", 1, "0", "0"},
        {90000, 50, "0", "0", 3, "0", "0"},
        {90000, 100, "0", "0", 5, "0", "0"},
        {0, 50, "0", "0", 1, "0", "0"},
        {90000, 50, "25000", "0", 1, "25000", "0"},
        {1000, 50, "0", "100000", 3, "0", "100000"},
        {90000, 50, "500", "0", 1, "1000", "0"},  // a bound below 1000 is set to 1000
        {0, 50, "0", "20", 1, "0", "1000"},
        {200000, 50, "0", "0", 5, "0", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.snapshotMsec << " " << c.maxRate << " " << c.minRate);
        SV_CloseDownload(cl);
        cl->rate = c.rate;
        cl->snapshotMsec = c.snapshotMsec;
        Cvar_Set("sv_maxRate", c.maxRate);
        Cvar_Set("sv_minRate", c.minRate);
        Command("download basev3/zbig.pk3");
        EXPECT_EQ((size_t)c.blocks, Write().size());
        EXPECT_STREQ(c.maxAfter, Cvar_VariableString("sv_maxRate"));
        EXPECT_STREQ(c.minAfter, Cvar_VariableString("sv_minRate"));
    }
}

TEST_F(DownloadTest, RefusalsGoToTheClientAsSizeMinusOneWithTheReason) {
    const char *disabledPure =
        "Could not download \"basev3/zsmall.pk3\" because autodownloading is disabled on the server.\n\nYou will need "
        "to get this file elsewhere before you can connect to this pure server.\n";
    const char *disabled =
        "Could not download \"basev3/zsmall.pk3\" because autodownloading is disabled on the server.\n\nThe server "
        "you are connecting to is not a pure server, set autodownload to No in your settings and you might be able "
        "to join the game anyway.\n";
    struct {
        const char *allow, *pure, *name;
        bool notReferenced, basePak;  // else disabled
    } cases[] = {
        {"1", "0", "maps/varooms.bsp", true, false},
        {"1", "0", "basev3/zsmall", true, false},
        {"1", "0", "basev3/zsmall.pk", true, false},
        {"1", "0", "basev3/nothere.pk3", true, false},
        {"1", "0", "zsmall.pk3", true, false},
        // names a file system would take for a referenced one are refused by their look
        {"1", "0", "basev3\\zsmall.pk3", true, false},
        {"1", "0", "basev3:zsmall.pk3", true, false},
        {"1", "0", "/basev3/zsmall.pk3", true, false},
        {"1", "0", "basev3/../basev3/zsmall.pk3", true, false},
        {"0", "0", "maps/varooms.bsp", true, false},
        {"1", "0", "basev3/pak3.pk3", false, true},
        {"0", "0", "basev3/pak3.pk3", false, true},
        {"0", "1", "basev3/zsmall.pk3", false, false},
        {"0", "0", "basev3/zsmall.pk3", false, false},
        {"5", "0", "basev3/zsmall.pk3", false, false},  // bit 3 disables again
        {"4", "1", "basev3/zsmall.pk3", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.allow << " " << c.pure << " " << c.name);
        Cvar_Set("sv_allowDownload", c.allow);
        Cvar_Set("sv_pure", c.pure);
        SV_CloseDownload(cl);
        V_strncpyz(cl->downloadName, c.name, sizeof(cl->downloadName));
        Sys_StubTakeOutput();
        std::vector<svtBlock_t> blocks = Write();
        ASSERT_EQ(1u, blocks.size());
        EXPECT_EQ(0, blocks[0].block);
        EXPECT_EQ(-1, blocks[0].size);
        std::string output = Sys_StubTakeOutput(), line, text;
        if (c.notReferenced) {
            line = va("clientDownload: 0 : \"%s\" is not referenced and cannot be downloaded.\n", c.name);
            text = va("File \"%s\" is not referenced and cannot be downloaded.", c.name);
        } else if (c.basePak) {
            line = va("clientDownload: 0 : \"%s\" cannot download zr pk3 files\n", c.name);
            text = va("Cannot autodownload zr pk3 file \"%s\"", c.name);
        } else {
            line = va("clientDownload: 0 : \"%s\" download disabled", c.name);
            text = *c.pure == '1' ? disabledPure : disabled;
        }
        EXPECT_EQ(text, blocks[0].data);
        EXPECT_NE(std::string::npos, output.find(line)) << output;
        EXPECT_STREQ("", cl->downloadName);
        EXPECT_EQ(0, cl->download);
        EXPECT_TRUE(Write().empty());  // told once
    }

    // names compare as the file system compares them: the server's own name is what opens
    Cvar_Set("sv_allowDownload", "1");
    Command("download BASEV3/ZSMALL.PK3");
    std::vector<svtBlock_t> blocks = Write();
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(SVT_SMALL_SIZE, blocks[0].fileSize);
    EXPECT_TRUE(Test_ReadFile(Dir() + "/zsmall.pk3").substr(0, SVT_BLOCK) == blocks[0].data);
}

// Paks of a second base folder always count as referenced; the mission pack's own are refused.
TEST_F(DownloadTest, TheMissionPacksOwnPaksAreRefused) {
    std::string folder = Dir() + "/../orvane";
    std::filesystem::create_directories(folder);
    WW_WriteFile(folder + "/pak1.pk3", SVT_Pak("dl/mission.dat", 300));
    WW_WriteFile(folder + "/zextra.pk3", SVT_Pak("dl/extra.dat", 300));
    Cvar_SetExt("fs_basegame", "orvane", true);
    FS_Restart(0);

    Command("download orvane/pak1.pk3");
    std::vector<svtBlock_t> blocks = Write();
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(-1, blocks[0].size);
    EXPECT_EQ("Cannot autodownload Duskward file \"orvane/pak1.pk3\"\nThe Duskward mission pack can be found in your "
              "local game store.",
              blocks[0].data);
    EXPECT_NE(std::string::npos,
              Sys_StubTakeOutput().find("clientDownload: 0 : \"orvane/pak1.pk3\" cannot download zr pk3 files\n"));
    Command("download orvane/zextra.pk3");
    blocks = Write();
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(300, blocks[0].fileSize);

    SV_CloseDownload(cl);
    Cvar_SetExt("fs_basegame", "", true);
    FS_Restart(0);
    std::filesystem::remove_all(folder);
}

TEST_F(DownloadTest, AnEmptyOrMissingPakIsNotFoundOnTheServer) {
    for (bool remove : {false, true}) {
        SCOPED_TRACE(remove);
        // still referenced by the file system, gone from the disk since
        if (remove) {
            std::error_code ec;
            // Windows keeps a pak the file system has open from being removed
            if (!std::filesystem::remove(Dir() + "/zsmall.pk3", ec)) continue;
        } else {
            Test_WriteFile(Dir() + "/zsmall.pk3", "");
        }
        Command("download basev3/zsmall.pk3");
        std::vector<svtBlock_t> blocks = Write();
        ASSERT_EQ(1u, blocks.size());
        EXPECT_EQ(-1, blocks[0].size);
        EXPECT_EQ("File \"basev3/zsmall.pk3\" not found on server for autodownloading.\n", blocks[0].data);
        EXPECT_NE(std::string::npos,
                  Sys_StubTakeOutput().find("clientDownload: 0 : \"basev3/zsmall.pk3\" file not found on server\n"));
        EXPECT_EQ(0, cl->download);
        EXPECT_STREQ("", cl->downloadName);
    }
}

TEST_F(DownloadTest, AnAcknowledgementOutOfOrderOrOfABlockNotReadDropsTheClient) {
    struct {
        std::vector<std::string> before;  // commands ahead of the written message, then after it
        std::vector<std::string> after;
        bool dropped;
    } cases[] = {
        {{}, {"nextdl 1"}, true},
        {{}, {"nextdl 0", "nextdl 0"}, true},
        {{}, {"nextdl -1"}, true},
        {{}, {"nextdl"}, false},  // block 0: the one expected
        {{}, {"nextdl 0", "nextdl 1"}, false},
        {{"nextdl 0"}, {}, true},  // no block read yet
        {{}, {"nextdl 0", "stopdl", "nextdl 5"}, false},  // nothing in progress: ignored
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.before) + " " + testing::PrintToString(c.after));
        SV_CloseDownload(cl);
        SVT_Start(4);
        cl = SVT_Client(0, CS_PRIMED);  // primed: it gets the reason as a command
        cl->rate = 25000;
        cl->snapshotMsec = 50;
        Command("download basev3/zbig.pk3");
        for (const auto &s : c.before) Command(s);
        if (cl->state == CS_PRIMED) Write();
        for (const auto &s : c.after) Command(s);
        EXPECT_EQ(c.dropped ? CS_ZOMBIE : CS_PRIMED, cl->state);
        if (c.dropped) {
            std::vector<std::string> cmds = SVT_Commands(cl);
            ASSERT_FALSE(cmds.empty());
            EXPECT_EQ("disconnect \"broken download\"", cmds.back());
            EXPECT_STREQ("", cl->downloadName);
            EXPECT_EQ(0, cl->download);
        }
    }
    // a "nextdl" without any download is ignored too
    SV_CloseDownload(cl);
    SVT_Start(4);
    cl = SVT_Client(0, CS_CONNECTED);
    Command("nextdl 0");
    EXPECT_EQ(CS_CONNECTED, cl->state);
}

TEST_F(DownloadTest, StopOrANewDownloadClosesTheCurrentOne) {
    Command("download basev3/zbig.pk3");
    Write();
    ASSERT_NE(0, cl->download);
    Command("stopdl");
    EXPECT_EQ(0, cl->download);
    EXPECT_STREQ("", cl->downloadName);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("clientDownload: 0 : file \"basev3/zbig.pk3\" aborted\n"));
    for (int i = 0; i < MAX_DOWNLOAD_WINDOW; i++) EXPECT_EQ(NULL, cl->downloadBlocks[i]);
    EXPECT_TRUE(Write().empty());

    // a new request starts over from block 0 with the new file
    Command("download basev3/zbig.pk3");
    Write();
    Command("nextdl 0");
    Command("download basev3/zsmall.pk3");
    EXPECT_EQ(0, cl->download);
    std::vector<svtBlock_t> blocks = Write();
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(0, blocks[0].block);
    EXPECT_EQ(SVT_SMALL_SIZE, blocks[0].fileSize);

    // the name loses control characters, which would write lines of their own on the console
    Command("download \"basev3/\nclientDownload: 1 : file x.pk3 completed\n\"");
    EXPECT_STREQ("basev3/clientDownload: 1 : file x.pk3 completed", cl->downloadName);

    // the name is cut to its record
    std::string longName = "basev3/" + std::string(100, 'x') + ".pk3";
    Command("download " + longName);
    EXPECT_EQ(longName.substr(0, MAX_VPATH - 1), cl->downloadName);
}

// A server that stops mid-download (killserver, a crash) gives the file handle and blocks back.
TEST_F(DownloadTest, ShutdownClosesDownloadsInFlight) {
    Command("download basev3/zbig.pk3");
    Write();
    fileHandle_t f = cl->download;
    ASSERT_NE(0, f);
    uint32_t opening = FS_HandleGeneration(f);
    SV_Shutdown("test");
    EXPECT_FALSE(FS_HandleIsStill(f, opening));
    SVT_Start(4);
    cl = SVT_Client(0, CS_CONNECTED);
}

TEST_F(DownloadTest, DoneSendsTheGamestateAgain) {
    SV_SetUserinfo(0, "\\name\\Getter");
    Command("donedl");
    EXPECT_EQ(CS_PRIMED, cl->state);  // the gamestate went out: the level loads with the new paks
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("clientDownload: Getter Done\n"));
}

// A block that does not fit the rest of the message waits for the next one: its code is longer
// than its bytes, and a message that overflows is sent cleared.
TEST_F(DownloadTest, ABlockWaitsWhenTheMessageLacksRoomForItsCode) {
    // the coded length of block 0 as the server writes it
    std::string file = Test_ReadFile(Dir() + "/zbig.pk3");
    static byte buf[2 * MAX_MSGLEN];
    msg_t coded;
    MSG_Init(&coded, buf, sizeof(buf));
    MSG_WriteByte(&coded, svc_download);
    MSG_WriteShort(&coded, 0);
    MSG_WriteLong(&coded, SVT_BIG_SIZE);
    MSG_WriteShort(&coded, SVT_BLOCK);
    MSG_WriteData(&coded, file.data(), SVT_BLOCK);
    int need = (coded.bit + 7) / 8;
    ASSERT_GT(need, SVT_BLOCK + 400);

    Command("download basev3/zbig.pk3");
    for (int room : {SVT_BLOCK + 100, need}) {
        SCOPED_TRACE(room);
        msg_t msg;
        EXPECT_TRUE(Write(room, &msg).empty());
        EXPECT_FALSE(msg.overflowed);
        EXPECT_EQ(0, msg.cursize);
    }
    msg_t msg;
    std::vector<svtBlock_t> blocks = Write(need + 8, &msg);
    EXPECT_FALSE(msg.overflowed);
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(0, blocks[0].block);
    EXPECT_TRUE(file.substr(0, SVT_BLOCK) == blocks[0].data);

    // behind a snapshot that leaves little room: the next message carries it
    cl->rate = 90000;
    blocks = Write(2 * need - 100);
    EXPECT_EQ((std::vector<int>{1}), Numbers(blocks));
    EXPECT_EQ((std::vector<int>{2, 3, 4}), Numbers(Write()));
}
