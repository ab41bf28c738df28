// Cost of the client taking in a snapshot against the cost of the server sending it: one client
// of a server whose 64 other entities all move, in a small world where all are in view. The
// server's own send path (SV_SendClientSnapshot: built, delta-coded against the last one, through
// the channel) writes the stream of snapshots, recorded as it arrives; the client's packet entry
// (CL_PacketEvent: the channel, then the parser) takes the same stream, in the same run; the
// ratio is printed (goal: parsing no slower than writing). VRELL3_BENCH_TINY=1 makes the stream
// short.
#include "tests/client/cl_fixture.h"
#include "tests/collision/cm_fixture.h"
#include "tests/server/sv_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int OTHERS = 64;  // entities besides the client's own
const int CHALLENGE = 0x3e5d;

struct benchEntity_t {
    sharedEntity_t e;
    int gameOnly[4];  // the module's own fields: the stride is not the head's
};

benchEntity_t bench_ents[OTHERS + 1];
playerState_t bench_player;
std::vector<std::string> bench_stream;  // the client's packets, as they came
double bench_seconds[2];                // writing, parsing: per snapshot

int Bench_Snapshots(void) { return getenv("VRELL3_BENCH_TINY") ? 8 : 256; }

netadr_t Bench_Loopback(void) {
    netadr_t a;
    memset(&a, 0, sizeof(a));
    a.type = NA_LOOPBACK;
    return a;
}

void Bench_Place(sharedEntity_t *e, float x, float y) {
    VectorSet(e->r.currentOrigin, x, y, 24);
    VectorCopy(e->r.currentOrigin, e->s.pos.trBase);
    SV_LinkEntity(e);
}

// A floor of 2 x 2 leaves that all see each other, one area.
void Bench_LoadWorld(void) {
    bwMapSpec_t plan;
    plan.shaders = CMT_Shaders();
    plan.brushes = {CMT_Box(-1024, -1024, -64, 1024, 1024, 0)};
    plan.treeDepth = 2;
    plan.diagonalNode = false;
    plan.assign = [](int leaf, int *cluster, int *area) {
        *cluster = leaf;
        *area = 0;
    };
    plan.visible.assign(4, std::vector<bool>(4, true));
    CMT_Load(plan);
}

void Bench_Init(void) {
    static bool done;
    if (done) return;
    done = true;
    CLT_Boot("cl_parse_bench");
    SVT_Start(1);
    Bench_LoadWorld();
    SVT_SnapshotRings(64 * PACKET_BACKUP * 4);
    sv.state = SS_GAME;
    Cvar_Set("sv_padPackets", "0");
    SV_LocateGameData(&bench_ents[0].e, OTHERS + 1, sizeof(benchEntity_t), &bench_player, sizeof(playerState_t));
    Sys_StubTakeOutput();
}

// The level at frame f: four entities in five move, all turn and animate, the player walks.
void Bench_Frame(int f) {
    sv.time = 1000 + 50 * f;
    svs.time = 100000 + 50 * f;
    for (int i = 0; i <= OTHERS; i++) {
        sharedEntity_t *e = &bench_ents[i].e;
        if (!f) {
            memset(e, 0, sizeof(*e));
            e->s.number = i;
            e->r.ownerNum = ENTITYNUM_NONE;
            VectorSet(e->r.mins, -16, -16, -8);
            VectorSet(e->r.maxs, 16, 16, 8);
            e->r.contents = CONTENTS_BODY;
            e->s.eType = 1 + i % 4;
            e->s.modelindex = i % 50;
            e->s.pos.trType = 1 + i % 3;
            e->s.solid = 0x10101;
        }
        Bench_Place(e, (float)((i % 8) * 200 - 800 + f * (i % 5)), (float)((i / 8) * 200 - 800));
        VectorCopy(e->r.currentOrigin, e->s.origin);
        e->s.apos.trBase[1] = (float)((f * 3 + i) % 360);
        e->s.frame = (f + i) % 20;
        if (!f) sv.svEntities[i].baseline = e->s;
    }
    bench_player.clientNum = 0;
    bench_player.commandTime = sv.time;
    VectorCopy(bench_ents[0].e.r.currentOrigin, bench_player.origin);
    bench_player.viewangles[1] = (float)(f % 360);
    bench_player.viewheight = 26;
}

