// The library's log file, written straight to the operating system's file (not the game's file
// system) and flushed after every print.
#pragma once

#include "include/shared.h"

#include <stdio.h>

void BotLogOpen(const char *filename);
void BotLogClose(void);
void BotLogShutdown(void);
void BotLogPrint(const char *fmt, ...) V_PRINTF(1, 2);
FILE *BotLogFileHandle(void);
