// Console variables: registration and the one set routine with its protections, the cvar
// commands, cvar_restart, info strings and the game modules' mirrors. The cvar table is shared by
// the whole program, so every test uses names of its own.
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Errors close together turn fatal; each test error comes a second after the last.
static void Test_ErrorLater(void) { Sys_StubSetClock(Sys_Milliseconds() + 1000); }

class CvarTest : public ::testing::Test {
protected:
    // Every test starts with developer at 0, because the cvar outlives the test that raised it.
    // The last call empties the captured output, so the first comparison in a test sees only what
    // that test printed.
    void SetUp() override {
        Test_InitCore();
        Cbuf_Init();
        Cvar_Set("developer", "0");
        Sys_StubTakeOutput();
    }

    // Runs one console line and returns what it printed.
    static std::string Exec(const std::string &line) {
        // The result holds everything printed since the output was last taken, not just what this
        // line prints. A test that compares it exactly needs its earlier direct calls to be silent
        // or already drained.
        Cmd_ExecuteString(line.c_str());
        return Sys_StubTakeOutput();
    }
};

TEST_F(CvarTest, GetCreatesOnceAndTheFirstDefaultWins) {
    // The text is kept whole while the numbers come from its leading part: "2.5abc" gives the
    // value 2.5 and, truncated, the integer 2. Creation itself counts as the first change, so
    // changeCount starts at 1.
    cvar_t *cv = Cvar_Get("t_get", "2.5abc", 0);
    ASSERT_NE(nullptr, cv);
    EXPECT_STREQ("2.5abc", cv->string);
    EXPECT_FLOAT_EQ(2.5f, cv->value);
    EXPECT_EQ(2, cv->integer);
    EXPECT_EQ(1, cv->changeCount);
    EXPECT_TRUE(cv->modified);

    // Another spelling is the same cvar; flags are only ever added; the value stays.
    Cvar_Set("t_get", "9");
    EXPECT_EQ(cv, Cvar_Get("T_GET", "4", CVAR_ARCHIVE));
    EXPECT_EQ(cv, Cvar_FindVar("t_Get"));
    EXPECT_STREQ("9", cv->string);
    EXPECT_STREQ("2.5abc", cv->defaultString);
    EXPECT_EQ(CVAR_ARCHIVE, cv->flags);
    EXPECT_EQ("", Sys_StubTakeOutput());  // the warning is for developers only

    // The warning compares the new default with the stored one, not with the current value: the
    // cvar holds "9" here, yet the message names "2.5abc" and "5". The flag of the warned call is
    // still added.
    Cvar_Set("developer", "1");
    Cvar_Get("t_get", "5", CVAR_TEMP);
    EXPECT_EQ("Warning: cvar \"t_get\" given initial values: \"2.5abc\" and \"5\"\n", Sys_StubTakeOutput());
    Cvar_Get("t_get", "", 0);  // an empty default never warns
    EXPECT_EQ("", Sys_StubTakeOutput());
    EXPECT_EQ(CVAR_ARCHIVE | CVAR_TEMP, cv->flags);
}

TEST_F(CvarTest, ValueSetBeforeRegistrationSurvivesIt) {
    // A console set of an unknown name makes a cvar that carries only the user-created flag. The
    // registration below takes it over: the value "5" stays, "3" becomes the default and the
    // user-created flag goes away.
    Exec("set t_early 5");
    cvar_t *cv = Cvar_FindVar("t_early");
    ASSERT_NE(nullptr, cv);
    EXPECT_EQ(CVAR_USER_CREATED, cv->flags);

    // Changed flags pile up across calls, so they are cleared first. What is left afterwards is
    // what this registration reported.
    cvar_changedFlags = 0;
    EXPECT_EQ(cv, Cvar_Get("t_early", "3", CVAR_ARCHIVE));
    EXPECT_STREQ("5", cv->string);
    EXPECT_STREQ("3", cv->defaultString);
    EXPECT_EQ(CVAR_ARCHIVE, cv->flags);
    EXPECT_EQ(CVAR_ARCHIVE, cvar_changedFlags);

    // A forced set of an unknown name creates a plain cvar: registration only adds flags.
    Cvar_Set("t_early_forced", "5");
    EXPECT_EQ(0, Cvar_Flags("t_early_forced"));
    // -1 means there is no such cvar, which keeps it apart from 0, an existing cvar without flags.
    EXPECT_EQ(-1, Cvar_Flags("t_never_made"));
    EXPECT_EQ(nullptr, Cvar_SetExt("t_never_made", NULL, false));
}

