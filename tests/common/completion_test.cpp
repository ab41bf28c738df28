// Tab completion of the console line: first words against commands and cvars, arguments through
// the file system's name walk or as a command line of their own, and what is listed when several
// names match.
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Nothing(void) {}

class CompletionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string base = Test_StartFileSystem("completion");
        for (const char *name : {"map", "maplist", "+forward", "bind", "echo", "rcon", "demo", "exec"}) {
            Cmd_AddCommand(name, Nothing);
        }
        Cvar_Get("tcv_one", "1", 0);
        Cvar_Get("tcv_two", std::string(100, 'x').c_str(), 0);
        std::filesystem::create_directories(base + "/basev3/maps");
        std::filesystem::create_directories(base + "/basev3/demos");
        for (const char *file : {"maps/test1.bsp", "maps/test2.bsp", "maps/arena.bsp", "maps/notes.txt",
                                 "demos/duel.dm_68", "demos/old.dm_66", "autoexec.cfg"}) {
            std::ofstream(base + "/basev3/" + file) << "x";
        }
    }

    // printed lines in order, but for the matches, which come in table order
    static std::vector<std::string> Lines(const std::string &text) {
        std::vector<std::string> lines;
        size_t at = 0;
        for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
        if (lines.size() > 1) std::sort(lines.begin() + 1, lines.end());
        return lines;
    }

    struct result_t {
        std::string buffer;
        int cursor;
        std::string printed;
    };

    static result_t Complete(const char *text) {
        field_t f;
        Field_Clear(&f);
        f.widthInChars = 78;
        V_strncpyz(f.buffer, text, sizeof(f.buffer));
        f.cursor = (int)strlen(f.buffer);
        Sys_StubTakeOutput();
        Field_AutoComplete(&f);
        return {f.buffer, f.cursor, Sys_StubTakeOutput()};
    }
};

TEST_F(CompletionTest, Table) {
    const struct {
        const char *text, *completed;
        std::string printed;
    } cases[] = {
        // several commands: the common prefix, the line shown, every match listed
        {"\\ma", "\\map", "]\\map\n    map\n    maplist\n"},
        // one match: the whole name and a blank; a first word gains its backslash
        {"cvar_res", "\\cvar_restart ", ""},
        {"/cvar_RES", "\\cvar_restart ", ""},
        {"\\+fo", "\\+forward ", ""},
        // cvars are listed with their values, long ones shortened
        {"\\tcv", "\\tcv_", "]\\tcv_\n    tcv_one = \"1\"\n    tcv_two = \"" + std::string(28, 'x') + " ... " +
                                     std::string(29, 'x') + "\"\n"},
        // nothing matches: nothing changes, nothing is printed
        {"\\zzzq", "\\zzzq", ""},
        {"\\", "\\", ""},
        {"", "", ""},
        // leading blanks: the text is not the whole field, the rest of the match is appended
        {"  cvar_res", "  cvar_restart ", ""},
        // map names from maps/ without their extension; only on a command line
        {"\\map te", "\\map test", "]\\map test\n    test1\n    test2\n"},
        {"\\map ar", "\\map arena ", ""},
        {"\\map ", "\\map ", "]\\map \n    arena\n    test1\n    test2\n"},
        {"map te", "map te", ""},
        {"\\demo d", "\\demo duel ", ""},
        {"\\exec auto", "\\exec autoexec.cfg ", ""},
        // cvar names for set and its siblings, second word only
        {"\\set tcv_o", "\\set tcv_one ", ""},
        {"\\set tcv_one tcv_t", "\\set tcv_one tcv_t", ""},
        {"\\toggle +fo", "\\toggle +fo", ""},  // not a command
        // a bound command from the third word on; the key itself completes nothing
        {"\\bind x +fo", "\\bind x +forward ", ""},
        {"\\bind x say +fo", "\\bind x say +fo", ""},
        {"\\bind cvar_r", "\\bind cvar_r", ""},
        {"\\rcon cvar_re", "\\rcon cvar_restart ", ""},
        // after a ';' a new command line
        {"\\echo a; cvar_res", "\\echo a; cvar_restart ", ""},
        {"\\echo a; map te", "\\echo a; map test", "]\\echo a; map test\n    test1\n    test2\n"},
        // an argument of a command without completion
        {"\\echo cvar_res", "\\echo cvar_res", ""},
    };
    for (const auto &c : cases) {
        result_t r = Complete(c.text);
        EXPECT_EQ(c.completed, r.buffer) << c.text;
        EXPECT_EQ((int)strlen(c.completed), r.cursor) << c.text;
        EXPECT_EQ(Lines(c.printed), Lines(r.printed)) << c.text;
    }
}

TEST_F(CompletionTest, LongLinesStayInTheField) {
    // a completion at the end of a full field is cut to the field, never written past it
    std::string text = "\\bind x " + std::string(236, ' ') + "cvar_res";
    result_t r = Complete(text.c_str());
    EXPECT_EQ((size_t)MAX_EDIT_LINE - 1, r.buffer.size());
    EXPECT_EQ((text + "tart ").substr(0, MAX_EDIT_LINE - 1), r.buffer);
}

}  // namespace
