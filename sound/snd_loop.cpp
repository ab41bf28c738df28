// Sounds that do not run on the channels: entity looping sounds merged into loop channels at every
// spatialisation, raw samples resampled into the ring the mixer copies, and the background music
// streamed into that ring ahead of the play position.
#include "snd_local.h"

#include <math.h>

// Keeps two stores in snd that the mixer side reads: a list of loop channels and the raw-sample
// ring. Entity loops sit one per entity in snd.loopSounds; the add calls fill a slot, and
// S_AddLoopSounds turns the active slots into a fresh channel list each time it runs. Music takes
// another path: S_UpdateBackgroundTrack reads file blocks and hands them to S_RawSamples, which
// resamples them and moves snd.rawEnd forward. rawEnd and snd.soundTime are running counts of
// output frames, and their difference tells how full the ring is.
static bool S_ValidEntity(const char *caller, int entityNum) {
    if (entityNum >= 0 && entityNum < MAX_GENTITIES) return true;
    Com_Printf("^3WARNING: %s: bad entitynum %i\n", caller, entityNum);
    return false;
}

// == looping sounds
// The slot of a looping sound that passed the common checks, or NULL.
static loopSound_t *S_LoopSlot(const char *caller, int entityNum, int sfxHandle) {
    if (!snd.started || snd.muted) return NULL;
    if (sfxHandle < 0 || sfxHandle >= s_numSfx) {
        Com_Printf("^3%s: handle %i out of range\n", caller, sfxHandle);
        return NULL;
    }
    if (!S_ValidEntity(caller, entityNum)) return NULL;
    sfx_t *sfx = &s_knownSfx[sfxHandle];
    // A sound evicted from the pool is brought back here. S_MemoryLoad marks even a failed load as
    // resident, so a missing file is not read again on the next call.
    if (!sfx->resident) S_MemoryLoad(sfx);
    if (!sfx->sampleCount) Com_Error(ERR_DROP, "%s has length 0", sfx->name);
    return &snd.loopSounds[entityNum];
}

// Leaves dopplerFactor and mergeFrame alone. S_AddLoopingSound computes its doppler values after
// this call, because dopplerOn is cleared here.
static void S_SetLoop(loopSound_t *loop, const vec3_t origin, const vec3_t velocity, int sfxHandle, int perFrame) {
    VectorCopy(origin, loop->position);
    VectorCopy(velocity, loop->velocity);
    loop->sound = &s_knownSfx[sfxHandle];
    loop->active = 1;
    loop->perFrame = perFrame;
    loop->dopplerOn = 0;
}

void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, int sfxHandle) {
    loopSound_t *loop = S_LoopSlot("S_AddLoopingSound", entityNum, sfxHandle);
    if (!loop) return;
    S_SetLoop(loop, origin, velocity, sfxHandle, 1);
    loop->dopplerFactor = 1.0f;

    if (s_doppler->integer && VectorLengthSquared(velocity) > 0) {
        // The listener's place is the position in its own entity slot, as last stored by an add
        // call or S_UpdateEntityPosition, not snd.listenerOrigin.
        const float *listener = snd.loopSounds[snd.listenerNumber].position;
        vec3_t ahead;
        VectorAdd(loop->position, loop->velocity, ahead);
        float a = DistanceSquared(listener, loop->position);
        float b = DistanceSquared(listener, ahead);
        // Compares the squared distance one second ahead with 100 times the present one, so it
        // passes 1 only when the source will be over ten times as far away. A source 10 units off,
        // leaving at 200 units per second, gives 210 * 210 / (100 * 100) = 4.41. One 100 units off
        // at the same speed gives 0.09 and gets no doppler. A source exactly at the listener
        // divides by zero, and the infinite result is held at 50 below.
        float factor = b / (a * 100);
        loop->dopplerOn = 1;
        if (factor != factor) {  // a NaN position: no pitch to follow
            loop->dopplerOn = 0;
            factor = 1.0f;
        } else if (factor <= 1.0f) {
            loop->dopplerOn = 0;
        } else if (factor > 50.0f) {
            factor = 50.0f;
        }
        loop->dopplerFactor = factor;
    }
}

void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, int sfxHandle) {
    loopSound_t *loop = S_LoopSlot("S_AddRealLoopingSound", entityNum, sfxHandle);
    if (loop) S_SetLoop(loop, origin, velocity, sfxHandle, 0);  // the doppler factor is kept
}

// The position stays in the slot, since it may still serve as the listener's place for doppler.
void S_StopLoopingSound(int entityNum) {
    if (!S_ValidEntity("S_StopLoopingSound", entityNum)) return;
    snd.loopSounds[entityNum].active = 0;
    snd.loopSounds[entityNum].perFrame = 0;
}

