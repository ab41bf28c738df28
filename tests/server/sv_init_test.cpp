// Configstrings as clients receive them, userinfo, the client table's size, and the reliable
// command ring's overflow.
#include "tests/server/sv_fixture.h"

#include <functional>

// Runs the server's state functions directly on a small client table and checks what they leave in
// the client records and reliable command queues. The fixture starts four slots in SS_GAME; a test
// then puts clients into chosen states with SVT_Client, since that state decides whether a change
// is sent, marked for later or ignored. Queued commands are read back through SVT_Commands, and
// passing an earlier reliableSequence leaves out the older ones. Calls expected to fail run inside
// Test_DropText, which returns the error text, or an empty string when nothing was dropped.
class ServerStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        SVT_Start(4);
        sv.state = SS_GAME;
    }
};

TEST_F(ServerStateTest, LongConfigstringsAreSentInPieces) {
    // Up to 999 characters fit in a single cs command. Longer text is cut every 999 characters:
    // bcs0 opens, bcs1 continues and bcs2 closes, so 2998 gives 999 + 999 + 999 + 1. An exact
    // multiple such as 1998 ends with a full bcs2, not an empty extra piece.
    struct {
        int length;
        std::vector<std::string> words;  // command word of each piece
        std::vector<int> sizes;
    } cases[] = {
        {999, {"cs"}, {999}},
        {1000, {"bcs0", "bcs2"}, {999, 1}},
        {1998, {"bcs0", "bcs2"}, {999, 999}},
        {2998, {"bcs0", "bcs1", "bcs1", "bcs2"}, {999, 999, 999, 1}},
    };
    client_t *cl = SVT_Client(0, CS_ACTIVE);
    int index = 10;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        int before = cl->reliableSequence;
        std::string text(c.length, 'a');
        // The running alphabet makes swapped pieces visible: 999 % 26 is 11, so the second piece
        // starts with 'l' rather than 'a'.
        for (int i = 0; i < c.length; i++) text[i] = (char)('a' + i % 26);
        SV_SetConfigstring(index, text.c_str());

        std::vector<std::string> cmds = SVT_Commands(cl, before);
        // Must stop the test on a mismatch, because the loop below indexes words and sizes by the
        // number of commands received.
        ASSERT_EQ(c.words.size(), cmds.size());
        std::string rebuilt;
        for (size_t i = 0; i < cmds.size(); i++) {
            std::string prefix = c.words[i] + " " + std::to_string(index) + " \"";
            ASSERT_EQ(0u, cmds[i].find(prefix)) << cmds[i].substr(0, 20);
            std::string piece = cmds[i].substr(prefix.size());
            ASSERT_EQ("\"\n", piece.substr(piece.size() - 2));
            // Strips the closing quote and newline so that sizes counts configstring text only.
            piece.resize(piece.size() - 2);
            EXPECT_EQ((size_t)c.sizes[i], piece.size());
            rebuilt += piece;
        }
        EXPECT_EQ(text, rebuilt);
        index++;
    }
}

TEST_F(ServerStateTest, ConfigstringChangesReachClientsByTheirState) {
    client_t *active = SVT_Client(0, CS_ACTIVE);
    client_t *primed = SVT_Client(1, CS_PRIMED);
    client_t *connected = SVT_Client(2, CS_CONNECTED);

    SV_SetConfigstring(7, "seven");
    EXPECT_EQ(std::vector<std::string>{"cs 7 \"seven\"\n"}, SVT_Commands(active));
    EXPECT_TRUE(primed->csUpdated[7]);
    EXPECT_EQ(0, primed->reliableSequence);
    EXPECT_EQ(0, connected->reliableSequence);
    EXPECT_FALSE(connected->csUpdated[7]);

    // the same text again sends nothing and marks nothing
    primed->csUpdated[7] = false;
    SV_SetConfigstring(7, "seven");
    EXPECT_EQ(1, active->reliableSequence);
    EXPECT_FALSE(primed->csUpdated[7]);

    // while loading changes are only stored, unless a map_restart runs
    sv.state = SS_LOADING;
    SV_SetConfigstring(8, "eight");
    EXPECT_EQ(1, active->reliableSequence);
    sv.restarting = true;
    // The text has to differ from the stored "eight", as an unchanged string would send nothing
    // even during a restart.
    SV_SetConfigstring(8, "eight again");
    EXPECT_EQ(2, active->reliableSequence);
    char buffer[6];
    SV_GetConfigstring(8, buffer, sizeof(buffer));
    EXPECT_STREQ("eight", buffer);  // truncated to the buffer
}

TEST_F(ServerStateTest, ServerInfoSkipsClientsWhoseEntityRefusesIt) {
    sharedEntity_t ents[2];
    memset(ents, 0, sizeof(ents));
    ents[0].r.svFlags = ents[1].r.svFlags = SVF_NOSERVERINFO;
    client_t *active = SVT_Client(0, CS_ACTIVE);
    client_t *primed = SVT_Client(1, CS_PRIMED);
    active->gentity = &ents[0];
    primed->gentity = &ents[1];

    SV_SetConfigstring(CS_SERVERINFO, "\\sv_hostname\\x");
    SV_SetConfigstring(3, "three");
    EXPECT_EQ(std::vector<std::string>{"cs 3 \"three\"\n"}, SVT_Commands(active));
    // The entity flag does not prevent the marking of a primed client; it only holds back the
    // sending.
    EXPECT_TRUE(primed->csUpdated[CS_SERVERINFO]);

    // entering the world with the flag still set: index 0 is neither sent nor cleared
    primed->state = CS_ACTIVE;
    SV_UpdateConfigstrings(primed);
    EXPECT_EQ(std::vector<std::string>{"cs 3 \"three\"\n"}, SVT_Commands(primed));
    EXPECT_TRUE(primed->csUpdated[CS_SERVERINFO]);
    EXPECT_FALSE(primed->csUpdated[3]);
}

