// Snapshots and rate control (server/sv_snapshot.cpp) in a world of 32 leaves in a row, one
// cluster per leaf and two areas: which entities each client is sent, the delta base, the rate
// and the pacing, the send queue's limit and the full buffer, every message read back as a
// client reads it.
#include "tests/collision/cm_fixture.h"
#include "tests/server/sv_fixture.h"
#include "tests/support/sys_net.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

const int NUM_ENTS = 256;
const int NUM_CLIENTS = 4;
const int CHALLENGE = 0x5a17;
const int LEAVES = 32;

struct testEntity_t {
    sharedEntity_t e;
    int gameOnly[3];  // the module's own fields: the stride is not the head's
};

testEntity_t ents[NUM_ENTS];
playerState_t players[NUM_CLIENTS];
int visReach = 2;  // cluster r sees cluster c when |r - c| <= visReach

sharedEntity_t *Ent(int n) { return &ents[n].e; }

// A floor along x, split into 32 leaves across x; leaves 0..15 (x > 0) are area 0, the rest area 1.
bwMapSpec_t RowPlan(void) {
    bwMapSpec_t plan;
    plan.shaders = CMT_Shaders();
    plan.brushes = {CMT_Box(-2048, -64, -64, 2048, 64, 0)};
    plan.treeDepth = 5;
    plan.diagonalNode = false;
    plan.assign = [](int leaf, int *cluster, int *area) {
        *cluster = leaf;
        *area = leaf < 16 ? 0 : 1;
    };
    plan.visible.assign(LEAVES, std::vector<bool>(LEAVES, false));
    for (int r = 0; r < LEAVES; r++) {
        for (int c = 0; c < LEAVES; c++) plan.visible[r][c] = abs(r - c) <= visReach;
    }
    return plan;
}

// What a client reads from one server message.
struct snapRead_t {
    int sequence = 0;
    int reliableAck = 0;
    std::vector<std::pair<int, std::string>> commands;
    bool hasSnap = false;
    int serverTime = 0, delta = -1, flags = 0;
    std::vector<int> areabits;
    playerState_t ps;
    std::map<int, entityState_t> ents;
    std::vector<int> written;  // entity numbers in the order the message names them
    int nops = 0;
    bool ended = false;      // svc_end read
    bool pastEnd = false;    // the reader ran off the message
    int bytes = 0;
};

struct rxClient_t {
    netchan_t chan;
    std::map<int, snapRead_t> snaps;  // by message sequence, the client's ring of received snapshots
};

rxClient_t rx[NUM_CLIENTS];
char rxRing[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];  // the client's own commands: none
std::vector<sysNetPacket_t> pending;

class SvSnapshotTest : public ::testing::Test {
protected:
    float leafLo[LEAVES], leafHi[LEAVES];

    void SetUp() override {
        SVT_Start(NUM_CLIENTS);
        Load();
        Cvar_Set("sv_padPackets", "0");
        Cvar_Set("sv_maxRate", "0");
        Cvar_Set("sv_minRate", "0");
        Cvar_Set("sv_fps", "20");
        Cvar_Set("sv_lanForceRate", "1");
        Cvar_Set("timescale", "1");
        Cvar_Set("developer", "0");
        pending.clear();
        Sys_NetStubTakePackets();
        netadr_t from;
        byte buf[MAX_MSGLEN];
        msg_t m;
        MSG_Init(&m, buf, sizeof(buf));
        while (NET_GetLoopPacket(NS_CLIENT, &from, &m)) {}
        Sys_StubTakeOutput();
    }

    void TearDown() override {
        for (int i = 0; svs.clients && i < NUM_CLIENTS; i++) {
            svs.clients[i].state = CS_FREE;
            svs.clients[i].gentity = NULL;
        }
        SV_Shutdown("test");
        Cvar_Set("developer", "0");
        visReach = 2;
    }

    void Load(void) {
        CMT_Load(RowPlan());
        svs.numSnapshotEntities = SV_NumSnapshotEntities(sv_maxclients->integer);
        SV_AllocSnapshotEntities();
        memset(sv.svEntities, 0, sizeof(sv.svEntities));
        sv.state = SS_GAME;
        sv.time = 5000;
        svs.time = 100000;
        memset(ents, 0, sizeof(ents));
        memset(players, 0, sizeof(players));
        for (int i = 0; i < NUM_ENTS; i++) {
            Ent(i)->s.number = i;
            Ent(i)->r.ownerNum = ENTITYNUM_NONE;
        }
        SV_LocateGameData(Ent(0), NUM_ENTS, sizeof(testEntity_t), players, sizeof(playerState_t));
        SV_ClearWorld();

        for (int l = 0; l < LEAVES; l++) {
            leafLo[l] = 1e9f;
            leafHi[l] = -1e9f;
        }
        for (float x = -2040; x <= 2040; x += 4) {
            vec3_t p = {x, 0, 16};
            int leaf = CM_PointLeafnum(p);
            ASSERT_TRUE(leaf >= 0 && leaf < LEAVES) << x;
            leafLo[leaf] = std::min(leafLo[leaf], x);
            leafHi[leaf] = std::max(leafHi[leaf], x);
        }
        for (int l = 0; l < LEAVES; l++) {
            ASSERT_LT(leafLo[l], leafHi[l]) << l;
            ASSERT_EQ(l, CM_LeafCluster(CM_PointLeafnum(Point(l))));
        }
        Sys_StubTakeOutput();
    }

    // Every field but the number set to a value of its own: the costliest entity to send.
    static void Fill(sharedEntity_t *e, int seed) {
        uint32_t *w = (uint32_t *)&e->s;
        for (int k = 1; k < (int)(sizeof(entityState_t) / 4); k++) w[k] = 0x12345679u * (uint32_t)(k + seed);
    }

    float LeafX(int leaf) const { return 0.5f * (leafLo[leaf] + leafHi[leaf]); }
    const float *Point(int leaf) const {
        static vec3_t p;
        VectorSet(p, LeafX(leaf), 0, 16);
        return p;
    }

    // An entity of half size 4 in the middle of a leaf, linked, with some state to send.
    sharedEntity_t *Box(int n, int leaf, int svFlags = 0) {
        sharedEntity_t *e = Ent(n);
        VectorSet(e->r.currentOrigin, LeafX(leaf), 0, 16);
        VectorCopy(e->r.currentOrigin, e->s.origin);
        VectorCopy(e->r.currentOrigin, e->s.pos.trBase);
        VectorSet(e->r.mins, -4, -4, -4);
        VectorSet(e->r.maxs, 4, 4, 4);
        e->r.contents = CONTENTS_BODY;
        e->r.svFlags = svFlags;
        e->s.modelindex = n & 255;
        e->s.eType = 1;
        SV_LinkEntity(e);
        return e;
    }

