// The system services against the real operating system: the engine clock, vector rounding, file
// lists (kinds, order, filters, the 4095-name limit), the clipboard text, CPU detection, random
// bytes, the user name and the current folder.
#include "win_fixture.h"

#include <set>

// First in this program: nothing has read the clock yet.
TEST(WinShared, ClockStartsAtZeroAndCountsUp) {
    int first = Sys_Milliseconds();
    EXPECT_LE(first, 1);
    Sleep(20);
    int later = Sys_Milliseconds();
    EXPECT_GE(later - first, 15);
    EXPECT_LE(later - first, 1000);
}

TEST(WinShared, RoundVectorHalvesGoToEven) {
    vec3_t v = {0.5f, 1.5f, -2.5f};
    Sys_RoundVector(v);
    EXPECT_EQ(0.0f, v[0]);
    EXPECT_EQ(2.0f, v[1]);
    EXPECT_EQ(-2.0f, v[2]);
}

class WinFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Win_InitCore();
        base_ = Win_MakeBase("shared_lists");
        RemoveDirectoryA((base_ + "\\basev3").c_str());
        for (const char *d : {"bdir", "adir", "Cdir"}) CreateDirectoryA((base_ + "\\" + d).c_str(), NULL);
        for (const char *f : {"b.pk3", "a.pk3", "ab.pk3", "z.txt"}) Win_WriteFile(base_ + "\\" + f, "x");
        Win_WriteFile(base_ + "\\adir\\inner.pk3", "x");
    }

    static std::vector<std::string> List(const char *extension, const char *filter, bool wantsubs) {
        int count = -1;
        char **list = Sys_ListFiles(base_.c_str(), extension, filter, &count, wantsubs);
        std::vector<std::string> names;
        for (int i = 0; list && list[i]; i++) names.push_back(list[i]);
        EXPECT_EQ((int)names.size(), count);
        if (!count) {
            EXPECT_EQ(NULL, list);  // never an empty list
        }
        Sys_FreeFileList(list);
        return names;
    }

    static std::string base_;
};
std::string WinFiles::base_;

TEST_F(WinFiles, KindsAndDescendingOrder) {
    using names = std::vector<std::string>;
    // byte order, descending; "ab.pk3" and "a.pk3" differ first at '.' and 'b'
    EXPECT_EQ((names{"b.pk3", "ab.pk3", "a.pk3"}), List(".pk3", NULL, false));
    // "." and ".." compare equal (a prefix) and keep the order found
    EXPECT_EQ((names{"bdir", "adir", "Cdir", ".", ".."}), List("/", NULL, false));
    EXPECT_EQ((names{"bdir", "adir", "Cdir", ".", ".."}), List("", NULL, true));  // no files with the flag
    EXPECT_EQ(names{}, List(".none", NULL, false));
}

TEST_F(WinFiles, FilterWalksTheTreeWithRelativeNames) {
    std::vector<std::string> found = List(NULL, "*.pk3", false);
    std::set<std::string> names(found.begin(), found.end());
    EXPECT_EQ((std::set<std::string>{"\\a.pk3", "\\ab.pk3", "\\b.pk3", "adir\\inner.pk3"}), names);
}

TEST_F(WinFiles, ListsStopAt4095Names) {
    std::string many = Win_MakeBase("shared_many");
    for (int i = 0; i < MAX_FOUND_FILES + 4; i++) {
        HANDLE h = CreateFileA((many + "\\f" + std::to_string(i)).c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
        CloseHandle(h);
    }
    int count = 0;
    char **list = Sys_ListFiles(many.c_str(), "", NULL, &count, false);
    EXPECT_EQ(MAX_FOUND_FILES - 1, count);
    EXPECT_EQ(NULL, list[MAX_FOUND_FILES - 1]);
    Sys_FreeFileList(list);
    Win_RemoveTree(many);
}

TEST(WinShared, StrGreaterIsSignedBytesOverTheShorterLength) {
    struct {
        const char *a, *b;
        bool greater;
    } cases[] = {
        {"b", "a", true}, {"a", "b", false}, {"ab", "a", false}, {"a", "ab", false},
        {"\xe9", "a", false},  // a byte above 127 is negative
        {"A", "a", false},
    };
    for (const auto &c : cases) EXPECT_EQ(c.greater, Sys_StrGreater(c.a, c.b)) << c.a << " " << c.b;
}

TEST(WinShared, ClipboardBlocksBecomeTheirFirstLine) {
    Win_InitCore();
    struct {
        const char *block;
        size_t size;
        const char *text;  // NULL: no text
    } cases[] = {
        {"one\ntwo", 8, "one"},
        {"\nword", 6, "\nword"},         // line ends ahead of the text stay
        {"\r\n\bx\ry", 7, "\r\n\bx"},
        {"back\bspace", 11, "back"},
        {"abcd", 4, "abc"},              // no terminator inside the block: never read past it
        {"", 0, NULL},                   // a zero-size block is no text
    };
    for (const auto &c : cases) {
        char *text = Sys_CopyClipboardBlock(c.block, c.size);
        if (!c.text) {
            EXPECT_EQ(NULL, text) << c.size;
            continue;
        }
        ASSERT_NE((char *)NULL, text) << c.block;
        EXPECT_STREQ(c.text, text) << c.block;
        Z_Free(text);
    }
}

static bool Test_SetClipboard(const void *bytes, size_t size) {
    if (!OpenClipboard(NULL)) return false;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block && size) {
        memcpy(GlobalLock(block), bytes, size);
        GlobalUnlock(block);
    }
    bool set = block && SetClipboardData(CF_TEXT, block) != NULL;
    CloseClipboard();
    return set;
}

TEST(WinShared, ClipboardRoundTrip) {
    Win_InitCore();
    if (!Test_SetClipboard("first line\r\nsecond", 19)) GTEST_SKIP() << "no clipboard here";
    char *text = Sys_GetClipboardData();
    ASSERT_NE((char *)NULL, text);
    EXPECT_STREQ("first line", text);
    Z_Free(text);
}

TEST(WinShared, ProcessorClassOfAnSse2Machine) {
    EXPECT_TRUE(Sys_HasCpuid());
    EXPECT_TRUE(Sys_HasMMX());
    EXPECT_TRUE(Sys_HasSSE());  // this build needs SSE2
    int cls = Sys_DetectCPU();
    EXPECT_EQ(Sys_Has3DNow() ? 48 : 35, cls);
}

TEST(WinShared, SmallServices) {
    byte a[16] = {0}, b[16] = {0};
    EXPECT_TRUE(Sys_RandomBytes(a, sizeof(a)));
    EXPECT_TRUE(Sys_RandomBytes(b, sizeof(b)));
    EXPECT_NE(0, memcmp(a, b, sizeof(a)));

    EXPECT_STRNE("", Sys_UserName());

    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof(cwd), cwd);
    EXPECT_EQ(0, V_stricmp(cwd, Sys_Cwd()));
    EXPECT_STREQ(Sys_Cwd(), Sys_GetInstallPath());
    EXPECT_EQ(NULL, Sys_GetHomePath());
    EXPECT_STREQ("", Sys_GetCDPath());
    EXPECT_EQ(0, Sys_AltivecAvailable());
}
