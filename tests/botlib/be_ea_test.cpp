// Elementary actions through the export table: the input record's layout, flag merging with the
// jump/crouch interplay, speed clamping, the reset's carry-over, get-input, client commands, and
// client numbers outside the table.
#include "botlib/be_ea.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/botlib_fixture.h"

#include <math.h>
#include <stddef.h>

namespace {

// Drives the per-client input records through the library's export table and reads them back after
// each request. Requests such as attack, move or view build up in a client's record, get-input
// copies it out without clearing it, and the reset starts the next frame while keeping view,
// weapon and a trace of a held jump. Chat and command requests skip the record and go to the host
// as text. The records exist only between set-up and shutdown, so the fixture does both around
// each test. The assertion fixes the record's byte layout.
static_assert(offsetof(bot_input_t, thinktime) == 0 && offsetof(bot_input_t, dir) == 4 &&
              offsetof(bot_input_t, speed) == 16 && offsetof(bot_input_t, viewangles) == 20 &&
              offsetof(bot_input_t, actionflags) == 32 && offsetof(bot_input_t, weapon) == 36);

class ActionTest : public BotlibTest {
protected:
    botlib_import_t host;
    botlib_export_t *be = nullptr;
    ea_export_t *ea = nullptr;

    // "maxclients" has to be set before set-up, which reads it; with 4, clients 0 to 3 are valid.
    // The messages printed during set-up are dropped so that tests can count their own.
    void SetUp() override {
        BotlibTest::SetUp();
        host = botimport;
        be = BotLibGetExports(BOTLIB_API_VERSION, &host);
        ASSERT_NE(be, nullptr);
        be->BotLibVarSet("maxclients", "4");
        ASSERT_EQ(be->BotLibSetup(), BLR_OK);
        ea = &be->ea;
        fake.prints.clear();
    }
    void TearDown() override {
        // A test may already have shut the library down, and a second call would only print the
        // not-set-up error.
        if (botlibglobals.setup) be->BotLibShutdown();
        LibVarFreeAll();
        BotlibTest::TearDown();
    }
    // The record is filled with 0xAB first, so a field that get-input does not write shows up as
    // 0xABABABAB and cannot pass for a zero.
    bot_input_t Input(int client, float thinktime = 0) {
        bot_input_t bi;
        memset(&bi, 0xAB, sizeof(bi));
        ea->BotActionGetInput(client, thinktime, &bi);
        return bi;
    }
};

TEST_F(ActionTest, FlagRequestsSetTheirBits) {
    struct {
        // A pointer to a slot of the export table, so each row also checks that the slot leads to
        // the right action.
        void (*ea_export_t::*op)(int);
        int bit;
    } cases[] = {
        {&ea_export_t::BotActionFlag0x20000, 0x20000}, {&ea_export_t::BotActionFlag0x10000, 0x10000},
        {&ea_export_t::BotActionAttack, 0x1},          {&ea_export_t::BotActionFlag0x2, 0x2},
        {&ea_export_t::BotActionFlag0x8, 0x8},         {&ea_export_t::BotActionMoveUp, 0x20},
        {&ea_export_t::BotActionFlag0x100, 0x100},     {&ea_export_t::BotActionMoveForward, 0x200},
        {&ea_export_t::BotActionFlag0x800, 0x800},     {&ea_export_t::BotActionFlag0x1000, 0x1000},
        {&ea_export_t::BotActionFlag0x2000, 0x2000},   {&ea_export_t::BotActionCrouch, 0x80},
        {&ea_export_t::BotActionJump, 0x10},           {&ea_export_t::BotActionDelayedJump, 0x8000},
    };
    for (auto &c : cases) {
        ea->BotActionResetInput(2);
        (ea->*c.op)(2);
        (ea->*c.op)(2);  // twice is once
        EXPECT_EQ(Input(2).actionflags, c.bit) << std::hex << c.bit;
        EXPECT_EQ(Input(1).actionflags, 0);  // other clients untouched
        // The first reset turns a held jump (0x10) into 0x80; the second finds no jump and clears
        // that too. One reset would leave 0x80 to block the jump rows that follow.
        ea->BotActionResetInput(2);  // a jump leaves the crouch bit behind
        ea->BotActionResetInput(2);
    }
    BotActionWalk(2);
    ea->BotActionSetFlags(2, 0x41);
    // Flags are merged into what is there: walk's 0x80000 joined with 0x41.
    EXPECT_EQ(Input(2).actionflags, 0x80041);
    EXPECT_EQ(fake.prints.size(), 0u);
}

TEST_F(ActionTest, JumpAndCrouchInteract) {
    // crouch before jump suppresses it; after it both stay
    ea->BotActionCrouch(0);
    // Both kinds of jump look at 0x80 when they are requested and do nothing if it is set, so the
    // order of calls within a frame matters.
    ea->BotActionJump(0);
    ea->BotActionDelayedJump(0);
    EXPECT_EQ(Input(0).actionflags, 0x80);
    ea->BotActionResetInput(0);
    ea->BotActionJump(0);
    ea->BotActionCrouch(0);
    EXPECT_EQ(Input(0).actionflags, 0x90);

    // a jump in the last frame blocks the jump of this one
    ea->BotActionResetInput(0);
    // From 0x90 the first reset leaves 0x80 and the second leaves 0, a record with no jump behind
    // it.
    ea->BotActionResetInput(0);
    ea->BotActionJump(0);
    ea->BotActionResetInput(0);
    ea->BotActionJump(0);
    // The 0x80 was put there by the reset, not by a crouch request, and the second jump added
    // nothing to it.
    EXPECT_EQ(Input(0).actionflags, 0x80);
    ea->BotActionResetInput(0);  // no jump held: nothing carries over
    ea->BotActionJump(0);
    EXPECT_EQ(Input(0).actionflags, 0x10);

    struct {
        // Only 0x10 counts: with it set the record restarts at 0x80, without it at 0, whatever the
        // other bits are. So 0x81 gives 0, and -1, with every bit set, gives 0x80.
        int before, after;
    } resets[] = {{0x91, 0x80}, {0x81, 0}, {0x10, 0x80}, {0x7FFFFFEF, 0}, {-1, 0x80}};
    for (auto &r : resets) {
        // The row before may have left 0x80, which this reset clears because no jump is held. The
        // flags set next then start from 0.
        ea->BotActionResetInput(3);
        ea->BotActionSetFlags(3, r.before);
        ea->BotActionResetInput(3);
        EXPECT_EQ(Input(3).actionflags, r.after) << std::hex << r.before;
    }
}

TEST_F(ActionTest, MoveViewWeaponAndTheReset) {
    struct {
        // Speeds are held to -400 to 400, infinities included. NaN compares false with both
        // limits, so it needs its own rule and is stored as 0.
        float speed, stored;
    } speeds[] = {{1000, 400}, {-1000, -400}, {400, 400}, {-400, -400}, {123.5f, 123.5f},
                  {INFINITY, 400}, {-INFINITY, -400}, {NAN, 0}};
    vec3_t dir = {0, 1, 0};
    for (auto &s : speeds) {
        ea->BotActionMove(1, dir, s.speed);
        EXPECT_EQ(Input(1).speed, s.stored) << s.speed;
    }
    vec3_t dir2 = {1, 0, 0}, view = {10, 20, 30}, view2 = {-5, 90, 0};
    ea->BotActionMove(1, dir2, 50);  // the last request of the frame wins
    ea->BotActionView(1, view);
    ea->BotActionView(1, view2);
    ea->BotActionSelectWeapon(1, 5);
    ea->BotActionSelectWeapon(1, 7);
    ea->BotActionAttack(1);

    bot_input_t bi = Input(1, 0.1f);
    EXPECT_FLOAT_EQ(bi.thinktime, 0.1f);
    EXPECT_EQ(bi.dir[0], 1);
    EXPECT_EQ(bi.dir[1], 0);
    EXPECT_EQ(bi.speed, 50);
    EXPECT_EQ(bi.viewangles[1], 90);
    EXPECT_EQ(bi.actionflags, 1);
    EXPECT_EQ(bi.weapon, 7);
    EXPECT_EQ(Input(1, 0.2f).actionflags, 1);  // get-input clears nothing

    ea->BotActionEndRegular(1, 0.5f);
    // The think time handed out is get-input's own argument, not the 0.5 given to the call before.
    EXPECT_FLOAT_EQ(Input(1, 0.2f).thinktime, 0.2f);

    ea->BotActionResetInput(1);  // view and weapon are kept, the rest cleared
    bot_input_t reset;
    // The filler makes sure that the zeros below were written by get-input.
    memset(&reset, 0xAB, sizeof(reset));
    ea->BotActionGetInput(1, 0, &reset);
    EXPECT_EQ(reset.dir[0] + reset.dir[1] + reset.dir[2] + reset.speed, 0);
    EXPECT_EQ(reset.actionflags, 0);
    EXPECT_EQ(reset.viewangles[0], -5);
    EXPECT_EQ(reset.viewangles[1], 90);
    EXPECT_EQ(reset.weapon, 7);
}

TEST_F(ActionTest, ClientCommandsGoOutUnchanged) {
    ea->BotActionSay(2, "hi");
    // The quotes and the %s must arrive as typed, which shows that the text is not itself used as
    // a format string.
    ea->BotActionSayTeam(3, "go \"left\" %s");
    ea->BotActionCommand(0, "tell 1 gg");
    std::string longText(40000, 'x');  // past the formatting buffer: cut, never overrun
    ea->BotActionCommand(1, longText.c_str());
    ASSERT_EQ(fake.commands.size(), 4u);
    EXPECT_EQ(fake.commands[0], std::make_pair(2, std::string("say hi")));
    EXPECT_EQ(fake.commands[1], std::make_pair(3, std::string("say_team go \"left\" %s")));
    EXPECT_EQ(fake.commands[2], std::make_pair(0, std::string("tell 1 gg")));
    EXPECT_EQ(fake.commands[3].first, 1);
    // The exact cut is left open: the command must keep more than 1000 characters, be shorter than
    // the 40000 sent, and hold nothing but the text's own x.
    EXPECT_GT(fake.commands[3].second.size(), 1000u);
    EXPECT_LT(fake.commands[3].second.size(), longText.size());
    EXPECT_EQ(fake.commands[3].second, std::string(fake.commands[3].second.size(), 'x'));
}

TEST_F(ActionTest, ClientNumbersOutsideTheTableAreDropped) {
    vec3_t v = {1, 2, 3};
    // Just below the table, the first number past its end with four clients, and one far outside.
    for (int client : {-1, 4, 1 << 30}) {
        fake.prints.clear();
        ea->BotActionAttack(client);
        ea->BotActionMove(client, v, 1);
        ea->BotActionSay(client, "hi");
        bot_input_t bi = Input(client, 1);
        EXPECT_EQ(bi.actionflags, (int)0xABABABAB) << client;  // destination untouched
        // One message for each of the attack, move, say and get-input calls.
        ASSERT_EQ(fake.prints.size(), 4u);
        EXPECT_EQ(fake.prints[0].first, PL_ERROR);
        EXPECT_EQ(fake.prints[0].second, "BotActionAttack: invalid client number " + std::to_string(client) + ", [0, 3]\n");
    }
    EXPECT_TRUE(fake.commands.empty());
    EXPECT_EQ(Input(3).actionflags, 0);

    // The table pointers are still held after shutdown, so late calls can arrive. Even client 0 is
    // then refused, with one message per call and nothing sent to the host.
    ASSERT_EQ(be->BotLibShutdown(), BLR_OK);  // no records after shutdown
    fake.prints.clear();
    ea->BotActionJump(0);
    ea->BotActionCommand(0, "kill");
    EXPECT_TRUE(fake.commands.empty());
    EXPECT_EQ(fake.prints.size(), 2u);
}

}  // namespace
