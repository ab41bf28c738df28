// The UI module's interface: its entries, the client state it reads for the connect screen and the
// system-call numbers the engine serves. Layouts are module memory.
#pragma once

#include "shared.h"

#define UI_API_VERSION 6  // 4 is accepted too

typedef enum {
    UI_GETAPIVERSION = 0,
    UI_INIT = 1,      // in game: the connection state is 2..7
    UI_SHUTDOWN = 2,
    UI_KEY_EVENT = 3,    // key (a character: its code + 1024), down
    UI_MOUSE_EVENT = 4,  // dx, dy
    UI_REFRESH = 5,      // cls.realtime
    UI_IS_FULLSCREEN = 6,
    UI_SET_ACTIVE_MENU = 7,  // uiMenuCommand_t
    UI_CONSOLE_COMMAND = 8,  // cls.realtime; non-zero when the module took the command
    UI_DRAW_CONNECT_SCREEN = 9  // overlay
} uiExport_t;

typedef enum { UIMENU_NONE = 0, UIMENU_MAIN = 1, UIMENU_INGAME = 2 } uiMenuCommand_t;

typedef struct {
    int32_t connState;
    int32_t connectPacketCount;
    int32_t clientNum;
    char servername[MAX_STRING_CHARS];
    char updateInfoString[MAX_STRING_CHARS];
    char messageString[MAX_STRING_CHARS];
} uiClientState_t;
static_assert(sizeof(uiClientState_t) == 3084, "uiClientState_t is module memory");

// == system calls the engine serves (the rest come with their services)
typedef enum {
    UI_ERROR = 0,
    UI_PRINT = 1,
    UI_MILLISECONDS = 2,
    UI_CVAR_SET = 3,
    UI_CVAR_VARIABLEVALUE = 4,
    UI_CVAR_VARIABLESTRINGBUFFER = 5,
    UI_CVAR_SETVALUE = 6,
    UI_CVAR_RESET = 7,
    UI_CVAR_CREATE = 8,
    UI_CVAR_INFOSTRINGBUFFER = 9,
    UI_ARGC = 10,
    UI_ARGV = 11,
    UI_CMD_EXECUTETEXT = 12,
    UI_UPDATESCREEN = 28,
    UI_KEY_GETCATCHER = 40,
    UI_KEY_SETCATCHER = 41,
    UI_GETGLCONFIG = 43,
    UI_GETCLIENTSTATE = 44,
    UI_GETCONFIGSTRING = 45,
    UI_CVAR_REGISTER = 50,
    UI_CVAR_UPDATE = 51,
    UI_MEMORY_REMAINING = 52
} uiImport_t;
