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
void Com_LogFatalError(const char *text);  // into an open vconsole.log, flushed; the platform calls it too
void Info_Print(const char *s);
void Com_RandomBytes(byte *string, int len);

// What Com_Error throws. Deliberately not a std::exception: only the recovery points (Com_Init,
// Com_Frame, tests) catch it, never a catch-all of library code.
struct comError_t {
    int level;  // errorParm_t after the burst and build-script rules
};

extern bool com_errorActive;
extern char com_errorMessage[4096];  // text of the last error

// Runs call(context). While an error is being handled, a drop or disconnect error that the call
// raises in turn is printed and ends only that call: a module that fails on every call fails in
// the shutdown entry its own drop error calls too, and that must not make the drop fatal. A fatal
// error stays fatal; outside the error path the call runs plainly.
void Com_CallDuringError(void (*call)(void *), void *context);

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
// The tokenized line as it was written from argument arg on (its quotes and all), "" when there is
// no such argument: what a command that runs the rest of its line as a command line executes.
const char *Cmd_CmdFrom(int arg);
void Cmd_AddCommand(const char *cmd_name, xcommand_t function);
void Cmd_RemoveCommand(const char *cmd_name);
// For game modules: only a command without a handler (one a module added) goes.
void Cmd_RemoveCommandSafe(const char *cmd_name);
void Cmd_CommandCompletion(void (*callback)(const char *s));
void Cmd_ExecuteString(const char *text);

// == console command-line completion
#define MAX_EDIT_LINE 256  // characters of an edit field's buffer, its terminator included

// A one-line edit field of the console, the chat line and the menus' text fields.
typedef struct {
    int32_t cursor;        // caret position in buffer
    int32_t scroll;        // first character shown
    int32_t widthInChars;  // characters shown, set by the owner
    char buffer[MAX_EDIT_LINE];
} field_t;

void Field_Clear(field_t *edit);
// Completes the field's text in place: the first word against command and cvar names, the
// arguments of the commands that take names, text after a ';' as a new command line.
void Field_AutoComplete(field_t *edit);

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
void Cvar_SetValueSafe(const char *var_name, float value);  // as Cvar_SetSafe: protections hold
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
void *Z_TryMalloc(int size);  // Z_Malloc that gives NULL instead of the fatal error when nothing fits
void *Z_TryTagMalloc(int size, int tag);  // Z_TagMalloc that gives NULL instead of the fatal error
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

// == file system
// Virtual names are relative paths with '/' ('\\' and ':' compare equal to it), case-insensitive;
// OS paths are built with '\\'. Everything written goes under fs_homepath and the current game
// folder. Records and helpers private to the file system: common/files_local.h.
#define BASEGAME "basev3"
#define MAX_FILE_HANDLES 64  // handles 1..63; 0 is none

typedef enum { FS_SEEK_CUR = 0, FS_SEEK_END = 1, FS_SEEK_SET = 2 } fsOrigin_t;  // as modules pass them
typedef enum { FS_READ = 0, FS_WRITE = 1, FS_APPEND = 2, FS_APPEND_SYNC = 3 } fsMode_t;

extern int fs_loadStack;  // FS_ReadFile buffers handed out and not yet freed

// start-up, restart and shutdown
void FS_InitFilesystem(void);  // fatal "Couldn't load default.cfg" when the base game is missing
void FS_Startup(const char *gameName);
void FS_Shutdown(bool closeModuleHandles);
void FS_Restart(int checksumFeed);
bool FS_ConditionalRestart(int checksumFeed);  // true when it restarted
bool FS_Initialized(void);

// names and OS paths
int FS_HashFileName(const char *fname, int hashSize);
int FS_FilenameCompare(const char *s1, const char *s2);  // 0 when equal
char *FS_BuildOSPath(const char *base, const char *game, const char *qpath);  // valid for two calls
void FS_NativePath(char *out, const char *ospath);  // with this system's separator; out holds MAX_OSPATH
int FS_CreatePath(char *OSPath);  // 0 after creating the folders, 1 when refused
void FS_ReplaceSeparators(char *path);
bool FS_CheckDirTraversal(const char *checkdir);

