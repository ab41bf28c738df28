// What the server sends a client: its reliable commands, then snapshots of what it can see.
#include "server_local.h"

#include <stdarg.h>
#include <stdio.h>

#define MAX_SERVER_COMMAND 1022  // longer commands are discarded: the client reads MAX_STRING_CHARS
#define MAX_SNAPSHOT_ENTITIES 1024  // entities of one snapshot; further ones are left out
#define MAX_RATE_MESSAGE 1500       // a message counts at most this many bytes against the rate
#define HEADER_RATE_BYTES 48        // packet headers, counted for every message
#define MAX_DELTA_AGE (PACKET_BACKUP - 3)  // a base this many messages old or more is not used
#define MAX_QUEUED_MESSAGES 64  // messages a client may have waiting behind a fragmented one
// Kept free while a message is built: the channel's end byte must fit, and a receiver rebuilding
// the fragments puts the 4-byte sequence in front of the whole message in a MAX_MSGLEN buffer.
#define END_ROOM 8
#define NO_ENTITY 9999          // an exhausted entity list in the merge

void SV_AddServerCommand(client_t *cl, const char *cmd) {
    if (cl->state < CS_PRIMED) return;

    cl->reliableSequence++;
    // Equality, not more: the commands the drop below queues must not drop the client again.
    if (cl->reliableSequence - cl->reliableAcknowledge == MAX_RELIABLE_COMMANDS + 1) {
        Com_Printf("===== pending server commands =====\n");
        int i;
        for (i = cl->reliableAcknowledge + 1; i < cl->reliableSequence; i++)
            Com_Printf("cmd %5d: %s\n", i, cl->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
        Com_Printf("cmd %5d: %s\n", i, cmd);
        SV_DropClient(cl, "Server command overflow");
        return;
    }
    V_strncpyz(cl->reliableCommands[cl->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd,
               sizeof(cl->reliableCommands[0]));
}

void SV_SendServerCommand(client_t *cl, const char *fmt, ...) {
    char message[MAX_MSGLEN];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(message, sizeof(message), fmt, argptr);
    va_end(argptr);

    if ((int)strlen(message) > MAX_SERVER_COMMAND) return;

    if (cl) {
        SV_AddServerCommand(cl, message);
        return;
    }

    if (com_dedicated->integer && !strncmp(message, "print", 5)) {
        char shown[MAX_SERVER_COMMAND];
        int n = 0;
        for (const char *s = message; *s && n < (int)sizeof(shown) - 2; s++) {
            if (*s == '\n') {
                shown[n++] = '\\';
                shown[n++] = 'n';
            } else {
                shown[n++] = *s;
            }
        }
        shown[n] = 0;
        Com_Printf("broadcast: %s\n", shown);
    }

    if (!svs.clients) return;
    for (int i = 0; i < sv_maxclients->integer; i++) SV_AddServerCommand(&svs.clients[i], message);
}

void SV_UpdateServerCommandsToClient(client_t *client, msg_t *msg) {
    for (int i = client->reliableAcknowledge + 1; i <= client->reliableSequence; i++) {
        MSG_WriteByte(msg, svc_serverCommand);
        MSG_WriteLong(msg, i);
        MSG_WriteString(msg, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }
    client->reliableSent = client->reliableSequence;
}

// == snapshots

typedef struct {
    int numSnapshotEntities;
    int snapshotEntities[MAX_SNAPSHOT_ENTITIES];
} snapshotEntityNumbers_t;

// Walks a frame's run of the entity ring: one division at the start, none per entry.
typedef struct {
    int slot;  // index into svs.snapshotEntities
    int left;  // entries not yet taken
} ringCursor_t;

static ringCursor_t SV_RingCursor(int first, int count) {
    ringCursor_t c = {count > 0 ? first % svs.numSnapshotEntities : 0, count};
    return c;
}

static entityState_t *SV_RingNext(ringCursor_t *c) {
    entityState_t *e = &svs.snapshotEntities[c->slot];
    if (++c->slot == svs.numSnapshotEntities) c->slot = 0;
    c->left--;
    return e;
}

// Merges the base frame's entity list (none: empty) with the new one; both ascend.
static void SV_EmitPacketEntities(const clientSnapshot_t *from, const clientSnapshot_t *to, msg_t *msg) {
    ringCursor_t oldc = SV_RingCursor(from ? from->first_entity : 0, from ? from->num_entities : 0);
    ringCursor_t newc = SV_RingCursor(to->first_entity, to->num_entities);
    entityState_t *oldent = oldc.left ? SV_RingNext(&oldc) : NULL;
    entityState_t *newent = newc.left ? SV_RingNext(&newc) : NULL;
    while (newent || oldent) {
        int newnum = newent ? newent->number : NO_ENTITY;
        int oldnum = oldent ? oldent->number : NO_ENTITY;
        if (newnum == oldnum) {
            MSG_WriteDeltaEntity(msg, oldent, newent, false);
        } else if (newnum < oldnum) {
            MSG_WriteDeltaEntity(msg, &sv.svEntities[newnum].baseline, newent, true);
        } else {
            MSG_WriteDeltaEntity(msg, oldent, NULL, true);
        }
        if (newnum <= oldnum) newent = newc.left ? SV_RingNext(&newc) : NULL;
        if (oldnum <= newnum) oldent = oldc.left ? SV_RingNext(&oldc) : NULL;
    }
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
}

static void SV_WriteSnapshotToClient(client_t *client, msg_t *msg) {
    clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    clientSnapshot_t *oldframe = NULL;
    int lastframe = 0;

    // The base is a message the client says it received. One the channel has not sent yet (a
    // number from a confused or lying client) is no base either: its frame holds other data.
    int age = client->deltaMessage > 0 ? client->netchan.outgoingSequence - client->deltaMessage : 0;
    if (client->deltaMessage <= 0 || client->state != CS_ACTIVE || age < 1) {
        // a full snapshot
    } else if (age >= MAX_DELTA_AGE) {
        Com_DPrintf("%s: Delta request from out of date packet.\n", client->name);
    } else if (client->frames[client->deltaMessage & PACKET_MASK].first_entity <=
               svs.nextSnapshotEntities - svs.numSnapshotEntities) {
        Com_DPrintf("%s: Delta request from out of date entities.\n", client->name);
    } else {
        oldframe = &client->frames[client->deltaMessage & PACKET_MASK];
        lastframe = age;
    }

    MSG_WriteByte(msg, svc_snapshot);
    MSG_WriteLong(msg, sv.time + client->oldServerTime);  // the time before a restart, until acknowledged
    MSG_WriteByte(msg, lastframe);

    int snapFlags = svs.snapFlagServerBit;
    if (client->rateDelayed) snapFlags |= SNAPFLAG_RATE_DELAYED;
    if (client->state != CS_ACTIVE) snapFlags |= SNAPFLAG_NOT_ACTIVE;
    MSG_WriteByte(msg, snapFlags);

    MSG_WriteByte(msg, frame->areabytes);
    MSG_WriteData(msg, frame->areabits, frame->areabytes);

    MSG_WriteDeltaPlayerstate(msg, oldframe ? &oldframe->ps : NULL, &frame->ps);
    SV_EmitPacketEntities(oldframe, frame, msg);

    // the loop stops at the end of the buffer: the count is an operator's number
    for (int i = 0; i < sv_padPackets->integer && !msg->overflowed; i++) MSG_WriteByte(msg, svc_nop);
}

// Qsort-style comparison. Two distinct slots holding one number mean an entity was listed twice.
static int SV_QsortEntityStates(const void *a, const void *b) {
    int ea = *(const int *)a, eb = *(const int *)b;
    if (ea == eb && a != b) Com_Error(ERR_DROP, "SV_QsortEntityStates: duplicated entity");
    if (ea < eb) return -1;
    return ea > eb;
}

// The list is ascending runs (one per portal view, then the rest of the main pass): a merge sort
// keeps the work small, never compares a slot with itself, and lets the comparison's error unwind
// through our own frames only.
static void SV_SortEntityNumbers(int *list, int count) {
    int i;
    for (i = 1; i < count; i++) {
        if (SV_QsortEntityStates(&list[i - 1], &list[i]) > 0) break;
    }
    if (i >= count) return;  // already in order

    static int scratch[MAX_SNAPSHOT_ENTITIES];
    int *src = list, *dst = scratch;
    for (int width = 1; width < count; width *= 2) {
        for (int lo = 0; lo < count; lo += 2 * width) {
            int mid = lo + width < count ? lo + width : count;
            int hi = lo + 2 * width < count ? lo + 2 * width : count;
            int a = lo, b = mid, k = lo;
            while (a < mid && b < hi) dst[k++] = SV_QsortEntityStates(&src[a], &src[b]) <= 0 ? src[a++] : src[b++];
            while (a < mid) dst[k++] = src[a++];
            while (b < hi) dst[k++] = src[b++];
        }
        int *t = src;
        src = dst;
        dst = t;
    }
    if (src != list) memcpy(list, src, sizeof(int) * (size_t)count);
}

// Every entity enters a snapshot once: the mark is set even when the list is full, which is also
// what ends the recursion through portals that see each other.
static void SV_AddEntToSnapshot(svEntity_t *svEnt, sharedEntity_t *gEnt, snapshotEntityNumbers_t *eNums) {
    if (svEnt->snapshotCounter == sv.snapshotCounter) return;
    svEnt->snapshotCounter = sv.snapshotCounter;
    if (eNums->numSnapshotEntities == MAX_SNAPSHOT_ENTITIES) return;
    eNums->snapshotEntities[eNums->numSnapshotEntities++] = gEnt->s.number;
}

static bool SV_ClusterVisible(const byte *pvs, int cluster) { return (pvs[cluster >> 3] & (1 << (cluster & 7))) != 0; }

// == the entities a pass of snapshots can show
// Every client's snapshot looks at every entity. One compact record per linked entity that some
// client may see, gathered once for all the clients of a pass of SV_SendClientMessages (nothing
// moves between them), keeps the walk for each client inside the cache; outside a pass, or once
// an entity was linked, unlinked or a client dropped (the module runs), it is gathered again.
typedef struct {
    sharedEntity_t *ent;
    svEntity_t *svEnt;
    int flags;
    int singleClient;
    int areanum, areanum2;
    int numClusters, lastCluster;
    int clusternums[MAX_ENT_CLUSTERS];
} snapshotCandidate_t;

static snapshotCandidate_t sv_candidates[MAX_GENTITIES];
static int sv_numCandidates;
static bool sv_inSendPass;      // SV_SendClientMessages is sending
static bool sv_candidatesValid;  // gathered in this pass, and nothing changed since

void SV_SnapshotWorldChanged(void) { sv_candidatesValid = false; }

static void SV_GatherCandidates(void) {
    sv_numCandidates = 0;
    byte *slot = (byte *)sv.gentities;
    for (int e = 0; e < sv.num_entities; e++, slot += sv.gentitySize) {
        sharedEntity_t *ent = (sharedEntity_t *)slot;
        if (!ent->r.linked || (ent->r.svFlags & SVF_NOCLIENT)) continue;
        if (ent->s.number != e) {
            Com_DPrintf("FIXING ENT->S.NUMBER!!!\n");
            ent->s.number = e;
        }
        svEntity_t *svEnt = &sv.svEntities[e];
        snapshotCandidate_t *c = &sv_candidates[sv_numCandidates++];
        c->ent = ent;
        c->svEnt = svEnt;
        c->flags = ent->r.svFlags;
        c->singleClient = ent->r.singleClient;
        c->areanum = svEnt->areanum;
        c->areanum2 = svEnt->areanum2;
        c->numClusters = svEnt->numClusters;
        c->lastCluster = svEnt->lastCluster;
        memcpy(c->clusternums, svEnt->clusternums, svEnt->numClusters * sizeof(int));
    }
    sv_candidatesValid = sv_inSendPass;
}

static bool SV_CandidateInPVS(const snapshotCandidate_t *c, const byte *pvs) {
    for (int i = 0; i < c->numClusters; i++) {
        if (SV_ClusterVisible(pvs, c->clusternums[i])) return true;
    }
    // it touched more clusters than were stored: the ones up to its last
    if (!c->numClusters || !c->lastCluster) return false;
    for (int n = c->clusternums[c->numClusters - 1]; n <= c->lastCluster; n++) {
        if (SV_ClusterVisible(pvs, n)) return true;
    }
    return false;
}

static void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, clientSnapshot_t *frame,
                                           snapshotEntityNumbers_t *eNums) {
    // the final messages of a shutdown may go out after the world is gone
    if (sv.state == SS_DEAD || !CM_NumInlineModels()) return;
    if (!sv_candidatesValid) SV_GatherCandidates();

    int leafnum = CM_PointLeafnum(origin);
    int clientarea = CM_LeafArea(leafnum);
    int clientcluster = CM_LeafCluster(leafnum);

    // a portal camera's areas are added to the viewer's: the bits are only ever set
    frame->areabytes = CM_WriteAreaBits(frame->areabits, clientarea);
    const byte *clientpvs = CM_ClusterPVS(clientcluster);
    int viewer = frame->ps.clientNum;

    // the cluster rows, cheaper than the area test, turn most entities away first
    int snapshotCounter = sv.snapshotCounter;
    const snapshotCandidate_t *last = sv_candidates + sv_numCandidates;
    for (const snapshotCandidate_t *c = sv_candidates; c < last; c++) {
        int flags = c->flags;
        if (flags & (SVF_SINGLECLIENT | SVF_NOTSINGLECLIENT | SVF_CLIENTMASK)) {
            if ((flags & SVF_SINGLECLIENT) && c->singleClient != viewer) continue;
            if ((flags & SVF_NOTSINGLECLIENT) && c->singleClient == viewer) continue;
            if (flags & SVF_CLIENTMASK) {
                if (viewer >= 32) Com_Error(ERR_DROP, "SVF_CLIENTMASK: cientNum > 32\n");
                if (~c->singleClient & (1 << viewer)) continue;
            }
        }

        svEntity_t *svEnt = c->svEnt;
        if (svEnt->snapshotCounter == snapshotCounter) continue;

        if (flags & SVF_BROADCAST) {
            SV_AddEntToSnapshot(svEnt, c->ent, eNums);
            continue;
        }

        if (!SV_CandidateInPVS(c, clientpvs)) continue;
        // doors may straddle two areas
        if (!CM_AreasConnected(clientarea, c->areanum) && !CM_AreasConnected(clientarea, c->areanum2)) continue;

        SV_AddEntToSnapshot(svEnt, c->ent, eNums);

        if (flags & SVF_PORTAL) {
            const sharedEntity_t *ent = c->ent;
            if (ent->s.generic1) {
                vec3_t dir;
                VectorSubtract(ent->s.origin, origin, dir);
                float range = (float)ent->s.generic1;
                if (VectorLengthSquared(dir) > range * range) continue;
            }
            SV_AddEntitiesVisibleFromPoint(ent->s.origin2, frame, eNums);
        }
    }
}

static void SV_BuildClientSnapshot(client_t *client) {
    snapshotEntityNumbers_t entityNumbers;
    entityNumbers.numSnapshotEntities = 0;

    sv.snapshotCounter++;

    clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    memset(frame->areabits, 0, sizeof(frame->areabits));
    frame->num_entities = 0;

    // nor is there anything to see before the game module has located its records
    if (!client->gentity || client->state == CS_ZOMBIE || !sv.gameClients) return;

    frame->ps = *SV_GameClientByNumber((int)(client - svs.clients));

    // the game module's number; its own entity is rebuilt from the player state, never sent
    int clientNum = frame->ps.clientNum;
    if (clientNum < 0 || clientNum >= MAX_GENTITIES) Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
    sv.svEntities[clientNum].snapshotCounter = sv.snapshotCounter;

    vec3_t org;
    VectorCopy(frame->ps.origin, org);
    org[2] += frame->ps.viewheight;

    SV_AddEntitiesVisibleFromPoint(org, frame, &entityNumbers);
    SV_SortEntityNumbers(entityNumbers.snapshotEntities, entityNumbers.numSnapshotEntities);

    // the client is told which areas it cannot see
    for (int i = 0; i < (int)sizeof(frame->areabits); i++) frame->areabits[i] ^= 0xff;

    frame->first_entity = svs.nextSnapshotEntities;
    ringCursor_t ring = SV_RingCursor(svs.nextSnapshotEntities, entityNumbers.numSnapshotEntities);
    for (int i = 0; i < entityNumbers.numSnapshotEntities; i++) {
        *SV_RingNext(&ring) = SV_GentityByNumber(entityNumbers.snapshotEntities[i])->s;
        svs.nextSnapshotEntities++;
        // the server frame restarts the level well before
        if (svs.nextSnapshotEntities >= 0x7ffffffe) Com_Error(ERR_FATAL, "svs.nextSnapshotEntities wrapped");
        frame->num_entities++;
    }
}

// == rate control and sending

// The client's rate within the operator's bounds, which are themselves at least 1000 when set.
int SV_BoundedRate(const client_t *client) {
    int rate = client->rate;
    if (sv_maxRate->integer) {
        if (sv_maxRate->integer < 1000) Cvar_Set("sv_maxRate", "1000");
        if (sv_maxRate->integer < rate) rate = sv_maxRate->integer;
    }
    if (sv_minRate->integer) {
        if (sv_minRate->integer < 1000) Cvar_Set("sv_minRate", "1000");
        if (sv_minRate->integer > rate) rate = sv_minRate->integer;
    }
    return rate;
}

int SV_RateMsec(client_t *client, int messageSize) {
    if (messageSize > MAX_RATE_MESSAGE) messageSize = MAX_RATE_MESSAGE;

    int rate = SV_BoundedRate(client);
    // a slot whose userinfo was never read has no rate yet: the slowest one a client may ask for
    if (rate < 1) rate = 1000;

    return (int)((messageSize + HEADER_RATE_BYTES) * 1000 / rate * com_timescale->value);
}

// The messages waiting behind the client's fragmented one; the queue is short by the limit.
static int SV_CountQueued(client_t *client) {
    int count = 0;
    for (const netchanBuffer_t *b = client->netchanQueue.head; b; b = b->next) count++;
    client->netchanQueued = count;
    return count;
}

void SV_SendMessageToClient(msg_t *msg, client_t *client) {
    // Each waiting message is a zone block of a whole message: a client that never lets its
    // fragments go out must not run the zone dry, which would end the server.
    if (client->netchan.unsentFragments && SV_CountQueued(client) >= MAX_QUEUED_MESSAGES) {
        SV_DropClient(client, "SV_SendMessageToClient: too many messages queued");
        return;
    }

    clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    frame->messageSize = msg->cursize;
    frame->messageSent = svs.time;
    frame->messageAcked = -1;

    SV_Netchan_Transmit(&client->netchan, &client->netchanQueue, msg, client->challenge,
                        client->lastClientCommandString);
    SV_CountQueued(client);

    float timescale = com_timescale->value;
    if (client->netchan.remoteAddress.type == NA_LOOPBACK ||
        (sv_lanForceRate->integer && Sys_AddressIsLAN(client->netchan.remoteAddress))) {
        int fps = sv_fps->integer > 0 ? sv_fps->integer : 10;  // the frame resets a lower value to 10
        client->nextSnapshotTime = svs.time + (int)(1000.0 / fps * timescale);
        return;
    }

    int rateMsec = SV_RateMsec(client, msg->cursize);
    if (rateMsec < client->snapshotMsec * timescale) {
        rateMsec = (int)(client->snapshotMsec * timescale);
        client->rateDelayed = false;
    } else {
        client->rateDelayed = true;
    }
    client->nextSnapshotTime = svs.time + (int)(rateMsec * timescale);

    // no pile of empty snapshots while connecting; a download keeps its pace
    if (client->state != CS_ACTIVE && !client->downloadName[0]) {
        int later = svs.time + (int)(1000 * timescale);
        if (client->nextSnapshotTime < later) client->nextSnapshotTime = later;
    }
}

void SV_SendClientSnapshot(client_t *client) {
    SV_BuildClientSnapshot(client);

    // bots read their snapshots directly
    if (client->gentity && (client->gentity->r.svFlags & SVF_BOT)) return;

    byte msg_buf[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, msg_buf, sizeof(msg_buf));
    // A message may overflow: the writers then drop what does not fit (the last write that did
    // may end at maxsize). END_ROOM keeps the finished message receivable.
    msg.maxsize = (int)sizeof(msg_buf) - END_ROOM;

    MSG_WriteLong(&msg, client->lastClientCommand);
    SV_UpdateServerCommandsToClient(client, &msg);
    SV_WriteSnapshotToClient(client, &msg);
    SV_WriteDownloadToClient(client, &msg);  // download blocks ride behind the snapshot

    if (msg.overflowed) {
        Com_Printf("WARNING: msg overflowed for %s\n", client->name);
        MSG_Clear(&msg);
    }
    msg.maxsize = (int)sizeof(msg_buf);

    SV_SendMessageToClient(&msg, client);
}

void SV_SendClientMessages(void) {
    if (!svs.clients) return;
    // an error that ends the pass ends the gathered records with it
    struct sendPass_t {
        sendPass_t() { sv_inSendPass = true, sv_candidatesValid = false; }
        ~sendPass_t() { sv_inSendPass = false, sv_candidatesValid = false; }
    } pass;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        client_t *c = &svs.clients[i];
        if (c->state == CS_FREE) continue;
        if (svs.time < c->nextSnapshotTime) continue;

        // a large message leaves a fragment at a time, paced by the rate
        if (c->netchan.unsentFragments) {
            c->nextSnapshotTime = svs.time + SV_RateMsec(c, c->netchan.unsentLength - c->netchan.unsentFragmentStart);
            SV_Netchan_TransmitNextFragment(&c->netchan, &c->netchanQueue, c->challenge, c->lastClientCommandString);
            SV_CountQueued(c);
            continue;
        }
        SV_SendClientSnapshot(c);
    }
}
