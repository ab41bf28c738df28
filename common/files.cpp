// The virtual file system's access paths: the handle table, name lookup along the search path
// (pure filter, pak reference bits), OS paths, plain-file and archive-member input and output, and
// whole-file loads with the journal of configuration reads. Paks and listings are in
// files_pak.cpp; start-up, restart and the pure lists in files_init.cpp.
#include "files_local.h"

#include "../sound/sound.h"

#include <limits.h>
#include <mutex>
#include <stdarg.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

searchpath_t *fs_searchPath;
fileHandleData_t fs_handles[MAX_FILE_HANDLES];
char fs_gameFolder[MAX_OSPATH];
int fs_numPurePaks;
int fs_purePaks[MAX_PURE_PAKS];
int fs_loadStack;
int fs_fakeChecksum;

#define FS_SEEK_CHUNK 65536  // member seeks inflate and discard this much at a time

// Recursive: FS_WriteFile holds it across the open, the write and the close.
static std::recursive_mutex fs_lock;

void FS_Lock(void) { fs_lock.lock(); }
void FS_Unlock(void) { fs_lock.unlock(); }

bool FS_Initialized(void) { return fs_searchPath != NULL; }

void FS_CheckInit(void) {
    if (!fs_searchPath) Com_Error(ERR_FATAL, "Filesystem call made without initialization\n");
}

// == names

int FS_HashFileName(const char *fname, int hashSize) {
    uint32_t hash = 0;  // wraps like the 32-bit signed sum it stands for
    for (int i = 0; fname[i]; i++) {
        int letter = tolower((unsigned char)fname[i]);
        if (letter == '.') break;  // textures/a.tga and textures/a.jpg share a slot
        if (letter == '\\') letter = '/';
        hash += (uint32_t)(int)(signed char)letter * (uint32_t)(i + 119);
    }
    int32_t h = (int32_t)hash;
    h = h ^ (h >> 10) ^ (h >> 20);
    return h & (hashSize - 1);
}

static int FS_FoldChar(int c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c == '\\' || c == ':') c = '/';
    return c;
}

int FS_FilenameCompare(const char *s1, const char *s2) {
    int c1, c2;
    do {
        c1 = FS_FoldChar((unsigned char)*s1++);
        c2 = FS_FoldChar((unsigned char)*s2++);
        if (c1 != c2) return -1;
    } while (c1);
    return 0;
}

bool FS_HasTraversal(const char *name) { return strstr(name, "..") || strstr(name, "::"); }

bool FS_IsExt(const char *filename, const char *ext) {
    int namelen = (int)strlen(filename);
    int extlen = (int)strlen(ext);
    if (extlen > namelen) return false;
    return !V_stricmp(filename + namelen - extlen, ext);
}

// The kinds a pure server still lets a client read from plain folders.
static bool FS_IsLooseAllowed(const char *filename) {
    return FS_IsExt(filename, ".cfg") || FS_IsExt(filename, ".menu") || FS_IsExt(filename, ".game") ||
           FS_IsExt(filename, ".dat") || FS_IsExt(filename, FS_DEMO_EXT);
}

// Native modules load from the game folders and ':' names alternate streams: nothing the file
// system writes (and a downloaded bytecode module may ask it to write) may become either.
static bool FS_HasModuleExt(const char *name) {
    int len = (int)strlen(name);
    while (len > 0 && (name[len - 1] == '.' || name[len - 1] == ' ')) len--;  // Windows drops these
    if (len < 4) return false;
    return !V_stricmpn(name + len - 4, ".dll", 4) || !V_stricmpn(name + len - 4, ".exe", 4);
}

// Opens leave ".." to FS_CreatePath; renames create no folders and check it here.
static bool FS_CheckWriteName(const char *name, bool traversal) {
    if (!strchr(name, ':') && !FS_HasModuleExt(name) && !(traversal && FS_HasTraversal(name))) return true;
    Com_Printf("WARNING: refusing to write \"%s\"\n", name);
    return false;
}

// == OS paths and the OS stream layer

void FS_ReplaceSeparators(char *path) {
    for (char *s = path; *s; s++) {
        if (*s == '/' || *s == '\\') *s = '\\';
    }
}

char *FS_BuildOSPath(const char *base, const char *game, const char *qpath) {
    static char ospath[2][MAX_OSPATH];
    static int toggle;
    char temp[MAX_OSPATH];

    FS_Lock();
    toggle ^= 1;
    if (!game || !game[0]) game = fs_gameFolder;
    // cut, never overflowed, at MAX_OSPATH - 1 characters
    V_strncpyz(temp, "/", sizeof(temp));
    V_strcat(temp, sizeof(temp), game);
    V_strcat(temp, sizeof(temp), "/");
    V_strcat(temp, sizeof(temp), qpath);
    FS_ReplaceSeparators(temp);
    V_strncpyz(ospath[toggle], base, sizeof(ospath[0]));
    V_strcat(ospath[toggle], sizeof(ospath[0]), temp);
    char *result = ospath[toggle];
    FS_Unlock();
    return result;
}

