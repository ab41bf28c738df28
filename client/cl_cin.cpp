// The RoQ cinematic player: up to 16 open videos, one shared decoder that the handle run last
// owns, frames decoded into 32-bit pictures for the renderer and sound chunks queued on the sound
// system's raw stream. Full-screen "system" videos (the "cinematic" command, the intro) own the
// screen through CONN_CINEMATIC; the modules and shader video maps play theirs in rectangles or
// on surfaces. The renderer's back end runs and uploads videos from the render thread, so every
// entry point takes the one lock.
//
// A RoQ file is outside input: sizes, codebooks, code streams, motion copies and packet contents
// are all checked against the chunk and the frame buffers, and a damaged file ends its video.
#include "client.h"

#include "../sound/sound.h"

#include <mutex>

#define MAX_VIDEO_HANDLES 16
#define CIN_MAX_WIDTH 512
#define CIN_MAX_HEIGHT 512
#define ROQ_MAX_CHUNK 65536
#define ROQ_MAX_BLOCKS 32768
#define ROQ_AUDIO_RATE 22050

#define ROQ_SIGNATURE 0x1084
#define ROQ_INFO 0x1001
#define ROQ_CODEBOOK 0x1002
#define ROQ_VIDEO 0x1011
#define ROQ_SKIP 0x1012
#define ROQ_HANG 0x1013
#define ROQ_MONO 0x1020
#define ROQ_STEREO 0x1021
#define ROQ_PACKET 0x1030

typedef struct {
    char path[MAX_OSPATH];  // empty: the handle is free
    int frameWidth, frameHeight;
    int screenX, screenY, screenWidth, screenHeight;  // in the 640 x 480 virtual screen
    bool loop, holdLastFrame, frameChanged, isSystem, noAudio, onSurface;
    fileHandle_t file;
    cinStatus_t status;
    int clockStart, clockLast;
    int wantedFrame;
    int bytesRead, fileLength;
    int chunkSize;  // of the pending chunk, whose header was read last
    int framesDecoded;  // -1 before the info chunk
    int rowBytes;
    int chunkId;
    int bufferBytes;
    int infoWidth, infoHeight;
    int chunkArg;
    int meanMotionX, meanMotionY;
    int fileRate;
    int surfaceUploads;  // upload countdown of a video on a surface
    const byte *frame;   // the last decoded frame, NULL before the first
    int drawWidth, drawHeight;
} cinHandle_t;

// The decoder, shared by all handles.
typedef struct {
    byte frameBuffers[2][CIN_MAX_WIDTH * CIN_MAX_HEIGHT * 4];
    byte readBuffer[ROQ_MAX_CHUNK + 8];
    int16_t audioDeltas[256];
    int16_t samples[ROQ_MAX_CHUNK * 2];  // a mono chunk of the largest size, both channels
    int motionOffsets[256];  // from a block's position to the block a motion byte names, in bytes
    int blockList[ROQ_MAX_BLOCKS];  // byte offsets into a frame buffer in code order, -1 ends
    int listWidth, listHeight, listXOff, listYOff;  // what the list was built for
    int decoderHandle;  // the handle whose stream is in the decoder, -1 none
    byte cells2[256][4 * 4];   // 2 x 2 pixels of red, green, blue, 255
    byte cells4[256][16 * 4];  // 4 x 4
    byte cells8[256][64 * 4];  // 8 x 8: each 4 x 4 cell doubled
    int YY[256], UB[256], VR[256], UG[256], VG[256];
    bool tablesBuilt;
} cinDecoder_t;

static cinDecoder_t cin;
static cinHandle_t cinTable[MAX_VIDEO_HANDLES];
static int currentHandle = -1;
static int systemHandle = -1;  // the client's own full-screen video
static cvar_t *r_inGameVideo;
static std::recursive_mutex cinLock;

#define CIN_GUARD std::lock_guard<std::recursive_mutex> cinGuard(cinLock)

// Playback runs at 30 frames a second of this clock, the scaled platform time scaled once more.
static int CIN_Clock(void) {
    float scale = com_timescale ? com_timescale->value : 1.0f;
    return (int)((int)(Sys_Milliseconds() * scale) * scale);
}

// == tables

