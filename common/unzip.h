// The zip archive reader behind ".pk3" files: finds the central directory, walks its entries, and
// reads one member at a time, stored or deflated (inflated with zlib). The file system builds its
// name index on top of it (common/files.cpp); nothing here prints or raises an error.
#pragma once

#include <stdint.h>
#include <stdio.h>

// Result codes. zlib's own negative codes are passed through by the member reads.
#define ZIP_OK 0
#define ZIP_ERRNO (-1)             // the OS read or seek failed
#define ZIP_END_OF_LIST (-100)     // no further entry, or the member has no data left
#define ZIP_PARAM_ERROR (-102)     // no archive, no open member, or an argument out of range
#define ZIP_BAD_ZIPFILE (-103)     // a format violation or a member that does not inflate to its size
#define ZIP_INTERNAL_ERROR (-104)  // out of memory

#define ZIP_MAX_NAME 256          // entries with names of this length or longer are skipped by the walk
#define ZIP_READ_BUFFER 65536     // compressed bytes read per refill
#define ZIP_MAX_COMMENT_SEARCH 65535  // the end record must start within this many bytes of the end

// One directory entry as the walk reads it. Entries whose sizes do not fit these int32 fields are
// skipped by the walk, so both sizes are always 0 or more.
typedef struct {
    int32_t versionMadeBy;
    int32_t versionNeeded;
    int32_t flag;               // bit 3: sizes and CRC follow the data in a descriptor
    int32_t compressionMethod;  // 0 stored, 8 deflated
    int32_t dosDate;            // DOS date in the high half, time in the low half
    int32_t crc;                // CRC-32 of the uncompressed data, as stored (not verified)
    int32_t compressedSize;
    int32_t uncompressedSize;
    int32_t nameLength;         // 0..ZIP_MAX_NAME-1 for entries the walk yields
    int32_t extraLength;
    int32_t commentLength;
    int32_t diskNumberStart;
    int32_t internalAttributes;
    int32_t externalAttributes;
    int32_t seconds;  // 0..62
    int32_t minutes;  // 0..63
    int32_t hours;    // 0..31
    int32_t day;      // 0..31
    int32_t month;    // -1..14 (0 = January)
    int32_t year;     // 1980..2107
} zipFileInfo_t;
static_assert(sizeof(zipFileInfo_t) == 80, "zipFileInfo_t is twenty int32");

struct zipMemberRead_t;  // the state of the one open member, private to the reader

// One open archive (zone memory). Offsets are relative to the archive's start, which lies
// bytesBefore bytes into the file when something was put in front of the archive.
typedef struct {
    FILE *stream;
    int32_t numEntries;          // as the end record says; the walk may yield fewer
    int32_t commentLength;
    int32_t bytesBefore;
    int32_t entryIndex;          // index of the current entry, 0..numEntries-1
    int32_t entryPosition;       // directory position of the current entry
    bool entryValid;             // the current entry was read successfully
    int32_t endRecordPosition;   // file offset of the end of central directory record
    int32_t centralSize;
    int32_t centralOffset;
    zipFileInfo_t info;          // the current entry
    int32_t localHeaderOffset;   // of the current entry
    zipMemberRead_t *member;     // the open member, or NULL
} zipArchive_t;

// Opens an archive by OS path (read-only); NULL when the file does not open or is not a usable
// archive. No entry is current until Zip_GoToFirstFile.
zipArchive_t *Zip_Open(const char *path);
// Another record of the same archive with its own newly opened OS stream and the same current
// entry, no member open; NULL when the file does not open. Free it with Zip_Close.
zipArchive_t *Zip_ReopenArchive(const char *path, const zipArchive_t *zip);
// Closes the open member and the OS stream and frees the record.
int Zip_Close(zipArchive_t *zip);

int Zip_GetGlobalInfo(zipArchive_t *zip, int *numEntries, int *commentLength);
// Copies the archive comment, always 0-terminated; the bytes copied, or a negative code.
int Zip_GetGlobalComment(zipArchive_t *zip, char *buffer, int size);

// The walk over the directory. Entries the engine cannot use (a name of ZIP_MAX_NAME characters
// or more, a size above 2^31-1) are stepped over. ZIP_END_OF_LIST after the last entry.
int Zip_GoToFirstFile(zipArchive_t *zip);
int Zip_GoToNextFile(zipArchive_t *zip);
// Fills what is asked for (any pointer may be NULL). The name and the comment are always
// 0-terminated, cut to size-1 characters; the extra field is copied as raw bytes.
int Zip_GetCurrentFileInfo(zipArchive_t *zip, zipFileInfo_t *info, char *name, int nameSize,
                           void *extra, int extraSize, char *comment, int commentSize);
// Directory positions let the file system jump straight to an entry it indexed earlier.
int Zip_GetCurrentFilePos(zipArchive_t *zip, int *position);
int Zip_SetCurrentFilePos(zipArchive_t *zip, int position);
// Finds a member by name from the first entry; caseMode 1 compares case-sensitively. On failure
// the previous current entry is restored and ZIP_END_OF_LIST returned.
int Zip_LocateFile(zipArchive_t *zip, const char *name, int caseMode);

// Member reads. A record serves one open member at a time, and nothing else may move its OS
// stream between the reads of that member.
int Zip_OpenCurrentFile(zipArchive_t *zip);
// Bytes delivered (0 at the end), or a negative code. Never delivers more than the declared size;
// a deflated member that inflates to a different length fails with ZIP_BAD_ZIPFILE.
int Zip_ReadCurrentFile(zipArchive_t *zip, void *buffer, int len);
int Zip_Tell(zipArchive_t *zip);  // uncompressed bytes delivered so far
int Zip_Eof(zipArchive_t *zip);   // 1 when nothing is left to deliver
// Copies the open member's local extra field from the current read position in it; with a NULL
// buffer, the bytes left. Bytes copied, or a negative code.
int Zip_GetLocalExtraField(zipArchive_t *zip, void *buffer, int len);
int Zip_CloseCurrentFile(zipArchive_t *zip);

// zlib's allocation hooks: zero-filled zone memory. zlib calls them from its own frames.
void *Zip_InflateAlloc(void *opaque, unsigned items, unsigned size);
void Zip_InflateFree(void *opaque, void *ptr);
