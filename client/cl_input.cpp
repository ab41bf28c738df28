// From held buttons, mouse motion and joystick axes to one user command per client frame, and the
// packets that carry them to the server with the unacknowledged reliable commands. Button
// commands ("+forward" and its release) record which keys hold a button and for how long.
#include "client.h"

#include <math.h>
#include <stdlib.h>

// Console commands from key bindings fill the button records, and CL_CreateCmd reads them once per
// client frame. Key codes and press times arrive as command arguments, so a button can be credited
// with the part of a frame it was really held. CL_KeyState empties a record as it reads it, which
// is why the turning code and the moving code must not both sample the same button for one
// command. Finished commands go into the ring cl.cmds, and CL_WritePacket sends those the server
// may still lack. Commands are made every frame, packets less often, so a packet can carry
// several.
typedef struct {
    // Two slots let two keys share one button: it ends when the last of them is released, not the
    // first.
    int down[2];        // keys holding it, 0 = free; -1 typed at the console
    unsigned downtime;  // ms when it went down, or of the last sample
    unsigned msec;      // ms it was down since the last sample
    int active;
    int wasPressed;  // went down since the last command (a tap inside one frame counts)
} kbutton_t;

// These masks share the buttons field with the numbered buttons: 2 is also the bit of +button1, 16
// that of +button4 and 2048 that of +button11.
#define BUTTON_TALK 2
#define BUTTON_WALKING 16
#define BUTTON_ANY 2048
#define NUM_BUTTON_COMMANDS 15  // +button0..+button14

// A record is meant for one sample per command; left and right are read as turning or as
// sidestepping, depending on in_strafe.
static kbutton_t in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_moveleft, in_moveright,
    in_strafe, in_speed, in_up, in_down;
static kbutton_t in_buttons[16];
static int in_mlooking;

// Time covered by the command being built. Button fractions and the mouse rate are divided by it,
// so it is set before CL_CreateCmd runs.
static unsigned frame_msec;  // 1..200 after clamping
static int old_com_frameTime;

// == button commands

static void IN_KeyDown(kbutton_t *b) {
    const char *c = Cmd_Argv(1);
    // A binding appends the key number; a command typed by hand has none and gets -1, so typing it
    // twice counts as a repeat.
    int k = c[0] ? atoi(c) : -1;
    // Since 0 marks a free slot, a key number of 0 also ends here while a slot is free.
    if (k == b->down[0] || k == b->down[1]) return;  // a repeating key
    if (!b->down[0]) {
        b->down[0] = k;
    } else if (!b->down[1]) {
        b->down[1] = k;
    } else {
        Com_Printf("Three keys down for a button!\n");
        return;
    }
    if (b->active) return;  // another key already holds it
    // With no time argument this becomes 0, which CL_KeyState takes as held for the whole frame.
    b->downtime = (unsigned)atoi(Cmd_Argv(2));
    b->active = 1;
    b->wasPressed = 1;
}

static void IN_KeyUp(kbutton_t *b) {
    const char *c = Cmd_Argv(1);
    // Both slots are emptied whatever keys held them. The time since the last sample is dropped,
    // but milliseconds already in msec still count in the next command.
    if (!c[0]) {  // typed at the console: unstick it
        b->down[0] = b->down[1] = 0;
        b->active = 0;
        return;
    }
    int k = atoi(c);
    if (b->down[0] == k) {
        b->down[0] = 0;
    } else if (b->down[1] == k) {
        b->down[1] = 0;
    } else {
        return;  // its press went elsewhere
    }
    // While the other key still holds the button it stays active, and downtime goes on counting
    // from the earlier press or sample.
    if (b->down[0] || b->down[1]) return;
    b->active = 0;
    unsigned uptime = (unsigned)atoi(Cmd_Argv(2));
    if (uptime) {
        // Only the part since the last sample is added. Pressed at 1016, sampled at 1020 and
        // released at 1030 leaves 10 ms for the next command. A release stamped before the sample
        // wraps below zero, which CL_KeyState turns back into a negative int and clamps to 0.
        b->msec += uptime - b->downtime;
    } else {
        // Key_ClearStates releases keys with time 0. The real moment is unknown, so half of the
        // last frame is credited: 8 ms for a 16 ms frame.
        b->msec += frame_msec / 2;
    }
}