// opening and closing; a handle that is not 0 must be one an open returned, else a drop error
int FS_FOpenFileRead(const char *filename, fileHandle_t *file, bool uniqueFILE);  // length or -1
int FS_FileIsInPAK(const char *filename, int *pChecksum);  // 1, or -1
// Where FS_FOpenFileRead looks for filename, in its order: ", " between the places, each a
// folder's full path of the file or a pak's path with the name in parentheses (cut to fit).
void FS_SearchedFiles(const char *filename, char *out, int size);
fileHandle_t FS_FOpenFileWrite(const char *qpath);
fileHandle_t FS_FOpenFileAppend(const char *qpath);
fileHandle_t FS_SV_FOpenFileWrite(const char *path);
int FS_SV_FOpenFileRead(const char *path, fileHandle_t *fp);  // length, 0 when missing or empty
int FSH_FOpenFile(const char *qpath, fileHandle_t *f, int mode);  // fsMode_t
void FS_FCloseFile(fileHandle_t f);
// A holder that outlives an error or a restart closes a handle only while it is the opening it
// made: the file system may have closed it (a restart closes the members of its paks) and another
// open may have taken the number since.
uint32_t FS_HandleGeneration(fileHandle_t f);  // which opening of this entry, 0 when free
bool FS_HandleIsStill(fileHandle_t f, uint32_t generation);
bool FS_HandleInPak(fileHandle_t f);  // a pak member: seeks go forwards only
bool FS_FileExists(const char *file);
bool FS_SV_FileExists(const char *path);
void FS_HomeRemove(const char *homePath);
void FS_Remove(const char *osPath);
void FS_SV_Rename(const char *from, const char *to);
void FS_Rename(const char *from, const char *to);

// reading and writing
int FS_Read(void *buffer, int len, fileHandle_t f);
int FS_ReadStreamed(void *buffer, int len, fileHandle_t f);
int FS_Write(const void *buffer, int len, fileHandle_t f);
// FS_Write without its failure print, for the console log; 0 also once an earlier buffered write failed
int FS_WriteQuiet(const void *buffer, int len, fileHandle_t f);
void FS_Printf(fileHandle_t f, const char *fmt, ...) V_PRINTF(2, 3);
int FS_Seek(fileHandle_t f, int offset, int origin);  // fsOrigin_t
int FS_FTell(fileHandle_t f);
void FS_Flush(fileHandle_t f);
void FS_ForceFlush(fileHandle_t f);
int FS_FileLength(fileHandle_t f);
// Length, or -1 when absent or unreadable; *buffer is temporary hunk memory ending in a 0 byte.
int FS_ReadFile(const char *qpath, void **buffer);
void FS_FreeFile(void *buffer);  // in the reverse order of the reads
void FS_WriteFile(const char *qpath, const void *buffer, int size);
int FS_LoadStack(void);

// listings: zone string arrays ended by NULL, freed with FS_FreeFileList
char **FS_ListFiles(const char *path, const char *extension, int *numfiles);
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles);
void FS_FreeFileList(char **list);
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize);
int FS_GetModList(char *listbuf, int bufsize);
void FS_FilenameCompletion(const char *dir, const char *ext, bool stripExt, void (*callback)(const char *s));

// pure servers and the pak lists exchanged with them; the texts are static, valid until the next call
void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames);
void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames);
void FS_ClearPakReferences(int flags);  // 0 = all bits
const char *FS_LoadedPakChecksums(void);
const char *FS_LoadedPakPureChecksums(void);
const char *FS_LoadedPakNames(void);
const char *FS_ReferencedPakChecksums(void);
const char *FS_ReferencedPakNames(void);
const char *FS_ReferencedPakPureChecksums(void);
bool FS_ComparePaks(char *neededpaks, int len, bool dlstring);  // true when paks are missing
bool FS_IsBasePak(const char *pak, const char *gameFolder);

