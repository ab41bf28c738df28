// Clients in the game: entering the world, their user commands, and dropping them.
#include "server_local.h"

static void SV_CloseDownload(client_t *cl) {
    if (cl->download) {
        if (FS_HandleIsStill(cl->download, cl->downloadGeneration)) FS_FCloseFile(cl->download);
        cl->download = 0;
    }
    cl->downloadName[0] = 0;
    for (int i = 0; i < MAX_DOWNLOAD_WINDOW; i++) {
        if (cl->downloadBlocks[i]) {
            Z_Free(cl->downloadBlocks[i]);
            cl->downloadBlocks[i] = NULL;
        }
    }
}

void SV_DropClient(client_t *drop, const char *reason) {
    if (drop->state == CS_ZOMBIE) return;
    if (!reason) reason = "";

    bool isBot = drop->netchan.remoteAddress.type == NA_BOT;
    if (!isBot) {
        for (int i = 0; i < MAX_CHALLENGES; i++) {
            if (NET_CompareAdr(drop->netchan.remoteAddress, svs.challenges[i].adr)) {
                svs.challenges[i].connected = false;
                break;
            }
        }
    }

    SV_CloseDownload(drop);

    // the reason may be the module's own text, gone once it disconnects the client
    char why[MAX_STRING_CHARS];
    V_strncpyz(why, reason, sizeof(why));

    SV_SendServerCommand(NULL, "print \"%s^7 %s\n\"", drop->name, why);
    int slot = (int)(drop - svs.clients);
    if (gvm) VM_Call(gvm, GAME_CLIENT_DISCONNECT, slot);
    SV_SendServerCommand(drop, "disconnect \"%s\"", why);

    if (isBot) SV_BotFreeClient(slot);

    SV_SetUserinfo(slot, "");

    Com_DPrintf("Going to CS_ZOMBIE for %s\n", drop->name);
    drop->state = CS_ZOMBIE;

    for (int i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) return;
    }
    SV_Heartbeat_f();
}

// Client slots own the first entities; the game module says how many entities it has, so a slot
// beyond them has no record to bind.
sharedEntity_t *SV_ClientGentity(int clientNum) {
    if (!sv.gentities || clientNum < 0 || clientNum >= sv.num_entities)
        Com_Error(ERR_DROP, "SV_ClientGentity: client %i has no entity (the game located %i)", clientNum,
                  sv.num_entities);
    return SV_GentityByNumber(clientNum);
}

void SV_ClientEnterWorld(client_t *client, const usercmd_t *cmd) {
    Com_DPrintf("Going from CS_PRIMED to CS_ACTIVE for %s\n", client->name);
    client->state = CS_ACTIVE;
    SV_UpdateConfigstrings(client);

    int clientNum = (int)(client - svs.clients);
    sharedEntity_t *ent = SV_ClientGentity(clientNum);
    ent->s.number = clientNum;
    client->gentity = ent;

    client->deltaMessage = -1;
    client->nextSnapshotTime = svs.time;
    client->lastUsercmd = *cmd;

    VM_Call(gvm, GAME_CLIENT_BEGIN, clientNum);
}

void SV_ClientThink(client_t *cl, const usercmd_t *cmd) {
    cl->lastUsercmd = *cmd;
    if (cl->state != CS_ACTIVE) return;
    VM_Call(gvm, GAME_CLIENT_THINK, (int)(cl - svs.clients));
}