TEST_F(CvarTest, ProtectionsRefuseOnlyUnforcedSets) {
    // The cheat row depends on this: with sv_cheats at 1 the same set goes through, as the end of
    // the test shows.
    Cvar_Set("sv_cheats", "0");
    struct {
        const char *name;
        int flags;
        const char *message;
    } cases[] = {
        {"t_rom", CVAR_ROM, "t_rom is read only.\n"},
        {"t_init", CVAR_INIT, "t_init is write protected.\n"},
        {"t_cheat", CVAR_CHEAT, "t_cheat is cheat protected.\n"},
    };
    // Three unforced routes, the set command, the bare name and Cvar_SetSafe, must be refused with
    // the same message and leave changeCount at 1. Setting the value it already has is not a
    // refusal and prints nothing. Only the forced Cvar_Set gets through and brings the count to 2.
    for (const auto &c : cases) {
        cvar_t *cv = Cvar_Get(c.name, "1", c.flags);
        EXPECT_EQ(c.message, Exec(std::string("set ") + c.name + " 2")) << c.name;
        EXPECT_EQ(c.message, Exec(std::string(c.name) + " 2")) << c.name;
        Cvar_SetSafe(c.name, "2");
        EXPECT_EQ(c.message, Sys_StubTakeOutput()) << c.name;
        EXPECT_EQ("", Exec(std::string("set ") + c.name + " 1")) << "unchanged value: no message";
        EXPECT_STREQ("1", cv->string);
        EXPECT_EQ(1, cv->changeCount);

        Cvar_Set(c.name, "2");
        EXPECT_STREQ("2", cv->string) << c.name;
        EXPECT_EQ(2, cv->changeCount);
    }

    Cvar_Set("sv_cheats", "1");
    Exec("set t_cheat 3");
    EXPECT_EQ(3, Cvar_VariableIntegerValue("t_cheat"));
}