// The fraction of the frame the button was held.
static float CL_KeyState(kbutton_t *key) {
    int msec = (int)key->msec;
    // Reading consumes the time. A second call for the same button in one command would find
    // almost nothing left.
    key->msec = 0;
    if (key->active) {
        if (!key->downtime) {
            // A press without a time gives a huge value here, which the clamp below turns into 1.
            msec = com_frameTime;
        } else {
            msec += com_frameTime - (int)key->downtime;
        }
        // The next sample starts from now, so a button held across frames is not counted twice.
        // Pressed at 1016 with the frame at 1020 and frame_msec 20 gives 4/20 = 0.2; held on to
        // 1040 gives 20/20 = 1.
        key->downtime = (unsigned)com_frameTime;
    }
    float val = (float)msec / (float)frame_msec;
    if (val < 0) val = 0;
    if (val > 1) val = 1;
    return val;
}

// Commands take no arguments of their own, so each button needs its own pair of functions that
// passes the right record on.
#define BUTTON_PAIR(name, button)                         \
    static void IN_##name##Down(void) { IN_KeyDown(&button); } \
    static void IN_##name##Up(void) { IN_KeyUp(&button); }
BUTTON_PAIR(Up, in_up)
BUTTON_PAIR(Down, in_down)
BUTTON_PAIR(Left, in_left)
BUTTON_PAIR(Right, in_right)
BUTTON_PAIR(Forward, in_forward)
BUTTON_PAIR(Back, in_back)
BUTTON_PAIR(LookUp, in_lookup)
BUTTON_PAIR(LookDown, in_lookdown)
BUTTON_PAIR(MoveLeft, in_moveleft)
BUTTON_PAIR(MoveRight, in_moveright)
BUTTON_PAIR(Strafe, in_strafe)
BUTTON_PAIR(Speed, in_speed)
#define NUMBERED_BUTTON(n) BUTTON_PAIR(Button##n, in_buttons[n])
NUMBERED_BUTTON(0) NUMBERED_BUTTON(1) NUMBERED_BUTTON(2) NUMBERED_BUTTON(3) NUMBERED_BUTTON(4)
NUMBERED_BUTTON(5) NUMBERED_BUTTON(6) NUMBERED_BUTTON(7) NUMBERED_BUTTON(8) NUMBERED_BUTTON(9)
NUMBERED_BUTTON(10) NUMBERED_BUTTON(11) NUMBERED_BUTTON(12) NUMBERED_BUTTON(13) NUMBERED_BUTTON(14)

static void IN_CenterView(void) { cl.viewangles[PITCH] = -(cl.snap.ps.delta_angles[PITCH] * (360.0f / 65536)); }
static void IN_MLookDown(void) { in_mlooking = 1; }
// Without free look the view returns to level when mouse look ends. The snapshot's pitch offset is
// turned from 65536 units a circle into degrees and negated: 8192 gives -45.
static void IN_MLookUp(void) {
    in_mlooking = 0;
    if (!cl_freelook->integer) IN_CenterView();
}

