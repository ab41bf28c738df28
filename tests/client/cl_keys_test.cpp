// Key presses and characters through the booted client: bindings into the command buffer with
// their key and time, the console toggle, routing by key catchers and connection state, the
// console line's keys (enter, history, completion) and the chat line.
#include "client/keys.h"
#include "tests/client/cl_fixture.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> kt_ran;

void KT_Record(void) { kt_ran.push_back(Cmd_Args()[0] ? std::string(Cmd_Argv(0)) + " " + Cmd_Args() : Cmd_Argv(0)); }

class KeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CLT_Boot("cl_keys");
        for (const char *name : {"+kt_fire", "-kt_fire", "kt_echo", "kt_map"}) Cmd_AddCommand(name, KT_Record);
    }
    void SetUp() override {
        CL_Disconnect(false);
        Key_ClearStates();
        Cbuf_Execute();
        cls.keyCatchers = 0;
        cls.state = CONN_CONNECTED;  // a binding runs outside the disconnected screen
        Cmd_ExecuteString("unbindall");
        Field_Clear(&g_consoleField);
        kt_ran.clear();
        Sys_StubTakeOutput();
    }
    static void Press(int key, int time = 100) { CL_KeyEvent(key, 1, time); }
    static void Release(int key, int time = 200) { CL_KeyEvent(key, 0, time); }
    static void Tap(int key) {
        Press(key);
        Release(key);
    }
    static void Type(const char *text) {
        for (const char *c = text; *c; c++) CL_CharEvent((byte)*c);
    }
    static std::vector<std::string> Run(void) {
        Cbuf_Execute();
        std::vector<std::string> out;
        out.swap(kt_ran);
        return out;
    }
};

typedef std::vector<std::string> lines_t;

TEST_F(KeysTest, BindingsRunWithTheirKeyAndTime) {
    Cmd_ExecuteString("bind x kt_echo hi");
    Press('x');
    EXPECT_EQ(lines_t{"kt_echo hi"}, Run());
    Release('x');  // a binding without '+' runs nothing on release
    EXPECT_EQ(lines_t{}, Run());

    Cmd_ExecuteString("bind f \"+kt_fire; kt_echo x\"");
    Press('f', 1234);
    EXPECT_EQ((lines_t{"+kt_fire 102 1234", "kt_echo x"}), Run());
    Release('f', 1300);
    EXPECT_EQ((lines_t{"-kt_fire 102 1300", "kt_echo x"}), Run());

    // a command after a '+' one runs on release too, one before it does not
    Cmd_ExecuteString("bind g \"kt_echo before;+kt_fire\"");
    Press('g', 5);
    EXPECT_EQ((lines_t{"kt_echo before", "+kt_fire"}), Run());  // no leading '+': the whole text
    Release('g', 6);
    EXPECT_EQ((lines_t{"-kt_fire 103 6"}), Run());

    // held keys are released when the states are cleared, with time 0
    Press('f', 40);
    Run();
    Key_ClearStates();
    EXPECT_EQ((lines_t{"-kt_fire 102 0", "kt_echo x"}), Run());
    EXPECT_FALSE(Key_IsDown('f'));
    EXPECT_FALSE(Key_AnyDown());
}

TEST_F(KeysTest, UnboundKeysAndKeyCounts) {
    Press(K_JOY16);  // 200 and above say so
    EXPECT_EQ("JOY16 is unbound, use controls menu to set.\n", Sys_StubTakeOutput());
    Press(K_F1);
    EXPECT_EQ("", Sys_StubTakeOutput());
    EXPECT_TRUE(Key_AnyDown());
    EXPECT_TRUE(Key_IsDown(K_F1));
    Press(K_F1);  // auto-repeat counts one key
    EXPECT_EQ(2, keys[K_F1].repeats);
    Release(K_F1);
    Release(K_JOY16);
    Release(K_JOY16);  // never below zero
    EXPECT_FALSE(Key_AnyDown());
    EXPECT_EQ(0, anykeydown);
}