TEST_F(CvarTest, LatchedValuesWaitForTheNextRegistration) {
    cvar_t *cv = Cvar_Get("t_latch", "0", CVAR_LATCH);
    const char *later = "t_latch will be changed upon restarting.\n";

    EXPECT_EQ(later, Exec("set t_latch 1"));
    EXPECT_STREQ("0", cv->string);
    EXPECT_STREQ("1", cv->pendingString);
    // Latching counts as a change although the visible string stays "0": one for the creation, one
    // for the latch.
    EXPECT_EQ(2, cv->changeCount);
    EXPECT_EQ("", Exec("set t_latch 1"));  // the same value again: once only
    // The new text is compared with the pending value when there is one. "0" differs from the
    // pending "1", so it is latched even though it equals the current value.
    EXPECT_EQ(later, Exec("set t_latch 0"));  // back to the current value: latched again
    EXPECT_STREQ("0", cv->pendingString);
    EXPECT_EQ(later, Exec("set t_latch 2"));
    EXPECT_EQ(0, cv->integer);

    // Registration is the point where a pending value takes effect. The flags and default passed
    // here add nothing; the call moves "2" into the string and clears the pending one.
    EXPECT_EQ(cv, Cvar_Get("t_latch", "0", 0));
    EXPECT_STREQ("2", cv->string);
    EXPECT_EQ(nullptr, cv->pendingString);

    // A forced set discards the latched value.
    Exec("set t_latch 3");
    Cvar_Set("t_latch", "4");
    EXPECT_STREQ("4", cv->string);
    EXPECT_EQ(nullptr, cv->pendingString);
    // If the forced set had left "3" pending, this registration would bring it back over the "4".
    Cvar_Get("t_latch", "0", 0);
    EXPECT_STREQ("4", cv->string);

    // Latching comes before the cheat test.
    Cvar_Set("sv_cheats", "0");
    cvar_t *both = Cvar_Get("t_latch_cheat", "0", CVAR_LATCH | CVAR_CHEAT);
    EXPECT_EQ("t_latch_cheat will be changed upon restarting.\n", Exec("set t_latch_cheat 1"));
    EXPECT_STREQ("1", both->pendingString);

    // Leaving cheats behind resets every cheat cvar and forgets its latched value.
    cvar_t *cheat = Cvar_Get("t_cheat_reset", "0", CVAR_CHEAT);
    cvar_t *plain = Cvar_Get("t_plain_reset", "0", 0);
    Cvar_Set("t_cheat_reset", "5");
    Cvar_Set("t_plain_reset", "5");
    // Run while sv_cheats is 0. One cheat cvar goes from "5" back to its default, the other loses
    // its pending "1", and the cvar without the cheat flag keeps its "5" as the control case.
    Cvar_SetCheatState();
    EXPECT_STREQ("0", cheat->string);
    EXPECT_STREQ("0", both->string);
    EXPECT_EQ(nullptr, both->pendingString);
    EXPECT_STREQ("5", plain->string);
    Cvar_Set("sv_cheats", "1");
}

TEST_F(CvarTest, InvalidNamesBecomeBadname) {
    // These characters have a meaning elsewhere: ';' separates console commands, a backslash
    // separates the parts of an info string and a quote delimits a token. The caller still gets a
    // usable cvar, but under the replacement name, so a lookup by the original name finds nothing.
    for (const char *name : {"t_a;b", "t_a\\b", "t_a\"b"}) {
        cvar_t *cv = Cvar_Get(name, "1", 0);
        EXPECT_EQ(std::string("invalid cvar name string: ") + name + "\n", Sys_StubTakeOutput());
        ASSERT_NE(nullptr, cv);
        EXPECT_STREQ("BADNAME", cv->name);
        EXPECT_EQ(nullptr, Cvar_FindVar(name));
    }
    Cvar_SetSafe(NULL, "x");
    EXPECT_EQ("invalid cvar name string: \n", Sys_StubTakeOutput());

    Test_ErrorLater();
    for (int i = 0; i < 2; i++) {
        try {
            // The first pass hands over a null name, the second a valid name with a null default.
            // Both must end in the same fatal error, and the fatal state is cleared before the
            // next pass.
            Cvar_Get(i ? "t_null_default" : NULL, i ? NULL : "1", 0);
            FAIL() << "no error";
        } catch (const testFatal_t &e) {
            EXPECT_EQ("Cvar_Get: NULL parameter", e.text);
        }
        Test_ClearFatal();
        Test_ErrorLater();
    }
}

TEST_F(CvarTest, SetValueFormats) {
    struct {
        float value;
        const char *text;
    } cases[] = {
        {2.0f, "2"},
        {-3.0f, "-3"},
        {2.5f, "2.500000"},
        {1e10f, "10000000000.000000"},  // integral but beyond an int
    };
    // Whole numbers within the range of an int are written without decimals, everything else with
    // six. 1e10 is whole but above 2147483647, so it takes the second form.
    for (const auto &c : cases) {
        Cvar_SetValue("t_setvalue", c.value);
        EXPECT_STREQ(c.text, Cvar_VariableString("t_setvalue"));
        EXPECT_FLOAT_EQ(c.value, Cvar_VariableValue("t_setvalue"));
    }
    // This writes 39 digits, the point and six decimals, 46 characters in all.
    Cvar_SetValue("t_setvalue", 3.0e38f);  // the longest "%f" text still fits
    EXPECT_FLOAT_EQ(3.0e38f, Cvar_VariableValue("t_setvalue"));
}