// A path directly under a root, without a game folder.
static void FS_BuildSVPath(char *out, const char *base, const char *path) {
    V_strncpyz(out, FS_BuildOSPath(base, path, ""), MAX_OSPATH);
    int len = (int)strlen(out);
    if (len) out[len - 1] = 0;
}

// The host build runs the same code on a system whose separator is '/'.
void FS_NativePath(char *out, const char *ospath) {
    V_strncpyz(out, ospath, MAX_OSPATH);
#ifndef _WIN32
    for (char *s = out; *s; s++) {
        if (*s == '\\') *s = '/';
    }
#endif
}

FILE *FS_OSOpen(const char *ospath, const char *mode) {
    char native[MAX_OSPATH];
    FS_NativePath(native, ospath);
    FILE *f = fopen(native, mode);
#ifndef _WIN32
    struct stat st;  // folders open for reading here, unlike on Windows
    if (f && (fstat(fileno(f), &st) || !S_ISREG(st.st_mode))) {
        fclose(f);
        f = NULL;
    }
#endif
    return f;
}

static int FS_OSRemove(const char *ospath) {
    char native[MAX_OSPATH];
    FS_NativePath(native, ospath);
    return remove(native);
}

static int FS_OSRename(const char *from, const char *to) {
    char nativeFrom[MAX_OSPATH], nativeTo[MAX_OSPATH];
    FS_NativePath(nativeFrom, from);
    FS_NativePath(nativeTo, to);
    return rename(nativeFrom, nativeTo);
}

int FS_OSFileLength(FILE *f) {
    long pos = ftell(f);
    fseek(f, 0, SEEK_END);
    long end = ftell(f);
    fseek(f, pos, SEEK_SET);
    return (int)end;
}

// Every folder of the path, those of the root too: a home path given with '/' (the host's
// separator, and one Windows takes as well) may name folders that do not exist yet, and without
// them nothing under it could be written (the bot library's log was the first to fail).
int FS_CreatePath(char *OSPath) {
    if (FS_HasTraversal(OSPath)) {
        Com_Printf("WARNING: refusing to create relative path \"%s\"\n", OSPath);
        return 1;
    }
    for (char *ofs = OSPath + 1; *ofs; ofs++) {
        if (*ofs == '\\' || *ofs == '/') {
            char separator = *ofs;
            *ofs = 0;
            Sys_Mkdir(OSPath);
            *ofs = separator;
        }
    }
    return 0;
}

void FS_Copyfiles(const char *fromOSPath, const char *toOSPath) {
    Com_Printf("copy %s to %s\n", fromOSPath, toOSPath);
    if (strstr(fromOSPath, "journal.dat") || strstr(fromOSPath, "journaldata.dat")) {
        Com_Printf("Ignoring journal files\n");
        return;
    }
    FILE *f = FS_OSOpen(fromOSPath, "rb");
    if (!f) return;
    int len = FS_OSFileLength(f);

    char to[MAX_OSPATH];
    V_strncpyz(to, toOSPath, sizeof(to));
    FILE *out = NULL;
    if (!FS_CreatePath(to)) out = FS_OSOpen(to, "wb");
    if (!out) {
        fclose(f);
        return;
    }
    // in pieces: a pak copied from a CD can be larger than the zone
    static byte piece[65536];
    while (len > 0) {
        int n = len < (int)sizeof(piece) ? len : (int)sizeof(piece);
        if ((int)fread(piece, 1, n, f) != n) {
            fclose(f);
            fclose(out);
            Com_Error(ERR_FATAL, "Short read in FS_Copyfiles()\n");
        }
        if ((int)fwrite(piece, 1, n, out) != n) {
            fclose(f);
            fclose(out);
            Com_Error(ERR_FATAL, "Short write in FS_Copyfiles()\n");
        }
        len -= n;
    }
    fclose(f);
    fclose(out);
}

// == handles

// Takes the free entry f for an open, with the lock held.
static void FS_TakeHandle(fileHandle_t f) {
    static uint32_t lastGeneration;
    if (!++lastGeneration) ++lastGeneration;  // 0 stands for a free entry
    fs_handles[f].taken = true;
    fs_handles[f].generation = lastGeneration;
}

fileHandle_t FS_HandleForFile(void) {
    FS_Lock();
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        if (!fs_handles[i].file.o && !fs_handles[i].taken) {
            FS_TakeHandle(i);
            FS_Unlock();
            return i;
        }
    }
    FS_Unlock();
    Com_Error(ERR_DROP, "FS_HandleForFile: none free");
}

uint32_t FS_HandleGeneration(fileHandle_t f) {
    if (f < 1 || f >= MAX_FILE_HANDLES) return 0;
    return fs_handles[f].generation;
}

