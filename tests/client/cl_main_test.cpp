// The client's connection life against a fake server on the socket stand-in: the handshake over
// UDP with its out-of-order and foreign replies, the connect request's user info, sequenced packets
// that are short or foreign, the time-out, "disconnect" in three packets, commands forwarded to the
// server or refused, "clientinfo", "vid_restart" and the identity key.
#include "tests/client/cl_fixture.h"

#include <filesystem>

// Fixture for the connection tests. The client is booted once for the whole suite, so cvars and
// other client state carry over from one test to the next; that is why tests put back values such
// as "password" and "cl_timeout" after changing them.
class ClMainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CLT_Boot("cl_main"); }
    void SetUp() override {
        // Disconnecting comes first, so that whatever it sends or prints is thrown away by the two
        // calls below and no test finds leftovers in its own packets or output.
        CL_Disconnect(false);
        Sys_NetStubTakePackets();
        Sys_StubTakeOutput();
    }

    // One out-of-band text from addr to the client.
    static void SendOOB(netadr_t from, const std::string &text) { CLT_Deliver(from, std::string("\xff\xff\xff\xff", 4) + text); }

    // The out-of-band texts the client sent, the connect request decompressed.
    static std::vector<std::string> SentTexts(void) {
        std::vector<std::string> out;
        for (sysNetPacket_t &p : Sys_NetStubTakePackets()) {
            // The size is tested before the first four bytes are read as a number; -1 there marks
            // an out-of-band packet.
            if (p.data.size() < 4 || *(const int32_t *)p.data.data() != -1) continue;
            byte data[MAX_MSGLEN];
            msg_t msg;
            MSG_Init(&msg, data, sizeof(data));
            // The packet is copied into a buffer of MAX_MSGLEN because decompression works in
            // place and the text may grow.
            memcpy(data, p.data.data(), p.data.size());
            msg.cursize = (int)p.data.size();
            // The first 12 bytes travel uncompressed: the 4 marker bytes and the 8 of "connect ".
            // Decompression therefore starts at offset 12 and updates cursize, which gives the
            // length of the text below.
            if (p.data.compare(4, 8, "connect ") == 0) Huff_Decompress(&msg, 12);
            out.push_back(std::string((const char *)data + 4, msg.cursize - 4));
        }
        return out;
    }

    // Moves the common clock by the same msec the client frame is given, so that the two stay in
    // step.
    static void Frame(int msec) {
        com_frameTime += msec;
        CL_Frame(msec);
    }
};

TEST_F(ClMainTest, HandshakeOverUdpAcceptsOnlyTheServerAsked) {
    Cvar_Set("name", "tester");
    Cvar_Set("password", "hush");
    // EXEC_NOW runs the command at once, so the state can be checked without executing the command
    // buffer.
    Cbuf_ExecuteText(EXEC_NOW, "connect 127.0.0.1");
    EXPECT_EQ(CONN_CONNECTING, cls.state);
    Frame(10);
    EXPECT_EQ((std::vector<std::string>{"getchallenge"}), SentTexts());
    Frame(10);
    EXPECT_TRUE(SentTexts().empty());  // the next one waits 3000 ms

    // replies from anyone else change nothing
    SendOOB(CLT_ServerAdr(2), "challengeResponse 99");
    EXPECT_EQ(CONN_CONNECTING, cls.state);
    SendOOB(CLT_ServerAdr(2), "print\njoin the other server\n");
    EXPECT_STREQ("", clc.serverMessage);
    // The right host is not enough: no challenge has been answered yet, so the state must still be
    // connecting afterwards.
    SendOOB(CLT_ServerAdr(1), "connectResponse");
    EXPECT_EQ(CONN_CONNECTING, cls.state);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("connectResponse packet while not connecting.  Ignored.\n"));

    // the server's answer may come from another port of the same host
    SendOOB(CLT_ServerAdr(1, 27961), "challengeResponse -77");
    EXPECT_EQ(CONN_CHALLENGING, cls.state);
    // A negative challenge shows that the sign survives both the parse here and the connect
    // request checked below.
    EXPECT_EQ(-77, clc.challenge);
    Frame(10);
    std::vector<std::string> sent = SentTexts();
    ASSERT_EQ(1u, sent.size());
    ASSERT_EQ(0u, sent[0].find("connect \""));
    // The user info is sent in quotes, so tokenizing the request yields it whole as argument 1.
    Cmd_TokenizeString(sent[0].c_str());
    std::string info = Cmd_Argv(1);
    EXPECT_STREQ("68", Info_ValueForKey(info.c_str(), "protocol"));
    EXPECT_STREQ("-77", Info_ValueForKey(info.c_str(), "challenge"));
    EXPECT_STREQ("tester", Info_ValueForKey(info.c_str(), "name"));
    EXPECT_STREQ(Cvar_VariableString("net_vport"), Info_ValueForKey(info.c_str(), "vport"));
    EXPECT_EQ(0, cvar_changedFlags & CVAR_USERINFO);  // no "userinfo" command follows

    // Same port but another host, so the reply is refused even though the client is now waiting
    // for one.
    SendOOB(CLT_ServerAdr(3, 27961), "connectResponse");
    EXPECT_EQ(CONN_CHALLENGING, cls.state);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("connectResponse from a different address.  Ignored.\n"));
    SendOOB(CLT_ServerAdr(1, 27961), "print\nserver full\n");
    EXPECT_STREQ("server full\n", clc.serverMessage);
    SendOOB(CLT_ServerAdr(1, 27961), "connectResponse");
    EXPECT_EQ(CONN_CONNECTED, cls.state);
    SendOOB(CLT_ServerAdr(1, 27961), "connectResponse");
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Dup connect received.  Ignored.\n"));

    // the channel's first packet leaves at once
    Frame(10);
    bool sequenced = false;
    for (const sysNetPacket_t &p : Sys_NetStubTakePackets()) sequenced |= *(const int32_t *)p.data.data() != -1;
    EXPECT_TRUE(sequenced);
    Cvar_Set("password", "");
}