// == start-up and frame loop
#define MAX_CONSOLE_LINES 32  // start-up command lines split from the command line

extern int com_frameTime;   // ms, the "now" of the current frame (SE_NONE time)
extern int com_frameDelta;  // real ms between this frame and the previous one
extern int com_frameCount;
extern int com_gameMsec, com_frontEndMsec, com_backEndMsec;  // timing written by game and renderer
extern bool com_initComplete;
extern cvar_t *com_dedicated, *com_viewlog, *com_speeds, *com_dropsim, *com_sv_running, *com_cl_running;
extern cvar_t *com_developer, *com_timescale, *com_fixedtime, *com_cameraMode, *com_maxfps, *com_timedemo;

void Com_Init(char *commandLine);  // splits commandLine in place
void Com_Frame(void);
int Com_ModifyMsec(int msec);
void Com_ParseCommandLine(char *commandLine);
bool Com_SafeMode(void);
void Com_StartupVariable(const char *match);
bool Com_AddStartupCommands(void);
int Com_StartupLineCount(void);
const char *Com_StartupLine(int i);
void Com_DetectAltivec(void);
V_NORETURN void Com_Quit_f(void);
void Com_WriteConfigToFile(const char *filename);
void Com_WriteConfiguration(void);
void Com_WriteConfig_f(void);
void Cvar_WriteVariables(fileHandle_t f);

// == event loop and journal
typedef enum {
    SE_NONE = 0,           // evTime is "now"
    SE_KEY = 1,            // evValue key number, evValue2 down flag
    SE_CHAR = 2,           // evValue character
    SE_MOUSE = 3,          // evValue dx, evValue2 dy
    SE_JOYSTICK_AXIS = 4,  // evValue axis, evValue2 position
    SE_CONSOLE = 5,        // evData zero-terminated text
    SE_PACKET = 6          // evData netadr_t (20 bytes) then the payload
} sysEventType_t;

typedef struct {
    int32_t evTime;        // ms; platform clock bases, see Sys_GetEvent
    int32_t evType;        // sysEventType_t
    int32_t evValue, evValue2;
    int32_t evDataLength;  // bytes behind evData, 0 when none
    void *evData;          // zone block owned by the event, or NULL
} sysEvent_t;
static_assert(sizeof(sysEvent_t) == 24, "sysEvent_t is a journal file record");

#define MAX_PUSHED_EVENTS 1024
#define JOURNAL_RECORD_SIZE 24
#define MAX_EVENT_DATA (20 + 16384)  // the largest event: a packet's address and a full message

extern fileHandle_t com_journalFile;      // event journal "journal.dat", 0 = none
extern fileHandle_t com_journalDataFile;  // configuration reads "journaldata.dat", 0 = none
extern cvar_t *com_journal;               // 0 off, 1 record, 2 replay; NULL before start-up

void Com_InitJournaling(void);
void Com_JournalReadEvent(sysEvent_t *ev);  // the end of the journal or a bad record is fatal
void Com_JournalWriteEvent(const sysEvent_t *ev);
void Com_InitPushEvent(void);
sysEvent_t Com_GetRealEvent(void);
void Com_PushEvent(const sysEvent_t *event);
sysEvent_t Com_GetEvent(void);
int Com_EventLoop(void);
int Com_Milliseconds(void);

// == network addresses and loopback (the records the event loop needs; the rest: == network, below)
typedef enum {
    NA_BOT = 0,  // never sent
    NA_BAD = 1,  // unresolved, never sent
    NA_LOOPBACK = 2,
    NA_BROADCAST = 3,
    NA_IP = 4,
    NA_IPX = 5,
    NA_BROADCAST_IPX = 6
} netadrtype_t;

typedef enum { NS_CLIENT = 0, NS_SERVER = 1 } netsrc_t;

