// The console window: a plain window beside the game window with the printed output, an input
// line whose typed lines become console events, and the copy, clear and quit buttons. It exists
// from the first moment of the process and shows the message of a fatal error at the end.
#include "win_local.h"

#include <mutex>
#include <stdio.h>

#define COPY_ID 1
#define QUIT_ID 2
#define CLEAR_ID 3

#define ERRORBOX_ID 10
#define EDIT_ID 100
#define INPUT_ID 101

#define CONSOLE_CLASS "V3 WinConsole"
#define CONSOLE_TITLE "Lumenvale console"
#define CONSOLE_STYLE (WS_POPUPWINDOW | WS_DLGFRAME | WS_MINIMIZEBOX)

#define MAX_APPEND_CHARS 16383   // longest text one append puts into the pane
#define MAX_CONVERTED 32768      // its converted form, terminator included
#define MAX_PANE_CHARS 32767     // past this total the pane starts again
// Under Wine every insertion into the pane costs tens of milliseconds however short it is: printed
// text waits and goes in together, at most this often (and at once before a fatal error's wait).
#define CONSOLE_UPDATE_MSEC 100
#define CONSOLE_LONG_LINE 1024  // characters of one line put in at once

typedef struct {
    HWND hWnd;
    HWND hwndBuffer;    // output pane
    HWND hwndInputLine;
    HWND hwndErrorBox;
    HWND hwndButtonCopy, hwndButtonClear, hwndButtonQuit;
    HFONT hfBufferFont;
    HBRUSH hbrEditBackground, hbrErrorBackground;
    WNDPROC SysInputLineWndProc;  // the edit control's own procedure

    int visLevel;  // 0 hidden, 1 shown, 2 minimized
    bool quitOnClose;
    bool blink;

    char consoleText[CONSOLE_LINE_CHARS];  // typed lines not yet taken, each ending in a newline
    char returnedText[CONSOLE_LINE_CHARS];
    char errorString[80];
    int totalChars;  // put into the pane or waiting for it since the pane was last emptied

    // Printed text not yet in the pane, converted; never longer than totalChars.
    char pending[MAX_CONVERTED];
    int pendingChars;
    bool pendingReplaces;  // the pane is emptied first: the total passed its limit meanwhile
    int lastUpdate;        // Sys_Milliseconds of the last insertion
    DWORD thread;          // the one that made the window and pumps its messages
} winConsole_t;

static winConsole_t s_wcd;
static std::mutex s_pendingLock;  // prints come from the render thread too

bool Sys_ConsoleExists(void) { return s_wcd.hWnd != NULL; }

HWND Sys_ConsoleWindow(void) { return s_wcd.hWnd; }

static void Sys_QueQuitCommand(void) {
    char *cmd = Z_CopyString("quit");
    Sys_QueEvent(0, SE_CONSOLE, 0, 0, (int)strlen(cmd) + 1, cmd);
}

