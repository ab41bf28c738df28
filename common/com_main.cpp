// The spine of the engine: start-up of every subsystem in its fixed order (Com_Init), one pass of
// the main loop (Com_Frame), the frame-time rules, the start-up command lines split from the
// process command line, "quit" and the developer test commands. The event loop is events.cpp.
#include "common.h"

#include "../client/client.h"
#include "../collision/collision.h"
#include "../server/server.h"
#include "../vm/vm.h"

#include <stdlib.h>

#define VERSION_ENGINE "Tarn 1.33+lu"
#define VERSION_PLATFORM "win_msvc-x86"
#define VERSION_DATE "Jan 20 2009"

int com_frameTime;
int com_frameDelta;
int com_frameCount;
int com_gameMsec, com_frontEndMsec, com_backEndMsec;
bool com_initComplete;

cvar_t *com_dedicated, *com_viewlog, *com_speeds, *com_dropsim, *com_sv_running, *com_cl_running;
cvar_t *com_developer, *com_timescale, *com_fixedtime, *com_cameraMode, *com_maxfps, *com_timedemo;
static cvar_t *com_altivec, *com_showtrace, *com_introPlayed;

static char *com_startupLines[MAX_CONSOLE_LINES];
static int com_startupLineCount;

// == start-up command lines

void Com_ParseCommandLine(char *commandLine) {
    bool inQuotes = false;
    com_startupLines[0] = commandLine;
    com_startupLineCount = 1;
    for (; *commandLine; commandLine++) {
        if (*commandLine == '"') inQuotes = !inQuotes;
        bool split = (*commandLine == '+' && !inQuotes) || *commandLine == '\n' || *commandLine == '\r';
        if (!split) continue;
        if (com_startupLineCount == MAX_CONSOLE_LINES) return;  // the rest stays in the last line
        com_startupLines[com_startupLineCount++] = commandLine + 1;
        *commandLine = 0;
    }
}

int Com_StartupLineCount(void) { return com_startupLineCount; }

const char *Com_StartupLine(int i) {
    return (i >= 0 && i < com_startupLineCount) ? com_startupLines[i] : NULL;
}

bool Com_SafeMode(void) {
    for (int i = 0; i < com_startupLineCount; i++) {
        Cmd_TokenizeString(com_startupLines[i]);
        if (!V_stricmp(Cmd_Argv(0), "safe") || !V_stricmp(Cmd_Argv(0), "cvar_restart")) {
            com_startupLines[i][0] = 0;
            return true;
        }
    }
    return false;
}

// Only plain "set" lines: they must exist before the configuration files and the subsystems read
// them; "seta" and its siblings run with the other start-up commands.
void Com_StartupVariable(const char *match) {
    for (int i = 0; i < com_startupLineCount; i++) {
        Cmd_TokenizeString(com_startupLines[i]);
        if (strcmp(Cmd_Argv(0), "set")) continue;
        const char *name = Cmd_Argv(1);
        if (match && strcmp(name, match)) continue;
        Cvar_Set(name, Cmd_Argv(2));
        cvar_t *cv = Cvar_Get(name, "", 0);
        cv->flags |= CVAR_USER_CREATED;
    }
}

bool Com_AddStartupCommands(void) {
    bool added = false;
    for (int i = 0; i < com_startupLineCount; i++) {
        const char *line = com_startupLines[i];
        if (!line || !line[0]) continue;
        if (V_stricmpn(line, "set", 3)) added = true;
        Cbuf_AddText(line);
        Cbuf_AddText("\n");
    }
    return added;
}

// == frame time

int Com_ModifyMsec(int msec) {
    if (com_fixedtime->integer) {
        msec = com_fixedtime->integer;
    } else if (com_timescale->value) {
        msec = (int)(msec * com_timescale->value);
    } else if (com_cameraMode->integer) {
        msec = (int)(msec * com_timescale->value);
    }

    // A zero timescale may pause time; any other keeps it moving.
    if (msec < 1 && com_timescale->value) msec = 1;

    int clampTime;
    if (com_dedicated->integer) {
        if (com_sv_running->integer && msec > 500) Com_Printf("Hitch warning: %i msec frame time\n", msec);
        clampTime = 5000;
    } else if (!com_sv_running->integer) {
        clampTime = 5000;
    } else {
        clampTime = 200;  // a local server must not jump far ahead of its client
    }
    return msec > clampTime ? clampTime : msec;
}

// == commands

void Com_Quit_f(void) {
    // Inside the error path the subsystems may be half torn down: leave at once.
    if (!com_errorActive) {
        SV_Shutdown("Server quit");
        CL_Shutdown();
        Com_Shutdown();
        FS_Shutdown(true);
    }
    Sys_Quit();
}

static void Com_Error_f(void) {
    if (Cmd_Argc() > 1) Com_Error(ERR_DROP, "Testing drop error");
    Com_Error(ERR_FATAL, "Testing fatal error");
}

