// The tokenizer, the argument accessors, the command table and the built-in commands "cmdlist",
// "exec" and "vstr" ("echo" and "wait" are exercised through the command buffer's tests, reading
// script files through the file system in cmd_exec_test.cpp).
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

class CmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_InitCore();
        Cbuf_Init();
        Sys_StubTakeOutput();
    }
};

static std::vector<std::string> Tokens(void) {
    std::vector<std::string> out;
    for (int i = 0; i < Cmd_Argc(); i++) out.push_back(Cmd_Argv(i));
    return out;
}

TEST_F(CmdTest, TokenizerTable) {
    struct {
        const char *text;
        bool ignoreQuotes;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a  b\tc\n", false, {"a", "b", "c"}},
        {"a\x01" "b", false, {"a", "b"}},  // control characters separate
        {"a\xe9" "b \xff", false, {"a", "b"}},  // so do bytes 128-255
        {"// all comment", false, {}},
        {"a//b c", false, {"a"}},  // a line comment glued to a word ends the line
        {"a/*x*/b", false, {"a", "b"}},
        {"a /* never closed", false, {"a"}},
        {"a/b c/", false, {"a/b", "c/"}},
        {"\"x y\" z", false, {"x y", "z"}},
        {"\"\" a", false, {"", "a"}},  // an empty quoted token counts
        {"a\"b c\"d", false, {"a", "b c", "d"}},
        {"\"open ended", false, {"open ended"}},
        {"\"a//b /*\"", false, {"a//b /*"}},  // comment markers inside quotes are text
        {"\"x y\"", true, {"\"x", "y\""}},
        {"say \"a//b\"", true, {"say", "\"a"}},  // comments still apply without quotes
        {"", false, {}},
        {NULL, false, {}},
    };
    for (const auto &c : cases) {
        if (c.ignoreQuotes) {
            Cmd_TokenizeStringIgnoreQuotes(c.text);
        } else {
            Cmd_TokenizeString(c.text);
        }
        EXPECT_EQ(c.tokens, Tokens()) << (c.text ? c.text : "(null)");
        EXPECT_STREQ(c.text ? c.text : "", Cmd_Cmd());
    }
}

TEST_F(CmdTest, TokenizerLimits) {
    std::string many;
    for (int i = 0; i < 1100; i++) many += "t ";
    Cmd_TokenizeString(many.c_str());
    EXPECT_EQ(MAX_STRING_TOKENS, Cmd_Argc());

    // The line copy keeps 8191 characters; the token text has room for the worst case of
    // 1024 tokens that each add a terminator to a full line.
    std::string huge(9000, 'w');
    Cmd_TokenizeString(huge.c_str());
    EXPECT_EQ(8191u, strlen(Cmd_Cmd()));
    ASSERT_EQ(1, Cmd_Argc());
    EXPECT_EQ(8191u, strlen(Cmd_Argv(0)));

    std::string glued;
    while (glued.size() < 8100) glued += "a\"\"";
    Cmd_TokenizeString(glued.c_str());
    EXPECT_EQ(MAX_STRING_TOKENS, Cmd_Argc());
    EXPECT_STREQ("", Cmd_Argv(1023));

    // The tokenizer may be handed its own line or one of its tokens.
    Cmd_TokenizeString("first second third");
    Cmd_TokenizeString(Cmd_Argv(1));
    EXPECT_EQ(std::vector<std::string>{"second"}, Tokens());
    Cmd_TokenizeString("x y");
    Cmd_TokenizeString(Cmd_Cmd());
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), Tokens());
}

TEST_F(CmdTest, ArgumentAccessors) {
    Cmd_TokenizeString("cmd one \"two  2\" three");
    EXPECT_STREQ("", Cmd_Argv(-1));
    EXPECT_STREQ("", Cmd_Argv(4));  // index equal to the count
    EXPECT_STREQ("one two  2 three", Cmd_Args());
    EXPECT_STREQ("two  2 three", Cmd_ArgsFrom(2));
    EXPECT_STREQ("cmd one two  2 three", Cmd_ArgsFrom(-3));
    EXPECT_STREQ("", Cmd_ArgsFrom(9));

    char small[3];
    Cmd_ArgvBuffer(1, small, sizeof(small));
    EXPECT_STREQ("on", small);
    char args[8];
    Cmd_ArgsBuffer(args, sizeof(args));
    EXPECT_STREQ("one two", args);

    Cmd_TokenizeString(("c " + std::string(2000, 'q') + " r").c_str());
    EXPECT_EQ(std::string(1023, 'q'), Cmd_Args());  // cut at its 1024-byte buffer
    EXPECT_EQ(2004u, strlen(Cmd_ArgsFrom(0)));
}