    // An entity reaching from the middle of leaf a to the middle of leaf b (a < b: x falls).
    sharedEntity_t *Span(int n, int a, int b) {
        sharedEntity_t *e = Ent(n);
        float hi = LeafX(a), lo = LeafX(b);
        VectorSet(e->r.currentOrigin, 0.5f * (hi + lo), 0, 16);
        VectorCopy(e->r.currentOrigin, e->s.origin);
        VectorSet(e->r.mins, -0.5f * (hi - lo), -4, -4);
        VectorSet(e->r.maxs, 0.5f * (hi - lo), 4, 4);
        e->r.contents = CONTENTS_BODY;
        e->s.modelindex = n & 255;
        SV_LinkEntity(e);
        return e;
    }

    // An active client standing in a leaf, with its own entity there and a channel to read.
    client_t *Viewer(int slot, int leaf, netadrtype_t type = NA_IP, int ipFirst = 192) {
        client_t *cl = SVT_Client(slot, CS_ACTIVE, type);
        netadr_t adr;
        memset(&adr, 0, sizeof(adr));
        adr.type = type;
        if (type == NA_IP) {
            adr.ip[0] = (byte)ipFirst;
            adr.ip[1] = 0;
            adr.ip[2] = 2;
            adr.ip[3] = (byte)(slot + 1);
            adr.port = (uint16_t)(27960 + slot);
        }
        Netchan_Setup(NS_SERVER, &cl->netchan, adr, slot);
        SV_Netchan_ClearQueue(&cl->netchanQueue);
        Netchan_Setup(NS_CLIENT, &rx[slot].chan, adr, slot);
        rx[slot].snaps.clear();
        cl->challenge = CHALLENGE;
        cl->rate = 25000;
        cl->snapshotMsec = 50;
        cl->deltaMessage = -1;
        cl->nextSnapshotTime = -1;
        cl->rateDelayed = false;
        Com_sprintf(cl->name, sizeof(cl->name), "viewer%d", slot);
        cl->gentity = Ent(slot);
        Box(slot, leaf);
        players[slot].clientNum = slot;
        VectorCopy(Point(leaf), players[slot].origin);
        players[slot].origin[2] -= 8;
        players[slot].viewheight = 8;
        players[slot].commandTime = 4321;
        return cl;
    }

    // The messages the client in slot has been sent since the last call, fragments completed.
    std::vector<snapRead_t> Receive(int slot) {
        std::vector<snapRead_t> out;
        static byte buf[MAX_MSGLEN];  // a client's own message buffer
        for (const std::string &p : Payloads(slot)) {
            memcpy(buf, p.data(), p.size());
            msg_t m;
            MSG_Init(&m, buf, sizeof(buf));
            m.cursize = (int)p.size();
            MSG_Bitstream(&m);
            out.push_back(Parse(&m, &rx[slot]));
        }
        return out;
    }

    // The same messages as bytes, as the client's channel hands them on.
    std::vector<std::string> Payloads(int slot) {
        client_t *cl = &svs.clients[slot];
        while (cl->netchan.unsentFragments) {
            SV_Netchan_TransmitNextFragment(&cl->netchan, &cl->netchanQueue, cl->challenge);
        }
        for (sysNetPacket_t &p : Sys_NetStubTakePackets()) pending.push_back(p);

        std::vector<std::string> packets;
        if (cl->netchan.remoteAddress.type == NA_LOOPBACK) {
            netadr_t from;
            static byte loop[MAX_MSGLEN];
            msg_t m;
            MSG_Init(&m, loop, sizeof(loop));
            while (NET_GetLoopPacket(NS_CLIENT, &from, &m)) packets.push_back(std::string((char *)loop, m.cursize));
        } else {
            std::vector<sysNetPacket_t> rest;
            for (sysNetPacket_t &p : pending) {
                if (NET_CompareAdr(p.to, cl->netchan.remoteAddress)) {
                    packets.push_back(p.data);
                } else {
                    rest.push_back(p);
                }
            }
            pending.swap(rest);
        }

        std::vector<std::string> out;
        static byte buf[MAX_MSGLEN];
        for (const std::string &p : packets) {
            memcpy(buf, p.data(), p.size());
            msg_t m;
            MSG_Init(&m, buf, sizeof(buf));
            m.cursize = (int)p.size();
            if (!CL_Netchan_Process(&rx[slot].chan, &m, CHALLENGE, rxRing)) continue;
            out.push_back(std::string((char *)buf + m.readcount, (size_t)(m.cursize - m.readcount)));
        }
        return out;
    }

    // Sends what remains of the client's message and throws away what it was sent.
    void Drain(int slot) {
        client_t *cl = &svs.clients[slot];
        while (cl->netchan.unsentFragments) {
            SV_Netchan_TransmitNextFragment(&cl->netchan, &cl->netchanQueue, cl->challenge);
        }
        Sys_NetStubTakePackets();
        pending.clear();
        netadr_t from;
        static byte loop[MAX_MSGLEN];
        msg_t m;
        MSG_Init(&m, loop, sizeof(loop));
        while (NET_GetLoopPacket(NS_CLIENT, &from, &m)) {}
    }

    snapRead_t Parse(msg_t *m, rxClient_t *c) {
        snapRead_t s;
        memset(&s.ps, 0, sizeof(s.ps));
        s.sequence = c->chan.incomingSequence;
        s.bytes = m->cursize;
        s.reliableAck = MSG_ReadLong(m);
        while (m->readcount <= m->cursize) {
            int op = MSG_ReadByte(m);
            if (op == svc_end) {
                s.ended = true;
                break;
            } else if (op == svc_nop) {
                s.nops++;
            } else if (op == svc_serverCommand) {
                int n = MSG_ReadLong(m);
                s.commands.push_back({n, MSG_ReadString(m)});
            } else if (op == svc_snapshot) {
                ParseSnapshot(m, c, &s);
            } else {
                ADD_FAILURE() << "bad op " << op;
                break;
            }
        }
        s.pastEnd = m->readcount > m->cursize;
        if (s.hasSnap) c->snaps[s.sequence] = s;
        return s;
    }

    void ParseSnapshot(msg_t *m, rxClient_t *c, snapRead_t *s) {
        s->hasSnap = true;
        s->serverTime = MSG_ReadLong(m);
        s->delta = MSG_ReadByte(m);
        s->flags = MSG_ReadByte(m);
        int n = MSG_ReadByte(m);
        EXPECT_LE(n, 32);
        for (int i = 0; i < n && i < 32; i++) s->areabits.push_back(MSG_ReadByte(m));
        const snapRead_t *base = NULL;
        if (s->delta) {
            auto it = c->snaps.find(s->sequence - s->delta);
            if (it == c->snaps.end()) {
                ADD_FAILURE() << "delta against a message the client never had: " << s->sequence - s->delta;
            } else {
                base = &it->second;
            }
        }
        MSG_ReadDeltaPlayerstate(m, base ? &base->ps : NULL, &s->ps);
        if (base) s->ents = base->ents;
        for (;;) {
            int num = MSG_ReadBits(m, GENTITYNUM_BITS);
            if (num == ENTITYNUM_NONE || m->readcount > m->cursize) break;
            s->written.push_back(num);
            entityState_t from = s->ents.count(num) ? s->ents[num] : sv.svEntities[num].baseline;
            entityState_t to;
            MSG_ReadDeltaEntity(m, &from, &to, num);
            if (to.number == ENTITYNUM_NONE) {
                EXPECT_TRUE(s->ents.count(num)) << "removal of an entity the client did not have: " << num;
                s->ents.erase(num);
            } else {
                s->ents[num] = to;
            }
        }
    }

