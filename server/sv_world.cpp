// World sectors, entity links, area queries and traces: being written.
#include "server_local.h"

static worldSector_t sv_worldSectors[AREA_NODES];

worldSector_t *SV_WorldSectors(void) { return sv_worldSectors; }
void SV_ClearWorld(void) {}
void SV_UnlinkEntity(sharedEntity_t *) {}
void SV_LinkEntity(sharedEntity_t *) {}
int SV_AreaEntities(const vec3_t, const vec3_t, int *, int) { return 0; }
clipHandle_t SV_ClipHandleForEntity(const sharedEntity_t *) { return 0; }
void SV_ClipToEntity(trace_t *, const vec3_t, const vec3_t, const vec3_t, const vec3_t, int, int, int) {}
void SV_Trace(trace_t *, const vec3_t, const vec3_t, const vec3_t, const vec3_t, int, int, int) {}
int SV_PointContents(const vec3_t, int) { return 0; }
void SV_SectorList_f(void) {}
