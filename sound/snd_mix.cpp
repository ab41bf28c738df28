// The mixer: once per frame it derives the sound time from the output's play position, starts and
// retires channels, paints raw samples, channels and loop channels ahead of the play position into a
// paint buffer and clips that into the locked output buffer. Nothing here allocates.
#include "snd_local.h"

#include "../client/client.h"

#include <math.h>

#define PAINTBUFFER_SIZE 4096
#define TIME_BASE_LIMIT 0x40000000  // painted frames after which the time base starts again

// Samples here are 16-bit values scaled up by 256, added together unclipped. The transfer
// functions shift the scale out again and clip only then, so loud channels can exceed the 16-bit
// range while mixing.
static portableSample_t paintBuffer[PAINTBUFFER_SIZE];
static int mixVolume;  // 0..255: s_volume held within 0..1 so no product overflows

// == clocks
void S_GetSoundtime(void) {
    int fullSamples = dma.samples / dma.channels;
    if (CL_VideoRecording()) {
        float fps = Cvar_VariableValue("cl_aviFrameRate");
        if (fps > 0) {  // a rate of 0 follows the play position instead
            // While recording, each call advances by one video frame's worth of sound, rounded up:
            // 44100 Hz at 24 fps gives 1838 frames. Returning here leaves paintedTime where the
            // last mix ended, so consecutive mixes join without gap or overlap.
            snd.soundTime += (int)ceil(dma.speed / fps);
            return;
        }
    }
    int samplepos = SNDDMA_GetPosition();
    // A position lower than the last one means the ring buffer wrapped. Only one wrap can be
    // noticed per call.
    if (samplepos < snd.oldPosition) {
        snd.wrapCount++;
        if (snd.paintedTime > TIME_BASE_LIMIT) {
            snd.wrapCount = 0;
            snd.paintedTime = fullSamples;
            // Channel start frames belong to the old time base, so the sounds are stopped when it
            // restarts.
            S_StopAllSounds();
        }
    }
    snd.oldPosition = samplepos;
    snd.soundTime = snd.wrapCount * fullSamples + samplepos / dma.channels;
    // Painting restarts just ahead of the play position on each call, not where the last mix
    // ended. Frames mixed ahead earlier are therefore painted again, which lets newly started
    // sounds be heard early.
    if (dma.submission_chunk < 256) {
        snd.paintedTime = (int)(snd.soundTime + s_mixPreStep->value * dma.speed);
    } else {
        snd.paintedTime = snd.soundTime + dma.submission_chunk;
    }
}

// Must run after S_GetSoundtime, because waiting channels are stamped with the paintedTime set
// there. A channel starting at 1000 with 500 samples is freed once paintedTime reaches 1500.
int S_ScanChannelStarts(void) {
    int started = 0;
    for (int i = 0; i < MAX_CHANNELS; i++) {
        soundChannel_t *ch = &snd.channels[i];
        if (!ch->sound) continue;
        if (ch->startFrame == START_AT_NEXT_MIX) {
            ch->startFrame = snd.paintedTime;
            started = 1;
        } else if (ch->startFrame + ch->sound->sampleCount <= snd.paintedTime) {
            S_FreeChannel(ch);
        }
    }
    return started;
}

// == painting
static sndBuffer_t *S_NextChunk(const sfx_t *sfx, const sndBuffer_t *chunk) {
    // Following the last chunk leads back to the first, so reading past the end repeats the sound
    // instead of following a null pointer.
    return chunk->next ? chunk->next : sfx->firstChunk;
}

