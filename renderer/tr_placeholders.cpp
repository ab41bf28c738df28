// The renderer's parts that are not built yet: export operations (models, the world, scenes,
// marks) that answer as if nothing were loaded, so that callers of the full table already run;
// and the back end's pieces that need a scene, a world or the sky (the sky's iterator and cloud
// layer, the fast-path iterators, deforms, and the generators that read entities, lighting, fog
// volumes or the view), which leave a batch as if none of those were there.
// Each one leaves this file when its part arrives.
#include "tr_local.h"

refHandle_t RE_RegisterModel(const char *name) { return 0; }

void RE_LoadWorldMap(const char *name) {}

void RE_SetWorldVisData(const byte *vis) {}

void RE_ClearScene(void) {}

void RE_AddRefEntityToScene(const refEntity_t *re) {}

void RE_AddPolyToScene(refHandle_t hShader, int numVerts, const polyVertex_t *verts, int numPolys) {}

int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) { return 0; }

void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b) {}

void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b) {}

void RE_RenderScene(const sceneDef_t *fd) {}

int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, decalFragment_t *fragmentBuffer) {
    return 0;
}

int R_LerpTag(orientation_t *tag, refHandle_t model, int startFrame, int endFrame, float frac, const char *tagName) {
    VectorClear(tag->origin);
    AxisClear(tag->axis);
    return 0;
}

void R_ModelBounds(refHandle_t model, vec3_t mins, vec3_t maxs) {
    VectorClear(mins);
    VectorClear(maxs);
}

int R_GetEntityToken(char *buffer, int size) {
    if (size > 0) buffer[0] = '\0';
    return 0;
}

int R_inPVS(const vec3_t p1, const vec3_t p2) { return 0; }

void R_SkyCloudCoords(float cloudHeight) {}

void RB_StageIteratorSky(void) {}

// the fast paths draw what the generic iterator draws
void RB_StageIteratorVertexLitTexturedUnfogged(void) { RB_StageIteratorGeneric(); }

void RB_StageIteratorLightmappedMultitexture(void) { RB_StageIteratorGeneric(); }

void RB_CalcColorFromEntity(byte *dstColors) {}

void RB_CalcColorFromOneMinusEntity(byte *dstColors) {}

void RB_CalcAlphaFromEntity(byte *dstColors) {}

void RB_CalcAlphaFromOneMinusEntity(byte *dstColors) {}

void RB_CalcDiffuseColor(byte *dstColors) {}

void RB_CalcSpecularAlpha(byte *dstColors) {}

void RB_CalcPortalAlpha(byte *dstColors) {}

void RB_CalcFogColors(byte *dstColors) {}

void RB_CalcFogTexCoords(float *dstTexCoords) {}

void RB_CalcEnvironmentTexCoords(float *dstTexCoords) {}

void RB_CalcEntityTranslateTexCoords(float *dstTexCoords) {}

void RB_AdjustColorsForFog(const shaderStage_t *stage, byte *dstColors) {}

void RB_DeformTessGeometry(void) {}

