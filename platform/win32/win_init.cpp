// The platform's side of start-up (Sys_Init: timer period, OS and CPU identification, the cvars
// that publish the instance and the window procedure, input start-up), the print hook and the two
// ways out of the process: Sys_Quit and Sys_FatalError. WinMain itself is win_main.cpp.
#include "win_local.h"

#include <mmsystem.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

winState_t g_wv;

static bool sys_fatalErrorShown;

bool Sys_FatalErrorShown(void) { return sys_fatalErrorShown; }

typedef struct {
    int code;
    const char *text;     // sys_cpustring after detection
    const char *keyword;  // forces the class, or NULL
} cpuClass_t;

// Forcing keywords are tried in this order.
static const cpuClass_t sys_cpuClasses[] = {
    {0, "generic", "generic"},
    {33, "x86 (P5/PPro, non-MMX)", "x87"},
    {34, "x86 (P5/Pentium2, MMX)", "mmx"},
    {48, "AMD w/ 3DNow!", "3dnow"},
    {35, "Intel Pentium III", "PentiumIII"},
    {16, "Alpha AXP", "axp"},
    {32, "x86 (pre-Pentium)", NULL},
};

void IN_Restart(void) {
    IN_Shutdown();
    IN_Init();
}

void NET_Restart(void) { NET_Config(true); }

static const char *Sys_ArchName(const OSVERSIONINFOA *os) {
    if (os->dwPlatformId == VER_PLATFORM_WIN32_NT) return "winnt";
    if (os->dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        int build = (int)LOWORD(os->dwBuildNumber);
        if (build >= 1998) return "win98";
        if (build >= 1111) return "win95 osr2.x";
        return "win95";
    }
    return "unknown Windows variant";
}

static int Sys_CpuClassForKeyword(const char *value) {
    for (const cpuClass_t &c : sys_cpuClasses) {
        if (c.keyword && !V_stricmp(value, c.keyword)) return c.code;
    }
    Com_Printf("WARNING: unknown sys_cpustring '%s'\n", value);
    return 0;
}

static const char *Sys_CpuClassText(int code) {
    for (const cpuClass_t &c : sys_cpuClasses) {
        if (c.code == code) return c.text;
    }
    return NULL;
}

void Sys_Init(void) {
    timeBeginPeriod(1);

    Cmd_AddCommand("in_restart", IN_Restart);
    Cmd_AddCommand("net_restart", NET_Restart);

    g_wv.osversion.dwOSVersionInfoSize = sizeof(g_wv.osversion);
    if (!GetVersionExA(&g_wv.osversion)) Sys_FatalError("Couldn't get OS info");
    if (g_wv.osversion.dwMajorVersion < 4) Sys_FatalError("Vrell3 requires Windows version 4 or greater");
    if (g_wv.osversion.dwPlatformId == VER_PLATFORM_WIN32s) Sys_FatalError("Vrell3 doesn't run on Win32s");
    Cvar_Set("arch", Sys_ArchName(&g_wv.osversion));

    Cvar_Get("win_hinstance", va("%i", (int)(intptr_t)g_wv.hInstance), CVAR_ROM);
    Cvar_Get("win_wndproc", va("%i", (int)(intptr_t)Sys_MainWndProc), CVAR_ROM);

    cvar_t *cpustring = Cvar_Get("sys_cpustring", "detect", 0);
    int cpuid;
    if (!V_stricmp(cpustring->string, "detect")) {
        Com_Printf("...detecting CPU, found ");
        cpuid = Sys_DetectCPU();
        const char *text = Sys_CpuClassText(cpuid);
        if (!text) Com_Error(ERR_FATAL, "Unknown cpu type %d\n", cpuid);
        Cvar_Set("sys_cpustring", text);
    } else {
        Com_Printf("...forcing CPU type to ");
        cpuid = Sys_CpuClassForKeyword(cpustring->string);
    }
    Cvar_SetValue("sys_cpuid", (float)cpuid);
    Com_Printf("%s\n", Cvar_VariableString("sys_cpustring"));

    Cvar_Set("username", Sys_UserName());

    IN_Init();
}

void Sys_Print(const char *msg) { Sys_ConsoleAppend(msg); }

void Sys_Quit(void) {
    timeEndPeriod(1);
    IN_Shutdown();
    Sys_DestroyConsole();
    // a fatal error stays a failure for whoever started the process, however the user closed it
    exit(sys_fatalErrorShown ? 1 : 0);
}

void Sys_FatalError(const char *error, ...) {
    char text[4096];
    va_list argptr;
    va_start(argptr, error);
    vsnprintf(text, sizeof(text), error, argptr);
    va_end(argptr);

    sys_fatalErrorShown = true;
    // Whoever started the process may never see the console window: a service manager or a
    // script reads the log and the standard error handle instead.
    Com_LogFatalError(text);
    HANDLE stdErr = GetStdHandle(STD_ERROR_HANDLE);
    if (stdErr && stdErr != INVALID_HANDLE_VALUE) {
        char line[4200];
        int len = snprintf(line, sizeof(line), "%s\n", text);
        if (len > (int)sizeof(line) - 1) len = (int)sizeof(line) - 1;
        DWORD written;
        WriteFile(stdErr, line, (DWORD)len, &written, NULL);
    }
    Sys_ConsoleAppend(text);
    Sys_ConsoleAppend("\n");
    Sys_ConsoleFlush();  // nothing printed may still wait while the process waits for the user
    Sys_ConsoleErrorText(text);
    Sys_ShowConsole(1, true);

    timeEndPeriod(1);
    IN_Shutdown();

    // Without a console window (no display) nobody could close it: leave at once.
    if (Sys_ConsoleExists()) {
        MSG msg;
        while (GetMessageA(&msg, NULL, 0, 0) > 0) {
            TranslateMessage(&msg);
            comForeignCall_t call;
            try {
                Com_CallForeign(&call, [&] { DispatchMessageA(&msg); });
            } catch (const comError_t &) {
                // the error is on screen already; keep showing it until the window is closed
            }
        }
    }
    Com_Quit_f();
}