typedef struct {
    int32_t type;    // netadrtype_t
    byte ip[4];      // first octet first
    byte ipx[10];    // 4 network bytes, 6 node bytes
    uint16_t port;   // network byte order
} netadr_t;
static_assert(sizeof(netadr_t) == 20, "netadr_t heads every packet event");

struct msg_s;  // msg_t, below
void Netchan_Init(int port);
void NET_FlushPacketQueue(void);
bool NET_GetLoopPacket(netsrc_t sock, netadr_t *net_from, struct msg_s *net_message);
void Com_RunAndTimeServerPacket(netadr_t *evFrom, struct msg_s *buf);

// == services of the platform layer
int Sys_Milliseconds(void);
void Sys_Print(const char *msg);
V_NORETURN void Sys_FatalError(const char *error, ...) V_PRINTF(1, 2);
bool Sys_RandomBytes(byte *string, int len);
void Sys_Init(void);
V_NORETURN void Sys_Quit(void);
void Sys_ShowConsole(int visLevel, bool quitOnClose);  // 0 hide, 1 show, 2 minimize
sysEvent_t Sys_GetEvent(void);
int Sys_AltivecAvailable(void);
bool Sys_MemoryIsLow(void);
char *Sys_GetClipboardData(void);  // zone text the caller frees, or NULL
void Sys_RoundVector(vec3_t v);
// files: lists are zone strings ended by NULL (at most 4095 names), NULL when nothing matches;
// extension "/" or wantsubs lists sub-folders only
void Sys_Mkdir(const char *path);
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles,
                     bool wantsubs);
void Sys_FreeFileList(char **list);
const char *Sys_GetInstallPath(void);  // the current folder
const char *Sys_GetHomePath(void);     // NULL or "" when there is none
const char *Sys_GetCDPath(void);
// streamed reads of file-system handles (announcements only on this platform)
void Sys_BeginStream(fileHandle_t f, int readAhead);
int Sys_ReadStream(void *buffer, int size, int count, fileHandle_t f);  // bytes read
void Sys_SeekStream(fileHandle_t f, int offset, int origin);
void Sys_EndStream(fileHandle_t f);
// sockets: one datagram to an NA_IP, NA_BROADCAST, NA_IPX or NA_BROADCAST_IPX address; host texts
// resolve to a type and address bytes with port 0
void Sys_SendPacket(int length, const void *data, netadr_t to);
bool Sys_StringToAdr(const char *s, netadr_t *a);
bool Sys_AddressIsLAN(netadr_t adr);
void NET_Sleep(int msec);
void NET_PrintLocalAddresses(void);
// native game modules: "%sx86.dll" with the exports "dllEntry" and "vmMain"
typedef int32_t (*sysDllSyscall_t)(int32_t arg, ...);
typedef int32_t (*sysVmMain_t)(int32_t command, int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                               int32_t a5, int32_t a6, int32_t a7, int32_t a8, int32_t a9);
// The library handle, or NULL when refused, missing or lacking an export; fqpath (64 bytes) gets the
// file name, empty on failure; *entryPoint gets "vmMain" whenever the library loaded.
void *Sys_LoadDll(const char *name, char *fqpath, sysVmMain_t *entryPoint, sysDllSyscall_t systemcalls);
void Sys_UnloadDll(void *dllHandle);  // NULL is ignored; a failure is fatal
// executable memory for compiled bytecode: read-write from Sys_AllocCode (NULL on failure), then
// execute-read after Sys_ProtectCode (false on failure); never writable and executable at once
void *Sys_AllocCode(int size);
bool Sys_ProtectCode(void *code, int size);
void Sys_FreeCode(void *code, int size);  // the whole allocation; NULL is ignored

// == checksums
// Com_BlockChecksum: MD4 of the buffer folded to 32 bits (the empty buffer is padded twice).
int Com_BlockChecksum(const void *buffer, int length);
void MD4_Digest(int length, byte digest[16], const void *buffer);