// Names stand without their sign. CL_InitInput and CL_ShutdownInput both walk this table, so a new
// button needs one row here. Two rows may share a record, as attack and button0 do.
static const struct {
    const char *name;
    xcommand_t down, up;
} in_commands[] = {
    {"moveup", IN_UpDown, IN_UpUp},
    {"movedown", IN_DownDown, IN_DownUp},
    {"left", IN_LeftDown, IN_LeftUp},
    {"right", IN_RightDown, IN_RightUp},
    {"forward", IN_ForwardDown, IN_ForwardUp},
    {"back", IN_BackDown, IN_BackUp},
    {"lookup", IN_LookUpDown, IN_LookUpUp},
    {"lookdown", IN_LookDownDown, IN_LookDownUp},
    {"strafe", IN_StrafeDown, IN_StrafeUp},
    {"moveleft", IN_MoveLeftDown, IN_MoveLeftUp},
    {"moveright", IN_MoveRightDown, IN_MoveRightUp},
    {"speed", IN_SpeedDown, IN_SpeedUp},
    {"attack", IN_Button0Down, IN_Button0Up},
    {"button0", IN_Button0Down, IN_Button0Up},
    {"button1", IN_Button1Down, IN_Button1Up},
    {"button2", IN_Button2Down, IN_Button2Up},
    {"button3", IN_Button3Down, IN_Button3Up},
    {"button4", IN_Button4Down, IN_Button4Up},
    {"button5", IN_Button5Down, IN_Button5Up},
    {"button6", IN_Button6Down, IN_Button6Up},
    {"button7", IN_Button7Down, IN_Button7Up},
    {"button8", IN_Button8Down, IN_Button8Up},
    {"button9", IN_Button9Down, IN_Button9Up},
    {"button10", IN_Button10Down, IN_Button10Up},
    {"button11", IN_Button11Down, IN_Button11Up},
    {"button12", IN_Button12Down, IN_Button12Up},
    {"button13", IN_Button13Down, IN_Button13Up},
    {"button14", IN_Button14Down, IN_Button14Up},
    {"mlook", IN_MLookDown, IN_MLookUp},
};

void CL_InitInput(void) {
    kbutton_t *all[] = {&in_left, &in_right, &in_forward, &in_back, &in_lookup, &in_lookdown, &in_moveleft,
                        &in_moveright, &in_strafe, &in_speed, &in_up, &in_down};
    for (kbutton_t *b : all) memset(b, 0, sizeof(*b));
    memset(in_buttons, 0, sizeof(in_buttons));
    in_mlooking = 0;
    frame_msec = 0;
    // Starting from 0 makes the first command's time difference com_frameTime itself, which
    // CL_CreateNewCommands caps at 200.
    old_com_frameTime = 0;

    Cmd_AddCommand("centerview", IN_CenterView);
    for (const auto &c : in_commands) {
        Cmd_AddCommand(va("+%s", c.name), c.down);
        Cmd_AddCommand(va("-%s", c.name), c.up);
    }
    cl_nodelta = Cvar_Get("cl_nodelta", "0", 0);
    cl_debugMove = Cvar_Get("cl_debugMove", "0", 0);
}

void CL_ShutdownInput(void) {
    Cmd_RemoveCommand("centerview");
    for (const auto &c : in_commands) {
        Cmd_RemoveCommand(va("+%s", c.name));
        Cmd_RemoveCommand(va("-%s", c.name));
    }
}

// == mouse and joystick events

void CL_MouseEvent(int dx, int dy, int time) {
    // The menu goes before the client game. The console and the chat line do not catch motion, so
    // with only those open the mouse still turns the view.
    if (cls.keyCatchers & KEYCATCHER_UI) {
        if (uivm) VM_Call(uivm, UI_MOUSE_EVENT, dx, dy);
    } else if (cls.keyCatchers & KEYCATCHER_CGAME) {
        if (cgvm) VM_Call(cgvm, CG_MOUSE_EVENT, dx, dy);
    } else {
        // Several events may arrive in one frame, so they are summed until CL_MouseMove takes them
        // and switches buffers.
        cl.mouseDx[cl.mouseIndex] += dx;
        cl.mouseDy[cl.mouseIndex] += dy;
    }
}

