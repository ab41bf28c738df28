// The library log: opened during set-up when the library variable "log" asks for it, closed at
// shutdown. The name is a path of the game's file system, never an operating-system path: the
// host confines it to the game folder under the home path, and writes bytes as given.
#include "botlib/l_log.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

#include <stdarg.h>
#include <stdio.h>

// modes of the import FS_FOpenFile
#define LOG_MODE_WRITE 1        // truncates
#define LOG_MODE_APPEND_SYNC 3  // flushes after every write

static fileHandle_t logfile;
static char logfilename[1024];

void BotLogOpen(const char *filename) {
    if (!LibVarCreateValue("log", "0")) return;
    if (!filename || !*filename) {
        botimport.Print(PL_MESSAGE, "openlog <filename>\n");
        return;
    }
    if (logfile) {
        botimport.Print(PL_ERROR, "log file %s is already opened\n", logfilename);
        return;
    }
    // Truncate first, then keep it open for appending: every print then reaches the disk at once,
    // so a log cut short by a crash still holds the last line written.
    fileHandle_t f = 0;
    botimport.FS_FOpenFile(filename, &f, LOG_MODE_WRITE);
    if (f) {
        botimport.FS_FCloseFile(f);
        f = 0;
        botimport.FS_FOpenFile(filename, &f, LOG_MODE_APPEND_SYNC);
    }
    if (!f) {
        botimport.Print(PL_ERROR, "can't open the log file %s\n", filename);
        return;
    }
    logfile = f;
    V_strncpyz(logfilename, filename, sizeof(logfilename));
    botimport.Print(PL_MESSAGE, "Opened log %s\n", logfilename);
}

void BotLogClose(void) {
    if (!logfile) return;
    botimport.FS_FCloseFile(logfile);
    logfile = 0;
    botimport.Print(PL_MESSAGE, "Closed log %s\n", logfilename);
}

void BotLogShutdown(void) {
    if (logfile) BotLogClose();
}

void BotLogPrint(const char *fmt, ...) {
    if (!logfile) return;
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    int len = vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    if (len <= 0 || len == INT32_MAX) return;
    if (len < (int)sizeof(text)) {
        botimport.FS_Write(text, len, logfile);
        return;
    }
    // longer than the stack buffer (chat dumps): format again into a block of its own
    char *big = (char *)BotGetMemory(len + 1);
    if (!big) return;
    va_start(ap, fmt);
    vsnprintf(big, len + 1, fmt, ap);
    va_end(ap);
    botimport.FS_Write(big, len, logfile);
    BotFreeMemory(big);
}

fileHandle_t BotLogFileHandle(void) { return logfile; }
