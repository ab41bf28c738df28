// The sound front end: the SI_ entry points forward to the table of sound operations. No back end
// exists yet, so the table stays empty and every entry point does nothing (and registers nothing).
#include "sound.h"

dma_t dma;

static soundInterface_t si;

void SI_Init(void) {
    // no back end to start: the client goes on without sound
}

void SI_Shutdown(void) {
    if (si.Shutdown) si.Shutdown();
    memset(&si, 0, sizeof(si));
}

void SI_StartSound(vec3_t origin, int entnum, int entchannel, int sfx) {
    if (si.StartSound) si.StartSound(origin, entnum, entchannel, sfx);
}

void SI_StartLocalSound(int sfx, int channelNum) {
    if (si.StartLocalSound) si.StartLocalSound(sfx, channelNum);
}

void SI_StartBackgroundTrack(const char *intro, const char *loop) {
    if (si.StartBackgroundTrack) si.StartBackgroundTrack(intro, loop);
}

void SI_StopBackgroundTrack(void) {
    if (si.StopBackgroundTrack) si.StopBackgroundTrack();
}

void SI_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume) {
    if (si.RawSamples) si.RawSamples(samples, rate, width, channels, data, volume);
}

void SI_StopAllSounds(void) {
    if (si.StopAllSounds) si.StopAllSounds();
}

void SI_ClearLoopingSounds(int killall) {
    if (si.ClearLoopingSounds) si.ClearLoopingSounds(killall);
}

void SI_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, int sfx) {
    if (si.AddLoopingSound) si.AddLoopingSound(entityNum, origin, velocity, sfx);
}

void SI_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, int sfx) {
    if (si.AddRealLoopingSound) si.AddRealLoopingSound(entityNum, origin, velocity, sfx);
}

void SI_StopLoopingSound(int entityNum) {
    if (si.StopLoopingSound) si.StopLoopingSound(entityNum);
}

void SI_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater) {
    if (si.Respatialize) si.Respatialize(entityNum, origin, axis, inwater);
}

void SI_UpdateEntityPosition(int entityNum, const vec3_t origin) {
    if (si.UpdateEntityPosition) si.UpdateEntityPosition(entityNum, origin);
}

void SI_Update(void) {
    if (si.Update) si.Update();
}

void SI_DisableSounds(void) {
    if (si.DisableSounds) si.DisableSounds();
}

void SI_BeginRegistration(void) {
    if (si.BeginRegistration) si.BeginRegistration();
}

int SI_RegisterSound(const char *sample, int compressed) {
    return si.RegisterSound ? si.RegisterSound(sample, compressed) : 0;
}

void SI_ClearSoundBuffer(void) {
    if (si.ClearSoundBuffer) si.ClearSoundBuffer();
}

void SI_SoundInfo(void) {
    if (si.SoundInfo) si.SoundInfo();
}

void SI_SoundList(void) {
    if (si.SoundList) si.SoundList();
}
