// AVI capture: "video" and "stopvideo", and the RIFF AVI writer they drive. The renderer's back end
// hands over each frame (raw or motion JPEG) and the mixer each block of 16-bit stereo sound; both
// append chunks to one file, so one lock serialises them, and the index goes to a side file that
// is appended when the capture closes. A file that would pass 2 GB is closed and continued in a
// file named after it with "_" added.
//
// The video writer runs on the render thread with r_smp and the audio writer inside the mixer,
// with the output buffer locked: a failed write only stops the capture and marks it, and the main
// thread closes the files and raises the error at the start of its next frame
// (CL_CheckAVIFailure). The frame buffers outlive a close, since a video-frame command queued in
// the back end may still write into them; they are given back when a capture of another size
// opens, or at shutdown. Nothing here uses the static-result helpers (va): the render thread
// runs it.
#include "client.h"

#include "../sound/sound.h"

#include <mutex>

#define MAX_AVI_PATH 64
#define MAX_CHUNK_DEPTH 16
#define AVI_WORK_BYTES 2048
#define AVI_AUDIO_BYTES 44100
#define AVI_MAX_FILE_BYTES 0x7fffffffu

typedef struct {
    bool isOpen;
    fileHandle_t aviFile;
    char path[MAX_AVI_PATH];
    uint32_t bytesWritten;
    int listStart;
    uint32_t listSize;

    fileHandle_t indexFile;
    int indexCount;

    int fps;
    int usPerFrame;
    int width, height;
    int videoFrames;
    int largestFrame;
    bool jpegFrames;

    bool hasAudio;
    int sampleRate, formatTag, channelCount, sampleBits, frameBytes;
    uint32_t audioBytes;
    int audioChunks;

    int chunkStack[MAX_CHUNK_DEPTH];
    int chunkDepth;

    byte work[AVI_WORK_BYTES];
    int workSize;
    byte audio[AVI_AUDIO_BYTES];
    int audioFill;

} aviCapture_t;

static aviCapture_t avi;
// kept across captures: see the top of the file
static byte *aviCaptureBuffer, *aviEncodeBuffer;
static int aviBufferBytes;
static uint32_t aviSizeLimit = AVI_MAX_FILE_BYTES;
static bool aviFailed;  // a write came up short: the main thread raises the error
static std::recursive_mutex aviLock;
static cvar_t *cl_aviMotionJpeg;

#define AVI_GUARD std::lock_guard<std::recursive_mutex> aviGuard(aviLock)

// == the work buffer

static void AVI_Put(const void *data, int size) {
    if (avi.workSize + size > AVI_WORK_BYTES) Com_Error(ERR_DROP, "ERROR: AVI work buffer overflow\n");
    memcpy(avi.work + avi.workSize, data, size);
    avi.workSize += size;
}

static void AVI_Put32(uint32_t v) {
    byte b[4] = {(byte)v, (byte)(v >> 8), (byte)(v >> 16), (byte)(v >> 24)};
    AVI_Put(b, 4);
}

static void AVI_Put16(int v) {
    byte b[2] = {(byte)v, (byte)(v >> 8)};
    AVI_Put(b, 2);
}

static void AVI_PutId(const char *id) { AVI_Put(id, 4); }

static void AVI_Patch32(int at, uint32_t v) {
    avi.work[at] = (byte)v;
    avi.work[at + 1] = (byte)(v >> 8);
    avi.work[at + 2] = (byte)(v >> 16);
    avi.work[at + 3] = (byte)(v >> 24);
}

static void AVI_StartChunk(const char *id) {
    if (avi.chunkDepth >= MAX_CHUNK_DEPTH) Com_Error(ERR_DROP, "ERROR: Top of chunkstack breached\n");
    avi.chunkStack[avi.chunkDepth++] = avi.workSize;
    AVI_PutId(id);
    AVI_Put32(0);
}

static void AVI_EndChunk(void) {
    if (avi.chunkDepth <= 0) Com_Error(ERR_DROP, "ERROR: Bottom of chunkstack breached\n");
    int start = avi.chunkStack[--avi.chunkDepth];
    AVI_Patch32(start + 4, (uint32_t)(avi.workSize - start - 8));
    if (avi.workSize & 1) AVI_Put("", 1);
}