TEST_F(ClMainTest, SequencedPacketsMustBeWholeAndFromTheServer) {
    // before a channel exists a short packet goes unnoticed
    byte data[8] = {1, 2, 3};
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    msg.cursize = 3;
    // SetUp left the client disconnected, so these 3 bytes, too few for a sequence number, draw no
    // message.
    CL_PacketEvent(CLT_ServerAdr(), &msg);
    EXPECT_EQ("", Sys_StubTakeOutput());

    CLT_Server server;
    server.Connect();
    CL_PacketEvent(CLT_ServerAdr(), &msg);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("127.0.0.1:27960: Runt packet\n"));
    // With 8 bytes the length check passes, and the leading 1, 2, 3, 0 is not the out-of-band
    // marker, so the sender's address decides. Port 1234 is not the server's.
    msg.cursize = 8;
    int before = clc.serverMessageSequence;
    CL_PacketEvent(CLT_ServerAdr(1, 1234), &msg);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("sequenced packet without connection"));
    EXPECT_EQ(before, clc.serverMessageSequence);

    // a real message through the channel: acknowledgement and a server command
    byte out[MAX_MSGLEN];
    msg_t m;
    CLT_Server::Begin(&m, out, sizeof(out), 0);
    MSG_WriteByte(&m, svc_serverCommand);
    // The command number, which is also the slot the text is expected in below.
    MSG_WriteLong(&m, 1);
    MSG_WriteString(&m, "print \"hello\"");
    V_strncpyz(server.commands[1], "print \"hello\"", MAX_STRING_CHARS);
    server.Deliver(&m);
    EXPECT_EQ(1, clc.serverMessageSequence);
    EXPECT_STREQ("print \"hello\"", clc.serverCommands[1]);
}

TEST_F(ClMainTest, TimeoutNeedsSixLateFrames) {
    CLT_Server server;
    server.Connect();
    Cvar_Set("cl_timeout", "1");
    // The limit is 1 second, so a jump of 2000 ms without a packet makes the frames that follow
    // late.
    cls.realtime += 2000;
    for (int i = 0; i < 5; i++) Frame(1);
    EXPECT_EQ(CONN_CONNECTED, cls.state);
    clc.lastPacketTime = cls.realtime;  // a packet in between starts the count again
    Frame(1);
    cls.realtime += 2000;
    // Ten late frames in all by now, five before the packet and five after. Had the count not
    // started again, the first of these would have been the sixth and ended the connection.
    for (int i = 0; i < 5; i++) Frame(1);
    EXPECT_EQ(CONN_CONNECTED, cls.state);
    Frame(1);
    EXPECT_EQ(CONN_DISCONNECTED, cls.state);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("\nServer connection timed out.\n"));
    Cvar_Set("cl_timeout", "200");
}

