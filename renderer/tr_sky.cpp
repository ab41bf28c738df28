// The sky: the map's sky polygons only say which part of the sky shows. They are projected onto
// a box around the eye and clipped to its six sides; of each side the covered part of an 8 x 8
// grid is drawn with the shader's outer-box image far behind everything, then again as a cloud
// layer whose texture coordinates come from a curved plane at the shader's cloud height, through
// the shader's own stages.
#include "tr_local.h"

#include <math.h>
#include <string.h>

// The grid spans -1 to 1 across a side, so 8 cells need 9 points, and the tables below are one
// larger in each direction. A coordinate s has the point index s * 4 + 4: -0.5 gives 2.
#define SKY_SUBDIVISIONS 8
#define HALF_SKY_SUBDIVISIONS (SKY_SUBDIVISIONS / 2)
#define MAX_CLIP_VERTS 64
// The clip normals are sqrt(2) long, not unit vectors, so this band reaches about 0.07 units to
// each side of a plane.
#define SKY_ON_EPSILON 0.1f
#define SKY_FAR 9999.0f

// Indexed by side, t, s. R_SkyCloudCoords fills it for one cloud height and RB_SkyFillClouds only
// looks values up.
static float s_cloudTexCoords[6][SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];
// Points of one side at a time, relative to the eye. The sides share this table and the next, so a
// side has to be drawn or copied to the batch before another is worked out.
static float s_skyPoints[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][3];
static float s_skyTexCoords[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];
static float sky_mins[2][6], sky_maxs[2][6];  // s and t extents per side
static float sky_min, sky_max;                 // texture coordinate clamp

// The clip planes through the eye that part the six sides.
static const vec3_t sky_clip[6] = {{1, 1, 0}, {1, -1, 0}, {0, -1, 1}, {0, 1, 1}, {1, 0, 1}, {-1, 0, 1}};

// From a side's (s * box, t * box, box), numbered 1..3 and negated where negative, to x, y, z.
static const int st_to_vec[6][3] = {{3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3}};
// From a direction's x, y, z to the side's s, t and depth.
static const int vec_to_st[6][3] = {{-2, 3, 1}, {2, 3, -1}, {1, 3, 2}, {-1, 3, -2}, {-2, -1, 3}, {-2, 1, -3}};

// Axis numbers start at 1 because 0 could not carry a sign: k = -2 gives -v[1].
static float R_SkyComponent(const float *v, int k) { return k < 0 ? -v[-k - 1] : v[k - 1]; }

// Widens the extents of the one side a fully clipped piece lies on. The side is the largest
// component of the summed points, and its sign picks between the two opposite sides: a sum of (10,
// -30, 5) gives side 3. A tie for the largest falls through to the z sides.
static void RB_SkyAddPolygon(int nump, const float *vecs) {
    vec3_t v = {0, 0, 0};
    for (int i = 0; i < nump; i++) VectorAdd(vecs + 3 * i, v, v);
    float av[3] = {fabsf(v[0]), fabsf(v[1]), fabsf(v[2])};
    int axis;
    if (av[0] > av[1] && av[0] > av[2]) axis = v[0] < 0 ? 1 : 0;
    else if (av[1] > av[2] && av[1] > av[0]) axis = v[1] < 0 ? 3 : 2;
    else axis = v[2] < 0 ? 5 : 4;

    for (int i = 0; i < nump; i++) {
        const float *p = vecs + 3 * i;
        // Dividing by the depth projects the point onto the side's plane at distance 1. On side 0
        // the point (100, 50, 20) has depth 100, s = -0.5 and t = 0.2.
        float dv = R_SkyComponent(p, vec_to_st[axis][2]);
        // The limit also keeps the divisions below away from zero.
        if (dv < 0.001f) continue;  // behind the eye
        float s = R_SkyComponent(p, vec_to_st[axis][0]) / dv, t = R_SkyComponent(p, vec_to_st[axis][1]) / dv;
        if (s < sky_mins[0][axis]) sky_mins[0][axis] = s;
        if (t < sky_mins[1][axis]) sky_mins[1][axis] = t;
        if (s > sky_maxs[0][axis]) sky_maxs[0][axis] = s;
        if (t > sky_maxs[1][axis]) sky_maxs[1][axis] = t;
    }
}