// Builds the header from the current counts into the work buffer, leaving "RIFF" and "movi" open.
static void CL_WriteAVIHeader(void) {
    avi.workSize = 0;
    avi.chunkDepth = 0;
    AVI_StartChunk("RIFF");
    AVI_PutId("AVI ");
    AVI_StartChunk("LIST");
    AVI_PutId("hdrl");
    AVI_PutId("avih");
    AVI_Put32(56);
    AVI_Put32(avi.usPerFrame);
    AVI_Put32((uint32_t)avi.largestFrame * avi.fps);
    AVI_Put32(0);
    AVI_Put32(0x110);  // has an index, interleaved
    AVI_Put32(avi.videoFrames);
    AVI_Put32(0);
    AVI_Put32(avi.hasAudio ? 2 : 1);
    AVI_Put32(avi.largestFrame);
    AVI_Put32(avi.width);
    AVI_Put32(avi.height);
    for (int i = 0; i < 4; i++) AVI_Put32(0);

    AVI_StartChunk("LIST");
    AVI_PutId("strl");
    AVI_PutId("strh");
    AVI_Put32(56);
    AVI_PutId("vids");
    if (avi.jpegFrames) {
        AVI_PutId("MJPG");
    } else {
        AVI_Put32(0);
    }
    AVI_Put32(0);
    AVI_Put32(0);
    AVI_Put32(0);
    AVI_Put32(1);
    AVI_Put32(avi.fps);
    AVI_Put32(0);
    AVI_Put32(avi.videoFrames);
    AVI_Put32(avi.largestFrame);
    AVI_Put32(0xffffffffu);
    AVI_Put32(0);
    AVI_Put16(0);
    AVI_Put16(0);
    AVI_Put16(avi.width);
    AVI_Put16(avi.height);
    AVI_PutId("strf");
    AVI_Put32(40);
    AVI_Put32(40);
    AVI_Put32(avi.width);
    AVI_Put32(avi.height);
    AVI_Put16(1);
    AVI_Put16(24);
    if (avi.jpegFrames) {
        AVI_PutId("MJPG");
        AVI_Put32(avi.width * avi.height);
    } else {
        AVI_Put32(0);
        AVI_Put32(avi.width * avi.height * 3);
    }
    for (int i = 0; i < 4; i++) AVI_Put32(0);
    AVI_EndChunk();

    if (avi.hasAudio) {
        AVI_StartChunk("LIST");
        AVI_PutId("strl");
        AVI_PutId("strh");
        AVI_Put32(56);
        AVI_PutId("auds");
        for (int i = 0; i < 4; i++) AVI_Put32(0);
        AVI_Put32(avi.frameBytes);
        AVI_Put32(avi.frameBytes * avi.sampleRate);
        AVI_Put32(0);
        AVI_Put32(avi.audioBytes / avi.frameBytes);
        AVI_Put32(0);
        AVI_Put32(0xffffffffu);
        AVI_Put32(avi.frameBytes);
        for (int i = 0; i < 4; i++) AVI_Put16(0);
        AVI_PutId("strf");
        AVI_Put32(18);
        AVI_Put16(avi.formatTag);
        AVI_Put16(avi.channelCount);
        AVI_Put32(avi.sampleRate);
        AVI_Put32(avi.frameBytes * avi.sampleRate);
        AVI_Put16(avi.frameBytes);
        AVI_Put16(avi.sampleBits);
        AVI_Put16(0);
        AVI_EndChunk();
    }
    AVI_EndChunk();  // the header list

    avi.listStart = avi.workSize;
    AVI_StartChunk("LIST");
    AVI_PutId("movi");
}

// == writing

static void CL_IndexName(char *out, int size, const char *aviName) { Com_sprintf(out, size, "%s.index.dat", aviName); }

// Closes what a failed capture left open (on the main thread).
static void CL_AbandonAVI(void) {
    if (avi.aviFile) FS_FCloseFile(avi.aviFile);
    if (avi.indexFile) FS_FCloseFile(avi.indexFile);
    avi.aviFile = avi.indexFile = 0;
    avi.isOpen = false;
    char indexName[MAX_AVI_PATH + 16];
    CL_IndexName(indexName, sizeof(indexName), avi.path);
    FS_HomeRemove(indexName);
}

// The capture stops with what it has written; the files stay open for the main thread to close,
// and no error is raised here (see the top of the file).
static void CL_AVIWriteFailed(void) {
    avi.isOpen = false;
    aviFailed = true;
}

