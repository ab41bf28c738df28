// One formatted print for every text output (client console, platform console, log file, remote
// console redirect), the info-string table print and the random-bytes helper.
#include "common.h"

#include "../client/client.h"

#include <mutex>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define MAXPRINTMSG 4096

static char *rd_buffer;
static int rd_buffersize;
static void (*rd_flush)(char *buffer);

static fileHandle_t logfile;
static bool logfileOpening;
static bool logfileWriting;  // a print made while the log is written reaches the consoles only

// Prints can come from the render thread; the log opening prints again from inside a print.
static std::recursive_mutex printLock;

void Com_BeginRedirect(char *buffer, int buffersize, void (*flush)(char *)) {
    if (!buffer || !buffersize || !flush) return;
    std::lock_guard<std::recursive_mutex> guard(printLock);
    rd_buffer = buffer;
    rd_buffersize = buffersize;
    rd_flush = flush;
    *rd_buffer = 0;
}

void Com_EndRedirect(void) {
    std::lock_guard<std::recursive_mutex> guard(printLock);
    if (rd_flush) rd_flush(rd_buffer);
    rd_buffer = NULL;
    rd_buffersize = 0;
    rd_flush = NULL;
}

static void Com_OpenLogFile(void) {
    logfileOpening = true;
    logfile = FS_FOpenFileWrite("vconsole.log");
    if (logfile) {
        time_t aclock;
        time(&aclock);
        Com_Printf("logfile opened on %s\n", asctime(localtime(&aclock)));
        cvar_t *lf = Cvar_FindVar("logfile");
        if (logfile && lf && lf->integer > 1) FS_ForceFlush(logfile);  // the first line may have failed
    } else {
        Com_Printf("Opening vconsole.log failed!\n");
        Cvar_SetValue("logfile", 0);
    }
    logfileOpening = false;
}

// A write of the log failed (a full disk): the log is closed and stays off until logfile is set
// again, which starts a new one. The one message about it reaches the consoles only.
static void Com_CloseFailedLogFile(void) {
    fileHandle_t f = logfile;
    logfile = 0;
    FS_FCloseFile(f);
    Cvar_SetValue("logfile", 0);
    Com_Printf("WARNING: vconsole.log could not be written (is the disk full?): the log is closed and logfile "
               "set to 0\n");
}

// Writes the text into the log; false when the write failed.
static bool Com_WriteLogFile(const char *msg) {
    struct writing_t {
        writing_t() { logfileWriting = true; }
        ~writing_t() { logfileWriting = false; }  // an error raised meanwhile unwinds through here
    } writing;
    int len = (int)strlen(msg);
    return FS_WriteQuiet(msg, len, logfile) == len;
}

static void Com_PrintText(const char *msg) {
    std::lock_guard<std::recursive_mutex> guard(printLock);

    if (rd_buffer) {
        if ((int)(strlen(msg) + strlen(rd_buffer)) > rd_buffersize - 1) {
            rd_flush(rd_buffer);
            *rd_buffer = 0;
        }
        V_strcat(rd_buffer, rd_buffersize, msg);
        return;
    }

    cvar_t *dedicated = Cvar_FindVar("dedicated");
    if (dedicated && !dedicated->integer) CL_ConsolePrint(msg);

    Sys_Print(msg);

    cvar_t *lf = Cvar_FindVar("logfile");
    if (lf && lf->integer && !logfileWriting) {
        if (!logfile && FS_Initialized() && !logfileOpening) Com_OpenLogFile();
        if (logfile && FS_Initialized() && !Com_WriteLogFile(msg)) Com_CloseFailedLogFile();
    }
}

void Com_Printf(const char *fmt, ...) {
    char msg[MAXPRINTMSG];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(msg, sizeof(msg), fmt, argptr);
    va_end(argptr);
    Com_PrintText(msg);
}

void Com_DPrintf(const char *fmt, ...) {
    cvar_t *developer = Cvar_FindVar("developer");
    if (!developer || !developer->integer) return;

    char msg[MAXPRINTMSG];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(msg, sizeof(msg), fmt, argptr);
    va_end(argptr);
    Com_Printf("%s", msg);
}

// The console window may never be seen (no display, a service): the text of the error that ends
// the program goes to the log while it is still open. It never opens the log itself.
void Com_LogFatalError(const char *text) {
    std::lock_guard<std::recursive_mutex> guard(printLock);
    if (!logfile || logfileWriting || !FS_Initialized()) return;
    char line[MAXPRINTMSG];
    snprintf(line, sizeof(line), "FATAL ERROR: %s\n", text);
    if (!Com_WriteLogFile(line)) {
        Com_CloseFailedLogFile();
        return;
    }
    FS_ForceFlush(logfile);
}

void Com_Shutdown(void) {
    if (logfile) {
        FS_FCloseFile(logfile);
        logfile = 0;
    }
    if (com_journalFile) {
        FS_FCloseFile(com_journalFile);
        com_journalFile = 0;
    }
}

void Info_Print(const char *s) {
    char key[512];
    char value[512];

    if (*s == '\\') s++;
    while (*s) {
        int l = 0;
        while (*s && *s != '\\') {
            if (l < (int)sizeof(key) - 1) key[l++] = *s;
            s++;
        }
        if (l < 20) {
            memset(key + l, ' ', 20 - l);
            l = 20;
        }
        key[l] = 0;
        Com_Printf("%s", key);

        if (!*s) {
            Com_Printf("MISSING VALUE\n");
            return;
        }

        l = 0;
        s++;
        while (*s && *s != '\\') {
            if (l < (int)sizeof(value) - 1) value[l++] = *s;
            s++;
        }
        value[l] = 0;
        if (*s) s++;
        Com_Printf("%s\n", value);
    }
}

void Com_RandomBytes(byte *string, int len) {
    if (Sys_RandomBytes(string, len)) return;

    Com_Printf("Com_RandomBytes: using weak randomization\n");
    srand((unsigned)time(NULL));
    for (int i = 0; i < len; i++) string[i] = (byte)(rand() % 255);
}
