// Loading native game modules from real libraries: the consent box answered by a watcher thread,
// the remembered answers, the base and CD folders, a library without "dllEntry", and the test
// module testmodx86.dll run through the virtual machine.
#include "win_fixture.h"

#include "tests/vm/testmod_check.h"

#include <atomic>
#include <stdarg.h>
#include <thread>

static const char *const dll_warningText =
    "You are about to load a .DLL executable that\nhas not been verified for use with Vrell III Arena.\n"
    "This type of file can compromise the security of\nyour computer.\n\nSelect 'OK' if you choose to load it "
    "anyway.";

#define BOX_WAIT_MSEC 5000  // a box not answered by then is cancelled and the test fails

// Answers every message box the creating thread shows while it lives: the given button, or Cancel
// once the wait is over, so that a box nobody expected cannot hang the test.
class Dll_BoxAnswerer {
public:
    explicit Dll_BoxAnswerer(int button)
        : button_(button), owner_(GetCurrentThreadId()), thread_([this] { Run(); }) {}
    ~Dll_BoxAnswerer() { Stop(); }
    void Stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int Boxes() {
        Stop();
        return boxes_;
    }
    bool TimedOut() const { return timedOut_; }
    std::string caption, text;
    bool cancelIsDefault = false;

private:
    static BOOL CALLBACK FindBox(HWND h, LPARAM p) {
        char cls[16];
        if (GetClassNameA(h, cls, sizeof(cls)) && !strcmp(cls, "#32770") && IsWindowVisible(h)) {
            *(HWND *)p = h;
            return FALSE;
        }
        return TRUE;
    }
    void Run() {
        DWORD start = GetTickCount();
        HWND last = NULL;
        while (!done_) {
            if (GetTickCount() - start > BOX_WAIT_MSEC) {
                timedOut_ = true;
                button_ = IDCANCEL;
            }
            HWND box = NULL;
            EnumThreadWindows(owner_, FindBox, (LPARAM)&box);
            if (box && box != last) {
                last = box;
                boxes_++;
                char t[512] = "";
                GetWindowTextA(box, t, sizeof(t));
                caption = t;
                GetDlgItemTextA(box, 0xffff, t, sizeof(t));  // the box's text control
                text = t;
                cancelIsDefault = (GetWindowLongA(GetDlgItem(box, IDCANCEL), GWL_STYLE) & 0x0f) == BS_DEFPUSHBUTTON;
            }
            if (box) {
                DWORD_PTR result;
                SendMessageTimeoutA(GetDlgItem(box, button_), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 1000, &result);
            }
            Sleep(20);
        }
    }

    std::atomic<int> button_;
    DWORD owner_;
    std::atomic<bool> done_{false};
    std::atomic<bool> timedOut_{false};
    int boxes_ = 0;
    std::thread thread_;
};

// What the raw system-call function of the loader tests last received.
static int32_t dll_lastCall[2];
static std::string dll_lastText;

static int32_t Dll_Syscall(int32_t arg, ...) {
    va_list ap;
    va_start(ap, arg);
    dll_lastCall[0] = arg;
    dll_lastCall[1] = va_arg(ap, int32_t);
    va_end(ap);
    if (arg == TESTMOD_TRAP_PRINT) dll_lastText = (const char *)(intptr_t)dll_lastCall[1];
    return 1000 + arg;
}