    // One snapshot to the client in slot, read back.
    snapRead_t Snap(int slot) {
        SV_SendClientSnapshot(&svs.clients[slot]);
        std::vector<snapRead_t> got = Receive(slot);
        EXPECT_EQ(1u, got.size());
        if (got.empty()) return snapRead_t();
        EXPECT_TRUE(got.back().ended);
        EXPECT_FALSE(got.back().pastEnd);
        EXPECT_TRUE(got.back().hasSnap);
        return got.back();
    }

    static std::set<int> Numbers(const snapRead_t &s) {
        std::set<int> out;
        for (const auto &e : s.ents) out.insert(e.first);
        return out;
    }

    // The entity numbers of the frame the server built for message sequence.
    static std::vector<int> FrameNumbers(const client_t *cl, int sequence) {
        const clientSnapshot_t *f = &cl->frames[sequence & PACKET_MASK];
        std::vector<int> out;
        for (int i = 0; i < f->num_entities; i++)
            out.push_back(svs.snapshotEntities[(f->first_entity + i) % svs.numSnapshotEntities].number);
        return out;
    }

    // What the client holds equals what the game module has now, field by field.
    static void ExpectCurrent(const snapRead_t &s, int slot) {
        EXPECT_EQ(0, memcmp(&players[slot], &s.ps, sizeof(playerState_t)));
        for (const auto &e : s.ents) {
            EXPECT_EQ(0, memcmp(&Ent(e.first)->s, &e.second, sizeof(entityState_t))) << "entity " << e.first;
        }
    }
};

// == which entities a client is sent

TEST_F(SvSnapshotTest, EntitySetsFollowFlagsVisibilityAndAreas) {
    client_t *cl = Viewer(0, 8);
    Viewer(1, 9);  // a second client: its entity is an ordinary entity for client 0
    Box(10, 8);   // same cluster
    Box(11, 10);  // two clusters away: visible
    Box(12, 11);  // three: not
    Box(13, 8, SVF_NOCLIENT);
    Box(14, 8, SVF_SINGLECLIENT)->r.singleClient = 0;
    Box(15, 8, SVF_SINGLECLIENT)->r.singleClient = 1;
    Box(16, 8, SVF_NOTSINGLECLIENT)->r.singleClient = 0;
    Box(17, 8, SVF_NOTSINGLECLIENT)->r.singleClient = 1;
    Box(18, 8, SVF_CLIENTMASK)->r.singleClient = 0x5;
    Box(19, 8, SVF_CLIENTMASK)->r.singleClient = 0x6;
    Box(20, 30, SVF_BROADCAST);  // far away, in the other area
    Box(21, 8)->r.linked = 0;    // not linked
    Box(22, 11);                 // seen by client 1 only

    snapRead_t s = Snap(0);
    EXPECT_EQ((std::set<int>{1, 10, 11, 14, 17, 18, 20}), Numbers(s));
    ExpectCurrent(s, 0);
    EXPECT_EQ(0, s.delta);
    // the client's own entity (0) is never listed, nor are the left-out ones in the pool
    EXPECT_EQ((std::vector<int>{1, 10, 11, 14, 17, 18, 20}), FrameNumbers(cl, s.sequence));

    snapRead_t s1 = Snap(1);
    EXPECT_EQ((std::set<int>{0, 10, 11, 12, 15, 16, 19, 20, 22}), Numbers(s1));
    ExpectCurrent(s1, 1);
}

TEST_F(SvSnapshotTest, AreaPortalsGateWhatTheClusterRowsAllow) {
    Viewer(0, 15);  // area 0, sees clusters 13..17
    Box(10, 16);    // area 1
    Box(11, 17);    // area 1
    Box(12, 14);    // area 0
    Span(13, 15, 16);  // straddles both areas: two area numbers
    ASSERT_EQ(0, sv.svEntities[13].areanum);
    ASSERT_EQ(1, sv.svEntities[13].areanum2);

    snapRead_t closed = Snap(0);
    EXPECT_EQ((std::set<int>{12, 13}), Numbers(closed));
    ASSERT_EQ(1u, closed.areabits.size());
    EXPECT_EQ(0xfe, closed.areabits[0]);  // the mask names the areas the client cannot see

    CM_AdjustAreaPortalState(0, 1, 1);
    snapRead_t open = Snap(0);
    EXPECT_EQ((std::set<int>{10, 11, 12, 13}), Numbers(open));
    EXPECT_EQ(0xfc, open.areabits[0]);
    CM_AdjustAreaPortalState(0, 1, 0);

    // from the other side, the straddler is found by its second area
    Viewer(1, 17);
    EXPECT_EQ((std::set<int>{10, 11, 13}), Numbers(Snap(1)));
}

TEST_F(SvSnapshotTest, EntitiesOfManyClustersAreScannedUpToTheirLastCluster) {
    // leaves are walked from high x down, so the first 16 of a long entity are its lowest leaves
    struct {
        int a, b, viewer;
        bool sent;
    } cases[] = {
        {0, 31, 3, true},    // a stored cluster
        {0, 31, 25, true},   // only clusters beyond the stored ones are visible
        {0, 20, 22, true},   // only the last cluster (20) is visible
        {0, 20, 23, false},  // nothing up to the last cluster is visible
        {0, 15, 18, false},  // exactly 16 clusters: the last one is the last stored
        {0, 15, 17, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << ".." << c.b << " from " << c.viewer);
        Load();
        CM_AdjustAreaPortalState(0, 1, 1);  // the clusters decide alone
        Viewer(0, c.viewer);
        Span(40, c.a, c.b);
        const svEntity_t *se = &sv.svEntities[40];
        ASSERT_EQ(16, se->numClusters);
        ASSERT_EQ(15, se->clusternums[15]);
        EXPECT_EQ(c.b, se->lastCluster);
        EXPECT_EQ(c.sent, Numbers(Snap(0)).count(40) == 1);
    }
}