// Loops from S_AddLoopingSound have perFrame 1 and must be added again after each clear to go on.
// Those from S_AddRealLoopingSound survive until they are stopped, killall is set, or their sound
// has no samples.
void S_ClearLoopingSounds(int killall) {
    for (int i = 0; i < MAX_GENTITIES; i++) {
        loopSound_t *loop = &snd.loopSounds[i];
        if (killall || loop->perFrame == 1 || (loop->sound && loop->sound->sampleCount == 0)) {
            loop->active = 0;
            loop->perFrame = 0;
        }
    }
    snd.numLoopChannels = 0;
}

// Stores the position whether or not the slot has an active loop. Unlike the add and stop calls,
// which only warn, a bad number here raises a drop error.
void S_UpdateEntityPosition(int entityNum, const vec3_t origin) {
    if (entityNum < 0 || entityNum >= MAX_GENTITIES) {
        Com_Error(ERR_DROP, "S_UpdateEntityPosition: bad entitynum %i", entityNum);
    }
    VectorCopy(origin, snd.loopSounds[entityNum].position);
}

// Looping sounds of one sound merge into one loop channel (a doppler slot keeps its own), so that
// many copies cost one channel and stay in step.
void S_AddLoopSounds(void) {
    snd.numLoopChannels = 0;
    int now = Com_Milliseconds();
    // A new number makes the marks of the last pass stale without clearing them. A slot carrying
    // the current number has already been added into an earlier slot's channel.
    snd.mergeFrame++;
    for (int i = 0; i < MAX_GENTITIES; i++) {
        loopSound_t *loop = &snd.loopSounds[i];
        if (!loop->active || loop->mergeFrame == snd.mergeFrame) continue;
        int left, right;
        S_SpatializeOrigin(loop->position, loop->perFrame == 1 ? 127 : 90, &left, &right);
        // Stamped even when the loop turns out silent, so that S_FreeOldestSound sees the sound as
        // in use and prefers older ones.
        loop->sound->lastUsedTime = now;
        for (int j = i + 1; j < MAX_GENTITIES; j++) {
            loopSound_t *other = &snd.loopSounds[j];
            if (!other->active || other->dopplerOn || other->sound != loop->sound) continue;
            other->mergeFrame = snd.mergeFrame;
            int l, r;
            S_SpatializeOrigin(other->position, other->perFrame == 1 ? 127 : 90, &l, &r);
            left += l;
            right += r;
            other->sound->lastUsedTime = now;
        }
        if (left == 0 && right == 0) continue;
        // Merged volumes are summed first and held afterwards: three copies at 100 on the left
        // make 300, which becomes 255.
        if (left > 255) left = 255;
        if (right > 255) right = 255;
        soundChannel_t *ch = &snd.loopChannels[snd.numLoopChannels];
        ch->leftVolume = left;
        ch->rightVolume = right;
        ch->baseVolume = 127;
        ch->sound = loop->sound;
        ch->dopplerFactor = loop->dopplerFactor;
        ch->dopplerOn = loop->dopplerOn;
        // Once the list is full the remaining slots are dropped, so lower entity numbers win.
        if (++snd.numLoopChannels == MAX_CHANNELS) return;
    }
}

// == raw samples
static int S_RawGet16(const byte *p) {
    int16_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

void S_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume) {
    if (!snd.started || snd.muted) return;
    if (dma.speed <= 0 || samples <= 0 || rate <= 0 || !data) return;  // output closed, or nothing
    // held within 0..1 so that a 16-bit sample times the factor stays far inside int32
    int intVolume = volume > 1.0f ? 256 : volume > 0 ? (int)(volume * 256) : 0;

    if (snd.rawEnd < snd.soundTime) {
        Com_DPrintf("S_RawSamples: resetting minimum: %i < %i\n", snd.rawEnd, snd.soundTime);
        snd.rawEnd = snd.soundTime;
    }
    float scale = (float)rate / (float)dma.speed;
    for (int i = 0;; i++) {
        // Each output frame takes the nearest earlier source frame. With an 11025 Hz source and
        // 22050 Hz output the scale is 0.5, so src runs 0, 0, 1, 1 and 100 source frames fill 200
        // ring frames.
        int src = (int)((float)i * scale);
        if (src >= samples) break;
        // rawEnd keeps growing and only the index wraps, which needs a ring size that is a power
        // of two: frame 20000 lands in slot 3616.
        portableSample_t *out = &snd.rawSamples[snd.rawEnd & (MAX_RAW_SAMPLES - 1)];
        if (channels == 2 && width == 2) {
            out->left = S_RawGet16(data + src * 4) * intVolume;
            out->right = S_RawGet16(data + src * 4 + 2) * intVolume;
        } else if (channels == 1 && width == 2) {
            out->left = out->right = S_RawGet16(data + src * 2) * intVolume;
        } else if (channels == 2 && width == 1) {
            out->left = (signed char)data[src * 2] * intVolume * 256;
            out->right = (signed char)data[src * 2 + 1] * intVolume * 256;
        } else if (channels == 1 && width == 1) {
            // Mono 8-bit data is unsigned around 128: byte 255 becomes 127 * 256 = 32512 before
            // the volume, the scale of a 16-bit sample.
            out->left = out->right = ((int)data[src] - 128) * intVolume * 256;
        } else {
            break;
        }
        snd.rawEnd++;
    }
    if (snd.rawEnd > snd.soundTime + MAX_RAW_SAMPLES) {
        Com_DPrintf("S_RawSamples: overflowed %i > %i\n", snd.rawEnd, snd.soundTime);
    }
}

