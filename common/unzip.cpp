// The zip archive reader behind ".pk3" files: end record search, directory walk, local header
// checks and member reads (stored, or raw deflate through zlib). Archives come from servers and
// downloads, so every offset, size and count is checked against the archive before it is used.
#include "unzip.h"

#include "common.h"

#include <zlib.h>

#define ZIP_END_RECORD_SIZE 22
#define ZIP_CENTRAL_HEADER_SIZE 46
#define ZIP_LOCAL_HEADER_SIZE 30
#define ZIP_SEARCH_WINDOW 1024  // each backward step; a window is 4 bytes longer, so neighbours overlap

#define ZIP_SIG_END 0x06054b50u
#define ZIP_SIG_CENTRAL 0x02014b50u
#define ZIP_SIG_LOCAL 0x04034b50u

#define ZIP_FLAG_DESCRIPTOR 8  // sizes and CRC follow the data

struct zipMemberRead_t {
    byte *readBuffer;           // ZIP_READ_BUFFER bytes, zone memory
    z_stream inflater;          // input window into readBuffer, and the inflater of method 8
    int32_t position;           // archive offset of the next compressed byte to read
    bool inflaterStarted;
    bool streamEnded;           // the inflater met the end of the deflate stream
    int32_t localExtraOffset;   // archive offset of the local extra field
    int32_t localExtraSize;
    int32_t localExtraRead;     // bytes of it already handed out
    uint32_t runningCrc;        // contents are not checksummed: stays 0
    uint32_t expectedCrc;
    int32_t compressedLeft;
    int32_t uncompressedLeft;
    int32_t uncompressedSize;   // of this member, for Zip_Tell while the record walks on
    FILE *file;                 // the archive's OS stream
    int32_t method;
    int32_t bytesBefore;
    int failure;                // sticky: once a read failed, every later read gives this code
};

// The fixed part of a central directory entry, sizes as stored (before the int32 check).
typedef struct {
    zipFileInfo_t info;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    int32_t localHeaderOffset;  // -1 when the stored value is beyond any archive we open
} zipCentralEntry_t;

static uint32_t Zip_Get16(const byte *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }

