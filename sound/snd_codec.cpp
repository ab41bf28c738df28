// The list of sound file codecs, each bound to an extension: finding the codec of a name, loading a
// whole file or opening it as a stream through it. The WAV codec itself is in snd_wav.cpp.
#include "snd_local.h"

static soundCodec_t *codecs;

void S_CodecInit(void) {
    codecs = NULL;
    S_CodecRegister(&wav_codec);
}

void S_CodecShutdown(void) { codecs = NULL; }

void S_CodecRegister(soundCodec_t *codec) {
    codec->next = codecs;
    codecs = codec;
}

// The first '.' of the last path part: "a/b.c.wav" has the extension ".c.wav".
const char *S_FileExtension(const char *name) {
    size_t len = strlen(name);
    if (len == 0) return NULL;
    const char *dot = NULL;
    for (const char *p = name + len - 1; p > name && *p != '/'; p--) {
        if (*p == '.') dot = p;
    }
    return dot;
}

soundCodec_t *S_FindCodecForFile(const char *name) {
    const char *ext = S_FileExtension(name);
    if (ext) {
        for (soundCodec_t *c = codecs; c; c = c->next) {
            if (!V_stricmp(ext, c->extension)) return c;
        }
        return NULL;
    }
    for (soundCodec_t *c = codecs; c; c = c->next) {
        char fn[MAX_VPATH];
        V_strncpyz(fn, name, sizeof(fn));
        Com_DefaultExtension(fn, sizeof(fn), c->extension);
        if (FS_ReadFile(fn, NULL) != -1) return c;
    }
    return NULL;
}

// The name with the codec's extension when it has none, in a buffer of MAX_VPATH bytes.
static soundCodec_t *S_CodecName(const char *name, char *fn) {
    soundCodec_t *codec = S_FindCodecForFile(name);
    if (!codec) {
        Com_Printf("Unknown extension for %s\n", name);
        return NULL;
    }
    V_strncpyz(fn, name, MAX_VPATH);
    if (!S_FileExtension(fn)) Com_DefaultExtension(fn, MAX_VPATH, codec->extension);
    return codec;
}

void *S_CodecLoad(const char *name, soundInfo_t *info) {
    char fn[MAX_VPATH];
    soundCodec_t *codec = S_CodecName(name, fn);
    return codec ? codec->load(fn, info) : NULL;
}

soundStream_t *S_CodecOpenStream(const char *name) {
    char fn[MAX_VPATH];
    soundCodec_t *codec = S_CodecName(name, fn);
    return codec ? codec->openStream(fn) : NULL;
}

int S_CodecReadStream(soundStream_t *stream, int bytes, void *buffer) {
    return stream->codec->readStream(stream, bytes, buffer);
}

void S_CodecCloseStream(soundStream_t *stream) { stream->codec->closeStream(stream); }

soundStream_t *S_CodecUtilOpen(const char *name, soundCodec_t *codec) {
    fileHandle_t file;
    int length = FS_FOpenFileRead(name, &file, true);
    if (!file) {
        Com_Printf("Can't read sound file %s\n", name);
        return NULL;
    }
    soundStream_t *stream = (soundStream_t *)Z_TryMalloc(sizeof(soundStream_t));
    if (!stream) {
        FS_FCloseFile(file);
        return NULL;
    }
    memset(stream, 0, sizeof(*stream));
    stream->codec = codec;
    stream->file = file;
    stream->length = length;
    return stream;
}

void S_CodecUtilClose(soundStream_t *stream) {
    FS_FCloseFile(stream->file);
    Z_Free(stream);
}