enum { SKY_FRONT, SKY_BACK, SKY_ON };

// vecs holds room for one point more than nump.
static void ClipSkyPolygon(int nump, float *vecs, int stage) {
    // Each call handles one plane and recurses with stage + 1, so a piece that reaches stage 6 has
    // been split by all six planes and lies on a single side. The limit leaves room in the local
    // arrays for the repeated first point.
    if (nump > MAX_CLIP_VERTS - 2) ri.Error(ERR_DROP, "ClipSkyPolygon: MAX_CLIP_VERTS");
    if (stage == 6) {  // fully clipped
        RB_SkyAddPolygon(nump, vecs);
        return;
    }
    bool front = false, back = false;
    const float *norm = sky_clip[stage];
    float dists[MAX_CLIP_VERTS];
    int sides[MAX_CLIP_VERTS];
    for (int i = 0; i < nump; i++) {
        float d = DotProduct(vecs + 3 * i, norm);
        if (d > SKY_ON_EPSILON) {
            front = true;
            sides[i] = SKY_FRONT;
        } else if (d < -SKY_ON_EPSILON) {
            back = true;
            sides[i] = SKY_BACK;
        } else {
            sides[i] = SKY_ON;
        }
        dists[i] = d;
    }
    // A polygon that only touches the plane, or lies wholly within the band around it, also goes
    // on unsplit.
    if (!front || !back) {  // not clipped by this plane
        ClipSkyPolygon(nump, vecs, stage + 1);
        return;
    }
    // The first point is repeated at the end so that the last edge can read i + 1 like the others.
    // This writes into vecs, which is why the caller must leave room for it.
    sides[nump] = sides[0];
    dists[nump] = dists[0];
    VectorCopy(vecs, vecs + 3 * nump);
    float newv[2][MAX_CLIP_VERTS][3];
    int newc[2] = {0, 0};
    for (int i = 0; i < nump; i++) {
        const float *v = vecs + 3 * i;
        // A point on the plane goes to both pieces, so they share that corner and no gap opens
        // between them.
        if (sides[i] != SKY_BACK) {
            VectorCopy(v, newv[0][newc[0]]);
            newc[0]++;
        }
        if (sides[i] != SKY_FRONT) {
            VectorCopy(v, newv[1][newc[1]]);
            newc[1]++;
        }
        // A new point is needed only where an edge runs from strictly front to strictly back or
        // the other way. An end on the plane is already in both pieces.
        if (sides[i] == SKY_ON || sides[i + 1] == SKY_ON || sides[i + 1] == sides[i]) continue;
        // The distances have opposite signs here, so the divisor cannot be zero. Distances of 30
        // and -10 give 30 / 40 = 0.75 of the way to the next point.
        float d = dists[i] / (dists[i] - dists[i + 1]);
        for (int j = 0; j < 3; j++) {
            float e = v[j] + d * (v[j + 3] - v[j]);
            newv[0][newc[0]][j] = e;
            newv[1][newc[1]][j] = e;
        }
        newc[0]++;
        newc[1]++;
    }
    // The pieces are in this call's own arrays, so the second is still intact after the recursion
    // for the first.
    ClipSkyPolygon(newc[0], newv[0][0], stage + 1);
    ClipSkyPolygon(newc[1], newv[1][0], stage + 1);
}

static void RB_ClipSkyPolygons(void) {
    // The extents start reversed, so a side that no piece reaches keeps its minimum above its
    // maximum and R_SkySideRange reports it as empty.
    for (int i = 0; i < 6; i++) {
        sky_mins[0][i] = sky_mins[1][i] = SKY_FAR;
        sky_maxs[0][i] = sky_maxs[1][i] = -SKY_FAR;
    }
    for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
        float p[MAX_CLIP_VERTS][3];
        // The clip planes pass through the origin, so the points must be taken relative to the eye
        // first.
        for (int j = 0; j < 3; j++) VectorSubtract(tess.xyz[tess.indexes[i + j]], backEnd.viewParms.viewer.origin, p[j]);
        ClipSkyPolygon(3, p[0], 0);
    }
}

