// Records and helpers shared by the file system's sources: the search path with its folders and
// paks, the handle table, the pure list and the file-system cvars. files.cpp holds the access
// paths, files_pak.cpp the paks and listings, files_init.cpp start-up and the pure lists.
#pragma once

#include "common.h"
#include "unzip.h"

#include <stdio.h>

#define MAX_ZPATH 256          // names inside paks and in the handle table
#define MAX_FILEHASH_SIZE 2048  // largest hash table of a pak
#define MAX_FOUND_FILES 4096    // names of one listing, one slot kept for the end
#define MAX_PURE_PAKS 4096      // checksums of a pure server's pak lists
#define FS_DEMO_EXT ".dm_68"    // demos of the current protocol pass the pure filter

// reference bits of a pak
#define FS_GENERAL_REF 0x01
#define FS_UI_REF 0x02
#define FS_CGAME_REF 0x04
#define FS_VAGAME_REF 0x08

typedef struct fileInPack_s {
    char *name;  // lower case, in the pak's name block
    int32_t pos;  // directory position for Zip_SetCurrentFilePos
    struct fileInPack_s *next;  // same hash slot
} fileInPack_t;

typedef struct {
    char pakFilename[MAX_OSPATH];  // OS path of the archive
    char pakBasename[MAX_OSPATH];  // file name without folder and ".pk3"
    char pakGamename[MAX_OSPATH];  // game folder it was found in
    zipArchive_t *handle;
    int32_t checksum;      // of the members' CRCs
    int32_t pureChecksum;  // the same seeded with the checksum feed
    int32_t numfiles;
    int32_t referenced;    // FS_*_REF bits
    int32_t hashSize;      // power of two, 1..MAX_FILEHASH_SIZE
    fileInPack_t **hashTable;   // follows the record in its zone block
    fileInPack_t *buildBuffer;  // the entries, then their names, in one zone block
} pack_t;

typedef struct {
    char path[MAX_OSPATH];     // the root it was added under
    char gamedir[MAX_OSPATH];
} directory_t;

typedef struct searchpath_s {
    struct searchpath_s *next;
    pack_t *pack;      // exactly one of pack and dir is set
    directory_t *dir;
} searchpath_t;

typedef union {
    FILE *o;          // plain file
    zipArchive_t *z;  // archive member: the handle's own record or the pak's shared one
} fileHandleFile_t;

typedef struct {
    fileHandleFile_t file;  // NULL while the entry is free
    bool uniqueArchive;     // file.z was reopened for this handle and is closed with it
    bool sync;              // flush after every write
    int32_t startPosition;  // stream position at a module open
    int32_t openLength;     // result of a module open; not 0: closed by FS_Shutdown
    int32_t memberPosition; // directory position, to rewind a member
    bool inPak;
    bool streamed;          // reads, seeks and the close are announced to the platform
    bool taken;             // handed out by FS_HandleForFile, the open not finished yet
    uint32_t generation;    // which opening of this entry: a later one has another (never 0)
    char name[MAX_ZPATH];
} fileHandleData_t;

extern searchpath_t *fs_searchPath;
extern fileHandleData_t fs_handles[MAX_FILE_HANDLES];
extern char fs_gameFolder[MAX_OSPATH];
extern int fs_numPurePaks;
extern int fs_purePaks[MAX_PURE_PAKS];
extern int fs_fakeChecksum;
extern int fs_checksumFeed;
extern int fs_pakFileCount;
extern bool fs_pureReordered;  // the last reorder moved paks: withdrawing the list restarts

extern cvar_t *fs_debug;
extern cvar_t *fs_copyfiles;
extern cvar_t *fs_cdpath;
extern cvar_t *fs_basepath;
extern cvar_t *fs_basegame;
extern cvar_t *fs_homepath;
extern cvar_t *fs_gamedirvar;  // "fs_game"

// The one lock of the handle table and the OS path buffers (the render thread writes files).
// Nothing that raises an error runs while it is held.
void FS_Lock(void);
void FS_Unlock(void);

void FS_CheckInit(void);
fileHandle_t FS_HandleForFile(void);  // reserves the entry; drop error when none is free
FILE *FS_FileForHandle(fileHandle_t f);
bool FS_PakIsPure(const pack_t *pack);
void FS_Copyfiles(const char *fromOSPath, const char *toOSPath);
bool FS_HasTraversal(const char *name);  // ".." or "::"
bool FS_IsExt(const char *filename, const char *ext);  // case-insensitive ending

// OS stream layer: paths with '\\' work on every build.
FILE *FS_OSOpen(const char *ospath, const char *mode);
int FS_OSFileLength(FILE *f);

pack_t *FS_LoadZipFile(const char *zipfile, const char *basename);
void FS_FreePak(pack_t *pak);
void FS_AddGameDirectory(const char *path, const char *dir);
int FS_PathCmp(const char *s1, const char *s2);
int FS_PakNameCompare(const void *a, const void *b);
int FS_ReturnPath(const char *zname, char *zpath, int *depth);
int FS_AddFileToList(const char *name, char **list, int nfiles);
char **FS_ConcatenateFileLists(char **list0, char **list1, char **list2);
void FS_SortFileList(char **filelist, int numfiles);
void FS_ConvertPath(char *s);
void FS_ReorderPurePaks(void);

// console commands
void FS_Path_f(void);
void FS_Dir_f(void);
void FS_NewDir_f(void);
void FS_TouchFile_f(void);
