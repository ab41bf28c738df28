// The sound registry and the sample pool: names to handles through a hashed table of records, and
// the fixed chunks that hold every loaded sound, evicting the least recently used when they run out.
#include "snd_local.h"

#include <ctype.h>
#include <stdlib.h>

sfx_t s_knownSfx[MAX_SFX];
int s_numSfx;
static sfx_t *sfxHash[SFX_HASH_SIZE];

static sndBuffer_t *pool;
static int poolChunks;
static sndBuffer_t *freeList;
static int freeBytes;
static uint32_t totalUsed;  // bytes of every chunk ever taken; wraps after 4 GB

static cvar_t *com_soundMegs;

static int S_WAV_Get16Sample(const byte *p) { return (int16_t)(p[0] | (p[1] << 8)); }

// == registry
int S_HashSfxName(const char *name) {
    int hash = 0;
    for (int i = 0; name[i] != '\0'; i++) {
        char letter = (char)tolower((unsigned char)name[i]);
        if (letter == '.') break;
        if (letter == '\\') letter = '/';
        hash += (signed char)letter * (i + 119);
    }
    return hash & (SFX_HASH_SIZE - 1);
}

void S_ClearSfxHash(void) { memset(sfxHash, 0, sizeof(sfxHash)); }

sfx_t *S_FindName(const char *name) {
    if (!name) Com_Error(ERR_FATAL, "S_FindName: NULL\n");
    if (!name[0]) {
        Com_Printf("^3WARNING: S_FindName: empty name\n");
        return NULL;
    }
    if (strlen(name) >= MAX_VPATH) Com_Error(ERR_FATAL, "Sound name too long: %s", name);

    int hash = S_HashSfxName(name);
    for (sfx_t *sfx = sfxHash[hash]; sfx; sfx = sfx->hashNext) {
        if (!V_stricmp(sfx->name, name)) return sfx;
    }

    int i;
    for (i = 0; i < s_numSfx; i++) {
        if (!s_knownSfx[i].name[0]) break;
    }
    if (i == s_numSfx) {
        if (s_numSfx == MAX_SFX) {
            Com_Printf("^3WARNING: S_FindName: out of sfx_t (MAX_SFX %d)\n", MAX_SFX);
            return NULL;
        }
        s_numSfx++;
    }
    sfx_t *sfx = &s_knownSfx[i];
    memset(sfx, 0, sizeof(*sfx));
    V_strncpyz(sfx->name, name, sizeof(sfx->name));
    sfx->hashNext = sfxHash[hash];
    sfxHash[hash] = sfx;
    return sfx;
}

void S_MemoryLoad(sfx_t *sfx) {
    if (!S_LoadSound(sfx)) sfx->loadFailed = 1;
    sfx->resident = 1;
}

int S_RegisterSound(const char *name, int compressed) {
    if (!snd.started) return 0;
    if (!name) return 0;
    if (strlen(name) >= MAX_VPATH) {
        Com_Printf("Sound name exceeds MAX_VPATH\n");
        return 0;
    }
    sfx_t *sfx = S_FindName(name);
    if (!sfx) return 0;
    if (!sfx->firstChunk) {
        sfx->resident = 0;
        sfx->compressRequested = 0;
        S_MemoryLoad(sfx);
    }
    if (sfx->loadFailed) {
        Com_Printf("^3WARNING: could not find %s - using default\n", sfx->name);
        return 0;
    }
    return (int)(sfx - s_knownSfx);
}

void S_BeginRegistration(void) {
    snd.muted = false;
    if (s_numSfx == 0) {
        S_MemoryInit();
        memset(s_knownSfx, 0, sizeof(s_knownSfx));
        S_ClearSfxHash();
        S_RegisterSound("sound/misc/silence.wav", 0);
    }
}

// == sample pool
void S_MemoryInit(void) {
    com_soundMegs = Cvar_Get("com_soundMegs", "8", CVAR_ARCHIVE | CVAR_LATCH);
    if (pool) return;  // made once per process
    int megs = com_soundMegs->integer;
    if (megs < 1) megs = 1;
    if (megs > SND_MAX_MEGS) megs = SND_MAX_MEGS;
    poolChunks = megs * SND_CHUNKS_PER_MEG;
    pool = (sndBuffer_t *)calloc((size_t)poolChunks, sizeof(sndBuffer_t));
    if (!pool) {
        Com_Printf("^3WARNING: no sound memory for %d chunks\n", poolChunks);
        poolChunks = 0;
    }
    // handed out from the end of the pool towards its start
    freeList = NULL;
    for (int i = 0; i < poolChunks; i++) {
        pool[i].next = freeList;
        freeList = &pool[i];
    }
    freeBytes = poolChunks * SND_CHUNK_BYTES;
    Com_Printf("Sound memory manager started\n");
}

int S_PoolChunks(void) { return poolChunks; }

// The free list links through the chunks' own next field; the sample bytes are left alone.
sndBuffer_t *S_AllocChunk(const sfx_t *loading) {
    while (!freeList) {
        if (!S_FreeOldestSound(loading)) return NULL;
    }
    sndBuffer_t *chunk = freeList;
    freeList = chunk->next;
    freeBytes -= SND_CHUNK_BYTES;
    totalUsed += SND_CHUNK_BYTES;
    chunk->next = NULL;
    return chunk;
}

