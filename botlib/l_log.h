// The library's log file, written through the host's file system (so it lands under the home
// path) and flushed after every print.
#pragma once

#include "include/shared.h"

void BotLogOpen(const char *filename);
void BotLogClose(void);
void BotLogShutdown(void);
void BotLogPrint(const char *fmt, ...) V_PRINTF(1, 2);
fileHandle_t BotLogFileHandle(void);  // 0 when no log is open
