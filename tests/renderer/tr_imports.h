// The renderer's import table as the tests give it: the common core's cvars, commands, hunk and
// zone, prints captured (with the level's colour prefix), errors thrown back to the test as
// refTestError_t, files served from and written into a map the test fills; and a picture that
// fails in the back end. Used by the host tests and by the tests on the real platform.
#pragma once

#include "renderer/tr_local.h"

#include <stdarg.h>
#include <stdio.h>

#include <map>
#include <set>
#include <string>
#include <vector>

struct refTestError_t {
    int level;
    std::string text;
};

inline std::string &RT_Printed(void) {
    static std::string text;
    return text;
}

inline std::map<std::string, std::vector<byte>> &RT_Files(void) {
    static std::map<std::string, std::vector<byte>> files;
    return files;
}

inline void RT_Printf(int level, const char *fmt, ...) {
    char text[4096];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(text, sizeof(text), fmt, argptr);
    va_end(argptr);
    if (level == PRINT_DEVELOPER) RT_Printed() += "^1";
    if (level == PRINT_WARNING) RT_Printed() += "^3";
    RT_Printed() += text;
}

V_NORETURN inline void RT_Error(int level, const char *fmt, ...) {
    char text[4096];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(text, sizeof(text), fmt, argptr);
    va_end(argptr);
    throw refTestError_t{level, text};
}

inline void *RT_Malloc(int bytes) { return Z_TryTagMalloc(bytes, TAG_RENDERER); }

// Reads of a file by name (not its length alone), counted whether or not it exists, in a table
// of its own: reading takes nothing from the C library's heap, which the image tests watch.
#define RT_READ_NAMES 256
typedef struct {
    char name[MAX_VPATH];
    int count;
} rtRead_t;

inline rtRead_t *RT_ReadTable(void) {
    static rtRead_t reads[RT_READ_NAMES];
    return reads;
}

inline void RT_ClearReads(void) { memset(RT_ReadTable(), 0, sizeof(rtRead_t) * RT_READ_NAMES); }

// The slot of the name, a free one if none has it (NULL when the name is too long or all are taken).
inline rtRead_t *RT_ReadSlot(const char *name) {
    if (strlen(name) >= MAX_VPATH) return NULL;
    for (int i = 0; i < RT_READ_NAMES; i++) {
        rtRead_t *r = &RT_ReadTable()[i];
        if (!r->name[0]) V_strncpyz(r->name, name, sizeof(r->name));
        if (!strcmp(r->name, name)) return r;
    }
    return NULL;
}

inline int RT_ReadCount(const char *name) {
    rtRead_t *r = RT_ReadSlot(name);
    return r ? r->count : 0;
}

// Files listed but refused when read.
inline std::set<std::string> &RT_Unreadable(void) {
    static std::set<std::string> names;
    return names;
}

// Buffers read and not yet freed.
inline int &RT_OpenFiles(void) {
    static int open;
    return open;
}

inline int RT_ReadFile(const char *name, void **buf) {
    rtRead_t *read = buf ? RT_ReadSlot(name) : NULL;
    if (read) read->count++;
    auto it = RT_Files().find(name);
    if (it == RT_Files().end() || RT_Unreadable().count(name)) {
        if (buf) *buf = NULL;
        return -1;
    }
    if (!buf) return (int)it->second.size();
    byte *copy = (byte *)Hunk_AllocateTempMemory((int)it->second.size() + 1);
    memcpy(copy, it->second.data(), it->second.size());
    copy[it->second.size()] = 0;
    *buf = copy;
    RT_OpenFiles()++;
    return (int)it->second.size();
}

