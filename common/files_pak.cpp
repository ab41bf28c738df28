// Filling the search path: loading ".pk3" archives into their name index and checksums, adding a
// game folder with its archives in the order that decides which copy wins; listing files across
// the search path; the game-folder list; the "path", "dir", "fdir" and "touchFile" commands.
#include "files_local.h"

#include <stdlib.h>

// Grows by the entry count each opened archive reports; FS_FreePak does not lower it.
int fs_pakFileCount;

// == paks

static void FS_PutLong(byte *p, int32_t v) {
    // Shifting an unsigned copy fixes the byte order as lowest byte first on every host, so
    // checksums taken over these bytes agree between machines: 0x12345678 is stored as 78 56 34
    // 12.
    uint32_t u = (uint32_t)v;
    p[0] = (byte)u;
    p[1] = (byte)(u >> 8);
    p[2] = (byte)(u >> 16);
    p[3] = (byte)(u >> 24);
}

// Walks the archive twice, once to measure and once to fill, so that all entries and names fit in
// a single block. Returns NULL when the archive cannot be opened or gives no global info. On
// success the pack owns the open archive handle until FS_FreePak, and the caller still has to set
// pakGamename.
pack_t *FS_LoadZipFile(const char *zipfile, const char *basename) {
    char native[MAX_OSPATH];
    FS_NativePath(native, zipfile);
    zipArchive_t *uf = Zip_Open(native);
    if (!uf) return NULL;
    int numEntries, commentLength;
    if (Zip_GetGlobalInfo(uf, &numEntries, &commentLength) != ZIP_OK) {
        Zip_Close(uf);
        return NULL;
    }
    fs_pakFileCount += numEntries;

    // first pass: the size of the name block
    char name[MAX_ZPATH];
    zipFileInfo_t info;
    int count = 0;
    int nameBytes = 0;
    // count comes from this walk, not from numEntries, so a walk that ends early gives a smaller
    // index instead of unfilled entries.
    for (int rc = Zip_GoToFirstFile(uf); rc == ZIP_OK; rc = Zip_GoToNextFile(uf)) {
        if (Zip_GetCurrentFileInfo(uf, &info, name, sizeof(name), NULL, 0, NULL, 0) != ZIP_OK) break;
        nameBytes += (int)strlen(name) + 1;
        count++;
    }

    // The smallest power of two above count, up to the cap: 5 members give 8, 8 give 16, an empty
    // archive gives 1 and 5000 give 2048.
    int hashSize = 1;
    while (hashSize <= count && hashSize < MAX_FILEHASH_SIZE) hashSize <<= 1;

    fileInPack_t *buildBuffer = (fileInPack_t *)Z_Malloc(count * (int)sizeof(fileInPack_t) + nameBytes);
    byte *crcs = (byte *)Z_Malloc((count + 1) * 4);  // the feed, then the CRCs of non-empty members
    // The hash slots lie directly behind the record, so freeing the pack frees them too and
    // hashTable is never freed by itself.
    pack_t *pack = (pack_t *)Z_Malloc((int)sizeof(pack_t) + hashSize * (int)sizeof(fileInPack_t *));
    memset(buildBuffer, 0, count * sizeof(fileInPack_t) + nameBytes);
    memset(pack, 0, sizeof(pack_t) + hashSize * sizeof(fileInPack_t *));
    pack->hashSize = hashSize;
    pack->hashTable = (fileInPack_t **)(pack + 1);
    pack->buildBuffer = buildBuffer;

    V_strncpyz(pack->pakFilename, zipfile, sizeof(pack->pakFilename));
    V_strncpyz(pack->pakBasename, basename, sizeof(pack->pakBasename));
    int baselen = (int)strlen(pack->pakBasename);
    // "pak0.pk3" becomes "pak0". A name that is nothing but ".pk3" stays whole, as the length must
    // exceed 4.
    if (baselen > 4 && !V_stricmp(pack->pakBasename + baselen - 4, ".pk3")) pack->pakBasename[baselen - 4] = 0;
    pack->handle = uf;

    // second pass: the same walk, bounded by what the first one counted
    FS_PutLong(crcs, fs_checksumFeed);
    int numCrcs = 0;
    int fileCount = 0;
    // Names start behind the last of the count entries; nameEnd marks the end of the block, which
    // the copy below must not pass.
    char *namePtr = (char *)(buildBuffer + count);
    const char *nameEnd = namePtr + nameBytes;
    for (int rc = Zip_GoToFirstFile(uf); rc == ZIP_OK && fileCount < count; rc = Zip_GoToNextFile(uf)) {
        if (Zip_GetCurrentFileInfo(uf, &info, name, sizeof(name), NULL, 0, NULL, 0) != ZIP_OK) break;
        int len = (int)strlen(name) + 1;
        if (len > nameEnd - namePtr) break;
        // The increment comes first, so slot 0 keeps the feed and the first CRC lands at byte 4.
        // Empty members add nothing to either checksum.
        if (info.uncompressedSize > 0) FS_PutLong(crcs + 4 * ++numCrcs, info.crc);
        // Lowered before it is stored and hashed, so the slot always belongs to the lower-case
        // spelling.
        V_strlwr(name);
        memcpy(namePtr, name, len);

        fileInPack_t *entry = &buildBuffer[fileCount++];
        entry->name = namePtr;
        namePtr += len;
        Zip_GetCurrentFilePos(uf, &entry->pos);
        int hash = FS_HashFileName(entry->name, hashSize);
        // Linking in front means that, of two members with the same name, the later one in the
        // archive comes first in its chain.
        entry->next = pack->hashTable[hash];
        pack->hashTable[hash] = entry;
    }
    pack->numfiles = fileCount;

    // Both checksums read the same buffer, this one from behind the feed. With three members, one
    // of them empty, it covers 8 bytes and the pure checksum covers 12. Only the pure one changes
    // when fs_checksumFeed does.
    pack->checksum = Com_BlockChecksum(crcs + 4, 4 * numCrcs);
    pack->pureChecksum = Com_BlockChecksum(crcs, 4 * (numCrcs + 1));
    Z_Free(crcs);
    return pack;
}

