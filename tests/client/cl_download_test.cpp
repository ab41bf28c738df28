// Downloads of missing paks as a fake server sends them: blocks with repeats and the empty end
// block, the file renamed from its temporary name, and every way a download fails (more bytes
// than announced, an early end, a refusal, a bad block size) leaving no file behind; names that do
// not come from a ".pk3" in the home folder are never asked for.
#include "tests/client/cl_fixture.h"

#include <algorithm>
#include <filesystem>
#include <functional>

class ClDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CLT_Boot("cl_download"); }
    void SetUp() override {
        server.Connect();
        Cvar_Set("cl_allowDownload", "1");
        std::filesystem::remove(Home("zdl.pk3"));
        Sys_StubTakeOutput();
    }

    static std::string Home(const std::string &file) {
        return std::string(Cvar_VariableString("fs_homepath")) + "/" BASEGAME "/" + file;
    }

    // Asks for zdl.pk3 as the server's pak list names it; the sequence before the request.
    int Start(void) {
        int before = clc.reliableSequence;
        V_strncpyz(clc.downloadList, "@" BASEGAME "/zdl.pk3@" BASEGAME "/zdl.pk3", sizeof(clc.downloadList));
        CL_NextDownload();
        return before;
    }

    // One message with one block; size is announced when the block is the first.
    void Block(int block, const std::string &bytes, int size = 0, int chunk = -1) {
        CLT_Server::Begin(&msg, data, sizeof(data), clc.reliableSequence);
        MSG_WriteByte(&msg, svc_download);
        MSG_WriteShort(&msg, block);
        if (block == 0) MSG_WriteLong(&msg, size);
        MSG_WriteShort(&msg, chunk >= 0 ? chunk : (int)bytes.size());
        MSG_WriteData(&msg, bytes.data(), (int)bytes.size());
        MSG_WriteByte(&msg, svc_end);
        CLT_Server::Parse(&msg, ++sequence);
    }

    // The server's refusal of the first block, with its reason.
    void Refusal(const char *reason) {
        CLT_Server::Begin(&msg, data, sizeof(data), clc.reliableSequence);
        MSG_WriteByte(&msg, svc_download);
        MSG_WriteShort(&msg, 0);
        MSG_WriteLong(&msg, -1);
        MSG_WriteString(&msg, reason);
        MSG_WriteByte(&msg, svc_end);
        CLT_Server::Parse(&msg, ++sequence);
    }

    CLT_Server server;
    byte data[MAX_MSGLEN];
    msg_t msg;
    int sequence = 1;
};

TEST_F(ClDownloadTest, BlocksWithRepeatsMakeTheWholeFile) {
    std::string file(2500, 0);
    for (size_t i = 0; i < file.size(); i++) file[i] = (char)(i * 37 + i / 256);
    int before = Start();
    EXPECT_STREQ(BASEGAME "/zdl.pk3.tmp", clc.downloadTempName);

    Block(0, file.substr(0, 1000), 2500);
    Block(0, file.substr(0, 1000), 2500);  // repeats of a block that arrived are not written again
    Block(1, file.substr(1000, 1000));
    Block(1, file.substr(1000, 1000));
    Block(2, file.substr(2000));
    EXPECT_TRUE(Test_FileExists(Home("zdl.pk3.tmp")));
    Block(3, "");

    EXPECT_EQ(file, Test_ReadFile(Home("zdl.pk3")));
    EXPECT_FALSE(Test_FileExists(Home("zdl.pk3.tmp")));
    EXPECT_EQ((std::vector<std::string>{"download " BASEGAME "/zdl.pk3", "nextdl 0", "nextdl 1", "nextdl 2", "nextdl 3",
                                        "donedl"}),
              CLT_Queued(before));
    EXPECT_EQ(0, clc.downloadTempName[0]);
}

TEST_F(ClDownloadTest, FailedDownloadsLeaveNoFile) {
    const std::string k(1000, 'k');
    struct {
        const char *name;
        std::function<void()> blocks;
        const char *printed;  // "" when it ends in the drop error
        const char *error;
        bool stop;  // the server is told to stop sending
    } cases[] = {
        {"more than announced", [&] { Block(0, k, 1500), Block(1, k); },
         "Download " BASEGAME "/zdl.pk3 sends more than its 1500 bytes, dropped\n", "", true},
        {"early end", [&] { Block(0, k, 2500), Block(1, ""); },
         "Download " BASEGAME "/zdl.pk3 ended after 1000 of 2500 bytes, dropped\n", "", false},
        // the server's reason is shown as the message code reads it (a '%' becomes '.'), never
        // read as a format
        {"refusal", [&] { Refusal("no %s %n here"); }, "", "no .s .n here", false},
        {"bad block size", [&] { Block(0, k, 2500), Block(1, k, 0, MAX_MSGLEN + 1); }, "",
         "CL_ParseDownload: Invalid size 16385 for download chunk.", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.Connect();
        int before = Start();
        std::string error = CLT_Error([&] { c.blocks(); });
        EXPECT_EQ(c.error, error);
        if (c.printed[0]) {
            EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find(c.printed));
        }
        if (c.stop) {
            std::vector<std::string> queued = CLT_Queued(before);
            EXPECT_NE(queued.end(), std::find(queued.begin(), queued.end(), "stopdl"));
        }
        EXPECT_FALSE(Test_FileExists(Home("zdl.pk3.tmp")));
        EXPECT_FALSE(Test_FileExists(Home("zdl.pk3")));
        EXPECT_EQ(0, clc.downloadTempName[0]);
    }
}

TEST_F(ClDownloadTest, OnlyPaksInTheHomeFolderAreAskedFor) {
    int before = clc.reliableSequence;
    V_strncpyz(clc.downloadList,
               "@../evil.pk3@../evil.pk3@" BASEGAME "/x.cfg@" BASEGAME "/x.cfg@" BASEGAME "/a:b.pk3@" BASEGAME
               "/a:b.pk3@" BASEGAME "/ok.pk3@" BASEGAME "/ok.pk3",
               sizeof(clc.downloadList));
    CL_NextDownload();
    std::string out = Sys_StubTakeOutput();
    for (const char *refused : {"../evil.pk3", BASEGAME "/x.cfg", BASEGAME "/a:b.pk3"}) {
        EXPECT_NE(std::string::npos, out.find(std::string("WARNING: refusing to download ") + refused)) << out;
    }
    EXPECT_EQ(std::vector<std::string>{"download " BASEGAME "/ok.pk3"}, CLT_Queued(before));
    EXPECT_STREQ(BASEGAME "/ok.pk3.tmp", clc.downloadTempName);
}