static void Com_Crash_f(void) {
    volatile int *nowhere = NULL;
    *nowhere = 0x12345678;
}

static void Com_Freeze_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("freeze <seconds>\n");
        return;
    }
    int msec = (int)(atof(Cmd_Argv(1)) * 1000);
    int start = Com_Milliseconds();
    while (Com_Milliseconds() - start < msec) {
    }
}

// == console window

// viewlog is a user cvar: a level the console window does not know is refused here instead of
// ending the program in Sys_ShowConsole.
static void Com_ShowConsoleForViewlog(void) {
    int level = com_viewlog->integer;
    if (level < 0 || level > 2) {
        Com_Printf("^3WARNING: viewlog %i ignored, use 0, 1 or 2\n", level);
        return;
    }
    Sys_ShowConsole(level, false);
}

void Com_DetectAltivec(void) {
    static int altivec = -1;  // the platform's answer, asked once
    if (!com_altivec->integer) return;
    if (altivec == -1) altivec = Sys_AltivecAvailable() ? 1 : 0;
    if (!altivec) Cvar_Set("com_altivec", "0");
}

// == start-up

static void Com_InitCoreCvars(void) {
    com_altivec = Cvar_Get("com_altivec", "1", CVAR_ARCHIVE);
    com_maxfps = Cvar_Get("com_maxfps", "85", CVAR_ARCHIVE);
    Cvar_Get("com_blood", "1", CVAR_ARCHIVE);
    com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
    Cvar_Get("logfile", "0", CVAR_TEMP);
    com_timescale = Cvar_Get("timescale", "1", CVAR_CHEAT | CVAR_SYSTEMINFO);
    com_fixedtime = Cvar_Get("fixedtime", "0", CVAR_CHEAT);
    com_showtrace = Cvar_Get("com_showtrace", "0", CVAR_CHEAT);
    com_dropsim = Cvar_Get("com_dropsim", "0", CVAR_CHEAT);
    com_viewlog = Cvar_Get("viewlog", "0", CVAR_CHEAT);
    com_speeds = Cvar_Get("com_speeds", "0", 0);
    com_timedemo = Cvar_Get("timedemo", "0", CVAR_CHEAT);
    com_cameraMode = Cvar_Get("com_cameraMode", "0", CVAR_CHEAT);
    Cvar_Get("cl_paused", "0", CVAR_ROM);
    Cvar_Get("sv_paused", "0", CVAR_ROM);
    Cvar_Get("cl_packetdelay", "0", CVAR_CHEAT);
    Cvar_Get("sv_packetdelay", "0", CVAR_CHEAT);
    com_sv_running = Cvar_Get("sv_running", "0", CVAR_ROM);
    com_cl_running = Cvar_Get("cl_running", "0", CVAR_ROM);
    Cvar_Get("com_buildScript", "0", 0);
    com_introPlayed = Cvar_Get("com_introplayed", "0", CVAR_ARCHIVE);
}

static void Com_InitSteps(char *commandLine) {
    Com_InitPushEvent();

    Com_InitSmallZoneMemory();
    Cvar_Init();
    Com_ParseCommandLine(commandLine);
    Cbuf_Init();
    Com_InitZoneMemory();
    Cmd_Init();

    // developer again so that it carries its command-line value before anything else prints
    Com_StartupVariable(NULL);
    Com_StartupVariable("developer");

    CL_InitKeyCommands();
    FS_InitFilesystem();
    Com_InitJournaling();

    Cbuf_AddText("exec default.cfg\n");
    if (!Com_SafeMode()) Cbuf_AddText("exec v3config.cfg\n");
    Cbuf_AddText("exec autoexec.cfg\n");
    Cbuf_Execute();

    // the command line wins over the configuration files
    Com_StartupVariable(NULL);

    com_dedicated = Cvar_Get("dedicated", "0", CVAR_LATCH);
    Com_InitHunkMemory();

    // only changes from now on make the configuration worth writing
    cvar_changedFlags &= ~CVAR_ARCHIVE;

    Com_InitCoreCvars();
    if (com_dedicated->integer && !com_viewlog->integer) Cvar_Set("viewlog", "1");

    if (com_developer->integer) {
        Cmd_AddCommand("error", Com_Error_f);
        Cmd_AddCommand("crash", Com_Crash_f);
        Cmd_AddCommand("freeze", Com_Freeze_f);
    }
    Cmd_AddCommand("quit", Com_Quit_f);
    Cmd_AddCommand("changeVectors", MSG_ReportChangeVectors_f);
    Cmd_AddCommand("writeconfig", Com_WriteConfig_f);

    Cvar_Get("version", VERSION_ENGINE " " VERSION_PLATFORM " " VERSION_DATE, CVAR_ROM | CVAR_SERVERINFO);

    Sys_Init();
    Netchan_Init(Com_Milliseconds() & 0xffff);
    VM_Init();
    SV_Init();

    com_dedicated->modified = false;
    if (!com_dedicated->integer) {
        CL_Init();
        Com_ShowConsoleForViewlog();
    }

    com_frameTime = Com_Milliseconds();

    if (!Com_AddStartupCommands() && !com_dedicated->integer) {
        Cbuf_AddText("cinematic zrlogo.RoQ\n");
        if (!com_introPlayed->integer) {
            Cvar_Set(com_introPlayed->name, "1");
            Cvar_Set("nextmap", "cinematic intro.RoQ");
        }
    }

    Cvar_Set("r_uiFullScreen", "1");
    CL_StartHunkUsers();
    Cvar_Set("ui_singlePlayerActive", "0");

    com_initComplete = true;

    if (com_altivec->integer) Com_DetectAltivec();

    Com_Printf("--- Common Initialization Complete ---\n");
}

