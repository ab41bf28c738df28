// The common core's services as the rest of the engine calls them: printing and errors, the command
// buffer and table, console variables, zone and hunk memory, the file system, and the platform
// services the core relies on. Shared records and helpers are in include/shared.h.
#pragma once

#include "../include/shared.h"

#include <setjmp.h>

// == printing and errors
void Com_Printf(const char *fmt, ...) V_PRINTF(1, 2);
void Com_DPrintf(const char *fmt, ...) V_PRINTF(1, 2);
void Com_BeginRedirect(char *buffer, int buffersize, void (*flush)(char *));
void Com_EndRedirect(void);
V_NORETURN void Com_Error(int level, const char *fmt, ...) V_PRINTF(2, 3);
void Com_Shutdown(void);
void Info_Print(const char *s);
void Com_RandomBytes(byte *string, int len);

// What Com_Error throws. Deliberately not a std::exception: only the recovery points (Com_Init,
// Com_Frame, tests) catch it, never a catch-all of library code.
struct comError_t {
    int level;  // errorParm_t after the burst and build-script rules
};

extern bool com_errorActive;
extern char com_errorMessage[4096];  // text of the last error

// == carrying errors over foreign frames
// A C++ exception must never unwind through frames without the engine's unwind data: compiled
// bytecode, native game modules, zlib and libjpeg, Win32 callbacks. The engine side of such a call
// takes a comForeignCall_t and runs the foreign code through Com_CallForeign; a callback that the
// foreign code calls back into runs its body through Com_ForeignCallback. An error raised in the
// callback is caught there, carried over the foreign frames by longjmp, and rethrown by
// Com_CallForeign on the engine's side.
struct comForeignCall_t {
    jmp_buf env;
    comError_t error;
    comForeignCall_t *prev;
};
extern comForeignCall_t *com_foreignCall;  // innermost foreign call in progress, or NULL

V_NORETURN void Com_ForeignUnwind(const comError_t &error);

template <class F>
void Com_CallForeign(comForeignCall_t *call, F &&foreign) {
    call->prev = com_foreignCall;
    com_foreignCall = call;
    if (setjmp(call->env) == 0) {
        foreign();
        com_foreignCall = call->prev;
        return;
    }
    com_foreignCall = call->prev;
    throw call->error;
}

// Runs body, which must not leave the callback by exception. R is the callback's result type.
template <class R, class F>
R Com_ForeignCallback(F &&body) {
    comError_t caught;
    try {
        return body();
    } catch (const comError_t &e) {
        caught = e;  // leave the handler before jumping: the runtime must finish the catch
    }
    Com_ForeignUnwind(caught);
}

// == command buffer and command table
void Cbuf_Init(void);
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
void Cbuf_ExecuteText(int exec_when, const char *text);
void Cbuf_Execute(void);

void Cmd_Init(void);
void Cmd_TokenizeString(const char *text);
void Cmd_TokenizeStringIgnoreQuotes(const char *text);
int Cmd_Argc(void);
const char *Cmd_Argv(int arg);
void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength);
const char *Cmd_Args(void);
const char *Cmd_ArgsFrom(int arg);
void Cmd_ArgsBuffer(char *buffer, int bufferLength);
const char *Cmd_Cmd(void);
void Cmd_AddCommand(const char *cmd_name, xcommand_t function);
void Cmd_RemoveCommand(const char *cmd_name);
void Cmd_CommandCompletion(void (*callback)(const char *s));
void Cmd_ExecuteString(const char *text);

// == console variables
#define MAX_CVARS 1024

extern cvar_t *sv_cheats;
extern int cvar_changedFlags;  // OR of the flags of changed cvars; consumers clear their bits

void Cvar_Init(void);
cvar_t *Cvar_Get(const char *var_name, const char *value, int flags);
cvar_t *Cvar_SetExt(const char *var_name, const char *value, bool force);
void Cvar_Set(const char *var_name, const char *value);
void Cvar_SetSafe(const char *var_name, const char *value);
void Cvar_SetValue(const char *var_name, float value);
void Cvar_Reset(const char *var_name);
void Cvar_ForceReset(const char *var_name);
void Cvar_SetCheatState(void);
cvar_t *Cvar_FindVar(const char *var_name);
float Cvar_VariableValue(const char *var_name);
int Cvar_VariableIntegerValue(const char *var_name);
const char *Cvar_VariableString(const char *var_name);
void Cvar_VariableStringBuffer(const char *var_name, char *buffer, int bufsize);
int Cvar_Flags(const char *var_name);
bool Cvar_Command(void);
void Cvar_CommandCompletion(void (*callback)(const char *s));
char *Cvar_InfoString(int bit);
char *Cvar_InfoString_Big(int bit);
void Cvar_InfoStringBuffer(int bit, char *buff, int buffsize);
void Cvar_Register(vmCvar_t *vmCvar, const char *varName, const char *defaultValue, int flags);
void Cvar_Update(vmCvar_t *vmCvar);

// == zone memory
typedef enum {
    TAG_FREE = 0,
    TAG_GENERAL = 1,
    TAG_BOTLIB = 2,
    TAG_RENDERER = 3,
    TAG_SMALL = 4,   // served by the small zone
    TAG_STATIC = 5   // static blocks, never freed
} memtag_t;

#define ZONEID 0x1d4a11

void Com_InitSmallZoneMemory(void);
void Com_InitZoneMemory(void);
void *Z_TagMalloc(int size, int tag);
void *Z_Malloc(int size);
void *Z_SmallMalloc(int size);
void Z_Free(void *ptr);
void Z_FreeTags(int tag);
int Z_AvailableMemory(void);
void Z_CheckHeap(void);
char *Z_CopyString(const char *in);
void Com_TouchMemory(void);

// == hunk memory
typedef enum { h_high = 0, h_low = 1, h_dontcare = 2 } ha_pref;

void Com_InitHunkMemory(void);
void *Hunk_Alloc(int size, ha_pref preference);
void *Hunk_AllocateTempMemory(int size);
void Hunk_FreeTempMemory(void *buf);
void Hunk_ClearTempMemory(void);
int Hunk_MemoryRemaining(void);
void Hunk_SetMark(void);
void Hunk_ClearToMark(void);
bool Hunk_CheckMark(void);
void Hunk_Clear(void);
void Com_Meminfo_f(void);

// == file system (the parts the core calls)
extern int fs_loadStack;  // FS_ReadFile buffers handed out and not yet freed
bool FS_Initialized(void);
fileHandle_t FS_FOpenFileWrite(const char *qpath);
int FS_Write(const void *buffer, int len, fileHandle_t f);
void FS_ForceFlush(fileHandle_t f);
void FS_FCloseFile(fileHandle_t f);
int FS_ReadFile(const char *qpath, void **buffer);
void FS_FreeFile(void *buffer);
void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames);

// == journal (event loop)
extern fileHandle_t com_journalFile;  // event journal, 0 = none

// == services of the platform layer
int Sys_Milliseconds(void);
void Sys_Print(const char *msg);
V_NORETURN void Sys_FatalError(const char *error, ...) V_PRINTF(1, 2);
bool Sys_RandomBytes(byte *string, int len);
