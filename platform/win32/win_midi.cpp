// MIDI input: note on and off messages of one channel become key presses and releases. The
// multimedia system calls IN_MidiCallback on a thread of its own, which only puts the decoded key
// into a fixed ring; Sys_GetEvent drains the ring on the main thread.
#include "win_local.h"

#include <mmsystem.h>

#include "win_input_decode.h"

#define MAX_MIDIIN_DEVICES 8

static_assert(sizeof(MIDIINCAPSA) == 44, "the MIDI input capability record is 44 bytes");

typedef struct {
    HMIDIIN handle;  // NULL while closed
    int numDevices;  // recorded, at most MAX_MIDIIN_DEVICES
    MIDIINCAPSA caps[MAX_MIDIIN_DEVICES];
} midiState_t;

static midiState_t s_midi;
static midiRing_t s_midiRing;
static std::atomic<int> s_midiChannel;  // in_midichannel as the callback thread reads it

static void CALLBACK IN_MidiCallback(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                     DWORD_PTR param2) {
    if (message != MIDI_DATA_MESSAGE) return;
    int key, down;
    if (IN_MidiDecode((uint32_t)param1, s_midiChannel.load(std::memory_order_relaxed), &key, &down)) {
        IN_MidiRingPut(&s_midiRing, key, down);
    }
}

static void IN_UpdateMidiChannel(void) {
    s_midiChannel.store(Cvar_VariableIntegerValue("in_midichannel"), std::memory_order_relaxed);
}

void IN_OpenMidi(void) {
    if (!Cvar_VariableIntegerValue("in_midi")) return;
    IN_UpdateMidiChannel();
    IN_MidiRingClear(&s_midiRing);

    UINT devices = midiInGetNumDevs();
    s_midi.numDevices = 0;
    for (UINT i = 0; i < devices && s_midi.numDevices < MAX_MIDIIN_DEVICES; i++) {
        memset(&s_midi.caps[s_midi.numDevices], 0, sizeof(MIDIINCAPSA));
        midiInGetDevCapsA(i, &s_midi.caps[s_midi.numDevices], sizeof(MIDIINCAPSA));
        s_midi.numDevices++;
    }

    int device = Cvar_VariableIntegerValue("in_mididevice");
    MMRESULT mmr = midiInOpen(&s_midi.handle, (UINT)device, (DWORD_PTR)IN_MidiCallback, 0, CALLBACK_FUNCTION);
    if (mmr != MMSYSERR_NOERROR) {
        s_midi.handle = NULL;
        const char *name = device >= 0 && device < s_midi.numDevices ? s_midi.caps[device].szPname : "";
        Com_Printf("WARNING: could not open MIDI device %d: '%s'\n", device, name);
        return;
    }
    midiInStart(s_midi.handle);
}

void IN_CloseMidi(void) {
    if (s_midi.handle) midiInClose(s_midi.handle);  // no callback runs after this returns
    memset(&s_midi, 0, sizeof(s_midi));
    IN_MidiRingClear(&s_midiRing);
}

void IN_DrainMidi(void) {
    IN_UpdateMidiChannel();
    midiKeyEvent_t ev;
    while (IN_MidiRingTake(&s_midiRing, &ev)) Sys_QueEvent((int)g_wv.lastMessageTime, SE_KEY, ev.key, ev.down, 0, NULL);
}

void IN_MidiInfo(void) {
    int device = Cvar_VariableIntegerValue("in_mididevice");
    Com_Printf("\nMIDI control:       %s\n", Cvar_VariableIntegerValue("in_midi") ? "enabled" : "disabled");
    Com_Printf("port:               %d\n", Cvar_VariableIntegerValue("in_midiport"));
    Com_Printf("channel:            %d\n", Cvar_VariableIntegerValue("in_midichannel"));
    Com_Printf("current device:     %d\n", device);
    Com_Printf("number of devices:  %d\n", s_midi.numDevices);
    for (int i = 0; i < s_midi.numDevices; i++) {
        Com_Printf("%s", i == device ? "***" : "...");
        Com_Printf("device %2d:       %s\n", i, s_midi.caps[i].szPname);
        Com_Printf("...manufacturer ID: 0x%hx\n", (unsigned short)s_midi.caps[i].wMid);
        Com_Printf("...product ID:      0x%hx\n", (unsigned short)s_midi.caps[i].wPid);
        Com_Printf("\n");
    }
}

// Tests feed the callback as the multimedia system would.
void IN_MidiTestMessage(unsigned message, uint32_t param1) { IN_MidiCallback(NULL, message, 0, param1, 0); }