bool FS_HandleIsStill(fileHandle_t f, uint32_t generation) {
    if (f < 1 || f >= MAX_FILE_HANDLES || !generation) return false;
    FS_Lock();
    bool same = fs_handles[f].file.o && fs_handles[f].generation == generation;
    FS_Unlock();
    return same;
}

// An open that failed gives its entry back.
static void FS_ReleaseHandle(fileHandle_t f) {
    FS_Lock();
    memset(&fs_handles[f], 0, sizeof(fs_handles[f]));
    FS_Unlock();
}

FILE *FS_FileForHandle(fileHandle_t f) {
    if (f < 0 || f >= MAX_FILE_HANDLES) Com_Error(ERR_DROP, "FS_FileForHandle: out of reange");
    if (fs_handles[f].inPak) Com_Error(ERR_DROP, "FS_FileForHandle: can't get FILE on zip file");
    if (!fs_handles[f].file.o) Com_Error(ERR_DROP, "FS_FileForHandle: NULL");
    return fs_handles[f].file.o;
}

// Game modules and the bot library hand handles in: every one is checked before use.
static fileHandleData_t *FS_OpenHandle(fileHandle_t f, const char *caller) {
    if (f < 1 || f >= MAX_FILE_HANDLES) Com_Error(ERR_DROP, "%s: bad file handle %i", caller, f);
    if (!fs_handles[f].file.o) Com_Error(ERR_DROP, "%s: file handle %i is not open", caller, f);
    return &fs_handles[f];
}

bool FS_HandleInPak(fileHandle_t f) { return FS_OpenHandle(f, "FS_HandleInPak")->inPak; }

void FS_FCloseFile(fileHandle_t f) {
    if (!f) return;
    // no start-up check: handles outlive restarts, and the shutdown paths close them
    fileHandleData_t *fh = FS_OpenHandle(f, "FS_FCloseFile");
    if (fh->streamed) Sys_EndStream(f);
    FS_Lock();
    if (fh->inPak) {
        Zip_CloseCurrentFile(fh->file.z);
        if (fh->uniqueArchive) Zip_Close(fh->file.z);
    } else {
        fclose(fh->file.o);
    }
    memset(fh, 0, sizeof(*fh));
    FS_Unlock();
}

// == lookup for reading

bool FS_PakIsPure(const pack_t *pack) {
    if (!fs_numPurePaks) return true;
    for (int i = 0; i < fs_numPurePaks; i++) {
        if (pack->checksum == fs_purePaks[i]) return true;
    }
    return false;
}

// The texts that single out the game modules' paks, each kept lowered by its own amount.
static const char fs_vagameText[] = "sj,s^d^jb+ssj";  // raised by 3
static const char fs_cgameText[] = "pg)]a[g_(ppg";    // raised by 6
static const char fs_uiText[] = "md&l`%mmd";          // raised by 9

static bool FS_ShiftedStrStr(const char *string, const char *substring, int shift) {
    char buf[1024];
    int i;
    for (i = 0; substring[i] && i < (int)sizeof(buf) - 1; i++) buf[i] = (char)(substring[i] + shift);
    buf[i] = 0;
    return strstr(string, buf) != NULL;
}

static void FS_SetReferenceBits(pack_t *pak, const char *filename) {
    if (!(pak->referenced & FS_GENERAL_REF)) {
        // scripts and menus are read from every pak at start-up: they do not make a pak used
        if (!FS_IsExt(filename, ".shader") && !FS_IsExt(filename, ".txt") && !FS_IsExt(filename, ".cfg") &&
            !FS_IsExt(filename, ".config") && !FS_IsExt(filename, ".bot") && !FS_IsExt(filename, ".arena") &&
            !FS_IsExt(filename, ".menu") && !strstr(filename, "levelshots")) {
            pak->referenced |= FS_GENERAL_REF;
        }
    }
    if (!(pak->referenced & FS_VAGAME_REF) && FS_ShiftedStrStr(filename, fs_vagameText, 3)) {
        pak->referenced |= FS_VAGAME_REF;
    }
    if (!(pak->referenced & FS_CGAME_REF) && FS_ShiftedStrStr(filename, fs_cgameText, 6)) {
        pak->referenced |= FS_CGAME_REF;
    }
    if (!(pak->referenced & FS_UI_REF) && FS_ShiftedStrStr(filename, fs_uiText, 9)) {
        pak->referenced |= FS_UI_REF;
    }
}

static fileInPack_t *FS_FindInPak(const pack_t *pak, const char *filename) {
    int hash = FS_HashFileName(filename, pak->hashSize);
    for (fileInPack_t *entry = pak->hashTable[hash]; entry; entry = entry->next) {
        if (!FS_FilenameCompare(entry->name, filename)) return entry;
    }
    return NULL;
}

