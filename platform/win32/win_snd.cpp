// The sound output: one looping DirectSound secondary buffer of 22050 Hz 16-bit stereo, bound to
// the game window (or, before one exists, the console window), described to the mixer in dma and
// locked whole for each mix. The mixer that paints into it is in sound/snd_mix.cpp.
#include "win_local.h"

#include "../../sound/sound.h"

#include <mmsystem.h>
#include <mmreg.h>
#include <initguid.h>  // this file defines the DirectSound GUIDs it uses
#include <dsound.h>

// Opens DirectSound, keeps one buffer playing in a loop and lends its memory out for painting.
// SNDDMA_Init creates the objects and fills dma with the format and size. A mix then goes between
// SNDDMA_BeginPainting, which locks the buffer and sets dma.buffer, and SNDDMA_EndPainting, which
// unlocks it and clears the pointer again. SNDDMA_GetPosition tells how far playback has come. All
// of them share sd and dma; SNDDMA_Shutdown drops the objects, after which the other calls find no
// buffer and return early.
#define SND_BUFFER_BYTES 0x10000
#define SND_LOCK_TRIES 3

static HRESULT SNDDMA_CoCreate(REFCLSID clsid, REFIID iid, void **object) {
    return CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, iid, object);
}

// SNDDMA_InitDirectSound creates its object through this pointer, so a function put here before
// SNDDMA_Init decides which object is used.
snddmaCreate_t snddma_create = SNDDMA_CoCreate;

static struct {
    IDirectSound *ds;  // the version-8 object where it exists; the methods used share its layout
    IDirectSoundBuffer *buffer;
    DWORD bufferSize;    // bytes, as the buffer reports them
    int sampleShift;     // bytes per sample - 1
    DWORD lockedLength;  // of the last lock, given back at the unlock
    bool opened;
    bool comStarted;
} sd;

const char *SNDDMA_ErrorName(HRESULT hr) {
    // HRESULT is signed and these codes have the top bit set; the cast lets them match the
    // unsigned constants.
    switch ((uint32_t)hr) {
    case 0x88780096: return "DSERR_BUFFERLOST";
    case 0x80070057: return "DSERR_INVALIDPARAM";
    case 0x88780032: return "DSERR_INVALIDCALLS";
    case 0x88780046: return "DSERR_PRIOLEVELNEEDED";
    default: return "unknown";
    }
}

HWND SNDDMA_Window(void) { return g_wv.hWnd ? g_wv.hWnd : Sys_ConsoleWindow(); }

// Also cleans up after a start that stopped halfway, so each step copes with what was not made
// yet. A second run finds sd.ds NULL and comStarted false and releases nothing twice.
void SNDDMA_Shutdown(void) {
    Com_DPrintf("Shutting down sound system\n");
    if (sd.ds) {
        Com_DPrintf("Destroying DS buffers\n");
        Com_DPrintf("...setting NORMAL coop level\n");
        sd.ds->SetCooperativeLevel(SNDDMA_Window(), DSSCL_NORMAL);
        if (sd.buffer) {
            Com_DPrintf("...stopping and releasing sound buffer\n");
            sd.buffer->Stop();
            // The buffer goes before sd.ds, since a DirectSound object's buffers do not outlive
            // it.
            sd.buffer->Release();
        }
        sd.buffer = NULL;
        dma.buffer = NULL;
        Com_DPrintf("...releasing DS object\n");
        sd.ds->Release();
    }
    sd.ds = NULL;
    sd.buffer = NULL;
    sd.opened = false;
    memset(&dma, 0, sizeof(dma));
    if (sd.comStarted) CoUninitialize();  // once per CoInitialize, however often shutdown runs
    sd.comStarted = false;
}

// Returns 0 so that a failing step can end with one return statement, after everything set up
// before it, COM included, has been undone.
static int SNDDMA_Fail(const char *message) {
    Com_Printf("%s", message);
    SNDDMA_Shutdown();
    return 0;
}