static void CIN_BuildTables(void) {
    if (cin.tablesBuilt) return;
    for (int i = 0; i < 256; i++) {
        int x = 2 * i - 255;
        cin.YY[i] = i * 64 | i >> 2;
        cin.UB[i] = (int)(57.204 * x + 32);
        cin.VR[i] = (int)(45.364 * x + 32);
        cin.UG[i] = (int)(-11.51248 * x);
        cin.VG[i] = (int)(-23.35248 * x + 32);
        cin.audioDeltas[i] = (int16_t)(i < 128 ? i * i : -(i - 128) * (i - 128));
    }
    cin.decoderHandle = -1;
    cin.listWidth = -1;
    cin.tablesBuilt = true;
}

static byte CIN_Clamp(int v) { return (byte)(v < 0 ? 0 : v > 255 ? 255 : v); }

static void CIN_YUV(byte *out, int y, int u, int v) {
    int yy = cin.YY[y];
    out[0] = CIN_Clamp((yy + cin.VR[v]) >> 6);
    out[1] = CIN_Clamp((yy + cin.UG[u] + cin.VG[v]) >> 6);
    out[2] = CIN_Clamp((yy + cin.UB[u]) >> 6);
    out[3] = 255;
}

// == decoding

// False when the chunk is shorter than its cell counts.
static bool CIN_DecodeCodebook(const byte *data, int size, int arg) {
    int two, four;
    if (arg == 0) {
        two = four = 256;
    } else {
        two = arg >> 8 ? arg >> 8 : 256;
        four = arg & 0xff;
    }
    if (size < two * 6 + four * 4) return false;
    for (int i = 0; i < two; i++, data += 6) {
        for (int k = 0; k < 4; k++) CIN_YUV(&cin.cells2[i][k * 4], data[k], data[4], data[5]);
    }
    for (int i = 0; i < four; i++, data += 4) {
        byte *cell = cin.cells4[i];
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 4; c++) {
                const byte *quarter = cin.cells2[data[(r >> 1) * 2 + (c >> 1)]];
                memcpy(cell + (r * 4 + c) * 4, quarter + ((r & 1) * 2 + (c & 1)) * 4, 4);
            }
        }
        byte *big = cin.cells8[i];
        for (int r = 0; r < 8; r++) {
            for (int c = 0; c < 8; c++) memcpy(big + (r * 8 + c) * 4, cell + ((r >> 1) * 4 + (c >> 1)) * 4, 4);
        }
    }
    return true;
}

static void CIN_BuildBlockLists(const cinHandle_t *c, int xOff, int yOff) {
    if (cin.listWidth == c->frameWidth && cin.listHeight == c->frameHeight && cin.listXOff == xOff &&
        cin.listYOff == yOff)
        return;
    int n = 0;
    for (int by = 0; by < c->frameHeight; by += 16) {
        for (int bx = 0; bx < c->frameWidth; bx += 16) {
            for (int q = 0; q < 4; q++) {
                int x = bx + (q & 1) * 8, y = by + (q >> 1) * 8;
                cin.blockList[n++] = (y + yOff) * c->rowBytes + (x + xOff) * 4;
                for (int s = 0; s < 4; s++) {
                    cin.blockList[n++] = (y + (s >> 1) * 4 + yOff) * c->rowBytes + (x + (s & 1) * 4 + xOff) * 4;
                }
            }
        }
    }
    for (int i = 0; i < 64 && n < ROQ_MAX_BLOCKS; i++) cin.blockList[n++] = -1;
    cin.listWidth = c->frameWidth;
    cin.listHeight = c->frameHeight;
    cin.listXOff = xOff;
    cin.listYOff = yOff;
}

static void CIN_PrepareMotionTable(const cinHandle_t *c, int xoff, int yoff) {
    int row = c->rowBytes, pixel = 4;
    if (c->frameWidth == 4 * c->frameHeight) {
        row *= 2;
        pixel *= 2;
    }
    for (int x = 0; x < 16; x++) {
        for (int y = 0; y < 16; y++) cin.motionOffsets[x * 16 + y] = -((y + yoff - 8) * row + (x + xoff - 8) * pixel);
    }
}

// The code stream of one frame, read within its chunk.
typedef struct {
    const byte *p, *end;
    unsigned word;
    int left;  // codes still in word
    bool bad;  // read past the chunk
} cinCodes_t;

