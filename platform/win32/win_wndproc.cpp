// The game window's procedure. Not built yet: no game window exists, and the procedure only
// gives every message to the system's default handling.
#include "win_local.h"

LRESULT CALLBACK Sys_MainWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}
