// A server without a map for the server's unit tests: the engine booted once, a client table of
// the given size, and clients placed in it by hand.
#pragma once

#include "server/server_local.h"
#include "tests/vm/vm_fixture.h"

#include <vector>

// Starts a server of maxclients slots (after shutting down any running one): the state a spawn
// reaches before it loads a map.
inline void SVT_Start(int maxclients) {
    VMT_Boot();
    // Tests place clients with entities and channels of their own: the shutdown must not send them
    // its final messages through records that are gone.
    for (int i = 0; svs.clients && i < sv_maxclients->integer; i++) {
        svs.clients[i].state = CS_FREE;
        svs.clients[i].gentity = NULL;
    }
    SV_Shutdown("test");
    Cvar_SetExt("sv_maxclients", va("%i", maxclients), true);
    SV_Startup();
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) sv.configstrings[i] = Z_CopyString("");
}

// The snapshot rings of a server of the given size kept off the hunk, as benchmarks want a
// dedicated server's, with their running indexes at the start.
inline void SVT_SnapshotRings(int entries) {
    static std::vector<snapshotEntity_t> ring;
    static std::vector<entityState_t> states;
    svs.numSnapshotEntities = entries;
    svs.numSnapshotStates = entries + SNAPSHOT_STATE_REUSE;
    ring.assign((size_t)svs.numSnapshotEntities, snapshotEntity_t());
    states.assign((size_t)svs.numSnapshotStates, entityState_t());
    svs.snapshotEntities = ring.data();
    svs.snapshotStates = states.data();
    svs.nextSnapshotEntities = 0;
    svs.nextSnapshotStates = 0;
}

// A client in the given state with a channel address of the given type.
inline client_t *SVT_Client(int slot, clientState_t state, netadrtype_t type = NA_IP) {
    client_t *cl = &svs.clients[slot];
    netadr_t adr;
    memset(&adr, 0, sizeof(adr));
    adr.type = type;
    adr.ip[0] = 10;
    adr.ip[3] = (byte)(slot + 1);
    adr.port = NET_PortFromHost(27960 + slot);
    Netchan_Setup(NS_SERVER, &cl->netchan, adr, slot);
    SV_Netchan_ClearQueue(&cl->netchanQueue);
    cl->state = state;
    return cl;
}

// The reliable commands queued for a client after the given sequence, oldest first.
inline std::vector<std::string> SVT_Commands(const client_t *cl, int after = 0) {
    std::vector<std::string> out;
    for (int i = after + 1; i <= cl->reliableSequence; i++)
        out.push_back(cl->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    return out;
}