static uint32_t Zip_Get32(const byte *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static bool Zip_SeekTo(FILE *f, int64_t offset) {
    if (offset < 0 || offset > INT32_MAX) return false;
    return fseek(f, (long)offset, SEEK_SET) == 0;
}

static bool Zip_ReadBytes(FILE *f, void *buffer, int len) {
    return len <= 0 || fread(buffer, 1, (size_t)len, f) == (size_t)len;
}

// == zlib, behind the foreign-call bridge
// zlib has no unwind data of its own: an engine error raised in the allocation hooks is carried
// over zlib's frames by Com_CallForeign, never thrown through them.

void *Zip_InflateAlloc(void *opaque, unsigned items, unsigned size) {
    return Com_ForeignCallback<void *>([&]() -> void * {
        uint64_t total = (uint64_t)items * size;
        if (total == 0 || total > INT32_MAX) return NULL;  // zlib reports Z_MEM_ERROR
        return Z_Malloc((int)total);                        // zero-filled
    });
}

void Zip_InflateFree(void *opaque, void *ptr) {
    Com_ForeignCallback<void>([&]() { Z_Free(ptr); });
}

static int Zip_InflateInit(z_stream *s) {
    s->zalloc = Zip_InflateAlloc;
    s->zfree = Zip_InflateFree;
    s->opaque = NULL;
    int result = Z_STREAM_ERROR;
    comForeignCall_t call;
    // A negative window size: raw deflate, no zlib header.
    Com_CallForeign(&call, [&] { result = inflateInit2_(s, -MAX_WBITS, "1.1.3", (int)sizeof(*s)); });
    return result;
}

static int Zip_Inflate(z_stream *s) {
    int result = Z_STREAM_ERROR;
    comForeignCall_t call;
    Com_CallForeign(&call, [&] { result = inflate(s, Z_SYNC_FLUSH); });
    return result;
}

static void Zip_InflateEnd(z_stream *s) {
    comForeignCall_t call;
    Com_CallForeign(&call, [&] { inflateEnd(s); });
}

// == opening

// The file offset of the end record nearest the end of the file, or 0 when there is none.
// Only positions that leave room for the whole 22-byte record count.
static int32_t Zip_SearchCentralDir(FILE *f) {
    if (fseek(f, 0, SEEK_END) != 0) return 0;
    long fileSize = ftell(f);
    if (fileSize < ZIP_END_RECORD_SIZE || fileSize > INT32_MAX) return 0;

    int32_t maxBack = fileSize < ZIP_MAX_COMMENT_SEARCH ? (int32_t)fileSize : ZIP_MAX_COMMENT_SEARCH;
    byte *window = (byte *)Z_Malloc(ZIP_SEARCH_WINDOW + 4);
    int32_t found = 0;
    int32_t back = 4;
    while (back < maxBack && !found) {
        back = back + ZIP_SEARCH_WINDOW > maxBack ? maxBack : back + ZIP_SEARCH_WINDOW;
        int32_t readPos = (int32_t)fileSize - back;
        int32_t readSize = ZIP_SEARCH_WINDOW + 4;
        if (readSize > (int32_t)fileSize - readPos) readSize = (int32_t)fileSize - readPos;
        if (!Zip_SeekTo(f, readPos) || !Zip_ReadBytes(f, window, readSize)) break;
        for (int32_t i = readSize - 4; i >= 0; i--) {
            if (Zip_Get32(window + i) == ZIP_SIG_END && readPos + i <= fileSize - ZIP_END_RECORD_SIZE) {
                found = readPos + i;
                break;
            }
        }
    }
    Z_Free(window);
    return found;  // a hit at offset 0 leaves no room for an archive and counts as none
}

zipArchive_t *Zip_Open(const char *path) {
    if (!path) return NULL;
    FILE *f = fopen(path, "rb");
    if (!f) return NULL;

    byte rec[ZIP_END_RECORD_SIZE];
    int32_t endPos = Zip_SearchCentralDir(f);
    if (!endPos || !Zip_SeekTo(f, endPos) || !Zip_ReadBytes(f, rec, sizeof(rec))) {
        fclose(f);
        return NULL;
    }
    uint32_t disk = Zip_Get16(rec + 4);
    uint32_t centralDisk = Zip_Get16(rec + 6);
    uint32_t entriesHere = Zip_Get16(rec + 8);
    uint32_t entries = Zip_Get16(rec + 10);
    uint32_t centralSize = Zip_Get32(rec + 12);
    uint32_t centralOffset = Zip_Get32(rec + 16);
    uint32_t commentLength = Zip_Get16(rec + 20);

    // Multi-disk archives are not supported; the directory must lie before the end record and
    // be large enough for the entries it claims.
    bool bad = entriesHere != entries || disk != 0 || centralDisk != 0;
    if ((uint64_t)centralOffset + centralSize > (uint64_t)endPos) bad = true;
    if ((uint64_t)entries * ZIP_CENTRAL_HEADER_SIZE > centralSize) bad = true;
    if (bad) {
        fclose(f);
        return NULL;
    }

    zipArchive_t *zip = (zipArchive_t *)Z_Malloc(sizeof(*zip));
    zip->stream = f;
    zip->numEntries = (int32_t)entries;
    zip->commentLength = (int32_t)commentLength;
    zip->bytesBefore = endPos - (int32_t)(centralOffset + centralSize);
    zip->endRecordPosition = endPos;
    zip->centralSize = (int32_t)centralSize;
    zip->centralOffset = (int32_t)centralOffset;
    zip->entryValid = false;
    zip->member = NULL;
    return zip;
}

zipArchive_t *Zip_ReopenArchive(const char *path, const zipArchive_t *zip) {
    if (!path || !zip) return NULL;
    FILE *f = fopen(path, "rb");
    if (!f) return NULL;
    zipArchive_t *copy = (zipArchive_t *)Z_Malloc(sizeof(*copy));
    *copy = *zip;
    copy->stream = f;
    copy->member = NULL;
    return copy;
}

int Zip_Close(zipArchive_t *zip) {
    if (!zip) return ZIP_PARAM_ERROR;
    if (zip->member) Zip_CloseCurrentFile(zip);
    if (zip->stream) fclose(zip->stream);
    Z_Free(zip);
    return ZIP_OK;
}

int Zip_GetGlobalInfo(zipArchive_t *zip, int *numEntries, int *commentLength) {
    if (!zip) return ZIP_PARAM_ERROR;
    if (numEntries) *numEntries = zip->numEntries;
    if (commentLength) *commentLength = zip->commentLength;
    return ZIP_OK;
}

int Zip_GetGlobalComment(zipArchive_t *zip, char *buffer, int size) {
    if (!zip || !buffer || size <= 0) return ZIP_PARAM_ERROR;
    int len = zip->commentLength < size - 1 ? zip->commentLength : size - 1;
    buffer[0] = 0;
    if (!Zip_SeekTo(zip->stream, (int64_t)zip->endRecordPosition + ZIP_END_RECORD_SIZE)) return ZIP_ERRNO;
    // A comment that runs past the end of the file is cut where the file ends.
    size_t got = len > 0 ? fread(buffer, 1, (size_t)len, zip->stream) : 0;
    buffer[got] = 0;
    return (int)got;
}

// == the directory

static int Zip_ReadCentralEntry(zipArchive_t *zip, int32_t position, zipCentralEntry_t *out) {
    // The whole entry, its variable parts included, must lie inside the directory.
    int64_t rel = (int64_t)position - zip->centralOffset;
    if (rel < 0 || rel + ZIP_CENTRAL_HEADER_SIZE > zip->centralSize) return ZIP_BAD_ZIPFILE;
    if (!Zip_SeekTo(zip->stream, (int64_t)position + zip->bytesBefore)) return ZIP_ERRNO;
    byte h[ZIP_CENTRAL_HEADER_SIZE];
    if (!Zip_ReadBytes(zip->stream, h, sizeof(h))) return ZIP_ERRNO;
    if (Zip_Get32(h) != ZIP_SIG_CENTRAL) return ZIP_BAD_ZIPFILE;

    zipFileInfo_t *info = &out->info;
    info->versionMadeBy = (int32_t)Zip_Get16(h + 4);
    info->versionNeeded = (int32_t)Zip_Get16(h + 6);
    info->flag = (int32_t)Zip_Get16(h + 8);
    info->compressionMethod = (int32_t)Zip_Get16(h + 10);
    uint32_t date = Zip_Get32(h + 12);
    info->dosDate = (int32_t)date;
    info->crc = (int32_t)Zip_Get32(h + 16);
    out->compressedSize = Zip_Get32(h + 20);
    out->uncompressedSize = Zip_Get32(h + 24);
    info->compressedSize = (int32_t)(out->compressedSize & 0x7fffffff);
    info->uncompressedSize = (int32_t)(out->uncompressedSize & 0x7fffffff);
    info->nameLength = (int32_t)Zip_Get16(h + 28);
    info->extraLength = (int32_t)Zip_Get16(h + 30);
    info->commentLength = (int32_t)Zip_Get16(h + 32);
    info->diskNumberStart = (int32_t)Zip_Get16(h + 34);
    info->internalAttributes = (int32_t)Zip_Get16(h + 36);
    info->externalAttributes = (int32_t)Zip_Get32(h + 38);
    uint32_t localOffset = Zip_Get32(h + 42);
    out->localHeaderOffset = localOffset > INT32_MAX ? -1 : (int32_t)localOffset;

    info->seconds = (int32_t)((date & 31) * 2);
    info->minutes = (int32_t)((date >> 5) & 63);
    info->hours = (int32_t)((date >> 11) & 31);
    info->day = (int32_t)((date >> 16) & 31);
    info->month = (int32_t)((date >> 21) & 15) - 1;
    info->year = (int32_t)(date >> 25) + 1980;

    int64_t total = rel + ZIP_CENTRAL_HEADER_SIZE + info->nameLength + info->extraLength + info->commentLength;
    if (total > zip->centralSize) return ZIP_BAD_ZIPFILE;
    return ZIP_OK;
}

// Entries the engine cannot hold: names that do not fit its name buffers, sizes beyond an int.
static bool Zip_EntryUsable(const zipCentralEntry_t *e) {
    return e->info.nameLength < ZIP_MAX_NAME && e->compressedSize <= INT32_MAX && e->uncompressedSize <= INT32_MAX &&
           e->localHeaderOffset >= 0;
}

static int Zip_MakeCurrent(zipArchive_t *zip, int32_t position, bool skipUnusable) {
    for (;;) {
        zipCentralEntry_t e;
        int err = Zip_ReadCentralEntry(zip, position, &e);
        zip->entryValid = false;
        if (err != ZIP_OK) return err;
        zip->entryPosition = position;
        if (Zip_EntryUsable(&e)) {
            zip->info = e.info;
            zip->localHeaderOffset = e.localHeaderOffset;
            zip->entryValid = true;
            return ZIP_OK;
        }
        if (!skipUnusable) return ZIP_BAD_ZIPFILE;
        if (zip->entryIndex + 1 >= zip->numEntries) return ZIP_END_OF_LIST;
        position += ZIP_CENTRAL_HEADER_SIZE + e.info.nameLength + e.info.extraLength + e.info.commentLength;
        zip->entryIndex++;
    }
}

int Zip_GoToFirstFile(zipArchive_t *zip) {
    if (!zip) return ZIP_PARAM_ERROR;
    zip->entryIndex = 0;
    zip->entryPosition = zip->centralOffset;
    if (zip->numEntries == 0) {
        zip->entryValid = false;
        return ZIP_END_OF_LIST;
    }
    return Zip_MakeCurrent(zip, zip->centralOffset, true);
}

int Zip_GoToNextFile(zipArchive_t *zip) {
    if (!zip) return ZIP_PARAM_ERROR;
    if (!zip->entryValid || zip->entryIndex + 1 >= zip->numEntries) return ZIP_END_OF_LIST;
    int32_t next = zip->entryPosition + ZIP_CENTRAL_HEADER_SIZE + zip->info.nameLength + zip->info.extraLength +
                   zip->info.commentLength;
    zip->entryIndex++;
    return Zip_MakeCurrent(zip, next, true);
}

// Copies up to size bytes of one variable part of the current entry; terminated text when asked.
static int Zip_ReadEntryPart(zipArchive_t *zip, int64_t offset, int length, void *buffer, int size, bool text) {
    if (!buffer || size <= 0) return ZIP_OK;
    int room = text ? size - 1 : size;
    int n = length < room ? length : room;
    if (n > 0 && (!Zip_SeekTo(zip->stream, offset) || !Zip_ReadBytes(zip->stream, buffer, n))) {
        if (text) ((char *)buffer)[0] = 0;
        return ZIP_ERRNO;
    }
    if (n < size) ((char *)buffer)[n] = 0;
    return ZIP_OK;
}

int Zip_GetCurrentFileInfo(zipArchive_t *zip, zipFileInfo_t *info, char *name, int nameSize, void *extra,
                           int extraSize, char *comment, int commentSize) {
    if (!zip) return ZIP_PARAM_ERROR;
    if (!zip->entryValid) return ZIP_END_OF_LIST;
    if (info) *info = zip->info;
    int64_t at = (int64_t)zip->entryPosition + zip->bytesBefore + ZIP_CENTRAL_HEADER_SIZE;
    int err = Zip_ReadEntryPart(zip, at, zip->info.nameLength, name, nameSize, true);
    at += zip->info.nameLength;
    if (err == ZIP_OK) err = Zip_ReadEntryPart(zip, at, zip->info.extraLength, extra, extraSize, false);
    at += zip->info.extraLength;
    if (err == ZIP_OK) err = Zip_ReadEntryPart(zip, at, zip->info.commentLength, comment, commentSize, true);
    return err;
}

int Zip_GetCurrentFilePos(zipArchive_t *zip, int *position) {
    if (!zip || !position) return ZIP_PARAM_ERROR;
    if (!zip->entryValid) return ZIP_END_OF_LIST;
    *position = zip->entryPosition;
    return ZIP_OK;
}

int Zip_SetCurrentFilePos(zipArchive_t *zip, int position) {
    if (!zip) return ZIP_PARAM_ERROR;
    return Zip_MakeCurrent(zip, position, false);
}

static bool Zip_NamesEqual(const char *a, const char *b, bool caseSensitive) {
    if (caseSensitive) return strcmp(a, b) == 0;
    return V_stricmp(a, b) == 0;
}

int Zip_LocateFile(zipArchive_t *zip, const char *name, int caseMode) {
    if (!zip || !name || strlen(name) >= ZIP_MAX_NAME) return ZIP_PARAM_ERROR;
    int32_t savedIndex = zip->entryIndex;
    int32_t savedPosition = zip->entryPosition;
    bool savedValid = zip->entryValid;
    zipFileInfo_t savedInfo = zip->info;
    int32_t savedLocal = zip->localHeaderOffset;

    char current[ZIP_MAX_NAME];
    int err = Zip_GoToFirstFile(zip);
    while (err == ZIP_OK) {
        err = Zip_GetCurrentFileInfo(zip, NULL, current, sizeof(current), NULL, 0, NULL, 0);
        if (err == ZIP_OK && Zip_NamesEqual(current, name, caseMode == 1)) return ZIP_OK;
        if (err == ZIP_OK) err = Zip_GoToNextFile(zip);
    }
    zip->entryIndex = savedIndex;
    zip->entryPosition = savedPosition;
    zip->entryValid = savedValid;
    zip->info = savedInfo;
    zip->localHeaderOffset = savedLocal;
    return err == ZIP_OK ? ZIP_END_OF_LIST : err;
}

// == member reads

// Checks the local header against the directory entry; gives the archive offset of the data and
// of the local extra field.
static int Zip_CheckLocalHeader(zipArchive_t *zip, int32_t *dataStart, int32_t *extraOffset, int32_t *extraSize) {
    const zipFileInfo_t *info = &zip->info;
    int64_t header = zip->localHeaderOffset;
    if (header + ZIP_LOCAL_HEADER_SIZE > zip->centralOffset) return ZIP_BAD_ZIPFILE;
    if (!Zip_SeekTo(zip->stream, header + zip->bytesBefore)) return ZIP_ERRNO;
    byte h[ZIP_LOCAL_HEADER_SIZE];
    if (!Zip_ReadBytes(zip->stream, h, sizeof(h))) return ZIP_ERRNO;

    if (Zip_Get32(h) != ZIP_SIG_LOCAL) return ZIP_BAD_ZIPFILE;
    uint32_t flag = Zip_Get16(h + 6);
    uint32_t method = Zip_Get16(h + 8);
    if ((int32_t)method != info->compressionMethod || (method != 0 && method != Z_DEFLATED)) return ZIP_BAD_ZIPFILE;
    if (!(flag & ZIP_FLAG_DESCRIPTOR)) {
        if (Zip_Get32(h + 14) != (uint32_t)info->crc || Zip_Get32(h + 18) != (uint32_t)info->compressedSize ||
            Zip_Get32(h + 22) != (uint32_t)info->uncompressedSize)
            return ZIP_BAD_ZIPFILE;
    }
    if ((int32_t)Zip_Get16(h + 26) != info->nameLength) return ZIP_BAD_ZIPFILE;
    uint32_t localExtra = Zip_Get16(h + 28);

    // The data must end before the directory starts.
    int64_t data = header + ZIP_LOCAL_HEADER_SIZE + info->nameLength + localExtra;
    if (data + info->compressedSize > zip->centralOffset) return ZIP_BAD_ZIPFILE;
    // A stored member is its own data: anything else would leave bytes undelivered or unread.
    if (method == 0 && info->compressedSize != info->uncompressedSize) return ZIP_BAD_ZIPFILE;

    *dataStart = (int32_t)data;
    *extraOffset = (int32_t)(header + ZIP_LOCAL_HEADER_SIZE + info->nameLength);
    *extraSize = (int32_t)localExtra;
    return ZIP_OK;
}

int Zip_OpenCurrentFile(zipArchive_t *zip) {
    if (!zip || !zip->entryValid) return ZIP_PARAM_ERROR;
    if (zip->member) Zip_CloseCurrentFile(zip);

    int32_t dataStart, extraOffset, extraSize;
    int err = Zip_CheckLocalHeader(zip, &dataStart, &extraOffset, &extraSize);
    if (err != ZIP_OK) return err;

    zipMemberRead_t *m = (zipMemberRead_t *)Z_Malloc(sizeof(*m));
    if (!m) return ZIP_INTERNAL_ERROR;
    m->readBuffer = (byte *)Z_Malloc(ZIP_READ_BUFFER);
    if (!m->readBuffer) {
        Z_Free(m);
        return ZIP_INTERNAL_ERROR;
    }
    m->method = zip->info.compressionMethod;
    if (m->method == Z_DEFLATED) {
        err = Zip_InflateInit(&m->inflater);
        if (err != Z_OK) {
            // An inflater that did not start cannot be driven: fail the open instead.
            Z_Free(m->readBuffer);
            Z_Free(m);
            return err == Z_MEM_ERROR ? ZIP_INTERNAL_ERROR : err;
        }
        m->inflaterStarted = true;
    }
    m->inflater.next_in = m->readBuffer;
    m->inflater.avail_in = 0;
    m->inflater.total_out = 0;
    m->position = dataStart;
    m->localExtraOffset = extraOffset;
    m->localExtraSize = extraSize;
    m->localExtraRead = 0;
    m->runningCrc = 0;
    m->expectedCrc = (uint32_t)zip->info.crc;
    m->compressedLeft = zip->info.compressedSize;
    m->uncompressedLeft = zip->info.uncompressedSize;
    m->uncompressedSize = zip->info.uncompressedSize;
    m->file = zip->stream;
    m->bytesBefore = zip->bytesBefore;
    m->failure = ZIP_OK;
    zip->member = m;
    return ZIP_OK;
}

// Refills the input window with the member's next compressed bytes. The member keeps its own read
// position, so a record's stream moved by a directory read in between does no harm.
static int Zip_Refill(zipMemberRead_t *m) {
    int n = m->compressedLeft < ZIP_READ_BUFFER ? m->compressedLeft : ZIP_READ_BUFFER;
    if (!Zip_SeekTo(m->file, (int64_t)m->position + m->bytesBefore)) return ZIP_ERRNO;
    if (!Zip_ReadBytes(m->file, m->readBuffer, n)) return ZIP_ERRNO;
    m->position += n;
    m->compressedLeft -= n;
    m->inflater.next_in = m->readBuffer;
    m->inflater.avail_in = (uInt)n;
    return ZIP_OK;
}

// After the declared size was delivered, the deflate stream must end there: inflate on into a
// one-byte scratch; any further byte, or compressed data that stops short, fails the member.
static int Zip_FinishInflate(zipMemberRead_t *m) {
    byte scratch[1];
    for (;;) {
        if (m->inflater.avail_in == 0 && m->compressedLeft > 0) {
            int err = Zip_Refill(m);
            if (err != ZIP_OK) return err;
        }
        m->inflater.next_out = scratch;
        m->inflater.avail_out = 1;
        int err = Zip_Inflate(&m->inflater);
        if (m->inflater.avail_out == 0) return ZIP_BAD_ZIPFILE;
        if (err == Z_STREAM_END) {
            m->streamEnded = true;
            return ZIP_OK;
        }
        if (err == Z_BUF_ERROR) return ZIP_BAD_ZIPFILE;
        if (err != Z_OK) return err;
    }
}

int Zip_ReadCurrentFile(zipArchive_t *zip, void *buffer, int len) {
    if (!zip || !zip->member) return ZIP_PARAM_ERROR;
    zipMemberRead_t *m = zip->member;
    if (!m->readBuffer) return ZIP_END_OF_LIST;
    if (m->failure != ZIP_OK) return m->failure;
    if (len == 0) return 0;
    if (len < 0 || !buffer) return ZIP_PARAM_ERROR;

    int room = len < m->uncompressedLeft ? len : m->uncompressedLeft;
    if (room == 0) return 0;

    int delivered = 0;
    int err = ZIP_OK;
    byte *out = (byte *)buffer;
    while (delivered < room) {
        if (m->inflater.avail_in == 0 && m->compressedLeft > 0) {
            err = Zip_Refill(m);
            if (err != ZIP_OK) break;
        }
        if (m->method == 0) {
            int n = room - delivered;
            if ((uInt)n > m->inflater.avail_in) n = (int)m->inflater.avail_in;
            if (n == 0) {
                err = ZIP_BAD_ZIPFILE;  // the data ran out: cannot happen for a checked entry
                break;
            }
            memcpy(out + delivered, m->inflater.next_in, (size_t)n);
            m->inflater.next_in += n;
            m->inflater.avail_in -= (uInt)n;
            delivered += n;
            m->uncompressedLeft -= n;
            continue;
        }
        m->inflater.next_out = out + delivered;
        m->inflater.avail_out = (uInt)(room - delivered);
        int z = Zip_Inflate(&m->inflater);
        int produced = (room - delivered) - (int)m->inflater.avail_out;
        delivered += produced;
        m->uncompressedLeft -= produced;
        if (z == Z_STREAM_END) {
            m->streamEnded = true;
            if (m->uncompressedLeft > 0) err = ZIP_BAD_ZIPFILE;  // shorter than declared
            break;
        }
        if (z == Z_BUF_ERROR) {
            err = ZIP_BAD_ZIPFILE;  // no input left and more output owed: the data is cut short
            break;
        }
        if (z != Z_OK) {
            err = z;
            break;
        }
    }
    if (err == ZIP_OK && m->method != 0 && m->uncompressedLeft == 0 && !m->streamEnded) err = Zip_FinishInflate(m);
    if (err != ZIP_OK) {
        m->failure = err;
        return err;
    }
    return delivered;
}

int Zip_Tell(zipArchive_t *zip) {
    if (!zip || !zip->member) return ZIP_PARAM_ERROR;
    return zip->member->uncompressedSize - zip->member->uncompressedLeft;
}

int Zip_Eof(zipArchive_t *zip) {
    if (!zip || !zip->member) return ZIP_PARAM_ERROR;
    return zip->member->uncompressedLeft == 0 ? 1 : 0;
}

int Zip_GetLocalExtraField(zipArchive_t *zip, void *buffer, int len) {
    if (!zip || !zip->member) return ZIP_PARAM_ERROR;
    zipMemberRead_t *m = zip->member;
    int left = m->localExtraSize - m->localExtraRead;
    if (!buffer) return left;
    if (len < 0) return ZIP_PARAM_ERROR;
    int n = len < left ? len : left;
    if (n == 0) return 0;
    if (!Zip_SeekTo(m->file, (int64_t)m->localExtraOffset + m->localExtraRead + m->bytesBefore) ||
        !Zip_ReadBytes(m->file, buffer, n))
        return ZIP_ERRNO;
    m->localExtraRead += n;
    return n;
}

int Zip_CloseCurrentFile(zipArchive_t *zip) {
    if (!zip || !zip->member) return ZIP_PARAM_ERROR;
    zipMemberRead_t *m = zip->member;
    zip->member = NULL;
    if (m->inflaterStarted) Zip_InflateEnd(&m->inflater);
    Z_Free(m->readBuffer);
    Z_Free(m);
    return ZIP_OK;
}