// == background music
void S_StartBackgroundTrack(const char *intro, const char *loop) {
    char introName[MAX_VPATH], loopName[MAX_VPATH];
    V_strncpyz(introName, intro ? intro : "", sizeof(introName));
    // Without a loop name the intro repeats. An empty intro returns before anything is changed, so
    // music already playing goes on.
    V_strncpyz(loopName, loop && loop[0] ? loop : introName, sizeof(loopName));
    Com_DPrintf("S_StartBackgroundTrack( %s, %s )\n", introName, loopName);
    if (!introName[0]) return;
    V_strncpyz(snd.musicLoop, loopName, sizeof(snd.musicLoop));
    if (snd.music) {
        S_CodecCloseStream(snd.music);
        snd.music = NULL;
    }
    snd.music = S_CodecOpenStream(introName);
    if (!snd.music) {
        Com_Printf("^3WARNING: couldn't open music file %s\n", introName);
        return;
    }
    if (snd.music->info.channels != 2 || snd.music->info.rate != 22050) {
        Com_Printf("^3WARNING: music file %s is not 22k stereo\n", introName);
    }
}

void S_StopBackgroundTrack(void) {
    if (!snd.music) return;
    S_CodecCloseStream(snd.music);
    snd.music = NULL;
    // Puts the ring's end back at or behind the play position, so the next S_RawSamples call
    // starts afresh from soundTime.
    snd.rawEnd = 0;
}

void S_UpdateBackgroundTrack(void) {
    static byte raw[MUSIC_BUFFER_BYTES];
    if (!snd.music || dma.speed <= 0) return;
    // Moves the gain towards two thirds of the cvar in steps, not at once. With s_musicvolume 0.25
    // and a starting gain of 0.5, successive calls give 0.25, then 0.1875, settling near 0.167.
    snd.musicGain = (2 * s_musicvolume->value + snd.musicGain) * 0.25f;
    if (snd.musicGain <= 0) return;
    if (snd.rawEnd < snd.soundTime) snd.rawEnd = snd.soundTime;

    bool reopened = false;  // the loop file was opened again in this pass and gave nothing yet
    while (snd.rawEnd < snd.soundTime + MAX_RAW_SAMPLES) {
        // Fetched anew in each pass, because reopening the loop file replaces the stream this
        // points into.
        const soundInfo_t *info = &snd.music->info;
        int wanted = MAX_RAW_SAMPLES - (snd.rawEnd - snd.soundTime);
        int64_t fileFrames = (int64_t)wanted * info->rate / dma.speed;
        int frameBytes = info->width * info->channels;
        // a slow file can have less than one frame to give: the ring is as full as it gets
        if (fileFrames <= 0 || frameBytes <= 0) return;
        int64_t bytes = fileFrames * frameBytes;
        // With 22050 Hz 16-bit stereo and 44100 Hz output, an empty ring wants 8192 file frames,
        // or 32768 bytes. The read is cut to 30000 bytes, which is 7500 frames, and the next pass
        // asks for the rest.
        if (bytes > MUSIC_BUFFER_BYTES) {
            bytes = MUSIC_BUFFER_BYTES;
            fileFrames = MUSIC_BUFFER_BYTES / frameBytes;
        }
        int got = S_CodecReadStream(snd.music, (int)bytes, raw);
        if (got < bytes) fileFrames = got / frameBytes;
        if (fileFrames > 0) {
            int before = snd.rawEnd;
            S_RawSamples((int)fileFrames, info->rate, info->width, info->channels, raw, snd.musicGain);
            // S_RawSamples adds nothing while muted or for a format it does not take. Without this
            // return the loop would read on through the file with no progress.
            if (snd.rawEnd == before) return;
            reopened = false;
            continue;
        }
        // the stream has ended
        if (snd.musicLoop[0] && !reopened) {
            char loop[MAX_VPATH];
            V_strncpyz(loop, snd.musicLoop, sizeof(loop));
            S_CodecCloseStream(snd.music);
            snd.music = NULL;
            // Passing the loop file as its own intro leaves musicLoop as it was, so the same file
            // repeats from now on.
            S_StartBackgroundTrack(loop, loop);
            if (!snd.music) return;
            reopened = true;
        } else {
            S_StopBackgroundTrack();  // no loop, or a loop file with no frames in it
            return;
        }
    }
}