// Adds count samples of one sound to the paint buffer. The caller keeps offset non-negative and
// bufferOffset + count within the buffer.
static void S_PaintChannelFrom16(const soundChannel_t *ch, const sfx_t *sfx, int count, int offset,
                                 int bufferOffset) {
    const sndBuffer_t *chunk = sfx->firstChunk;
    for (int n = offset / SND_CHUNK_SIZE; n > 0; n--) chunk = S_NextChunk(sfx, chunk);
    // Keeps the position inside the chunk just found; the mask needs SND_CHUNK_SIZE to be a power
    // of two.
    offset &= SND_CHUNK_SIZE - 1;
    portableSample_t *out = paintBuffer + bufferOffset;

    if (ch->dopplerOn && ch->dopplerFactor != 1.0f) {
        float leftVol = (float)(ch->leftVolume * mixVolume);
        float rightVol = (float)(ch->rightVolume * mixVolume);
        float pos = (float)offset;
        for (int i = 0; i < count; i++) {
            int a = (int)pos;
            pos = pos + ch->dopplerFactor;
            int b = (int)pos;
            // Each output frame averages the n source samples the Doppler step passes over: a
            // factor of 2 averages two.
            int n = b - a;
            int sum = 0;
            for (int j = a; j < b; j++) {
                if (j == SND_CHUNK_SIZE) {
                    chunk = S_NextChunk(sfx, chunk);
                    // pos becomes relative to the new chunk, but j and b keep counting past the
                    // old one's end, which is why the index below is masked.
                    pos -= SND_CHUNK_SIZE;
                }
                sum += chunk->samples[j & (SND_CHUNK_SIZE - 1)];
            }
            // With a factor below 1 a step may cross no whole sample; skipping it avoids dividing
            // by zero.
            if (n <= 0) continue;
            out[i].left = (int)((float)sum * leftVol / (float)(n * 256) + (float)out[i].left);
            out[i].right = (int)((float)sum * rightVol / (float)(n * 256) + (float)out[i].right);
        }
        return;
    }

    int leftVol = ch->leftVolume * mixVolume;
    int rightVol = ch->rightVolume * mixVolume;
    for (int i = 0; i < count; i++) {
        int s = chunk->samples[offset++];
        // At full volume 255 * 255 * 32768 is 2130739200, which still fits an int. The shift
        // leaves the sample scaled by about 256.
        out[i].left += (s * leftVol) >> 8;
        out[i].right += (s * rightVol) >> 8;
        if (offset == SND_CHUNK_SIZE) {
            chunk = S_NextChunk(sfx, chunk);
            offset = 0;
        }
    }
}

