// Key names both ways, the bind commands with their messages, and the bindings written into a
// configuration file and read back through the file system and the command buffer.
#include "client/client.h"
#include "client/keys.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class BindTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Test_StartFileSystem("bind");
        CL_InitKeyCommands();
    }
    void SetUp() override {
        Run("unbindall");
        Sys_StubTakeOutput();
    }
    static std::string Run(const char *text) {
        Sys_StubTakeOutput();
        Cmd_ExecuteString(text);
        return Sys_StubTakeOutput();
    }
    static std::string Binding(int key) {
        const char *b = Key_GetBinding(key);
        return b ? b : "(null)";
    }
};

TEST_F(BindTest, NamesToNumbers) {
    const struct {
        const char *text;
        int key;
    } cases[] = {
        {"a", 'a'}, {"A", 'A'},  // one character is its code as written
        {"0xg1", 1}, {"0x1", -1}, {"0x41", 0x41}, {"0xff", 255}, {"0xFF", 0},  // hex digits only lower case
        {"TAB", 9}, {"enter", 13}, {"Escape", 27}, {"space", 32}, {"BACKSPACE", 127},
        {"uparrow", 132}, {"COMMAND", 128}, {"capslock", 129}, {"POWER", 130}, {"PAUSE", 131},
        {"F1", 145}, {"F15", 159}, {"INS", 139}, {"END", 144}, {"MOUSE1", 178}, {"MOUSE5", 182},
        {"MWHEELDOWN", 183}, {"MWHEELUP", 184}, {"JOY1", 185}, {"JOY32", 216}, {"AUX1", 217}, {"AUX16", 232},
        {"KP_HOME", 160}, {"KP_EQUALS", 177}, {"SEMICOLON", 59}, {"WORLD_0", 233}, {"WORLD_95", 328},
        {"WINDOWS", 329}, {"MENU", 337}, {"EURO", 338}, {"UNDO", 339},
        {"", -1}, {NULL, -1}, {"NOSUCHKEY", -1}, {"F16", -1}, {"JOY33", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(c.key, Key_StringToKeynum(c.text)) << (c.text ? c.text : "(null)");
}

TEST_F(BindTest, NumbersToNames) {
    const struct {
        int key;
        const char *name;
    } cases[] = {
        {-1, "<KEY NOT FOUND>"}, {-2, "<OUT OF RANGE>"}, {340, "<OUT OF RANGE>"},
        {'a', "a"}, {'!', "!"}, {'~', "~"}, {7, "0x07"}, {'"', "0x22"}, {';', "SEMICOLON"},
        {32, "SPACE"}, {127, "BACKSPACE"}, {183, "MWHEELDOWN"}, {200, "JOY16"}, {255, "WORLD_22"},
        {200 + 128, "WORLD_95"}, {339, "UNDO"}, {1, "0x01"}, {250, "WORLD_17"},
    };
    for (const auto &c : cases) EXPECT_STREQ(c.name, Key_KeynumToString(c.key)) << c.key;
    // every key names itself: the name reads back as the same key
    for (int k = 0; k < MAX_KEYS; k++) EXPECT_EQ(k, Key_StringToKeynum(Key_KeynumToString(k))) << k;
}

TEST_F(BindTest, CommandsAndMessages) {
    EXPECT_EQ("bind <key> [command] : attach a command to a key\n", Run("bind"));
    EXPECT_EQ("\"nokey\" isn't a valid key\n", Run("bind nokey echo"));
    EXPECT_EQ("\"x\" is not bound\n", Run("bind x"));
    cvar_changedFlags = 0;
    EXPECT_EQ("", Run("bind x echo  \"hi there\"   now"));
    EXPECT_TRUE(cvar_changedFlags & CVAR_ARCHIVE);  // the configuration file is written again
    EXPECT_EQ("echo hi there now", Binding('x'));
    EXPECT_EQ("\"x\" = \"echo hi there now\"\n", Run("bind x"));
    EXPECT_EQ('x', Key_GetKey("ECHO HI THERE NOW"));
    EXPECT_EQ(-1, Key_GetKey("echo"));

    Run("bind A +attack;echo x");  // A (65) is not a (97)
    EXPECT_EQ("(null)", Binding('a'));
    EXPECT_EQ("+attack;echo x", Binding('A'));
    Run("bind MOUSE1 +attack");
    EXPECT_EQ("A \"+attack;echo x\"\nx \"echo hi there now\"\nMOUSE1 \"+attack\"\n", Run("bindlist"));

    EXPECT_EQ("unbind <key> : remove commands from a key\n", Run("unbind"));
    EXPECT_EQ("unbind <key> : remove commands from a key\n", Run("unbind x y"));
    EXPECT_EQ("\"nokey\" isn't a valid key\n", Run("unbind nokey"));
    Run("unbind x");
    EXPECT_EQ("", Binding('x'));
    EXPECT_EQ("\"x\" is not bound\n", Run("bind x"));
    Run("unbindall");
    EXPECT_EQ("", Run("bindlist"));
    EXPECT_EQ("", Binding('A'));

    EXPECT_EQ("", std::string(Key_GetBinding(-1)));
    EXPECT_EQ("", std::string(Key_GetBinding(MAX_KEYS)));
    Key_SetBinding(MAX_KEYS, "echo");  // ignored
    EXPECT_EQ(0, Key_IsDown(-5));
}

TEST_F(BindTest, BindingsThatWouldBreakTheConfigFileAreRefused) {
    Run("bind k echo safe");
    for (const char *bad : {"echo a\nquit", "echo a\rquit", "echo \"a\"; quit; \""}) {
        Sys_StubTakeOutput();
        Key_SetBinding('k', bad);
        EXPECT_NE("", Sys_StubTakeOutput());
        EXPECT_EQ("echo safe", Binding('k'));
    }
}

TEST_F(BindTest, TheLongestBindingFillsOneConfigurationLine) {
    // bind z "...": a longer line would be cut by the command buffer, its rest run as a command
    std::string longest = "echo " + std::string(1013 - 5, 'e');
    Key_SetBinding('z', (longest + "e").c_str());
    EXPECT_EQ("(null)", Binding('z'));
    Key_SetBinding('z', longest.c_str());
    fileHandle_t f = FS_FOpenFileWrite("long.cfg");
    Key_WriteBindings(f);
    FS_FCloseFile(f);
    Run("unbindall");
    Cbuf_AddText("exec long.cfg\n");
    Cbuf_Execute();
    EXPECT_EQ(longest, Binding('z'));
}

TEST_F(BindTest, WrittenBindingsReadBack) {
    Run("bind x echo hi");
    Run("bind SEMICOLON say \";\"");   // the key that cannot be written as itself
    Run("bind 0x22 +forward");          // nor can the double quote
    Run("bind F15 +attack;echo done");  // a ';' inside the quotes stays part of the binding
    Run("bind 0x07 toggle cl_run");
    Run("bind UNDO vstr next");
    fileHandle_t f = FS_FOpenFileWrite("binds.cfg");
    ASSERT_NE(0, f);
    Key_WriteBindings(f);
    FS_FCloseFile(f);

    char *text;
    ASSERT_GT(FS_ReadFile("binds.cfg", (void **)&text), 0);
    EXPECT_STREQ("unbindall\nbind 0x07 \"toggle cl_run\"\nbind 0x22 \"+forward\"\nbind SEMICOLON \"say ;\"\n"
                 "bind x \"echo hi\"\nbind F15 \"+attack;echo done\"\nbind UNDO \"vstr next\"\n",
                 text);
    FS_FreeFile(text);

    Run("bind y echo stale");  // unbindall at the top of the file removes it
    Cbuf_AddText("exec binds.cfg\n");
    Cbuf_Execute();
    EXPECT_EQ("", Binding('y'));
    EXPECT_EQ("echo hi", Binding('x'));
    EXPECT_EQ("say ;", Binding(';'));
    EXPECT_EQ("+forward", Binding('"'));
    EXPECT_EQ("+attack;echo done", Binding(K_F15));
    EXPECT_EQ("toggle cl_run", Binding(7));
    EXPECT_EQ("vstr next", Binding(K_UNDO));
}

}  // namespace
