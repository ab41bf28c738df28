// What the joystick's positions and the MIDI input's messages mean as keys, and the ring that
// hands MIDI notes from the multimedia callback thread to the main thread. Kept free of windows.h
// so that the host build tests it too; the devices themselves are read in win_joystick.cpp and
// win_midi.cpp.
#pragma once

#include <atomic>
#include <stdint.h>

// == joystick
#define JOY_DIRECTION_BITS 16
#define JOY_POV_CENTERED 65535

float IN_JoyAxisValue(uint32_t position);  // (position - 32768) / 32768, clamped to [-1, 1]
// Bits 0-7 from the first axes (X, Y, Z, R; no more than numAxes), a low bit below -threshold and a
// high bit above it; bits 12-15 from the point of view at 0, 18000, 9000 and 27000.
uint32_t IN_JoyDirectionBits(const uint32_t axes[4], int numAxes, bool hasPov, uint32_t pov, float threshold);
int IN_JoyDirectionKey(int bit);  // the key of direction bit 0-15
// The ball axes U and V as mouse motion, each truncated toward zero.
void IN_JoyBallMotion(uint32_t u, uint32_t v, float scale, int *dx, int *dy);

// == MIDI
#define MIDI_FIRST_NOTE 60  // K_AUX1
#define MIDI_LAST_NOTE 98   // K_WORLD_22
#define MIDI_DATA_MESSAGE 0x3C3
#define MIDI_RING_SIZE 256  // note events waiting for the main thread; a power of two

int IN_MidiNoteKey(int note);  // -1 for a note that is no key
// A data message's first parameter on the listened channel (1-16) as a key event; false for
// anything that is not a note on or off of a key note on that channel.
bool IN_MidiDecode(uint32_t param, int channel, int *key, int *down);

typedef struct {
    int32_t key;
    int32_t down;
} midiKeyEvent_t;

// One writer (the callback thread) and one reader (the main thread): neither ever waits for the
// other, and the writer never allocates. A full ring drops the newest event.
typedef struct {
    std::atomic<uint32_t> head;     // events ever put; written by the callback thread only
    std::atomic<uint32_t> tail;     // events ever taken; written by the main thread only
    std::atomic<uint32_t> dropped;  // events lost to a full ring
    midiKeyEvent_t events[MIDI_RING_SIZE];
} midiRing_t;

void IN_MidiRingClear(midiRing_t *ring);  // only while no callback can run
bool IN_MidiRingPut(midiRing_t *ring, int key, int down);  // false when dropped
bool IN_MidiRingTake(midiRing_t *ring, midiKeyEvent_t *ev);