static int S_Clip16(int v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

static void S_TransferStereo16(byte *output, int endTime) {
    const portableSample_t *src = paintBuffer;
    int frames = dma.samples >> 1;
    for (int t = snd.paintedTime; t < endTime;) {
        // The output is a ring of frames, a power of two in number, at 4 bytes per stereo frame. A
        // block stops at the ring's end: with 16384 frames and pos 16000 it holds at most 384, and
        // the next pass continues at 0.
        int pos = t & (frames - 1);
        int block = frames - pos;
        if (endTime - t < block) block = endTime - t;
        int16_t *out = (int16_t *)(output + pos * 4);
        for (int i = 0; i < block; i++) {
            out[i * 2] = (int16_t)S_Clip16(src[i].left >> 8);
            out[i * 2 + 1] = (int16_t)S_Clip16(src[i].right >> 8);
        }
        // The recorder gets the bytes just written, so this must follow the copy loop.
        if (CL_VideoRecording()) CL_WriteAVIAudioFrame(output + pos * 4, block * 4);
        src += block;
        t += block;
    }
}

void S_TransferPaintBuffer(int endTime) {
    int frames = endTime - snd.paintedTime;
    if (s_testsound->integer) {
        for (int i = 0; i < frames; i++) {
            // The test tone replaces the whole mix, and its factor of 256 matches the paint
            // buffer's scale.
            int v = (int)(sin((snd.paintedTime + i) * 0.1) * 20000 * 256);
            paintBuffer[i].left = paintBuffer[i].right = v;
        }
    }
    if (!dma.buffer || dma.samples <= 0) return;  // nothing locked
    if (dma.samplebits == 16 && dma.channels == 2) {
        S_TransferStereo16(dma.buffer, endTime);
        return;
    }
    int mask = dma.samples - 1;
    int outIdx = (snd.paintedTime * dma.channels) & mask;
    // Stereo steps 1 through the interleaved left and right values; mono steps 2 and so outputs
    // only the left ones.
    int step = 3 - dma.channels;
    const int32_t *p = &paintBuffer[0].left;
    for (int n = frames * dma.channels; n > 0; n--, p += step) {
        int v = S_Clip16(*p >> 8);
        if (dma.samplebits == 16) {
            ((int16_t *)dma.buffer)[outIdx] = (int16_t)v;
        } else {
            // 8-bit output is unsigned with silence at 128: -32768 becomes 0 and 32767 becomes
            // 255.
            dma.buffer[outIdx] = (byte)((v >> 8) + 128);
        }
        outIdx = (outIdx + 1) & mask;
    }
}

// Works in spans of at most PAINTBUFFER_SIZE frames. Each span is filled, mixed and transferred
// before paintedTime moves, since the transfer uses paintedTime as the span's start.
void S_PaintChannels(int endTime) {
    float volume = s_volume->value;
    mixVolume = volume > 1.0f ? 255 : volume > 0 ? (int)(volume * 255) : 0;

    while (snd.paintedTime < endTime) {
        int end = endTime - snd.paintedTime > PAINTBUFFER_SIZE ? snd.paintedTime + PAINTBUFFER_SIZE : endTime;
        int span = end - snd.paintedTime;

        int raw = 0;
        if (snd.rawEnd >= snd.paintedTime) {
            int stop = end < snd.rawEnd ? end : snd.rawEnd;
            for (int t = snd.paintedTime; t < stop; t++, raw++) {
                // Raw samples are assigned, not added, and the memset clears the rest of the span.
                // Together they remove the previous span's mix before any channel is added.
                paintBuffer[raw] = snd.rawSamples[t & (MAX_RAW_SAMPLES - 1)];
            }
        }
        memset(paintBuffer + raw, 0, (span - raw) * sizeof(portableSample_t));

        for (int i = 0; i < MAX_CHANNELS; i++) {
            const soundChannel_t *ch = &snd.channels[i];
            const sfx_t *sfx = ch->sound;
            if (!sfx || (ch->leftVolume <= 0 && ch->rightVolume <= 0) || !sfx->firstChunk) continue;
            // a channel that starts inside the span is painted from its first sample on
            int offset = snd.paintedTime - ch->startFrame;
            int bufferOffset = 0;
            if (offset < 0) {
                // Widened to 64 bits so that a very distant start frame cannot overflow the
                // subtraction.
                if ((int64_t)ch->startFrame - snd.paintedTime >= span) continue;
                // With paintedTime 1000, a start at 1100 and a span of 512, the first 100 frames
                // are left alone and up to 412 are painted.
                bufferOffset = -offset;
                offset = 0;
            }
            int count = span - bufferOffset;
            if (sfx->sampleCount - offset < count) count = sfx->sampleCount - offset;
            if (count > 0) S_PaintChannelFrom16(ch, sfx, count, offset, bufferOffset);
        }

        for (int i = 0; i < snd.numLoopChannels; i++) {
            const soundChannel_t *ch = &snd.loopChannels[i];
            const sfx_t *sfx = ch->sound;
            if (!sfx || (!ch->leftVolume && !ch->rightVolume) || !sfx->firstChunk || !sfx->sampleCount) continue;
            int t = snd.paintedTime;
            do {
                // The phase comes from the clock, not from a start frame. For 300 samples and a
                // span from 1000 to 1512, the passes paint 200 samples from offset 100, then 300
                // and 12 from offset 0.
                int offset = t % sfx->sampleCount;
                int count = end - t;
                if (sfx->sampleCount - offset < count) count = sfx->sampleCount - offset;
                S_PaintChannelFrom16(ch, sfx, count, offset, t - snd.paintedTime);
                t += count;
            } while (t < end);
        }

        S_TransferPaintBuffer(end);
        snd.paintedTime = end;
    }
}

// == the frame
void S_UpdateMix(void) {
    if (!snd.started || snd.muted) return;
    float thisTime = (float)Com_Milliseconds();
    S_GetSoundtime();
    // The play position has not moved since the last mix, so there is nothing new to paint.
    if (snd.soundTime == snd.lastSoundTime) return;
    snd.lastSoundTime = snd.soundTime;
    S_ScanChannelStarts();

    float frameTime = thisTime - snd.lastMixTime;
    if (frameTime < 11) frameTime = 11;
    float ahead = s_mixahead->value * dma.speed;
    float step = s_mixPreStep->value + frameTime * dma.speed * 0.01f;
    if (step < ahead) ahead = step;

    int chunk = dma.submission_chunk > 0 ? dma.submission_chunk : 1;
    int endTime = (int)(snd.soundTime + ahead);
    // Rounds up to a whole submission chunk, which must be a power of two: 1000 with a chunk of
    // 256 becomes 1024.
    endTime = (endTime + chunk - 1) & ~(chunk - 1);
    unsigned limit = (unsigned)(dma.samples >> (dma.channels - 1));
    // Painting more than one buffer length past soundTime would overwrite frames not yet played.
    if ((unsigned)(endTime - snd.soundTime) > limit) endTime = snd.soundTime + (int)limit;

    SNDDMA_BeginPainting();
    S_PaintChannels(endTime);
    SNDDMA_EndPainting();
    snd.lastMixTime = thisTime;
}

void S_Update(void) {
    if (!snd.started || snd.muted || dma.channels <= 0 || dma.speed <= 0) return;
    if (s_show->integer == 2) {
        int total = 0;
        for (int i = 0; i < MAX_CHANNELS; i++) {
            const soundChannel_t *ch = &snd.channels[i];
            if (ch->sound && (ch->leftVolume || ch->rightVolume)) {
                Com_Printf("%d %d %s\n", ch->leftVolume, ch->rightVolume, ch->sound->name);
                total++;
            }
        }
        Com_Printf("----(%i)---- painted: %i\n", total, snd.paintedTime);
    }
    // Runs before the mix so that music it queues can be included in this frame's painting.
    S_UpdateBackgroundTrack();
    S_UpdateMix();
}