// Releases the archive handle, the block of entries and names, and the record with its hash slots.
// The record goes last because the other two are reached through it. A search path entry that
// points to the pack is not unlinked here.
void FS_FreePak(pack_t *pak) {
    Zip_Close(pak->handle);
    Z_Free(pak->buildBuffer);
    Z_Free(pak);
}

// Orders names without regard to case and with '\\', ':' and '/' equal, so "Maps\\a" and "maps/A"
// compare as 0. Letters are folded to upper case, which puts '_' (95) after 'Z' (90): "pak_a.pk3"
// sorts behind "pakz.pk3" and is therefore searched before it.
int FS_PathCmp(const char *s1, const char *s2) {
    int c1, c2;
    do {
        c1 = (unsigned char)*s1++;
        c2 = (unsigned char)*s2++;
        if (c1 >= 'a' && c1 <= 'z') c1 -= 'a' - 'A';
        if (c2 >= 'a' && c2 <= 'z') c2 -= 'a' - 'A';
        if (c1 == '\\' || c1 == ':') c1 = '/';
        if (c2 == '\\' || c2 == ':') c2 = '/';
        if (c1 < c2) return -1;
        if (c1 > c2) return 1;
    } while (c1);
    return 0;
}

int FS_PakNameCompare(const void *a, const void *b) {
    // qsort hands over pointers to the array elements, which are themselves string pointers, hence
    // the extra dereference.
    return FS_PathCmp(*(const char *const *)a, *(const char *const *)b);
}

