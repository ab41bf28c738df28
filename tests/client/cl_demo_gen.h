// Demo files of a made-up session, written with the engine's own message code (MSG_InitHuffman
// must have run): a game state, then snapshots 50 ms apart, each complete in itself, carrying one
// reliable server command every tenth. Shared by the host tests, the Wine suite, the fuzz seeds
// and the benchmark; the record layout is the test's own transcription of the demo format.
#pragma once

#include "common/common.h"
#include "include/cgame_public.h"

#include <string>

#define CLT_DEMO_FIRST_TIME 1000  // server time of the first snapshot
#define CLT_DEMO_STEP 50

// One record: sequence, length, message (length -1 and no bytes: the end).
inline void CLT_DemoRecord(std::string *file, int32_t sequence, int32_t length, const void *bytes) {
    const int32_t words[2] = {sequence, length};
    for (int32_t w : words) {
        for (int i = 0; i < 4; i++) file->push_back((char)((uint32_t)w >> (8 * i)));
    }
    if (length > 0) file->append((const char *)bytes, (size_t)length);
}

// The game state message: a server info naming map, the system info, the entity baselines of
// entities, client 0, feed 5.
inline int CLT_DemoGamestate(byte *data, int size, const char *map, int entities) {
    msg_t msg;
    MSG_Init(&msg, data, size);
    MSG_Bitstream(&msg);
    MSG_WriteLong(&msg, 0);
    MSG_WriteByte(&msg, svc_gamestate);
    MSG_WriteLong(&msg, 0);
    char info[256];
    Com_sprintf(info, sizeof(info), "\\mapname\\%s\\sv_hostname\\generated", map);
    MSG_WriteByte(&msg, svc_configstring);
    MSG_WriteShort(&msg, CS_SERVERINFO);
    MSG_WriteBigString(&msg, info);
    MSG_WriteByte(&msg, svc_configstring);
    MSG_WriteShort(&msg, CS_SYSTEMINFO);
    MSG_WriteBigString(&msg, "\\sv_serverid\\42");
    entityState_t nullstate, e;
    memset(&nullstate, 0, sizeof(nullstate));
    for (int i = 0; i < entities; i++) {
        memset(&e, 0, sizeof(e));
        e.number = 1 + i;
        e.origin[0] = (float)(16 * i);
        MSG_WriteByte(&msg, svc_baseline);
        MSG_WriteDeltaEntity(&msg, &nullstate, &e, true);
    }
    MSG_WriteByte(&msg, svc_end);
    MSG_WriteLong(&msg, 0);
    MSG_WriteLong(&msg, 5);
    MSG_WriteByte(&msg, svc_end);
    return msg.overflowed ? -1 : msg.cursize;
}

// Snapshot n (0 on): complete in itself, its entities moving along x, a server command every
// tenth (its number n / 10 + 1).
inline int CLT_DemoSnapshot(byte *data, int size, int n, int entities) {
    msg_t msg;
    MSG_Init(&msg, data, size);
    MSG_Bitstream(&msg);
    MSG_WriteLong(&msg, 0);
    if (n % 10 == 0) {
        char text[64];
        Com_sprintf(text, sizeof(text), "print \"generated %i\n\"", n);
        MSG_WriteByte(&msg, svc_serverCommand);
        MSG_WriteLong(&msg, n / 10 + 1);
        MSG_WriteString(&msg, text);
    }
    MSG_WriteByte(&msg, svc_snapshot);
    MSG_WriteLong(&msg, CLT_DEMO_FIRST_TIME + CLT_DEMO_STEP * n);
    MSG_WriteByte(&msg, 0);  // no delta
    MSG_WriteByte(&msg, 0);
    MSG_WriteByte(&msg, 4);
    const byte mask[4] = {0xff, 0xff, 0xff, 0xff};
    MSG_WriteData(&msg, mask, 4);
    playerState_t ps;
    memset(&ps, 0, sizeof(ps));
    ps.commandTime = CLT_DEMO_FIRST_TIME + CLT_DEMO_STEP * n;
    ps.origin[1] = (float)n;
    MSG_WriteDeltaPlayerstate(&msg, NULL, &ps);
    entityState_t nullstate, e;
    memset(&nullstate, 0, sizeof(nullstate));
    for (int i = 0; i < entities; i++) {
        memset(&e, 0, sizeof(e));
        e.number = 1 + i;
        e.origin[0] = (float)(16 * i + n);
        MSG_WriteDeltaEntity(&msg, &nullstate, &e, true);
    }
    MSG_WriteBits(&msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    MSG_WriteByte(&msg, svc_end);
    return msg.overflowed ? -1 : msg.cursize;
}

// A whole demo that a time demo shows in `frames` frames: frames + 1 snapshots (the last frame
// asks for the one after them and meets the end), without the end record when cut is set.
inline std::string CLT_GeneratedDemo(int frames, int entities, const char *map, bool cut = false) {
    static byte data[MAX_MSGLEN];
    std::string file;
    int len = CLT_DemoGamestate(data, sizeof(data), map, entities);
    CLT_DemoRecord(&file, 1, len, data);
    for (int n = 0; n <= frames; n++) {
        len = CLT_DemoSnapshot(data, sizeof(data), n, entities);
        CLT_DemoRecord(&file, 2 + n, len, data);
    }
    if (!cut) CLT_DemoRecord(&file, -1, -1, NULL);
    return file;
}