static int CIN_Code(cinCodes_t *s) {
    if (!s->left) {
        if (s->end - s->p < 2) {
            s->bad = true;
            return 0;
        }
        s->word = s->p[0] | s->p[1] << 8;
        s->p += 2;
        s->left = 8;
    }
    int code = (s->word >> 14) & 3;
    s->word = (s->word << 2) & 0xffff;
    s->left--;
    return code;
}

static int CIN_Arg(cinCodes_t *s) {
    if (s->p >= s->end) {
        s->bad = true;
        return 0;
    }
    return *s->p++;
}

static void CIN_PutCell(byte *to, int rowBytes, const byte *cell, int size) {
    for (int r = 0; r < size; r++) memcpy(to + r * rowBytes, cell + r * size * 4, size * 4);
}

// Copies the block of size pixels that motion byte m names from the other buffer; a block that
// would reach outside that buffer is not copied.
static void CIN_MotionCopy(const cinHandle_t *c, byte *target, const byte *other, int at, int m, int size) {
    int from = at + cin.motionOffsets[m];
    if (from < 0 || from + (size - 1) * c->rowBytes + size * 4 > c->bufferBytes) return;
    for (int r = 0; r < size; r++) memcpy(target + at + r * c->rowBytes, other + from + r * c->rowBytes, size * 4);
}

// False for a code stream that ends before the frame does.
static bool CIN_DecodeFrame(const cinHandle_t *c, const byte *data, int size, byte *target, const byte *other) {
    cinCodes_t s = {data, data + size, 0, 0, false};
    int i = 0;
    while (i < ROQ_MAX_BLOCKS && cin.blockList[i] >= 0 && !s.bad) {
        int at = cin.blockList[i];
        switch (CIN_Code(&s)) {
        case 0:
            break;
        case 1:
            CIN_MotionCopy(c, target, other, at, CIN_Arg(&s), 8);
            break;
        case 2:
            CIN_PutCell(target + at, c->rowBytes, cin.cells8[CIN_Arg(&s)], 8);
            break;
        case 3:
            i++;
            for (int k = 0; k < 4 && !s.bad; k++, i++) {
                at = cin.blockList[i];
                switch (CIN_Code(&s)) {
                case 0:
                    break;
                case 1:
                    CIN_MotionCopy(c, target, other, at, CIN_Arg(&s), 4);
                    break;
                case 2:
                    CIN_PutCell(target + at, c->rowBytes, cin.cells4[CIN_Arg(&s)], 4);
                    break;
                case 3:
                    for (int q = 0; q < 4; q++) {
                        int cell = CIN_Arg(&s);
                        CIN_PutCell(target + at + (q >> 1) * 2 * c->rowBytes + (q & 1) * 8, c->rowBytes,
                                    cin.cells2[cell], 2);
                    }
                    break;
                }
            }
            continue;
        }
        i += 5;
    }
    return !s.bad;
}

// 16-bit samples, both channels, from one byte a sample of a mono chunk or one a channel of a
// stereo one; the number of sample frames.
static int CIN_DecodeAudio(const byte *data, int size, int arg, bool stereo) {
    int16_t *out = cin.samples;
    if (!stereo) {
        int16_t v = (int16_t)arg;
        for (int i = 0; i < size; i++) {
            v = (int16_t)(v + cin.audioDeltas[data[i]]);
            out[2 * i] = out[2 * i + 1] = v;
        }
        return size;
    }
    int16_t left = (int16_t)(arg & 0xff00), right = (int16_t)((arg & 0xff) << 8);
    int frames = size / 2;
    for (int i = 0; i < frames; i++) {
        left = (int16_t)(left + cin.audioDeltas[data[2 * i]]);
        right = (int16_t)(right + cin.audioDeltas[data[2 * i + 1]]);
        out[2 * i] = left;
        out[2 * i + 1] = right;
    }
    return frames;
}

// == the stream

static void CIN_FinishCinematic(cinHandle_t *c);