// Each new entry goes to the head of fs_searchPath, so what is added last is searched first. The
// folder goes in before its paks, which leaves every pak of the folder ahead of its loose files,
// and the whole group ahead of folders added earlier.
void FS_AddGameDirectory(const char *path, const char *dir) {
    for (searchpath_t *sp = fs_searchPath; sp; sp = sp->next) {
        // A folder already on the path under the same root keeps its place, and fs_gameFolder is
        // left unchanged as well.
        if (sp->dir && !V_stricmp(sp->dir->path, path) && !V_stricmp(sp->dir->gamedir, dir)) return;
    }
    V_strncpyz(fs_gameFolder, dir, sizeof(fs_gameFolder));

    searchpath_t *search = (searchpath_t *)Z_Malloc(sizeof(searchpath_t));
    memset(search, 0, sizeof(*search));
    search->dir = (directory_t *)Z_Malloc(sizeof(directory_t));
    V_strncpyz(search->dir->path, path, sizeof(search->dir->path));
    V_strncpyz(search->dir->gamedir, dir, sizeof(search->dir->gamedir));
    search->next = fs_searchPath;
    fs_searchPath = search;

    char pakfolder[MAX_OSPATH];
    V_strncpyz(pakfolder, FS_BuildOSPath(path, dir, ""), sizeof(pakfolder));
    int len = (int)strlen(pakfolder);
    // Built with an empty file name, the path ends in a separator; it is cut off to name the
    // folder itself.
    if (len) pakfolder[len - 1] = 0;

    int numfiles = 0;
    char **pakfiles = Sys_ListFiles(pakfolder, ".pk3", NULL, &numfiles, false);
    // Without paks the folder still counts, since its own entry is already linked.
    if (!pakfiles) return;
    // ascending here, each put in front: pak1.pk3 ends up searched before pak0.pk3
    qsort(pakfiles, numfiles, sizeof(char *), FS_PakNameCompare);
    for (int i = 0; i < numfiles; i++) {
        char pakfile[MAX_OSPATH];
        V_strncpyz(pakfile, FS_BuildOSPath(path, dir, pakfiles[i]), sizeof(pakfile));
        pack_t *pak = FS_LoadZipFile(pakfile, pakfiles[i]);
        // An archive that does not load is skipped and the remaining ones are still added.
        if (!pak) continue;
        V_strncpyz(pak->pakGamename, dir, sizeof(pak->pakGamename));
        search = (searchpath_t *)Z_Malloc(sizeof(searchpath_t));
        memset(search, 0, sizeof(*search));
        search->pack = pak;
        search->next = fs_searchPath;
        fs_searchPath = search;
    }
    Sys_FreeFileList(pakfiles);
}

// == listing

int FS_ReturnPath(const char *zname, char *zpath, int *depth) {
    int len = 0;
    int newdep = 0;
    for (int at = 0; zname[at]; at++) {
        if (zname[at] == '/' || zname[at] == '\\') {
            len = at;
            newdep++;
        }
    }
    V_strncpyz(zpath, zname, MAX_ZPATH);
    // With the last separator beyond the buffer, the copy is already cut and terminated, and the
    // returned length is then larger than that of zpath.
    if (len < MAX_ZPATH) zpath[len] = 0;
    *depth = newdep;
    return len;
}

// Why the listing in progress stopped taking names (main thread only, like the listing).
static enum { FS_LIST_WHOLE, FS_LIST_FULL, FS_LIST_NO_MEMORY } fs_listCut;

// The names live in the main zone, as far as it holds them: a downloaded pak can bring thousands
// of long names, and neither the small zone nor its error path may run out on them.
int FS_AddFileToList(const char *name, char **list, int nfiles) {
    // After one failed allocation the rest of the listing is refused too, even a shorter name that
    // might still fit.
    if (fs_listCut == FS_LIST_NO_MEMORY) return nfiles;
    if (nfiles == MAX_FOUND_FILES - 1) {
        fs_listCut = FS_LIST_FULL;  // not told apart from a name already listed: that takes a search
        return nfiles;
    }
    // The comparison ignores case, so the spelling met first on the search path is the one kept.
    // The scan covers the whole list for every name, which makes long listings quadratic.
    for (int i = 0; i < nfiles; i++) {
        if (!V_stricmp(name, list[i])) return nfiles;
    }
    int len = (int)strlen(name) + 1;
    char *copy = (char *)Z_TryMalloc(len);
    if (!copy) {
        fs_listCut = FS_LIST_NO_MEMORY;
        return nfiles;
    }
    memcpy(copy, name, len);
    list[nfiles] = copy;
    return nfiles + 1;
}