TEST_F(SvSnapshotTest, PortalsAddWhatTheirCameraSeesWithinRange) {
    client_t *cl = Viewer(0, 4);
    sharedEntity_t *portal = Box(30, 5, SVF_PORTAL);
    VectorCopy(Point(28), portal->s.origin2);
    Box(31, 27);   // near the camera, in area 1
    Box(32, 24);   // out of the camera's sight
    Box(33, 3);    // near the viewer
    Box(29, 26);   // a lower number than the portal, found through it

    snapRead_t s = Snap(0);
    EXPECT_EQ((std::set<int>{29, 30, 31, 33}), Numbers(s));
    // listed in ascending order although the camera's were gathered in the middle of the pass
    EXPECT_EQ((std::vector<int>{29, 30, 31, 33}), FrameNumbers(cl, s.sequence));
    EXPECT_EQ((std::vector<int>{29, 30, 31, 33}), s.written);
    EXPECT_EQ(0xfc, s.areabits[0]);  // the camera's area is added to the viewer's

    // generic1: the camera works only within that distance of the viewer
    float dist = LeafX(4) - LeafX(5);
    portal->s.generic1 = (int)fabsf(dist) + 1;
    EXPECT_EQ((std::set<int>{29, 30, 31, 33}), Numbers(Snap(0)));
    portal->s.generic1 = (int)fabsf(dist) - 1;
    EXPECT_EQ((std::set<int>{30, 33}), Numbers(Snap(0)));
}

TEST_F(SvSnapshotTest, PortalsThatSeeEachOtherEndTheirRecursion) {
    Viewer(0, 2);
    // two portals showing each other's place, and a chain of portals each showing the next
    sharedEntity_t *a = Box(10, 2, SVF_PORTAL);
    sharedEntity_t *b = Box(11, 28, SVF_PORTAL);
    VectorCopy(Point(28), a->s.origin2);
    VectorCopy(Point(2), b->s.origin2);
    for (int i = 0; i < 100; i++) {
        sharedEntity_t *p = Box(100 + i, 14, SVF_PORTAL);
        VectorCopy(Point(14), p->s.origin2);
    }
    Box(12, 14);
    sharedEntity_t *c = Box(13, 28, SVF_PORTAL);
    VectorCopy(Point(14), c->s.origin2);

    snapRead_t s = Snap(0);
    std::set<int> want = {10, 11, 12, 13};
    for (int i = 0; i < 100; i++) want.insert(100 + i);
    EXPECT_EQ(want, Numbers(s));
    EXPECT_TRUE(std::is_sorted(s.written.begin(), s.written.end()));
}

TEST_F(SvSnapshotTest, GameNumbersAreCheckedAndMended) {
    Viewer(0, 8);
    Box(10, 8)->s.number = 77;  // the module broke its number: mended and sent under the slot's
    Cvar_Set("developer", "1");
    snapRead_t s = Snap(0);
    EXPECT_EQ(10, Ent(10)->s.number);
    EXPECT_EQ((std::set<int>{10}), Numbers(s));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("FIXING ENT->S.NUMBER!!!\n"));
    Cvar_Set("developer", "0");

    // a player state naming no entity, and a client mask for a client it cannot hold
    for (int bad : {-1, MAX_GENTITIES, 0x7fffffff}) {
        SVT_Start(NUM_CLIENTS);
        Load();
        Viewer(0, 8);
        players[0].clientNum = bad;
        EXPECT_EQ("SV_SvEntityForGentity: bad gEnt", Test_DropText([] { SV_SendClientSnapshot(&svs.clients[0]); }));
    }
    SVT_Start(NUM_CLIENTS);
    Load();
    Viewer(0, 8);
    players[0].clientNum = 40;
    Box(10, 8, SVF_CLIENTMASK)->r.singleClient = -1;
    EXPECT_EQ("SVF_CLIENTMASK: cientNum > 32\n", Test_DropText([] { SV_SendClientSnapshot(&svs.clients[0]); }));
    SVT_Start(NUM_CLIENTS);
    Load();
}

TEST_F(SvSnapshotTest, EveryEntityButTheViewersFitsOneSnapshot) {
    // the game's whole table visible: all of it but the viewer's own, in order, each once
    client_t *cl = Viewer(0, 8);
    static testEntity_t many[MAX_GENTITIES];
    memset(many, 0, sizeof(many));
    for (int i = 0; i < MAX_GENTITIES; i++) many[i].e.s.number = i;
    SV_LocateGameData(&many[0].e, MAX_GENTITIES, sizeof(testEntity_t), players, sizeof(playerState_t));
    cl->gentity = &many[0].e;
    for (int i = 0; i < MAX_GENTITIES; i++) {
        many[i].e.r.svFlags = SVF_BROADCAST;
        many[i].e.r.linked = 1;
    }
    svs.nextSnapshotEntities = 0;
    SV_SendClientSnapshot(cl);
    std::vector<int> nums = FrameNumbers(cl, 1);
    ASSERT_EQ(MAX_GENTITIES - 1u, nums.size());  // every one but the client's own
    EXPECT_EQ(1, nums.front());
    EXPECT_EQ(MAX_GENTITIES - 1, nums.back());
    Drain(0);
    SV_LocateGameData(Ent(0), NUM_ENTS, sizeof(testEntity_t), players, sizeof(playerState_t));
    cl->gentity = Ent(0);
}

TEST_F(SvSnapshotTest, BotsAndClientsOutsideTheWorld) {
    client_t *bot = Viewer(0, 8, NA_BOT);
    Ent(0)->r.svFlags = SVF_BOT;
    Box(10, 8);
    SV_SendClientSnapshot(bot);
    EXPECT_EQ((std::vector<int>{10}), FrameNumbers(bot, 1));  // built for the bot to read
    EXPECT_EQ(1, bot->netchan.outgoingSequence);               // nothing sent
    EXPECT_TRUE(Sys_NetStubTakePackets().empty());

    // without an entity, and as a zombie: empty frames, sent all the same
    client_t *ghost = Viewer(1, 8);
    ghost->gentity = NULL;
    snapRead_t s = Snap(1);
    EXPECT_TRUE(s.ents.empty());
    playerState_t zero;
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(0, memcmp(&s.ps, &zero, sizeof(zero)));
    ghost->gentity = Ent(1);
    ghost->state = CS_ZOMBIE;
    s = Snap(1);
    EXPECT_TRUE(s.ents.empty());
    EXPECT_EQ(SNAPFLAG_NOT_ACTIVE, s.flags & SNAPFLAG_NOT_ACTIVE);
}

// == the message