// Reads the file header and the first chunk header and starts the clock; false for a file that
// is not a RoQ.
static bool CIN_StartStream(cinHandle_t *c) {
    byte head[16];
    if (FS_Read(head, 16, c->file) != 16 || (head[0] | head[1] << 8) != ROQ_SIGNATURE) return false;
    c->clockStart = c->clockLast = CIN_Clock();
    // the bytes taken so far, exactly: counted 8 ahead, the end would be found before the last
    // chunk and a file's last frame never shown
    c->bytesRead = 16;
    int rate = head[6] | head[7] << 8;
    c->fileRate = rate ? rate : 30;
    c->framesDecoded = -1;
    c->chunkId = head[8] | head[9] << 8;
    c->chunkSize = head[10] | head[11] << 8 | head[12] << 16;
    c->chunkArg = head[14] | head[15] << 8;
    c->meanMotionX = (signed char)head[15];
    c->meanMotionY = (signed char)head[14];
    return true;
}

static void CIN_RestartVideo(cinHandle_t *c) {
    if (c->file) FS_FCloseFile(c->file);
    c->file = 0;
    FS_FOpenFileRead(c->path, &c->file, true);
    if (!c->file || !CIN_StartStream(c)) {
        c->status = CIN_ENDED;  // gone or changed since it was opened
        c->loop = false;
        return;
    }
    c->status = CIN_RESTARTED;
}

// The file is used up (step 2 of the chunk reader).
static void CIN_AtEnd(cinHandle_t *c) {
    if (c->holdLastFrame) {
        c->status = CIN_IDLE;
    } else if (c->loop) {
        CIN_RestartVideo(c);
    } else {
        c->status = CIN_ENDED;
    }
}

static void CIN_Damaged(cinHandle_t *c, const char *what) {
    Com_DPrintf("%s: damaged RoQ (%s)\n", c->path, what);
    c->status = CIN_ENDED;
    c->loop = false;
}

static bool CIN_ReadInfoChunk(cinHandle_t *c, const byte *data, int size) {
    if (size < 4) return false;
    int w = data[0] | data[1] << 8, h = data[2] | data[3] << 8;
    if (w <= 0 || h <= 0 || w > CIN_MAX_WIDTH || h > CIN_MAX_HEIGHT || (w & 15) || (h & 15)) return false;
    c->infoWidth = w;
    c->infoHeight = h;
    c->frameWidth = w;
    c->frameHeight = h;
    c->rowBytes = w * 4;
    c->bufferBytes = h * c->rowBytes;
    c->drawWidth = w;
    c->drawHeight = h;
    if (cls.glconfig.hardwareType == GLHW_RAGEPRO || cls.glconfig.maxTextureSize <= 256) {
        if (c->drawWidth > 256) c->drawWidth = 256;
        if (c->drawHeight > 256) c->drawHeight = 256;
        if (w != 256 || h != 256) Com_Printf("HACK: approxmimating cinematic for Rage Pro or Voodoo\n");
    }
    return true;
}

// Acts on the pending chunk, whose data starts at data and has size bytes. A packet sets the
// number of chunks it holds.
static void CIN_ActOnChunk(cinHandle_t *c, const byte *data, int size, int *packetChunks) {
    switch (c->chunkId) {
    case ROQ_INFO:
        if (c->framesDecoded != -1) break;
        if (!CIN_ReadInfoChunk(c, data, size)) {
            CIN_Damaged(c, "frame size");
            return;
        }
        CIN_BuildBlockLists(c, 0, 0);
        c->clockStart = c->clockLast = CIN_Clock();
        if (c->framesDecoded != 1) c->framesDecoded = 0;
        break;
    case ROQ_CODEBOOK:
        if (!CIN_DecodeCodebook(data, size, c->chunkArg)) CIN_Damaged(c, "short codebook");
        break;
    case ROQ_VIDEO: {
        if (c->framesDecoded < 0 || cin.listWidth != c->frameWidth || cin.listHeight != c->frameHeight) {
            CIN_Damaged(c, "frame before the frame size");
            return;
        }
        int target = c->framesDecoded & 1;
        CIN_PrepareMotionTable(c, c->meanMotionX, c->meanMotionY);
        byte *to = cin.frameBuffers[target];
        const byte *other = cin.frameBuffers[target ^ 1];
        if (!CIN_DecodeFrame(c, data, size, to, other)) {
            CIN_Damaged(c, "short code stream");
            return;
        }
        c->frame = to;
        if (c->framesDecoded == 0) memcpy(cin.frameBuffers[target ^ 1], to, c->bufferBytes);
        c->framesDecoded++;
        c->frameChanged = true;
        break;
    }
    case ROQ_MONO:
        if (c->noAudio) break;
        SI_RawSamples(CIN_DecodeAudio(data, size, c->chunkArg, false), ROQ_AUDIO_RATE, 2, 2, (const byte *)cin.samples,
                      1.0f);
        break;
    case ROQ_STEREO:
        if (c->noAudio) break;
        if (c->framesDecoded == -1) {
            SI_Update();
            SI_RestartRawStream();
        }
        SI_RawSamples(CIN_DecodeAudio(data, size, c->chunkArg, true), ROQ_AUDIO_RATE, 2, 2, (const byte *)cin.samples,
                      1.0f);
        break;
    case ROQ_PACKET:
        *packetChunks = c->chunkArg;
        c->chunkSize = 0;
        break;
    case ROQ_HANG:
        c->chunkSize = 0;
        break;
    case ROQ_SKIP:
        break;
    default:
        c->status = CIN_ENDED;
        break;
    }
}

