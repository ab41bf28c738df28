// The process entry point: keeps the instance, copies the command line, brings the console window
// and the common start-up up, opens the sockets, and runs the frame loop for the rest of the run.
// The process ends only in Sys_Quit (win_init.cpp).
#include "win_local.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int) {
    static char sys_cmdline[MAX_STRING_CHARS];  // Com_Init splits it in place and keeps pointers into it

    if (hPrevInstance) return 0;

    g_wv.hInstance = hInstance;
    V_strncpyz(sys_cmdline, lpCmdLine ? lpCmdLine : "", sizeof(sys_cmdline));

    Sys_CreateConsole();  // every later print has somewhere to go
    SetErrorMode(SEM_FAILCRITICALERRORS);
    Sys_Milliseconds();  // the zero point of the engine clock

    Com_Init(sys_cmdline);
    NET_Init();  // only now: the network cvars of the configuration files and command line apply

    Com_Printf("Working directory: %s\n", Sys_Cwd());

    if (!com_dedicated->integer && !com_viewlog->integer) Sys_ShowConsole(0, false);

    for (;;) {
        if (g_wv.isMinimized || (com_dedicated && com_dedicated->integer)) Sleep(5);
        IN_Frame();
        Com_Frame();
        Sys_ConsoleUpdate();  // the frame's prints reach the console window together
    }
}
