// The test client modules "ui" and "cgame": their contract, shared by their bytecode builds
// (written with the assembler), their native builds (uix86.dll and cgamex86.dll on Windows, the
// stand-in loader elsewhere) and the tests. The C++ here (texts, layouts, line format) is the
// oracle both forms must print.
#pragma once

#include "include/cgame_public.h"
#include "include/ui_public.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define CLM_KEYCATCHER_UI 2  // what the menu module claims while a menu is up

// == the lines they print (prefix, then the numbers, each after a blank, then a line end)
//   ui: init INGAME                 entry 1
//   ui: shutdown                    entry 2
//   ui: menu MENU                   entry 7; menus other than 0 claim the UI key catcher
//   cgame: init MSG CMDSEQ CLIENT   entry 0
//   cgame: shutdown                 entry 1
//   cgame: command N RESULT         each reliable server command, as a new snapshot lists it
//   cgame: draw T SNAP SNAPTIME ENTITIES FORWARD
//                                   entry 3 with a snapshot newer than the last one drawn: the
//                                   time drawn, its number and time, its entity count and the
//                                   forward move of the newest user command
enum {
    CLM_T_UI_INIT,
    CLM_T_UI_SHUTDOWN,
    CLM_T_UI_MENU,
    CLM_T_CG_INIT,
    CLM_T_CG_SHUTDOWN,
    CLM_T_CG_COMMAND,
    CLM_T_CG_DRAW,
    CLM_TEXTS
};
#define CLM_TEXT_SIZE 24

static const char *const clm_texts[CLM_TEXTS] = {
    "ui: init", "ui: shutdown", "ui: menu", "cgame: init", "cgame: shutdown", "cgame: command", "cgame: draw",
};

// The data segment both modules start from.
typedef struct {
    char texts[CLM_TEXTS][CLM_TEXT_SIZE];
} clmData_t;

// What they keep; the bytecode's bss, the native build's static record.
typedef struct {
    char line[256];
    int32_t values[8];
    int32_t lastSnap;     // number of the snapshot last drawn
    int32_t lastCommand;  // reliable server command last handed over
    int32_t snapNum, snapTime;
    usercmd_t cmd;
    snapshot_t snap;
} clmState_t;

typedef struct {
    clmData_t data;
    clmState_t state;
} clmImage_t;

static_assert(sizeof(clmData_t) % 4 == 0, "the data segment is whole words");
static_assert(offsetof(clmState_t, snap) % 4 == 0, "module records are word aligned");

static inline void CLM_InitData(clmData_t *d) {
    memset(d, 0, sizeof(*d));
    for (int i = 0; i < CLM_TEXTS; i++) strncpy(d->texts[i], clm_texts[i], CLM_TEXT_SIZE - 1);
}

// The line both forms print: prefix, the values, a line end.
static inline void CLM_FormatLine(char *out, int size, const char *prefix, const int32_t *values, int count) {
    int n = snprintf(out, (size_t)size, "%s", prefix);
    for (int i = 0; i < count && n < size; i++) n += snprintf(out + n, (size_t)(size - n), " %d", (int)values[i]);
    if (n < size) snprintf(out + n, (size_t)(size - n), "\n");
}
