// The joystick through the multimedia joystick interface, polled once a frame: buttons become the
// joystick keys, the first four axes and the point of view direction keys, the ball axes mouse
// motion. What the positions mean is win_input_decode.cpp.
#include "win_local.h"

#include <mmsystem.h>

#include "../../include/keycodes.h"
#include "win_input_decode.h"

// Finds the first joystick that answers at start-up, then turns the difference between successive
// readings into key events. IN_InitJoystick settles the device number and capabilities in s_joy,
// and IN_PollJoystick does nothing until that has succeeded. Buttons and directions are each kept
// as a bit mask from the last good reading, so a held control queues one press and, later, one
// release. Ball motion has no such memory and is queued again on each poll.
static_assert(sizeof(JOYINFOEX) == 52, "the extended joystick position record is 52 bytes");
static_assert(sizeof(JOYCAPSA) == 404, "the joystick capability record is 404 bytes");

typedef struct {
    // Set last in IN_InitJoystick, so when it is true id and caps are valid.
    bool available;
    UINT id;
    JOYCAPSA caps;
    JOYINFOEX info;
    DWORD oldButtons;
    uint32_t oldDirections;
} joystickState_t;

static joystickState_t s_joy;

// joyGetPosEx needs the size and the wanted fields filled in before the call, so the record is
// rebuilt for each reading.
static MMRESULT IN_ReadJoystick(DWORD flags) {
    memset(&s_joy.info, 0, sizeof(s_joy.info));
    s_joy.info.dwSize = sizeof(s_joy.info);
    s_joy.info.dwFlags = flags;
    return joyGetPosEx(s_joy.id, &s_joy.info);
}

void IN_InitJoystick(void) {
    s_joy.available = false;
    if (!Cvar_VariableIntegerValue("in_joystick")) {
        Com_Printf("Joystick is not active.\n");
        return;
    }
    UINT devices = joyGetNumDevs();
    if (!devices) {
        Com_Printf("joystick not found -- driver not present\n");
        return;
    }
    MMRESULT mmr = JOYERR_UNPLUGGED;
    // s_joy.id is itself the loop counter because IN_ReadJoystick reads it; the break leaves it on
    // the first device that answers.
    for (s_joy.id = 0; s_joy.id < devices; s_joy.id++) {
        mmr = IN_ReadJoystick(JOY_RETURNCENTERED);
        if (mmr == JOYERR_NOERROR) break;
    }
    if (mmr != JOYERR_NOERROR) {
        Com_Printf("joystick not found -- no valid joysticks (%x)\n", (unsigned)mmr);
        return;
    }
    memset(&s_joy.caps, 0, sizeof(s_joy.caps));
    mmr = joyGetDevCapsA(s_joy.id, &s_joy.caps, sizeof(s_joy.caps));
    if (mmr != JOYERR_NOERROR) {
        Com_Printf("joystick not found -- invalid joystick capabilities (%x)\n", (unsigned)mmr);
        return;
    }
    Com_Printf("Joystick found.\n");
    Com_Printf("Pname: %s\n", s_joy.caps.szPname);
    Com_Printf("OemVxD: %s\n", s_joy.caps.szOEMVxD);
    Com_Printf("RegKey: %s\n", s_joy.caps.szRegKey);
    Com_Printf("Numbuttons: %i / %i\n", (int)s_joy.caps.wNumButtons, (int)s_joy.caps.wMaxButtons);
    Com_Printf("Axis: %i / %i\n", (int)s_joy.caps.wNumAxes, (int)s_joy.caps.wMaxAxes);
    Com_Printf("Caps: 0x%x\n", (unsigned)s_joy.caps.wCaps);
    Com_Printf((s_joy.caps.wCaps & JOYCAPS_HASPOV) ? "HASPOV\n" : "no POV\n");
    // Empty masks mean that a button already held at start-up is reported as a press by the first
    // poll.
    s_joy.oldButtons = 0;
    s_joy.oldDirections = 0;
    s_joy.available = true;
}

void IN_PollJoystick(void) {
    if (!s_joy.available) return;
    // A failed read leaves the old masks alone: nothing is released, and the next good reading is
    // compared with the last good one.
    if (IN_ReadJoystick(JOY_RETURNALL) != JOYERR_NOERROR) return;
    const JOYINFOEX &ji = s_joy.info;

    if (Cvar_VariableIntegerValue("in_debugjoystick")) {
        Com_Printf("%8x %5i %5.2f %5.2f %5.2f %5.2f %6i %6i\n", (unsigned)(ji.dwButtons - 32768),
                   (int)ji.dwPOV - 32768, IN_JoyAxisValue(ji.dwXpos), IN_JoyAxisValue(ji.dwYpos),
                   IN_JoyAxisValue(ji.dwZpos), IN_JoyAxisValue(ji.dwRpos), (int)ji.dwUpos - 32768,
                   (int)ji.dwVpos - 32768);
    }

    int time = (int)g_wv.lastMessageTime;
    // dwButtons has 32 bits, so the shift must stop at 31 whatever button count the driver
    // reports.
    for (UINT i = 0; i < s_joy.caps.wNumButtons && i < 32; i++) {
        DWORD bit = 1u << i;
        if ((ji.dwButtons & bit) && !(s_joy.oldButtons & bit)) Sys_QueEvent(time, SE_KEY, K_JOY1 + (int)i, 1, 0, NULL);
        if (!(ji.dwButtons & bit) && (s_joy.oldButtons & bit)) Sys_QueEvent(time, SE_KEY, K_JOY1 + (int)i, 0, 0, NULL);
    }
    s_joy.oldButtons = ji.dwButtons;

    // The order fixes the keys: X takes bits 0-1 (left, right), Y bits 2-3 (up, down), then Z and
    // R.
    const uint32_t axes[4] = {ji.dwXpos, ji.dwYpos, ji.dwZpos, ji.dwRpos};
    cvar_t *threshold = Cvar_FindVar("joy_threshold");
    uint32_t directions = IN_JoyDirectionBits(axes, (int)s_joy.caps.wNumAxes, (s_joy.caps.wCaps & JOYCAPS_HASPOV) != 0,
                                              ji.dwPOV, threshold ? threshold->value : 0.15f);
    // X going from 32768 to 0 sets bit 0 and queues a left arrow press; returning to the centre
    // clears it and queues the release.
    for (int i = 0; i < JOY_DIRECTION_BITS; i++) {
        uint32_t bit = 1u << i;
        if ((directions & bit) && !(s_joy.oldDirections & bit)) Sys_QueEvent(time, SE_KEY, IN_JoyDirectionKey(i), 1, 0, NULL);
        if (!(directions & bit) && (s_joy.oldDirections & bit)) Sys_QueEvent(time, SE_KEY, IN_JoyDirectionKey(i), 0, 0, NULL);
    }
    s_joy.oldDirections = directions;

    // U and V are the fifth and sixth axes. Without this test a position left at 0 would count as
    // full deflection, -655 a poll at scale 0.02.
    if (s_joy.caps.wNumAxes >= 6) {
        int dx, dy;
        IN_JoyBallMotion(ji.dwUpos, ji.dwVpos, Cvar_VariableValue("in_joyBallScale"), &dx, &dy);
        if (dx || dy) Sys_QueEvent(time, SE_MOUSE, dx, dy, 0, NULL);
    }
}