static int SNDDMA_InitDirectSound(void) {
    Com_Printf("Initializing DirectSound\n");
    void *object = NULL;
    bool version8 = true;
    if (FAILED(snddma_create(CLSID_DirectSound8, IID_IDirectSound8, &object))) {
        version8 = false;
        object = NULL;
        if (FAILED(snddma_create(CLSID_DirectSound, IID_IDirectSound, &object)) || !object) {
            return SNDDMA_Fail("failed\n");
        }
    }
    sd.ds = (IDirectSound *)object;
    // An object made by CoCreateInstance has to be initialized before its other methods work; NULL
    // picks the default playback device.
    sd.ds->Initialize(NULL);
    Com_DPrintf("ok\n");
    Com_DPrintf("...setting DSSCL_PRIORITY coop level: ");
    if (FAILED(sd.ds->SetCooperativeLevel(SNDDMA_Window(), DSSCL_PRIORITY))) return SNDDMA_Fail("failed\n");
    Com_DPrintf("ok\n");

    WAVEFORMATEX format;
    memset(&format, 0, sizeof(format));
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 22050;
    format.wBitsPerSample = 16;
    // These two follow from the fields above: 2 channels * 2 bytes = 4 bytes per block, and 22050
    // * 4 = 88200 bytes per second. Change them together with the format.
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 88200;
    format.cbSize = 0;
    dma.samplebits = 16;
    dma.speed = 22050;
    dma.channels = 2;

    DSBUFFERDESC desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(DSBUFFERDESC1);  // the form without the 3-D algorithm
    DWORD position2 = version8 ? DSBCAPS_GETCURRENTPOSITION2 : 0;
    desc.dwFlags = DSBCAPS_LOCHARDWARE | position2;
    // 65536 bytes at 88200 per second hold about 0.74 seconds. Keep the size a power of two,
    // because SNDDMA_GetPosition wraps with a mask.
    desc.dwBufferBytes = SND_BUFFER_BYTES;
    desc.lpwfxFormat = &format;
    Com_DPrintf("...creating secondary buffer: ");
    // Hardware memory is tried first and software memory second, with the same format and size;
    // the start fails if both are refused.
    if (SUCCEEDED(sd.ds->CreateSoundBuffer(&desc, &sd.buffer, NULL)) && sd.buffer) {
        Com_Printf("locked hardware.  ok\n");
    } else {
        sd.buffer = NULL;
        desc.dwFlags = DSBCAPS_LOCSOFTWARE | position2;
        if (FAILED(sd.ds->CreateSoundBuffer(&desc, &sd.buffer, NULL)) || !sd.buffer) {
            sd.buffer = NULL;
            return SNDDMA_Fail("failed\n");
        }
        Com_DPrintf("forced to software.  ok\n");
    }
    if (FAILED(sd.buffer->Play(0, 0, DSBPLAY_LOOPING))) return SNDDMA_Fail("*** Looped sound play failed ***\n");

    DSBCAPS caps;
    memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(caps);
    if (FAILED(sd.buffer->GetCaps(&caps))) return SNDDMA_Fail("*** GetCaps failed ***\n");
    dma.samplebits = format.wBitsPerSample;
    dma.speed = format.nSamplesPerSec;
    dma.channels = format.nChannels;
    // The size comes from the buffer itself, not from the request. 65536 bytes / 2 give 32768
    // samples, with left and right counted separately, so 16384 stereo pairs.
    sd.bufferSize = caps.dwBufferBytes;
    sd.sampleShift = format.wBitsPerSample / 8 - 1;
    dma.samples = (int)(sd.bufferSize / (format.wBitsPerSample / 8));
    dma.submission_chunk = 1;
    dma.buffer = NULL;

    SNDDMA_BeginPainting();
    // Zero is silence for signed 16-bit samples. The length is 32768 * 16 / 8 = 65536 bytes, the
    // whole buffer; without a lock there is no area to clear.
    if (dma.buffer) memset(dma.buffer, 0, dma.samples * dma.samplebits / 8);
    SNDDMA_EndPainting();
    return 1;
}