// One step of the stream: the pending chunk (and, for a packet, the chunks it holds), then the
// next chunk's header.
static void CIN_ReadChunk(cinHandle_t *c) {
    int limit = FS_Read(cin.readBuffer, c->chunkSize + 8, c->file);
    if (c->bytesRead >= c->fileLength) {
        CIN_AtEnd(c);
        return;
    }
    int pos = 0;                  // the pending chunk's data in the read buffer
    int end = c->chunkSize;       // where the chunk (or the packet holding it) must end
    int packetChunks = 0;
    for (;;) {
        if (pos + c->chunkSize > end || pos + c->chunkSize > limit) {
            CIN_Damaged(c, "chunk past its end");
            return;
        }
        int chunkEnd = pos + c->chunkSize;
        CIN_ActOnChunk(c, cin.readBuffer + pos, c->chunkSize, &packetChunks);
        if (c->status == CIN_ENDED) return;
        if (c->chunkId == ROQ_PACKET) end = chunkEnd;  // the chunks it holds stay inside it
        if (c->bytesRead >= c->fileLength) {
            CIN_AtEnd(c);
            return;
        }
        int h = pos + c->chunkSize;
        if (h == limit && limit < c->chunkSize + 8 && !packetChunks) {
            // the file ends with this chunk: its frame shows, and the next step finds the end
            c->bytesRead = c->fileLength;
            return;
        }
        if (h + 8 > limit) {
            CIN_Damaged(c, "header past the file");
            return;
        }
        const byte *head = cin.readBuffer + h;
        c->chunkId = head[0] | head[1] << 8;
        c->chunkSize = head[2] | head[3] << 8 | head[4] << 16;
        c->chunkArg = head[6] | head[7] << 8;
        c->meanMotionX = (signed char)head[7];
        c->meanMotionY = (signed char)head[6];
        if (c->chunkSize > ROQ_MAX_CHUNK || c->chunkId == ROQ_SIGNATURE) {
            Com_DPrintf("roq_size>65536||roq_id==0x1084\n");
            c->status = CIN_ENDED;
            if (c->loop) CIN_RestartVideo(c);
            return;
        }
        if (packetChunks > 0 && c->status != CIN_ENDED) {
            packetChunks--;
            pos = h + 8;
            continue;
        }
        // past the packet the next header is the file's again: its chunk comes with the next read
        break;
    }
    c->bytesRead += c->chunkSize + 8;
}

// == handles

static cinHandle_t *CIN_Handle(int handle) {
    if (handle < 0 || handle >= MAX_VIDEO_HANDLES) return NULL;
    return &cinTable[handle];
}

static int CIN_HandleForVideo(void) {
    for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
        if (!cinTable[i].path[0]) return i;
    }
    Com_Error(ERR_DROP, "CIN_HandleForVideo: none free");
}

static void CIN_FreeHandle(int handle) {
    cinHandle_t *c = &cinTable[handle];
    if (c->file) FS_FCloseFile(c->file);
    memset(c, 0, sizeof(*c));
    c->status = CIN_IDLE;
    if (cin.decoderHandle == handle) cin.decoderHandle = -1;
    if (currentHandle == handle) currentHandle = -1;
}