TEST_F(SvSnapshotTest, MessageCarriesCommandsHeaderAndPadding) {
    client_t *cl = Viewer(0, 8);
    cl->lastClientCommand = 17;
    cl->reliableSequence = 3;
    cl->reliableAcknowledge = 1;
    strcpy(cl->reliableCommands[2], "cs 5 \"12\"");
    strcpy(cl->reliableCommands[3], "print \"hi\"");
    cl->oldServerTime = 700;
    svs.snapFlagServerBit = SNAPFLAG_SERVERCOUNT;
    Cvar_Set("sv_padPackets", "3");

    snapRead_t s = Snap(0);
    EXPECT_EQ(17, s.reliableAck);
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{2, "cs 5 \"12\""}, {3, "print \"hi\""}}), s.commands);
    EXPECT_EQ(3, cl->reliableSent);
    EXPECT_EQ(5700, s.serverTime);
    EXPECT_EQ(SNAPFLAG_SERVERCOUNT, s.flags);
    EXPECT_EQ(3, s.nops);

    cl->oldServerTime = 0;
    cl->rateDelayed = true;
    cl->state = CS_PRIMED;
    Cvar_Set("sv_padPackets", "0");
    s = Snap(0);
    EXPECT_EQ(5000, s.serverTime);
    EXPECT_EQ(SNAPFLAG_SERVERCOUNT | SNAPFLAG_RATE_DELAYED | SNAPFLAG_NOT_ACTIVE, s.flags);
    EXPECT_EQ(0, s.nops);
}

TEST_F(SvSnapshotTest, DeltasCarryOnlyChangesAndReadBackToTheWorld) {
    client_t *cl = Viewer(0, 8);
    for (int i = 10; i < 20; i++) Box(i, 7 + i % 3);
    sv.svEntities[15].baseline = Ent(15)->s;  // a new entity is coded from its baseline

    snapRead_t full = Snap(0);
    ExpectCurrent(full, 0);
    EXPECT_EQ(0, full.delta);
    EXPECT_EQ(10u, full.ents.size());

    // the client acknowledged it: a delta, with only the changed, new and removed entities
    cl->deltaMessage = full.sequence;
    Ent(11)->s.origin[0] += 3.5f;
    Ent(11)->s.frame = 9;
    SV_UnlinkEntity(Ent(12));
    Box(20, 8);
    Ent(13)->s.eFlags = 0;  // unchanged value: nothing to send
    players[0].origin[1] += 2;
    players[0].stats[3] = 77;
    snapRead_t d = Snap(0);
    EXPECT_EQ(1, d.delta);
    EXPECT_EQ((std::vector<int>{11, 12, 20}), d.written);
    EXPECT_EQ(0u, d.ents.count(12));
    ExpectCurrent(d, 0);
    EXPECT_LT(d.bytes, full.bytes);

    // a client that asks for no delta gets everything again
    cl->deltaMessage = -1;
    snapRead_t again = Snap(0);
    EXPECT_EQ(0, again.delta);
    EXPECT_EQ(10u, again.written.size());
    ExpectCurrent(again, 0);
}

TEST_F(SvSnapshotTest, DeltaBaseMustBeRecentSentAndWhole) {
    client_t *cl = Viewer(0, 8);
    Box(10, 8);
    Box(11, 9);
    for (int i = 0; i < 40; i++) Snap(0);  // the client holds messages 1..40
    ASSERT_EQ(41, cl->netchan.outgoingSequence);

    struct {
        int back;  // the acknowledged message, this many before the one being built
        int delta;
    } cases[] = {{1, 1}, {28, 28}, {29, 0}, {31, 0}, {0, 0}, {-5, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.back);
        cl->deltaMessage = cl->netchan.outgoingSequence - c.back;
        Cvar_Set("developer", "1");
        Sys_StubTakeOutput();
        snapRead_t s = Snap(0);
        EXPECT_EQ(c.delta, s.delta);
        ExpectCurrent(s, 0);
        std::string out = Sys_StubTakeOutput();
        EXPECT_EQ(c.back >= 29, out.find("viewer0: Delta request from out of date packet.\n") != std::string::npos);
    }
    Cvar_Set("developer", "0");

    // a client not yet active gets no delta
    cl->state = CS_PRIMED;
    cl->deltaMessage = cl->netchan.outgoingSequence - 1;
    EXPECT_EQ(0, Snap(0).delta);
    cl->state = CS_ACTIVE;
    cl->deltaMessage = 0;
    EXPECT_EQ(0, Snap(0).delta);
}

TEST_F(SvSnapshotTest, DeltaBaseWhoseEntitiesTheRingOverwroteIsNotUsed) {
    // three entities a snapshot; a base is used while its first entry is above the running
    // index after this snapshot less the pool's size
    struct {
        int pool;
        int base;  // which of the three earlier snapshots (entries 0, 3, 6) the client acknowledged
        bool delta;
    } cases[] = {
        {12, 0, false},  // 0 is not above 12 - 12
        {13, 0, true},   // 0 > 12 - 13
        {10, 2, true},   // 6 > 12 - 10
        {10, 1, false},  // 3 > 2, but snapshot d below went first
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pool << " " << c.base);
        Load();
        svs.numSnapshotEntities = c.pool;
        client_t *cl = Viewer(0, 8);
        Box(10, 8);
        Box(11, 9);
        Box(12, 7);
        int seq[3];
        for (int k = 0; k < 3; k++) seq[k] = Snap(0).sequence;
        ASSERT_EQ(6, cl->frames[seq[2] & PACKET_MASK].first_entity);
        ASSERT_EQ(9, svs.nextSnapshotEntities);
        if (c.base == 1) {
            Snap(0);  // the running index moves on to 12
        }
        Ent(10)->s.frame = 3;
        cl->deltaMessage = seq[c.base];
        Cvar_Set("developer", "1");
        Sys_StubTakeOutput();
        snapRead_t d = Snap(0);
        Cvar_Set("developer", "0");
        EXPECT_EQ(c.delta ? d.sequence - seq[c.base] : 0, d.delta);
        EXPECT_EQ(!c.delta, Sys_StubTakeOutput().find("viewer0: Delta request from out of date entities.\n") !=
                                std::string::npos);
        ExpectCurrent(d, 0);
        EXPECT_EQ(3u, d.ents.size());
    }
}

TEST_F(SvSnapshotTest, TheRunningIndexStopsBeforeItWraps) {
    client_t *cl = Viewer(0, 8);
    Box(10, 8);
    Box(11, 8);
    svs.nextSnapshotEntities = 0x7ffffffe - 3;
    EXPECT_EQ((std::set<int>{10, 11}), Numbers(Snap(0)));
    EXPECT_EQ(0x7ffffffe - 1, svs.nextSnapshotEntities);
    EXPECT_EQ("svs.nextSnapshotEntities wrapped", Test_FatalText([&] { SV_SendClientSnapshot(cl); }));
}

TEST_F(SvSnapshotTest, AnOverflowingMessageGoesOutEmpty) {
    client_t *cl = Viewer(0, 8);
    // every entity with all its fields set, and all visible: far more than one message holds
    for (int i = 10; i < NUM_ENTS; i++) {
        sharedEntity_t *e = Box(i, 8, SVF_BROADCAST);
        Fill(e, i);
    }
    SV_SendClientSnapshot(cl);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("WARNING: msg overflowed for viewer0\n"));
    std::vector<sysNetPacket_t> sent = Sys_NetStubTakePackets();
    ASSERT_EQ(1u, sent.size());
    EXPECT_LE(sent[0].data.size(), 4u + 2u);  // the sequence and the end byte
    EXPECT_FALSE(cl->netchan.unsentFragments);
}

