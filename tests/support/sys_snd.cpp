// Test-only stand-in for the sound output: SNDDMA_ over a guarded memory buffer whose play position
// the test sets, so mixer results can be read back exactly.
#include "sys_snd.h"

// Keeps the output buffer inside sys_snd.memory with guard bytes before and after it. Sys_SndReset
// comes first, then the test's own settings; SNDDMA_Init copies those into dma, and painting
// borrows the buffer through dma.buffer between SNDDMA_BeginPainting and SNDDMA_EndPainting.
sysSnd_t sys_snd;
static bool sys_sndOpen;

void Sys_SndReset(void) {
    memset(&sys_snd, 0, sizeof(sys_snd));
    sys_snd.channels = 2;
    sys_snd.samplebits = 16;
    sys_snd.speed = 22050;
    sys_snd.bytes = SYS_SND_MAX_BYTES;
    memset(sys_snd.memory, SYS_SND_GUARD_BYTE, sizeof(sys_snd.memory));
    memset(sys_snd.memory + SYS_SND_GUARD, 0, SYS_SND_MAX_BYTES);
}

bool Sys_SndGuardsIntact(void) {
    for (int i = 0; i < SYS_SND_GUARD; i++) {
        if (sys_snd.memory[i] != SYS_SND_GUARD_BYTE) return false;
        // The rear guard is looked for at the current size, so after a change of bytes SNDDMA_Init
        // must run before this check.
        if (sys_snd.memory[SYS_SND_GUARD + sys_snd.bytes + i] != SYS_SND_GUARD_BYTE) return false;
    }
    return true;
}

byte *Sys_SndBuffer(void) { return sys_snd.memory + SYS_SND_GUARD; }

int16_t Sys_SndSample(int frame, int side) {
    int16_t v;
    // A frame is two 16-bit samples: frame 3, side 1 starts at byte 14.
    memcpy(&v, Sys_SndBuffer() + frame * 4 + side * 2, 2);
    return v;
}

int SNDDMA_Init(void) {
    memset(&dma, 0, sizeof(dma));
    sys_snd.inits++;
    if (sys_snd.failInit) return 0;
    // guards after the buffer move with its size
    memset(sys_snd.memory + SYS_SND_GUARD + sys_snd.bytes, SYS_SND_GUARD_BYTE, SYS_SND_GUARD);
    dma.channels = sys_snd.channels;
    dma.samplebits = sys_snd.samplebits;
    dma.speed = sys_snd.speed;
    dma.samples = sys_snd.bytes / (sys_snd.samplebits / 8);
    dma.submission_chunk = 1;
    sys_sndOpen = true;
    return 1;
}

// The mask wraps correctly only when dma.samples is a power of two: with 32768 samples, position
// 32770 gives 2.
int SNDDMA_GetPosition(void) { return sys_sndOpen ? sys_snd.position & (dma.samples - 1) : 0; }

void SNDDMA_BeginPainting(void) {
    if (!sys_sndOpen) return;
    sys_snd.locks++;
    dma.buffer = sys_snd.failLock ? NULL : Sys_SndBuffer();
}

void SNDDMA_EndPainting(void) {
    if (!sys_sndOpen) return;
    sys_snd.unlocks++;
    dma.buffer = NULL;
}

void SNDDMA_Activate(void) { sys_snd.activations++; }

void SNDDMA_Shutdown(void) {
    sys_snd.shutdowns++;
    sys_sndOpen = false;
    memset(&dma, 0, sizeof(dma));
}
