// What the server sends a client: its reliable commands, then snapshots of what it can see.
#include "server_local.h"

#include <limits.h>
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

static snapshotEntity_t *SV_RingNext(ringCursor_t *c) {
    snapshotEntity_t *e = &svs.snapshotEntities[c->slot];
    if (++c->slot == svs.numSnapshotEntities) c->slot = 0;
    c->left--;
    return e;
}

// Merges the base frame's entity list (none: empty) with the new one; both ascend. An entity
// whose two entries share a copy of its state is unchanged: nothing to write.
static void SV_EmitPacketEntities(const clientSnapshot_t *from, const clientSnapshot_t *to, msg_t *msg) {
    ringCursor_t oldc = SV_RingCursor(from ? from->first_entity : 0, from ? from->num_entities : 0);
    ringCursor_t newc = SV_RingCursor(to->first_entity, to->num_entities);
    const snapshotEntity_t *oldent = oldc.left ? SV_RingNext(&oldc) : NULL;
    const snapshotEntity_t *newent = newc.left ? SV_RingNext(&newc) : NULL;
    while (newent || oldent) {
        int newnum = newent ? newent->number : NO_ENTITY;
        int oldnum = oldent ? oldent->number : NO_ENTITY;
        if (newnum == oldnum) {
            if (oldent->state != newent->state) MSG_WriteDeltaEntity(msg, oldent->state, newent->state, false);
        } else if (newnum < oldnum) {
            MSG_WriteDeltaEntity(msg, &sv.svEntities[newnum].baseline, newent->state, true);
        } else {
            MSG_WriteDeltaEntity(msg, oldent->state, NULL, true);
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
// One compact record per linked entity that some client may see, gathered once for all the
// clients of a pass of SV_SendClientMessages (nothing moves between them); outside a pass, or once
// an entity was linked, unlinked or a client dropped (the module runs), it is gathered again.
// From the pass's second client on, the records are also filed under the clusters they stand in,
// so that each client walks only the lists of the clusters its row shows. What the flags decide
// per viewer, what stands in more clusters than were stored and what lies beyond the filed
// clusters is walked whole by every client; with a portal camera in the world every client walks
// all the records in order, as a camera's view joins the list where the camera is met.
typedef struct {
    sharedEntity_t *ent;
    svEntity_t *svEnt;
    int number;
    int flags;
    int singleClient;
    int areanum, areanum2;
    int numClusters, lastCluster;
    int clusternums[MAX_ENT_CLUSTERS];
} snapshotCandidate_t;

#define MAX_FILED_CLUSTERS 8192  // clusters with lists of their own; the rest are walked whole
#define VIEWER_FLAGS (SVF_SINGLECLIENT | SVF_NOTSINGLECLIENT | SVF_CLIENTMASK | SVF_BROADCAST)

static snapshotCandidate_t sv_candidates[MAX_GENTITIES];
static int sv_numCandidates;
static bool sv_inSendPass;      // SV_SendClientMessages is sending
static bool sv_candidatesValid;  // gathered in this pass, and nothing changed since
static bool sv_candidatesPortal;  // a portal among them: its camera's view joins in walk order
static int sv_candidateViews;     // main views walked since the gathering: the second files them
static bool sv_snapshotSharing = true;
// each filed cluster's candidates in ascending order: sv_clusterList[sv_clusterStart[c]...]
static int sv_filedClusters;
static int sv_clusterStart[MAX_FILED_CLUSTERS + 1];
typedef struct {
    short number;
    short areanum, areanum2;
} filedEntity_t;
static filedEntity_t sv_clusterList[MAX_GENTITIES * MAX_ENT_CLUSTERS];
static snapshotCandidate_t sv_wholeCandidates[MAX_GENTITIES];  // the records every viewer walks
static int sv_numWhole;

void SV_SnapshotWorldChanged(void) { sv_candidatesValid = false; }

// Each entity's latest copy in svs.snapshotStates, and the gathering that last looked at it: the
// frames of a pass that list an entity share one copy. Each is checked before it is used.
typedef struct {
    int index;  // running index
    int slot;   // its place in the ring
    int gathering;
} stateCopy_t;

static stateCopy_t sv_stateCopies[MAX_GENTITIES];
// Counts the gatherings; never reset with the server, so that no earlier copy passes for one of
// this gathering. Its wrap clears the copies' counts.
static int sv_gathering;

static void SV_NextGathering(void) {
    if (sv_gathering == INT_MAX) {
        memset(sv_stateCopies, 0, sizeof(sv_stateCopies));
        sv_gathering = 0;
    }
    sv_gathering++;
}

void SV_SetSnapshotSharing(bool on) {
    sv_snapshotSharing = on;
    sv_candidatesValid = false;
}

// Whether a candidate is filed under its clusters, and under which (each once).
static int SV_FiledClusters(const snapshotCandidate_t *c, int clusters[MAX_ENT_CLUSTERS]) {
    if ((c->flags & VIEWER_FLAGS) || c->lastCluster) return -1;
    int n = 0;
    for (int i = 0; i < c->numClusters; i++) {
        int cluster = c->clusternums[i];
        if (cluster < 0 || cluster >= sv_filedClusters) return -1;
        int k = 0;
        while (k < n && clusters[k] != cluster) k++;
        if (k == n) clusters[n++] = cluster;
    }
    return n;
}

static void SV_FileCandidates(void) {
    sv_filedClusters = CM_NumClusters() < MAX_FILED_CLUSTERS ? CM_NumClusters() : MAX_FILED_CLUSTERS;
    if (sv_filedClusters < 0) sv_filedClusters = 0;
    memset(sv_clusterStart, 0, sizeof(int) * (size_t)(sv_filedClusters + 1));
    sv_numWhole = 0;
    // (cluster, record) pairs in record order; each cluster's count goes into the slot after its
    // own, so that summed, a slot holds where its cluster's list starts
    static int pairs[MAX_GENTITIES * MAX_ENT_CLUSTERS][2];
    int numPairs = 0;
    for (int i = 0; i < sv_numCandidates; i++) {
        int clusters[MAX_ENT_CLUSTERS];
        int n = SV_FiledClusters(&sv_candidates[i], clusters);
        if (n < 0) sv_wholeCandidates[sv_numWhole++] = sv_candidates[i];
        for (int k = 0; k < n; k++) {
            sv_clusterStart[clusters[k] + 1]++;
            pairs[numPairs][0] = clusters[k];
            pairs[numPairs++][1] = i;
        }
    }
    for (int c = 0; c < sv_filedClusters; c++) sv_clusterStart[c + 1] += sv_clusterStart[c];
    static int fill[MAX_FILED_CLUSTERS];
    memcpy(fill, sv_clusterStart, sizeof(int) * (size_t)sv_filedClusters);
    for (int p = 0; p < numPairs; p++) {
        const snapshotCandidate_t *c = &sv_candidates[pairs[p][1]];
        filedEntity_t f = {(short)c->number, (short)c->areanum, (short)c->areanum2};
        sv_clusterList[fill[pairs[p][0]]++] = f;
    }
}

static void SV_GatherCandidates(void) {
    sv_numCandidates = 0;
    sv_candidatesPortal = false;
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
        c->number = e;
        c->flags = ent->r.svFlags;
        c->singleClient = ent->r.singleClient;
        c->areanum = svEnt->areanum;
        c->areanum2 = svEnt->areanum2;
        c->numClusters = svEnt->numClusters;
        c->lastCluster = svEnt->lastCluster;
        memcpy(c->clusternums, svEnt->clusternums, svEnt->numClusters * sizeof(int));
        if (c->flags & SVF_PORTAL) sv_candidatesPortal = true;
    }
    sv_candidateViews = 0;
    SV_NextGathering();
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
                                           snapshotEntityNumbers_t *eNums, bool mainView);

// Walks records in their order; a portal's camera view joins the list where the portal is met.
static void SV_AddCandidates(const snapshotCandidate_t *c, const snapshotCandidate_t *last, const vec3_t origin,
                             const byte *clientpvs, int clientarea, clientSnapshot_t *frame,
                             snapshotEntityNumbers_t *eNums) {
    int viewer = frame->ps.clientNum;
    int snapshotCounter = sv.snapshotCounter;
    for (; c < last; c++) {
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

        // the cluster rows, cheaper than the area test, turn most entities away first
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
            SV_AddEntitiesVisibleFromPoint(ent->s.origin2, frame, eNums, false);
        }
    }
}

static void SV_AddBit(uint32_t *bits, int n) { bits[n >> 5] |= 1u << (n & 31); }

#define AREA_ANSWERS 256  // areas whose connection to the viewer's a view keeps: a map has few

// Whether the viewer's area reaches an area, each asked once a view.
static bool SV_AreaConnected(signed char *answers, int clientarea, int area) {
    if (area < 0 || area >= AREA_ANSWERS) return CM_AreasConnected(clientarea, area);
    if (answers[area] < 0) answers[area] = CM_AreasConnected(clientarea, area);
    return answers[area] != 0;
}

// The main view of a world without portal cameras, by the clusters its row shows. The list is
// the one the walk of every record makes, in ascending order; false when that walk is cheaper.
static bool SV_AddFiledEntities(const vec3_t origin, const byte *pvs, int clientarea, clientSnapshot_t *frame,
                                snapshotEntityNumbers_t *eNums) {
    static int visible[MAX_FILED_CLUSTERS];
    int numVisible = 0, cost = sv_numWhole;
    for (int b = 0; b < (sv_filedClusters + 7) >> 3; b++) {
        for (int bits = pvs[b]; bits; bits &= bits - 1) {
            int cluster = b * 8 + __builtin_ctz((unsigned)bits);
            if (cluster >= sv_filedClusters) break;
            visible[numVisible++] = cluster;
            cost += sv_clusterStart[cluster + 1] - sv_clusterStart[cluster];
        }
    }
    if (cost >= sv_numCandidates) return false;

    // the records walked whole first; then each filed one once, whichever of its clusters comes
    // first (the viewer's own entity, the one marked yet, is none of them)
    uint32_t tested[MAX_GENTITIES / 32], added[MAX_GENTITIES / 32];
    memset(tested, 0, sizeof(tested));
    memset(added, 0, sizeof(added));
    signed char connected[AREA_ANSWERS];
    memset(connected, -1, sizeof(connected));
    SV_AddCandidates(sv_wholeCandidates, sv_wholeCandidates + sv_numWhole, origin, pvs, clientarea, frame, eNums);
    for (int i = 0; i < eNums->numSnapshotEntities; i++) SV_AddBit(added, eNums->snapshotEntities[i]);
    SV_AddBit(tested, frame->ps.clientNum);
    for (int v = 0; v < numVisible; v++) {
        const filedEntity_t *f = sv_clusterList + sv_clusterStart[visible[v]];
        const filedEntity_t *end = sv_clusterList + sv_clusterStart[visible[v] + 1];
        for (; f < end; f++) {
            uint32_t bit = 1u << (f->number & 31);
            uint32_t *word = &tested[f->number >> 5];
            if (*word & bit) continue;
            *word |= bit;
            // filed records carry no viewer flags and are in the row: the areas decide
            if (SV_AreaConnected(connected, clientarea, f->areanum) ||
                SV_AreaConnected(connected, clientarea, f->areanum2)) {
                added[f->number >> 5] |= bit;
            }
        }
    }
    // nothing below reads the marks of the filed ones: without cameras they end no recursion
    eNums->numSnapshotEntities = 0;
    for (int w = 0; w < MAX_GENTITIES / 32; w++) {
        for (uint32_t bits = added[w]; bits; bits &= bits - 1) {
            if (eNums->numSnapshotEntities == MAX_SNAPSHOT_ENTITIES) break;
            eNums->snapshotEntities[eNums->numSnapshotEntities++] = w * 32 + __builtin_ctz(bits);
        }
    }
    return true;
}

static void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, clientSnapshot_t *frame,
                                           snapshotEntityNumbers_t *eNums, bool mainView) {
    // the final messages of a shutdown may go out after the world is gone
    if (sv.state == SS_DEAD || !CM_NumInlineModels()) return;
    if (!sv_candidatesValid) SV_GatherCandidates();

    int leafnum = CM_PointLeafnum(origin);
    int clientarea = CM_LeafArea(leafnum);
    int clientcluster = CM_LeafCluster(leafnum);

    // a portal camera's areas are added to the viewer's: the bits are only ever set
    frame->areabytes = CM_WriteAreaBits(frame->areabits, clientarea);
    const byte *clientpvs = CM_ClusterPVS(clientcluster);

    // filing pays from the second client of a pass on
    if (mainView && sv_snapshotSharing && !sv_candidatesPortal && ++sv_candidateViews >= 2) {
        if (sv_candidateViews == 2) SV_FileCandidates();
        if (SV_AddFiledEntities(origin, clientpvs, clientarea, frame, eNums)) return;
    }
    SV_AddCandidates(sv_candidates, sv_candidates + sv_numCandidates, origin, clientpvs, clientarea, frame, eNums);
}

