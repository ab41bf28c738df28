// The real vrell3.exe as a client on its own listen server, driven through its game window with X
// input (xdotool, run as a Unix program from under Wine): the console opens with its key, a typed
// "bind" takes effect on the next press, Tab completes a command, "condump" and "writeconfig" write
// what was shown and bound, a screenshot of the console shows its text, DirectInput mouse buttons
// and motion reach the key handler and the user commands, and after a restart the history is
// browsed again and the binding works.
#include "cl_engine.h"

#include <string>

namespace {

typedef char *(CDECL *wineUnixName_t)(LPCWSTR dosName);

// The Unix path of a Windows path, as Wine maps it.
std::string XI_UnixPath(const std::string &path) {
    wineUnixName_t toUnix =
        (wineUnixName_t)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (!toUnix) return "";
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char *unixName = toUnix(wide);
    if (!unixName) return "";
    std::string out = unixName;
    HeapFree(GetProcessHeap(), 0, unixName);
    return out;
}

// Runs xdotool with the given commands and waits until it is done: Wine starts Unix programs but
// gives no handle to wait on, so the shell around it leaves a mark file.
bool XI_Xdo(const std::string &base, const std::string &commands) {
    std::string mark = base + "\\xdo.done";
    DeleteFileA(mark.c_str());
    std::string out = XI_UnixPath(base + "\\xdo.out");
    std::string line = "/bin/sh -c \"/usr/bin/xdotool " + commands + " >>'" + out + "' 2>&1; echo > '" + XI_UnixPath(mark) + "'\"";
    std::vector<char> cmd(line.begin(), line.end());
    cmd.push_back(0);
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(NULL, cmd.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return false;
    for (int waited = 0; waited < CLT_Scaled(20000); waited += 20) {
        if (GetFileAttributesA(mark.c_str()) != INVALID_FILE_ATTRIBUTES) {
            Sleep(CLT_Scaled(150));  // the events still travel through the X server and Wine
            return true;
        }
        Sleep(20);
    }
    return false;
}

struct xiSearch_t {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK XI_FindGameWindow(HWND h, LPARAM p) {
    xiSearch_t *s = (xiSearch_t *)p;
    DWORD owner = 0;
    char cls[64];
    GetWindowThreadProcessId(h, &owner);
    if (owner == s->pid && GetClassNameA(h, cls, sizeof(cls)) && !strcmp(cls, "Lumenvale") && IsWindowVisible(h)) {
        s->found = h;
        return FALSE;
    }
    return TRUE;
}

// An uncompressed 24-bit TGA of one colour.
std::string XI_SolidTga(int width, int height, byte value) {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = (char)(width & 255), tga[13] = (char)(width >> 8);
    tga[14] = (char)(height & 255), tga[15] = (char)(height >> 8);
    tga[16] = 24;
    return tga + std::string((size_t)width * height * 3, (char)value);
}

// Which of the 78 cells of one text row of a screenshot (24-bit, bottom-up) are lit.
std::string XI_ShotRow(const std::string &shot, int y) {
    int width = (byte)shot[12] | (byte)shot[13] << 8, height = (byte)shot[14] | (byte)shot[15] << 8;
    std::string row;
    for (int c = 0; c < 78; c++) {
        int px = 8 * (c + 1) + 4, py = y + 8;
        size_t at = 18 + ((size_t)(height - 1 - py) * width + px) * 3;
        bool lit = at + 2 < shot.size() && ((byte)shot[at] > 100 || (byte)shot[at + 1] > 100 || (byte)shot[at + 2] > 100);
        row += lit ? '#' : ' ';
    }
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

// With a character set of solid squares over a black console, the screenshot of the half-open
// console is lit exactly where the console's lines have characters: the rows above the input line
// show the dumped lines, newest at the bottom, give or take the lines printed around the dump.
bool XI_ShotShowsConsole(const std::string &shot, const std::string &dump, std::string *why) {
    if (shot.size() < 18) return false;
    int height = (byte)shot[14] | (byte)shot[15] << 8;
    std::vector<std::string> lines;  // the dump's cells as lit or not, newest last
    for (size_t at = 0, nl; (nl = dump.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string mask;
        for (size_t i = at; i < nl; i++) mask += dump[i] == ' ' ? ' ' : '#';
        lines.push_back(mask);
    }
    const int rows = 8;
    std::vector<std::string> screen;
    for (int k = 0; k < rows; k++) screen.push_back(XI_ShotRow(shot, height / 2 - 48 - 16 * k));
    for (int d = -4; d <= 8; d++) {
        int matched = 0, filled = 0;
        for (int k = 0; k < rows; k++) {
            int j = (int)lines.size() - 1 - k - d;
            if (j < 0 || j >= (int)lines.size() || lines[j] != screen[k]) break;
            matched++;
            filled += !screen[k].empty();
        }
        if (matched == rows && filled >= 4) return true;
    }
    for (int k = rows - 1; k >= 0; k--) *why += "screen |" + screen[k] + "|\n";
    return false;
}

class ClientXInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Win_UnmanagedWindowsUnderWine("vrell3.exe");
        TC_Init();
    }
    void SetUp() override {
        if (!Win_HaveDisplay()) GTEST_SKIP() << "X input needs the display";
        if (XI_UnixPath(Win_ProgramFolder()).empty() ||
            GetFileAttributesA("Z:\\usr\\bin\\xdotool") == INVALID_FILE_ATTRIBUTES) {
            GTEST_SKIP() << "needs Wine and xdotool";
        }
    }

    // The game window of an engine, made the focus of the X display and clicked, which makes Wine
    // activate it even when the test program could not hand it the foreground.
    static bool Focus(Win_Engine &engine, const std::string &base) {
        xiSearch_t s = {engine.Pid(), NULL};
        for (int waited = 0; waited < CLT_Scaled(20000) && !s.found; waited += 100) {
            EnumWindows(XI_FindGameWindow, (LPARAM)&s);
            if (!s.found) Sleep(100);
        }
        if (!s.found) return false;
        return XI_Xdo(base, "search --onlyvisible --name '^Lumenvale$' windowfocus %1 mousemove --window %1 100 100 click 1");
    }
};

TEST_F(ClientXInputTest, ConsoleBindingsCompletionMouseAndHistory) {
    std::string base = CLT_Base("clxinput");
    CreateDirectoryA((base + "\\basev3\\gfx").c_str(), NULL);
    CreateDirectoryA((base + "\\basev3\\gfx\\2d").c_str(), NULL);
    Win_WriteFile(base + "\\basev3\\gfx\\2d\\bigchars.tga", XI_SolidTga(256, 256, 255));
    Win_WriteFile(base + "\\basev3\\console.tga", XI_SolidTga(8, 8, 0));
    std::string args = std::string(kEngineArgs) + kClientArgs + "+set in_mouse 1 +set cl_showMouseRate 1 +set net_port " +
                       std::to_string(TC_FreePort()) + " +set sv_pure 0 +set g_frames 0 +map " GM_MAP_NAME;
    {
        Win_Engine client(base, args);
        ASSERT_TRUE(client.WaitForLog("cgame: draw", CLT_Scaled(30000))) << client.Log();
        EXPECT_NE(std::string::npos, client.Log().find("DirectInput initialized.")) << client.Log();
        ASSERT_TRUE(Focus(client, base));

        // the console key opens the console; a typed binding works on the next press
        ASSERT_TRUE(XI_Xdo(base, "key grave type --delay 30 '/bind x echo hi'"));
        ASSERT_TRUE(XI_Xdo(base, "key Return key grave key x"));
        ASSERT_TRUE(client.WaitForLog("]/bind x echo hi\n", CLT_Scaled(5000))) << client.Log();
        ASSERT_TRUE(client.WaitForLog("\nhi \n", CLT_Scaled(5000))) << client.Log();

        // Tab completes the command, which then runs
        ASSERT_TRUE(XI_Xdo(base, "key grave type --delay 30 '/ech'"));
        ASSERT_TRUE(XI_Xdo(base, "key Tab type --delay 30 'completed'"));
        ASSERT_TRUE(XI_Xdo(base, "key Return"));
        ASSERT_TRUE(client.WaitForLog("]\\echo completed\n", CLT_Scaled(5000))) << client.Log();

        // condump holds what the console shows, writeconfig what is bound
        ASSERT_TRUE(XI_Xdo(base, "type --delay 30 '/condump shown.txt'"));
        ASSERT_TRUE(XI_Xdo(base, "key Return type --delay 30 '/writeconfig bound.cfg'"));
        ASSERT_TRUE(XI_Xdo(base, "key Return key grave"));
        ASSERT_TRUE(client.WaitForLog("Dumped console text to shown.txt.", CLT_Scaled(5000))) << client.Log();
        Sleep(CLT_Scaled(500));
        std::string shown = Win_ReadFile(base + "\\basev3\\shown.txt");
        // (the test modules print every frame: other lines come between)
        for (const char *line : {"\n]/bind x echo hi\n", "\nhi\n", "\n]\\echo completed\n", "\ncompleted\n"}) {
            EXPECT_NE(std::string::npos, shown.find(line)) << line << shown;
        }
        EXPECT_EQ(std::string::npos, shown.find("^")) << "colour codes are not text";
        std::string bound = Win_ReadFile(base + "\\basev3\\bound.cfg");
        EXPECT_NE(std::string::npos, bound.find("unbindall\nbind x \"echo hi\"\n")) << bound;

        // a screenshot of the open console shows what the console holds
        ASSERT_TRUE(XI_Xdo(base, "key grave type --delay 30 '/screenshot;condump onscreen.txt'"));
        ASSERT_TRUE(XI_Xdo(base, "key Return"));
        EXPECT_TRUE(client.WaitForLog("Wrote screenshots/shot0000.tga", CLT_Scaled(5000))) << client.Log();
        ASSERT_TRUE(XI_Xdo(base, "key grave"));
        Sleep(CLT_Scaled(300));
        std::string why, dump = Win_ReadFile(base + "\\basev3\\onscreen.txt");
        EXPECT_TRUE(XI_ShotShowsConsole(Win_ReadFile(base + "\\basev3\\screenshots\\shot0000.tga"), dump, &why))
            << why << dump.substr(dump.size() > 1200 ? dump.size() - 1200 : 0);

        // DirectInput: a button press reaches the key handler, motion the user commands
        ASSERT_TRUE(CLT_Type(client, "bind mouse1 echo clicked"));
        ASSERT_TRUE(XI_Xdo(base, "click 1"));
        EXPECT_TRUE(client.WaitForLog("\nclicked \n", CLT_Scaled(5000))) << client.Log();
        size_t mark = client.Log().size();
        ASSERT_TRUE(XI_Xdo(base, "mousemove_relative -- 40 0 sleep 0.1 mousemove_relative -- 40 0 sleep 0.1 mousemove_relative -- -40 0"));
        bool moved = false;
        for (int i = 0; i < 40 && !moved; i++, Sleep(50)) moved = client.Log().find(" : ", mark) != std::string::npos;
        EXPECT_TRUE(moved) << client.Log().substr(mark);

        ASSERT_TRUE(CLT_Type(client, "quit"));
        EXPECT_EQ(0, client.Wait(CLT_Scaled(20000)));
    }
    std::string history = Win_ReadFile(base + "\\basev3\\v3history");
    EXPECT_NE(std::string::npos, history.find("\\echo completed")) << history;

    // again (in a game: the test menu takes the keys of the disconnected screen every frame): the
    // history is back, and its line runs once more; the binding was read back
    DeleteFileA((base + "\\basev3\\vconsole.log").c_str());  // the waits below read the new one
    Win_Engine again(base, args);
    ASSERT_TRUE(again.WaitForLog("cgame: draw", CLT_Scaled(30000))) << again.Log();
    EXPECT_EQ(std::string::npos, again.Log().find("Couldn't read v3history.")) << again.Log();
    ASSERT_TRUE(Focus(again, base));
    // before the screenshot, writeconfig and condump lines
    ASSERT_TRUE(XI_Xdo(base, "key grave key Up key Up key Up key Up key Return key grave"));
    EXPECT_TRUE(again.WaitForLog("]\\echo completed\n", CLT_Scaled(5000))) << again.Log();
    ASSERT_TRUE(XI_Xdo(base, "key x"));
    EXPECT_TRUE(again.WaitForLog("\nhi \n", CLT_Scaled(5000))) << again.Log();
    ASSERT_TRUE(CLT_Type(again, "quit"));
    EXPECT_EQ(0, again.Wait(CLT_Scaled(20000)));
}

}  // namespace
