// The bot library's public face: the import record through which it reaches the engine and the
// print levels it uses. The library calls nothing of the engine directly; everything it needs from
// the host comes through its own copy of this record.
#pragma once

#include "include/shared.h"

#define PL_MESSAGE 1
#define PL_WARNING 2
#define PL_ERROR 3
#define PL_FATAL 4  // still only printed
#define PL_EXIT 5   // ends the game

struct bot_trace_s;

// Slot order is fixed: the host fills all 22 operations.
typedef struct botlib_import_s {
    void (*Print)(int type, const char *fmt, ...) V_PRINTF(2, 3);
    void (*Trace)(struct bot_trace_s *trace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end,
                  int passent, int contentmask);
    void (*EntityTrace)(struct bot_trace_s *trace, vec3_t start, vec3_t mins, vec3_t maxs,
                        vec3_t end, int entnum, int contentmask);
    int (*PointContents)(vec3_t point);
    int (*inPVS)(vec3_t p1, vec3_t p2);
    char *(*BSPEntityData)(void);
    void (*BSPModelMinsMaxsOrigin)(int modelnum, vec3_t angles, vec3_t mins, vec3_t maxs,
                                   vec3_t origin);
    void (*BotClientCommand)(int client, char *command);
    void *(*GetMemory)(int size);
    void (*FreeMemory)(void *ptr);
    int (*AvailableMemory)(void);
    void *(*HunkAlloc)(int size);
    int (*FS_FOpenFile)(const char *qpath, fileHandle_t *file, int mode);  // mode 0 read, 1 write
    int (*FS_Read)(void *buffer, int len, fileHandle_t f);
    int (*FS_Write)(const void *buffer, int len, fileHandle_t f);
    void (*FS_FCloseFile)(fileHandle_t f);
    int (*FS_Seek)(fileHandle_t f, long offset, int origin);
    int (*DebugLineCreate)(void);
    void (*DebugLineDelete)(int line);
    void (*DebugLineShow)(int line, vec3_t start, vec3_t end, int color);
    int (*DebugPolygonCreate)(int color, int numPoints, vec3_t *points);
    void (*DebugPolygonDelete)(int id);
} botlib_import_t;