class WinDll : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Win_UnmanagedWindowsUnderWine("win_dll_test.exe");
        Win_InitCore();
        base_ = Win_MakeBase("dll_base");
        cd_ = Win_MakeBase("dll_cd");
        home_ = Win_MakeBase("dll_home");
        Cvar_Set("fs_basepath", base_.c_str());
        Cvar_Set("fs_cdpath", cd_.c_str());
        Cvar_Set("fs_homepath", home_.c_str());
        Cvar_Set("fs_game", "basev3");
    }
    void SetUp() override {
        Cvar_Set("dedicated", "0");
        Cvar_Set("com_blindlyLoadDLLs", "0");
    }

    // A library of the build copied as root\basev3\file.
    static void PlaceFile(const std::string &root, const std::string &file, const char *library = "testmodx86.dll") {
        std::string from = Win_ProgramFolder() + "\\" + library;
        ASSERT_TRUE(CopyFileA(from.c_str(), (root + "\\basev3\\" + file).c_str(), FALSE)) << from;
    }
    // The test module as the library of module name.
    static void Place(const std::string &root, const std::string &name) { PlaceFile(root, name + "x86.dll"); }

    // Sys_LoadDll of name with a watcher answering button; the number of boxes shown goes to boxes.
    struct load_t {
        void *handle;
        sysVmMain_t entry;
        std::string fqpath;
        int boxes;
    };
    static load_t Load(const char *name, int button) {
        load_t l;
        char fqpath[64];
        memset(fqpath, 'x', sizeof(fqpath));
        l.entry = NULL;
        Dll_BoxAnswerer answerer(button);
        l.handle = Sys_LoadDll(name, fqpath, &l.entry, Dll_Syscall);
        l.boxes = answerer.Boxes();
        EXPECT_FALSE(answerer.TimedOut()) << "the box for " << name << " went unanswered";
        if (l.boxes) {
            EXPECT_EQ("Security Warning", answerer.caption);
            EXPECT_EQ(dll_warningText, answerer.text);
            EXPECT_TRUE(answerer.cancelIsDefault);
        }
        l.fqpath = std::string(fqpath, strnlen(fqpath, sizeof(fqpath)));
        return l;
    }

    static std::string base_, cd_, home_;
};
std::string WinDll::base_, WinDll::cd_, WinDll::home_;

#define NEEDS_DISPLAY() \
    if (!Win_HaveDisplay()) GTEST_SKIP() << "no display: the consent box cannot be shown"