// A cut listing says so once.
static void FS_WarnListingCut(int nfiles) {
    if (fs_listCut == FS_LIST_FULL) {
        Com_Printf("WARNING: more than %d names to list: the list is cut\n", MAX_FOUND_FILES - 1);
    } else if (fs_listCut == FS_LIST_NO_MEMORY) {
        Com_Printf("WARNING: out of memory after %d names to list: the list is cut\n", nfiles);
    }
}

// Collects names in search path order, each one once, from paks and folders alike. The result ends
// with NULL and goes back through FS_FreeFileList; when nothing is found it is NULL with a count
// of 0. With a filter, pak members are matched by their whole name, and path, extension and depth
// play no part for them.
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles) {
    FS_CheckInit();
    *numfiles = 0;
    if (!path) return NULL;
    if (!extension) extension = "";
    // modules list folders too: keep them inside the game folders
    if (FS_HasTraversal(path)) return NULL;

    char folder[MAX_ZPATH];
    V_strncpyz(folder, path, sizeof(folder));
    int pathLength = (int)strlen(folder);
    // One trailing separator is dropped, so "maps/" and "maps" list the same.
    if (pathLength && (folder[pathLength - 1] == '/' || folder[pathLength - 1] == '\\')) folder[--pathLength] = 0;
    char zpath[MAX_ZPATH];
    int pathDepth;
    // For "maps" this gives 0, raised to 1 below. "maps/x/y/a.bsp" has depth 3, a difference of 2,
    // and is kept; one level deeper is dropped.
    FS_ReturnPath(folder, zpath, &pathDepth);
    if (pathLength) pathDepth++;  // the depth of a name directly inside the folder

    // the result itself, taken first so that the names cannot leave it without room
    char **list = (char **)Z_TryMalloc(MAX_FOUND_FILES * (int)sizeof(char *));
    int nfiles = 0;
    fs_listCut = list ? FS_LIST_WHOLE : FS_LIST_NO_MEMORY;
    if (!list) {
        FS_WarnListingCut(0);
        return NULL;
    }
    int extLength = (int)strlen(extension);

    for (searchpath_t *search = fs_searchPath; search; search = search->next) {
        if (search->pack) {
            pack_t *pak = search->pack;
            if (!FS_PakIsPure(pak)) continue;
            for (int i = 0; i < pak->numfiles; i++) {
                const char *name = pak->buildBuffer[i].name;
                if (filter) {
                    if (Com_FilterPath(filter, name, false)) nfiles = FS_AddFileToList(name, list, nfiles);
                    continue;
                }
                int depth;
                int zpathLen = FS_ReturnPath(name, zpath, &depth);
                // three levels at most: the folder's own files and two levels of sub-folders
                if (depth - pathDepth > 2 || pathLength > zpathLen) continue;
                // The prefix alone would let "maps2/a.bsp" pass for "maps", so a separator must
                // follow it. The length test above guarantees that name[pathLength] lies inside
                // the string.
                if (pathLength && (V_stricmpn(name, folder, pathLength) ||
                                   (name[pathLength] != '/' && name[pathLength] != '\\'))) {
                    continue;
                }
                int length = (int)strlen(name);
                if (length < extLength || V_stricmp(name + length - extLength, extension)) continue;
                // The folder and its separator are removed: "maps/a.bsp" is listed as "a.bsp".
                nfiles = FS_AddFileToList(name + (pathLength ? pathLength + 1 : 0), list, nfiles);
            }
        } else if (search->dir && !fs_numPurePaks) {
            // Loose files are listed only while no pure list is in force.
            char netpath[MAX_OSPATH];
            V_strncpyz(netpath, FS_BuildOSPath(search->dir->path, search->dir->gamedir, folder), sizeof(netpath));
            int numSysFiles = 0;
            char **sysFiles = Sys_ListFiles(netpath, extension, filter, &numSysFiles, false);
            for (int i = 0; i < numSysFiles; i++) nfiles = FS_AddFileToList(sysFiles[i], list, nfiles);
            Sys_FreeFileList(sysFiles);
        }
    }

    FS_WarnListingCut(nfiles);
    *numfiles = nfiles;
    if (!nfiles) {
        Z_Free(list);
        return NULL;
    }
    // There is room for the end mark because FS_AddFileToList stops at MAX_FOUND_FILES - 1 names.
    list[nfiles] = NULL;
    return list;
}

