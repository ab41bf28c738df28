// Shadows of model entities: with cg_shadows 2 a stencil volume swept from each model batch's
// silhouette away from its light, the stencilled pixels darkened once the view's surfaces are
// drawn; with cg_shadows 3 the model flattened along its light onto its ground plane.
#include "tr_local.h"

#include <string.h>

#define MAX_SHADOW_EDGES 32

typedef struct {
    int i2;
    int facing;
} shadowEdge_t;

static shadowEdge_t edgeDefs[SHADER_MAX_VERTEXES][MAX_SHADOW_EDGES];
static int numEdgeDefs[SHADER_MAX_VERTEXES];

static void R_AddEdgeDef(int i1, int i2, int facing) {
    int c = numEdgeDefs[i1];
    if (c == MAX_SHADOW_EDGES) return;  // bounded work per vertex
    edgeDefs[i1][c].i2 = i2;
    edgeDefs[i1][c].facing = facing;
    numEdgeDefs[i1]++;
}

// The edges between a lit triangle and an unlit (or missing) one, each swept to its far copy.
static void RB_ShadowSilhouette(int numVerts) {
    for (int i = 0; i < numVerts; i++) {
        for (int j = 0; j < numEdgeDefs[i]; j++) {
            if (!edgeDefs[i][j].facing) continue;
            int i2 = edgeDefs[i][j].i2;
            int hit[2] = {0, 0};
            for (int k = 0; k < numEdgeDefs[i2]; k++)
                if (edgeDefs[i2][k].i2 == i) hit[edgeDefs[i2][k].facing]++;
            if (hit[1]) continue;
            kglBegin(GL_TRIANGLE_STRIP);
            kglVertex3fv(tess.xyz[i]);
            kglVertex3fv(tess.xyz[i + numVerts]);
            kglVertex3fv(tess.xyz[i2]);
            kglVertex3fv(tess.xyz[i2 + numVerts]);
            kglEnd();
        }
    }
}

void RB_ShadowTessEnd(void) {
    // the volume needs a far copy of every vertex
    if (tess.numVertexes >= SHADER_MAX_VERTEXES / 2) return;
    if (glConfig.stencilBits < 4) return;
    int numVerts = tess.numVertexes;
    const float *lightDir = backEnd.currentEntity->lightDirection;
    for (int i = 0; i < numVerts; i++) VectorMA(tess.xyz[i], -512, lightDir, tess.xyz[i + numVerts]);

    memset(numEdgeDefs, 0, numVerts * sizeof(numEdgeDefs[0]));
    for (int t = 0; t < tess.numIndexes / 3; t++) {
        int i1 = tess.indexes[t * 3 + 0], i2 = tess.indexes[t * 3 + 1], i3 = tess.indexes[t * 3 + 2];
        vec3_t d1, d2, normal;
        VectorSubtract(tess.xyz[i2], tess.xyz[i1], d1);
        VectorSubtract(tess.xyz[i3], tess.xyz[i1], d2);
        CrossProduct(d1, d2, normal);
        int facing = DotProduct(normal, lightDir) > 0;
        R_AddEdgeDef(i1, i2, facing);
        R_AddEdgeDef(i2, i3, facing);
        R_AddEdgeDef(i3, i1, facing);
    }

    GL_Bind(tr.imgWhite);
    kglEnable(GL_CULL_FACE);
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO);
    kglColor3f(0.2f, 0.2f, 0.2f);
    kglColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    kglEnable(GL_STENCIL_TEST);
    kglStencilFunc(GL_ALWAYS, 1, 255);
    GLenum first = backEnd.viewParms.mirrored ? GL_FRONT : GL_BACK;
    GLenum second = backEnd.viewParms.mirrored ? GL_BACK : GL_FRONT;
    kglCullFace(first);
    kglStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    RB_ShadowSilhouette(numVerts);
    kglCullFace(second);
    kglStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    RB_ShadowSilhouette(numVerts);
    kglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glState.faceCulling = -1;  // set behind the cache's back: the next batch sets its own
}

void RB_ShadowFinish(void) {
    if (r_shadows->integer != 2 || glConfig.stencilBits < 4) return;
    kglEnable(GL_STENCIL_TEST);
    kglStencilFunc(GL_NOTEQUAL, 0, 255);
    kglDisable(GL_CLIP_PLANE0);
    GL_Cull(CT_TWO_SIDED);
    GL_Bind(tr.imgWhite);
    kglLoadIdentity();
    kglColor3f(0.6f, 0.6f, 0.6f);
    GL_State(GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO);
    kglBegin(GL_QUADS);
    kglVertex3f(-100, 100, -10);
    kglVertex3f(100, 100, -10);
    kglVertex3f(100, -100, -10);
    kglVertex3f(-100, -100, -10);
    kglEnd();
    kglColor4f(1, 1, 1, 1);
    kglDisable(GL_STENCIL_TEST);
}

void RB_PlanarShadowDeform(void) {
    const trRefEntity_t *ent = backEnd.currentEntity;
    vec3_t ground = {backEnd.orient.axis[0][2], backEnd.orient.axis[1][2], backEnd.orient.axis[2][2]};
    float groundDist = backEnd.orient.origin[2] - ent->e.shadowHeight;
    vec3_t lightDir;
    VectorCopy(ent->lightDirection, lightDir);
    float d = DotProduct(lightDir, ground);
    // no longer than this slope allows
    if (d < 0.5f) {
        VectorMA(lightDir, 0.5f - d, ground, lightDir);
        d = DotProduct(lightDir, ground);
    }
    vec3_t light;
    VectorScale(lightDir, 1.0f / d, light);
    for (int i = 0; i < tess.numVertexes; i++) {
        float h = DotProduct(tess.xyz[i], ground) + groundDist;
        VectorMA(tess.xyz[i], -h, light, tess.xyz[i]);
    }
}
