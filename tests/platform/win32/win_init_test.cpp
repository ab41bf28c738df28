// The platform's start-up: the OS family, the published instance and window procedure, the CPU
// class detected or forced through sys_cpustring, and the user name.
#include "win_fixture.h"

#include <stdlib.h>

// Sys_Init publishes its results as cvars, so these tests run it and then compare the cvars with
// the values read directly from the platform calls and g_wv.
class WinInit : public ::testing::Test {
protected:
    void SetUp() override {
        Win_InitCore();
        g_wv.hInstance = GetModuleHandleA(NULL);
    }

    // Sys_Init with sys_cpustring set to value; returns what it printed.
    static std::string InitWith(const char *value) {
        // The cvar is set before the capture begins, so the returned text holds only what Sys_Init
        // itself prints.
        Cvar_Set("sys_cpustring", value);
        Win_PrintCapture capture;
        Sys_Init();
        return capture.Take();
    }
};

TEST_F(WinInit, PublishesTheProcessAndTheSystem) {
    InitWith("detect");
    EXPECT_STREQ("winnt", Cvar_VariableString("arch"));
    // The cvar holds the handle as decimal text, so the expected pointer is cut to int in the same
    // way before comparing.
    EXPECT_EQ((int)(intptr_t)g_wv.hInstance, atoi(Cvar_VariableString("win_hinstance")));
    EXPECT_EQ((int)(intptr_t)Sys_MainWndProc, atoi(Cvar_VariableString("win_wndproc")));
    EXPECT_TRUE(Cvar_Flags("win_wndproc") & CVAR_ROM);
    EXPECT_STREQ(Sys_UserName(), Cvar_VariableString("username"));
    EXPECT_EQ(VER_PLATFORM_WIN32_NT, (int)g_wv.osversion.dwPlatformId);
}

TEST_F(WinInit, CpuClassDetectedOrForced) {
    std::string out = InitWith("detect");
    // Detection is run again directly to get the expected class. Only 48 selects the AMD text; any
    // other result must have been published as the Pentium III text.
    int detected = Sys_DetectCPU();
    const char *text = detected == 48 ? "AMD w/ 3DNow!" : "Intel Pentium III";
    EXPECT_NE(std::string::npos, out.find(std::string("...detecting CPU, found ") + text + "\n")) << out;
    EXPECT_STREQ(text, Cvar_VariableString("sys_cpustring"));
    EXPECT_EQ(detected, Cvar_VariableIntegerValue("sys_cpuid"));

    struct {
        const char *value;
        int cpuid;
    } cases[] = {{"MMX", 34}, {"generic", 0}, {"x87", 33}, {"3DNOW", 48}, {"pentiumiii", 35}, {"axp", 16}};
    for (const auto &c : cases) {
        out = InitWith(c.value);
        EXPECT_NE(std::string::npos, out.find(std::string("...forcing CPU type to ") + c.value + "\n")) << out;
        EXPECT_EQ(c.cpuid, Cvar_VariableIntegerValue("sys_cpuid")) << c.value;
        EXPECT_STREQ(c.value, Cvar_VariableString("sys_cpustring"));  // the user's text stays
    }

    // An unknown name leaves the id at 0, the same value "generic" gives, so the warning is what
    // tells the two apart.
    out = InitWith("pentium9");
    EXPECT_NE(std::string::npos, out.find("WARNING: unknown sys_cpustring 'pentium9'\n")) << out;
    EXPECT_EQ(0, Cvar_VariableIntegerValue("sys_cpuid"));
}
