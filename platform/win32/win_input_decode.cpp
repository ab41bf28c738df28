// Joystick positions to direction bits and keys, MIDI messages to keys, and the MIDI hand-over
// ring. No Windows calls here: the host build runs the same code in its tests.
#include "win_input_decode.h"

#include "../../include/keycodes.h"

// Holds the pure conversions from device readings to keys, plus the ring between two threads. A
// joystick position goes through this scaling to threshold bits and then, bit by bit, to a key. A
// MIDI message is decoded on the callback thread, put in the ring as a key event and taken out by
// the main thread. The ring's counters are the only state shared between threads. Position 0 gives
// -1, 32768 gives 0 and 65535 just under 1.
float IN_JoyAxisValue(uint32_t position) {
    float v = ((float)position - 32768.0f) / 32768.0f;
    if (v < -1.0f) return -1.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

// Axis i owns bits 2i and 2i+1. With threshold 0.15, X at 27000 scales to about -0.18 and sets bit
// 0; a value exactly on the threshold sets neither bit.
uint32_t IN_JoyDirectionBits(const uint32_t axes[4], int numAxes, bool hasPov, uint32_t pov, float threshold) {
    uint32_t bits = 0;
    for (int i = 0; i < 4 && i < numAxes; i++) {
        float v = IN_JoyAxisValue(axes[i]);
        if (v < -threshold) bits |= 1u << (i * 2);
        if (v > threshold) bits |= 1u << (i * 2 + 1);
    }
    // The angle is in hundredths of a degree. A diagonal such as 4500 sets no bit, and bits 8-11
    // are left clear here.
    if (hasPov) {
        switch (pov) {
        case 0: bits |= 1u << 12; break;
        case 18000: bits |= 1u << 13; break;
        case 9000: bits |= 1u << 14; break;
        case 27000: bits |= 1u << 15; break;
        default: break;  // centred, or between two directions
        }
    }
    return bits;
}

int IN_JoyDirectionKey(int bit) {
    static const int keys[JOY_DIRECTION_BITS] = {
        K_LEFTARROW, K_RIGHTARROW, K_UPARROW, K_DOWNARROW,
        K_JOY16, K_JOY16 + 1, K_JOY16 + 2, K_JOY16 + 3,
        K_JOY16 + 4, K_JOY16 + 5, K_JOY16 + 6, K_JOY16 + 7,
        K_JOY16 + 8, K_JOY16 + 9, K_JOY16 + 10, K_JOY16 + 11,
    };
    return bit >= 0 && bit < JOY_DIRECTION_BITS ? keys[bit] : 0;
}

// The distance from the centre is the motion, so a ball axis held off centre moves on every call:
// 33000 at scale 0.02 is 4.64, giving 4.
void IN_JoyBallMotion(uint32_t u, uint32_t v, float scale, int *dx, int *dy) {
    *dx = (int)(((float)u - 32768.0f) * scale);
    *dy = (int)(((float)v - 32768.0f) * scale);
}

int IN_MidiNoteKey(int note) {
    if (note < MIDI_FIRST_NOTE || note > MIDI_LAST_NOTE) return -1;
    return note + (K_AUX1 - MIDI_FIRST_NOTE);
}

// 0x00643C90 is status 0x90, note 60, velocity 100: on channel 1 it presses K_AUX1. The outputs
// are written only when the result is true.
bool IN_MidiDecode(uint32_t param, int channel, int *key, int *down) {
    int status = param & 0xff;
    int note = (param >> 8) & 0xff;
    int velocity = (param >> 16) & 0xff;
    if ((status & 15) + 1 != channel) return false;
    int k = IN_MidiNoteKey(note);
    if (k < 0) return false;
    switch (status >> 4) {
    case 9:  // note on; velocity 0 is a note off
        *key = k;
        *down = velocity != 0;
        return true;
    case 8:
        *key = k;
        *down = 0;
        return true;
    default:
        return false;
    }
}

void IN_MidiRingClear(midiRing_t *ring) {
    ring->head.store(0);
    ring->tail.store(0);
    ring->dropped.store(0);
}

bool IN_MidiRingPut(midiRing_t *ring, int key, int down) {
    uint32_t head = ring->head.load(std::memory_order_relaxed);
    uint32_t tail = ring->tail.load(std::memory_order_acquire);
    // Unsigned subtraction stays right when the counters wrap: head 5 and tail 0xFFFFFFFF still
    // count 6 waiting events.
    if (head - tail >= MIDI_RING_SIZE) {
        ring->dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    midiKeyEvent_t *ev = &ring->events[head & (MIDI_RING_SIZE - 1)];
    ev->key = key;
    ev->down = down;
    // The release store comes after the event's fields are written, so a reader that sees the new
    // head also sees the whole event.
    ring->head.store(head + 1, std::memory_order_release);
    return true;
}

bool IN_MidiRingTake(midiRing_t *ring, midiKeyEvent_t *ev) {
    uint32_t tail = ring->tail.load(std::memory_order_relaxed);
    uint32_t head = ring->head.load(std::memory_order_acquire);
    if (tail == head) return false;
    *ev = ring->events[tail & (MIDI_RING_SIZE - 1)];
    // Frees the slot only after the copy; the writer's acquire load of tail relies on that before
    // reusing it.
    ring->tail.store(tail + 1, std::memory_order_release);
    return true;
}