// False when the write came up short. A stream that failed once counts as failed: after a failed
// flush the buffered stream may take more bytes without a short count and lose them.
static bool CL_AVIWrite(fileHandle_t f, const void *data, int size) { return FS_WriteQuiet(data, size, f) == size; }

// Writes a chunk and its index entry; false when a write came up short.
static bool CL_AVIWriteChunk(const char *id, const byte *data, int size, uint32_t flags) {
    uint32_t offset = avi.bytesWritten - avi.listStart - 8;
    byte head[8] = {(byte)id[0], (byte)id[1], (byte)id[2], (byte)id[3],
                    (byte)size, (byte)(size >> 8), (byte)(size >> 16), (byte)(size >> 24)};
    int fill = size & 1;
    if (!CL_AVIWrite(avi.aviFile, head, 8) || !CL_AVIWrite(avi.aviFile, data, size) ||
        (fill && !CL_AVIWrite(avi.aviFile, "", 1)))
        return false;
    avi.bytesWritten += 8 + size + fill;
    avi.listSize += 8 + size + fill;
    byte entry[16] = {(byte)id[0], (byte)id[1], (byte)id[2], (byte)id[3]};
    for (int i = 0; i < 4; i++) {
        entry[4 + i] = (byte)(flags >> (8 * i));
        entry[8 + i] = (byte)(offset >> (8 * i));
        entry[12 + i] = (byte)((uint32_t)size >> (8 * i));
    }
    if (!CL_AVIWrite(avi.indexFile, entry, 16)) return false;
    avi.indexCount++;
    return true;
}

static bool CL_FinishAVI(void);
static bool CL_OpenAVI(const char *fileName);

// Rolls over to a new file when adding bytes would pass the limit; true when it did (or when the
// new file could not be opened, which ends the capture).
static bool CL_CheckFileSize(int bytes) {
    uint32_t total = avi.bytesWritten + (uint32_t)bytes + 16u * (uint32_t)avi.indexCount + 4u;
    if (total <= aviSizeLimit && total >= avi.bytesWritten) return false;
    char next[MAX_AVI_PATH + 1];
    Com_sprintf(next, sizeof(next), "%s_", avi.path);
    CL_FinishAVI();
    if (avi.isOpen || aviFailed) return true;  // (the finish failed)
    CL_OpenAVI(next);
    return true;
}

void CL_WriteAVIVideoFrame(const byte *imageBuffer, int size) {
    AVI_GUARD;
    if (!avi.isOpen || size <= 0) return;
    if (CL_CheckFileSize(8 + size + 2)) return;
    if (!CL_AVIWriteChunk("00dc", imageBuffer, size, 0x10)) {
        CL_AVIWriteFailed();
        return;
    }
    avi.videoFrames++;
    if (size > avi.largestFrame) avi.largestFrame = size;
}

static bool CL_FlushAVIAudio(void) {
    if (!avi.audioFill) return true;
    if (!CL_AVIWriteChunk("01wb", avi.audio, avi.audioFill, 0)) return false;
    avi.audioChunks++;
    avi.audioBytes += avi.audioFill;
    avi.audioFill = 0;
    return true;
}

void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size) {
    AVI_GUARD;
    if (!avi.isOpen || !avi.hasAudio || size <= 0) return;
    if (CL_CheckFileSize(8 + avi.audioFill + size + 2)) return;
    int threshold = ((avi.sampleRate + avi.fps - 1) / avi.fps) * avi.frameBytes;
    // a full buffer goes out as a chunk of its own: at low frame rates a frame's sound is more
    // than the buffer holds, and none of it is dropped
    while (size > 0) {
        int take = AVI_AUDIO_BYTES - avi.audioFill;
        if (take > size) take = size;
        memcpy(avi.audio + avi.audioFill, pcmBuffer, take);
        avi.audioFill += take;
        pcmBuffer += take;
        size -= take;
        if (avi.audioFill >= threshold || avi.audioFill == AVI_AUDIO_BYTES) {
            if (!CL_FlushAVIAudio()) {
                CL_AVIWriteFailed();
                return;
            }
        }
    }
}

void CL_TakeVideoFrame(void) {
    AVI_GUARD;
    if (!avi.isOpen || !re.TakeVideoFrame) return;
    re.TakeVideoFrame(avi.width, avi.height, aviCaptureBuffer, aviEncodeBuffer, avi.jpegFrames);
}