void CL_JoystickEvent(int axis, int value, int time) {
    if (axis < 0 || axis >= MAX_JOYSTICK_AXIS) Com_Error(ERR_DROP, "CL_JoystickEvent: bad axis %i", axis);
    // An axis holds a position, not a movement: the last value goes on acting on every command
    // until a new event replaces it.
    cl.joystickAxis[axis] = value;
}

// == building a command

static void CL_AdjustAngles(void) {
    // Turn speeds are in degrees per second. A fully held key at 140 over a 16 ms frame turns
    // 0.016 * 140 = 2.24 degrees.
    float speed = 0.001f * cls.frametime;
    if (in_speed.active) speed *= cl_anglespeedkey->value;
    // With strafe held, left and right are left unsampled here so that CL_KeyMove finds their time
    // intact.
    if (!in_strafe.active) {
        cl.viewangles[YAW] -= speed * cl_yawspeed->value * CL_KeyState(&in_right);
        cl.viewangles[YAW] += speed * cl_yawspeed->value * CL_KeyState(&in_left);
    }
    cl.viewangles[PITCH] -= speed * cl_pitchspeed->value * CL_KeyState(&in_lookup);
    cl.viewangles[PITCH] += speed * cl_pitchspeed->value * CL_KeyState(&in_lookdown);
}

static void CL_KeyMove(usercmd_t *cmd) {
    int movespeed;
    // The speed key inverts cl_run: with cl_run 1 holding it walks, with cl_run 0 holding it runs.
    // The comparison expects 0 or 1; any other cl_run value gives running in both cases.
    if (cl_run->integer == in_speed.active) {
        cmd->buttons |= BUTTON_WALKING;
        movespeed = 64;
    } else {
        // CL_CmdButtons has already run and +button4 uses this same bit, so running takes it out
        // again.
        cmd->buttons &= ~BUTTON_WALKING;
        movespeed = 127;
    }
    int side = 0, up = 0, forward = 0;
    if (in_strafe.active) {
        // Turn keys become sidesteps, scaled by the fraction of the frame held: 0.2 of 127 gives
        // 25.
        side += (int)(movespeed * CL_KeyState(&in_right));
        side -= (int)(movespeed * CL_KeyState(&in_left));
    }
    side += (int)(movespeed * CL_KeyState(&in_moveright));
    side -= (int)(movespeed * CL_KeyState(&in_moveleft));
    up += (int)(movespeed * CL_KeyState(&in_up));
    up -= (int)(movespeed * CL_KeyState(&in_down));
    forward += (int)(movespeed * CL_KeyState(&in_forward));
    forward -= (int)(movespeed * CL_KeyState(&in_back));
    // Sums can leave the range of a signed char. Right and moveright held together under strafe
    // make 254, which a bare cast would turn into -2.
    cmd->forwardMove = (signed char)ClampChar(forward);
    cmd->rightMove = (signed char)ClampChar(side);
    cmd->upMove = (signed char)ClampChar(up);
}

