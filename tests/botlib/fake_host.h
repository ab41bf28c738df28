// The fake host of the bot library's tests and fuzz targets: captured prints, an in-memory file
// system that keeps what is written, and tracked memory. Free of the test framework so that fuzz
// targets can use it.
#pragma once

#include "botlib/be_interface.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

struct fakeHost_t {
    std::vector<std::pair<int, std::string>> prints;
    std::map<std::string, std::string> files;
    std::map<int, std::pair<std::string, size_t>> open;  // handle -> file, read position
    std::set<void *> blocks;
    std::set<std::string> refused;  // paths that cannot be opened for writing
    std::vector<std::pair<std::string, int>> opens;  // path and mode of every open asked for
    std::vector<std::pair<int, std::string>> commands;  // client number and text of bot commands
    std::vector<void *> hunk;  // level blocks, all released at the next install
    int available = 64 << 20;  // what AvailableMemory reports: set it low to test a short host
    int nextHandle = 1;
    // debug lines and polygons: handle -> colour and points (a line's two points once shown)
    struct debugShape_t {
        int color = 0;
        std::vector<std::array<float, 3>> points;
    };
    std::map<int, debugShape_t> debug;
    int maxDebug = 1 << 30;  // the host's store: creation answers 0 when it is full
    int nextDebug = 1;
    int debugDeletes = 0;
};

inline fakeHost_t fake;

inline void Fake_Print(int type, const char *fmt, ...) {
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    fake.prints.emplace_back(type, text);
}

inline void *Fake_GetMemory(int size) {
    void *p = malloc(size ? size : 1);
    fake.blocks.insert(p);
    return p;
}

// A host whose blocks come with what they held before, as the engine's zone gives them: for
// tests that the library reads only what it wrote.
inline void *Fake_GetDirtyMemory(int size) {
    void *p = Fake_GetMemory(size);
    memset(p, 0xa5, size ? size : 1);
    return p;
}

inline void Fake_FreeMemory(void *p) {
    if (!fake.blocks.erase(p)) abort();  // a block the host never gave
    free(p);
}

// Modes as the host's: 0 read, 1 write (truncates), 2 and 3 append.
inline int Fake_OpenFile(const char *path, fileHandle_t *f, int mode) {
    fake.opens.emplace_back(path, mode);
    if (mode != 0 && fake.refused.count(path)) {
        *f = 0;
        return -1;
    }
    if (mode == 1) fake.files[path].clear();
    else if (mode != 0) fake.files[path];
    else if (!fake.files.count(path)) {
        *f = 0;
        return -1;
    }
    *f = fake.nextHandle++;
    fake.open[*f] = {path, mode >= 2 ? fake.files[path].size() : 0};  // appends start at the end
    return (int)fake.files[path].size();
}

inline int Fake_Read(void *buffer, int len, fileHandle_t f) {
    auto &o = fake.open.at(f);
    const std::string &data = fake.files[o.first];
    size_t n = std::min((size_t)len, data.size() - o.second);
    memcpy(buffer, data.data() + o.second, n);
    o.second += n;
    return (int)n;
}

// At the file position, as after a seek back to rewrite a header.
inline int Fake_Write(const void *buffer, int len, fileHandle_t f) {
    auto &o = fake.open.at(f);
    std::string &data = fake.files[o.first];
    if (data.size() < o.second + len) data.resize(o.second + len);
    data.replace(o.second, len, (const char *)buffer, len);
    o.second += len;
    return len;
}

inline void Fake_Close(fileHandle_t f) { fake.open.erase(f); }

// Origins as the host's: 0 current, 1 end, 2 start; a position outside the file is refused.
inline int Fake_Seek(fileHandle_t f, long offset, int origin) {
    auto &o = fake.open.at(f);
    long size = (long)fake.files[o.first].size();
    long base = origin == 0 ? (long)o.second : origin == 1 ? size : 0;
    if (base + offset < 0 || base + offset > size) return -1;
    o.second = (size_t)(base + offset);
    return 0;
}

inline void Fake_ClientCommand(int client, char *command) { fake.commands.emplace_back(client, command); }

inline void *Fake_HunkAlloc(int size) {
    void *p = calloc(1, size ? size : 1);
    fake.hunk.push_back(p);
    return p;
}

inline int Fake_AvailableMemory(void) { return fake.available; }

inline int Fake_DebugPolygonCreate(int color, int numPoints, const vec3_t *points) {
    if ((int)fake.debug.size() >= fake.maxDebug) return 0;
    fakeHost_t::debugShape_t shape;
    shape.color = color;
    for (int i = 0; i < numPoints; i++) shape.points.push_back({points[i][0], points[i][1], points[i][2]});
    fake.debug[fake.nextDebug] = shape;
    return fake.nextDebug++;
}
inline int Fake_DebugLineCreate(void) { return Fake_DebugPolygonCreate(0, 0, nullptr); }
inline void Fake_DebugDelete(int handle) {
    fake.debug.erase(handle);
    fake.debugDeletes++;
}
inline void Fake_DebugLineShow(int line, vec3_t start, vec3_t end, int color) {
    auto it = fake.debug.find(line);
    if (it == fake.debug.end()) return;
    it->second.color = color;
    it->second.points = {{start[0], start[1], start[2]}, {end[0], end[1], end[2]}};
}

// A clean host in the library's import record: prints, bot commands, memory and files.
inline void Fake_Install(void) {
    for (void *p : fake.hunk) free(p);
    fake = fakeHost_t();
    // the weapon and goal AI set-ups need configurations, even ones of no weapons and no items
    fake.files["botfiles/weapons.c"] = "";
    fake.files["botfiles/items.c"] = "";
    botimport = botlib_import_t();
    botimport.Print = Fake_Print;
    botimport.GetMemory = Fake_GetMemory;
    botimport.FreeMemory = Fake_FreeMemory;
    botimport.FS_FOpenFile = Fake_OpenFile;
    botimport.FS_Read = Fake_Read;
    botimport.FS_Write = Fake_Write;
    botimport.FS_FCloseFile = Fake_Close;
    botimport.FS_Seek = Fake_Seek;
    botimport.BotClientCommand = Fake_ClientCommand;
    botimport.HunkAlloc = Fake_HunkAlloc;
    botimport.AvailableMemory = Fake_AvailableMemory;
    botimport.DebugLineCreate = Fake_DebugLineCreate;
    botimport.DebugLineDelete = Fake_DebugDelete;
    botimport.DebugLineShow = Fake_DebugLineShow;
    botimport.DebugPolygonCreate = Fake_DebugPolygonCreate;
    botimport.DebugPolygonDelete = Fake_DebugDelete;
}