inline void RT_FreeFile(void *buf) {
    RT_OpenFiles()--;
    Hunk_FreeTempMemory(buf);
}
inline int RT_FileExists(const char *name) { return RT_Files().count(name) != 0; }
inline void RT_WriteFile(const char *name, const void *data, int size) {
    RT_Files()[name].assign((const byte *)data, (const byte *)data + size);
}
inline int RT_FileIsInPAK(const char *, int *) { return -1; }
// The files of the map in the folder with the extension (compared without case), in the map's
// order, names without the folder; the list in the zone, as the file system gives it.
inline char **RT_ListFiles(const char *path, const char *extension, int *n) {
    std::string folder = std::string(path) + "/";
    std::vector<std::string> names;
    for (auto &f : RT_Files()) {
        const std::string &name = f.first;
        size_t ext = strlen(extension);
        if (name.size() <= folder.size() + ext || V_stricmpn(name.c_str(), folder.c_str(), (int)folder.size())) continue;
        if (V_stricmp(name.c_str() + name.size() - ext, extension)) continue;
        names.push_back(name.substr(folder.size()));
    }
    *n = (int)names.size();
    if (names.empty()) return NULL;
    char **list = (char **)Z_Malloc((int)((names.size() + 1) * sizeof(char *)));
    for (size_t i = 0; i < names.size(); i++) list[i] = Z_CopyString(names[i].c_str());
    list[names.size()] = NULL;
    return list;
}
inline void RT_FreeFileList(char **list) { Sys_FreeFileList(list); }  // made as the platform makes its lists
inline void RT_NoCinematic(int) {}
inline int RT_PlayCinematic(const char *, int, int, int, int, int) { return -1; }
inline int RT_RunCinematic(int) { return 0; }
inline void RT_VideoFrame(const byte *, int) {}
inline void RT_DebugSurface(void (*)(int, int, float *)) {}

inline refImport_t RT_Imports(void) {
    refImport_t r;
    memset(&r, 0, sizeof(r));
    r.Printf = RT_Printf;
    r.Error = RT_Error;
    r.Milliseconds = Sys_Milliseconds;
    r.Hunk_Alloc = Hunk_Alloc;
    r.Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
    r.Hunk_FreeTempMemory = Hunk_FreeTempMemory;
    r.Malloc = RT_Malloc;
    r.Free = Z_Free;
    r.Cvar_Get = Cvar_Get;
    r.Cvar_Set = Cvar_Set;
    r.Cmd_AddCommand = Cmd_AddCommand;
    r.Cmd_RemoveCommand = Cmd_RemoveCommand;
    r.Cmd_Argc = Cmd_Argc;
    r.Cmd_Argv = Cmd_Argv;
    r.Cmd_ExecuteText = Cbuf_ExecuteText;
    r.CM_DrawDebugSurface = RT_DebugSurface;
    r.FS_FileIsInPAK = RT_FileIsInPAK;
    r.FS_ReadFile = RT_ReadFile;
    r.FS_FreeFile = RT_FreeFile;
    r.FS_ListFiles = RT_ListFiles;
    r.FS_FreeFileList = RT_FreeFileList;
    r.FS_WriteFile = RT_WriteFile;
    r.FS_FileExists = RT_FileExists;
    r.CIN_UploadCinematic = RT_NoCinematic;
    r.CIN_PlayCinematic = RT_PlayCinematic;
    r.CIN_RunCinematic = RT_RunCinematic;
    r.CL_WriteAVIVideoFrame = RT_VideoFrame;
    return r;
}

inline bool RT_Has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// Draws one picture whose shader asks for a blend without a destination factor, a drop error in
// the back end, and gives the error as the main thread got it ("" when none came). The abandoned
// batch is emptied, as the renderer's restart after a drop error would.
inline refTestError_t RT_DrawWithBadBlend(refExport_t *re) {
    shader_t *bad = R_GetShaderByHandle(RE_RegisterShaderFromImage("gfx/badblend", LIGHTMAP_2D, tr.imgWhite, 0));
    bad->stages[0]->stateBits = GLS_SRCBLEND_ONE;
    refTestError_t caught = {-1, ""};
    try {
        re->BeginFrame(STEREO_CENTER);
        re->DrawStretchPic(0, 0, 8, 8, 0, 0, 1, 1, bad->index);
        re->EndFrame(NULL, NULL);
        R_SyncRenderThread();
    } catch (const refTestError_t &e) {
        caught = e;
    }
    tess.numIndexes = 0;
    return caught;
}