TEST_F(KeysTest, TheConsoleKeyCannotBeRebound) {
    Cmd_ExecuteString("bind ` kt_echo no");
    Press('`');
    EXPECT_TRUE(cls.keyCatchers & KEYCATCHER_CONSOLE);
    Release('`');
    EXPECT_TRUE(cls.keyCatchers & KEYCATCHER_CONSOLE);
    Tap('~');
    EXPECT_FALSE(cls.keyCatchers & KEYCATCHER_CONSOLE);
    CLT_Error([] { Press(K_ESCAPE); });  // escape alone never toggles (it disconnects here)
    EXPECT_FALSE(cls.keyCatchers & KEYCATCHER_CONSOLE);
    Release(K_ESCAPE);
    Press(K_SHIFT);
    Press(K_ESCAPE);
    EXPECT_TRUE(cls.keyCatchers & KEYCATCHER_CONSOLE);
    EXPECT_FALSE(Key_IsDown(K_SHIFT));  // the toggle releases every key
    EXPECT_EQ(lines_t{}, Run());
}

TEST_F(KeysTest, ConsoleLineRunsCommandsOrSendsChat) {
    cls.keyCatchers = KEYCATCHER_CONSOLE;
    Type("kt_map q");
    Press(K_ENTER);
    EXPECT_EQ("]\\kt_map q\n", Sys_StubTakeOutput());
    EXPECT_EQ(lines_t{"kt_map q"}, Run());
    EXPECT_STREQ("", g_consoleField.buffer);
    EXPECT_STREQ("\\kt_map q", historyEditLines[(nextHistoryLine - 1) % COMMAND_HISTORY].buffer);

    // in a game a line without a slash is chat, with one a command
    CLT_Server server;
    server.Connect(CONN_ACTIVE);
    cls.keyCatchers = KEYCATCHER_CONSOLE;
    int sequence = clc.reliableSequence;
    Type("kt_map q");
    Press(K_ENTER);
    Run();
    EXPECT_EQ(lines_t{"say kt_map q"}, CLT_Queued(sequence));
    Type("/kt_map q");
    Press(K_ENTER);
    EXPECT_EQ(lines_t{"kt_map q"}, Run());
    Sys_StubTakeOutput();
    Press(K_ENTER);  // an empty line in a game does nothing but show itself
    EXPECT_EQ("]\n", Sys_StubTakeOutput());

    // characters: the console key and delete are dropped
    Type("a`~\x7f" "b");
    EXPECT_STREQ("ab", g_consoleField.buffer);
    // the history comes back up
    Press(K_UPARROW);
    EXPECT_STREQ("/kt_map q", g_consoleField.buffer);
    Press(K_DOWNARROW);
    EXPECT_STREQ("", g_consoleField.buffer);
    // completion
    Type("\\kt_ec");
    Press(K_TAB);
    EXPECT_STREQ("\\kt_echo ", g_consoleField.buffer);
    CL_Disconnect(false);
}

TEST_F(KeysTest, KeysGoToTheFirstCatcher) {
    Cmd_ExecuteString("bind x kt_echo bound");
    cls.keyCatchers = KEYCATCHER_MESSAGE;
    Press('x');
    EXPECT_EQ(lines_t{}, Run());
    cls.state = CONN_DISCONNECTED;  // the disconnected screen takes keys and characters
    cls.keyCatchers = 0;
    Type("xy");
    Press(K_LEFTARROW);
    EXPECT_STREQ("xy", g_consoleField.buffer);
    EXPECT_EQ(1, g_consoleField.cursor);
    EXPECT_EQ(lines_t{}, Run());
}

TEST_F(KeysTest, ChatLineSendsSayTeamAndTell) {
    CLT_Server server;
    server.Connect(CONN_ACTIVE);
    int sequence = clc.reliableSequence;
    Cmd_ExecuteString("messagemode");
    EXPECT_TRUE(cls.keyCatchers & KEYCATCHER_MESSAGE);
    EXPECT_EQ(30, chatField.widthInChars);
    Type("hello all");
    Press(K_ENTER);
    EXPECT_FALSE(cls.keyCatchers & KEYCATCHER_MESSAGE);
    Cmd_ExecuteString("messagemode2");
    EXPECT_EQ(25, chatField.widthInChars);
    Type("team");
    Press(K_KP_ENTER);
    Cmd_ExecuteString("messagemode");
    Type("never sent");
    Press(K_ESCAPE);  // escape closes the line
    EXPECT_FALSE(cls.keyCatchers & KEYCATCHER_MESSAGE);
    Cmd_ExecuteString("messagemode");
    Press(K_ENTER);  // an empty line sends nothing
    EXPECT_EQ((lines_t{"say \"hello all\"\n", "say_team \"team\"\n"}), CLT_Queued(sequence));
    CL_Disconnect(false);
}

}  // namespace
