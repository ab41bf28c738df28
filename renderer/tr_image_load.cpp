// The image loaders' file glue: R_LoadImage's choice of loader, each file read whole through the
// import table and handed to its decoder, the picture in zone memory, and the decoder's verdict
// turned into the renderer's prints and drop errors; the JPEG writers' buffers and file.
#include "tr_image_decode.h"
#include "tr_local.h"

static void *R_ImageAlloc(int bytes) { return ri.Malloc(bytes); }
static void R_ImageFree(void *block) { ri.Free(block); }

typedef void (*imageDecoder_t)(const byte *data, int length, imageDecode_t *d);

// Runs decode over the file; no picture when there is no file. The file is freed before a drop
// error is raised, and the decoder leaves nothing allocated then.
static void R_DecodeFile(const char *name, imageDecoder_t decode, imageDecode_t *d) {
    d->name = name;
    d->alloc = R_ImageAlloc;
    d->free = R_ImageFree;
    d->pic = d->palette = NULL;
    d->width = d->height = 0;
    d->note = IMAGE_NOTE_NONE;
    void *buffer = NULL;
    int length = ri.FS_ReadFile(name, &buffer);
    if (!buffer) return;
    decode((const byte *)buffer, length, d);
    ri.FS_FreeFile(buffer);
    if (d->note == IMAGE_NOTE_DROP) ri.Error(ERR_DROP, "%s", d->message);
    if (d->note == IMAGE_NOTE_PRINT) ri.Printf(d->noteLevel, "%s", d->message);
}

static void R_LoadWith(const char *name, imageDecoder_t decode, byte **pic, int *width, int *height) {
    imageDecode_t d;
    R_DecodeFile(name, decode, &d);
    *pic = d.pic;
    if (width) *width = d.pic ? d.width : 0;
    if (height) *height = d.pic ? d.height : 0;
}

void LoadTGA(const char *name, byte **pic, int *width, int *height) {
    R_LoadWith(name, R_DecodeTGA, pic, width, height);
}

void LoadBMP(const char *name, byte **pic, int *width, int *height) {
    R_LoadWith(name, R_DecodeBMP, pic, width, height);
}

void LoadPCXRGBA(const char *name, byte **pic, int *width, int *height) {
    R_LoadWith(name, R_DecodePCXRGBA, pic, width, height);
}

void LoadJPG(const char *name, byte **pic, int *width, int *height) {
    R_LoadWith(name, R_DecodeJPG, pic, width, height);
}

void LoadPCX(const char *name, byte **pic, byte **palette, int *width, int *height) {
    imageDecode_t d;
    R_DecodeFile(name, R_DecodePCX, &d);
    *pic = d.pic;
    if (palette) {
        *palette = d.palette;
    } else if (d.palette) {
        ri.Free(d.palette);
    }
    if (width) *width = d.pic ? d.width : 0;
    if (height) *height = d.pic ? d.height : 0;
}

void R_LoadImage(const char *name, byte **pic, int *width, int *height) {
    *pic = NULL;
    *width = 0;
    *height = 0;
    int len = (int)strlen(name);
    if (len < 5) return;
    const char *ext = name + len - 4;
    if (!V_stricmp(ext, ".tga")) {
        LoadTGA(name, pic, width, height);
        if (!*pic) {
            // A texture named as TGA may come as a JPEG of the same name.
            char altname[MAX_OSPATH];
            if (len >= (int)sizeof(altname)) return;
            memcpy(altname, name, (size_t)len - 3);
            memcpy(altname + len - 3, "jpg", 4);
            LoadJPG(altname, pic, width, height);
        }
    } else if (!V_stricmp(ext, ".pcx")) {
        LoadPCXRGBA(name, pic, width, height);
    } else if (!V_stricmp(ext, ".bmp")) {
        LoadBMP(name, pic, width, height);
    } else if (!V_stricmp(ext, ".jpg")) {
        LoadJPG(name, pic, width, height);
    }
}

// == JPEG writers
// The room a compressed picture gets: as many bytes as its pixels take, or 0 when too large.
static int R_JPGRoom(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    int64_t room = (int64_t)width * height * 4;
    return room > 0x7fffffff ? 0 : (int)room;
}

int SaveJPGToBuffer(byte *buffer, int quality, int width, int height, const byte *pixels) {
    char message[IMAGE_MESSAGE_CHARS];
    int room = R_JPGRoom(width, height);
    int written = room ? R_CompressJPG(buffer, room, quality, width, height, pixels, message, sizeof(message)) : 0;
    if (!written) ri.Printf(PRINT_WARNING, "WARNING: JPEG compression failed: %s\n", room ? message : "no size");
    return written;
}

void SaveJPG(const char *filename, int quality, int width, int height, const byte *pixels) {
    int room = R_JPGRoom(width, height);
    if (!room) {
        ri.Printf(PRINT_WARNING, "WARNING: JPEG compression failed: no size (%s)\n", filename);
        return;
    }
    char message[IMAGE_MESSAGE_CHARS];
    byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(room);
    int written = R_CompressJPG(buffer, room, quality, width, height, pixels, message, sizeof(message));
    if (written) {
        ri.FS_WriteFile(filename, buffer, written);
    } else {
        ri.Printf(PRINT_WARNING, "WARNING: JPEG compression failed: %s (%s)\n", message, filename);
    }
    ri.Hunk_FreeTempMemory(buffer);
}