typedef struct {
    uint32_t state[4];
    uint32_t bits[2];  // message length in bits, low word first
    byte in[64];
} md5Context_t;

void MD5_Init(md5Context_t *ctx);
void MD5_Update(md5Context_t *ctx, const byte *data, unsigned len);
void MD5_Final(byte digest[16], md5Context_t *ctx);
// 32 upper-case hex digits of MD5(prefix bytes + up to limit bytes of the file; 0 = all), or "" when
// the file is missing or empty. The text is static, valid until the next call.
const char *Com_MD5File(const char *filename, int limit, const char *prefix, int prefixLength);

// == bit messages
// Network messages and demo records: bit fields whose whole bytes go through the fixed Huffman
// code (bit-stream mode), or raw little-endian bytes (out-of-band mode); delta encoding of the game
// records on top. Huffman trees and buffer compression are in common/huffman.cpp.
#include "../include/game_records.h"

#define MAX_MSGLEN 16384  // the largest message
// What a receiver needs for one: a reassembled message arrives behind its channel sequence.
#define MAX_MSGLEN_RECEIVE (MAX_MSGLEN + 4)

typedef struct msg_s {
    int32_t flags;       // cleared by MSG_Init, for the owner's use
    int32_t overflowed;  // bool: a write did not fit and was dropped
    int32_t oob;         // bool: out-of-band (raw byte) mode
    byte *data;          // owned by the caller
    int32_t maxsize;     // bytes in data
    int32_t cursize;     // bytes written (bit-stream mode: (bit >> 3) + 1)
    int32_t readcount;   // bytes read; past cursize means the reader ran off the end
    int32_t bit;         // bit cursor of both writing and reading
} msg_t;
static_assert(sizeof(void *) != 4 || sizeof(msg_t) == 32, "msg_t is eight 32-bit fields");

void MSG_Init(msg_t *buf, byte *data, int length);
void MSG_InitOOB(msg_t *buf, byte *data, int length);
void MSG_Clear(msg_t *buf);
void MSG_Bitstream(msg_t *buf);
void MSG_BeginReading(msg_t *msg);
void MSG_BeginReadingOOB(msg_t *msg);
void MSG_Copy(msg_t *buf, byte *data, int length, const msg_t *src);

// The fixed code's fast forms, built by MSG_InitHuffman: the code of each byte (first bit lowest)
// and, for every window of MSG_DECODE_BITS stream bits, the symbol its first code spells and that
// code's length.
#define MSG_DECODE_BITS 11                          // the longest code of the fixed tree
extern uint32_t msg_encode[256];                   // code | length << 16
extern uint16_t msg_decode[1 << MSG_DECODE_BITS];  // symbol | length << 9

void MSG_WriteBits(msg_t *msg, int value, int bits);  // bits 1..32, or -1..-31 for signed values
void MSG_WriteChar(msg_t *sb, int c);

// Whole bytes are most of what messages carry, so a byte in bit-stream mode away from the buffer's
// end is coded inline where it is written or read; every other case goes through MSG_WriteBits or
// MSG_ReadBits, which lay the same bits.
inline void MSG_WriteByte(msg_t *sb, int c) {
    const int b = sb->bit, size = sb->maxsize;
    const uint32_t e = msg_encode[c & 255];
    const int end = b + (int)(e >> 16);
    if (sb->oob || size - sb->cursize < 4 || (b >> 3) + 4 > size || end >> 3 >= size) {
        MSG_WriteBits(sb, c, 8);
        return;
    }
    byte *p = sb->data + (b >> 3);
    const int shift = b & 7;
    // a started byte keeps its bits; the bytes after the cursor are clear, as every write leaves them
    uint32_t acc = (e & 0xffff) << shift | (p[0] & (0u - (shift != 0)));
    memcpy(p, &acc, 4);  // the new cursor's byte among them
    sb->bit = end;
    sb->cursize = (end >> 3) + 1;
}