static LRESULT Sys_ConsoleWndProcBody(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE:
        s_wcd.hbrEditBackground = CreateSolidBrush(RGB(0x00, 0x00, 0xB0));
        s_wcd.hbrErrorBackground = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
        SetTimer(hWnd, 1, 1000, NULL);
        break;

    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && s_wcd.hwndInputLine) SetFocus(s_wcd.hwndInputLine);
        {
            // a client remembers in viewlog whether its console window is minimized
            cvar_t *viewlog = Cvar_FindVar("viewlog");
            cvar_t *dedicated = Cvar_FindVar("dedicated");
            if (viewlog && dedicated && !dedicated->integer) {
                bool minimized = HIWORD(wParam) != 0;
                if (viewlog->integer == 1 && minimized) {
                    Cvar_Set("viewlog", "2");
                } else if (viewlog->integer == 2 && !minimized) {
                    Cvar_Set("viewlog", "1");
                }
            }
        }
        break;

    case WM_CLOSE: {
        cvar_t *dedicated = Cvar_FindVar("dedicated");
        if (s_wcd.hwndErrorBox) {
            // after a fatal error nobody takes console events any more: closing ends the process
            PostQuitMessage(0);
        } else if (dedicated && dedicated->integer) {
            Sys_QueQuitCommand();
        } else if (s_wcd.quitOnClose) {
            PostQuitMessage(0);
        } else {
            Sys_ShowConsole(0, false);
            Cvar_Set("viewlog", "0");
        }
        return 0;
    }

    case WM_CTLCOLORSTATIC:
        if ((HWND)lParam == s_wcd.hwndBuffer) {
            SetBkColor((HDC)wParam, RGB(0x00, 0x00, 0xB0));
            SetTextColor((HDC)wParam, RGB(0xff, 0xff, 0x00));
            return (LRESULT)s_wcd.hbrEditBackground;
        }
        if ((HWND)lParam == s_wcd.hwndErrorBox) {
            SetBkColor((HDC)wParam, RGB(0x80, 0x80, 0x80));
            SetTextColor((HDC)wParam, s_wcd.blink ? RGB(0xff, 0x00, 0x00) : RGB(0x00, 0x00, 0x00));
            return (LRESULT)s_wcd.hbrErrorBackground;
        }
        break;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case COPY_ID:
            Sys_ConsoleFlush();  // all that was printed, also what still waits
            SendMessageA(s_wcd.hwndBuffer, EM_SETSEL, 0, -1);
            SendMessageA(s_wcd.hwndBuffer, WM_COPY, 0, 0);
            break;
        case QUIT_ID:
            if (s_wcd.quitOnClose) {
                PostQuitMessage(0);
            } else {
                Sys_QueQuitCommand();
            }
            break;
        case CLEAR_ID: {
            std::lock_guard<std::mutex> guard(s_pendingLock);
            s_wcd.pendingChars = 0;
            s_wcd.pendingReplaces = false;
            s_wcd.totalChars = 0;
            SendMessageA(s_wcd.hwndBuffer, EM_SETSEL, 0, -1);
            SendMessageA(s_wcd.hwndBuffer, EM_REPLACESEL, FALSE, (LPARAM) "");
            UpdateWindow(s_wcd.hwndBuffer);
            break;
        }
        }
        break;

    case WM_TIMER:
        if (wParam == 1) {
            s_wcd.blink = !s_wcd.blink;
            if (s_wcd.hwndErrorBox) InvalidateRect(s_wcd.hwndErrorBox, NULL, FALSE);
        }
        break;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

static LRESULT CALLBACK Sys_ConsoleWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return Com_ForeignCallback<LRESULT>([&] { return Sys_ConsoleWndProcBody(hWnd, uMsg, wParam, lParam); });
}

static LRESULT Sys_InputLineProcBody(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_KILLFOCUS:
        if ((HWND)wParam == s_wcd.hWnd || (HWND)wParam == s_wcd.hwndErrorBox) {
            SetFocus(hWnd);
            return 0;
        }
        break;

    case WM_CHAR:
        if (wParam == 13) {
            char inputBuffer[1024];
            GetWindowTextA(s_wcd.hwndInputLine, inputBuffer, sizeof(inputBuffer));
            int pending = (int)strlen(s_wcd.consoleText);
            int room = 507 - pending;  // what the pending text still takes of a new line
            if (room > 0) V_strncpyz(s_wcd.consoleText + pending, inputBuffer, room + 1);
            V_strcat(s_wcd.consoleText, sizeof(s_wcd.consoleText), "\n");
            SetWindowTextA(s_wcd.hwndInputLine, "");

            char echo[sizeof(inputBuffer) + 3];
            Com_sprintf(echo, sizeof(echo), "]%s\n", inputBuffer);
            Sys_Print(echo);
            return 0;
        }
        break;
    }
    return CallWindowProcA(s_wcd.SysInputLineWndProc, hWnd, uMsg, wParam, lParam);
}

static LRESULT CALLBACK Sys_InputLineProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return Com_ForeignCallback<LRESULT>([&] { return Sys_InputLineProcBody(hWnd, uMsg, wParam, lParam); });
}

static HWND Sys_CreateControl(const char *cls, DWORD style, int x, int y, int w, int h, int id) {
    return CreateWindowA(cls, NULL, WS_CHILD | WS_VISIBLE | style, x, y, w, h, s_wcd.hWnd,
                         (HMENU)(INT_PTR)id, g_wv.hInstance, NULL);
}

