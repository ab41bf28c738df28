// The console history: lines entered, browsed up and down, written to "v3history" newest first
// and read back, with the reader's handling of files the writer never makes.
#include "client/keys.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class HistoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Test_StartFileSystem("history"); }
    void SetUp() override {
        for (field_t &f : historyEditLines) Field_Clear(&f);
        nextHistoryLine = historyLine = 0;
        Field_Clear(&g_consoleField);
        FS_HomeRemove(CONSOLE_HISTORY_FILE);
        Sys_StubTakeOutput();
    }
    static void Enter(const char *text, int cursor = -1) {
        field_t f;
        Field_Clear(&f);
        f.widthInChars = 78;
        V_strncpyz(f.buffer, text, sizeof(f.buffer));
        f.cursor = cursor < 0 ? (int)strlen(f.buffer) : cursor;
        CL_AddHistoryLine(&f);
    }
    static std::string File(void) {
        char *text;
        int len = FS_ReadFile(CONSOLE_HISTORY_FILE, (void **)&text);
        if (len < 0) return "(missing)";
        std::string out(text, len);
        FS_FreeFile(text);
        return out;
    }
    static void Load(const std::string &text) {
        FS_WriteFile(CONSOLE_HISTORY_FILE, text.data(), (int)text.size());
        Sys_StubTakeOutput();
        CL_LoadConsoleHistory();
    }
};

TEST_F(HistoryTest, EnteredLinesAreWrittenNewestFirstAndBrowsed) {
    Enter("\\map q");
    Enter("\\echo two words", 3);
    EXPECT_EQ("3 0 15 \\echo two words 6 0 6 \\map q ", File());

    CL_HistoryUp();
    EXPECT_STREQ("\\echo two words", g_consoleField.buffer);
    CL_HistoryUp();
    EXPECT_STREQ("\\map q", g_consoleField.buffer);
    CL_HistoryUp();  // the oldest line stays
    EXPECT_STREQ("\\map q", g_consoleField.buffer);
    CL_HistoryDown();
    EXPECT_STREQ("\\echo two words", g_consoleField.buffer);
    CL_HistoryDown();  // past the newest line: empty
    EXPECT_STREQ("", g_consoleField.buffer);
    EXPECT_EQ(2, historyLine);

    // 40 lines: the ring keeps the newest 32 and browsing stops at the oldest of them
    for (int i = 0; i < 40; i++) Enter(va("\\echo %d", i));
    for (int i = 0; i < 40; i++) CL_HistoryUp();
    EXPECT_STREQ("\\echo 8", g_consoleField.buffer);
}

TEST_F(HistoryTest, PasswordsStayOutOfTheHistory) {
    Enter("\\echo keep");
    for (const char *secret : {"rconPassword x", "\\rconpassword x", "/password hunter2", "set password x",
                               "\\seta g_password y", "echo a;rconPassword z"}) {
        Enter(secret);
        EXPECT_EQ("10 0 10 \\echo keep ", File()) << secret;
    }
    EXPECT_EQ(1, nextHistoryLine);
    Enter("\\echo password");  // a word, not a cvar being set
    EXPECT_EQ(2, nextHistoryLine);
}

TEST_F(HistoryTest, TheFileFitsInOneKilobyte) {
    std::string line(200, 'w');
    for (int i = 0; i < 8; i++) Enter((std::to_string(i) + line).c_str());
    std::string file = File();
    EXPECT_LT(file.size(), 1024u);
    // the newest four fit; the rest is left out from the first that would not
    EXPECT_EQ(0u, file.find("201 0 201 7"));
    EXPECT_NE(std::string::npos, file.find("201 0 201 4"));
    EXPECT_EQ(std::string::npos, file.find("201 0 201 3"));
    CL_LoadConsoleHistory();
    EXPECT_EQ(4, nextHistoryLine);
    EXPECT_EQ("4" + line, historyEditLines[0].buffer);
    EXPECT_EQ("7" + line, historyEditLines[3].buffer);
}

TEST_F(HistoryTest, ReaderTable) {
    const struct {
        std::string file;
        std::vector<std::string> lines;  // oldest first
        std::vector<std::pair<int, int>> cursorScroll;
    } cases[] = {
        {"2 0 3 new 1 0 3 old ", {"old", "new"}, {{1, 0}, {2, 0}}},
        // the second entry claims 500 characters: only the first is kept
        {"1 0 3 abc 0 0 500 0123456789", {"abc"}, {{1, 0}}},
        // positions outside the line are clamped into it
        {"-4 99 3 abc", {"abc"}, {{0, 3}}},
        // a negative length ends the parse
        {"1 0 2 ab 0 0 -3 xyz 0 0 1 z", {"ab"}, {{1, 0}}},
        // text of more than a field holds is cut to 255 characters and the parse goes on after it
        {"0 0 300 " + std::string(300, 'l') + " 0 0 1 s ", {"s", std::string(255, 'l')}, {{0, 0}, {0, 0}}},
        // blanks inside the text are text
        {"0 0 5  a b  1 0 1 x ", {"x", " a b "}, {{1, 0}, {0, 0}}},
        // a cut record
        {"1 0", {}, {}},
        {"", {}, {}},
    };
    for (const auto &c : cases) {
        Load(c.file);
        ASSERT_EQ((int)c.lines.size(), nextHistoryLine) << c.file;
        EXPECT_EQ(nextHistoryLine, historyLine);
        for (size_t i = 0; i < c.lines.size(); i++) {
            EXPECT_EQ(c.lines[i], historyEditLines[i].buffer) << c.file;
            EXPECT_EQ(c.cursorScroll[i].first, historyEditLines[i].cursor) << c.file;
            EXPECT_EQ(c.cursorScroll[i].second, historyEditLines[i].scroll) << c.file;
        }
        for (int i = nextHistoryLine; i < COMMAND_HISTORY; i++) EXPECT_STREQ("", historyEditLines[i].buffer);
    }
}

TEST_F(HistoryTest, UnreadableFiles) {
    CL_LoadConsoleHistory();
    EXPECT_EQ("Couldn't read v3history.\n", Sys_StubTakeOutput());
    Load(std::string(1025, '1'));
    EXPECT_EQ("Couldn't read v3history.\n", Sys_StubTakeOutput());
    EXPECT_EQ(0, nextHistoryLine);
}

}  // namespace
