// Virtual file system. Not built yet: the file system reports itself as not started, finds no
// file and opens nothing, which the printing and command paths already handle.
#include "common.h"

int fs_loadStack;

bool FS_Initialized(void) { return false; }
fileHandle_t FS_FOpenFileWrite(const char *) { return 0; }
int FS_Write(const void *, int, fileHandle_t) { return 0; }
void FS_ForceFlush(fileHandle_t) {}
void FS_FCloseFile(fileHandle_t) {}
int FS_ReadFile(const char *, void **buffer) {
    if (buffer) *buffer = NULL;
    return -1;
}
void FS_FreeFile(void *) {}
void FS_PureServerSetLoadedPaks(const char *, const char *) {}
