// Reading the server's sequenced messages: the acknowledgement of the client's reliable commands,
// reliable server commands, the game state with its configstrings and baselines, snapshots with
// their delta-coded player state and entity lists, and the system info applied to local cvars.
// Everything read is checked against the message and the record limits; a bad message drops the
// connection. Download blocks are cl_download.cpp.
#include "client.h"

#include <stdlib.h>

// Names for the cl_shownet trace, indexed by the command byte, so their order must match the svc_
// values. The 256 entries let any byte be an index; those without a name are NULL, which
// CL_ParseServerMessage tests before printing.
static const char *const svc_strings[256] = {
    "svc_bad", "svc_nop", "svc_gamestate", "svc_configstring", "svc_baseline", "svc_serverCommand", "svc_download",
    "svc_snapshot"};

static void SHOWNET(const msg_t *msg, const char *s) {
    if (cl_shownet->integer >= 2) Com_Printf("%3i:%s\n", msg->readcount - 1, s);
}

// Reading exactly to the end is allowed: with cursize 100 a readcount of 100 passes and 101 does
// not.
static bool CL_PastEnd(const msg_t *msg) { return msg->readcount > msg->cursize; }

// == entities

// Stores the entity into the next ring entry: unchanged from old, or delta-read against it.
static void CL_DeltaEntity(msg_t *msg, clSnap_t *frame, int newnum, const entityState_t *old, bool unchanged) {
    // The counter itself is not wrapped, just masked on access, so that the ages of frames can be
    // compared by subtraction. The mask needs MAX_PARSE_ENTITIES to be a power of two.
    entityState_t *state = &cl.parseEntities[cl.parseEntitiesNum & (MAX_PARSE_ENTITIES - 1)];
    if (unchanged) {
        *state = *old;
    } else {
        MSG_ReadDeltaEntity(msg, old, state, newnum);
    }
    // The counter has not moved yet, so the next entity overwrites this slot and the frame's
    // entries stay contiguous.
    if (state->number == ENTITYNUM_NONE) return;  // removed by the delta
    cl.parseEntitiesNum++;
    frame->numEntities++;
}

// Merges two lists ordered by entity number: the old frame's and the changes in the message. With
// 3, 5, 9 in the old frame and 5, 7 in the message, 3 is copied, 5 is read against its old state,
// 7 against its baseline, and 9 is copied after the end mark. The new list comes out in order too,
// as the next delta needs.
static void CL_ParsePacketEntities(msg_t *msg, const clSnap_t *oldframe, clSnap_t *newframe) {
    newframe->parseEntitiesNum = cl.parseEntitiesNum;
    newframe->numEntities = 0;

    int oldindex = 0, oldnum;
    const entityState_t *oldstate = NULL;
    auto nextOld = [&]() {
        if (!oldframe || oldindex >= oldframe->numEntities) {
            // Marks the old list as used up. It has to be larger than any entity number, so that
            // the merge treats what is left in the message as new entities.
            oldnum = 99999;
        } else {
            oldstate = &cl.parseEntities[(oldframe->parseEntitiesNum + oldindex) & (MAX_PARSE_ENTITIES - 1)];
            oldnum = oldstate->number;
        }
    };
    nextOld();

    for (;;) {
        int newnum = MSG_ReadBits(msg, GENTITYNUM_BITS);
        // Checked before the number is used, and it also ends the loop when a cut-off message
        // brings no end mark.
        if (CL_PastEnd(msg)) Com_Error(ERR_DROP, "CL_ParsePacketEntities: end of message");
        if (newnum == ENTITYNUM_NONE) break;

        while (oldnum < newnum) {
            if (cl_shownet->integer == 3) Com_Printf("%3i:  unchanged: %i\n", msg->readcount, oldnum);
            CL_DeltaEntity(msg, newframe, oldnum, oldstate, true);
            oldindex++;
            nextOld();
        }
        if (oldnum == newnum) {
            if (cl_shownet->integer == 3) Com_Printf("%3i:  delta: %i\n", msg->readcount, newnum);
            CL_DeltaEntity(msg, newframe, newnum, oldstate, false);
            oldindex++;
            nextOld();
            continue;
        }
        if (cl_shownet->integer == 3) Com_Printf("%3i:  baseline: %i\n", msg->readcount, newnum);
        CL_DeltaEntity(msg, newframe, newnum, &cl.entityBaselines[newnum], false);
    }

    // Old entities above the last number in the message were not mentioned, which means unchanged,
    // not removed.
    while (oldnum != 99999) {
        if (cl_shownet->integer == 3) Com_Printf("%3i:  unchanged: %i\n", msg->readcount, oldnum);
        CL_DeltaEntity(msg, newframe, oldnum, oldstate, true);
        oldindex++;
        nextOld();
    }
}