TEST_F(CvarTest, NamingACvarShowsOrSetsIt) {
    Cvar_Get("t_show", "abc", CVAR_LATCH);
    EXPECT_EQ("\"t_show\" is:\"abc^7\" default:\"abc^7\"\n", Exec("T_SHOW"));
    // When a cvar is set by its bare name, only the next token is the value and further ones are
    // dropped, whereas the set command joins them. The cvar is latched, so the value shows up as
    // an extra line and the current one stays.
    Exec("t_show \"x y\" ignored");
    EXPECT_EQ("\"t_show\" is:\"abc^7\" default:\"abc^7\"\nlatched: \"x y\"\n", Exec("t_show"));

    std::string longValue;
    for (int i = 0; i < 100; i++) longValue += (char)('a' + i % 26);
    Cvar_Set("t_show", longValue.c_str());
    // Of the 100 characters the first 28 and the last 29 are shown around " ... ", 62 in all. The
    // forced set above also dropped the latched "x y", so no latched line follows.
    std::string shown = longValue.substr(0, 28) + " ... " + longValue.substr(71);
    EXPECT_EQ("\"t_show\" is:\"" + shown + "^7\" default:\"abc^7\"\n", Exec("t_show"));

    // Cvar_Command works on the line already tokenized. False tells the caller that the first
    // token names no cvar.
    Cmd_TokenizeString("t_not_a_cvar");
    EXPECT_FALSE(Cvar_Command());
}

TEST_F(CvarTest, ToggleResetAndSetCommands) {
    struct {
        const char *value;
        const char *toggled;
    } toggles[] = {{"0.5", "1"}, {"-0.5", "1"}, {"0", "1"}, {"1", "0"}, {"-7", "0"}, {"abc", "1"}};
    // Toggling looks at the truncated integer: 0.5 and -0.5 both count as 0 and become "1", while
    // -7 is nonzero and becomes "0". Text without a number counts as 0 too.
    for (const auto &t : toggles) {
        Cvar_Set("t_toggle", t.value);
        Exec("toggle t_toggle");
        EXPECT_STREQ(t.toggled, Cvar_VariableString("t_toggle")) << t.value;
    }

    Cvar_Get("t_reset", "def", 0);
    Cvar_Set("t_reset", "changed");
    Exec("reset t_reset");
    EXPECT_STREQ("def", Cvar_VariableString("t_reset"));

    // The arguments are joined with one blank each, so the double blank after "a" shrinks to one
    // and the quotes disappear.
    Exec("set t_join a  b \"c d\"");
    EXPECT_STREQ("a b c d", Cvar_VariableString("t_join"));

    // Joining stops before the argument that would bring the text to 1022 characters.
    std::string a1000(1000, 'a'), a1021(1021, 'a'), a1022(1022, 'a');
    // 1000 + 1 + 20 makes 1021 characters, which fits; the "c" would make 1023 and is left out.
    // With 21 b's the sum is 1022, so the whole second argument is dropped, not cut.
    Exec("set t_join " + a1000 + " " + std::string(20, 'b') + " c");
    EXPECT_EQ(a1000 + " " + std::string(20, 'b'), Cvar_VariableString("t_join"));
    Exec("set t_join " + a1000 + " " + std::string(21, 'b'));
    EXPECT_EQ(a1000, Cvar_VariableString("t_join"));
    Exec("set t_join " + a1021);
    EXPECT_EQ(a1021, Cvar_VariableString("t_join"));
    // When the very first argument is too long nothing is joined, and the cvar is set to empty
    // text instead of keeping its old value.
    Exec("set t_join " + a1022);
    EXPECT_STREQ("", Cvar_VariableString("t_join"));

    struct {
        const char *line;
        const char *output;
    } usages[] = {
        {"toggle", "usage: toggle <variable>\n"},
        {"toggle a b", "usage: toggle <variable>\n"},
        {"set t_usage", "usage: set <variable> <value>\n"},
        {"sets t_usage", "usage: sets <variable> <value>\n"},
        {"setu t_usage 1 2", "usage: setu <variable> <value>\n"},
        {"seta", "usage: seta <variable> <value>\n"},
        {"reset", "usage: reset <variable>\n"},
    };
    for (const auto &u : usages) EXPECT_EQ(u.output, Exec(u.line)) << u.line;
    // A usage message means nothing was done: none of the malformed lines may have created the
    // cvar. Note that setu rejects a second value word, which set would have joined.
    EXPECT_EQ(nullptr, Cvar_FindVar("t_usage"));
}