TEST_F(SvSnapshotTest, AMessageFilledToTheLimitStillEndsAndCanBeRebuilt) {
    Viewer(0, 8);
    Box(10, 8);
    // the most padding that still fits: the message keeps its end byte, and a client rebuilding
    // the fragments into a buffer of the largest message's size takes it
    int lo = 0, hi = 60000;
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        Cvar_Set("sv_padPackets", va("%i", mid));
        SV_SendClientSnapshot(&svs.clients[0]);
        bool overflowed = Sys_StubTakeOutput().find("WARNING: msg overflowed") != std::string::npos;
        Drain(0);
        if (overflowed) {
            hi = mid - 1;
        } else {
            lo = mid;
        }
    }
    ASSERT_GT(lo, 10000);
    Cvar_Set("sv_padPackets", va("%i", lo));
    snapRead_t s = Snap(0);
    EXPECT_EQ(lo, s.nops);
    EXPECT_GT(s.bytes, MAX_MSGLEN - 16);
    EXPECT_LE(s.bytes, MAX_MSGLEN);
    EXPECT_EQ((std::set<int>{10}), Numbers(s));
}

// == rate and pacing

TEST_F(SvSnapshotTest, RateMsecFigures) {
    client_t *cl = Viewer(0, 8);
    struct {
        int rate, size;
        const char *maxRate, *minRate, *timescale;
        int msec;
        const char *maxAfter, *minAfter;
    } cases[] = {
        {3000, 552, "0", "0", "1", 200, "0", "0"},
        {3000, 2000, "0", "0", "1", 516, "0", "0"},      // counted as 1500
        {25000, 100, "0", "0", "1", 5, "0", "0"},        // 148000 / 25000
        {90000, 552, "5000", "0", "1", 120, "5000", "0"},
        {3000, 552, "500", "0", "1", 600, "1000", "0"},  // raised to 1000, then applied
        {3000, 552, "0", "6000", "1", 100, "0", "6000"},
        {3000, 552, "0", "200", "1", 200, "0", "1000"},
        {3000, 552, "0", "0", "0.5", 100, "0", "0"},
        {3000, 552, "0", "0", "1.5", 300, "0", "0"},
        {0, 552, "0", "0", "1", 600, "0", "0"},  // a slot without a rate: the slowest
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " " << c.size << " " << c.maxRate << " " << c.minRate);
        cl->rate = c.rate;
        Cvar_Set("sv_maxRate", c.maxRate);
        Cvar_Set("sv_minRate", c.minRate);
        Cvar_Set("timescale", c.timescale);
        EXPECT_EQ(c.msec, SV_RateMsec(cl, c.size));
        EXPECT_STREQ(c.maxAfter, Cvar_VariableString("sv_maxRate"));
        EXPECT_STREQ(c.minAfter, Cvar_VariableString("sv_minRate"));
    }
}

TEST_F(SvSnapshotTest, NextSnapshotTimeFollowsRateSnapsAndState) {
    struct {
        netadrtype_t type;
        int ipFirst;
        const char *lanForceRate;
        clientState_t state;
        int rate;
        bool download;
        int next;
        bool delayed;  // set before the send: unchanged where the rate is not looked at
    } cases[] = {
        {NA_IP, 192, "1", CS_ACTIVE, 3000, false, 200, true},
        {NA_IP, 192, "1", CS_ACTIVE, 25000, false, 50, false},  // 24 ms: snaps 20 rules
        {NA_LOOPBACK, 0, "0", CS_ACTIVE, 3000, false, 50, true},  // every server frame
        {NA_IP, 127, "1", CS_ACTIVE, 3000, false, 50, true},     // local network
        {NA_IP, 127, "0", CS_ACTIVE, 3000, false, 200, true},
        {NA_IP, 192, "1", CS_CONNECTED, 25000, false, 1000, false},  // one a second
        {NA_IP, 192, "1", CS_PRIMED, 25000, true, 50, false},        // unless downloading
        {NA_IP, 192, "1", CS_PRIMED, 3000, false, 1000, true},
        {NA_LOOPBACK, 0, "1", CS_CONNECTED, 25000, false, 50, true},
    };
    const int size = 552;  // with the end byte
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << c.ipFirst << " " << c.state << " " << c.rate);
        Cvar_Set("sv_lanForceRate", c.lanForceRate);
        client_t *cl = Viewer(0, 8, c.type, c.ipFirst);
        cl->state = c.state;
        cl->rate = c.rate;
        cl->rateDelayed = true;
        V_strncpyz(cl->downloadName, c.download ? "a.pk3" : "", sizeof(cl->downloadName));
        byte buf[MAX_MSGLEN];
        msg_t msg;
        MSG_InitOOB(&msg, buf, sizeof(buf));  // raw bytes: the end byte adds exactly one
        memset(buf, svc_nop, sizeof(buf));
        msg.cursize = size - 1;
        int seq = cl->netchan.outgoingSequence;
        SV_SendMessageToClient(&msg, cl);
        EXPECT_EQ(size, msg.cursize);
        EXPECT_EQ(svs.time + c.next, cl->nextSnapshotTime);
        EXPECT_EQ(c.delayed, cl->rateDelayed);
        const clientSnapshot_t *f = &cl->frames[seq & PACKET_MASK];
        EXPECT_EQ(size - 1, f->messageSize);  // as given, before the end byte
        EXPECT_EQ(svs.time, f->messageSent);
        EXPECT_EQ(-1, f->messageAcked);
        Drain(0);
        cl->downloadName[0] = 0;
    }

    // the flag reaches the client in the next snapshot
    Cvar_Set("sv_lanForceRate", "1");
    client_t *cl = Viewer(0, 8);
    cl->rate = 1000;
    Box(10, 8);
    EXPECT_EQ(0, Snap(0).flags & SNAPFLAG_RATE_DELAYED);
    EXPECT_TRUE(cl->rateDelayed);
    EXPECT_EQ(SNAPFLAG_RATE_DELAYED, Snap(0).flags & SNAPFLAG_RATE_DELAYED);
}

TEST_F(SvSnapshotTest, SendClientMessagesPacesEachClient) {
    client_t *a = Viewer(0, 8);
    client_t *b = Viewer(1, 9);
    client_t *z = Viewer(2, 10);
    z->state = CS_ZOMBIE;  // zombies still get their messages
    Viewer(3, 11)->state = CS_FREE;
    a->nextSnapshotTime = svs.time;
    b->nextSnapshotTime = svs.time + 1;
    z->nextSnapshotTime = svs.time - 5;

    SV_SendClientMessages();
    EXPECT_EQ(1u, Receive(0).size());
    EXPECT_EQ(0u, Receive(1).size());
    EXPECT_EQ(1u, Receive(2).size());
    EXPECT_EQ(0u, Receive(3).size());
    EXPECT_EQ(svs.time + 50, a->nextSnapshotTime);
    EXPECT_EQ(svs.time + 1000, z->nextSnapshotTime);

    // 50 ms later at snaps 20
    svs.time += 50;
    SV_SendClientMessages();
    EXPECT_EQ(1u, Receive(0).size());
    EXPECT_EQ(1u, Receive(1).size());
}