void MSG_WriteShort(msg_t *sb, int c);
void MSG_WriteLong(msg_t *sb, int c);
void MSG_WriteFloat(msg_t *sb, float f);
void MSG_WriteData(msg_t *buf, const void *data, int length);
void MSG_WriteString(msg_t *sb, const char *s);
void MSG_WriteBigString(msg_t *sb, const char *s);
void MSG_WriteAngle(msg_t *sb, float f);
void MSG_WriteAngle16(msg_t *sb, float f);

// Readers never touch bytes past cursize; past the end the typed readers return -1 (-1.0).
int MSG_ReadBits(msg_t *msg, int bits);
int MSG_ReadChar(msg_t *msg);

inline int MSG_ReadByte(msg_t *msg) {
    const int limit = msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize;
    const int b = msg->bit;
    if (msg->oob || (b >> 3) + 4 > limit) {
        int c = (byte)MSG_ReadBits(msg, 8);
        return msg->readcount > msg->cursize ? -1 : c;
    }
    uint32_t w;
    memcpy(&w, msg->data + (b >> 3), 4);  // x86 is little-endian, like the stream
    const unsigned e = msg_decode[(w >> (b & 7)) & ((1u << MSG_DECODE_BITS) - 1)];
    const int end = b + (int)(e >> 9);
    msg->bit = end;
    msg->readcount = (end >> 3) + 1;
    return msg->readcount > msg->cursize ? -1 : (int)(e & 255);  // the escape symbol reads as 0
}

int MSG_ReadShort(msg_t *msg);
int MSG_ReadLong(msg_t *msg);
float MSG_ReadFloat(msg_t *msg);
float MSG_ReadAngle16(msg_t *msg);
void MSG_ReadData(msg_t *msg, void *buffer, int size);
char *MSG_ReadString(msg_t *msg);      // static buffer of MAX_STRING_CHARS, valid until the next call
char *MSG_ReadBigString(msg_t *msg);   // static buffer of BIG_INFO_STRING
char *MSG_ReadStringLine(msg_t *msg);  // static buffer of MAX_STRING_CHARS

// Single fields against an old value: a changed bit, then the new value.
void MSG_WriteDelta(msg_t *msg, int oldV, int newV, int bits);
int MSG_ReadDelta(msg_t *msg, int oldV, int bits);
void MSG_WriteDeltaFloat(msg_t *msg, float oldV, float newV);
float MSG_ReadDeltaFloat(msg_t *msg, float oldV);
void MSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits);
int MSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits);
void MSG_WriteDeltaKeyFloat(msg_t *msg, int key, float oldV, float newV);
float MSG_ReadDeltaKeyFloat(msg_t *msg, int key, float oldV);

// The game records against a base the receiver holds.
void MSG_WriteDeltaUsercmd(msg_t *msg, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUsercmd(msg_t *msg, const usercmd_t *from, usercmd_t *to);
void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to);
// from NULL: an all-zero base; to NULL: from's removal. An unchanged entity is written only with force.
void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, bool force);
// number: already read by the caller (GENTITYNUM_BITS). Drop error on a bad number or field count.
void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number);
void MSG_WriteDeltaPlayerstate(msg_t *msg, const playerState_t *from, const playerState_t *to);
void MSG_ReadDeltaPlayerstate(msg_t *msg, const playerState_t *from, playerState_t *to);
void MSG_ReportChangeVectors_f(void);  // "changeVectors"

// == Huffman coding
#define HUFF_NYT 256            // escape leaf of a byte not yet counted
#define HUFF_INTERNAL_NODE 257  // symbol mark of internal nodes
#define HUFF_MAX_NODES 768

typedef struct huffNode_s {
    struct huffNode_s *left, *right, *parent;
    struct huffNode_s *next, *prev;  // the node list, by weight
    struct huffNode_s **head;        // slot holding the leader of the node's weight block
    int32_t weight;
    int32_t symbol;  // 0..255, HUFF_NYT or HUFF_INTERNAL_NODE
} huffNode_t;

