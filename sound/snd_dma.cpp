// Channels and sound starts: taking a channel (free, else stolen by a fixed order), spatialising
// every channel from the listener, and the operations that silence everything.
#include "snd_local.h"

#include <math.h>

// == channels
// The free list: channel indices, newest freed first.
static int freeNext[MAX_CHANNELS];
// Index of the first free channel. Each freeNext entry leads to the next one, and -1 ends the
// chain, here as an empty list.
static int freeHead = -1;

void S_ChannelSetup(void) {
    memset(snd.channels, 0, sizeof(snd.channels));
    freeHead = -1;
    for (int i = 0; i < MAX_CHANNELS; i++) {  // channel 95 is handed out first
        freeNext[i] = freeHead;
        freeHead = i;
    }
    Com_DPrintf("Channel memory manager started\n");
}

// Must run once per taken channel: freeing the list's head a second time would link it to itself.
// Only the sound pointer is cleared, so the entity number and times stay behind, and a NULL sound
// is what marks the channel idle.
void S_FreeChannel(soundChannel_t *ch) {
    int i = (int)(ch - snd.channels);
    ch->sound = NULL;
    freeNext[i] = freeHead;
    freeHead = i;
}

static soundChannel_t *S_TakeFreeChannel(void) {
    if (freeHead < 0) return NULL;
    soundChannel_t *ch = &snd.channels[freeHead];
    freeHead = freeNext[freeHead];
    ch->takenTime = Com_Milliseconds();
    return ch;
}

// Pass 1 (this entity only), pass 2 (every other entity), pass 3 (every channel, only when channel
// 0 is the listener's): the earliest taken wins, of equal times the lowest index.
static soundChannel_t *S_StealChannel(int entnum, int now) {
    // The comparisons are strict, so a channel taken in this same millisecond cannot be stolen. If
    // that holds for all candidates the result is NULL and S_StartSound drops the sound.
    int oldest = now;
    soundChannel_t *chosen = NULL;
    if (entnum != snd.listenerNumber) {
        for (int i = 0; i < MAX_CHANNELS; i++) {
            soundChannel_t *ch = &snd.channels[i];
            if (ch->entityNumber == entnum && ch->entityChannel != 7 && ch->takenTime < oldest) {
                oldest = ch->takenTime;
                chosen = ch;
            }
        }
    }
    if (!chosen) {
        for (int i = 0; i < MAX_CHANNELS; i++) {
            soundChannel_t *ch = &snd.channels[i];
            if (ch->entityNumber != snd.listenerNumber && ch->entityChannel != 7 && ch->takenTime < oldest) {
                oldest = ch->takenTime;
                chosen = ch;
            }
        }
    }
    // Entity channel 7 is spared by the first two passes but not by this one.
    if (!chosen && snd.channels[0].entityNumber == snd.listenerNumber) {
        for (int i = 0; i < MAX_CHANNELS; i++) {
            soundChannel_t *ch = &snd.channels[i];
            if (ch->takenTime < oldest) {
                oldest = ch->takenTime;
                chosen = ch;
            }
        }
    }
    // A stolen channel is not on the free list, so it needs only a new time, as S_TakeFreeChannel
    // gives, to stop being the oldest.
    if (chosen) chosen->takenTime = now;
    return chosen;
}

// A NULL origin ties the sound to its entity, whose number later indexes snd.loopSounds; that is
// why the number is range-checked only in that case.
void S_StartSound(vec3_t origin, int entnum, int entchannel, int sfxHandle) {
    if (!snd.started || snd.muted) return;
    if (!origin && (entnum < 0 || entnum >= MAX_GENTITIES)) {
        Com_Error(ERR_DROP, "S_StartSound: bad entitynum %i", entnum);
    }
    if (sfxHandle < 0 || sfxHandle >= s_numSfx) {
        Com_Printf("^3S_StartSound: handle %i out of range\n", sfxHandle);
        return;
    }
    sfx_t *sfx = &s_knownSfx[sfxHandle];
    if (!sfx->resident) S_MemoryLoad(sfx);
    if (s_show->integer == 1) Com_Printf("%i : %s\n", snd.paintedTime, sfx->name);

    int now = Com_Milliseconds();
    // Compared with the copies already playing: for an entity other than the listener, a fifth
    // copy starts beside four, and a sixth is refused.
    int allowed = entnum == snd.listenerNumber ? 8 : 4;
    int inplay = 0;
    for (int i = 0; i < MAX_CHANNELS; i++) {
        soundChannel_t *ch = &snd.channels[i];
        if (ch->entityNumber == entnum && ch->sound == sfx) {
            if (now - ch->takenTime < 50) return;  // the same start again within a frame or two
            inplay++;
        }
    }
    if (inplay > allowed) return;
    sfx->lastUsedTime = now;

    soundChannel_t *ch = S_TakeFreeChannel();
    if (!ch) ch = S_StealChannel(entnum, now);
    if (!ch) {
        Com_Printf("dropping sound\n");
        return;
    }
    // A reused channel still holds values of its former sound, so both branches must set
    // hasPosition.
    if (origin) {
        VectorCopy(origin, ch->position);
        ch->hasPosition = 1;
    } else {
        ch->hasPosition = 0;
    }
    ch->entityChannel = entchannel;
    ch->sound = sfx;
    ch->entityNumber = entnum;
    ch->baseVolume = 127;
    ch->startFrame = START_AT_NEXT_MIX;
    // Full volume on both sides holds until the next S_Respatialize works out the real values.
    ch->leftVolume = 127;
    ch->rightVolume = 127;
    ch->dopplerOn = 0;
}