TEST_F(WinDll, AcceptedLibraryRunsAndLoadsAgainWithoutAsking) {
    NEEDS_DISPLAY();
    Place(base_, "accept");
    load_t l = Load("accept", IDOK);
    ASSERT_NE(nullptr, l.handle);
    EXPECT_EQ(1, l.boxes);
    EXPECT_EQ("acceptx86.dll", l.fqpath);
    ASSERT_NE(nullptr, l.entry);
    EXPECT_EQ(55, l.entry(TESTMOD_FIB, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    // dllEntry received our system-call function
    EXPECT_EQ(1000 + TESTMOD_TRAP_PRINT, l.entry(TESTMOD_PRINT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(TESTMOD_TEXT, dll_lastText);
    EXPECT_EQ(1000 + TESTMOD_TRAP_NESTED + 1, l.entry(TESTMOD_NESTED, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(7, dll_lastCall[1]);

    // a yes is remembered: a box now would be cancelled and the load fail
    load_t again = Load("accept", IDCANCEL);
    EXPECT_EQ(0, again.boxes);
    EXPECT_EQ(l.handle, again.handle);
    Sys_UnloadDll(again.handle);
    Sys_UnloadDll(l.handle);
    EXPECT_EQ(NULL, GetModuleHandleA((base_ + "\\basev3\\acceptx86.dll").c_str()));
}

TEST_F(WinDll, RefusalIsRememberedWithoutAskingAgain) {
    NEEDS_DISPLAY();
    Place(base_, "refuse");
    load_t l = Load("refuse", IDCANCEL);
    EXPECT_EQ(nullptr, l.handle);
    EXPECT_EQ(1, l.boxes);
    EXPECT_EQ("", l.fqpath);
    EXPECT_EQ(NULL, GetModuleHandleA((base_ + "\\basev3\\refusex86.dll").c_str()));
    // a no is remembered too: a box now would be accepted and the library loaded
    load_t again = Load("refuse", IDOK);
    EXPECT_EQ(0, again.boxes);
    EXPECT_EQ(nullptr, again.handle);
}

// The file asked about is the one loaded: a library only under the CD folder is asked about, one
// only under the home folder (which is never loaded from) is neither asked about nor loaded.
TEST_F(WinDll, TheFileAskedAboutIsTheFileLoaded) {
    NEEDS_DISPLAY();
    Place(cd_, "cdonly");
    load_t cd = Load("cdonly", IDOK);
    EXPECT_EQ(1, cd.boxes);
    ASSERT_NE(nullptr, cd.handle);
    EXPECT_EQ("cdonlyx86.dll", cd.fqpath);
    EXPECT_EQ(cd.handle, GetModuleHandleA((cd_ + "\\basev3\\cdonlyx86.dll").c_str()));
    Sys_UnloadDll(cd.handle);

    Place(home_, "homeonly");
    load_t home = Load("homeonly", IDOK);
    EXPECT_EQ(0, home.boxes);
    EXPECT_EQ(nullptr, home.handle);

    // each folder's file is its own question: consent for the base one says nothing of the CD one
    Place(base_, "both");
    Place(cd_, "both");
    load_t both = Load("both", IDOK);
    EXPECT_EQ(1, both.boxes);
    EXPECT_EQ(both.handle, GetModuleHandleA((base_ + "\\basev3\\bothx86.dll").c_str()));
    Sys_UnloadDll(both.handle);
}

TEST_F(WinDll, DedicatedAndBlindLoadingNeverAsk) {
    for (const char *cvar : {"dedicated", "com_blindlyLoadDLLs"}) {
        SCOPED_TRACE(cvar);
        SetUp();
        Cvar_Set(cvar, "1");
        std::string name = std::string("unasked_") + cvar;
        Place(base_, name);
        load_t l = Load(name.c_str(), IDCANCEL);
        EXPECT_EQ(0, l.boxes);
        ASSERT_NE(nullptr, l.handle);
        EXPECT_EQ(TestMod_Fib(12), l.entry(TESTMOD_FIB, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        Sys_UnloadDll(l.handle);
    }
}

TEST_F(WinDll, LibraryWithoutDllEntryIsUnloaded) {
    Cvar_Set("com_blindlyLoadDLLs", "1");
    PlaceFile(base_, "noentryx86.dll", "noentryx86.dll");
    load_t l = Load("noentry", IDCANCEL);
    EXPECT_EQ(nullptr, l.handle);
    EXPECT_NE(nullptr, l.entry);  // "vmMain" was found and written all the same
    EXPECT_EQ("", l.fqpath);
    EXPECT_EQ(NULL, GetModuleHandleA((base_ + "\\basev3\\noentryx86.dll").c_str()));
}

TEST_F(WinDll, MissingAndUnnameableLibrariesFail) {
    Cvar_Set("com_blindlyLoadDLLs", "1");
    // 57 letters make a 64-character file name; cut to 63 it would name this other file
    std::string longName(57, 'a');
    PlaceFile(base_, longName + "x86.dl");
    for (const std::string &name : {std::string("missing"), std::string(""), longName}) {
        SCOPED_TRACE(name);
        load_t l = Load(name.c_str(), IDCANCEL);
        EXPECT_EQ(nullptr, l.handle);
        EXPECT_EQ("", l.fqpath);
        EXPECT_EQ(0, l.boxes);
    }
    Sys_UnloadDll(NULL);
}

// With every remembered answer taken the next file is asked about each time, never loaded unasked.
TEST_F(WinDll, FullConsentTableAsksAgain) {
    NEEDS_DISPLAY();
    for (int i = 0; i <= MAX_DLL_CONSENTS; i++) {
        std::string name = "many" + std::to_string(i);
        Place(base_, name);
        EXPECT_EQ(1, Load(name.c_str(), IDCANCEL).boxes);
    }
    std::string last = "many" + std::to_string(MAX_DLL_CONSENTS);
    load_t again = Load(last.c_str(), IDCANCEL);
    EXPECT_EQ(1, again.boxes);
    EXPECT_EQ(nullptr, again.handle);
}

// == the test module through the virtual machine

class WinDllVm : public WinDll {
protected:
    static void SetUpTestSuite() {
        WinDll::SetUpTestSuite();
        VM_Init();
        Place(base_, "testmod");
    }
    void SetUp() override {
        WinDll::SetUp();
        Cvar_Set("com_blindlyLoadDLLs", "1");
        Win_PrintCapture capture;
        vm_ = TestMod_Run().vm = VM_Create("testmod", TestMod_SystemCalls, VMI_NATIVE);
        ASSERT_NE(nullptr, vm_);
        EXPECT_EQ("Loading dll file testmod.\n", capture.Take());
        ASSERT_TRUE(VM_IsNative(vm_));
    }
    void TearDown() override {
        if (vm_) VM_Free(vm_);
        EXPECT_EQ(NULL, GetModuleHandleA((base_ + "\\basev3\\testmodx86.dll").c_str()));
    }
    vm_t *vm_ = NULL;
};

TEST_F(WinDllVm, EveryCommandMatchesTheOracle) { TestMod_ExpectOracle(vm_); }

// The module is built without unwind data: only the foreign-call bridge can carry the error over.
TEST_F(WinDllVm, DropErrorInTheHandlerReachesTheCaller) { TestMod_ExpectDropCrossesTheModule(vm_); }