void Com_Init(char *commandLine) {
    Com_Printf("%s %s %s\n", VERSION_ENGINE, VERSION_PLATFORM, VERSION_DATE);
    try {
        Com_InitSteps(commandLine);
    } catch (const comError_t &) {
        Sys_FatalError("Error during initialization");
    }
}

// == the frame

static void Com_FrameSteps(void) {
    static int lastTime;  // the previous frame's com_frameTime
    int timeBeforeFirstEvents = 0, timeBeforeServer = 0, timeBeforeEvents = 0, timeBeforeClient = 0, timeAfter = 0;

    Com_WriteConfiguration();

    if (com_viewlog->modified) {
        if (!com_dedicated->integer) Com_ShowConsoleForViewlog();
        com_viewlog->modified = false;
    }

    if (com_speeds->integer) timeBeforeFirstEvents = Sys_Milliseconds();

    int minMsec = 1;
    if (!com_dedicated->integer && com_maxfps->integer > 0 && !com_timedemo->integer) {
        minMsec = 1000 / com_maxfps->integer;
    }

    // Wait by pulling events, so input and packets keep flowing while the frame waits.
    int msec;
    do {
        com_frameTime = Com_EventLoop();
        if (lastTime > com_frameTime) lastTime = com_frameTime;  // the clock went back
        msec = com_frameTime - lastTime;
    } while (msec < minMsec);

    Cbuf_Execute();

    if (com_altivec->modified) {
        Com_DetectAltivec();
        com_altivec->modified = false;
    }

    lastTime = com_frameTime;
    com_frameDelta = msec;
    msec = Com_ModifyMsec(msec);

    if (com_speeds->integer) timeBeforeServer = Sys_Milliseconds();
    SV_Frame(msec);

    if (com_dedicated->modified) {
        Cvar_Get("dedicated", "0", 0);  // applies the latched value
        com_dedicated->modified = false;
        if (com_dedicated->integer) {
            CL_Shutdown();
            Sys_ShowConsole(1, true);
        } else {
            CL_Init();
            Com_ShowConsoleForViewlog();
        }
    }

    if (!com_dedicated->integer) {
        if (com_speeds->integer) timeBeforeEvents = Sys_Milliseconds();
        Com_EventLoop();  // delivers what the server just sent over the loopback
        Cbuf_Execute();
        if (com_speeds->integer) timeBeforeClient = Sys_Milliseconds();
        CL_Frame(msec);
        if (com_speeds->integer) timeAfter = Sys_Milliseconds();
    } else if (com_speeds->integer) {
        // no client part: its stamps close the server part, so the line reports the server alone
        timeBeforeEvents = timeBeforeClient = timeAfter = Sys_Milliseconds();
    }

    if (com_speeds->integer) {
        int all = timeAfter - timeBeforeServer;
        int sv = timeBeforeEvents - timeBeforeServer - com_gameMsec;
        int ev = (timeBeforeServer - timeBeforeFirstEvents) + (timeBeforeClient - timeBeforeEvents);
        int cl = timeAfter - timeBeforeClient - com_frontEndMsec - com_backEndMsec;
        Com_Printf("frame:%i all:%3i sv:%3i ev:%3i cl:%3i gm:%3i rf:%3i bk:%3i\n", com_frameCount, all, sv, ev, cl,
                   com_gameMsec, com_frontEndMsec, com_backEndMsec);
    }

    if (com_showtrace->integer) {
        Com_Printf("%4i traces  (%ib %ip) %4i points\n", c_traces, c_brush_traces, c_patch_traces, c_pointcontents);
        c_traces = 0;
        c_brush_traces = 0;
        c_patch_traces = 0;
        c_pointcontents = 0;
    }

    com_frameCount++;
}

void Com_Frame(void) {
    try {
        Com_FrameSteps();
    } catch (const comError_t &) {
        // the error path has ended the game; the next frame starts normally
    }
}