// Plays as the listener's own sound without a position, so S_Respatialize keeps it at base volume
// on both sides.
void S_StartLocalSound(int sfxHandle, int channelNum) {
    if (!snd.started || snd.muted) return;
    if (sfxHandle < 0 || sfxHandle >= s_numSfx) {
        Com_Printf("^3S_StartLocalSound: handle %i out of range\n", sfxHandle);
        return;
    }
    S_StartSound(NULL, snd.listenerNumber, channelNum, sfxHandle);
}

// == spatialisation
// The volumes are refused as 0 unless they compare as positive, so a NaN position is silent.
static int S_ScaleVolume(int master, float scale) {
    float v = (float)master * scale;
    if (!(v > 0)) return 0;
    // Limited before the cast, since converting a float too large for int is undefined.
    if (v > 255) return 255;
    return (int)v;
}

void S_SpatializeOrigin(const vec3_t origin, int master, int *leftVol, int *rightVol) {
    vec3_t v;
    VectorSubtract(origin, snd.listenerOrigin, v);
    float dist = VectorNormalize(v);
    // Full volume within 80 units, then a linear fall to silence at 80 + 1 / 0.0008 = 1330. At 705
    // units dist becomes 625 * 0.0008 = 0.5; straight ahead in stereo, a master of 127 gives 127 *
    // 0.5 * 0.5 = 31.75, stored as 31 per side. Further out the factor turns negative and
    // S_ScaleVolume returns 0.
    dist -= 80;
    if (dist < 0) dist = 0;
    dist *= 0.0008f;

    vec3_t r;
    VectorRotate(v, snd.listenerAxis, r);
    float lscale, rscale;
    if (dma.channels == 1) {
        rscale = 1.0f;
        lscale = 1.0f;
    } else {
        // The second listener axis points left: a source fully to the right has r[1] = -1, so pan
        // is 1, the right scale 1 and the left 0.
        float pan = -r[1];
        rscale = 0.5f * (1.0f + pan);
        lscale = 0.5f * (1.0f - pan);
        // Rounding can push pan slightly past 1 or -1.
        if (rscale < 0) rscale = 0;
        if (lscale < 0) lscale = 0;
    }
    *rightVol = S_ScaleVolume(master, (float)((1.0f - dist) * rscale));
    *leftVol = S_ScaleVolume(master, (float)((1.0f - dist) * lscale));
}

void S_Respatialize(int entityNum, const vec3_t head, vec3_t axis[3], int inwater) {
    if (!snd.started || snd.muted) return;
    if (entityNum < 0 || entityNum >= MAX_GENTITIES) {
        Com_Printf("^3WARNING: S_Respatialize: bad entitynum %i\n", entityNum);
        return;
    }
    // Stored before the loop because S_SpatializeOrigin reads the listener from snd.
    snd.listenerNumber = entityNum;
    VectorCopy(head, snd.listenerOrigin);
    VectorCopy(axis[0], snd.listenerAxis[0]);
    VectorCopy(axis[1], snd.listenerAxis[1]);
    VectorCopy(axis[2], snd.listenerAxis[2]);

    for (int i = 0; i < MAX_CHANNELS; i++) {
        soundChannel_t *ch = &snd.channels[i];
        if (!ch->sound) continue;
        // Tested first, so the listener's own sounds skip distance and panning even when they have
        // a position.
        if (ch->entityNumber == snd.listenerNumber) {
            ch->leftVolume = ch->baseVolume;
            ch->rightVolume = ch->baseVolume;
        } else if (ch->hasPosition) {
            S_SpatializeOrigin(ch->position, ch->baseVolume, &ch->leftVolume, &ch->rightVolume);
        } else if (ch->entityNumber >= 0 && ch->entityNumber < MAX_GENTITIES) {
            // Without a fixed position the sound follows the place kept for its entity in
            // snd.loopSounds.
            S_SpatializeOrigin(snd.loopSounds[ch->entityNumber].position, ch->baseVolume, &ch->leftVolume,
                               &ch->rightVolume);
        }
    }
    S_AddLoopSounds();
}

// == silencing
void S_ClearSoundBuffer(void) {
    if (!snd.started) return;
    memset(snd.loopSounds, 0, sizeof(snd.loopSounds));
    memset(snd.loopChannels, 0, sizeof(snd.loopChannels));
    snd.numLoopChannels = 0;
    S_ChannelSetup();
    snd.rawEnd = 0;
    SNDDMA_BeginPainting();
    // Silence is the midpoint 0x80 for unsigned 8-bit samples and 0 for signed ones. dma.samples
    // counts single samples, so 16384 of 16 bits make 32768 bytes.
    if (dma.buffer) memset(dma.buffer, dma.samplebits == 8 ? 0x80 : 0, dma.samples * dma.samplebits / 8);
    SNDDMA_EndPainting();
}

void S_StopAllSounds(void) {
    if (!snd.started) return;
    // S_ClearSoundBuffer does not close the music stream, so that happens here; the NULL keeps a
    // second call from closing it again.
    if (snd.music) {
        S_CodecCloseStream(snd.music);
        snd.music = NULL;
        snd.rawEnd = 0;
    }
    S_ClearSoundBuffer();
}

void S_DisableSounds(void) {
    if (snd.started) S_StopAllSounds();
    // From here on S_StartSound, S_StartLocalSound and S_Respatialize return at once, while the
    // silencing functions test only snd.started and still work.
    snd.muted = true;
}