static void CIN_FinishCinematic(cinHandle_t *c) {
    int handle = (int)(c - cinTable);
    if (!c->path[0]) return;
    Com_DPrintf("finished cinematic\n");
    c->status = CIN_IDLE;
    if (c->isSystem) {
        cls.state = CONN_DISCONNECTED;
        const char *next = Cvar_VariableString("nextmap");
        if (next[0]) {
            Cbuf_AddText(va("%s\n", next));
            Cvar_Set("nextmap", "");
        }
        if (systemHandle == handle) systemHandle = -1;
    }
    CIN_FreeHandle(handle);
}

int SCR_PlayCinematic(const char *name, int x, int y, int w, int h, int flags) {
    CIN_GUARD;
    CIN_BuildTables();
    if (!r_inGameVideo) r_inGameVideo = Cvar_Get("r_inGameVideo", "1", CVAR_ARCHIVE);
    char path[MAX_OSPATH];
    if (strchr(name, '/') || strchr(name, '\\')) {
        Com_sprintf(path, sizeof(path), "%s", name);
    } else {
        Com_sprintf(path, sizeof(path), "video/%s", name);
    }
    if (!(flags & CIN_FLAG_SYSTEM)) {
        for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
            if (cinTable[i].path[0] && !strcmp(cinTable[i].path, path)) return i;
        }
    }
    Com_DPrintf("SCR_PlayCinematic( %s )\n", name);
    int handle = CIN_HandleForVideo();
    cinHandle_t *c = &cinTable[handle];
    memset(c, 0, sizeof(*c));
    currentHandle = handle;
    cin.decoderHandle = handle;
    V_strncpyz(c->path, path, sizeof(c->path));

    c->fileLength = FS_FOpenFileRead(c->path, &c->file, true);
    if (c->fileLength <= 0) {
        Com_DPrintf("play(%s), ROQSize<=0\n", name);
        CIN_FreeHandle(handle);
        return -1;
    }
    c->screenX = x;
    c->screenY = y;
    c->screenWidth = w;
    c->screenHeight = h;
    c->frameChanged = true;
    c->loop = (flags & CIN_FLAG_LOOP) != 0;
    c->frameWidth = c->frameHeight = 512;
    c->holdLastFrame = (flags & CIN_FLAG_HOLD) != 0;
    c->isSystem = (flags & CIN_FLAG_SYSTEM) != 0;
    c->noAudio = (flags & CIN_FLAG_SILENT) != 0;
    c->onSurface = (flags & CIN_FLAG_SHADER) != 0;
    if (c->isSystem) {
        if (uivm) VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_NONE);
        c->surfaceUploads = 1;
    } else {
        c->surfaceUploads = r_inGameVideo->integer;
    }

    if (!CIN_StartStream(c)) {
        Com_DPrintf("trFMV::play(), invalid RoQ ID\n");
        CIN_FreeHandle(handle);
        return -1;
    }
    c->status = CIN_PLAYING;
    Com_DPrintf("trFMV::play(), playing %s\n", name);
    if (c->isSystem) cls.state = CONN_CINEMATIC;
    Con_Close();
    SI_RestartRawStream();
    return handle;
}

cinStatus_t CIN_RunCinematic(int handle) {
    CIN_GUARD;
    cinHandle_t *c = CIN_Handle(handle);
    // a freed handle has nothing to run: it is not restarted from an empty name
    if (!c || !c->path[0] || c->status == CIN_ENDED) return CIN_ENDED;
    if (cin.decoderHandle != handle) {
        cin.decoderHandle = handle;
        currentHandle = handle;
        c->status = CIN_ENDED;
        CIN_RestartVideo(c);
    }
    currentHandle = handle;
    if (c->surfaceUploads < -1) return c->status;
    if (c->isSystem && cls.state != CONN_CINEMATIC) return c->status;
    if (c->status == CIN_IDLE) return c->status;

    int now = CIN_Clock();
    if (c->onSurface && abs(now - c->clockLast) > 100) c->clockStart += now - c->clockLast;
    c->wantedFrame = (int)(((int64_t)now - c->clockStart) * 3 / 100);
    while (c->wantedFrame != c->framesDecoded && c->status == CIN_PLAYING) {
        int start = c->clockStart;
        CIN_ReadChunk(c);
        if (start != c->clockStart) c->wantedFrame = (int)(((int64_t)CIN_Clock() - c->clockStart) * 3 / 100);
    }
    c->clockLast = now;
    if (c->status == CIN_RESTARTED) c->status = CIN_PLAYING;
    if (c->status == CIN_ENDED) {
        if (c->loop) {
            CIN_RestartVideo(c);
        } else {
            CIN_FinishCinematic(c);
            return CIN_ENDED;  // the handle is free now
        }
    }
    return c->status;
}

