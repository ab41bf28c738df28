// "exec" reading scripts through the file system of a booted engine: the default extension,
// missing files, and scripts that exec others running before the text queued after them.
#include "common/common.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <string>

class CmdExecTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_Boot("cmd_exec", "set t_booted 1\n", NULL, "");
        Test_ClearFatal();
        Cbuf_Execute();  // what start-up queued, the command line's sets among it
        Cvar_Set("developer", "0");
        Sys_StubTakeOutput();
    }

    static void Script(const char *name, const char *text) { Test_WriteFile(Test_BootGameDir() + "/" + name, text); }

    static std::string Run(const char *text) {
        Cbuf_AddText(text);
        Cbuf_Execute();
        return Sys_StubTakeOutput();
    }
};

TEST_F(CmdExecTest, NamesAndMissingFiles) {
    Script("t_plain.cfg", "echo plain");
    Script("t_other.txt", "echo other");
    struct {
        const char *line;
        const char *output;
    } cases[] = {
        {"exec t_plain\n", "execing t_plain\nplain \n"},  // ".cfg" added
        {"exec t_plain.cfg\n", "execing t_plain.cfg\nplain \n"},
        {"exec t_other.txt\n", "execing t_other.txt\nother \n"},  // an extension stays
        {"exec t_other\n", "couldn't exec t_other\n"},
        {"exec \"t_missing\"\n", "couldn't exec t_missing\n"},
    };
    int stack = FS_LoadStack();
    for (const auto &c : cases) EXPECT_EQ(c.output, Run(c.line)) << c.line;
    EXPECT_EQ(stack, FS_LoadStack());  // every file buffer was given back
}

TEST_F(CmdExecTest, NestedScriptsRunBeforeQueuedText) {
    Script("t_outer.cfg", "echo o1;exec t_inner\necho o2\n");
    Script("t_inner.cfg", "echo i1;wait;echo i2");
    EXPECT_EQ("execing t_outer\no1 \nexecing t_inner\ni1 \n", Run("exec t_outer;echo after\n"));
    EXPECT_EQ("i2 \no2 \nafter \n", Run(""));
}
