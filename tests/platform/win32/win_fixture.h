// Helpers of the tests that run against the real Windows platform layer: bringing the common core
// up without any stand-in, capturing what Com_Printf prints, finding out whether windows can be
// made (a display exists), and starting the real vrell3.exe in a base folder of its own.
#pragma once

#include "platform/win32/win_local.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Zones, cvars and commands, once per test program.
inline void Win_InitCore(void) {
    static bool done;
    if (done) return;
    done = true;
    Com_InitSmallZoneMemory();
    Cvar_Init();
    Cbuf_Init();
    Com_InitZoneMemory();
    Cmd_Init();
}

// Everything Com_Printf prints while one lives.
class Win_PrintCapture {
public:
    Win_PrintCapture() {
        text().clear();
        Com_BeginRedirect(buffer_, sizeof(buffer_), Flush);
    }
    ~Win_PrintCapture() { Com_EndRedirect(); }
    std::string Take() {
        Com_EndRedirect();
        std::string out = text();
        text().clear();
        Com_BeginRedirect(buffer_, sizeof(buffer_), Flush);
        return out;
    }

private:
    static std::string &text() {
        static std::string t;
        return t;
    }
    static void Flush(char *b) { text() += b; }
    char buffer_[8192];
};

// True when the window system can show windows here (under Wine: an X display exists).
inline bool Win_HaveDisplay(void) {
    static int have = -1;
    if (have < 0) {
        HWND probe = CreateWindowExA(0, "static", "probe", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
        have = probe != NULL;
        if (probe) DestroyWindow(probe);
    }
    return have == 1;
}

// Under Wine on a display without a window manager (the tests' Xvfb), showing or hiding a managed
// window waits two seconds for a manager that never answers. Windows of the named program are made
// unmanaged there, through Wine's per-program setting; on Windows this does nothing.
inline void Win_UnmanagedWindowsUnderWine(const char *program) {
    if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) return;
    std::string key = std::string("Software\\Wine\\AppDefaults\\") + program + "\\X11 Driver";
    HKEY h;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL, &h, NULL) != ERROR_SUCCESS) return;
    RegSetValueExA(h, "Managed", 0, REG_SZ, (const BYTE *)"N", 2);
    RegCloseKey(h);
}

inline std::string Win_ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

inline void Win_WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The folder of the running test program, where the build also puts vrell3.exe.
inline std::string Win_ProgramFolder(void) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    std::string p(path, n);
    return p.substr(0, p.find_last_of("\\/"));
}

inline void Win_RemoveTree(const std::string &path) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name == "." || name == "..") continue;
            std::string full = path + "\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                Win_RemoveTree(full);
            } else {
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
}

// A fresh folder <program folder>\name (with basev3 inside), emptied first.
inline std::string Win_MakeBase(const std::string &name) {
    std::string base = Win_ProgramFolder() + "\\" + name;
    Win_RemoveTree(base);
    CreateDirectoryA(base.c_str(), NULL);
    CreateDirectoryA((base + "\\basev3").c_str(), NULL);
    return base;
}

struct winConsoleSearch_t {
    DWORD pid;
    HWND found;
};

inline BOOL CALLBACK Win_ConsoleSearch(HWND h, LPARAM p) {
    winConsoleSearch_t *s = (winConsoleSearch_t *)p;
    DWORD owner = 0;
    char cls[64];
    GetWindowThreadProcessId(h, &owner);
    if (owner == s->pid && GetClassNameA(h, cls, sizeof(cls)) && !strcmp(cls, "V3 WinConsole")) {
        s->found = h;
        return FALSE;
    }
    return TRUE;
}

// Console window of a process: the top-level window of class "V3 WinConsole" it owns.
inline HWND Win_FindConsole(DWORD pid) {
    winConsoleSearch_t s = {pid, NULL};
    EnumWindows(Win_ConsoleSearch, (LPARAM)&s);
    return s.found;
}

inline std::string Win_WindowText(HWND h) {
    char text[65536];
    LRESULT n = SendMessageA(h, WM_GETTEXT, sizeof(text), (LPARAM)text);
    return std::string(text, n > 0 ? (size_t)n : 0);
}

// A running vrell3.exe started in base with the given engine arguments.
class Win_Engine {
public:
    // stderrPath: a file that becomes the process's standard error handle, as a script's redirection.
    // withoutDisplay: the process gets no DISPLAY, so under Wine it can make no window.
    Win_Engine(const std::string &base, const std::string &args, const std::string &stderrPath = "",
               bool withoutDisplay = false)
        : base_(base) {
        std::string cmd = "\"" + Win_ProgramFolder() + "\\vrell3.exe\" " + args;
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back(0);
        STARTUPINFOA si;
        memset(&si, 0, sizeof(si));
        si.cb = sizeof(si);
        HANDLE stdErr = INVALID_HANDLE_VALUE;
        if (!stderrPath.empty()) {
            SECURITY_ATTRIBUTES inherit = {sizeof(inherit), NULL, TRUE};
            stdErr = CreateFileA(stderrPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdError = stdErr;
        }
        std::vector<char> environment;
        if (withoutDisplay) environment = EnvironmentWithout("DISPLAY=");
        memset(&pi_, 0, sizeof(pi_));
        started_ = CreateProcessA(NULL, line.data(), NULL, NULL, stdErr != INVALID_HANDLE_VALUE, 0,
                                  environment.empty() ? NULL : environment.data(), base.c_str(), &si, &pi_) != 0;
        if (stdErr != INVALID_HANDLE_VALUE) CloseHandle(stdErr);
    }
    ~Win_Engine() {
        if (!started_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    bool Started() const { return started_; }
    DWORD Pid() const { return pi_.dwProcessId; }

    // The exit code, or -1 when the process still runs after msec.
    long Wait(DWORD msec = 60000) {
        if (!started_ || WaitForSingleObject(pi_.hProcess, msec) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return (long)code;
    }
    bool Running() const { return started_ && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

    // Its console window, waiting up to msec for it to appear.
    HWND Console(DWORD msec = 20000) {
        for (DWORD waited = 0; waited < msec; waited += 50) {
            HWND h = Win_FindConsole(pi_.dwProcessId);
            if (h) return h;
            if (!Running()) return NULL;
            Sleep(50);
        }
        return NULL;
    }

    std::string Log() const { return Win_ReadFile(base_ + "\\basev3\\vconsole.log"); }

    // Waits until the log holds text (the engine flushes every line with logfile 2).
    bool WaitForLog(const std::string &text, DWORD msec = 20000) {
        for (DWORD waited = 0; waited < msec; waited += 50) {
            if (Log().find(text) != std::string::npos) return true;
            if (!Running()) return Log().find(text) != std::string::npos;
            Sleep(50);
        }
        return false;
    }

private:
    // This process's environment block without the variable that starts with prefix.
    static std::vector<char> EnvironmentWithout(const char *prefix) {
        std::vector<char> block;
        char *strings = GetEnvironmentStringsA();
        for (const char *v = strings; *v; v += strlen(v) + 1) {
            if (!_strnicmp(v, prefix, strlen(prefix))) continue;
            block.insert(block.end(), v, v + strlen(v) + 1);
        }
        FreeEnvironmentStringsA(strings);
        block.push_back(0);
        if (block.size() == 1) block.push_back(0);  // an empty block still ends in two terminators
        return block;
    }

    std::string base_;
    PROCESS_INFORMATION pi_;
    bool started_;
};

inline size_t Win_Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}