// The existence query: no pure filter, the name as given.
static int FS_NameExists(const char *filename) {
    if (FS_HasTraversal(filename)) return 0;
    for (searchpath_t *search = fs_searchPath; search; search = search->next) {
        if (search->pack) {
            if (FS_FindInPak(search->pack, filename)) return 1;
        } else if (search->dir) {
            FS_Lock();
            FILE *f = FS_OSOpen(FS_BuildOSPath(search->dir->path, search->dir->gamedir, filename), "rb");
            FS_Unlock();
            if (f) {
                fclose(f);
                return 1;
            }
        }
    }
    return 0;
}

// Opens the member into the reserved handle f; false when the archive refuses it.
static bool FS_OpenPakMember(fileHandle_t f, pack_t *pak, const fileInPack_t *entry, const char *filename,
                             bool uniqueFILE) {
    fileHandleData_t *fh = &fs_handles[f];
    zipArchive_t *z = pak->handle;
    if (uniqueFILE) {
        // a handle of its own: it may be read while other members of the pak are opened
        char native[MAX_OSPATH];
        FS_NativePath(native, pak->pakFilename);
        z = Zip_ReopenArchive(native, pak->handle);
        if (!z) Com_Error(ERR_FATAL, "Couldn't reopen %s", pak->pakFilename);
    }
    // positions the handle's own record, so an unrelated read of the shared one is not disturbed
    if (Zip_SetCurrentFilePos(z, entry->pos) != ZIP_OK || Zip_OpenCurrentFile(z) != ZIP_OK) {
        if (uniqueFILE) Zip_Close(z);
        Com_DPrintf("FS_FOpenFileRead: %s in '%s' is damaged\n", filename, pak->pakFilename);
        return false;
    }
    FS_Lock();
    fh->file.z = z;
    fh->uniqueArchive = uniqueFILE;
    V_strncpyz(fh->name, filename, sizeof(fh->name));
    fh->inPak = true;
    fh->memberPosition = entry->pos;
    FS_Unlock();
    return true;
}

int FS_FOpenFileRead(const char *filename, fileHandle_t *file, bool uniqueFILE) {
    FS_CheckInit();
    if (!filename) Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");
    if (!file) return FS_NameExists(filename);

    if (filename[0] == '/' || filename[0] == '\\') filename++;
    if (FS_HasTraversal(filename)) {
        *file = 0;
        return -1;
    }

    fileHandle_t f = FS_HandleForFile();
    fileHandleData_t *fh = &fs_handles[f];
    fh->uniqueArchive = uniqueFILE;

    for (searchpath_t *search = fs_searchPath; search; search = search->next) {
        if (search->pack) {
            pack_t *pak = search->pack;
            if (!pak->hashTable[FS_HashFileName(filename, pak->hashSize)]) continue;
            if (!FS_PakIsPure(pak)) continue;
            fileInPack_t *entry = FS_FindInPak(pak, filename);
            if (!entry) continue;

            FS_SetReferenceBits(pak, filename);
            if (!FS_OpenPakMember(f, pak, entry, filename, uniqueFILE)) break;
            if (fs_debug->integer) {
                Com_Printf("FS_FOpenFileRead: %s (found in '%s')\n", filename, pak->pakFilename);
            }
            *file = f;
            return fh->file.z->info.uncompressedSize;
        } else if (search->dir) {
            if (fs_numPurePaks && !FS_IsLooseAllowed(filename)) continue;
            directory_t *dir = search->dir;
            char netpath[MAX_OSPATH];
            FS_Lock();
            V_strncpyz(netpath, FS_BuildOSPath(dir->path, dir->gamedir, filename), sizeof(netpath));
            FILE *fp = FS_OSOpen(netpath, "rb");
            if (fp) {
                fh->file.o = fp;
                fh->inPak = false;
                V_strncpyz(fh->name, filename, sizeof(fh->name));
            }
            FS_Unlock();
            if (!fp) continue;

            if (!FS_IsLooseAllowed(filename)) {
                // any non-zero value: a pure server sees that something came from outside its paks
                while (!fs_fakeChecksum) Com_RandomBytes((byte *)&fs_fakeChecksum, sizeof(fs_fakeChecksum));
            }
            if (fs_debug->integer) {
                Com_Printf("FS_FOpenFileRead: %s (found in '%s/%s')\n", filename, dir->path, dir->gamedir);
            }
            if (fs_copyfiles->integer && !V_stricmp(dir->path, fs_cdpath->string)) {
                char copypath[MAX_OSPATH];
                V_strncpyz(copypath, FS_BuildOSPath(fs_basepath->string, dir->gamedir, filename), sizeof(copypath));
                FS_Copyfiles(netpath, copypath);
            }
            *file = f;
            return FS_OSFileLength(fp);
        }
    }

    Com_DPrintf("Can't find %s\n", filename);
    FS_ReleaseHandle(f);
    *file = 0;
    return -1;
}

