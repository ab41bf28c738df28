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
    int nextHandle = 1;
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
    fake.open[*f] = {path, 0};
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

inline int Fake_Write(const void *buffer, int len, fileHandle_t f) {
    fake.files[fake.open.at(f).first].append((const char *)buffer, len);
    return len;
}

inline void Fake_Close(fileHandle_t f) { fake.open.erase(f); }

// A clean host in the library's import record: prints, memory and files.
inline void Fake_Install(void) {
    fake = fakeHost_t();
    botimport = botlib_import_t();
    botimport.Print = Fake_Print;
    botimport.GetMemory = Fake_GetMemory;
    botimport.FreeMemory = Fake_FreeMemory;
    botimport.FS_FOpenFile = Fake_OpenFile;
    botimport.FS_Read = Fake_Read;
    botimport.FS_Write = Fake_Write;
    botimport.FS_FCloseFile = Fake_Close;
}

