// The renderer's parts that are not built yet: export operations (the world, marks)
// that answer as if nothing were loaded, so that callers of the full table already run; and the
// back end's pieces that need a world or the sky (the sky's iterator and cloud layer, and the
// surfaces of the world), which leave a batch as if none of those were there.
// Each one leaves this file when its part arrives.
#include "tr_local.h"

void RE_LoadWorldMap(const char *name) {}

void RE_SetWorldVisData(const byte *vis) {}

int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, decalFragment_t *fragmentBuffer) {
    return 0;
}

int R_GetEntityToken(char *buffer, int size) {
    if (size > 0) buffer[0] = '\0';
    return 0;
}

int R_inPVS(const vec3_t p1, const vec3_t p2) { return 0; }

void R_SkyCloudCoords(float cloudHeight) {}

void RB_StageIteratorSky(void) {}


void RB_TessFace(int *surface) {}

void RB_TessGrid(int *surface) {}

void RB_TessTriangles(int *surface) {}

void RB_TessDisplayList(int *surface) {}