static int calledFirst, calledSecond;
static void Test_First_f(void) { calledFirst++; }
static void Test_Second_f(void) { calledSecond++; }

static std::vector<std::string> completed;
static void Test_Complete(const char *s) { completed.push_back(s); }

TEST_F(CmdTest, CommandTableRegistration) {
    calledFirst = calledSecond = 0;
    Cmd_AddCommand("t_dup", Test_First_f);
    Cmd_AddCommand("t_dup", Test_Second_f);
    EXPECT_EQ("Cmd_AddCommand: t_dup already defined\n", Sys_StubTakeOutput());
    Cmd_AddCommand("t_dup", NULL);  // a module re-reserving its name: silent
    EXPECT_EQ("", Sys_StubTakeOutput());
    Cmd_ExecuteString("t_dup");
    EXPECT_EQ(1, calledFirst);
    EXPECT_EQ(0, calledSecond);

    // Registration is case-sensitive, execution is not: the entry nearer the head wins.
    Cmd_AddCommand("T_DUP", Test_Second_f);
    EXPECT_EQ("", Sys_StubTakeOutput());
    Cmd_ExecuteString("t_dup");
    Cmd_ExecuteString("T_Dup");
    EXPECT_EQ(1, calledFirst);
    EXPECT_EQ(2, calledSecond);

    Cmd_RemoveCommand("T_DUP");
    Cmd_RemoveCommand("t_nonexistent");
    Cmd_ExecuteString("T_DUP");
    EXPECT_EQ(2, calledFirst);

    // The command just used moves to the head of the table.
    Cmd_AddCommand("t_other", Test_Second_f);
    Cmd_ExecuteString("T_DUP");
    completed.clear();
    Cmd_CommandCompletion(Test_Complete);
    ASSERT_GE(completed.size(), 2u);
    EXPECT_EQ("t_dup", completed[0]);
    EXPECT_EQ("t_other", completed[1]);

    Cmd_RemoveCommand("t_dup");
    Cmd_RemoveCommand("t_other");
    completed.clear();
    Cmd_CommandCompletion(Test_Complete);
    for (const auto &name : completed) EXPECT_TRUE(name != "t_dup" && name != "t_other") << name;
}

TEST_F(CmdTest, ReservedNameFallsThroughToTheCvar) {
    Cmd_AddCommand("t_reserved", NULL);
    Cvar_Get("t_reserved", "1", 0);
    Cmd_ExecuteString("t_reserved 7");
    EXPECT_EQ(7, Cvar_VariableIntegerValue("t_reserved"));

    Cmd_ExecuteString("   // nothing but a comment");
    Cmd_ExecuteString("t_no_such_command_or_cvar x");  // offered on to the client: no server to take it
    EXPECT_EQ("Unknown command \"t_no_such_command_or_cvar\"\n", Sys_StubTakeOutput());
}

TEST_F(CmdTest, CmdlistFilters) {
    Cmd_AddCommand("t_lista", Test_First_f);
    Cmd_AddCommand("t_listb", Test_First_f);
    Cmd_AddCommand("t_other_list", Test_First_f);
    Cmd_ExecuteString("cmdlist T_LIST*");
    EXPECT_EQ("t_listb\nt_lista\n2 commands\n", Sys_StubTakeOutput());

    Cmd_ExecuteString("cmdlist");
    std::string all = Sys_StubTakeOutput();
    int lines = 0;
    for (char ch : all) lines += ch == '\n';
    EXPECT_NE(std::string::npos, all.find("t_other_list\n"));
    EXPECT_NE(std::string::npos, all.find("\n" + std::to_string(lines - 1) + " commands\n"));
}

TEST_F(CmdTest, ExecAndVstrUsage) {
    struct {
        const char *line;
        const char *output;
    } cases[] = {
        {"exec", "exec <filename> : execute a script file\n"},
        {"exec a b", "exec <filename> : execute a script file\n"},
        {"vstr", "vstr <variablename> : execute a variable command\n"},
        {"vstr a b", "vstr <variablename> : execute a variable command\n"},
        {"vstr t_unknown_cvar", ""},
    };
    for (const auto &c : cases) {
        Cbuf_AddText(c.line);
        Cbuf_Execute();
        EXPECT_EQ(c.output, Sys_StubTakeOutput()) << c.line;
    }
}