void Sys_CreateConsole(void) {
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = Sys_ConsoleWndProc;
    wc.hInstance = g_wv.hInstance;
    wc.hIcon = LoadIconA(g_wv.hInstance, MAKEINTRESOURCEA(1));
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(INT_PTR)COLOR_WINDOW;
    wc.lpszClassName = CONSOLE_CLASS;
    if (!RegisterClassA(&wc)) return;

    RECT rect = {0, 0, 540, 450};
    AdjustWindowRect(&rect, CONSOLE_STYLE, FALSE);

    HDC hDC = GetDC(GetDesktopWindow());
    int swidth = GetDeviceCaps(hDC, HORZRES);
    int sheight = GetDeviceCaps(hDC, VERTRES);
    ReleaseDC(GetDesktopWindow(), hDC);

    int width = rect.right - rect.left + 1;
    int height = rect.bottom - rect.top + 1;
    s_wcd.hWnd = CreateWindowExA(0, CONSOLE_CLASS, CONSOLE_TITLE, CONSOLE_STYLE, (swidth - 600) / 2,
                                 (sheight - 450) / 2, width, height, NULL, NULL, g_wv.hInstance, NULL);
    if (!s_wcd.hWnd) return;

    hDC = GetDC(s_wcd.hWnd);
    int nHeight = -MulDiv(8, GetDeviceCaps(hDC, LOGPIXELSY), 72);
    s_wcd.hfBufferFont = CreateFontA(nHeight, 0, 0, 0, FW_LIGHT, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_MODERN | FIXED_PITCH, "Courier New");
    ReleaseDC(s_wcd.hWnd, hDC);

    s_wcd.hwndInputLine = Sys_CreateControl("edit", WS_BORDER | ES_LEFT | ES_AUTOHSCROLL, 6, 400, 528, 20, INPUT_ID);
    s_wcd.hwndButtonCopy = Sys_CreateControl("button", BS_DEFPUSHBUTTON, 5, 425, 72, 24, COPY_ID);
    SendMessageA(s_wcd.hwndButtonCopy, WM_SETTEXT, 0, (LPARAM) "copy");
    s_wcd.hwndButtonClear = Sys_CreateControl("button", BS_DEFPUSHBUTTON, 82, 425, 72, 24, CLEAR_ID);
    SendMessageA(s_wcd.hwndButtonClear, WM_SETTEXT, 0, (LPARAM) "clear");
    s_wcd.hwndButtonQuit = Sys_CreateControl("button", BS_DEFPUSHBUTTON, 462, 425, 72, 24, QUIT_ID);
    SendMessageA(s_wcd.hwndButtonQuit, WM_SETTEXT, 0, (LPARAM) "quit");

    s_wcd.hwndBuffer = Sys_CreateControl(
        "edit", WS_VSCROLL | WS_BORDER | ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, 6, 40, 526, 354, EDIT_ID);
    SendMessageA(s_wcd.hwndBuffer, WM_SETFONT, (WPARAM)s_wcd.hfBufferFont, 0);
    // the system's default limit (30000) is below the pane's own restart point: it would drop output
    SendMessageA(s_wcd.hwndBuffer, EM_SETLIMITTEXT, 2 * MAX_CONVERTED, 0);

    s_wcd.SysInputLineWndProc =
        (WNDPROC)SetWindowLongPtrA(s_wcd.hwndInputLine, GWLP_WNDPROC, (LONG_PTR)Sys_InputLineProc);
    SendMessageA(s_wcd.hwndInputLine, WM_SETFONT, (WPARAM)s_wcd.hfBufferFont, 0);

    ShowWindow(s_wcd.hWnd, SW_SHOWDEFAULT);
    UpdateWindow(s_wcd.hWnd);
    SetForegroundWindow(s_wcd.hWnd);
    SetFocus(s_wcd.hwndInputLine);
    s_wcd.visLevel = 1;
    s_wcd.thread = GetCurrentThreadId();
}

void Sys_DestroyConsole(void) {
    if (!s_wcd.hWnd) return;
    ShowWindow(s_wcd.hWnd, SW_HIDE);
    CloseWindow(s_wcd.hWnd);
    DestroyWindow(s_wcd.hWnd);
    s_wcd.hWnd = NULL;
}

void Sys_ShowConsole(int visLevel, bool quitOnClose) {
    s_wcd.quitOnClose = quitOnClose;
    if (visLevel == s_wcd.visLevel) return;
    s_wcd.visLevel = visLevel;
    if (!s_wcd.hWnd) return;

    switch (visLevel) {
    case 0:
        ShowWindow(s_wcd.hWnd, SW_HIDE);
        break;
    case 1:
        ShowWindow(s_wcd.hWnd, SW_SHOWNORMAL);
        Sys_ConsoleFlush();
        SendMessageA(s_wcd.hwndBuffer, EM_LINESCROLL, 0, 0xffff);
        break;
    case 2:
        ShowWindow(s_wcd.hWnd, SW_MINIMIZE);
        break;
    default:
        Sys_FatalError("Invalid visLevel %d sent to Sys_ShowConsole\n", visLevel);
    }
}