cinStatus_t CIN_StopCinematic(int handle) {
    CIN_GUARD;
    cinHandle_t *c = CIN_Handle(handle);
    if (!c || !c->path[0] || c->status == CIN_ENDED) return CIN_ENDED;
    currentHandle = handle;
    Com_DPrintf("trFMV::stop(), closing %s\n", c->path);
    if (c->isSystem && cls.state != CONN_CINEMATIC) return c->status;
    // a video stopped before its first frame is freed too, so that no handle or file stays open
    c->status = CIN_ENDED;
    CIN_FinishCinematic(c);
    return CIN_ENDED;
}

void CIN_SetExtents(int handle, int x, int y, int w, int h) {
    CIN_GUARD;
    cinHandle_t *c = CIN_Handle(handle);
    if (!c || !c->path[0] || c->status == CIN_ENDED) return;
    c->screenX = x;
    c->screenY = y;
    c->screenWidth = w;
    c->screenHeight = h;
    c->frameChanged = true;
}

void CIN_SetLooping(int handle, bool loop) {
    CIN_GUARD;
    cinHandle_t *c = CIN_Handle(handle);
    if (!c || !c->path[0] || c->status == CIN_ENDED) return;
    c->loop = loop;
}

// A 256 x 256 picture of a frame whose size the renderer is not given.
static void CIN_Resample(const cinHandle_t *c, byte *out) {
    const byte *in = c->frame;
    if (c->frameWidth == 512 && c->frameHeight == 512) {
        for (int y = 0; y < 256; y++) {
            for (int x = 0; x < 256; x++) {
                const byte *a = in + (y * 2 * 512 + x * 2) * 4, *b = a + 512 * 4;
                for (int k = 0; k < 4; k++) out[(y * 256 + x) * 4 + k] = (byte)((a[k] + a[4 + k] + b[k] + b[4 + k]) >> 2);
            }
        }
        return;
    }
    if (c->frameWidth == 512 && c->frameHeight == 256) {
        for (int y = 0; y < 256; y++) {
            for (int x = 0; x < 256; x++) {
                const byte *a = in + (y * 512 + x * 2) * 4;
                for (int k = 0; k < 4; k++) out[(y * 256 + x) * 4 + k] = (byte)((a[k] + a[4 + k]) >> 1);
            }
        }
        return;
    }
    // every (width / 256)-th pixel of every (height / 256)-th row; a frame smaller than the
    // picture is stepped through by one, its missing part left black
    int xs = c->frameWidth / 256 ? c->frameWidth / 256 : 1, ys = c->frameHeight / 256 ? c->frameHeight / 256 : 1;
    memset(out, 0, 256 * 256 * 4);
    for (int y = 0; y < 256 && y * ys < c->frameHeight; y++) {
        for (int x = 0; x < 256 && x * xs < c->frameWidth; x++) {
            memcpy(out + (y * 256 + x) * 4, in + ((y * ys) * c->frameWidth + x * xs) * 4, 4);
        }
    }
}

void CIN_DrawCinematic(int handle) {
    CIN_GUARD;
    cinHandle_t *c = CIN_Handle(handle);
    if (!c || !c->path[0] || c->status == CIN_ENDED || !c->frame || !re.DrawStretchRaw) return;
    float x = (float)c->screenX, y = (float)c->screenY, w = (float)c->screenWidth, h = (float)c->screenHeight;
    SCR_AdjustFrom640(&x, &y, &w, &h);
    if (c->frameChanged && (c->frameWidth != c->drawWidth || c->frameHeight != c->drawHeight)) {
        byte *picture = (byte *)Hunk_AllocateTempMemory(256 * 256 * 4);
        CIN_Resample(c, picture);
        re.DrawStretchRaw((int)x, (int)y, (int)w, (int)h, 256, 256, picture, handle, 1);
        Hunk_FreeTempMemory(picture);
    } else {
        re.DrawStretchRaw((int)x, (int)y, (int)w, (int)h, c->drawWidth, c->drawHeight, c->frame, handle,
                          c->frameChanged);
    }
    c->frameChanged = false;
}