char **FS_ListFiles(const char *path, const char *extension, int *numfiles) {
    return FS_ListFilteredFiles(path, extension, NULL, numfiles);
}

// Relies on the closing NULL to find the end, and frees every name before the array. NULL is
// accepted, so an empty listing needs no check.
void FS_FreeFileList(char **list) {
    if (!list) return;
    FS_CheckInit();
    for (int i = 0; list[i]; i++) Z_Free(list[i]);
    Z_Free(list);
}

// Fills listbuf with pairs of folder name and description, each string with its own terminator,
// and returns the number of pairs. Only whole pairs are written.
int FS_GetModList(char *listbuf, int bufsize) {
    FS_CheckInit();
    if (bufsize <= 0) return 0;
    *listbuf = 0;

    // a root left empty is no root (it would list the drive's own root)
    const char *roots[3] = {fs_homepath->string, fs_basepath->string, fs_cdpath->string};
    char **lists[3];
    for (int r = 0; r < 3; r++) {
        int n = 0;
        lists[r] = roots[r][0] ? Sys_ListFiles(roots[r], NULL, NULL, &n, true) : NULL;
    }
    // the joined list is the second's, the third's, then the first's names
    char **pFiles = FS_ConcatenateFileLists(lists[2], lists[0], lists[1]);

    int nMods = 0;
    int nTotal = 0;
    for (int i = 0; pFiles && pFiles[i]; i++) {
        const char *name = pFiles[i];
        bool seen = false;
        // A folder present under several roots appears several times in the joined list; only its
        // first appearance is considered.
        for (int j = 0; j < i; j++) {
            if (!V_stricmp(pFiles[j], name)) seen = true;
        }
        // The test for a leading dot also drops "." and "..".
        if (seen || !V_stricmp(name, BASEGAME) || name[0] == '.') continue;

        // a folder counts when one root holds a pak in it
        int nPaks = 0;
        const char *pakRoots[3] = {fs_basepath->string, fs_cdpath->string, fs_homepath->string};
        for (int r = 0; r < 3 && !nPaks; r++) {
            if (!pakRoots[r][0]) continue;
            char folder[MAX_OSPATH];
            V_strncpyz(folder, FS_BuildOSPath(pakRoots[r], name, ""), sizeof(folder));
            int len = (int)strlen(folder);
            if (len) folder[len - 1] = 0;
            char **paks = Sys_ListFiles(folder, ".pk3", NULL, &nPaks, false);
            Sys_FreeFileList(paks);
        }
        if (!nPaks) continue;

        char description[49];
        // At most 48 bytes are read into the 49, so the zeroed last byte keeps the text
        // terminated. If nothing is read, the folder name serves as the description.
        memset(description, 0, sizeof(description));
        fileHandle_t descHandle = 0;
        char descPath[MAX_OSPATH];
        Com_sprintf(descPath, sizeof(descPath), "%s/description.txt", name);
        int descLength = FS_SV_FOpenFileRead(descPath, &descHandle);
        if (descLength > 0 && descHandle) FS_Read(description, sizeof(description) - 1, descHandle);
        if (descHandle) FS_FCloseFile(descHandle);
        if (!description[0]) V_strncpyz(description, name, sizeof(description));

        int nameLen = (int)strlen(name) + 1;
        int descLen = (int)strlen(description) + 1;
        // The pair must leave more than two bytes over: "abc" with description "abc" takes 4 + 4,
        // so an empty list needs a bufsize of at least 11. The first pair that does not fit ends
        // the list.
        if (nTotal + nameLen + descLen + 2 >= bufsize) break;
        memcpy(listbuf, name, nameLen);
        listbuf += nameLen;
        memcpy(listbuf, description, descLen);
        listbuf += descLen;
        nTotal += nameLen + descLen;
        nMods++;
    }
    FS_FreeFileList(pFiles);
    return nMods;
}

