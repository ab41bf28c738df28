// The WAV codec: reading the RIFF chunks of a .wav file for its format and samples, loading it whole
// for sound effects and reading it a block at a time as a music stream. Files come from downloaded paks:
// every length is checked against the bytes the file really holds before it is followed.
#include "snd_local.h"

#define RIFF_HEADER_BYTES 12
#define WAV_FORMAT_BYTES 16  // the fields this reader takes from "fmt "

static int S_WAV_Read(wavReader_t *r, void *buffer, int len) {
    int got = FS_Read(buffer, len, r->file);
    if (got < 0) got = 0;
    r->pos += got;
    return got;
}

// Skips forwards only: members of deflated paks cannot seek back.
static bool S_WAV_Skip(wavReader_t *r, int64_t len) {
    if (len < 0 || (int64_t)r->pos + len > r->length) return false;
    if (len) FS_Seek(r->file, (int)len, FS_SEEK_CUR);
    r->pos += (int)len;
    return true;
}

static int16_t S_WAV_Get16(const byte *p) { return (int16_t)(p[0] | (p[1] << 8)); }
static int32_t S_WAV_Get32(const byte *p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

int S_WAV_FindChunk(wavReader_t *r, const char *name) {
    for (;;) {
        byte head[8];
        if (S_WAV_Read(r, head, 4) < 4) return -1;
        if (S_WAV_Read(r, head + 4, 4) < 4) return -1;
        int32_t len = S_WAV_Get32(head + 4);
        if (len < 0) {
            Com_Printf("^3WARNING: Negative chunk length\n");
            return -1;
        }
        if (!memcmp(head, name, 4)) return len;
        if (!S_WAV_Skip(r, ((int64_t)len + 1) & ~(int64_t)1)) return -1;  // runs past the file
    }
}

int S_WAV_ReadFormat(wavReader_t *r, soundInfo_t *info) {
    byte riff[RIFF_HEADER_BYTES];
    S_WAV_Read(r, riff, sizeof(riff));

    int fmtLen = S_WAV_FindChunk(r, "fmt ");
    if (fmtLen < 0) {
        Com_Printf("^1ERROR: Couldn't find \"fmt\" chunk\n");
        return 0;
    }
    byte fmt[WAV_FORMAT_BYTES];
    if (fmtLen < WAV_FORMAT_BYTES || S_WAV_Read(r, fmt, sizeof(fmt)) < (int)sizeof(fmt)) {
        Com_Printf("^1ERROR: \"fmt\" chunk shorter than %d bytes\n", WAV_FORMAT_BYTES);
        return 0;
    }
    int channels = S_WAV_Get16(fmt + 2);
    int rate = S_WAV_Get32(fmt + 4);
    int bits = S_WAV_Get16(fmt + 14);
    if (bits < 8) {
        Com_Printf("^1ERROR: Less than 8 bit sound is not supported\n");
        return 0;
    }
    if (bits / 8 > 2 || channels < 1 || channels > 2 || rate <= 0) {
        Com_Printf("^1ERROR: %d bit, %d channel, %d Hz sound is not supported\n", bits, channels, rate);
        return 0;
    }
    info->channels = channels;
    info->rate = rate;
    info->width = bits / 8;
    info->dataOffset = 0;
    if (!S_WAV_Skip(r, fmtLen - WAV_FORMAT_BYTES)) {
        Com_Printf("^1ERROR: \"fmt\" chunk runs past the end of the file\n");
        return 0;
    }

    int size = S_WAV_FindChunk(r, "data");
    if (size < 0) {
        Com_Printf("^1ERROR: Couldn't find \"data\" chunk\n");
        return 0;
    }
    if (size > r->length - r->pos) {
        Com_Printf("^1ERROR: \"data\" chunk of %d bytes runs past the end of the file\n", size);
        return 0;
    }
    info->size = size;
    info->samples = size / info->width / info->channels;
    return 1;
}

// The zone block of sample data, which the caller frees, or NULL.
static void *S_WAV_CodecLoad(const char *name, soundInfo_t *info) {
    wavReader_t r;
    r.pos = 0;
    r.length = FS_FOpenFileRead(name, &r.file, true);
    if (!r.file) {
        Com_Printf("^1ERROR: Could not open \"%s\"\n", name);
        return NULL;
    }
    if (!S_WAV_ReadFormat(&r, info)) {
        FS_FCloseFile(r.file);
        Com_Printf("^1ERROR: Incorrect/unsupported format in \"%s\"\n", name);
        return NULL;
    }
    void *buffer = Z_TryMalloc(info->size > 0 ? info->size : 1);
    if (!buffer) {
        FS_FCloseFile(r.file);
        Com_Printf("^1ERROR: Out of memory reading \"%s\"\n", name);
        return NULL;
    }
    S_WAV_Read(&r, buffer, info->size);
    FS_FCloseFile(r.file);
    return buffer;
}

static soundStream_t *S_WAV_CodecOpenStream(const char *name) {
    soundStream_t *stream = S_CodecUtilOpen(name, &wav_codec);
    if (!stream) return NULL;
    wavReader_t r = {stream->file, stream->length, 0};
    if (!S_WAV_ReadFormat(&r, &stream->info)) {
        S_CodecUtilClose(stream);
        return NULL;
    }
    return stream;
}

// Bytes delivered, which may be fewer than asked at the end of the data.
static int S_WAV_CodecReadStream(soundStream_t *stream, int bytes, void *buffer) {
    int remaining = stream->info.size - stream->bytesRead;
    if (remaining <= 0 || bytes <= 0) return 0;
    if (bytes > remaining) bytes = remaining;
    int got = FS_Read(buffer, bytes, stream->file);
    if (got <= 0) {
        stream->bytesRead = stream->info.size;  // the file ended early: this stream has no more
        return 0;
    }
    stream->bytesRead += got;
    return got;
}

static void S_WAV_CodecCloseStream(soundStream_t *stream) { S_CodecUtilClose(stream); }

soundCodec_t wav_codec = {".wav", S_WAV_CodecLoad, S_WAV_CodecOpenStream, S_WAV_CodecReadStream,
                          S_WAV_CodecCloseStream, NULL};