int FS_FileIsInPAK(const char *filename, int *pChecksum) {
    FS_CheckInit();
    if (!filename) Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");
    if (filename[0] == '/' || filename[0] == '\\') filename++;
    if (FS_HasTraversal(filename)) return -1;

    for (searchpath_t *search = fs_searchPath; search; search = search->next) {
        if (!search->pack) continue;
        pack_t *pak = search->pack;
        if (!pak->hashTable[FS_HashFileName(filename, pak->hashSize)]) continue;
        if (!FS_PakIsPure(pak)) continue;
        if (FS_FindInPak(pak, filename)) {
            if (pChecksum) *pChecksum = pak->pureChecksum;
            return 1;
        }
    }
    return -1;
}

// == opening for writing

// Opens qpath in the reserved handle f, under the home game folder or directly under the home
// path; gives f back and returns 0 on failure.
static fileHandle_t FS_OpenForWriting(fileHandle_t f, const char *qpath, bool underGame, const char *mode,
                                      const char *label) {
    fileHandleData_t *fh = &fs_handles[f];
    fh->inPak = false;
    if (!FS_CheckWriteName(qpath, false)) {
        FS_ReleaseHandle(f);
        return 0;
    }

    char ospath[MAX_OSPATH];
    FS_Lock();
    if (underGame) {
        V_strncpyz(ospath, FS_BuildOSPath(fs_homepath->string, fs_gameFolder, qpath), sizeof(ospath));
    } else {
        FS_BuildSVPath(ospath, fs_homepath->string, qpath);
    }
    if (fs_debug->integer) Com_Printf("%s: %s\n", label, ospath);
    // a path cut to fit could end differently from the name that was checked
    FILE *fp = NULL;
    if (!FS_HasModuleExt(ospath) && !FS_CreatePath(ospath)) {
        if (!underGame) Com_DPrintf("writing to: %s\n", ospath);
        fp = FS_OSOpen(ospath, mode);
    }
    if (fp) {
        fh->file.o = fp;
        V_strncpyz(fh->name, qpath, sizeof(fh->name));
        fh->sync = false;
    }
    FS_Unlock();
    if (!fp) {
        FS_ReleaseHandle(f);
        return 0;
    }
    return f;
}

fileHandle_t FS_FOpenFileWrite(const char *qpath) {
    FS_CheckInit();
    return FS_OpenForWriting(FS_HandleForFile(), qpath, true, "wb", "FS_FOpenFileWrite");
}

fileHandle_t FS_FOpenFileAppend(const char *qpath) {
    FS_CheckInit();
    fileHandle_t f = FS_HandleForFile();
    SI_ClearSoundBuffer();  // a stall during the open stays silent
    return FS_OpenForWriting(f, qpath, true, "ab", "FS_FOpenFileAppend");
}

fileHandle_t FS_SV_FOpenFileWrite(const char *path) {
    FS_CheckInit();
    return FS_OpenForWriting(FS_HandleForFile(), path, false, "wb", "FS_SV_FOpenFileWrite");
}

// Tries one root for FS_SV_FOpenFileRead; the stream or NULL.
static FILE *FS_SV_OpenUnder(const char *root, const char *path, const char *label) {
    if (!root[0]) return NULL;  // an empty root would mean the root of the drive
    char ospath[MAX_OSPATH];
    FS_BuildSVPath(ospath, root, path);
    if (fs_debug->integer) Com_Printf("%s: %s\n", label, ospath);
    return FS_OSOpen(ospath, "rb");
}

int FS_SV_FOpenFileRead(const char *path, fileHandle_t *fp) {
    FS_CheckInit();
    if (FS_HasTraversal(path)) {
        *fp = 0;
        return 0;
    }
    fileHandle_t f = FS_HandleForFile();
    fileHandleData_t *fh = &fs_handles[f];
    fh->inPak = false;
    SI_ClearSoundBuffer();

    FS_Lock();
    FILE *file = FS_SV_OpenUnder(fs_homepath->string, path, "FS_SV_FOpenFileRead (fs_homepath)");
    if (!file && V_stricmp(fs_homepath->string, fs_basepath->string)) {
        file = FS_SV_OpenUnder(fs_basepath->string, path, "FS_SV_FOpenFileRead (fs_basepath)");
    }
    if (!file) file = FS_SV_OpenUnder(fs_cdpath->string, path, "FS_SV_FOpenFileRead (fs_cdpath) ");
    if (file) {
        fh->file.o = file;
        fh->sync = false;
        V_strncpyz(fh->name, path, sizeof(fh->name));
    }
    FS_Unlock();

    if (!file) {
        FS_ReleaseHandle(f);
        *fp = 0;
        return 0;
    }
    *fp = f;
    return FS_OSFileLength(file);
}