void S_FreeChunk(sndBuffer_t *chunk) {
    freeBytes += SND_CHUNK_BYTES;
    chunk->next = freeList;
    freeList = chunk;
}

int S_FreeOldestSound(const sfx_t *loading) {
    int oldest = Com_Milliseconds();
    sfx_t *chosen = &s_knownSfx[0];
    for (int i = 1; i < s_numSfx; i++) {
        sfx_t *sfx = &s_knownSfx[i];
        if (sfx->resident && sfx->lastUsedTime < oldest) {
            chosen = sfx;
            oldest = sfx->lastUsedTime;
        }
    }
    // the sound being loaded is never taken apart under its own load
    if (chosen == loading) return 0;
    Com_DPrintf("S_FreeOldestSound: freeing sound %s\n", chosen->name);
    int freed = 0;
    for (sndBuffer_t *chunk = chosen->firstChunk; chunk;) {
        sndBuffer_t *next = chunk->next;
        S_FreeChunk(chunk);
        chunk = next;
        freed++;
    }
    chosen->firstChunk = NULL;
    chosen->resident = 0;
    return freed;
}

void S_MemoryReport(void) {
    Com_Printf("%d bytes free sound buffer memory, %d total used\n", freeBytes, (int)totalUsed);
}

void S_SoundList(void) {
    int total = 0;
    for (int i = 0; i < s_numSfx; i++) {
        sfx_t *sfx = &s_knownSfx[i];
        total += sfx->sampleCount;
        Com_Printf("%6i[%s] : %s[%s]\n", sfx->sampleCount, "16bit", sfx->name,
                   sfx->resident ? "resident " : "paged out");
    }
    Com_Printf("Total resident: %i\n", total);
    S_MemoryReport();
}

// == loading into the pool
// Converts to 16-bit samples at the output rate by taking the nearest earlier source sample. The
// file's channels are not told apart: the data is read as one run of samples. 0 when the pool
// cannot hold the sound even after evicting every other.
int S_ResampleSound(sfx_t *sfx, int rate, int width, int samples, const byte *data) {
    float step = (float)rate / (float)dma.speed;
    int outCount = sfx->sampleCount;
    int fixedStep = (int)(step * 256);
    int64_t position = 0;  // 8.8 fixed point: long sounds at low rates pass 2^31
    sndBuffer_t *chunk = NULL;
    sfx->firstChunk = NULL;
    for (int i = 0; i < outCount; i++) {
        int64_t src = position >> 8;
        if (src >= samples) src = samples - 1;
        position += fixedStep;
        int sample = width == 2 ? S_WAV_Get16Sample(data + src * 2) : ((int)data[src] - 128) * 256;
        if ((i & (SND_CHUNK_SIZE - 1)) == 0) {
            sndBuffer_t *next = S_AllocChunk(sfx);
            if (!next) {
                for (sndBuffer_t *c = sfx->firstChunk; c;) {
                    sndBuffer_t *n = c->next;
                    S_FreeChunk(c);
                    c = n;
                }
                sfx->firstChunk = NULL;
                return 0;
            }
            if (chunk) {
                chunk->next = next;
            } else {
                sfx->firstChunk = next;
            }
            chunk = next;
        }
        chunk->samples[i & (SND_CHUNK_SIZE - 1)] = (int16_t)sample;
    }
    // the pitch painter may read past the last sample: it finds silence there
    int used = outCount & (SND_CHUNK_SIZE - 1);
    if (chunk && used) memset(chunk->samples + used, 0, (SND_CHUNK_SIZE - used) * sizeof(int16_t));
    return 1;
}

int S_LoadSound(sfx_t *sfx) {
    if (sfx->name[0] == '*') return 0;
    soundInfo_t info;
    byte *data = (byte *)S_CodecLoad(sfx->name, &info);
    if (!data) return 0;
    if (info.width == 1) Com_DPrintf("^3WARNING: %s is a 8 bit wav file\n", sfx->name);
    if (info.rate != 22050) Com_DPrintf("^3WARNING: %s is not a 22kHz wav file\n", sfx->name);

    // the count at the output rate, refused when it is empty or more than the whole pool
    float count = dma.speed > 0 ? (float)info.samples / ((float)info.rate / (float)dma.speed) : 0;
    if (!(count >= 1) || (double)count >= (double)S_PoolChunks() * SND_CHUNK_SIZE + 1) {
        Com_Printf("^1ERROR: Incorrect/unsupported format in \"%s\"\n", sfx->name);
        Z_Free(data);
        return 0;
    }
    sfx->lastUsedTime = Com_Milliseconds() + 1;
    sfx->firstChunk = NULL;
    sfx->storageKind = 0;
    sfx->sampleCount = (int)count;
    int ok = S_ResampleSound(sfx, info.rate, info.width, info.samples, data + info.dataOffset);
    if (!ok) Com_Printf("^1ERROR: no sound memory for \"%s\"\n", sfx->name);
    Z_Free(data);
    return ok;
}