// The copy of an entity's state for the entry being made. A copy of this gathering serves as it
// is; an older one while it holds the same state and is young enough to outlive the entry.
static const entityState_t *SV_SnapshotState(int number) {
    stateCopy_t *sc = &sv_stateCopies[number];
    int age = svs.nextSnapshotStates - sc->index;
    if (sv_snapshotSharing && age > 0 && age <= svs.numSnapshotStates - svs.numSnapshotEntities && sc->index >= 0 &&
        (unsigned)sc->slot < (unsigned)svs.numSnapshotStates) {
        const entityState_t *copy = &svs.snapshotStates[sc->slot];
        if (sc->gathering == sv_gathering) return copy;
        if (!memcmp(copy, &SV_GentityByNumber(number)->s, sizeof(*copy))) {
            sc->gathering = sv_gathering;
            return copy;
        }
    }
    // the slot follows the running index without a division: it is reset with it
    if (!svs.nextSnapshotStates || svs.nextStateSlot >= svs.numSnapshotStates) {
        svs.nextStateSlot = svs.nextSnapshotStates % svs.numSnapshotStates;
    }
    sc->index = svs.nextSnapshotStates++;
    sc->slot = svs.nextStateSlot++;
    sc->gathering = sv_gathering;
    entityState_t *fresh = &svs.snapshotStates[sc->slot];
    *fresh = SV_GentityByNumber(number)->s;
    return fresh;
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

    SV_AddEntitiesVisibleFromPoint(org, frame, &entityNumbers, true);
    SV_SortEntityNumbers(entityNumbers.snapshotEntities, entityNumbers.numSnapshotEntities);

    // the client is told which areas it cannot see
    for (int i = 0; i < (int)sizeof(frame->areabits); i++) frame->areabits[i] ^= 0xff;

    frame->first_entity = svs.nextSnapshotEntities;
    ringCursor_t ring = SV_RingCursor(svs.nextSnapshotEntities, entityNumbers.numSnapshotEntities);
    for (int i = 0; i < entityNumbers.numSnapshotEntities; i++) {
        snapshotEntity_t *entry = SV_RingNext(&ring);
        entry->number = entityNumbers.snapshotEntities[i];
        entry->state = SV_SnapshotState(entry->number);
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

// The queue is short by the limit.
int SV_CountQueued(client_t *client) {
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
            SV_Netchan_TransmitNextFragment(&c->netchan, &c->netchanQueue, c->challenge);
            SV_CountQueued(c);
            continue;
        }
        SV_SendClientSnapshot(c);
    }
}