typedef struct {
    int32_t nextNode;  // next free index of nodes
    int32_t nextSlot;  // next free index of slots
    huffNode_t *root;
    huffNode_t *listHead;  // always the NYT node
    huffNode_t *listTail;
    huffNode_t *leaf[HUFF_NYT + 1];  // NULL while the symbol is uncounted
    huffNode_t **freeSlots;         // emptied slots, chained through themselves
    huffNode_t nodes[HUFF_MAX_NODES];
    huffNode_t *slots[HUFF_MAX_NODES];
} huff_t;

typedef struct {
    huff_t compressor;
    huff_t decompressor;
} huffman_t;

extern huffman_t msgHuff;  // the message codec: built by MSG_InitHuffman, never changed afterwards

void Huff_Init(huffman_t *huff);
void Huff_AddRef(huff_t *huff, byte ch);
// Bit cursors count from the first bit of the buffer; maxbits bounds them. Writers return false and
// write nothing when the code would pass maxbits; readers return false when the input ends first.
void Huff_PutBit(int bit, byte *fout, int *offset);
int Huff_GetBit(const byte *fin, int *offset);
bool Huff_Transmit(huff_t *huff, int ch, byte *fout, int *offset, int maxbits);
bool Huff_OffsetTransmit(huff_t *huff, int ch, byte *fout, int *offset, int maxbits);
bool Huff_Receive(const huffNode_t *node, int *ch, const byte *fin, int *offset, int maxbits);
void Huff_OffsetReceive(const huffNode_t *node, int *ch, const byte *fin, int *offset, int maxbits);
// In place from byte offset on; a result that would not fit sets overflowed and changes nothing.
void Huff_Compress(msg_t *mbuf, int offset);
void Huff_Decompress(msg_t *mbuf, int offset);
void MSG_InitHuffman(void);

// == network
// The datagram layer (addresses, loopback rings, the delay queue, out-of-band packets:
// common/net_adr.cpp), the sequenced channel (common/net_chan.cpp) and the protocol's payload
// scrambling with the channel wrappers of both sides (common/net_proto.cpp).
#define PORT_SERVER 27960
#define MAX_LOOPBACK 16        // packets waiting per side; older ones are lost
#define MAX_PACKETLEN 1400     // the largest channel packet
#define FRAGMENT_SIZE 1300     // payload bytes of one fragment; messages this long or longer are split
#define FRAGMENT_BIT (1u << 31)
#define PROTOCOL_VERSION 68
#define MAX_RELIABLE_COMMANDS 64  // reliable command rings; entry = number & 63
#define MAX_PACKET_USERCMDS 32

// operations of a server message, one byte each
typedef enum {
    svc_bad = 0,
    svc_nop = 1,
    svc_gamestate = 2,
    svc_configstring = 3,
    svc_baseline = 4,
    svc_serverCommand = 5,
    svc_download = 6,
    svc_snapshot = 7,
    svc_end = 8
} svc_ops_e;

// operations of a client message
typedef enum { clc_move = 2, clc_moveNoDelta = 3, clc_clientCommand = 4, clc_end = 5 } clc_ops_e;

extern cvar_t *showpackets, *showdrop, *net_vport;

int NET_PortToHost(uint16_t port);  // netadr_t ports are in network order
uint16_t NET_PortFromHost(int port);
bool NET_CompareBaseAdr(netadr_t a, netadr_t b);
bool NET_CompareAdr(netadr_t a, netadr_t b);
bool NET_IsLocalAddress(netadr_t adr);
const char *NET_AdrToString(netadr_t a);  // static, valid until the next call
bool NET_StringToAdr(const char *s, netadr_t *a);
void NET_SendPacket(netsrc_t sock, int length, const void *data, netadr_t to);
void NET_SendLoopPacket(netsrc_t sock, int length, const void *data, netadr_t to);
void NET_OutOfBandPrint(netsrc_t sock, netadr_t adr, const char *format, ...) V_PRINTF(3, 4);
void NET_OutOfBandData(netsrc_t sock, netadr_t adr, const byte *data, int len);
void NET_QueuePacket(int length, const void *data, netadr_t to, int delayMsec);  // at most 999 ms