// The server's client, freshly joined: its first snapshot is complete in itself.
client_t *Bench_Join(void) {
    client_t *c = SVT_Client(0, CS_ACTIVE, NA_LOOPBACK);
    Netchan_Setup(NS_SERVER, &c->netchan, Bench_Loopback(), 1);
    c->challenge = CHALLENGE;
    c->lastClientCommand = 0;
    c->lastClientCommandString[0] = 0;
    c->reliableSequence = c->reliableAcknowledge = 0;
    c->rate = 25000;
    c->snapshotMsec = 50;
    c->deltaMessage = -1;
    c->gentity = &bench_ents[0].e;
    return c;
}

// The stream sent to a client that joins and acknowledges every snapshot at once; the seconds the
// server spent on each.
double Bench_Record(void) {
    client_t *c = Bench_Join();
    bench_stream.clear();
    int n = Bench_Snapshots();
    double took = 0;
    for (int f = 0; f <= n; f++) {
        Bench_Frame(f);
        auto start = std::chrono::steady_clock::now();
        SV_SendClientSnapshot(c);
        // a message too large for one datagram leaves in fragments, as the next frames send them
        while (c->netchan.unsentFragments) {
            SV_Netchan_TransmitNextFragment(&c->netchan, &c->netchanQueue, c->challenge);
        }
        took += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        c->deltaMessage = c->netchan.outgoingSequence - 1;
        netadr_t from;
        static byte data[MAX_MSGLEN_RECEIVE];
        msg_t msg;
        MSG_Init(&msg, data, sizeof(data));
        while (NET_GetLoopPacket(NS_CLIENT, &from, &msg)) bench_stream.emplace_back((const char *)data, msg.cursize);
    }
    return took / (n + 1);
}

void BM_WriteSnapshots(benchmark::State &state) {
    Bench_Init();
    Bench_Record();  // the first pass sets up what later ones reuse: not timed
    double best = 1e9;
    for (auto _ : state) {
        double s = Bench_Record();
        if (s < best) best = s;
        if ((int)bench_stream.size() < Bench_Snapshots() + 1) state.SkipWithError("the server did not send every snapshot");
    }
    bench_seconds[0] = best;
}
BENCHMARK(BM_WriteSnapshots)->Unit(benchmark::kMicrosecond);

void BM_ParseSnapshots(benchmark::State &state) {
    Bench_Init();
    static byte data[MAX_MSGLEN_RECEIVE];
    double best = 1e9;
    const client_t *server = &svs.clients[0];
    for (auto _ : state) {
        CL_ClearState();
        memset(&clc, 0, sizeof(clc));
        cls.state = CONN_ACTIVE;
        clc.challenge = CHALLENGE;
        Netchan_Setup(NS_CLIENT, &clc.netchan, Bench_Loopback(), 1);
        auto start = std::chrono::steady_clock::now();
        for (const std::string &packet : bench_stream) {
            msg_t msg;
            MSG_Init(&msg, data, sizeof(data));
            memcpy(data, packet.data(), packet.size());
            msg.cursize = (int)packet.size();
            CL_PacketEvent(Bench_Loopback(), &msg);
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / bench_stream.size();
        if (s < best) best = s;
        int sent = server->frames[(server->netchan.outgoingSequence - 1) & PACKET_MASK].num_entities;
        if (!cl.snap.valid || cl.snap.deltaNum <= 0 || cl.snap.numEntities != sent || sent < OTHERS) {
            state.SkipWithError("the stream did not parse");
        }
    }
    bench_seconds[1] = best;
    state.counters["entities"] = cl.snap.numEntities;
}
BENCHMARK(BM_ParseSnapshots)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    // scripts start benchmarks in the source tree: the engine's folder goes elsewhere, one for each
    // run, since several may run side by side
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vrell3_cl_parse_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (bench_seconds[0] > 0 && bench_seconds[1] > 0) {
        printf("64-entity delta snapshot: server sending %.2f us, client taking in %.2f us; parsing against "
               "writing: %.2fx (goal: 1x or more)\n",
               bench_seconds[0] * 1e6, bench_seconds[1] * 1e6, bench_seconds[0] / bench_seconds[1]);
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::current_path(folder.parent_path(), ec);
    std::filesystem::remove_all(folder, ec);
    return 0;
}
