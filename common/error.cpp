// The error path: one routine with a level decides whether the game ends (drop levels, unwinding
// to the frame's recovery point) or the program ends (fatal), and carries errors over frames that
// are not the engine's own C++.
#include "common.h"

#include "../client/client.h"
#include "../server/server.h"

#include <stdarg.h>
#include <stdio.h>

bool com_errorActive;
char com_errorMessage[4096];
comForeignCall_t *com_foreignCall;

static int com_errorTolerated;  // calls inside the error path whose own errors end only them
static bool com_errorSeen;  // the program's first error follows nothing, whatever the clock says
static int com_lastErrorTime;
static int com_errorCount;  // errors in quick succession

void Com_ForeignUnwind(const comError_t &error) {
    comForeignCall_t *call = com_foreignCall;
    if (!call) throw error;
    call->error = error;
    longjmp(call->env, 1);
}

// Drop and disconnect levels: end the game, keep the program.
static V_NORETURN void Com_Unwind(int level) {
    CL_Disconnect(true);
    CL_FlushMemory();
    FS_PureServerSetLoadedPaks("", "");
    com_errorActive = false;
    throw comError_t{level};
}

void Com_CallDuringError(void (*call)(void *), void *context) {
    if (!com_errorActive) {
        call(context);
        return;
    }
    struct tolerated_t {
        tolerated_t() { com_errorTolerated++; }
        ~tolerated_t() { com_errorTolerated--; }  // a fatal error leaves by the test platform's throw
    } tolerated;
    try {
        call(context);
    } catch (const comError_t &) {
    }
}

void Com_Error(int level, const char *fmt, ...) {
    if (com_errorActive && com_errorTolerated > 0 && level != ERR_FATAL) {
        // the first error's message and the burst count stay the first error's
        char message[1024];
        va_list argptr;
        va_start(argptr, fmt);
        vsnprintf(message, sizeof(message), fmt, argptr);
        va_end(argptr);
        Com_Printf("ERROR while ending after an error: %s\n", message);
        throw comError_t{level};
    }

    cvar_t *buildScript = Cvar_FindVar("com_buildScript");
    if (buildScript && buildScript->integer) level = ERR_FATAL;

    // A drop error repeated every frame must not loop for ever: the fifth of a burst is fatal.
    int currentTime = Sys_Milliseconds();
    if (com_errorSeen && currentTime - com_lastErrorTime < 100) {
        if (++com_errorCount > 3) level = ERR_FATAL;
    } else {
        com_errorCount = 0;
    }
    com_lastErrorTime = currentTime;
    com_errorSeen = true;

    if (com_errorActive) Sys_FatalError("recursive error after: %s", com_errorMessage);
    com_errorActive = true;

    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(com_errorMessage, sizeof(com_errorMessage), fmt, argptr);
    va_end(argptr);

    if (level != ERR_DISCONNECT) Cvar_Set("com_errorMessage", com_errorMessage);

    if (level == ERR_DISCONNECT || level == ERR_SERVERDISCONNECT) {
        Com_Unwind(level);
    } else if (level == ERR_DROP) {
        Com_Printf("********************\nERROR: %s\n********************\n", com_errorMessage);
        SV_Shutdown(va("Server crashed: %s", com_errorMessage));
        Com_Unwind(level);
    }

    CL_Shutdown();
    SV_Shutdown(va("Server fatal crashed: %s", com_errorMessage));
    Com_LogFatalError(com_errorMessage);
    Com_Shutdown();
    Sys_FatalError("%s", com_errorMessage);
}
