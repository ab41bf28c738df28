// Server entry points: being written.
#include "server_local.h"

serverStatic_t svs;
server_t sv;

cvar_t *sv_fps, *sv_timeout, *sv_zombietime, *sv_rconPassword, *sv_privatePassword;
cvar_t *sv_allowDownload, *sv_maxclients, *sv_privateClients, *sv_hostname, *sv_master[MAX_MASTER_SERVERS];
cvar_t *sv_reconnectlimit, *sv_showloss, *sv_padPackets, *sv_killserver, *sv_mapname, *sv_mapChecksum;
cvar_t *sv_serverid, *sv_minRate, *sv_maxRate, *sv_minPing, *sv_maxPing, *sv_gametype, *sv_pure;
cvar_t *sv_floodProtect, *sv_lanForceRate, *sv_dlURL, *sv_paused;
cvar_t *bot_enable;

void SV_Shutdown(const char *) {}
void SV_Init(void) {}
void SV_Frame(int) {}
void SV_PacketEvent(netadr_t, msg_t *) {}
void SV_CalcPings(void) {}
void SV_CheckTimeouts(void) {}
bool SV_CheckPaused(void) { return false; }
void SV_MasterHeartbeat(void) {}
void SV_MasterShutdown(void) {}