static void FS_RenameOSPaths(const char *from, const char *to) {
    if (FS_OSRename(from, to)) {
        // Windows does not rename over an existing file
        FS_Copyfiles(from, to);
        FS_OSRemove(from);
    }
}

void FS_SV_Rename(const char *from, const char *to) {
    FS_CheckInit();
    SI_ClearSoundBuffer();
    if (!FS_CheckWriteName(from, true) || !FS_CheckWriteName(to, true)) return;
    char fromOSPath[MAX_OSPATH], toOSPath[MAX_OSPATH];
    FS_Lock();
    FS_BuildSVPath(fromOSPath, fs_homepath->string, from);
    FS_BuildSVPath(toOSPath, fs_homepath->string, to);
    FS_Unlock();
    if (fs_debug->integer) Com_Printf("FS_SV_Rename: %s --> %s\n", fromOSPath, toOSPath);
    FS_RenameOSPaths(fromOSPath, toOSPath);
}

void FS_Rename(const char *from, const char *to) {
    FS_CheckInit();
    SI_ClearSoundBuffer();
    if (!FS_CheckWriteName(from, true) || !FS_CheckWriteName(to, true)) return;
    char fromOSPath[MAX_OSPATH], toOSPath[MAX_OSPATH];
    FS_Lock();
    V_strncpyz(fromOSPath, FS_BuildOSPath(fs_homepath->string, fs_gameFolder, from), sizeof(fromOSPath));
    V_strncpyz(toOSPath, FS_BuildOSPath(fs_homepath->string, fs_gameFolder, to), sizeof(toOSPath));
    FS_Unlock();
    if (fs_debug->integer) Com_Printf("FS_Rename: %s --> %s\n", fromOSPath, toOSPath);
    FS_RenameOSPaths(fromOSPath, toOSPath);
}