TEST_F(CvarTest, FlaggedSetsAddTheirFlagAndReportIt) {
    struct {
        const char *command;
        int flag;
    } cases[] = {{"sets", CVAR_SERVERINFO}, {"setu", CVAR_USERINFO}, {"seta", CVAR_ARCHIVE}};
    for (const auto &c : cases) {
        std::string name = std::string("t_") + c.command;
        cvar_changedFlags = 0;
        Exec(std::string(c.command) + " " + name + " 1");
        EXPECT_EQ(CVAR_USER_CREATED | c.flag, Cvar_Flags(name.c_str())) << c.command;
        // The new cvar must reach its consumer (configuration file, info strings).
        EXPECT_EQ(c.flag, cvar_changedFlags & c.flag) << c.command;

        // Also added when the set itself is refused.
        std::string rom = name + "_rom";
        // Registered from code, so the exact flag comparison below has no user-created bit. The
        // set is refused, but the flag must still be added and reported.
        Cvar_Get(rom.c_str(), "0", CVAR_ROM);
        cvar_changedFlags = 0;
        EXPECT_EQ(rom + " is read only.\n", Exec(std::string(c.command) + " " + rom + " 1"));
        EXPECT_EQ(CVAR_ROM | c.flag, Cvar_Flags(rom.c_str()));
        EXPECT_EQ(c.flag, cvar_changedFlags & c.flag) << c.command;
    }
}

// The completion callback takes only a name, so the results have to go through a variable outside
// it. It must be cleared before each walk, or names from an earlier one remain.
static std::vector<std::string> completed;
static void Test_Complete(const char *s) { completed.push_back(s); }

TEST_F(CvarTest, CvarlistShowsFlagColumnsAndCounts) {
    Cvar_Get("t_list_a", "1", CVAR_SERVERINFO | CVAR_ARCHIVE);
    Cvar_Get("t_list_b", "two", CVAR_USERINFO | CVAR_ROM | CVAR_INIT | CVAR_LATCH | CVAR_CHEAT);
    completed.clear();
    // The walk gives the number of cvars that cvarlist must report as its total. It cannot be a
    // constant, since the table also holds cvars made by other tests, and the total is not
    // narrowed by the filter.
    Cvar_CommandCompletion(Test_Complete);
    ASSERT_GE(completed.size(), 2u);
    EXPECT_EQ("t_list_b", completed[0]);  // newest first
    EXPECT_EQ("t_list_a", completed[1]);

    std::string counts = "\n" + std::to_string(completed.size()) + " total cvars\n";
    std::string out = Exec("cvarlist T_LIST_*");
    // Seven columns, S U R I A L C, come before the name, with a blank where a flag is missing.
    // The counts text starts with a newline of its own, so the listing ends in an empty line
    // before the total.
    EXPECT_EQ(" URI LC t_list_b \"two\"\nS   A   t_list_a \"1\"\n", out.substr(0, out.find(counts)));
    EXPECT_NE(std::string::npos, out.find(counts)) << out;
    EXPECT_NE(std::string::npos, out.find(" cvar indexes\n")) << out;
}

