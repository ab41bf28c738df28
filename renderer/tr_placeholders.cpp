// The renderer's parts that are not built yet: the model operations, which answer as if no model
// were loaded, so that callers of the full table already run; and the back end's surfaces of
// models, flares and display lists, which leave a batch as if none were there.
// Each one leaves this file when its part arrives.
#include "tr_local.h"

refHandle_t RE_RegisterModel(const char *name) { return 0; }

int R_LerpTag(orientation_t *tag, refHandle_t model, int startFrame, int endFrame, float frac, const char *tagName) {
    VectorClear(tag->origin);
    AxisClear(tag->axis);
    return 0;
}

void R_ModelBounds(refHandle_t model, vec3_t mins, vec3_t maxs) {
    VectorClear(mins);
    VectorClear(maxs);
}

void RB_TessMesh(int *surface) {}

void RB_TessSkeletal(int *surface) {}

void RB_TessFlare(int *surface) {}

void RB_TessDisplayList(int *surface) {}