TEST_F(SvSnapshotTest, FragmentsLeaveOnePerTurnPacedByWhatRemains) {
    client_t *cl = Viewer(0, 8);
    cl->rate = 5000;
    for (int i = 10; i < 40; i++) {
        sharedEntity_t *e = Box(i, 8);
        Fill(e, i);
    }
    cl->nextSnapshotTime = svs.time;
    SV_SendClientMessages();
    ASSERT_TRUE(cl->netchan.unsentFragments);
    int length = cl->netchan.unsentLength;
    ASSERT_GT(length, 2 * FRAGMENT_SIZE);
    EXPECT_EQ(svs.time + (1500 + 48) * 1000 / 5000, cl->nextSnapshotTime);
    Sys_NetStubTakePackets();
    int seq = cl->netchan.outgoingSequence;

    int turns = 0;
    while (cl->netchan.unsentFragments && turns++ < 20) {
        // nothing before the time is reached
        svs.time = cl->nextSnapshotTime - 1;
        SV_SendClientMessages();
        EXPECT_TRUE(Sys_NetStubTakePackets().empty());
        svs.time++;
        int remaining = length - cl->netchan.unsentFragmentStart;
        SV_SendClientMessages();
        EXPECT_EQ(1u, Sys_NetStubTakePackets().size());
        EXPECT_EQ(svs.time + (std::min(remaining, 1500) + 48) * 1000 / 5000, cl->nextSnapshotTime);
    }
    EXPECT_EQ(length / FRAGMENT_SIZE, turns);
    EXPECT_EQ(seq + 1, cl->netchan.outgoingSequence);
}

// == the send queue

TEST_F(SvSnapshotTest, AClientsQueueIsCappedByDroppingIt) {
    client_t *cl = Viewer(0, 8);
    // Large messages sent while earlier ones still go out a fragment at a time: each waits, and
    // each send moves the channel on by one fragment only.
    int most = 0, sends = 0;
    byte buf[MAX_MSGLEN];
    for (; sends < 200 && cl->state == CS_ACTIVE; sends++) {
        msg_t big;
        MSG_Init(&big, buf, sizeof(buf));
        while (big.cursize < 16000) MSG_WriteLong(&big, sends);
        SV_SendMessageToClient(&big, cl);
        EXPECT_LE(cl->netchanQueued, 64);
        most = std::max(most, cl->netchanQueued);
    }
    EXPECT_EQ(CS_ZOMBIE, cl->state);
    EXPECT_EQ(64, most);
    EXPECT_EQ(64, cl->netchanQueued);
    EXPECT_EQ("disconnect \"SV_SendMessageToClient: too many messages queued\"", SVT_Commands(cl).back());

    // the zombie's further messages are dropped without another drop
    int commands = cl->reliableSequence;
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    MSG_WriteLong(&m, 1);
    SV_SendMessageToClient(&m, cl);
    EXPECT_EQ(64, cl->netchanQueued);
    EXPECT_EQ(commands, cl->reliableSequence);

    // the fragments and the queue drain in turn
    Drain(0);
    EXPECT_EQ(NULL, cl->netchanQueue.head);
}

// == the bytes against a straightforward reference
// The reference takes every game entity in turn by the rules as they read, keeps each frame's
// entities whole by message number and merges two frames by their numbers; the server's pass
// must send exactly its bytes, with its work shared among the clients and without.

struct refFrame_t {
    int first = 0;  // the running index of the server's ring at the frame
    playerState_t ps;
    std::map<int, entityState_t> ents;
};

struct refServer_t {
    int next = 0;  // the ring's running index
    std::map<int, refFrame_t> frames[NUM_CLIENTS];  // by message sequence
};

bool RefClusterSeen(const byte *pvs, int cluster) { return (pvs[cluster >> 3] >> (cluster & 7)) & 1; }

void RefVisible(const float *origin, int viewer, std::set<int> *marked, std::set<int> *out, byte *areabits,
                int *areabytes) {
    int leaf = CM_PointLeafnum(origin);
    int area = CM_LeafArea(leaf);
    *areabytes = CM_WriteAreaBits(areabits, area);
    const byte *pvs = CM_ClusterPVS(CM_LeafCluster(leaf));
    for (int e = 0; e < sv.num_entities; e++) {
        sharedEntity_t *ent = SV_GentityByNumber(e);
        const svEntity_t *se = &sv.svEntities[e];
        int flags = ent->r.svFlags;
        if (!ent->r.linked || (flags & SVF_NOCLIENT)) continue;
        if ((flags & SVF_SINGLECLIENT) && ent->r.singleClient != viewer) continue;
        if ((flags & SVF_NOTSINGLECLIENT) && ent->r.singleClient == viewer) continue;
        if ((flags & SVF_CLIENTMASK) && !(ent->r.singleClient >> viewer & 1)) continue;
        if (marked->count(e)) continue;
        if (!(flags & SVF_BROADCAST)) {
            bool seen = false;
            for (int i = 0; i < se->numClusters; i++) seen = seen || RefClusterSeen(pvs, se->clusternums[i]);
            if (se->lastCluster) {
                for (int c = se->clusternums[se->numClusters - 1]; c <= se->lastCluster; c++)
                    seen = seen || RefClusterSeen(pvs, c);
            }
            if (!seen || !(CM_AreasConnected(area, se->areanum) || CM_AreasConnected(area, se->areanum2))) continue;
        }
        marked->insert(e);
        out->insert(e);
        if ((flags & SVF_BROADCAST) || !(flags & SVF_PORTAL)) continue;
        float dx = ent->s.origin[0] - origin[0], dy = ent->s.origin[1] - origin[1], dz = ent->s.origin[2] - origin[2];
        float range = (float)ent->s.generic1;
        if (ent->s.generic1 && dx * dx + dy * dy + dz * dz > range * range) continue;
        RefVisible(ent->s.origin2, viewer, marked, out, areabits, areabytes);
    }
}

