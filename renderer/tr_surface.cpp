// Surfaces into the tessellator's batch, by the type word each surface record begins with:
// scene polygons, quads stamped at a point, and the surfaces that entities other than models
// describe by a few numbers (sprites, beams, rails, lightning) or a missing model's axis.
#include "tr_local.h"

#include <math.h>

// The vectors left and up reach from the centre to the edges, so a left of length 8 makes a quad
// 16 wide. The corners run left-up, right-up, right-down, left-down, with (s1, t1) at the first
// and (s2, t2) at the third.
void RB_AddQuadST(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color, float s1, float t1,
                  float s2, float t2) {
    // Room is asked for before numVertexes is read, so that the base index holds even if the check
    // empties the batch.
    RB_CheckOverflow(4, 6);
    int ndx = tess.numVertexes;
    // The two triangles are 0, 1, 3 and 3, 1, 2, sharing the diagonal from corner 1 to corner 3.
    tess.indexes[tess.numIndexes] = ndx;
    tess.indexes[tess.numIndexes + 1] = ndx + 1;
    tess.indexes[tess.numIndexes + 2] = ndx + 3;
    tess.indexes[tess.numIndexes + 3] = ndx + 3;
    tess.indexes[tess.numIndexes + 4] = ndx + 1;
    tess.indexes[tess.numIndexes + 5] = ndx + 2;
    static const float sides[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const float st[4][2] = {{s1, t1}, {s2, t1}, {s2, t2}, {s1, t2}};
    for (int i = 0; i < 4; i++) {
        float *xyz = tess.xyz[ndx + i];
        for (int j = 0; j < 3; j++) {
            xyz[j] = origin[j] + sides[i][0] * left[j] + sides[i][1] * up[j];
            tess.normal[ndx + i][j] = -backEnd.viewParms.viewer.axis[0][j];  // faces the viewer
        }
        // Both texture coordinate sets get the same values.
        tess.texCoords[ndx + i][0][0] = tess.texCoords[ndx + i][1][0] = st[i][0];
        tess.texCoords[ndx + i][0][1] = tess.texCoords[ndx + i][1][1] = st[i][1];
        for (int j = 0; j < 4; j++) tess.vertexColors[ndx + i][j] = color[j];
    }
    tess.numVertexes += 4;
    tess.numIndexes += 6;
}

void RB_AddQuad(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color) {
    RB_AddQuadST(origin, left, up, color, 0, 0, 1, 1);
}

static void RB_TessBad(int *surface) { ri.Printf(PRINT_ALL, "Bad surface tesselated.\n"); }

// Gives the table an entry to call for surfaces that add nothing to the batch.
static void RB_TessSkip(int *surface) {}

// Splits the polygon into a fan around its first vertex, which covers it correctly when it is
// convex. Five vertexes make three triangles: 0, 1, 2, then 0, 2, 3, then 0, 3, 4.
static void RB_TessPolygon(int *surface) {
    const srfPoly_t *p = (const srfPoly_t *)surface;
    RB_CheckOverflow(p->numVerts, 3 * (p->numVerts - 2));
    int numv = tess.numVertexes;
    for (int i = 0; i < p->numVerts - 2; i++) {
        tess.indexes[tess.numIndexes + 0] = numv;
        tess.indexes[tess.numIndexes + 1] = numv + i + 1;
        tess.indexes[tess.numIndexes + 2] = numv + i + 2;
        tess.numIndexes += 3;
    }
    for (int i = 0; i < p->numVerts; i++) {
        const polyVertex_t *v = &p->verts[i];
        VectorCopy(v->xyz, tess.xyz[numv + i]);
        tess.texCoords[numv + i][0][0] = v->st[0];
        tess.texCoords[numv + i][0][1] = v->st[1];
        for (int j = 0; j < 4; j++) tess.vertexColors[numv + i][j] = v->modulate[j];
    }
    tess.numVertexes += p->numVerts;
}

// == entity-built surfaces, in world coordinates
static void RB_SurfaceSprite(void) {
    // A quad in the viewer's own plane, so it faces the view from wherever it is seen. The radius
    // is half its side.
    const trRefEntity_t *ent = backEnd.currentEntity;
    const viewOrientation_t *v = &backEnd.viewParms.viewer;
    float radius = ent->e.radius;
    vec3_t left, up;
    if (ent->e.rotation == 0) {
        VectorScale(v->axis[1], radius, left);
        VectorScale(v->axis[2], radius, up);
    } else {
        // The rotation is in degrees. Both vectors turn together within the view plane: at 90,
        // left becomes minus the viewer's up axis and up becomes the viewer's left axis.
        float ang = 3.1415927f * ent->e.rotation / 180;
        float s = sinf(ang), c = cosf(ang);
        VectorScale(v->axis[1], c * radius, left);
        VectorMA(left, -s * radius, v->axis[2], left);
        VectorScale(v->axis[2], c * radius, up);
        VectorMA(up, s * radius, v->axis[1], up);
    }
    // A mirrored view reverses the winding of triangles, and turning left around reverses it back.
    if (backEnd.viewParms.mirrored) VectorSubtract(vec3_origin, left, left);
    RB_AddQuad(ent->e.origin, left, up, ent->e.shaderColor);
}

// Draws a six-sided tube straight through GL, without the batch. Its colour is fixed at red and
// its radius at 4, so the entity supplies only the two ends.
static void RB_SurfaceBeam(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    vec3_t direction, normalized, perpvec;
    VectorSubtract(e->endPoint, e->origin, direction);
    // Without a length there is no direction to build the tube around.
    if (VectorNormalize2(direction, normalized) == 0) return;
    PerpendicularVector(perpvec, normalized);
    VectorScale(perpvec, 4, perpvec);
    enum { NUM_BEAM_SEGS = 6 };
    vec3_t start[NUM_BEAM_SEGS], end[NUM_BEAM_SEGS];
    for (int i = 0; i < NUM_BEAM_SEGS; i++) {
        // The side vector is turned around the beam in steps of 60 degrees, giving the corners of
        // the ring at the origin. Adding the full direction gives the matching corners at the far
        // end.
        RotatePointAroundVector(start[i], normalized, perpvec, (360.0f / NUM_BEAM_SEGS) * i);
        VectorAdd(start[i], e->origin, start[i]);
        VectorAdd(start[i], direction, end[i]);
    }
    GL_Bind(tr.imgWhite);
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    kglColor3f(1, 0, 0);
    kglBegin(GL_TRIANGLE_STRIP);
    // The loop goes one step past the last corner and the modulo brings it back to the first,
    // which closes the tube: 7 pairs of points for 6 sides.
    for (int i = 0; i <= NUM_BEAM_SEGS; i++) {
        kglVertex3fv(start[i % NUM_BEAM_SEGS]);
        kglVertex3fv(end[i % NUM_BEAM_SEGS]);
    }
    kglEnd();
}

// A flat strip from start to end. The vector up is its side direction and spanWidth half its
// width. Vertexes 0 and 1 are the two edges at start, 2 and 3 those at end.
static void DoRailCore(const vec3_t start, const vec3_t end, const vec3_t up, float len, float spanWidth) {
    RB_CheckOverflow(4, 6);
    const byte *color = backEnd.currentEntity->e.shaderColor;
    int vbase = tess.numVertexes;
    // The image repeats every 256 units along the beam, so a length of 1024 gives 4 repeats.
    const float t = len / 256.0f;
    const float st[4][2] = {{0, 0}, {0, 1}, {t, 0}, {t, 1}};
    for (int i = 0; i < 4; i++) {
        const float *p = i < 2 ? start : end;
        float side = (i & 1) ? -spanWidth : spanWidth;
        VectorMA(p, side, up, tess.xyz[vbase + i]);
        tess.texCoords[vbase + i][0][0] = st[i][0];
        tess.texCoords[vbase + i][0][1] = st[i][1];
        // The first vertex gets a quarter of the colour: 200 becomes 50.
        for (int j = 0; j < 3; j++) tess.vertexColors[vbase + i][j] = i == 0 ? (byte)(color[j] * 0.25f) : color[j];
    }
    tess.numVertexes += 4;
    uint32_t *idx = tess.indexes + tess.numIndexes;
    idx[0] = vbase, idx[1] = vbase + 1, idx[2] = vbase + 2;
    idx[3] = vbase + 2, idx[4] = vbase + 1, idx[5] = vbase + 3;
    tess.numIndexes += 6;
}

static void DoRailDiscs(int numSegs, const vec3_t start, const vec3_t dir, const vec3_t right, const vec3_t up) {
    // One ring fewer than segments: 10 segments give 9 rings, at 1 to 9 steps from start, which
    // leaves both ends free. Counts of 1 and 2 both give a single ring, placed at start.
    if (numSegs > 1) numSegs--;
    if (!numSegs) return;
    const byte *color = backEnd.currentEntity->e.shaderColor;
    float scale = 0.25f * r_railWidth->value;
    vec3_t pos[4];
    // The corners lie at 45, 135, 225 and 315 degrees around the beam, a quarter of r_railWidth
    // from its centre.
    for (int i = 0; i < 4; i++) {
        float c = cosf((float)M_PI / 180 * (45 + i * 90)), s = sinf((float)M_PI / 180 * (45 + i * 90));
        vec3_t v;
        VectorScale(right, c * scale, v);
        VectorMA(v, s * scale, up, v);
        VectorAdd(start, v, pos[i]);
        if (numSegs > 1) VectorAdd(pos[i], dir, pos[i]);  // the first ring sits one segment in
    }
    static const float st[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (int i = 0; i < numSegs; i++) {
        // Room is asked for ring by ring, so a long trail need not fit in one batch. The corner
        // positions are kept in pos, outside the batch.
        RB_CheckOverflow(4, 6);
        int b = tess.numVertexes;
        for (int j = 0; j < 4; j++) {
            VectorCopy(pos[j], tess.xyz[b + j]);
            tess.texCoords[b + j][0][0] = st[j][0];
            tess.texCoords[b + j][0][1] = st[j][1];
            for (int k = 0; k < 4; k++) tess.vertexColors[b + j][k] = color[k];
            // Moves the corner one segment along, ready for the next ring.
            VectorAdd(pos[j], dir, pos[j]);
        }
        uint32_t *idx = tess.indexes + tess.numIndexes;
        idx[0] = b, idx[1] = b + 1, idx[2] = b + 3;
        idx[3] = b + 3, idx[4] = b + 1, idx[5] = b + 2;
        tess.numIndexes += 6;
        tess.numVertexes += 4;
    }
}

// the beam's side vector: across the view of the beam
static void RB_RailRight(const vec3_t start, const vec3_t end, vec3_t right) {
    vec3_t v1, v2;
    VectorSubtract(start, backEnd.viewParms.viewer.origin, v1);
    VectorNormalize(v1);
    VectorSubtract(end, backEnd.viewParms.viewer.origin, v2);
    VectorNormalize(v2);
    // The cross product is at right angles to both lines of sight, and so to the plane through the
    // eye and the beam. A strip widened along it shows the eye its full width.
    CrossProduct(v1, v2, right);
    VectorNormalize(right);
}

static void RB_SurfaceRailCore(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    vec3_t vec, right;
    VectorSubtract(e->origin, e->endPoint, vec);
    // Only the length of vec is used, cut to whole units. The strip itself runs from endPoint to
    // origin, so the image starts at endPoint.
    int len = (int)VectorNormalize(vec);
    RB_RailRight(e->endPoint, e->origin, right);
    DoRailCore(e->endPoint, e->origin, right, (float)len, r_railCoreWidth->value);
}

static void RB_SurfaceRailRings(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    vec3_t vec, right, up;
    VectorSubtract(e->origin, e->endPoint, vec);
    float len = VectorNormalize(vec);
    MakeNormalVectors(vec, right, up);
    // a segment length of 0 or less would divide by zero: one segment then
    int segLength = r_railSegmentLength->integer;
    // Whole segments only: a length of 1000 with segments of 64 gives 15. A beam shorter than one
    // segment gives 0, which the next line raises to 1.
    int numSegs = segLength > 0 ? (int)len / segLength : 1;
    if (numSegs <= 0) numSegs = 1;
    // From here vec is the step from one ring to the next, no longer a unit vector.
    VectorScale(vec, segLength > 0 ? (float)segLength : len, vec);
    DoRailDiscs(numSegs, e->endPoint, vec, right, up);
}

static void RB_SurfaceLightningBolt(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    vec3_t vec, forward, right;
    VectorSubtract(e->endPoint, e->origin, vec);
    VectorNormalize2(vec, forward);
    int len = (int)VectorNormalize(vec);
    RB_RailRight(e->origin, e->endPoint, right);
    // Four strips at 0, 45, 90 and 135 degrees around the bolt give it body from any side. Another
    // turn of 45 would repeat the first strip, as each one reaches 8 units to both sides.
    for (int i = 0; i < 4; i++) {
        DoRailCore(e->origin, e->endPoint, right, (float)len, 8);
        vec3_t temp;
        RotatePointAroundVector(temp, vec, right, 45);
        // The turn is written to temp first, so right is not overwritten while it is being read.
        VectorCopy(temp, right);
    }
}

// a model entity whose model is missing, in its own orientation
static void RB_SurfaceAxis(void) {
    GL_Bind(tr.imgWhite);
    kglLineWidth(3);
    kglBegin(GL_LINES);
    kglColor3f(1, 0, 0);
    kglVertex3f(0, 0, 0);
    kglVertex3f(16, 0, 0);
    kglColor3f(0, 1, 0);
    kglVertex3f(0, 0, 0);
    kglVertex3f(0, 16, 0);
    kglColor3f(0, 0, 1);
    kglVertex3f(0, 0, 0);
    kglVertex3f(0, 0, 16);
    kglEnd();
    // The line width is GL state that would otherwise carry over to later lines.
    kglLineWidth(1);
}

// The surface record says no more than that an entity is to be drawn; the current entity's type
// decides how. A type without a case of its own gets the axis.
static void RB_TessEntity(int *surface) {
    switch (backEnd.currentEntity->e.reType) {
    case RT_SPRITE: RB_SurfaceSprite(); break;
    case RT_BEAM: RB_SurfaceBeam(); break;
    case RT_RAIL_CORE: RB_SurfaceRailCore(); break;
    case RT_RAIL_RINGS: RB_SurfaceRailRings(); break;
    case RT_LIGHTNING: RB_SurfaceLightningBolt(); break;
    default: RB_SurfaceAxis(); break;
    }
}

// Runs a ready-made GL list at once, and the batch is not touched.
void RB_TessDisplayList(int *surface) {
    kglCallList((GLuint)((srfDisplayList_t *)surface)->listNum);
}

// Indexed by the type word at the start of a surface, which is why each function takes an int
// pointer and casts it to its own record. The entries must stay in the order of the type values.
void (*rb_surfaceTable[SF_NUM_SURFACE_TYPES])(int *) = {
    RB_TessBad,      RB_TessSkip,     RB_TessFace, RB_TessGrid,   RB_TessTriangles,   RB_TessPolygon,
    RB_TessMesh,     RB_TessSkeletal, RB_TessFlare, RB_TessEntity, RB_TessDisplayList,
};