static void CL_MouseMove(usercmd_t *cmd) {
    float mx, my;
    if (m_filter->integer) {
        // The filter averages this frame's motion with the previous one's: 10 and 20 counts give
        // 15.
        mx = (cl.mouseDx[0] + cl.mouseDx[1]) * 0.5f;
        my = (cl.mouseDy[0] + cl.mouseDy[1]) * 0.5f;
    } else {
        mx = (float)cl.mouseDx[cl.mouseIndex];
        my = (float)cl.mouseDy[cl.mouseIndex];
    }
    // The buffer just read is kept as the previous frame for the filter; the other is emptied to
    // collect new events. This must happen before the early return below.
    cl.mouseIndex ^= 1;
    cl.mouseDx[cl.mouseIndex] = 0;
    cl.mouseDy[cl.mouseIndex] = 0;

    // Mouse counts per millisecond, so acceleration depends on the speed of the hand and not on
    // the frame rate.
    float rate = sqrtf(mx * mx + my * my) / (float)frame_msec;
    // With sensitivity 5, both other factors 1 and no acceleration, 10 counts become 50, and m_yaw
    // of 0.022 turns that into 1.1 degrees.
    float accel = (cl_sensitivity->value * cl_platformSensitivity->value + rate * cl_mouseAccel->value) *
                  cl.cgameSensitivity;
    if (cl_showMouseRate->integer && rate) Com_Printf("%f : %f\n", rate, accel);
    mx *= accel;
    my *= accel;
    if (!mx && !my) return;

    if (in_strafe.active) {
        // Added to what the keys gave, so CL_KeyMove, which assigns the moves, has to run first.
        cmd->rightMove = (signed char)ClampChar((int)(cmd->rightMove + m_side->value * mx));
    } else {
        cl.viewangles[YAW] -= m_yaw->value * mx;
    }
    // Strafe wins over mouse look: while it is held, vertical motion moves the player instead of
    // tilting the view.
    if ((in_mlooking || cl_freelook->integer) && !in_strafe.active) {
        cl.viewangles[PITCH] += m_pitch->value * my;
    } else {
        cmd->forwardMove = (signed char)ClampChar((int)(cmd->forwardMove - m_forward->value * my));
    }
}

static void CL_JoystickMove(usercmd_t *cmd) {
    if (cl_run->integer == in_speed.active) cmd->buttons |= BUTTON_WALKING;
    float anglespeed = 0.001f * cls.frametime;
    if (in_speed.active) anglespeed *= cl_anglespeedkey->value;
    if (in_strafe.active) {
        cmd->rightMove = (signed char)ClampChar(cmd->rightMove + cl.joystickAxis[0]);
    } else {
        cl.viewangles[YAW] += anglespeed * cl_yawspeed->value * cl.joystickAxis[0];
    }
    // Unlike the mouse, the stick looks up and down only while mlook is held; cl_freelook has no
    // effect here.
    if (in_mlooking) {
        cl.viewangles[PITCH] += anglespeed * cl_pitchspeed->value * cl.joystickAxis[1];
    } else {
        cmd->forwardMove = (signed char)ClampChar(cmd->forwardMove + cl.joystickAxis[1]);
    }
    cmd->upMove = (signed char)ClampChar(cmd->upMove + cl.joystickAxis[2]);
}

static void CL_CmdButtons(usercmd_t *cmd) {
    for (int i = 0; i < NUM_BUTTON_COMMANDS; i++) {
        // A button pressed and released between two commands is no longer active, but wasPressed
        // still gets it into one command.
        if (in_buttons[i].active || in_buttons[i].wasPressed) cmd->buttons |= 1 << i;
        in_buttons[i].wasPressed = 0;
    }
    if (cls.keyCatchers) cmd->buttons |= BUTTON_TALK;
    if (Key_AnyDown() && !cls.keyCatchers) cmd->buttons |= BUTTON_ANY;
}

static void CL_FinishMove(usercmd_t *cmd) {
    cmd->weapon = (byte)cl.cgameUserCmdValue;
    cmd->serverTime = cl.serverTime;
    // Degrees become 16-bit angles and the mask wraps negatives: 90 gives 16384, -90 gives 49152.
    for (int i = 0; i < 3; i++) cmd->angles[i] = (int)(cl.viewangles[i] * 65536 / 360) & 65535;
}