// The frame for the client's next message and, but for a bot's, the message as it leaves the
// server before the channel.
std::string RefMessage(refServer_t *ref, int slot) {
    client_t *cl = &svs.clients[slot];
    int sequence = cl->netchan.outgoingSequence;
    refFrame_t frame;
    frame.first = ref->next;
    memset(&frame.ps, 0, sizeof(frame.ps));
    byte areabits[32] = {};
    int areabytes = 0;
    if (cl->gentity && cl->state != CS_ZOMBIE) {
        frame.ps = players[slot];
        vec3_t eye = {frame.ps.origin[0], frame.ps.origin[1], frame.ps.origin[2] + frame.ps.viewheight};
        std::set<int> marked = {frame.ps.clientNum}, seen;
        RefVisible(eye, frame.ps.clientNum, &marked, &seen, areabits, &areabytes);
        for (int e : seen) frame.ents[e] = SV_GentityByNumber(e)->s;
    }
    ref->next += (int)frame.ents.size();
    ref->frames[slot][sequence] = frame;
    if (cl->gentity && (cl->gentity->r.svFlags & SVF_BOT)) return "";

    const refFrame_t *base = NULL;
    int age = sequence - cl->deltaMessage;
    if (cl->deltaMessage > 0 && cl->state == CS_ACTIVE && age >= 1 && age < PACKET_BACKUP - 3) {
        const refFrame_t &old = ref->frames[slot][cl->deltaMessage];
        if (old.first > ref->next - svs.numSnapshotEntities) base = &old;
    }

    static byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    MSG_WriteLong(&m, cl->lastClientCommand);
    for (int i = cl->reliableAcknowledge + 1; i <= cl->reliableSequence; i++) {
        MSG_WriteByte(&m, svc_serverCommand);
        MSG_WriteLong(&m, i);
        MSG_WriteString(&m, cl->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }
    MSG_WriteByte(&m, svc_snapshot);
    MSG_WriteLong(&m, sv.time + cl->oldServerTime);
    MSG_WriteByte(&m, base ? age : 0);
    MSG_WriteByte(&m, svs.snapFlagServerBit | (cl->rateDelayed ? SNAPFLAG_RATE_DELAYED : 0) |
                          (cl->state != CS_ACTIVE ? SNAPFLAG_NOT_ACTIVE : 0));
    MSG_WriteByte(&m, areabytes);
    for (int i = 0; i < areabytes; i++) MSG_WriteByte(&m, areabits[i] ^ 0xff);
    MSG_WriteDeltaPlayerstate(&m, base ? &base->ps : NULL, &frame.ps);
    std::set<int> numbers;
    for (const auto &e : frame.ents) numbers.insert(e.first);
    if (base) {
        for (const auto &e : base->ents) numbers.insert(e.first);
    }
    for (int n : numbers) {
        bool had = base && base->ents.count(n), has = frame.ents.count(n) != 0;
        if (had && has) MSG_WriteDeltaEntity(&m, &base->ents.at(n), &frame.ents.at(n), false);
        if (!had) MSG_WriteDeltaEntity(&m, &sv.svEntities[n].baseline, &frame.ents.at(n), true);
        if (!has) MSG_WriteDeltaEntity(&m, &base->ents.at(n), NULL, true);
    }
    MSG_WriteBits(&m, ENTITYNUM_NONE, GENTITYNUM_BITS);
    MSG_WriteByte(&m, svc_end);
    return std::string((char *)buf, (size_t)m.cursize);
}

TEST_F(SvSnapshotTest, PassesSendTheReferencesBytes) {
    struct {
        bool portal;  // a portal camera in the world
        int ring;     // entries of the server's ring: small ones overwrite bases
        bool shared;
    } cases[] = {
        {false, 0, true}, {false, 0, false}, {true, 0, true}, {false, 300, true}, {true, 300, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "portal " << c.portal << " ring " << c.ring << " shared " << c.shared);
        Load();
        if (c.ring) svs.numSnapshotEntities = c.ring;
        SV_SetSnapshotSharing(c.shared);
        refServer_t ref;
        const int leaves[NUM_CLIENTS] = {3, 8, 20, 27};
        for (int i = 0; i < NUM_CLIENTS; i++) Viewer(i, leaves[i], i == 2 ? NA_BOT : NA_IP);
        Ent(2)->r.svFlags = SVF_BOT;
        std::mt19937 rng(40);
        auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
        const int first = 10, last = 180;
        for (int i = first; i < last; i++) {
            static const int flags[] = {0, 0, 0, 0, SVF_BROADCAST, SVF_SINGLECLIENT, SVF_NOTSINGLECLIENT,
                                        SVF_CLIENTMASK, SVF_NOCLIENT};
            sharedEntity_t *e = i % 9 == 4 ? Span(i, pick(8), 8 + pick(24)) : Box(i, pick(LEAVES));
            e->r.svFlags = flags[i % 9];
            e->r.singleClient = e->r.svFlags == SVF_CLIENTMASK ? pick(16) : pick(NUM_CLIENTS);
            e->s.eType = 1 + i % 4;
            if (i % 5) sv.svEntities[i].baseline = e->s;
        }
        if (c.portal) {
            sharedEntity_t *p = Box(last, 6, SVF_PORTAL);
            VectorCopy(Point(24), p->s.origin2);
        }

        for (int frame = 0; frame < 60; frame++) {
            SCOPED_TRACE(frame);
            // the world moves: some entities to other leaves, some change in place, some go and come
            for (int k = 0; k < 25; k++) {
                int n = first + pick(last - first);
                sharedEntity_t *e = Ent(n);
                switch (pick(4)) {
                case 0: e->s.frame = pick(100); break;
                case 1:
                    if (e->r.linked) SV_UnlinkEntity(e);
                    else SV_LinkEntity(e);
                    break;
                default:
                    VectorSet(e->r.currentOrigin, LeafX(pick(LEAVES)), 0, 16);
                    VectorCopy(e->r.currentOrigin, e->s.pos.trBase);
                    if (e->r.linked) SV_LinkEntity(e);
                }
            }
            if (frame % 7 == 3) CM_AdjustAreaPortalState(0, 1, frame % 2);
            for (int i = 0; i < NUM_CLIENTS; i++) {
                client_t *cl = &svs.clients[i];
                players[i].origin[0] = LeafX((leaves[i] + frame / 5) % LEAVES);
                players[i].commandTime = frame;
                // mostly the last message; now and then an older one, none, or one out of date
                int back = pick(10) ? 1 : 1 + pick(31);
                cl->deltaMessage = pick(15) ? cl->netchan.outgoingSequence - back : -1;
                cl->nextSnapshotTime = -1;
                if (frame % 11 == 5) SV_SendServerCommand(cl, "print \"frame %i\"", frame);
            }
            sv.time += 50;
            svs.time += 50;

            std::string want[NUM_CLIENTS];
            for (int i = 0; i < NUM_CLIENTS; i++) want[i] = RefMessage(&ref, i);
            SV_SendClientMessages();
            for (int i = 0; i < NUM_CLIENTS; i++) {
                if (i == 2) continue;
                std::vector<std::string> got = Payloads(i);
                ASSERT_EQ(1u, got.size()) << "client " << i;
                ASSERT_EQ(want[i], got[0]) << "client " << i;
                svs.clients[i].reliableAcknowledge = svs.clients[i].reliableSequence;
            }
        }
        SV_SetSnapshotSharing(true);
        CM_AdjustAreaPortalState(0, 1, 0);
    }
}

}  // namespace