bool CL_VideoRecording(void) {
    AVI_GUARD;
    return avi.isOpen;
}

// == opening and closing

static void CL_TakeAVIBuffers(int width, int height) {
    int bytes = width * height * 4;
    if (aviCaptureBuffer && aviBufferBytes == bytes) return;
    if (aviCaptureBuffer) Z_Free(aviCaptureBuffer);
    if (aviEncodeBuffer) Z_Free(aviEncodeBuffer);
    aviCaptureBuffer = (byte *)Z_Malloc(bytes);
    aviEncodeBuffer = (byte *)Z_Malloc(bytes);
    aviBufferBytes = bytes;
}

static bool CL_OpenAVI(const char *fileName) {
    if (avi.isOpen) return false;
    if (aviFailed) CL_AbandonAVI();  // the error itself is still raised at the next frame
    memset(&avi, 0, sizeof(avi));
    if (strlen(fileName) >= MAX_AVI_PATH) {
        Com_Printf("^1%s: name too long for a video\n", fileName);
        return false;
    }
    if (!cl_aviMotionJpeg) cl_aviMotionJpeg = Cvar_Get("cl_aviMotionJpeg", "1", CVAR_ARCHIVE);
    if (cl_aviFrameRate->integer <= 0) {
        Com_Printf("^1cl_aviFrameRate must be >= 1\n");
        return false;
    }
    if (cls.glconfig.vidWidth <= 0 || cls.glconfig.vidHeight <= 0) return false;  // no window to record
    avi.aviFile = FS_FOpenFileWrite(fileName);
    if (!avi.aviFile) return false;
    char indexName[MAX_AVI_PATH + 16];
    CL_IndexName(indexName, sizeof(indexName), fileName);
    avi.indexFile = FS_FOpenFileWrite(indexName);
    if (!avi.indexFile) {
        FS_FCloseFile(avi.aviFile);
        avi.aviFile = 0;
        return false;
    }
    V_strncpyz(avi.path, fileName, sizeof(avi.path));
    avi.fps = cl_aviFrameRate->integer;
    avi.usPerFrame = 1000000 / avi.fps;
    avi.width = cls.glconfig.vidWidth;
    avi.height = cls.glconfig.vidHeight;
    avi.jpegFrames = cl_aviMotionJpeg->integer != 0;
    CL_TakeAVIBuffers(avi.width, avi.height);

    avi.sampleRate = dma.speed;
    avi.formatTag = 1;
    avi.channelCount = dma.channels;
    avi.sampleBits = dma.samplebits;
    avi.frameBytes = avi.sampleBits / 8 * avi.channelCount;
    if (avi.sampleRate > 0 && avi.sampleRate % avi.fps) {
        int suggest = avi.fps;
        while (suggest > 1 && avi.sampleRate % suggest) suggest--;
        Com_Printf("^3WARNING: cl_aviFrameRate is not a divisor of the audio rate, suggest %d\n", suggest);
    }
    if (!V_stricmp(Cvar_VariableString("s_backend"), "OpenAL")) {
        Com_Printf("^3WARNING: Audio capture is not supported with OpenAL. Set s_useOpenAL to 0 for audio capture\n");
    } else if (Cvar_VariableIntegerValue("s_initsound") && avi.sampleRate > 0 && avi.channelCount == 2 &&
               avi.sampleBits == 16) {
        avi.hasAudio = true;
    }

    CL_WriteAVIHeader();
    byte indexHead[8] = {'i', 'd', 'x', '1', 0, 0, 0, 0};
    if (!CL_AVIWrite(avi.aviFile, avi.work, avi.workSize) || !CL_AVIWrite(avi.indexFile, indexHead, 8)) {
        CL_AVIWriteFailed();
        return false;
    }
    avi.bytesWritten = avi.workSize;
    avi.listSize = 4;
    avi.isOpen = true;
    return true;
}

bool CL_OpenAVIForWriting(const char *fileName) {
    AVI_GUARD;
    return CL_OpenAVI(fileName);
}

