// The tessellator's batch as 2-D pictures use it: a batch begins with a shader, collects
// vertexes and indexes, and is drawn stage by stage with GL vertex arrays when it ends.
#include "tr_local.h"

shaderCommands_t tess;

void RB_BeginSurface(shader_t *shader, int fogNum) {
    shader_t *state = shader->remappedShader ? shader->remappedShader : shader;
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.shader = state;
    tess.fogNum = fogNum;
    tess.dlightBits = 0;
    tess.shaderTime = backEnd.refdef.floatTime - state->timeOffset;
}

void RB_CheckOverflow(int verts, int indexes) {
    if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES) return;
    RB_EndSurface();
    if (verts >= SHADER_MAX_VERTEXES) ri.Error(ERR_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
    if (indexes >= SHADER_MAX_INDEXES)
        ri.Error(ERR_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
    RB_BeginSurface(tess.shader, tess.fogNum);
}

// Each stage draws with the vertex colours and the surface texture coordinates.
static void RB_IterateStages(void) {
    kglEnableClientState(GL_COLOR_ARRAY);
    kglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.vertexColors);
    kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    kglTexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][0]);
    kglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    for (int i = 0; i < MAX_SHADER_STAGES; i++) {
        shaderStage_t *stage = tess.shader->stages[i];
        if (!stage || !stage->active) break;
        GL_Bind(stage->image);
        GL_State(stage->stateBits);
        kglDrawElements(GL_TRIANGLES, tess.numIndexes, GL_UNSIGNED_INT, tess.indexes);
    }
    kglDisableClientState(GL_COLOR_ARRAY);
    kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void RB_EndSurface(void) {
    if (tess.numIndexes == 0 || !tess.shader) return;
    // the sentinels behind the limits must never be written
    if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0) ri.Error(ERR_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
    if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0) ri.Error(ERR_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
    backEnd.pc.c_shaders++;
    backEnd.pc.c_vertexes += tess.numVertexes;
    backEnd.pc.c_indexes += tess.numIndexes;
    backEnd.pc.c_totalIndexes += tess.numIndexes;
    RB_IterateStages();
    tess.numIndexes = 0;
    tess.numVertexes = 0;
}
