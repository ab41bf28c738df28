// Test-only stand-in for the sound output: a buffer with guard bytes on both sides, a play
// position the test sets, and switches that make the open or the lock fail. Replaces the
// DirectSound layer in the unit tests and fuzz targets of both builds.
#pragma once

#include "../../sound/sound.h"

#define SYS_SND_GUARD 256
#define SYS_SND_GUARD_BYTE 0xa5
#define SYS_SND_MAX_BYTES 65536

typedef struct {
    // set by the test before SNDDMA_Init (Sys_SndReset gives 22050 Hz, 16-bit stereo, 65536 bytes)
    int channels, samplebits, speed, bytes;
    bool failInit;
    bool failLock;  // BeginPainting leaves dma.buffer NULL
    int position;   // what SNDDMA_GetPosition returns, in mono samples
    // counted by the stand-in
    int inits, shutdowns, locks, unlocks, activations;
    byte memory[SYS_SND_GUARD + SYS_SND_MAX_BYTES + SYS_SND_GUARD];
} sysSnd_t;

extern sysSnd_t sys_snd;

void Sys_SndReset(void);          // the defaults above, an output buffer of zeros, guards set
bool Sys_SndGuardsIntact(void);   // no byte outside the buffer was written
byte *Sys_SndBuffer(void);        // the output bytes
int16_t Sys_SndSample(int frame, int side);  // 16-bit stereo: side 0 left, 1 right