// Completes the file: the index appended, the header written again with the final counts.
static bool CL_FinishAVI(void) {
    if (!avi.isOpen) return false;
    if (avi.hasAudio && !CL_FlushAVIAudio()) {
        CL_AVIWriteFailed();
        return false;
    }
    avi.isOpen = false;

    byte size[4];
    uint32_t indexBytes = 16u * avi.indexCount;
    for (int i = 0; i < 4; i++) size[i] = (byte)(indexBytes >> (8 * i));
    FS_Seek(avi.indexFile, 4, FS_SEEK_SET);
    if (!CL_AVIWrite(avi.indexFile, size, 4)) {
        CL_AVIWriteFailed();
        return false;
    }
    FS_FCloseFile(avi.indexFile);
    avi.indexFile = 0;

    char indexName[MAX_AVI_PATH + 16];
    CL_IndexName(indexName, sizeof(indexName), avi.path);
    fileHandle_t in;
    int length = FS_FOpenFileRead(indexName, &in, true);
    if (length <= 0 || !in) {
        if (in) FS_FCloseFile(in);
        FS_FCloseFile(avi.aviFile);
        avi.aviFile = 0;
        return false;
    }
    for (int done = 0; done < length;) {
        byte piece[AVI_WORK_BYTES];
        int want = length - done < AVI_WORK_BYTES ? length - done : AVI_WORK_BYTES;
        int got = FS_Read(piece, want, in);
        if (got <= 0 || !CL_AVIWrite(avi.aviFile, piece, got)) {
            FS_FCloseFile(in);
            CL_AVIWriteFailed();
            return false;
        }
        done += got;
        avi.bytesWritten += got;
    }
    FS_FCloseFile(in);
    FS_HomeRemove(indexName);

    FS_Seek(avi.aviFile, 0, FS_SEEK_SET);
    CL_WriteAVIHeader();
    AVI_Patch32(4, avi.bytesWritten - 8);
    AVI_Patch32(avi.listStart + 4, avi.listSize);
    if (!CL_AVIWrite(avi.aviFile, avi.work, avi.listStart + 8)) {
        CL_AVIWriteFailed();
        return false;
    }
    FS_FCloseFile(avi.aviFile);
    avi.aviFile = 0;
    Com_Printf("Wrote %d:%d frames to %s\n", avi.videoFrames, avi.audioChunks, avi.path);
    return true;
}

bool CL_CloseAVI(void) {
    AVI_GUARD;
    return CL_FinishAVI();
}

void CL_CheckAVIFailure(void) {
    {
        AVI_GUARD;
        if (!aviFailed) return;
        CL_AbandonAVI();
        aviFailed = false;
    }
    Com_Error(ERR_DROP, "Failed to write avi file\n");
}

// Tests force a roll-over with a small limit; 0 gives the real one back.
void CL_SetAVISizeLimit(uint32_t bytes) {
    AVI_GUARD;
    aviSizeLimit = bytes ? bytes : AVI_MAX_FILE_BYTES;
}

void CL_FreeAVIBuffers(void) {
    AVI_GUARD;
    if (avi.isOpen) return;
    if (aviCaptureBuffer) Z_Free(aviCaptureBuffer);
    if (aviEncodeBuffer) Z_Free(aviEncodeBuffer);
    aviCaptureBuffer = aviEncodeBuffer = NULL;
    aviBufferBytes = 0;
}

// == commands

static void CL_Video_f(void) {
    if (!clc.demoplaying) {
        Com_Printf("The video command can only be used when playing back demos\n");
        return;
    }
    char name[MAX_OSPATH];
    if (Cmd_Argc() == 2) {
        Com_sprintf(name, sizeof(name), "videos/%s.avi", Cmd_Argv(1));
    } else {
        int i;
        for (i = 0; i <= 9999; i++) {
            Com_sprintf(name, sizeof(name), "videos/video%d%d%d%d.avi", i / 1000 % 10, i / 100 % 10, i / 10 % 10,
                        i % 10);
            if (!FS_FileExists(name)) break;
        }
        if (i > 9999) {
            Com_Printf("^1ERROR: no free file names to create video\n");
            return;
        }
    }
    CL_OpenAVIForWriting(name);
}

static void CL_StopVideo_f(void) { CL_CloseAVI(); }

void CL_InitAVICommands(void) {
    cl_aviMotionJpeg = Cvar_Get("cl_aviMotionJpeg", "1", CVAR_ARCHIVE);
    Cmd_AddCommand("video", CL_Video_f);
    Cmd_AddCommand("stopvideo", CL_StopVideo_f);
}

void CL_ShutdownAVICommands(void) {
    Cmd_RemoveCommand("video");
    Cmd_RemoveCommand("stopvideo");
}