// One connection's sequenced channel; the client has one, the server one per client.
typedef struct {
    netsrc_t sock;
    int32_t dropped;  // packets missing before the last accepted one
    netadr_t remoteAddress;
    int32_t vport;             // the client's; a client sends the value of net_vport
    int32_t incomingSequence;  // last accepted
    int32_t outgoingSequence;  // next to send, from 1
    int32_t fragmentSequence;  // the message being rebuilt
    int32_t fragmentLength;    // bytes of it gathered so far
    byte fragmentBuffer[MAX_MSGLEN];
    bool unsentFragments;  // a fragmented message is still going out
    int32_t unsentFragmentStart;
    int32_t unsentLength;
    byte unsentBuffer[MAX_MSGLEN];
} netchan_t;

void Netchan_Setup(netsrc_t sock, netchan_t *chan, netadr_t adr, int vport);
void Netchan_Transmit(netchan_t *chan, int length, const byte *data);  // drop error above MAX_MSGLEN
void Netchan_TransmitNextFragment(netchan_t *chan);
bool Netchan_Process(netchan_t *chan, msg_t *msg);  // true: a whole message, positioned after the header

// The server's messages waiting behind a client's fragmented message (one per client).
typedef struct netchanBuffer_s {
    msg_t msg;
    byte msgBuffer[MAX_MSGLEN];
    char lastClientCommand[MAX_STRING_CHARS];  // the text that keys it: the one its acknowledgement names
    struct netchanBuffer_s *next;
} netchanBuffer_t;

typedef struct {
    netchanBuffer_t *head;   // first waiting message, NULL when none
    netchanBuffer_t **tail;  // the link the next one goes to (&head when empty); NULL until set up
} netchanQueue_t;

void SV_Netchan_ClearQueue(netchanQueue_t *queue);  // frees what waits; the queue is then empty

// Payload scrambling of every channel message, keyed by the connection's challenge, header values
// and a reliable command text. The rings hold MAX_RELIABLE_COMMANDS texts: the client passes the
// server commands it received to encode and its own reliable commands to decode; the server passes
// its own reliable commands to decode and the last client command it executed to encode.
void Netchan_Scramble(byte *data, int start, int end, int key, const char *text);
void CL_Netchan_Encode(msg_t *msg, int challenge, const char (*serverCommands)[MAX_STRING_CHARS]);
void CL_Netchan_Decode(msg_t *msg, int challenge, const char (*reliableCommands)[MAX_STRING_CHARS]);
void SV_Netchan_Encode(const netchan_t *chan, msg_t *msg, int challenge, const char *lastClientCommand);
void SV_Netchan_Decode(msg_t *msg, int challenge, const char (*reliableCommands)[MAX_STRING_CHARS]);

void CL_Netchan_Transmit(netchan_t *chan, msg_t *msg, int challenge,
                         const char (*serverCommands)[MAX_STRING_CHARS]);
void CL_Netchan_TransmitNextFragment(netchan_t *chan);
bool CL_Netchan_Process(netchan_t *chan, msg_t *msg, int challenge,
                        const char (*reliableCommands)[MAX_STRING_CHARS]);
void SV_Netchan_Transmit(netchan_t *chan, netchanQueue_t *queue, msg_t *msg, int challenge,
                         const char *lastClientCommand);
void SV_Netchan_TransmitNextFragment(netchan_t *chan, netchanQueue_t *queue, int challenge);
bool SV_Netchan_Process(netchan_t *chan, msg_t *msg, int challenge,
                        const char (*reliableCommands)[MAX_STRING_CHARS]);