TEST_F(CvarTest, RestartDeletesUserCvarsAndResetsTheRest) {
    Cvar_SetSafe("t_rs_user", "u");
    vmCvar_t mirror;
    Cvar_Register(&mirror, "t_rs_user", "", 0);  // an empty default does not register it
    EXPECT_STREQ("u", mirror.string);
    // The mirror still holds "u" with an update outstanding. After the restart it must receive
    // neither "u2" nor the value of the later cvar of the same name.
    Cvar_SetSafe("t_rs_user", "u2");  // a change the mirror has not seen yet
    Cvar_Get("t_rs_plain", "p", 0);
    Cvar_Set("t_rs_plain", "changed");
    Cvar_Get("t_rs_rom", "r", CVAR_ROM);
    Cvar_Set("t_rs_rom", "changed");
    Cvar_Get("t_rs_keep", "k", CVAR_NORESTART);
    Cvar_Set("t_rs_keep", "changed");

    // Four outcomes are checked: the user-created cvar is deleted, the plain one returns to its
    // default, and the read-only and no-restart ones keep their changed values. The deleted one
    // must also be gone from completion and from cvarlist.
    Exec("cvar_restart");
    EXPECT_EQ(nullptr, Cvar_FindVar("t_rs_user"));
    EXPECT_STREQ("p", Cvar_VariableString("t_rs_plain"));
    EXPECT_STREQ("changed", Cvar_VariableString("t_rs_rom"));
    EXPECT_STREQ("changed", Cvar_VariableString("t_rs_keep"));
    completed.clear();
    Cvar_CommandCompletion(Test_Complete);
    for (const auto &name : completed) EXPECT_NE("t_rs_user", name);
    EXPECT_EQ(std::string::npos, Exec("cvarlist").find("t_rs_user"));

    // The name comes back as a new cvar; the module's mirror of the old one no longer follows.
    Cvar_SetSafe("t_rs_user", "again");
    Cvar_Update(&mirror);
    EXPECT_STREQ("u", mirror.string);
    EXPECT_STREQ("again", Cvar_VariableString("t_rs_user"));
}

TEST_F(CvarTest, InfoStringsHoldTheFlaggedCvars) {
    Cvar_Get("t_info_a", "1", CVAR_TEMP);
    Cvar_Get("t_info_b", "2", CVAR_TEMP);
    Cvar_Get("t_info_c", "3", CVAR_NORESTART);
    Cvar_Get("t_info_bad", "x;y", CVAR_TEMP);  // refused by the info string, not by the cvar

    std::string small = Cvar_InfoString(CVAR_TEMP);
    std::string big = Cvar_InfoString_Big(CVAR_TEMP);
    Sys_StubTakeOutput();
    // The checks search for single pairs instead of comparing the whole string, because cvars from
    // other tests may carry the same flag.
    for (const std::string &info : {small, big}) {
        EXPECT_EQ(std::string::npos, info.find("t_info_c"));
        EXPECT_EQ(std::string::npos, info.find("t_info_bad"));
        EXPECT_NE(std::string::npos, info.find("\\t_info_a\\1"));
        EXPECT_NE(std::string::npos, info.find("\\t_info_b\\2"));
    }
    // newest first, each new pair in front (normal) or behind (big)
    EXPECT_LT(small.find("t_info_a"), small.find("t_info_b"));
    // The walk meets t_info_b first. Putting t_info_a in front of it gives a before b, and
    // appending gives b before a.
    EXPECT_GT(big.find("t_info_a"), big.find("t_info_b"));

    char cut[8];
    // The buffer of 8 bytes receives the first 7 characters and the terminator.
    Cvar_InfoStringBuffer(CVAR_TEMP, cut, sizeof(cut));
    EXPECT_EQ(small.substr(0, 7), cut);
}

