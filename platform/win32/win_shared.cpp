// The small system services: the engine clock, vector rounding, cryptographic random bytes, CPU
// detection, the user name, the current folder and the file-system paths, folder creation and
// listing, the clipboard text, the file system's stream hooks and the low-memory test.
#include "win_local.h"

#include <cpuid.h>
#include <direct.h>
#include <io.h>
#include <math.h>
#include <mmsystem.h>
#include <wincrypt.h>

// == clock

// The base is set by WinMain's first call, before any other thread exists.
int Sys_Milliseconds(void) {
    static DWORD sys_timeBase;
    static bool initialized;
    if (!initialized) {
        sys_timeBase = timeGetTime();
        initialized = true;
    }
    return (int)(timeGetTime() - sys_timeBase);  // modular: survives the timer's 32-bit wrap
}

void Sys_RoundVector(vec3_t v) {
    v[0] = nearbyintf(v[0]);
    v[1] = nearbyintf(v[1]);
    v[2] = nearbyintf(v[2]);
}

bool Sys_RandomBytes(byte *string, int len) {
    HCRYPTPROV prov;
    if (!CryptAcquireContextA(&prov, NULL, NULL, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return false;
    bool filled = CryptGenRandom(prov, len, string) != 0;
    CryptReleaseContext(prov, 0);
    return filled;
}

// == processor

cpuidRegs_t Sys_Cpuid(uint32_t leaf) {
    cpuidRegs_t r;
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

// The identification flag (bit 21 of EFLAGS) can be toggled only where CPUID exists.
bool Sys_HasCpuid(void) {
    uint32_t before, after;
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    return ((before ^ after) & 0x200000) != 0;
}

bool Sys_HasMMX(void) { return (Sys_Cpuid(1).edx & (1u << 23)) != 0; }

bool Sys_HasSSE(void) { return (Sys_Cpuid(1).edx & (1u << 25)) != 0; }

bool Sys_Has3DNow(void) {
    if (!(Sys_Cpuid(0x80000000).eax & 0x80000000u)) return false;  // no extended leaves
    return (Sys_Cpuid(0x80000001).edx & (1u << 31)) != 0;
}

int Sys_DetectCPU(void) {
    if (!Sys_HasCpuid()) return 32;
    if (!Sys_HasMMX()) return 33;
    if (Sys_Has3DNow()) return 48;
    if (Sys_HasSSE()) return 35;
    return 34;
}

int Sys_AltivecAvailable(void) { return 0; }

bool Sys_MemoryIsLow(void) {
    MEMORYSTATUS stat;
    GlobalMemoryStatus(&stat);
    return stat.dwTotalPhys <= 96u * 1048576u;
}

// == user and paths

const char *Sys_UserName(void) {
    static char s_userName[1024];
    DWORD size = sizeof(s_userName);
    if (!GetUserNameA(s_userName, &size) || !s_userName[0]) V_strncpyz(s_userName, "player", sizeof(s_userName));
    return s_userName;
}

const char *Sys_Cwd(void) {
    static char cwd[MAX_OSPATH];
    if (!_getcwd(cwd, sizeof(cwd) - 1)) cwd[0] = 0;
    cwd[MAX_OSPATH - 1] = 0;
    return cwd;
}

const char *Sys_GetInstallPath(void) { return Sys_Cwd(); }

const char *Sys_GetHomePath(void) { return NULL; }  // the home path is the base path

const char *Sys_GetCDPath(void) { return ""; }

void Sys_Mkdir(const char *path) { _mkdir(path); }

// == file lists

// Byte-wise, as signed characters, over the shorter length: a prefix counts as equal.
bool Sys_StrGreater(const char *a, const char *b) {
    for (; *a && *b; a++, b++) {
        if ((signed char)*a != (signed char)*b) return (signed char)*a > (signed char)*b;
    }
    return false;
}

static void Sys_ListFilteredFiles(const char *basedir, const char *subdirs, const char *filter, char **list,
                                  int *numfiles) {
    if (*numfiles >= MAX_FOUND_FILES - 1) return;

    char search[MAX_OSPATH];
    if (subdirs[0]) {
        Com_sprintf(search, sizeof(search), "%s\\%s\\*", basedir, subdirs);
    } else {
        Com_sprintf(search, sizeof(search), "%s\\*", basedir);
    }

    struct _finddata_t findinfo;
    intptr_t findhandle = _findfirst(search, &findinfo);
    if (findhandle == -1) return;

    do {
        if ((findinfo.attrib & _A_SUBDIR) && strcmp(findinfo.name, ".") && strcmp(findinfo.name, "..")) {
            char newsubdirs[MAX_OSPATH];
            if (subdirs[0]) {
                Com_sprintf(newsubdirs, sizeof(newsubdirs), "%s\\%s", subdirs, findinfo.name);
            } else {
                Com_sprintf(newsubdirs, sizeof(newsubdirs), "%s", findinfo.name);
            }
            Sys_ListFilteredFiles(basedir, newsubdirs, filter, list, numfiles);
        }
        if (*numfiles >= MAX_FOUND_FILES - 1) break;
        char filename[MAX_OSPATH];
        Com_sprintf(filename, sizeof(filename), "%s\\%s", subdirs, findinfo.name);
        if (!Com_FilterPath(filter, filename, false)) continue;
        list[*numfiles] = Z_CopyString(filename);
        (*numfiles)++;
    } while (_findnext(findhandle, &findinfo) != -1);

    _findclose(findhandle);
}

static char **Sys_CopyFileList(char **found, int count) {
    char **list = (char **)Z_Malloc((count + 1) * (int)sizeof(*list));
    for (int i = 0; i < count; i++) list[i] = found[i];
    list[count] = NULL;
    return list;
}

char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles,
                     bool wantsubs) {
    char *found[MAX_FOUND_FILES];
    int nfiles = 0;

    if (filter) {
        Sys_ListFilteredFiles(directory, "", filter, found, &nfiles);
        *numfiles = nfiles;
        return nfiles ? Sys_CopyFileList(found, nfiles) : NULL;
    }

    if (!extension) extension = "";
    bool wantDirs = false;
    if (extension[0] == '/' && extension[1] == 0) {
        extension = "";
        wantDirs = true;
    }

    char search[MAX_OSPATH];
    Com_sprintf(search, sizeof(search), "%s\\*%s", directory, extension);

    struct _finddata_t findinfo;
    intptr_t findhandle = _findfirst(search, &findinfo);
    if (findhandle == -1) {
        *numfiles = 0;
        return NULL;
    }

    do {
        bool isDir = (findinfo.attrib & _A_SUBDIR) != 0;
        if ((!wantsubs && isDir != wantDirs) || (wantsubs && !isDir)) continue;
        if (nfiles == MAX_FOUND_FILES - 1) break;
        found[nfiles++] = Z_CopyString(findinfo.name);
    } while (_findnext(findhandle, &findinfo) != -1);
    _findclose(findhandle);

    *numfiles = nfiles;
    if (!nfiles) return NULL;

    char **list = Sys_CopyFileList(found, nfiles);
    // bubble sort: stable, so names the comparison calls equal keep the order found
    bool swapped;
    do {
        swapped = false;
        for (int i = 1; i < nfiles; i++) {
            if (Sys_StrGreater(list[i], list[i - 1])) {
                char *t = list[i];
                list[i] = list[i - 1];
                list[i - 1] = t;
                swapped = true;
            }
        }
    } while (swapped);
    return list;
}

void Sys_FreeFileList(char **list) {
    if (!list) return;
    for (int i = 0; list[i]; i++) Z_Free(list[i]);
    Z_Free(list);
}

// == clipboard

char *Sys_CutClipboardText(char *text) {
    char *p = text;
    while (*p && strchr("\n\r\b", *p)) p++;  // line ends ahead of the text stay
    while (*p && !strchr("\n\r\b", *p)) p++;
    *p = 0;
    return text;
}

// The block need not be terminated inside its size: at most size - 1 characters are read.
char *Sys_CopyClipboardBlock(const char *block, size_t size) {
    if (size == 0 || size >= 0x10000000) return NULL;  // a zero-size block holds no text
    char *data = (char *)Z_Malloc((int)size + 1);
    V_strncpyz(data, block, (int)size);
    return Sys_CutClipboardText(data);
}

char *Sys_GetClipboardData(void) {
    char *data = NULL;
    if (!OpenClipboard(NULL)) return NULL;

    HANDLE hClipboardData = GetClipboardData(CF_TEXT);
    if (hClipboardData) {
        const char *cliptext = (const char *)GlobalLock(hClipboardData);
        if (cliptext) {
            data = Sys_CopyClipboardBlock(cliptext, GlobalSize(hClipboardData));
            GlobalUnlock(hClipboardData);
        }
    }
    CloseClipboard();
    return data;
}

// == streams: no read-ahead thread on this platform

void Sys_BeginStream(fileHandle_t, int) {}

void Sys_EndStream(fileHandle_t) {}

int Sys_ReadStream(void *buffer, int size, int count, fileHandle_t f) { return FS_Read(buffer, size * count, f); }

// FS_Seek moves the position itself right after this notice; with no read-ahead there is nothing
// to drop, and seeking here as well would move a relative seek twice.
void Sys_SeekStream(fileHandle_t, int, int) {}
