// Curved patches for collision: the checks of a patch's grid size and its bounds. The facets that
// traces clip against are not built yet, so a patch holds no planes and no trace reaches it.
#include "cm_local.h"

static patchCollide_t *debugPatchCollide;  // the patch of the last facet a trace hit

void CM_ClearLevelPatches(void) { debugPatchCollide = NULL; }

patchCollide_t *CM_GeneratePatchFacets(int width, int height, const vec3_t *points) {
    if (width <= 2 || height <= 2 || !points) {
        Com_Error(ERR_DROP, "CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
                  (const void *)points);
    }
    if (!(width & 1) || !(height & 1)) {
        Com_Error(ERR_DROP, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
    }
    if (width > MAX_GRID_SIZE || height > MAX_GRID_SIZE) {
        Com_Error(ERR_DROP, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");
    }

    patchCollide_t *pc = (patchCollide_t *)Hunk_Alloc(sizeof(*pc), h_high);
    ClearBounds(pc->bounds[0], pc->bounds[1]);
    for (int i = 0; i < width * height; i++) AddPointToBounds(points[i], pc->bounds[0], pc->bounds[1]);
    return pc;
}

void CM_TraceThroughPatchCollide(traceState_t *, const patchCollide_t *) {}
bool CM_PositionTestInPatchCollide(traceState_t *, const patchCollide_t *) { return false; }