TEST_F(CvarTest, ModuleMirrorsFollowChanges) {
    vmCvar_t m;
    Cvar_Register(&m, "t_vm", "7", CVAR_ARCHIVE);
    cvar_t *cv = Cvar_FindVar("t_vm");
    ASSERT_NE(nullptr, cv);
    EXPECT_EQ(cv, Cvar_FindVar("t_vm"));
    EXPECT_STREQ("7", m.string);
    EXPECT_EQ(7, m.integer);
    EXPECT_EQ(1, m.changeCount);
    // Kept aside because the error cases below overwrite the handle in the mirror.
    int handle = m.handle;

    // Spoiling the mirror by hand makes a needless copy visible: if the update copied despite
    // equal change counts, the 'x' would be gone.
    m.string[0] = 'x';
    Cvar_Update(&m);  // unchanged cvar: the mirror is left alone
    EXPECT_EQ('x', m.string[0]);

    Cvar_Set("t_vm", "8.5");
    Cvar_Update(&m);
    EXPECT_STREQ("8.5", m.string);
    EXPECT_FLOAT_EQ(8.5f, m.value);
    EXPECT_EQ(8, m.integer);
    EXPECT_EQ(2, m.changeCount);

    // 255 characters is the longest value a mirror takes; one more is the first error case below.
    Cvar_Set("t_vm", std::string(255, 'v').c_str());
    Cvar_Update(&m);
    EXPECT_EQ(std::string(255, 'v'), m.string);

    // Without a mirror the call still registers the cvar.
    Cvar_Register(NULL, "t_vm_nomirror", "1", 0);
    EXPECT_NE(nullptr, Cvar_FindVar("t_vm_nomirror"));

    // Drop errors: a value too long for the mirror, a handle that names no slot.
    std::string too = std::string(256, 'w');
    Cvar_Set("t_vm", too.c_str());
    struct {
        int handle;
        std::string message;
    } errors[] = {
        {handle, "Cvar_Update: src " + too + " length 256 exceeds MAX_CVAR_VALUE_STRING"},
        {MAX_CVARS, "Cvar_Update: handle out of range"},
        {-1, "Cvar_Update: handle out of range"},
    };
    // The first case uses the real handle, so the error comes from the length of the value. The
    // other two lie just past the last slot and just below the first. All must be drop errors,
    // which are thrown as a different type than fatal ones.
    for (const auto &e : errors) {
        Test_ErrorLater();
        m.handle = e.handle;
        try {
            Cvar_Update(&m);
            ADD_FAILURE() << "no error for handle " << e.handle;
        } catch (const comError_t &err) {
            EXPECT_EQ(ERR_DROP, err.level);
            EXPECT_EQ(e.message, com_errorMessage);
        }
    }
    // None of the failed updates may have touched the text from the last good one.
    EXPECT_EQ(std::string(255, 'v'), m.string);
}

// Keep last: it uses up the program's cvar slots.
TEST_F(CvarTest, TooManyCvarsIsFatal) {
    Test_ErrorLater();
    // Declared outside the try block because it is needed after the error, when it equals the
    // number of cvars that were created. The loop limit makes the test end in a failure, not run
    // on, if the error never comes.
    int made = 0;
    try {
        for (; made <= MAX_CVARS; made++) Cvar_Get(("t_fill_" + std::to_string(made)).c_str(), "1", 0);
        FAIL() << "no error";
    } catch (const testFatal_t &e) {
        EXPECT_EQ("MAX_CVARS", e.text);
    }
    Test_ClearFatal();
    // Fewer than MAX_CVARS fit, since cvars made before this test already hold slots.
    EXPECT_LT(made, MAX_CVARS);
    EXPECT_NE(nullptr, Cvar_FindVar("t_fill_0"));  // existing cvars still work
    // Registering an existing name needs no new slot, so it must work even with the table full.
    EXPECT_NE(nullptr, Cvar_Get("t_fill_0", "1", 0));
}