static usercmd_t CL_CreateCmd(void) {
    vec3_t oldAngles;
    // Kept from before any input is applied: the pitch limit and the debug graph measure this
    // command's whole turn against it.
    VectorCopy(cl.viewangles, oldAngles);

    CL_AdjustAngles();
    usercmd_t cmd;
    memset(&cmd, 0, sizeof(cmd));
    // Buttons come first because CL_KeyMove decides the walking bit. Keys then set the moves, and
    // mouse and joystick add to them.
    CL_CmdButtons(&cmd);
    CL_KeyMove(&cmd);
    CL_MouseMove(&cmd);
    CL_JoystickMove(&cmd);

    // Pitch may change by at most 90 degrees in one command, all devices together: from 0, a push
    // to 130 ends at 90.
    if (cl.viewangles[PITCH] - oldAngles[PITCH] > 90) {
        cl.viewangles[PITCH] = oldAngles[PITCH] + 90;
    } else if (oldAngles[PITCH] - cl.viewangles[PITCH] > 90) {
        cl.viewangles[PITCH] = oldAngles[PITCH] - 90;
    }
    CL_FinishMove(&cmd);

    if (cl_debugMove->integer == 1) SCR_DebugGraph((float)abs((int)(cl.viewangles[YAW] - oldAngles[YAW])), 0);
    if (cl_debugMove->integer == 2) SCR_DebugGraph((float)abs((int)(cl.viewangles[PITCH] - oldAngles[PITCH])), 0);
    return cmd;
}

static void CL_CreateNewCommands(void) {
    // Before this state no commands are made, and the frame clock below stands still, so the first
    // command after a long wait is capped too.
    if (cls.state < CONN_PRIMED) return;
    frame_msec = (unsigned)(com_frameTime - old_com_frameTime);
    if (frame_msec > 200) frame_msec = 200;  // a negative difference is huge unsigned too
    old_com_frameTime = com_frameTime;
    cl.cmdNumber++;
    // The number grows without wrapping and only the index is masked, so differences between
    // numbers count commands.
    cl.cmds[cl.cmdNumber & CMD_MASK] = CL_CreateCmd();
}

// == packets

static bool CL_ReadyToSendPacket(void) {
    if (clc.demoplaying || cls.state == CONN_CINEMATIC) return false;
    // During a download a packet may go every 50 ms at most.
    if (clc.downloadTempName[0] && cls.realtime - clc.lastPacketSentTime < 50) return false;
    // Still connecting without a download, one packet a second is enough to keep the connection
    // alive.
    if (!clc.downloadTempName[0] && cls.state != CONN_ACTIVE && cls.state != CONN_PRIMED &&
        cls.realtime - clc.lastPacketSentTime < 1000) {
        return false;
    }
    if (clc.netchan.remoteAddress.type == NA_LOOPBACK) return true;
    if (cl_lanForcePackets->integer && Sys_AddressIsLAN(clc.netchan.remoteAddress)) return true;

    // The division below needs a positive rate, so an out-of-range setting is corrected first.
    if (cl_maxpackets->integer < 15) {
        Cvar_Set("cl_maxpackets", "15");
    } else if (cl_maxpackets->integer > 125) {
        Cvar_Set("cl_maxpackets", "125");
    }
    int oldPacketNum = (clc.netchan.outgoingSequence - 1) & PACKET_MASK;
    int delta = cls.realtime - cl.outPackets[oldPacketNum].p_realtime;
    // The gap is whole milliseconds: 30 packets a second asks for 33 ms since the last one, 125
    // for 8 ms.
    return delta >= 1000 / cl_maxpackets->integer;
}