// Packs the names back to back, each with its terminator, and returns how many fit. With a bufsize
// of 16 and names like "a.cfg" (6 bytes each), two go in and the third would need 19, so the
// result is 2. "$modlist" is no folder but asks for the game-folder list.
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize) {
    FS_CheckInit();
    if (bufsize <= 0) return 0;
    *listbuf = 0;
    if (!V_stricmp(path, "$modlist")) return FS_GetModList(listbuf, bufsize);

    int nFiles = 0;
    char **pFiles = FS_ListFiles(path, extension, &nFiles);
    int nTotal = 0;
    int nCount = 0;
    for (int i = 0; i < nFiles; i++) {
        int nLen = (int)strlen(pFiles[i]) + 1;
        if (nTotal + nLen + 1 >= bufsize) break;
        memcpy(listbuf, pFiles[i], nLen);
        listbuf += nLen;
        nTotal += nLen;
        nCount++;
    }
    FS_FreeFileList(pFiles);
    return nCount;
}

static int FS_CountFileList(char **list) {
    int n = 0;
    if (list) {
        while (list[n]) n++;
    }
    return n;
}

// Takes over all three lists: the names move into the result and the old arrays are freed, so the
// caller must not touch them again. Duplicates are kept. When there are no names at all the result
// is NULL.
char **FS_ConcatenateFileLists(char **list0, char **list1, char **list2) {
    int total = FS_CountFileList(list0) + FS_CountFileList(list1) + FS_CountFileList(list2);
    if (!total) {
        Sys_FreeFileList(list0);
        Sys_FreeFileList(list1);
        Sys_FreeFileList(list2);
        return NULL;
    }
    char **cat = (char **)Z_Malloc((total + 1) * (int)sizeof(char *));
    int n = 0;
    char **order[3] = {list1, list2, list0};
    for (int l = 0; l < 3; l++) {
        for (int i = 0; order[l] && order[l][i]; i++) cat[n++] = order[l][i];
        if (order[l]) Z_Free(order[l]);  // the names moved into cat
    }
    cat[n] = NULL;
    return cat;
}

// An insertion sort on the pointers alone. Names that compare equal keep their order, as a new one
// goes in only before a strictly greater one. A closing NULL in filelist stays in place, and the
// early return also covers a NULL list with a count of 0.
void FS_SortFileList(char **filelist, int numfiles) {
    if (numfiles < 2) return;
    char **sortedlist = (char **)Z_Malloc((numfiles + 1) * (int)sizeof(char *));
    int numsortedfiles = 0;
    for (int i = 0; i < numfiles; i++) {
        int j;
        for (j = 0; j < numsortedfiles; j++) {
            if (FS_PathCmp(filelist[i], sortedlist[j]) < 0) break;
        }
        for (int k = numsortedfiles; k > j; k--) sortedlist[k] = sortedlist[k - 1];
        sortedlist[j] = filelist[i];
        numsortedfiles++;
    }
    memcpy(filelist, sortedlist, numfiles * sizeof(char *));
    Z_Free(sortedlist);
}

