// The library log: opened during set-up when the library variable "log" asks for it, closed at
// shutdown. Binary mode keeps line ends as written on every platform.
#include "botlib/l_log.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"

#include <stdarg.h>

static FILE *logfile;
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
    logfile = fopen(filename, "wb");
    if (!logfile) {
        botimport.Print(PL_ERROR, "can't open the log file %s\n", filename);
        return;
    }
    V_strncpyz(logfilename, filename, sizeof(logfilename));
    botimport.Print(PL_MESSAGE, "Opened log %s\n", logfilename);
}

void BotLogClose(void) {
    if (!logfile) return;
    if (fclose(logfile)) {
        botimport.Print(PL_ERROR, "can't close log file %s\n", logfilename);
        return;
    }
    logfile = nullptr;
    botimport.Print(PL_MESSAGE, "Closed log %s\n", logfilename);
}

void BotLogShutdown(void) {
    if (logfile) BotLogClose();
}

void BotLogPrint(const char *fmt, ...) {
    if (!logfile) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(logfile, fmt, ap);
    va_end(ap);
    fflush(logfile);
}

FILE *BotLogFileHandle(void) { return logfile; }
