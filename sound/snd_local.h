// State and records shared by the files of the base sound back end: the registry and sample pool,
// the codecs, the channels and loops, the raw-sample ring and music, and the mixer's clocks. The
// rest of the engine sees only sound/sound.h.
#pragma once

#include "sound.h"

#include "../include/game_records.h"

// == registry and sample memory (snd_mem.cpp)
#define MAX_SFX 4096
#define SFX_HASH_SIZE 128
#define SND_CHUNK_SIZE 1024    // samples per chunk
#define SND_CHUNK_BYTES 2060   // what a chunk counts in the pool and its report
#define SND_CHUNKS_PER_MEG 1536
#define SND_MAX_MEGS 512       // com_soundMegs above this is held here: the byte counts stay in int32

typedef struct sndBuffer_s {
    int16_t samples[SND_CHUNK_SIZE];  // a free chunk keeps its free-list link in the first bytes
    struct sndBuffer_s *next;         // the sound's next chunk, NULL after the last
    int32_t reserved[2];              // compressed storage, never used
} sndBuffer_t;

typedef struct sfx_s {
    sndBuffer_t *firstChunk;  // NULL when not loaded
    int32_t loadFailed;       // sticky
    int32_t resident;         // a load was tried and the samples have not been evicted since
    int32_t compressRequested;
    int32_t storageKind;      // 0: 16-bit samples in chunks
    int32_t sampleCount;      // at the output rate
    char name[MAX_VPATH];
    int32_t lastUsedTime;     // ms; the eviction key
    struct sfx_s *hashNext;
} sfx_t;

extern sfx_t s_knownSfx[MAX_SFX];
extern int s_numSfx;

int S_HashSfxName(const char *name);
sfx_t *S_FindName(const char *name);  // NULL when refused (empty name or full registry)
int S_RegisterSound(const char *name, int compressed);
void S_BeginRegistration(void);
void S_MemoryLoad(sfx_t *sfx);
void S_MemoryInit(void);
sndBuffer_t *S_AllocChunk(const sfx_t *loading);  // NULL when eviction frees nothing
void S_FreeChunk(sndBuffer_t *chunk);
int S_FreeOldestSound(const sfx_t *loading);      // chunks freed
int S_PoolChunks(void);
void S_MemoryReport(void);
void S_SoundList(void);
void S_ClearSfxHash(void);

// == codecs and WAV files (snd_codec.cpp, snd_wav.cpp, snd_load.cpp)
typedef struct {
    int32_t rate;        // samples per second, above 0
    int32_t width;       // bytes per sample, 1 or 2
    int32_t channels;    // 1 or 2
    int32_t samples;     // frames: size / width / channels
    int32_t size;        // bytes of sample data
    int32_t dataOffset;  // where the samples start in a loaded block
} soundInfo_t;

struct soundCodec_s;

typedef struct {
    struct soundCodec_s *codec;
    fileHandle_t file;
    soundInfo_t info;
    int32_t length;     // of the whole file
    int32_t bytesRead;  // sample bytes delivered so far
} soundStream_t;

typedef struct soundCodec_s {
    const char *extension;
    void *(*load)(const char *name, soundInfo_t *info);
    soundStream_t *(*openStream)(const char *name);
    int (*readStream)(soundStream_t *stream, int bytes, void *buffer);
    void (*closeStream)(soundStream_t *stream);
    struct soundCodec_s *next;
} soundCodec_t;

void S_CodecInit(void);
void S_CodecShutdown(void);
void S_CodecRegister(soundCodec_t *codec);
const char *S_FileExtension(const char *name);
soundCodec_t *S_FindCodecForFile(const char *name);
void *S_CodecLoad(const char *name, soundInfo_t *info);
soundStream_t *S_CodecOpenStream(const char *name);
int S_CodecReadStream(soundStream_t *stream, int bytes, void *buffer);
void S_CodecCloseStream(soundStream_t *stream);
soundStream_t *S_CodecUtilOpen(const char *name, soundCodec_t *codec);
void S_CodecUtilClose(soundStream_t *stream);