// == snapshots

static void CL_ParseSnapshot(msg_t *msg) {
    clSnap_t newSnap;
    memset(&newSnap, 0, sizeof(newSnap));
    // Server commands read earlier in this same message are already counted here.
    newSnap.serverCommandNum = clc.serverCommandSequence;
    newSnap.serverTime = MSG_ReadLong(msg);
    cvar_t *paused = Cvar_FindVar("cl_paused");
    if (paused) paused->modified = false;
    newSnap.messageNum = clc.serverMessageSequence;

    int deltaNum = MSG_ReadByte(msg);
    // The byte is a distance back from this message: 3 in message 500 means a delta from 497, and
    // 0 means no delta, stored as -1.
    newSnap.deltaNum = deltaNum ? newSnap.messageNum - deltaNum : -1;
    newSnap.snapFlags = MSG_ReadByte(msg);

    const clSnap_t *old = NULL;
    if (newSnap.deltaNum <= 0) {
        newSnap.valid = 1;  // complete in itself
        clc.demowaiting = false;
    } else {
        old = &cl.snapshots[newSnap.deltaNum & PACKET_MASK];
        if (!old->valid) {
            // A refused delta is reported but still parsed to its end, as further commands may
            // follow in the message. With valid left at 0, the result is dropped after the
            // entities are read.
            Com_Printf("Delta from invalid frame (not supposed to happen!).\n");
        } else if (old->messageNum != newSnap.deltaNum) {
            // The slot is shared by message numbers PACKET_BACKUP apart, so its number shows
            // whether it still holds the wanted frame.
            Com_Printf("Delta frame too old.\n");
        } else if (cl.parseEntitiesNum - old->parseEntitiesNum > MAX_DELTA_PARSE_AGE) {
            // The frame may be intact while its entities in the ring have since been overwritten
            // by newer ones.
            Com_Printf("Delta parseEntitiesNum too old.\n");
        } else {
            newSnap.valid = 1;
        }
    }

    int len = MSG_ReadByte(msg);
    // The length comes from the message and must fit before it is used for the copy. A shorter
    // mask leaves the remaining bytes zero from the memset.
    if (len < 0 || len > (int)sizeof(newSnap.areamask)) {
        Com_Error(ERR_DROP, "CL_ParseSnapshot: Invalid size %d for areamask.", len);
    }
    MSG_ReadData(msg, newSnap.areamask, len);

    SHOWNET(msg, "playerstate");
    MSG_ReadDeltaPlayerstate(msg, old ? &old->ps : NULL, &newSnap.ps);
    SHOWNET(msg, "packet entities");
    CL_ParsePacketEntities(msg, old, &newSnap);

    if (!newSnap.valid) return;  // its entities took their ring entries all the same

    // the messages skipped since the last snapshot brought none
    int oldMessageNum = cl.snap.messageNum + 1;
    // After a long gap one pass round the ring is enough, so at most PACKET_BACKUP - 1 slots are
    // cleared. In a short gap, from message 100 to 103, the slots of 101 and 102 are cleared, so
    // that no later delta takes their old contents for valid.
    if (newSnap.messageNum - oldMessageNum >= PACKET_BACKUP) oldMessageNum = newSnap.messageNum - (PACKET_BACKUP - 1);
    for (; oldMessageNum < newSnap.messageNum; oldMessageNum++) cl.snapshots[oldMessageNum & PACKET_MASK].valid = 0;

    cl.snap = newSnap;
    // Stays at 999 if no remembered packet is old enough to match.
    cl.snap.ping = 999;
    // Walks back from the newest packet sent to the first whose server time the player state has
    // reached. With commandTime 5000 and packets at 5040, 5020 and 5000, the third matches; sent
    // at realtime 8000 and seen at 8060, it gives a ping of 60.
    for (int i = 0; i < PACKET_BACKUP; i++) {
        int packetNum = (clc.netchan.outgoingSequence - 1 - i) & PACKET_MASK;
        if (cl.snap.ps.commandTime >= cl.outPackets[packetNum].p_serverTime) {
            cl.snap.ping = cls.realtime - cl.outPackets[packetNum].p_realtime;
            break;
        }
    }
    // Stored after the ping is set, so the copy in the ring carries it as well.
    cl.snapshots[cl.snap.messageNum & PACKET_MASK] = cl.snap;
    if (cl_shownet->integer == 3) {
        Com_Printf("   snapshot:%i  delta:%i  ping:%i\n", cl.snap.messageNum, cl.snap.deltaNum, cl.snap.ping);
    }
    cl.newSnapshots = 1;
}

