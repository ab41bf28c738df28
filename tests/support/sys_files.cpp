// Test-only stand-in for the platform's file services (folders, listings, the default roots and
// the stream announcements), portable through std::filesystem so that the file system's tests run
// the same in the host and the Windows build. OS paths may use '\\' on every build.
#include "../../common/common.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fsys = std::filesystem;

// The folder calls below pass their OS paths through here before using the filesystem library.
// Outside Windows a backslash is an ordinary character in a name, so without the replacement
// "a\\b" would be one file instead of b in folder a.
static fsys::path Sys_StubPath(const char *ospath) {
    std::string s(ospath);
#ifndef _WIN32
    std::replace(s.begin(), s.end(), '\\', '/');
#endif
    return fsys::path(s);
}

void Sys_Mkdir(const char *path) {
    // With an error code nothing is thrown: an existing folder is fine, and other failures go
    // unreported. Just the last folder of the path is made, not its parents.
    std::error_code ec;
    fsys::create_directory(Sys_StubPath(path), ec);
}

static bool Sys_StubHasExtension(const std::string &name, const char *extension) {
    size_t n = strlen(extension);
    // The size test keeps the pointer from starting before the name. Case is ignored, and an empty
    // extension matches every name.
    return name.size() >= n && !V_stricmp(name.c_str() + name.size() - n, extension);
}

// With a filter, matches its pattern against relative paths in the whole tree; without one, lists
// a single folder by extension. No match, or no such folder, gives NULL and a count of 0.
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles,
                     bool wantsubs) {
    *numfiles = 0;
    std::vector<std::string> names;
    std::error_code ec;
    fsys::path dir = Sys_StubPath(directory);
    if (!fsys::is_directory(dir, ec)) return NULL;

    if (filter) {
        // every file below the folder, walked in sorted order so that runs repeat
        std::vector<std::string> found;
        for (fsys::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            // The generic form has forward slashes on every build, so filters see the same names.
            found.push_back(fsys::relative(it->path(), dir, ec).generic_string());
        }
        std::sort(found.begin(), found.end());
        for (const std::string &name : found) {
            if (Com_FilterPath(filter, name.c_str(), false)) names.push_back(name);
        }
    } else {
        if (!extension) extension = "";
        // The extension "/" asks for folders, just as wantsubs does; the extension is then not
        // compared.
        if (!strcmp(extension, "/")) wantsubs = true;
        for (fsys::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            bool isDir = it->is_directory(ec);
            if (wantsubs) {
                if (isDir) names.push_back(name);
            } else if (!isDir && Sys_StubHasExtension(name, extension)) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
    }

    if (names.empty()) return NULL;
    // Cut after sorting, so the names kept are the first in order and not whichever the system
    // listed first.
    if (names.size() > 4095) names.resize(4095);
    // One entry more than the names, for the closing NULL at which Sys_FreeFileList stops: 3 names
    // take 4 pointers.
    char **list = (char **)Z_Malloc((int)((names.size() + 1) * sizeof(char *)));
    for (size_t i = 0; i < names.size(); i++) {
        list[i] = (char *)Z_Malloc((int)names[i].size() + 1);
        memcpy(list[i], names[i].c_str(), names[i].size() + 1);
    }
    list[names.size()] = NULL;
    *numfiles = (int)names.size();
    return list;
}

void Sys_FreeFileList(char **list) {
    if (!list) return;
    // The names go first, since the array is needed to find them.
    for (int i = 0; list[i]; i++) Z_Free(list[i]);
    Z_Free(list);
}

const char *Sys_GetInstallPath(void) {
    // Static, so the returned pointer outlives the call; the next call overwrites the text.
    static std::string cwd;
    std::error_code ec;
    cwd = fsys::current_path(ec).string();
    return cwd.c_str();
}

const char *Sys_GetHomePath(void) { return NULL; }

const char *Sys_GetCDPath(void) { return ""; }

void Sys_BeginStream(fileHandle_t, int) {}

// Reads directly from the file, so the other stream calls have nothing to do.
int Sys_ReadStream(void *buffer, int size, int count, fileHandle_t f) { return FS_Read(buffer, size * count, f); }

void Sys_SeekStream(fileHandle_t, int, int) {}

void Sys_EndStream(fileHandle_t) {}