// A WAV file being read: the position is counted here so that no chunk is skipped or read past the
// file's end, whatever the lengths inside it claim.
typedef struct {
    fileHandle_t file;
    int32_t length;  // bytes in the file
    int32_t pos;     // bytes consumed so far
} wavReader_t;

int S_WAV_ReadFormat(wavReader_t *r, soundInfo_t *info);
int S_WAV_FindChunk(wavReader_t *r, const char *name);  // length, or -1
extern soundCodec_t wav_codec;

int S_LoadSound(sfx_t *sfx);
int S_ResampleSound(sfx_t *sfx, int rate, int width, int samples, const byte *data);

// == channels, loops, raw samples and music (snd_dma.cpp, snd_loop.cpp)
#define MAX_CHANNELS 96
#define START_AT_NEXT_MIX 0x7fffffff
#define MAX_RAW_SAMPLES 16384
#define MUSIC_BUFFER_BYTES 30000

typedef struct {
    int32_t left, right;  // 8 fractional bits
} portableSample_t;

typedef struct {
    int32_t takenTime;  // ms; stale while the channel is free
    int32_t startFrame;
    int32_t entityNumber;
    int32_t entityChannel;
    int32_t leftVolume, rightVolume;  // 0..255
    int32_t baseVolume;
    float dopplerFactor;
    vec3_t position;
    int32_t hasPosition;
    sfx_t *sound;
    int32_t dopplerOn;
} soundChannel_t;

typedef struct {
    vec3_t position;
    vec3_t velocity;  // units per second
    sfx_t *sound;
    int32_t mergeFrame;
    int32_t active;
    int32_t perFrame;
    int32_t dopplerOn;
    float dopplerFactor;  // above 1 and at most 50 when dopplerOn
} loopSound_t;

typedef struct {
    bool started;
    bool muted;
    soundChannel_t channels[MAX_CHANNELS];
    soundChannel_t loopChannels[MAX_CHANNELS];
    int numLoopChannels;
    loopSound_t loopSounds[MAX_GENTITIES];
    int mergeFrame;
    int listenerNumber;
    vec3_t listenerOrigin;
    vec3_t listenerAxis[3];
    portableSample_t rawSamples[MAX_RAW_SAMPLES];
    int rawEnd;
    soundStream_t *music;
    char musicLoop[MAX_VPATH];
    float musicGain;
    // mixer clocks
    int soundTime;
    int paintedTime;
    int wrapCount;
    int oldPosition;
    int lastSoundTime;
    float lastMixTime;
} sndState_t;

extern sndState_t snd;

extern cvar_t *s_volume, *s_musicvolume, *s_doppler, *s_khz, *s_mixahead, *s_mixPreStep, *s_show,
    *s_testsound;

void S_ChannelSetup(void);
void S_FreeChannel(soundChannel_t *ch);  // back to the head of the free list
void S_StartSound(vec3_t origin, int entnum, int entchannel, int sfx);
void S_StartLocalSound(int sfx, int channelNum);
void S_SpatializeOrigin(const vec3_t origin, int master, int *leftVol, int *rightVol);
void S_Respatialize(int entityNum, const vec3_t head, vec3_t axis[3], int inwater);
void S_ClearSoundBuffer(void);
void S_StopAllSounds(void);
void S_DisableSounds(void);

void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, int sfx);
void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, int sfx);
void S_StopLoopingSound(int entityNum);
void S_ClearLoopingSounds(int killall);
void S_UpdateEntityPosition(int entityNum, const vec3_t origin);
void S_AddLoopSounds(void);
void S_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume);
void S_StartBackgroundTrack(const char *intro, const char *loop);
void S_StopBackgroundTrack(void);
void S_UpdateBackgroundTrack(void);

// == mixing (snd_mix.cpp)
void S_Update(void);
void S_UpdateMix(void);
void S_GetSoundtime(void);
int S_ScanChannelStarts(void);
void S_PaintChannels(int endTime);
void S_TransferPaintBuffer(int endTime);

// == the base back end (snd_main.cpp)
int S_Init(soundInterface_t *si);
void S_Shutdown(void);
void S_SoundInfo(void);
int SI_OpenALInit(soundInterface_t *si);