void CIN_UploadCinematic(int handle) {
    CIN_GUARD;
    cinHandle_t *c = CIN_Handle(handle);
    if (!c || !c->path[0] || !c->frame || !re.UploadCinematic) return;
    if (c->surfaceUploads <= 0 && c->frameChanged) {
        if (c->surfaceUploads == 0) {
            c->surfaceUploads = -1;
        } else if (c->surfaceUploads == -1) {
            c->surfaceUploads = -2;
        } else {
            c->frameChanged = false;
        }
    }
    re.UploadCinematic(256, 256, 256, 256, c->frame, handle, c->frameChanged);
    if (r_inGameVideo && !r_inGameVideo->integer && c->surfaceUploads == 1) c->surfaceUploads = 0;
}

void CIN_CloseAllVideos(void) {
    CIN_GUARD;
    for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
        if (!cinTable[i].path[0]) continue;
        CIN_StopCinematic(i);
        // a system video left behind by a state change is closed all the same
        if (cinTable[i].path[0]) {
            if (systemHandle == i) systemHandle = -1;
            CIN_FreeHandle(i);
        }
    }
}

// == the client's own video

void SCR_RunCinematic(void) {
    if (systemHandle >= 0 && systemHandle < MAX_VIDEO_HANDLES) CIN_RunCinematic(systemHandle);
}

void SCR_DrawCinematic(void) {
    if (systemHandle >= 0 && systemHandle < MAX_VIDEO_HANDLES) CIN_DrawCinematic(systemHandle);
}

void SCR_StopCinematic(void) {
    if (systemHandle >= 0 && systemHandle < MAX_VIDEO_HANDLES) {
        CIN_StopCinematic(systemHandle);
        SI_StopAllSounds();
        systemHandle = -1;
    }
}

static void CL_PlayCinematic_f(void) {
    Com_DPrintf("CL_PlayCinematic_f\n");
    if (cls.state == CONN_CINEMATIC) SCR_StopCinematic();
    const char *name = Cmd_Argv(1);
    const char *option = Cmd_Argv(2);
    int flags = CIN_FLAG_SYSTEM;
    if (option[0] == '1' || !V_stricmp(name, "demoend.roq") || !V_stricmp(name, "end.roq")) flags |= CIN_FLAG_HOLD;
    if (option[0] == '2') flags |= CIN_FLAG_LOOP;
    SI_StopAllSounds();
    CIN_GUARD;
    systemHandle = SCR_PlayCinematic(name, 0, 0, 640, 480, flags);
    if (systemHandle < 0) return;
    // the codebook and the first sound come in with the first frame; the clock is then set as if
    // it had run to that frame, so that this does not wait for real time to pass
    cinHandle_t *c = &cinTable[systemHandle];
    while (c->path[0] && !c->frame && c->status == CIN_PLAYING) CIN_ReadChunk(c);
    if (!c->path[0]) return;
    if (c->status == CIN_ENDED) {
        CIN_RunCinematic(systemHandle);  // finishes it
        return;
    }
    if (c->framesDecoded > 0) c->clockStart = CIN_Clock() - (c->framesDecoded * 100 + 2) / 3;
    c->clockLast = CIN_Clock();
}

void CIN_InitCommands(void) {
    CIN_BuildTables();
    r_inGameVideo = Cvar_Get("r_inGameVideo", "1", CVAR_ARCHIVE);
    Cmd_AddCommand("cinematic", CL_PlayCinematic_f);
}

void CIN_ShutdownCommands(void) { Cmd_RemoveCommand("cinematic"); }

// Tests read the decoded frame of a handle.
const byte *CIN_Frame(int handle, int *width, int *height) {
    CIN_GUARD;
    cinHandle_t *c = CIN_Handle(handle);
    if (!c || !c->path[0] || !c->frame) return NULL;
    if (width) *width = c->frameWidth;
    if (height) *height = c->frameHeight;
    return c->frame;
}

cinStatus_t CIN_Status(int handle) {
    CIN_GUARD;
    cinHandle_t *c = CIN_Handle(handle);
    if (!c || !c->path[0]) return CIN_ENDED;
    return c->status;
}