// Turns a grid position on a side into a point relative to the eye and, if asked, an image
// coordinate. The box's corners are sqrt(3) * zFar / 1.75 away, about 0.99 of zFar.
static void RB_SkyPoint(float s, float t, int axis, float outSt[2], vec3_t outXYZ) {
    float boxSize = backEnd.viewParms.zFar / 1.75f;  // within the far plane's corners
    vec3_t b = {s * boxSize, t * boxSize, boxSize};
    for (int j = 0; j < 3; j++) outXYZ[j] = R_SkyComponent(b, st_to_vec[axis][j]);
    if (!outSt) return;
    // From -1..1 to 0..1, with t turned over at the end: t = 0.5 becomes 0.75 and is stored as
    // 0.25.
    s = (s + 1) * 0.5f;
    t = (t + 1) * 0.5f;
    s = s < sky_min ? sky_min : s > sky_max ? sky_max : s;
    t = t < sky_min ? sky_min : t > sky_max ? sky_max : t;
    outSt[0] = s;
    outSt[1] = 1.0f - t;
}

// The side's covered grid cells, rounded out to whole cells: false when none.
static bool R_SkySideRange(int i, int mins[2], int maxs[2]) {
    // Extents of 0.3 to 0.6 become 0.25 to 0.75, the cells' edges. The result is stored back,
    // which does no harm when the clouds ask again, as rounded values round to themselves.
    for (int k = 0; k < 2; k++) {
        sky_mins[k][i] = floorf(sky_mins[k][i] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
        sky_maxs[k][i] = ceilf(sky_maxs[k][i] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
    }
    if (sky_mins[0][i] >= sky_maxs[0][i] || sky_mins[1][i] >= sky_maxs[1][i]) return false;
    // The clipping band lets a point lie slightly past the side's edge, which rounding turns into
    // a whole cell too many. Limiting to -4..4 keeps the point indexes within 0..8.
    for (int k = 0; k < 2; k++) {
        float lo = sky_mins[k][i] * HALF_SKY_SUBDIVISIONS, hi = sky_maxs[k][i] * HALF_SKY_SUBDIVISIONS;
        lo = lo < -HALF_SKY_SUBDIVISIONS ? -HALF_SKY_SUBDIVISIONS : lo > HALF_SKY_SUBDIVISIONS ? HALF_SKY_SUBDIVISIONS : lo;
        hi = hi < -HALF_SKY_SUBDIVISIONS ? -HALF_SKY_SUBDIVISIONS : hi > HALF_SKY_SUBDIVISIONS ? HALF_SKY_SUBDIVISIONS : hi;
        mins[k] = (int)lo;
        maxs[k] = (int)hi;
    }
    return true;
}

static void RB_SkyDrawSide(image_t *image, const int mins[2], const int maxs[2]) {
    GL_Bind(image);
    // One strip for each row of cells. Row t also uses the points of row t + 1, so t stops before
    // the maximum while s includes it.
    for (int t = mins[1] + HALF_SKY_SUBDIVISIONS; t < maxs[1] + HALF_SKY_SUBDIVISIONS; t++) {
        kglBegin(GL_TRIANGLE_STRIP);
        for (int s = mins[0] + HALF_SKY_SUBDIVISIONS; s <= maxs[0] + HALF_SKY_SUBDIVISIONS; s++) {
            kglTexCoord2fv(s_skyTexCoords[t][s]);
            kglVertex3fv(s_skyPoints[t][s]);
            kglTexCoord2fv(s_skyTexCoords[t + 1][s]);
            kglVertex3fv(s_skyPoints[t + 1][s]);
        }
        kglEnd();
    }
}

static void RB_SkyDrawBox(const shader_t *shader) {
    // The outer-box images are stored in another order than the sides: sides 1 and 2 use images 2
    // and 1.
    static const int sky_texorder[6] = {0, 2, 1, 3, 4, 5};
    sky_min = 0;
    sky_max = 1;
    memset(s_skyTexCoords, 0, sizeof(s_skyTexCoords));
    for (int i = 0; i < 6; i++) {
        int mins[2], maxs[2];
        if (!R_SkySideRange(i, mins, maxs)) continue;
        // Both ends are included, since n cells have n + 1 points.
        for (int t = mins[1] + HALF_SKY_SUBDIVISIONS; t <= maxs[1] + HALF_SKY_SUBDIVISIONS; t++)
            for (int s = mins[0] + HALF_SKY_SUBDIVISIONS; s <= maxs[0] + HALF_SKY_SUBDIVISIONS; s++)
                RB_SkyPoint((s - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS,
                            (t - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS, i, s_skyTexCoords[t][s],
                            s_skyPoints[t][s]);
        image_t *image = shader->sky.outerbox[sky_texorder[i]];
        RB_SkyDrawSide(image ? image : tr.imgDefault, mins, maxs);
    }
}

static void FillCloudySkySide(const int mins[2], const int maxs[2], bool addIndexes) {
    int vertexStart = tess.numVertexes;
    int tHeight = maxs[1] - mins[1] + 1, sWidth = maxs[0] - mins[0] + 1;
    for (int t = mins[1] + HALF_SKY_SUBDIVISIONS; t <= maxs[1] + HALF_SKY_SUBDIVISIONS; t++) {
        for (int s = mins[0] + HALF_SKY_SUBDIVISIONS; s <= maxs[0] + HALF_SKY_SUBDIVISIONS; s++) {
            // The batch is in world coordinates, so the eye's position is added back here. The
            // outer box gets the same shift from the matrix instead.
            VectorAdd(s_skyPoints[t][s], backEnd.viewParms.viewer.origin, tess.xyz[tess.numVertexes]);
            tess.texCoords[tess.numVertexes][0][0] = s_skyTexCoords[t][s][0];
            tess.texCoords[tess.numVertexes][0][1] = s_skyTexCoords[t][s][1];
            tess.numVertexes++;
            if (tess.numVertexes >= SHADER_MAX_VERTEXES) ri.Error(ERR_DROP, "SHADER_MAX_VERTEXES hit in FillCloudySkySide()\n");
        }
    }
    // only the first stage adds indexes; the later ones draw through them
    if (!addIndexes) return;
    // Two triangles for each cell. With vertexStart 0 and rows of 3 points, the first cell gives
    // 0, 3, 1 and 3, 4, 1.
    for (int t = 0; t < tHeight - 1; t++) {
        for (int s = 0; s < sWidth - 1; s++) {
            uint32_t *out = &tess.indexes[tess.numIndexes];
            out[0] = (uint32_t)(vertexStart + s + t * sWidth);
            out[1] = (uint32_t)(vertexStart + s + (t + 1) * sWidth);
            out[2] = (uint32_t)(vertexStart + s + 1 + t * sWidth);
            out[3] = (uint32_t)(vertexStart + s + (t + 1) * sWidth);
            out[4] = (uint32_t)(vertexStart + s + 1 + (t + 1) * sWidth);
            out[5] = (uint32_t)(vertexStart + s + 1 + t * sWidth);
            tess.numIndexes += 6;
        }
    }
}

static void RB_SkyFillClouds(int stage) {
    for (int i = 0; i < 5; i++) {  // the clouds never reach below the eye
        int mins[2], maxs[2];
        if (!R_SkySideRange(i, mins, maxs)) continue;
        for (int t = mins[1] + HALF_SKY_SUBDIVISIONS; t <= maxs[1] + HALF_SKY_SUBDIVISIONS; t++) {
            for (int s = mins[0] + HALF_SKY_SUBDIVISIONS; s <= maxs[0] + HALF_SKY_SUBDIVISIONS; s++) {
                RB_SkyPoint((s - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS,
                            (t - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS, i, NULL, s_skyPoints[t][s]);
                s_skyTexCoords[t][s][0] = s_cloudTexCoords[i][t][s][0];
                s_skyTexCoords[t][s][1] = s_cloudTexCoords[i][t][s][1];
            }
        }
        FillCloudySkySide(mins, maxs, stage == 0);
    }
}

static void RB_SkyBuildClouds(void) {
    sky_min = 1.0f / 256;  // no bilinear bleeding across the edges
    sky_max = 255.0f / 256;
    // The batch still holds the map's sky polygons. They are dropped here to make room for the
    // cloud grid, so RB_ClipSkyPolygons has to have read them before.
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    // With no cloud height the batch stays empty.
    if (!tess.shader->sky.cloudHeight) return;
    for (int i = 0; i < MAX_SHADER_STAGES && tess.xstages[i]; i++) RB_SkyFillClouds(i);
}

void R_SkyCloudCoords(float heightCloud) {
    const float radiusWorld = 4096;
    // RB_SkyPoint takes its box size from zFar, so it must be set before the loops. It keeps this
    // value after the call.
    backEnd.viewParms.zFar = 1024;  // the box the tables are made for
    for (int i = 0; i < 6; i++) {
        for (int t = 0; t <= SKY_SUBDIVISIONS; t++) {
            for (int s = 0; s <= SKY_SUBDIVISIONS; s++) {
                vec3_t skyVec, v;
                RB_SkyPoint((s - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS,
                            (t - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS, i, NULL, skyVec);
                // the distance along the direction to a sphere of radius R + h centred R below the eye
                float x2 = skyVec[0] * skyVec[0], y2 = skyVec[1] * skyVec[1], z2 = skyVec[2] * skyVec[2];
                float R = radiusWorld, h = heightCloud;
                // The larger root of |p * skyVec + (0, 0, R)| = R + h, which is the hit in front
                // of the eye. Straight up, with skyVec = (0, 0, b), it comes to h / b, so v is h
                // units high.
                float p = (-2 * skyVec[2] * R + 2 * sqrtf(z2 * R * R + 2 * x2 * R * h + x2 * h * h + 2 * y2 * R * h +
                                                          y2 * h * h + 2 * z2 * R * h + z2 * h * h)) /
                          (2 * DotProduct(skyVec, skyVec));
                VectorScale(skyVec, p, v);
                // Moves the point to be relative to the sphere's centre, so that normalizing gives
                // its direction from there. The x and y of that direction become the texture
                // coordinates.
                v[2] += radiusWorld;
                VectorNormalize(v);
                s_cloudTexCoords[i][t][s][0] = V_acos(v[0]);
                s_cloudTexCoords[i][t][s][1] = V_acos(v[1]);
            }
        }
    }
}

void RB_StageIteratorSky(void) {
    if (r_fastsky->integer) return;  // the view was cleared instead
    RB_ClipSkyPolygons();
    // Both ends of the range are equal, so all of the sky gets one depth: 1, behind everything, or
    // 0, in front of it, when r_showsky is set.
    kglDepthRange(r_showsky->integer ? 0 : 1, r_showsky->integer ? 0 : 1);
    const shader_t *shader = tess.shader;
    if (shader->sky.outerbox[0] && shader->sky.outerbox[0] != tr.imgDefault) {
        kglColor3f(tr.identityLight, tr.identityLight, tr.identityLight);
        GL_State(0);
        // The box's points are relative to the eye. The matrix is restored before the clouds,
        // whose vertexes already include the eye's position.
        kglPushMatrix();
        const float *o = backEnd.viewParms.viewer.origin;
        kglTranslatef(o[0], o[1], o[2]);
        RB_SkyDrawBox(shader);
        kglPopMatrix();
    }
    RB_SkyBuildClouds();
    // Draws the cloud grid now in the batch, still at the sky's depth. The normal range comes back
    // only after it.
    RB_StageIteratorGeneric();
    kglDepthRange(0, 1);
    backEnd.skyRenderedThisView = 1;
}