TEST_F(ServerStateTest, BadArgumentsAreDropErrors) {
    char buffer[16];
    struct {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[] { SV_SetConfigstring(1024, "x"); }, "SV_SetConfigstring: bad index 1024\n"},
        {[] { SV_SetConfigstring(-1, "x"); }, "SV_SetConfigstring: bad index -1\n"},
        {[&] { SV_GetConfigstring(0, buffer, 0); }, "SV_GetConfigstring: bufferSize == 0"},
        {[&] { SV_GetConfigstring(1024, buffer, 16); }, "SV_GetConfigstring: bad index 1024\n"},
        {[] { SV_SetUserinfo(4, "x"); }, "SV_SetUserinfo: bad index 4\n"},
        {[&] { SV_GetUserinfo(0, buffer, -1); }, "SV_GetUserinfo: bufferSize == -1"},
        {[&] { SV_GetUserinfo(-1, buffer, 16); }, "SV_GetUserinfo: bad index -1\n"},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh table of four slots, which makes 4 the first userinfo index out
        // of range.
        SVT_Start(4);
        EXPECT_EQ(c.message, Test_DropText(c.call));
    }

    // a configstring a client could not rebuild is refused like a bad index
    SVT_Start(4);
    // With its terminator this string needs BIG_INFO_STRING + 1 bytes; one character less is the
    // longest accepted.
    std::string big(BIG_INFO_STRING, 'b');
    EXPECT_NE("", Test_DropText([&] { SV_SetConfigstring(9, big.c_str()); }));
    SVT_Start(4);
    big.resize(BIG_INFO_STRING - 1);
    EXPECT_EQ("", Test_DropText([&] { SV_SetConfigstring(9, big.c_str()); }));
}

TEST_F(ServerStateTest, UserinfoKeepsTheNameWithinItsRecord) {
    std::string name(40, 'n');
    SV_SetUserinfo(2, ("\\name\\" + name + "\\rate\\25000").c_str());
    EXPECT_EQ(name.substr(0, 31), svs.clients[2].name);
    // Twelve bytes hold eleven characters and the terminator: the six of "\name\" and five of the
    // n's.
    char buffer[12];
    SV_GetUserinfo(2, buffer, sizeof(buffer));
    EXPECT_STREQ("\\name\\nnnnn", buffer);
    // NULL counts as an empty string and clears the stored name along with the userinfo.
    SV_SetUserinfo(2, NULL);
    EXPECT_STREQ("", svs.clients[2].userinfo);
    EXPECT_STREQ("", svs.clients[2].name);
}

TEST_F(ServerStateTest, LoweringMaxClientsKeepsTheHighestConnectedSlot) {
    SVT_Start(8);
    client_t *cl = SVT_Client(5, CS_CONNECTED);
    V_strncpyz(cl->name, "five", sizeof(cl->name));
    SVT_Client(2, CS_ZOMBIE);
    Cvar_SetSafe("sv_maxclients", "2");  // as the operator sets it: latched
    SV_ChangeMaxClients();
    // Slot 5 is the highest one at CS_CONNECTED or above, so the requested 2 is raised to 5 + 1.
    EXPECT_EQ(6, sv_maxclients->integer);
    EXPECT_EQ(CS_CONNECTED, svs.clients[5].state);
    EXPECT_STREQ("five", svs.clients[5].name);
    EXPECT_EQ(CS_FREE, svs.clients[2].state);  // below CS_CONNECTED: not kept
    EXPECT_EQ(SV_NumSnapshotEntities(6), svs.numSnapshotEntities);

    // Growing the table is capped at MAX_CLIENTS and must carry the connected slot over as well.
    Cvar_SetSafe("sv_maxclients", "100");
    SV_ChangeMaxClients();
    EXPECT_EQ(MAX_CLIENTS, sv_maxclients->integer);
    EXPECT_EQ(CS_CONNECTED, svs.clients[5].state);
}

TEST_F(ServerStateTest, ReliableRingOverflowDropsTheClientOnce) {
    client_t *cl = SVT_Client(0, CS_ACTIVE);
    SVT_Client(1, CS_ACTIVE);
    // Nothing is acknowledged here, so these commands fill the ring exactly and the client stays
    // active; the next one overflows it.
    for (int i = 1; i <= MAX_RELIABLE_COMMANDS; i++) SV_AddServerCommand(cl, va("cmd%d", i));
    EXPECT_EQ(CS_ACTIVE, cl->state);
    SV_AddServerCommand(cl, "one too many");
    EXPECT_EQ(CS_ZOMBIE, cl->state);
    // the drop's own commands went into the full ring without a second drop
    EXPECT_EQ(MAX_RELIABLE_COMMANDS + 3, cl->reliableSequence);

    // commands too long for the client are discarded; clients below CS_PRIMED get none
    client_t *other = &svs.clients[1];
    // Leaves out whatever this client was sent earlier, including during the drop above.
    int before = other->reliableSequence;
    std::string tooLong(1023, 'x');
    SV_SendServerCommand(other, "%s", tooLong.c_str());
    SVT_Client(2, CS_CONNECTED);
    // A NULL client broadcasts, so the one print reaches slot 1 but not slot 2, which is only
    // connected.
    SV_SendServerCommand(NULL, "print \"hi\"");
    EXPECT_EQ(std::vector<std::string>{"print \"hi\""}, SVT_Commands(other, before));
    EXPECT_EQ(0, svs.clients[2].reliableSequence);
}