// == system info

// A game folder from a server must stay one folder below the base path.
static bool CL_ValidGameFolder(const char *value) {
    if (!strcmp(value, ".") || !strcmp(value, "..")) return false;
    // Two dots are refused anywhere in the name, so "my..mod" fails as well as "../mod".
    if (strstr(value, "..") || strchr(value, ':') || strchr(value, '/') || strchr(value, '\\')) return false;
    return !FS_CheckDirTraversal(value);
}

void CL_SystemInfoChanged(void) {
    const char *systemInfo = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SYSTEMINFO];
    cl.serverId = atoi(Info_ValueForKey(systemInfo, "sv_serverid"));
    // Demo playback takes over the server id but leaves the local cvars and pak lists alone.
    if (clc.demoplaying) return;

    cl_connectedToCheatServer = atoi(Info_ValueForKey(systemInfo, "sv_cheats"));
    if (!cl_connectedToCheatServer) Cvar_SetCheatState();

    // both values of a pair are copied first: the static result of the lookup holds only two
    char sums[BIG_INFO_STRING], names[BIG_INFO_STRING];
    V_strncpyz(sums, Info_ValueForKey(systemInfo, "sv_paks"), sizeof(sums));
    V_strncpyz(names, Info_ValueForKey(systemInfo, "sv_pakNames"), sizeof(names));
    FS_PureServerSetLoadedPaks(sums, names);
    V_strncpyz(sums, Info_ValueForKey(systemInfo, "sv_referencedPaks"), sizeof(sums));
    V_strncpyz(names, Info_ValueForKey(systemInfo, "sv_referencedPakNames"), sizeof(names));
    FS_PureServerSetReferencedPaks(sums, names);

    bool gameSet = false;
    static char key[BIG_INFO_STRING], value[BIG_INFO_STRING];  // too large for the stack twice over
    const char *s = systemInfo;
    while (s && *s) {
        Info_NextPair(&s, key, value);
        if (!key[0]) break;
        if (!V_stricmp(key, "fs_game")) {
            if (!CL_ValidGameFolder(value)) {
                Com_Printf("^3WARNING: Server sent invalid fs_game value %s\n", value);
                // Leaves gameSet false, so a refused folder counts as none sent and fs_game is
                // cleared after the loop.
                continue;
            }
            gameSet = true;
        }
        cvar_t *var = Cvar_FindVar(key);
        if (!var) {
            // The flag set here lets a later system info change the variable through the next
            // branch.
            Cvar_Get(key, value, CVAR_SERVER_CREATED | CVAR_ROM);
        } else if (var->flags & (CVAR_SYSTEMINFO | CVAR_SERVER_CREATED)) {
            Cvar_SetExt(key, value, true);
        } else {
            Com_Printf("^3WARNING: server is not allowed to set %s=%s\n", key, value);
        }
    }
    if (!gameSet && Cvar_VariableString("fs_game")[0]) Cvar_Set("fs_game", "");
    // Read after the loop, which may just have set sv_pure.
    cl_connectedToPureServer = Cvar_VariableIntegerValue("sv_pure");
}

// == the game state