void FS_ConvertPath(char *s) {
    for (; *s; s++) {
        if (*s == '\\' || *s == ':') *s = '/';
    }
}

// Calls back once per name in sorted order. The string lives in a buffer of this loop, so a
// callback that wants to keep it must copy it.
void FS_FilenameCompletion(const char *dir, const char *ext, bool stripExt, void (*callback)(const char *s)) {
    int nfiles;
    char **filenames = FS_ListFilteredFiles(dir, ext, NULL, &nfiles);
    FS_SortFileList(filenames, nfiles);
    for (int i = 0; i < nfiles; i++) {
        char filename[MAX_STRING_CHARS];
        // Converting after the sort cannot upset the order, because FS_PathCmp already treats the
        // separators as equal.
        FS_ConvertPath(filenames[i]);
        V_strncpyz(filename, filenames[i], sizeof(filename));
        if (stripExt) {
            char stripped[MAX_STRING_CHARS];
            Com_StripExtension(filename, stripped, sizeof(stripped));
            V_strncpyz(filename, stripped, sizeof(filename));
        }
        callback(filename);
    }
    FS_FreeFileList(filenames);
}

// == commands

void FS_Path_f(void) {
    Com_Printf("Current search path:\n");
    for (searchpath_t *s = fs_searchPath; s; s = s->next) {
        if (s->pack) {
            Com_Printf("%s (%i files)\n", s->pack->pakFilename, s->pack->numfiles);
            if (fs_numPurePaks) {
                Com_Printf(FS_PakIsPure(s->pack) ? "    on the pure list\n" : "    not on the pure list\n");
            }
        } else {
            Com_Printf("%s/%s\n", s->dir->path, s->dir->gamedir);
        }
    }
    Com_Printf("\n");
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        // Both members of the union are pointers, so this one test finds open plain files and
        // archive members alike. Entry 0 is skipped, as a handle of 0 means no file.
        if (fs_handles[i].file.o) Com_Printf("handle %i: %s\n", i, fs_handles[i].name);
    }
}

void FS_Dir_f(void) {
    if (Cmd_Argc() < 2 || Cmd_Argc() > 3) {
        Com_Printf("usage: dir <directory> [extension]\n");
        return;
    }
    char path[MAX_ZPATH], extension[MAX_ZPATH];
    V_strncpyz(path, Cmd_Argv(1), sizeof(path));
    // Without a second argument the extension is empty, which every name matches.
    V_strncpyz(extension, Cmd_Argc() == 2 ? "" : Cmd_Argv(2), sizeof(extension));

    Com_Printf("Directory of %s %s\n", path, extension);
    Com_Printf("---------------\n");
    int ndirs;
    char **dirnames = FS_ListFiles(path, extension, &ndirs);
    for (int i = 0; i < ndirs; i++) Com_Printf("%s\n", dirnames[i]);
    FS_FreeFileList(dirnames);
}

void FS_NewDir_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: fdir <filter>\n");
        Com_Printf("example: fdir *v3dm*.bsp\n");
        return;
    }
    char filter[MAX_ZPATH];
    V_strncpyz(filter, Cmd_Argv(1), sizeof(filter));

    Com_Printf("---------------\n");
    int ndirs;
    // The filter does the selecting here, so names from paks are printed with their full folder.
    char **dirnames = FS_ListFilteredFiles("", "", filter, &ndirs);
    FS_SortFileList(dirnames, ndirs);
    for (int i = 0; i < ndirs; i++) {
        FS_ConvertPath(dirnames[i]);
        Com_Printf("%s\n", dirnames[i]);
    }
    Com_Printf("%d files listed\n", ndirs);
    FS_FreeFileList(dirnames);
}

// Opens the file through the normal read path and closes it at once without reading, so only the
// side effects of the open remain.
void FS_TouchFile_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: touchFile <file>\n");
        return;
    }
    fileHandle_t f;
    FS_FOpenFileRead(Cmd_Argv(1), &f, false);
    if (f) FS_FCloseFile(f);
}