TEST_F(ClMainTest, DisconnectGoesOutThreeTimesOnlyWhenConnected) {
    CLT_Server server;
    server.Connect(CONN_CHALLENGING);
    // Even when asked to tell the server, a client still challenging sends nothing.
    CL_Disconnect(true);
    EXPECT_TRUE(Sys_NetStubTakePackets().empty());

    server.Connect(CONN_ACTIVE);
    // The command leaves through an error, which CLT_Error catches and returns as text.
    EXPECT_EQ("Disconnected from server", CLT_Error([] { Cmd_ExecuteString("disconnect"); }));
    EXPECT_EQ(CONN_DISCONNECTED, cls.state);
    std::vector<int> headers;
    std::vector<std::string> messages = server.Received(&headers);
    ASSERT_EQ(3u, messages.size());
    for (size_t i = 0; i < 3; i++) {
        // Each message is read with the header of its own packet, so the two lists must be indexed
        // alike.
        EXPECT_EQ((std::vector<std::string>{"disconnect"}), CLT_ClientCommands(messages[i], headers[i]));
    }
}

TEST_F(ClMainTest, UnknownCommandsGoToTheServerOnlyWhenConnected) {
    Cmd_ExecuteString("t_unknown_word now");
    EXPECT_EQ("Unknown command \"t_unknown_word\"\n", Sys_StubTakeOutput());

    CLT_Server server;
    server.Connect();
    // Remembering the sequence lets CLT_Queued return just the commands added from here on.
    int seq = clc.reliableSequence;
    Cmd_ExecuteString("t_unknown_word now");
    Cmd_ExecuteString("t_alone");
    Cmd_ExecuteString("-t_release 65 100");
    Cmd_ExecuteString("+t_press");
    // Words starting with '+' or '-' are button commands and stay local, so two of the four lines
    // are queued.
    EXPECT_EQ((std::vector<std::string>{"t_unknown_word now", "t_alone"}), CLT_Queued(seq));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Unknown command \"+t_press\"\n"));

    // "cmd" only when active; without arguments it sends nothing
    Cmd_ExecuteString("cmd say hi");
    EXPECT_EQ("Not connected to a server.\n", Sys_StubTakeOutput());
    cls.state = CONN_ACTIVE;
    seq = clc.reliableSequence;
    Cmd_ExecuteString("cmd");
    Cmd_ExecuteString("cmd say hi");
    // The word "cmd" itself is stripped before sending.
    EXPECT_EQ((std::vector<std::string>{"say hi"}), CLT_Queued(seq));

    // the 65th unacknowledged command is one too many
    clc.reliableAcknowledge = clc.reliableSequence - 64;
    // With 64 commands outstanding the queue is full, and adding another raises an error instead
    // of overwriting one the server may still need.
    EXPECT_EQ("Client command overflow", CLT_Error([] { CL_AddReliableCommand("one more"); }));
}

TEST_F(ClMainTest, ClientinfoMasksThePassword) {
    Cvar_Set("password", "s3cret");
    Cmd_ExecuteString("clientinfo");
    std::string out = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, out.find("--------- Client Information ---------\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("s3cret")) << out;
    // The key must still be listed, so hiding the whole entry would fail as well.
    EXPECT_NE(std::string::npos, out.find("password")) << out;
    Cvar_Set("password", "");
}

TEST_F(ClMainTest, VidRestartReloadsTheModulesAndQueuesVdr) {
    CLT_Server server;
    server.Connect(CONN_ACTIVE);
    int seq = clc.reliableSequence;
    Cmd_ExecuteString("vid_restart");
    // The restart loaded the modules anew, so the recorder has to be installed again.
    CLT_InstallRecorder();
    std::vector<std::string> queued = CLT_Queued(seq);
    // Stops the test here if too little was queued, since the next lines index the first two
    // entries.
    ASSERT_GE(queued.size(), 2u);
    EXPECT_EQ("vdr", queued[0]);
    EXPECT_EQ(0u, queued[1].find("cp "));
    EXPECT_NE(nullptr, cgvm);
    EXPECT_NE(nullptr, uivm);
    std::string out = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, out.find("ui: init 0\n")) << out;
    EXPECT_NE(std::string::npos, out.find("cgame: init")) << out;
}

TEST_F(ClMainTest, IdentityKeyOfTheWrongSizeIsReplaced) {
    std::string key = Test_BootGameDir() + "/../vkey";
    Test_WriteFile(key, std::string(100, 'k'));
    CL_GenerateIdentityKey();
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("VKEY file size != 2048, regenerating\n"));
    EXPECT_EQ(2048u, std::filesystem::file_size(key));
    CL_UpdateGUID(NULL, 0);
    // Copied into a string, because the next update changes the cvar and the old value is needed
    // for the comparison.
    std::string guid = Cvar_VariableString("cl_guid");
    EXPECT_EQ(32u, guid.size());
    CL_UpdateGUID("127.0.0.1:27960", 15);
    EXPECT_NE(guid, Cvar_VariableString("cl_guid"));  // a GUID of its own per server
}