static void CL_ParseGamestate(msg_t *msg) {
    Con_Close();
    clc.connectPacketCount = 0;
    // Must come before the strings and baselines are read, or it would wipe them.
    CL_ClearState();

    // Commands up to this number are then skipped as repeats by CL_ParseCommandString.
    clc.serverCommandSequence = MSG_ReadLong(msg);
    // Offset 0 is kept free of sent strings. The first starts at 1, and "abc" with its terminator
    // moves the next to 5.
    cl.gameState.dataCount = 1;
    for (;;) {
        int cmd = MSG_ReadByte(msg);
        if (cmd == svc_end) break;
        if (cmd == svc_configstring) {
            int i = MSG_ReadShort(msg);
            if (i < 0 || i >= MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "configstring > MAX_CONFIGSTRINGS");
            const char *s = MSG_ReadBigString(msg);
            int len = (int)strlen(s);
            if (len + 1 + cl.gameState.dataCount > MAX_GAMESTATE_CHARS) Com_Error(ERR_DROP, "MAX_GAMESTATE_CHARS exceeded");
            cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
            memcpy(cl.gameState.stringData + cl.gameState.dataCount, s, len + 1);
            cl.gameState.dataCount += len + 1;
        } else if (cmd == svc_baseline) {
            int newnum = MSG_ReadBits(msg, GENTITYNUM_BITS);
            if (newnum < 0 || newnum >= MAX_GENTITIES) Com_Error(ERR_DROP, "Baseline number out of range: %i", newnum);
            entityState_t nullstate;
            memset(&nullstate, 0, sizeof(nullstate));
            MSG_ReadDeltaEntity(msg, &nullstate, &cl.entityBaselines[newnum], newnum);
        } else {
            Com_Error(ERR_DROP, "CL_ParseGamestate: bad command byte");
        }
        // a message that ran out inside the list is no game state
        if (CL_PastEnd(msg)) Com_Error(ERR_DROP, "CL_ParseServerMessage: read past end of server message");
    }
    clc.clientNum = MSG_ReadLong(msg);
    clc.checksumFeed = MSG_ReadLong(msg);
    if (CL_PastEnd(msg)) Com_Error(ERR_DROP, "CL_ParseServerMessage: read past end of server message");

    // Needs the complete configstrings, and runs before the file system restart because it sets
    // the pak lists and fs_game.
    CL_SystemInfoChanged();
    // the automatic recording of the previous level ends at the level change
    if (cl_autoRecordDemo->integer && clc.demorecording) CL_StopRecord();
    FS_ConditionalRestart(clc.checksumFeed);
    CL_InitDownloads();
    Cvar_Set("cl_paused", "0");
}

// == the message

static void CL_ParseCommandString(msg_t *msg) {
    int seq = MSG_ReadLong(msg);
    const char *s = MSG_ReadString(msg);
    // Both fields are read before this test, so a repeat is still consumed. At sequence 12, a
    // command 11 or 12 is dropped and 13 is stored.
    if (clc.serverCommandSequence >= seq) return;  // a repeat
    clc.serverCommandSequence = seq;
    V_strncpyz(clc.serverCommands[seq & (MAX_RELIABLE_COMMANDS - 1)], s, MAX_STRING_CHARS);
}

void CL_ParseServerMessage(msg_t *msg) {
    if (cl_shownet->integer == 1) {
        Com_Printf("%i ", msg->cursize);
    } else if (cl_shownet->integer >= 2) {
        Com_Printf("------------------\n");
    }

    MSG_Bitstream(msg);
    clc.reliableAcknowledge = MSG_ReadLong(msg);
    // a bad acknowledgement must not open the ring to stale entries
    if (clc.reliableAcknowledge < clc.reliableSequence - MAX_RELIABLE_COMMANDS ||
        clc.reliableAcknowledge > clc.reliableSequence) {
        // Treats everything as acknowledged: with reliableSequence 70, a received 75 becomes 70.
        clc.reliableAcknowledge = clc.reliableSequence;
    }

    for (;;) {
        // Tested before each command, so an overrun in the previous one is caught here.
        if (CL_PastEnd(msg)) Com_Error(ERR_DROP, "CL_ParseServerMessage: read past end of server message");
        int cmd = MSG_ReadByte(msg);
        if (cmd == svc_end) {
            SHOWNET(msg, "END OF MESSAGE");
            break;
        }
        if (cl_shownet->integer >= 2) {
            if (cmd < 0 || !svc_strings[cmd]) {
                Com_Printf("%3i:BAD CMD %i\n", msg->readcount - 1, cmd);
            } else {
                SHOWNET(msg, svc_strings[cmd]);
            }
        }
        switch (cmd) {
        case svc_nop:
            break;
        case svc_serverCommand:
            CL_ParseCommandString(msg);
            break;
        case svc_gamestate:
            CL_ParseGamestate(msg);
            break;
        case svc_snapshot:
            CL_ParseSnapshot(msg);
            break;
        case svc_download:
            CL_ParseDownload(msg);
            break;
        // Configstrings and baselines also end up here, as they are accepted just inside a game
        // state.
        default:
            Com_Error(ERR_DROP, "CL_ParseServerMessage: Illegible server message\n");
        }
    }
}
