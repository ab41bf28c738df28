// The server game module: entries and system calls: being written.
#include "server_local.h"

vm_t *gvm;

int32_t SV_GameSystemCalls(int32_t *) { return 0; }
void SV_InitGameProgs(void) {}
void SV_RestartGameProgs(void) {}
void SV_ShutdownGameProgs(void) {}
bool SV_GameCommand(void) { return false; }
sharedEntity_t *SV_GentityByNumber(int num) { return (sharedEntity_t *)((byte *)sv.gentities + sv.gentitySize * num); }
playerState_t *SV_GameClientByNumber(int num) {
    return (playerState_t *)((byte *)sv.gameClients + sv.gameClientSize * num);
}
svEntity_t *SV_SvEntityForGentity(const sharedEntity_t *gEnt) {
    if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES) Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
    return &sv.svEntities[gEnt->s.number];
}
sharedEntity_t *SV_GentityForSvEntity(const svEntity_t *svEnt) { return SV_GentityByNumber((int)(svEnt - sv.svEntities)); }
void SV_LocateGameData(sharedEntity_t *gEnts, int numGEntities, int sizeofGEntity_t, playerState_t *clients,
                       int sizeofGameClient) {
    sv.gentities = gEnts;
    sv.gentitySize = sizeofGEntity_t;
    sv.num_entities = numGEntities;
    sv.gameClients = clients;
    sv.gameClientSize = sizeofGameClient;
}
void SV_SetBrushModel(sharedEntity_t *, const char *) {}
bool SV_InPVS(const vec3_t, const vec3_t) { return false; }
bool SV_InPVSIgnorePortals(const vec3_t, const vec3_t) { return false; }
void SV_AdjustAreaPortalState(sharedEntity_t *, bool) {}
bool SV_EntityContact(const vec3_t, const vec3_t, const sharedEntity_t *, int) { return false; }