int SNDDMA_Init(void) {
    memset(&dma, 0, sizeof(dma));
    sd.opened = false;
    if (!sd.comStarted) {
        CoInitialize(NULL);
        sd.comStarted = true;
    }
    if (!SNDDMA_InitDirectSound()) return 0;
    sd.opened = true;
    Com_DPrintf("Completed successfully\n");
    return 1;
}

int SNDDMA_GetPosition(void) {
    if (!sd.opened || !sd.buffer || dma.samples <= 0) return 0;
    DWORD play = 0, write = 0;
    sd.buffer->GetCurrentPosition(&play, &write);
    // Turns the play cursor from bytes into samples: 40000 >> 1 = 20000. The mask equals a modulo
    // only while dma.samples is a power of two, as 32768 is.
    return (int)((play >> sd.sampleShift) & (DWORD)(dma.samples - 1));
}

void SNDDMA_BeginPainting(void) {
    if (!sd.buffer) return;
    DWORD status;
    if (FAILED(sd.buffer->GetStatus(&status))) {
        Com_Printf("Couldn't get sound buffer status\n");
        status = DSBSTATUS_PLAYING;  // unknown: go straight to the lock, which reports a lost buffer
    }
    // Restoring comes before playing, since a lost buffer cannot be played. One that has merely
    // stopped needs just the Play.
    if (status & DSBSTATUS_BUFFERLOST) sd.buffer->Restore();
    if (!(status & DSBSTATUS_PLAYING)) sd.buffer->Play(0, 0, DSBPLAY_LOOPING);

    // Cleared before the lock, so that each failure below leaves no area to paint into.
    dma.buffer = NULL;
    void *area = NULL, *area2 = NULL;
    DWORD length = 0, length2 = 0;
    for (int tries = 1;; tries++) {
        // Locking from offset 0 over the full size does not wrap round the end, so the second area
        // stays unused.
        HRESULT hr = sd.buffer->Lock(0, sd.bufferSize, &area, &length, &area2, &length2, 0);
        if (SUCCEEDED(hr)) break;
        if (hr != DSERR_BUFFERLOST) {
            Com_Printf("SNDDMA_BeginPainting: Lock failed with error '%s'\n", SNDDMA_ErrorName(hr));
            SI_Shutdown();
            return;
        }
        sd.buffer->Restore();
        // A buffer that stays lost gets three locks, each followed by a Restore; then this mix
        // goes without an area and the next call starts afresh.
        if (tries == SND_LOCK_TRIES) return;
    }
    sd.lockedLength = length;
    // the mixer writes the whole buffer: an area that holds less is given back unused
    if (!area || length < sd.bufferSize) {
        sd.buffer->Unlock(area, length, NULL, 0);
        sd.lockedLength = 0;
        return;
    }
    dma.buffer = (byte *)area;
}

void SNDDMA_EndPainting(void) {
    if (!sd.buffer) return;
    // Unlock wants the pointer and length that Lock gave out, which is why the length is kept in
    // sd.lockedLength.
    sd.buffer->Unlock(dma.buffer, sd.lockedLength, NULL, 0);
    dma.buffer = NULL;
}

void SNDDMA_Activate(void) {
    if (!sd.ds) return;
    // Takes the priority level again for the window SNDDMA_Window names now. If that fails, sound
    // is shut down altogether and needs a new SNDDMA_Init.
    if (FAILED(sd.ds->SetCooperativeLevel(SNDDMA_Window(), DSSCL_PRIORITY))) {
        Com_Printf("sound SetCooperativeLevel failed\n");
        SNDDMA_Shutdown();
    }
}
