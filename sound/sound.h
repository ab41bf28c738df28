// The sound system as the rest of the engine calls it: the SI_ entry points, which forward to the
// table of sound operations and do nothing while no back end has filled it, and the description
// of the output buffer.
#pragma once

#include "../common/common.h"

// Description of the output buffer; all zero while the output is closed.
typedef struct {
    int32_t channels;
    int32_t samples;           // mono samples in the buffer
    int32_t submission_chunk;  // do not mix less than this
    int32_t samplebits;
    int32_t speed;             // Hz
    byte *buffer;
} dma_t;

extern dma_t dma;

// The twenty operations a back end provides, in slot order.
typedef struct {
    void (*Shutdown)(void);
    void (*StartSound)(vec3_t origin, int entnum, int entchannel, int sfx);
    void (*StartLocalSound)(int sfx, int channelNum);
    void (*StartBackgroundTrack)(const char *intro, const char *loop);
    void (*StopBackgroundTrack)(void);
    void (*RawSamples)(int samples, int rate, int width, int channels, const byte *data, float volume);
    void (*StopAllSounds)(void);
    void (*ClearLoopingSounds)(int killall);
    void (*AddLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity, int sfx);
    void (*AddRealLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity, int sfx);
    void (*StopLoopingSound)(int entityNum);
    void (*Respatialize)(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater);
    void (*UpdateEntityPosition)(int entityNum, const vec3_t origin);
    void (*Update)(void);
    void (*DisableSounds)(void);
    void (*BeginRegistration)(void);
    int (*RegisterSound)(const char *sample, int compressed);
    void (*ClearSoundBuffer)(void);
    void (*SoundInfo)(void);
    void (*SoundList)(void);
} soundInterface_t;

void SI_Init(void);
void SI_Shutdown(void);
void SI_StartSound(vec3_t origin, int entnum, int entchannel, int sfx);
void SI_StartLocalSound(int sfx, int channelNum);
void SI_StartBackgroundTrack(const char *intro, const char *loop);
void SI_StopBackgroundTrack(void);
void SI_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume);
void SI_StopAllSounds(void);
void SI_ClearLoopingSounds(int killall);
void SI_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, int sfx);
void SI_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, int sfx);
void SI_StopLoopingSound(int entityNum);
void SI_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater);
void SI_UpdateEntityPosition(int entityNum, const vec3_t origin);
void SI_Update(void);
void SI_DisableSounds(void);
void SI_BeginRegistration(void);
int SI_RegisterSound(const char *sample, int compressed);  // 0 when it cannot be registered
void SI_ClearSoundBuffer(void);
void SI_SoundInfo(void);
void SI_SoundList(void);
// Moves the end of the raw-sample stream to the time mixed so far, so that raw samples queued next
// (a cinematic's first audio) are heard at once instead of after what an earlier stream left.
void SI_RestartRawStream(void);

// == the output buffer, from the platform layer
int SNDDMA_Init(void);           // 1 when the output is open; fills dma
int SNDDMA_GetPosition(void);    // play position in mono samples, 0..dma.samples - 1
void SNDDMA_BeginPainting(void); // locks the buffer: dma.buffer, or NULL when nothing is locked
void SNDDMA_EndPainting(void);
void SNDDMA_Activate(void);      // re-applies the cooperative level after an activation change
void SNDDMA_Shutdown(void);      // clears dma