int Sys_ConsoleConvertText(const char *text, char *out, int outSize) {
    int len = (int)strlen(text);
    if (len > MAX_APPEND_CHARS) text += len - MAX_APPEND_CHARS;

    int n = 0;
    while (*text && n < outSize - 1) {
        if (text[0] == '\n' && text[1] == '\r') {
            if (n + 2 > outSize - 1) break;
            out[n++] = '\r';
            out[n++] = '\n';
            text += 2;
        } else if (text[0] == '\r' || text[0] == '\n') {
            if (n + 2 > outSize - 1) break;
            out[n++] = '\r';
            out[n++] = '\n';
            text++;
        } else if (text[0] == '^' && text[1] && text[1] != '^') {
            text += 2;  // a colour code: the pane has one colour
        } else {
            out[n++] = *text++;
        }
    }
    out[n] = 0;
    return n;
}

void Sys_ConsoleAppend(const char *text) {
    static char buffer[MAX_CONVERTED];
    bool update;
    {
        std::lock_guard<std::mutex> guard(s_pendingLock);
        int n = Sys_ConsoleConvertText(text, buffer, sizeof(buffer));
        if (!s_wcd.hWnd) return;

        s_wcd.totalChars += n;
        if (s_wcd.totalChars > MAX_PANE_CHARS) {
            // the new text replaces everything, also what still waits
            s_wcd.pendingReplaces = true;
            s_wcd.pendingChars = 0;
            s_wcd.totalChars = n;
        }
        memcpy(s_wcd.pending + s_wcd.pendingChars, buffer, (size_t)n + 1);
        s_wcd.pendingChars += n;
        // the pane belongs to the window's thread: another one only leaves its text waiting
        update = GetCurrentThreadId() == s_wcd.thread && Sys_Milliseconds() - s_wcd.lastUpdate >= CONSOLE_UPDATE_MSEC;
    }
    if (update) Sys_ConsoleFlush();
}

void Sys_ConsoleFlush(void) {
    char text[MAX_CONVERTED];  // not static: a fatal error on another thread may flush meanwhile
    bool replaces;
    {
        std::lock_guard<std::mutex> guard(s_pendingLock);
        if (!s_wcd.hWnd || (!s_wcd.pendingChars && !s_wcd.pendingReplaces)) return;
        memcpy(text, s_wcd.pending, (size_t)s_wcd.pendingChars + 1);
        replaces = s_wcd.pendingReplaces;
        s_wcd.pendingChars = 0;
        s_wcd.pendingReplaces = false;
        s_wcd.pending[0] = 0;
    }
    if (replaces) SendMessageA(s_wcd.hwndBuffer, EM_SETSEL, 0, -1);
    // Whole lines go in together; a line longer than CONSOLE_LONG_LINE goes in by parts, since the
    // pane's time for one insertion grows faster than the length of the longest line in it.
    char *piece = text;
    while (*piece) {
        int n = 0, lines = 0;  // lines: the length of the whole lines scanned
        while (piece[n] && n - lines < CONSOLE_LONG_LINE) {
            if (piece[n++] == '\n') lines = n;
        }
        if (piece[n] && lines) n = lines;
        char saved = piece[n];
        piece[n] = 0;
        SendMessageA(s_wcd.hwndBuffer, EM_LINESCROLL, 0, 0xffff);
        SendMessageA(s_wcd.hwndBuffer, EM_SCROLLCARET, 0, 0);
        SendMessageA(s_wcd.hwndBuffer, EM_REPLACESEL, 0, (LPARAM)piece);
        piece[n] = saved;
        piece += n;
    }
    s_wcd.lastUpdate = Sys_Milliseconds();
}

void Sys_ConsoleUpdate(void) {
    if (Sys_Milliseconds() - s_wcd.lastUpdate >= CONSOLE_UPDATE_MSEC) Sys_ConsoleFlush();
}

void Sys_ConsoleErrorText(const char *text) {
    V_strncpyz(s_wcd.errorString, text, sizeof(s_wcd.errorString));
    if (!s_wcd.hWnd || s_wcd.hwndErrorBox) return;  // the field goes on showing the first error

    s_wcd.hwndErrorBox = Sys_CreateControl("static", SS_SUNKEN, 6, 5, 526, 30, ERRORBOX_ID);
    SendMessageA(s_wcd.hwndErrorBox, WM_SETFONT, (WPARAM)s_wcd.hfBufferFont, 0);
    SetWindowTextA(s_wcd.hwndErrorBox, s_wcd.errorString);

    DestroyWindow(s_wcd.hwndInputLine);  // nothing more can be typed
    s_wcd.hwndInputLine = NULL;
}

char *Sys_TakeConsoleLine(void) {
    if (!s_wcd.consoleText[0]) return NULL;
    V_strncpyz(s_wcd.returnedText, s_wcd.consoleText, sizeof(s_wcd.returnedText));
    s_wcd.consoleText[0] = 0;
    return s_wcd.returnedText;
}