static bool FS_OSPathExists(const char *ospath) {
    FILE *f = FS_OSOpen(ospath, "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

bool FS_FileExists(const char *file) {
    FS_CheckInit();
    FS_Lock();
    bool exists = FS_OSPathExists(FS_BuildOSPath(fs_homepath->string, fs_gameFolder, file));
    FS_Unlock();
    return exists;
}

bool FS_SV_FileExists(const char *path) {
    FS_CheckInit();
    char ospath[MAX_OSPATH];
    FS_Lock();
    FS_BuildSVPath(ospath, fs_homepath->string, path);
    FS_Unlock();
    return FS_OSPathExists(ospath);
}

void FS_HomeRemove(const char *homePath) {
    FS_CheckInit();
    FS_Lock();
    FS_OSRemove(FS_BuildOSPath(fs_homepath->string, fs_gameFolder, homePath));
    FS_Unlock();
}

void FS_Remove(const char *osPath) {
    FS_CheckInit();
    FS_OSRemove(osPath);
}

// == reading and writing

int FS_Read(void *buffer, int len, fileHandle_t f) {
    FS_CheckInit();
    if (!f) return 0;
    fileHandleData_t *fh = FS_OpenHandle(f, "FS_Read");
    if (len <= 0) return 0;  // a module's negative length must not become a huge size
    if (fh->inPak) return Zip_ReadCurrentFile(fh->file.z, buffer, len);

    byte *buf = (byte *)buffer;
    int remaining = len;
    bool triedOnce = false;
    while (remaining) {
        int read = (int)fread(buf, 1, remaining, fh->file.o);
        if (read == 0) {
            if (triedOnce) return len - remaining;  // the end of the file
            triedOnce = true;
        }
        remaining -= read;
        buf += read;
    }
    return len;
}

int FS_ReadStreamed(void *buffer, int len, fileHandle_t f) {
    FS_CheckInit();
    if (!f) return 0;
    fileHandleData_t *fh = FS_OpenHandle(f, "FS_ReadStreamed");
    if (!fh->streamed) return FS_Read(buffer, len, f);
    fh->streamed = false;  // the platform reads with FS_Read: no recursion
    int r = Sys_ReadStream(buffer, len, 1, f);
    fh->streamed = true;
    return r;
}

static int FS_WriteHandle(const void *buffer, int len, fileHandle_t f, bool reportFailure) {
    FS_CheckInit();
    if (!f) return 0;
    FS_OpenHandle(f, "FS_Write");
    FILE *fp = FS_FileForHandle(f);
    if (len <= 0) return 0;

    const byte *buf = (const byte *)buffer;
    int remaining = len;
    bool triedOnce = false;
    while (remaining) {
        int written = (int)fwrite(buf, 1, remaining, fp);
        if (written == 0) {
            if (triedOnce) {
                if (reportFailure) Com_Printf("FS_Write: 0 bytes written\n");
                return 0;
            }
            triedOnce = true;
        }
        remaining -= written;
        buf += written;
    }
    if (fs_handles[f].sync) fflush(fp);
    return len;
}

int FS_Write(const void *buffer, int len, fileHandle_t f) { return FS_WriteHandle(buffer, len, f, true); }

// The console log's own writes: the print of a failure would go into the failing log. A buffered
// stream takes the text into its buffer and may lose it at a later flush without a short count:
// a stream that failed once counts as failed.
int FS_WriteQuiet(const void *buffer, int len, fileHandle_t f) {
    int written = FS_WriteHandle(buffer, len, f, false);
    if (written > 0 && ferror(fs_handles[f].file.o)) return 0;  // written: f is an open plain stream
    return written;
}

void FS_Printf(fileHandle_t f, const char *fmt, ...) {
    char msg[4096];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(msg, sizeof(msg), fmt, argptr);
    va_end(argptr);
    FS_Write(msg, (int)strlen(msg), f);
}

int FS_Seek(fileHandle_t f, int offset, int origin) {
    FS_CheckInit();
    fileHandleData_t *fh = FS_OpenHandle(f, "FS_Seek");
    if (fh->streamed) {
        fh->streamed = false;
        Sys_SeekStream(f, offset, origin);  // a notice: the position moves below
        fh->streamed = true;
    }

    if (!fh->inPak) {
        FILE *fp = FS_FileForHandle(f);
        int whence;
        switch (origin) {
        case FS_SEEK_CUR: whence = SEEK_CUR; break;
        case FS_SEEK_END: whence = SEEK_END; break;
        case FS_SEEK_SET: whence = SEEK_SET; break;
        default: Com_Error(ERR_FATAL, "Bad origin in FS_Seek\n");
        }
        return fseek(fp, offset, whence);
    }

    // a member can only be inflated forwards: a rewind starts it again
    if (offset < 0 || origin == FS_SEEK_END) {
        Com_Error(ERR_FATAL, "Negative offsets and FS_SEEK_END not implemented for FS_Seek on pk3 file contents\n");
    }
    switch (origin) {
    case FS_SEEK_SET:
        Zip_SetCurrentFilePos(fh->file.z, fh->memberPosition);
        Zip_OpenCurrentFile(fh->file.z);
        break;
    case FS_SEEK_CUR: break;
    default: Com_Error(ERR_FATAL, "Bad origin in FS_Seek\n");
    }
    static byte discard[FS_SEEK_CHUNK];
    for (int remainder = offset; remainder > 0; remainder -= FS_SEEK_CHUNK) {
        FS_Read(discard, remainder < FS_SEEK_CHUNK ? remainder : FS_SEEK_CHUNK, f);
    }
    return offset;
}

int FS_FTell(fileHandle_t f) {
    FS_CheckInit();
    fileHandleData_t *fh = FS_OpenHandle(f, "FS_FTell");
    if (fh->inPak) return Zip_Tell(fh->file.z);
    return (int)ftell(fh->file.o);
}

void FS_Flush(fileHandle_t f) {
    FS_CheckInit();
    FS_OpenHandle(f, "FS_Flush");
    fflush(FS_FileForHandle(f));
}

void FS_ForceFlush(fileHandle_t f) {
    FS_CheckInit();
    FS_OpenHandle(f, "FS_ForceFlush");
    FILE *fp = FS_FileForHandle(f);
    fflush(fp);
    setvbuf(fp, NULL, _IONBF, 0);
}

int FS_FileLength(fileHandle_t f) {
    FS_CheckInit();
    FS_OpenHandle(f, "FS_FileLength");
    return FS_OSFileLength(FS_FileForHandle(f));
}

// == whole files and the configuration journal

static void FS_JournalWriteLength(int len) {
    byte b[4] = {(byte)len, (byte)(len >> 8), (byte)(len >> 16), (byte)(len >> 24)};
    FS_Write(b, sizeof(b), com_journalDataFile);
    FS_Flush(com_journalDataFile);
}

static int FS_ReadFromJournal(const char *qpath, void **buffer) {
    Com_DPrintf("Loading %s from journal file.\n", qpath);
    byte b[4];
    if (FS_Read(b, sizeof(b), com_journalDataFile) != (int)sizeof(b)) {
        if (buffer) *buffer = NULL;
        return -1;
    }
    int len = (int)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
    if (len == 0) {  // absent when recorded: replay the same answer as the recorded run got
        if (buffer) *buffer = NULL;
        return -1;
    }
    if (len < 0 || len == INT_MAX) Com_Error(ERR_FATAL, "Read from journalDataFile failed");
    if (!buffer) return len;

    byte *buf = (byte *)Hunk_AllocateTempMemory(len + 1);
    *buffer = buf;
    if (FS_Read(buf, len, com_journalDataFile) != len) Com_Error(ERR_FATAL, "Read from journalDataFile failed");
    buf[len] = 0;
    fs_loadStack++;
    return len;
}

int FS_ReadFile(const char *qpath, void **buffer) {
    FS_CheckInit();
    if (!qpath || !qpath[0]) Com_Error(ERR_FATAL, "FS_ReadFile with empty name\n");

    int journal = 0;
    if (strstr(qpath, ".cfg") && com_journal && com_journalDataFile) journal = com_journal->integer;
    if (journal == 2) return FS_ReadFromJournal(qpath, buffer);

    fileHandle_t h;
    int len = FS_FOpenFileRead(qpath, &h, false);
    if (!h) {
        if (buffer) *buffer = NULL;
        if (journal == 1) {
            Com_DPrintf("Writing zero for %s to journal file.\n", qpath);
            FS_JournalWriteLength(0);
        }
        return -1;
    }

    if (!buffer) {
        if (journal == 1) {
            Com_DPrintf("Writing len for %s to journal file.\n", qpath);
            FS_JournalWriteLength(len);
        }
        FS_FCloseFile(h);
        return len;
    }

    byte *buf = NULL;
    if (len >= 0 && len < INT_MAX) {
        uint32_t opened = FS_HandleGeneration(h);
        try {
            buf = (byte *)Hunk_AllocateTempMemory(len + 1);
        } catch (const comError_t &) {
            // an oversized member must not cost a handle for good; but the error's unwinding may
            // have restarted the file system, which closed this member of its pak already
            if (FS_HandleIsStill(h, opened)) FS_FCloseFile(h);
            throw;
        }
        fs_loadStack++;
        int read = FS_Read(buf, len, h);
        buf[len] = 0;
        if (read != len) {
            FS_FreeFile(buf);
            buf = NULL;
        }
    }
    FS_FCloseFile(h);

    if (!buf) {
        // a truncated pak or a member that does not inflate: nothing half-read is handed out
        Com_Printf("WARNING: FS_ReadFile: %s could not be read\n", qpath);
        *buffer = NULL;
        if (journal == 1) {
            Com_DPrintf("Writing zero for %s to journal file.\n", qpath);
            FS_JournalWriteLength(0);
        }
        return -1;
    }

    *buffer = buf;
    if (journal == 1) {
        Com_DPrintf("Writing %s to journal file.\n", qpath);
        FS_JournalWriteLength(len);
        FS_Write(buf, len, com_journalDataFile);
        FS_Flush(com_journalDataFile);
    }
    return len;
}

void FS_FreeFile(void *buffer) {
    FS_CheckInit();
    if (!buffer) Com_Error(ERR_FATAL, "FS_FreeFile( NULL )");
    fs_loadStack--;
    Hunk_FreeTempMemory(buffer);
    if (fs_loadStack == 0) Hunk_ClearTempMemory();  // blocks freed out of order come back here
}

void FS_WriteFile(const char *qpath, const void *buffer, int size) {
    FS_CheckInit();
    if (!qpath || !buffer) Com_Error(ERR_FATAL, "FS_WriteFile: NULL parameter");

    // held across the whole write: the render thread saves screenshots through here
    FS_Lock();
    fileHandle_t f = 0;
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        if (!fs_handles[i].file.o && !fs_handles[i].taken) {
            f = i;
            FS_TakeHandle(i);
            break;
        }
    }
    if (!f) {
        FS_Unlock();
        Com_Error(ERR_DROP, "FS_HandleForFile: none free");
    }
    f = FS_OpenForWriting(f, qpath, true, "wb", "FS_FOpenFileWrite");
    if (!f) {
        Com_Printf("Failed to open %s\n", qpath);
        FS_Unlock();
        return;
    }
    FS_Write(buffer, size, f);
    FS_FCloseFile(f);
    FS_Unlock();
}

int FS_LoadStack(void) { return fs_loadStack; }

// == module opens

int FSH_FOpenFile(const char *qpath, fileHandle_t *f, int mode) {
    int r;
    bool sync = false;
    switch (mode) {
    case FS_READ:
        r = FS_FOpenFileRead(qpath, f, true);
        break;
    case FS_WRITE:
    case FS_APPEND:
    case FS_APPEND_SYNC:
        if (!f) return -1;  // nowhere to put the handle: opening would lose it
        if (mode == FS_WRITE) {
            *f = FS_FOpenFileWrite(qpath);
        } else {
            *f = FS_FOpenFileAppend(qpath);
            sync = mode == FS_APPEND_SYNC;
        }
        r = *f ? 0 : -1;
        break;
    default: Com_Error(ERR_FATAL, "FSH_FOpenFile: bad mode");
    }

    if (!f) return r;
    if (*f) {
        fileHandleData_t *fh = &fs_handles[*f];
        fh->startPosition = fh->inPak ? Zip_Tell(fh->file.z) : (int)ftell(fh->file.o);
        fh->openLength = r;
        fh->streamed = false;
        if (mode == FS_READ) {
            Sys_BeginStream(*f, 16384);
            fh->streamed = true;
        }
        fh->sync = sync;
    }
    return r;
}
