// Stand-ins for the client's keys, console and screen until they are built: the least the
// connection, user-command and module code needs of them. Keys do nothing, the console keeps no
// text, and the screen draws only what the modules draw between the frame's begin and end.
#include "client.h"

// == keys
void CL_KeyEvent(int, int, int) {}
void CL_CharEvent(int) {}
void Key_ClearStates(void) {}
int Key_GetCatcher(void) { return cls.keyCatchers; }
bool Key_AnyDown(void) { return false; }

// == console
void CL_ConsolePrint(const char *) {}
void Con_Init(void) {}
void Con_Close(void) { cls.keyCatchers &= ~KEYCATCHER_CONSOLE; }
void Con_ClearNotify(void) {}
void Con_RunConsole(void) {}
void Con_SetLineWidth(int) {}

// == screen
void SCR_Init(void) {}
void SCR_DebugGraph(float, int) {}

void SCR_UpdateScreen(void) {
    static bool recursive;  // a module may ask for a redraw while it is drawing
    if (!cls.rendererStarted || !re.BeginFrame || recursive) return;
    struct guard_t {
        guard_t() { recursive = true; }
        ~guard_t() { recursive = false; }
    } guard;  // an error unwinding out of a module's drawing clears it too
    re.BeginFrame(0);
    switch (cls.state) {
    case CONN_DISCONNECTED:
        if (uivm) VM_Call(uivm, UI_REFRESH, cls.realtime);
        break;
    case CONN_CONNECTING:
    case CONN_CHALLENGING:
    case CONN_CONNECTED:
    case CONN_LOADING:
    case CONN_PRIMED:
        if (uivm) VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, 0);
        break;
    case CONN_ACTIVE:
        if (cgvm) CL_CGameRendering(0);
        break;
    default:
        break;
    }
    re.EndFrame(&com_frontEndMsec, &com_backEndMsec);
}

// == cinematics and video capture
void CIN_CloseAllVideos(void) {}
bool CL_VideoRecording(void) { return false; }
void CL_WriteAVIAudioFrame(const byte *, int) {}