void CL_WritePacket(void) {
    if (clc.demoplaying || cls.state == CONN_CINEMATIC) return;

    byte data[MAX_MSGLEN];
    msg_t buf;
    MSG_Init(&buf, data, sizeof(data));
    MSG_Bitstream(&buf);
    usercmd_t nullcmd;
    memset(&nullcmd, 0, sizeof(nullcmd));
    const usercmd_t *oldcmd = &nullcmd;

    MSG_WriteLong(&buf, cl.serverId);
    MSG_WriteLong(&buf, clc.serverMessageSequence);
    MSG_WriteLong(&buf, clc.serverCommandSequence);

    // Each packet repeats every command the server has not acknowledged, with its number, so a
    // lost packet loses none. When both counters are equal nothing is written.
    for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; i++) {
        MSG_WriteByte(&buf, clc_clientCommand);
        MSG_WriteLong(&buf, i);
        MSG_WriteString(&buf, clc.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }

    if (cl_packetdup->integer < 0) {
        Cvar_Set("cl_packetdup", "0");
    } else if (cl_packetdup->integer > 5) {
        Cvar_Set("cl_packetdup", "5");
    }
    // Looks back one packet further for each duplicate. With cl_packetdup 1 and outgoing sequence
    // 100, packet 98 is the base: if it ended at command 200 and the newest is 203, then 201 to
    // 203 are sent, including those packet 99 already carried.
    int oldPacketNum = (clc.netchan.outgoingSequence - 1 - cl_packetdup->integer) & PACKET_MASK;
    int count = cl.cmdNumber - cl.outPackets[oldPacketNum].p_cmdNumber;
    if (count > MAX_PACKET_USERCMDS) {
        count = MAX_PACKET_USERCMDS;
        Com_Printf("MAX_PACKET_USERCMDS\n");
    }
    int lastServerTime = 0;
    if (count >= 1) {
        if (cl_showSend->integer) Com_Printf("(%i)", count);
        // Asks for a full snapshot when there is no usable one to build on: the last is invalid,
        // is not from the newest message, or a demo waits for a complete one.
        bool noDelta = cl_nodelta->integer || !cl.snap.valid || clc.demowaiting ||
                       clc.serverMessageSequence != cl.snap.messageNum;
        MSG_WriteByte(&buf, noDelta ? clc_moveNoDelta : clc_move);
        MSG_WriteByte(&buf, count);

        // The key mixes values the server can work out as well; the two sequence numbers it
        // depends on are in the header written above.
        int key = clc.checksumFeed ^ clc.serverMessageSequence ^
                  Com_HashKey(clc.serverCommands[clc.serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)], 32);
        for (int i = 0; i < count; i++) {
            // Oldest first: for newest 203 and count 3 this gives 201, 202, 203. If count was cut,
            // the oldest commands are the ones left out.
            int j = (cl.cmdNumber - count + i + 1) & CMD_MASK;
            const usercmd_t *cmd = &cl.cmds[j];
            MSG_WriteDeltaUsercmdKey(&buf, key, oldcmd, cmd);
            // The first command is encoded against an all-zero one and each later one against its
            // predecessor, so they can only be decoded in this order.
            oldcmd = cmd;
            lastServerTime = cmd->serverTime;
        }
    }

    // Taken before the transmit, which moves the sequence on. The record tells later packets which
    // commands this one covered and when it went.
    int packetNum = clc.netchan.outgoingSequence & PACKET_MASK;
    cl.outPackets[packetNum].p_realtime = cls.realtime;
    cl.outPackets[packetNum].p_serverTime = lastServerTime;
    cl.outPackets[packetNum].p_cmdNumber = cl.cmdNumber;
    clc.lastPacketSentTime = cls.realtime;

    if (cl_showSend->integer) Com_Printf("%i ", buf.cursize);
    CL_Netchan_Transmit(&clc.netchan, &buf, clc.challenge, clc.serverCommands);

    while (clc.netchan.unsentFragments) {
        Com_DPrintf("WARNING: #462 unsent fragments (not supposed to happen!)\n");
        CL_Netchan_TransmitNextFragment(&clc.netchan);
    }
}

void CL_SendCmd(void) {
    if (cls.state < CONN_CONNECTED) return;
    // A local game paused on both sides makes neither commands nor packets.
    if (com_sv_running->integer && Cvar_VariableIntegerValue("sv_paused") && CL_CheckPaused()) return;
    // The command is made even if no packet goes out now; the next packet picks it up through the
    // count since older packets.
    CL_CreateNewCommands();
    if (!CL_ReadyToSendPacket()) {
        if (cl_showSend->integer) Com_Printf(". ");
        return;
    }
    CL_WritePacket();
}
