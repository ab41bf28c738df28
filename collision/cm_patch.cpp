// Curved patches for collision: at map load a patch's control points become a grid subdivided
// until it follows the curve, then planes and facets (flat convex pieces bounded by border planes
// and padded with bevels); traces sweep and position-test boxes, capsules and points against them.
// The traces that call in here are collision/cm_trace.cpp; the windings are collision/cm_polylib.cpp.
#include "cm_local.h"
#include "cm_polylib.h"
#include "../server/server.h"

#include <math.h>

#define MAX_PATCH_PLANES 2048
#define MAX_FACETS 1024
#define PATCH_SUBDIVIDE_DISTANCE 16
#define GRID_POINT_EPSILON 0.1f
#define NORMAL_EPSILON 0.0001f
#define DIST_EPSILON 0.02f
#define PLANE_TRI_EPSILON 0.1f
#define WRAP_POINT_EPSILON 0.1f

typedef struct {
    int width, height;  // points per row, rows
    int wrapWidth, wrapHeight;
    vec3_t points[MAX_GRID_SIZE][MAX_GRID_SIZE];  // by column, then row
} patchGrid_t;

enum { EN_TOP, EN_RIGHT, EN_BOTTOM, EN_LEFT };

// Scratch of the patch being built. Load time only, on the main thread; the grid is kept out of the
// stack because it is large.
static patchGrid_t cm_grid;
static facetPlane_t planes[MAX_PATCH_PLANES];
static int numPlanes;
static patchFacet_t facets[MAX_FACETS];
static int numFacets;
static int gridPlanes[MAX_GRID_SIZE][MAX_GRID_SIZE][2];

// Debug state: the last facet a trace hit, and the first cell a border cut through.
static const patchCollide_t *debugPatchCollide;
static const patchFacet_t *debugFacet;
static bool debugBlock;
static vec3_t debugBlockPoints[4];

// What the map's patches have cost so far, in plane-table entries compared; the points a grid
// moves, a facet's windings and a printed warning count as the comparisons they take as long as.
static int64_t patchWork;
int cm_patchWorkLimit = MAX_PATCH_WORK;
#define FACET_WORK 256   // its windings and bevel tests
#define WARNING_WORK 512

void CM_ClearLevelPatches(void) {
    debugPatchCollide = NULL;
    debugFacet = NULL;
    patchWork = 0;
}

int64_t CM_PatchWork(void) { return patchWork; }

// A patch's work grows with its grid's cells times its plane table, and a map may name the same
// patch in every surface record: the whole map's patches share one budget.
static void CM_AddPatchWork(int work) {
    patchWork += work;
    if (patchWork > cm_patchWorkLimit) {
        Com_Error(ERR_DROP, "CM_GeneratePatchFacets: the map's patches need more than %i plane tests (MAX_PATCH_WORK)",
                  cm_patchWorkLimit);
    }
}

// == the grid

static bool CM_NeedsSubdivision(const vec3_t a, const vec3_t b, const vec3_t c) {
    vec3_t cmid, lmid, delta;
    for (int i = 0; i < 3; i++) {
        cmid[i] = 0.5f * (0.5f * (a[i] + b[i]) + 0.5f * (b[i] + c[i]));
        lmid[i] = 0.5f * (a[i] + c[i]);
    }
    VectorSubtract(cmid, lmid, delta);
    return VectorLength(delta) >= PATCH_SUBDIVIDE_DISTANCE;
}

static bool CM_ComparePoints(const float *a, const float *b) {
    for (int i = 0; i < 3; i++) {
        if (a[i] - b[i] > GRID_POINT_EPSILON || a[i] - b[i] < -GRID_POINT_EPSILON) return false;
    }
    return true;
}

static void CM_SetGridWrapWidth(patchGrid_t *grid) {
    int j;
    for (j = 0; j < grid->height; j++) {
        const float *a = grid->points[0][j], *b = grid->points[grid->width - 1][j];
        int k;
        for (k = 0; k < 3; k++) {
            float d = a[k] - b[k];
            if (d < -WRAP_POINT_EPSILON || d > WRAP_POINT_EPSILON) break;
        }
        if (k != 3) break;
    }
    grid->wrapWidth = j == grid->height;
}

static void CM_RemoveColumn(patchGrid_t *grid, int column) {
    CM_AddPatchWork((grid->width - column) * grid->height);
    for (int j = 0; j < grid->height; j++) {
        for (int k = column; k < grid->width - 1; k++) VectorCopy(grid->points[k + 1][j], grid->points[k][j]);
    }
    grid->width--;
}

// Columns 0, 2, 4... lie on the curve, the odd ones are control points. A grid full to its
// capacity takes the chord instead of splitting further.
static void CM_SubdivideGridColumns(patchGrid_t *grid) {
    for (int i = 0; i < grid->width - 2;) {
        int j;
        for (j = 0; j < grid->height; j++) {
            if (CM_NeedsSubdivision(grid->points[i][j], grid->points[i + 1][j], grid->points[i + 2][j])) break;
        }
        if (j == grid->height || grid->width + 2 > MAX_GRID_SIZE) {
            // the chord is close enough: the control column goes, the next curve point follows
            CM_RemoveColumn(grid, i + 1);
            i++;
            continue;
        }
        CM_AddPatchWork((grid->width - i) * grid->height);
        for (j = 0; j < grid->height; j++) {
            vec3_t prev, mid, next;
            VectorCopy(grid->points[i][j], prev);
            VectorCopy(grid->points[i + 1][j], mid);
            VectorCopy(grid->points[i + 2][j], next);
            for (int k = grid->width - 1; k > i + 1; k--) VectorCopy(grid->points[k][j], grid->points[k + 2][j]);
            for (int k = 0; k < 3; k++) {
                prev[k] = 0.5f * (prev[k] + mid[k]);
                next[k] = 0.5f * (next[k] + mid[k]);
                mid[k] = 0.5f * (prev[k] + next[k]);
            }
            VectorCopy(prev, grid->points[i + 1][j]);
            VectorCopy(mid, grid->points[i + 2][j]);
            VectorCopy(next, grid->points[i + 3][j]);
        }
        grid->width += 2;
        // the same i again: the new halves may need splitting too
    }
}

static void CM_RemoveDegenerateColumns(patchGrid_t *grid) {
    for (int i = 0; i < grid->width - 1; i++) {
        int j;
        for (j = 0; j < grid->height; j++) {
            if (!CM_ComparePoints(grid->points[i][j], grid->points[i + 1][j])) break;
        }
        if (j != grid->height) continue;
        CM_RemoveColumn(grid, i + 1);
        i--;
    }
}

static void CM_TransposeGrid(patchGrid_t *grid) {
    int n = grid->width > grid->height ? grid->width : grid->height;
    CM_AddPatchWork(n * n);
    for (int i = 0; i < n; i++) {
        for (int j = i + 1; j < n; j++) {
            vec3_t temp;
            VectorCopy(grid->points[i][j], temp);
            VectorCopy(grid->points[j][i], grid->points[i][j]);
            VectorCopy(temp, grid->points[j][i]);
        }
    }
    int t = grid->width;
    grid->width = grid->height;
    grid->height = t;
    t = grid->wrapWidth;
    grid->wrapWidth = grid->wrapHeight;
    grid->wrapHeight = t;
}

// == the plane table

static int CM_SignbitsForNormal(const float *normal) {
    int bits = 0;
    for (int j = 0; j < 3; j++) {
        if (normal[j] < 0) bits |= 1 << j;
    }
    return bits;
}

static bool CM_PlaneEqualNoFlip(const float *p, const float *plane) {
    return fabsf(p[0] - plane[0]) < NORMAL_EPSILON && fabsf(p[1] - plane[1]) < NORMAL_EPSILON &&
           fabsf(p[2] - plane[2]) < NORMAL_EPSILON && fabsf(p[3] - plane[3]) < DIST_EPSILON;
}

static bool CM_PlaneEqual(const facetPlane_t *p, const float plane[4], int *flipped) {
    if (CM_PlaneEqualNoFlip(p->plane, plane)) {
        *flipped = 0;
        return true;
    }
    float inverted[4] = {-plane[0], -plane[1], -plane[2], -plane[3]};
    if (CM_PlaneEqualNoFlip(p->plane, inverted)) {
        *flipped = 1;
        return true;
    }
    return false;
}

static void CM_SnapVector(vec3_t normal) {
    for (int i = 0; i < 3; i++) {
        float sign = fabsf(normal[i] - 1) < NORMAL_EPSILON ? 1.0f : fabsf(normal[i] + 1) < NORMAL_EPSILON ? -1.0f : 0;
        if (sign == 0) continue;
        VectorClear(normal);
        normal[i] = sign;
        return;
    }
}

static int CM_AddPlane(const float plane[4]) {
    if (numPlanes == MAX_PATCH_PLANES) Com_Error(ERR_DROP, "MAX_PATCH_PLANES");
    memcpy(planes[numPlanes].plane, plane, sizeof(planes[0].plane));
    planes[numPlanes].signbits = CM_SignbitsForNormal(plane);
    return numPlanes++;
}

static int CM_FindPlane2(const float plane[4], int *flipped) {
    CM_AddPatchWork(numPlanes + 1);
    for (int i = 0; i < numPlanes; i++) {
        if (CM_PlaneEqual(&planes[i], plane, flipped)) return i;
    }
    *flipped = 0;
    return CM_AddPlane(plane);
}

static bool CM_PointNearPlane(const float *p, const float *plane) {
    float d = DotProduct(p, plane) - plane[3];
    return d >= -PLANE_TRI_EPSILON && d <= PLANE_TRI_EPSILON;
}

static int CM_FindPlane(const float *p1, const float *p2, const float *p3) {
    CM_AddPatchWork(numPlanes + 1);
    float plane[4];
    if (!PlaneFromPoints(plane, p1, p2, p3)) return -1;
    for (int i = 0; i < numPlanes; i++) {
        if (DotProduct(plane, planes[i].plane) < 0) continue;  // allow only the same facing
        if (CM_PointNearPlane(p1, planes[i].plane) && CM_PointNearPlane(p2, planes[i].plane) &&
            CM_PointNearPlane(p3, planes[i].plane)) {
            return i;
        }
    }
    return CM_AddPlane(plane);
}

// == facets from the grid

static int CM_GridPlane(int i, int j, int tri) {
    int p = gridPlanes[i][j][tri];
    if (p != -1) return p;
    p = gridPlanes[i][j][!tri];
    if (p != -1) return p;
    CM_AddPatchWork(WARNING_WORK);
    Com_Printf("WARNING: CM_GridPlane unresolvable\n");
    return -1;
}

// A plane through a cell's edge, standing on the cell's triangle. A cell without any triangle plane
// has nothing to stand it on: the border stays missing and the facet is dropped.
static int CM_EdgePlaneNum(const patchGrid_t *grid, int i, int j, int k) {
    static const struct {
        int p1[2], p2[2], tri, swap;
    } edges[6] = {
        {{0, 0}, {1, 0}, 0, 0}, {{1, 0}, {1, 1}, 0, 0}, {{0, 1}, {1, 1}, 1, 1},
        {{0, 0}, {0, 1}, 1, 1}, {{1, 1}, {0, 0}, 0, 0}, {{0, 0}, {1, 1}, 1, 0},
    };
    if (k < 0 || k > 5) Com_Error(ERR_DROP, "CM_EdgePlaneNum: bad k");
    const float *p1 = grid->points[i + edges[k].p1[0]][j + edges[k].p1[1]];
    const float *p2 = grid->points[i + edges[k].p2[0]][j + edges[k].p2[1]];
    int p = CM_GridPlane(i, j, edges[k].tri);
    if (p == -1) return -1;
    vec3_t up;
    VectorMA(p1, 4, planes[p].plane, up);
    return edges[k].swap ? CM_FindPlane(p2, p1, up) : CM_FindPlane(p1, p2, up);
}

static void CM_SetBorderInward(patchFacet_t *facet, const patchGrid_t *grid, int i, int j, int which) {
    const float *points[4];
    int numPoints;
    switch (which) {
    case -1:
        points[0] = grid->points[i][j];
        points[1] = grid->points[i + 1][j];
        points[2] = grid->points[i + 1][j + 1];
        points[3] = grid->points[i][j + 1];
        numPoints = 4;
        break;
    case 0:
        points[0] = grid->points[i][j];
        points[1] = grid->points[i + 1][j];
        points[2] = grid->points[i + 1][j + 1];
        numPoints = 3;
        break;
    case 1:
        points[0] = grid->points[i + 1][j + 1];
        points[1] = grid->points[i][j + 1];
        points[2] = grid->points[i][j];
        numPoints = 3;
        break;
    default:
        Com_Error(ERR_FATAL, "CM_SetBorderInward: bad parameter");
    }

    for (int k = 0; k < facet->numBorders; k++) {
        int front = 0, back = 0;
        for (int l = 0; l < numPoints && facet->borderPlanes[k] != -1; l++) {
            const float *plane = planes[facet->borderPlanes[k]].plane;
            float d = DotProduct(points[l], plane) - plane[3];
            if (d > PLANE_TRI_EPSILON) front++;
            if (d < -PLANE_TRI_EPSILON) back++;
        }
        if (front && !back) {
            facet->borderInward[k] = 1;
        } else if (back && !front) {
            facet->borderInward[k] = 0;
        } else if (!front && !back) {
            facet->borderPlanes[k] = -1;  // the points lie in the plane: no border
        } else {
            facet->borderInward[k] = 0;
            Com_DPrintf("WARNING: CM_SetBorderInward: mixed plane sides\n");
            if (!debugBlock) {
                debugBlock = true;
                VectorCopy(grid->points[i][j], debugBlockPoints[0]);
                VectorCopy(grid->points[i + 1][j], debugBlockPoints[1]);
                VectorCopy(grid->points[i + 1][j + 1], debugBlockPoints[2]);
                VectorCopy(grid->points[i][j + 1], debugBlockPoints[3]);
            }
        }
    }
}

// A border facing out of the facet (as sweeps use it), or into it (as chops keep their front).
static void CM_BorderPlane(const patchFacet_t *facet, const facetPlane_t *table, int k, bool out, float plane[4]) {
    const float *stored = table[facet->borderPlanes[k]].plane;
    float sign = (facet->borderInward[k] != 0) == out ? -1.0f : 1.0f;
    for (int i = 0; i < 4; i++) plane[i] = sign * stored[i];
}

// The facet's polygon: the surface plane's base winding chopped by the borders. NULL when nothing is
// left or a border is missing; skipSurface leaves out borders that are the surface plane itself.
static winding_t *CM_FacetWinding(const patchFacet_t *facet, bool skipSurface) {
    const float *plane = planes[facet->surfacePlane].plane;
    winding_t *w = BaseWindingForPlane(plane, plane[3]);
    for (int j = 0; j < facet->numBorders && w; j++) {
        if (facet->borderPlanes[j] == -1) {
            FreeWinding(w);
            return NULL;
        }
        if (skipSurface && facet->borderPlanes[j] == facet->surfacePlane) continue;
        float border[4];
        CM_BorderPlane(facet, planes, j, false, border);
        ChopWindingInPlace(&w, border, border[3], 0.1f);
    }
    return w;
}

static bool CM_ValidateFacet(const patchFacet_t *facet) {
    if (facet->surfacePlane == -1) return false;
    winding_t *w = CM_FacetWinding(facet, false);
    if (!w) return false;
    vec3_t bounds[2];
    WindingBounds(w, bounds[0], bounds[1]);
    FreeWinding(w);
    for (int j = 0; j < 3; j++) {
        if (bounds[1][j] - bounds[0][j] > MAX_MAP_BOUNDS) return false;
        if (bounds[0][j] >= MAX_MAP_BOUNDS) return false;
        if (bounds[1][j] <= -MAX_MAP_BOUNDS) return false;
    }
    return true;
}

// Appends a bevel border unless the facet is full; false when it was not added.
static bool CM_AddBorder(patchFacet_t *facet, const float plane[4]) {
    if (facet->numBorders >= MAX_FACET_BEVELS) {
        Com_Printf("ERROR: too many bevels\n");
        return false;
    }
    int flipped;
    int index = CM_FindPlane2(plane, &flipped);
    for (int k = 0; k < facet->numBorders; k++) {
        if (facet->borderPlanes[k] == index) Com_Printf("WARNING: bevel plane already used\n");
    }
    facet->borderPlanes[facet->numBorders] = index;
    facet->borderInward[facet->numBorders] = flipped;
    facet->numBorders++;
    return true;
}

static bool CM_PlaneUsed(const patchFacet_t *facet, const float plane[4]) {
    int flipped;
    if (CM_PlaneEqual(&planes[facet->surfacePlane], plane, &flipped)) return true;
    for (int i = 0; i < facet->numBorders; i++) {
        if (CM_PlaneEqual(&planes[facet->borderPlanes[i]], plane, &flipped)) return true;
    }
    return false;
}

// Planes that keep a box from slipping between the facet's edges: axial ones at the polygon's
// bounds, then ones along each slanted edge, then the back face.
static void CM_AddFacetBevels(patchFacet_t *facet) {
    winding_t *w = CM_FacetWinding(facet, true);
    if (!w) return;

    vec3_t mins, maxs;
    WindingBounds(w, mins, maxs);
    for (int axis = 0; axis < 3; axis++) {
        for (int dir = -1; dir <= 1; dir += 2) {
            float plane[4] = {0, 0, 0, dir == 1 ? maxs[axis] : -mins[axis]};
            plane[axis] = (float)dir;
            if (!CM_PlaneUsed(facet, plane)) CM_AddBorder(facet, plane);
        }
    }

    for (int j = 0; j < w->numpoints; j++) {
        int k = (j + 1) % w->numpoints;
        vec3_t vec;
        VectorSubtract(w->p[j], w->p[k], vec);
        if (VectorNormalize(vec) < 0.5f) continue;
        CM_SnapVector(vec);
        int axial;
        for (axial = 0; axial < 3; axial++) {
            if (vec[axial] == -1 || vec[axial] == 1) break;
        }
        if (axial < 3) continue;  // the axial bevels cover it

        for (int axis = 0; axis < 3; axis++) {
            for (int dir = -1; dir <= 1; dir += 2) {
                vec3_t vec2 = {0, 0, 0};
                vec2[axis] = (float)dir;
                float plane[4];
                CrossProduct(vec, vec2, plane);
                if (VectorNormalize(plane) < 0.5f) continue;
                plane[3] = DotProduct(w->p[j], plane);

                // every point of the polygon must lie behind it
                int l;
                for (l = 0; l < w->numpoints; l++) {
                    if (DotProduct(w->p[l], plane) - plane[3] > 0.1f) break;
                }
                if (l < w->numpoints) continue;
                if (CM_PlaneUsed(facet, plane)) continue;
                if (!CM_AddBorder(facet, plane)) continue;

                winding_t *w2 = CopyWinding(w);
                float border[4];
                CM_BorderPlane(facet, planes, facet->numBorders - 1, false, border);
                ChopWindingInPlace(&w2, border, border[3], 0.1f);
                if (!w2) {
                    Com_DPrintf("WARNING: CM_AddFacetBevels... invalid bevel\n");
                    facet->numBorders--;
                    continue;
                }
                FreeWinding(w2);
            }
        }
    }
    FreeWinding(w);

    // the back face
    if (facet->numBorders < MAX_FACET_BEVELS) {
        facet->borderPlanes[facet->numBorders] = facet->surfacePlane;
        facet->borderInward[facet->numBorders] = 1;
        facet->numBorders++;
    }
}

static patchFacet_t *CM_NewFacet(void) {
    CM_AddPatchWork(FACET_WORK);
    if (numFacets == MAX_FACETS) Com_Error(ERR_DROP, "MAX_FACETS");
    patchFacet_t *facet = &facets[numFacets];
    memset(facet, 0, sizeof(*facet));
    return facet;
}

static void CM_KeepFacet(patchFacet_t *facet) {
    if (!CM_ValidateFacet(facet)) return;
    CM_AddFacetBevels(facet);
    numFacets++;
}

// A border from the neighbouring cell's triangle, or an edge plane where there is none or where
// the neighbour lies in this cell's own plane.
static int CM_CellBorder(const patchGrid_t *grid, int i, int j, int edge) {
    int border = -1, own;
    switch (edge) {
    case EN_TOP:
        if (j > 0) border = gridPlanes[i][j - 1][1];
        else if (grid->wrapHeight) border = gridPlanes[i][grid->height - 2][1];
        own = gridPlanes[i][j][0];
        break;
    case EN_BOTTOM:
        if (j < grid->height - 2) border = gridPlanes[i][j + 1][0];
        else if (grid->wrapHeight) border = gridPlanes[i][0][0];
        own = gridPlanes[i][j][1];
        break;
    case EN_LEFT:
        if (i > 0) border = gridPlanes[i - 1][j][0];
        else if (grid->wrapWidth) border = gridPlanes[grid->width - 2][j][0];
        own = gridPlanes[i][j][1];
        break;
    default:  // EN_RIGHT
        if (i < grid->width - 2) border = gridPlanes[i + 1][j][1];
        else if (grid->wrapWidth) border = gridPlanes[0][j][1];
        own = gridPlanes[i][j][0];
        break;
    }
    // the edge planes are numbered as the edges: top, right, bottom, left
    if (border == -1 || border == own) border = CM_EdgePlaneNum(grid, i, j, edge);
    return border;
}

static void CM_PatchCollideFromGrid(const patchGrid_t *grid, patchCollide_t *pf) {
    numPlanes = 0;
    numFacets = 0;
    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++) {
            gridPlanes[i][j][0] = CM_FindPlane(grid->points[i][j], grid->points[i + 1][j], grid->points[i + 1][j + 1]);
            gridPlanes[i][j][1] = CM_FindPlane(grid->points[i + 1][j + 1], grid->points[i][j + 1], grid->points[i][j]);
        }
    }

    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++) {
            int borders[4];
            for (int e = 0; e < 4; e++) borders[e] = CM_CellBorder(grid, i, j, e);
            int p0 = gridPlanes[i][j][0], p1 = gridPlanes[i][j][1];

            patchFacet_t *facet = CM_NewFacet();
            if (p0 == p1) {
                if (p0 == -1) continue;  // degenerate cell
                facet->surfacePlane = p0;
                facet->numBorders = 4;
                for (int e = 0; e < 4; e++) facet->borderPlanes[e] = borders[e];
                CM_SetBorderInward(facet, grid, i, j, -1);
                CM_KeepFacet(facet);
                continue;
            }

            // two triangles
            facet->surfacePlane = p0;
            facet->numBorders = 3;
            facet->borderPlanes[0] = borders[EN_TOP];
            facet->borderPlanes[1] = borders[EN_RIGHT];
            facet->borderPlanes[2] = p1;
            if (p1 == -1) {
                facet->borderPlanes[2] = borders[EN_BOTTOM];
                if (facet->borderPlanes[2] == -1) facet->borderPlanes[2] = CM_EdgePlaneNum(grid, i, j, 4);
            }
            CM_SetBorderInward(facet, grid, i, j, 0);
            CM_KeepFacet(facet);

            facet = CM_NewFacet();
            facet->surfacePlane = p1;
            facet->numBorders = 3;
            facet->borderPlanes[0] = borders[EN_BOTTOM];
            facet->borderPlanes[1] = borders[EN_LEFT];
            facet->borderPlanes[2] = p0;
            if (p0 == -1) {
                facet->borderPlanes[2] = borders[EN_TOP];
                if (facet->borderPlanes[2] == -1) facet->borderPlanes[2] = CM_EdgePlaneNum(grid, i, j, 5);
            }
            CM_SetBorderInward(facet, grid, i, j, 1);
            CM_KeepFacet(facet);
        }
    }

    pf->numPlanes = numPlanes;
    pf->numFacets = numFacets;
    pf->planes = (facetPlane_t *)Hunk_Alloc(numPlanes * (int)sizeof(*pf->planes), h_high);
    memcpy(pf->planes, planes, (size_t)numPlanes * sizeof(*pf->planes));
    pf->facets = (patchFacet_t *)Hunk_Alloc(numFacets * (int)sizeof(*pf->facets), h_high);
    memcpy(pf->facets, facets, (size_t)numFacets * sizeof(*pf->facets));
}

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

    patchGrid_t *grid = &cm_grid;
    grid->width = width;
    grid->height = height;
    grid->wrapWidth = grid->wrapHeight = 0;
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) VectorCopy(points[j * width + i], grid->points[i][j]);
    }

    // subdivide both ways; the result is transposed against the input
    CM_SetGridWrapWidth(grid);
    CM_SubdivideGridColumns(grid);
    CM_RemoveDegenerateColumns(grid);
    CM_TransposeGrid(grid);
    CM_SetGridWrapWidth(grid);
    CM_SubdivideGridColumns(grid);
    CM_RemoveDegenerateColumns(grid);

    patchCollide_t *pf = (patchCollide_t *)Hunk_Alloc(sizeof(*pf), h_high);
    ClearBounds(pf->bounds[0], pf->bounds[1]);
    for (int i = 0; i < grid->width; i++) {
        for (int j = 0; j < grid->height; j++) AddPointToBounds(grid->points[i][j], pf->bounds[0], pf->bounds[1]);
    }
    try {
        CM_PatchCollideFromGrid(grid, pf);
    } catch (const comError_t &) {
        FreeLiveWindings();  // a full plane or facet table stops the load with windings in hand
        throw;
    }
    for (int i = 0; i < 3; i++) {
        pf->bounds[0][i] -= 1;
        pf->bounds[1][i] += 1;
    }
    return pf;
}

// == traces against the facets

static void CM_SetDebugFacet(const patchCollide_t *pc, const patchFacet_t *facet) {
    static cvar_t *update;
    if (!update) update = Cvar_Get("r_debugSurfaceUpdate", "1", 0);
    if (!update->integer) return;
    debugPatchCollide = pc;
    debugFacet = facet;
}

static void CM_TracePointThroughPatchCollide(traceState_t *tw, const patchCollide_t *pc) {
    if (!cm_playerCurveClip || !cm_playerCurveClip->integer) return;
    // per plane of this patch; traces run on the main thread one at a time
    static bool frontFacing[MAX_PATCH_PLANES];
    static float intersection[MAX_PATCH_PLANES];

    for (int i = 0; i < pc->numPlanes; i++) {
        const facetPlane_t *p = &pc->planes[i];
        float offset = DotProduct(tw->offsets[p->signbits], p->plane);
        float d1 = DotProduct(tw->start, p->plane) - p->plane[3] + offset;
        float d2 = DotProduct(tw->end, p->plane) - p->plane[3] + offset;
        frontFacing[i] = d1 > 0;
        if (d1 == d2) {
            intersection[i] = 99999;
        } else {
            intersection[i] = d1 / (d1 - d2);
            if (intersection[i] <= 0) intersection[i] = 99999;
        }
    }

    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];
        if (!frontFacing[facet->surfacePlane]) continue;
        float intersect = intersection[facet->surfacePlane];
        if (intersect < 0 || intersect > tw->trace.fraction) continue;
        int j;
        for (j = 0; j < facet->numBorders; j++) {
            int k = facet->borderPlanes[j];
            if (frontFacing[k] != (bool)facet->borderInward[j]) {
                if (intersection[k] > intersect) break;
            } else {
                if (intersection[k] < intersect) break;
            }
        }
        if (j != facet->numBorders) continue;

        CM_SetDebugFacet(pc, facet);
        const facetPlane_t *p = &pc->planes[facet->surfacePlane];
        float offset = DotProduct(tw->offsets[p->signbits], p->plane);
        float d1 = DotProduct(tw->start, p->plane) - p->plane[3] + offset;
        float d2 = DotProduct(tw->end, p->plane) - p->plane[3] + offset;
        tw->trace.fraction = (d1 - TRACE_CLIP_EPSILON) / (d1 - d2);
        if (tw->trace.fraction < 0) tw->trace.fraction = 0;
        VectorCopy(p->plane, tw->trace.plane.normal);
        tw->trace.plane.dist = p->plane[3];
    }
}

static bool CM_CheckFacetPlane(const float *plane, const vec3_t start, const vec3_t end, float *enterFrac,
                               float *leaveFrac, bool *hit) {
    *hit = false;
    float d1 = DotProduct(start, plane) - plane[3];
    float d2 = DotProduct(end, plane) - plane[3];
    if (d1 > 0 && (d2 >= TRACE_CLIP_EPSILON || d2 >= d1)) return false;  // in front all the way
    if (d1 <= 0 && d2 <= 0) return true;  // behind all the way: no bearing on this facet
    if (d1 > d2) {
        float f = (d1 - TRACE_CLIP_EPSILON) / (d1 - d2);
        if (f < 0) f = 0;
        if (f > *enterFrac) {
            *enterFrac = f;
            *hit = true;
        }
    } else {
        float f = (d1 + TRACE_CLIP_EPSILON) / (d1 - d2);
        if (f > 1) f = 1;
        if (f < *leaveFrac) *leaveFrac = f;
    }
    return true;
}

// The plane moved out by the swept shape, with the start and end the shape's deepest point takes.
// The surface plane gives the box's depth by its own sign bits; borders by the stored plane's.
static void CM_ShapePlane(const traceState_t *tw, float plane[4], int signbits, bool border, vec3_t start,
                          vec3_t end) {
    if (tw->sphere.use) {
        plane[3] += tw->sphere.radius;
        float sign = DotProduct(plane, tw->sphere.offset) > 0 ? -1.0f : 1.0f;
        VectorMA(tw->start, sign, tw->sphere.offset, start);
        VectorMA(tw->end, sign, tw->sphere.offset, end);
        return;
    }
    float offset = DotProduct(tw->offsets[signbits], plane);
    plane[3] += border ? fabsf(offset) : -offset;
    VectorCopy(tw->start, start);
    VectorCopy(tw->end, end);
}

void CM_TraceThroughPatchCollide(traceState_t *tw, const patchCollide_t *pc) {
    if (tw->isPoint) {
        CM_TracePointThroughPatchCollide(tw, pc);
        return;
    }
    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];
        float enterFrac = -1, leaveFrac = 1, bestplane[4] = {0, 0, 0, 0};
        int hitnum = -1;
        bool hit;
        vec3_t start, end;

        const facetPlane_t *p = &pc->planes[facet->surfacePlane];
        float plane[4];
        memcpy(plane, p->plane, sizeof(plane));
        CM_ShapePlane(tw, plane, p->signbits, false, start, end);
        if (!CM_CheckFacetPlane(plane, start, end, &enterFrac, &leaveFrac, &hit)) continue;
        if (hit) memcpy(bestplane, plane, sizeof(plane));

        int j;
        for (j = 0; j < facet->numBorders; j++) {
            CM_BorderPlane(facet, pc->planes, j, true, plane);
            CM_ShapePlane(tw, plane, pc->planes[facet->borderPlanes[j]].signbits, true, start, end);
            if (!CM_CheckFacetPlane(plane, start, end, &enterFrac, &leaveFrac, &hit)) break;
            if (hit) {
                hitnum = j;
                memcpy(bestplane, plane, sizeof(plane));
            }
        }
        if (j < facet->numBorders) continue;
        if (hitnum == facet->numBorders - 1) continue;  // never the back face

        if (enterFrac < leaveFrac && enterFrac >= 0 && enterFrac < tw->trace.fraction) {
            CM_SetDebugFacet(pc, facet);
            tw->trace.fraction = enterFrac;
            VectorCopy(bestplane, tw->trace.plane.normal);
            tw->trace.plane.dist = bestplane[3];
        } else if (enterFrac < leaveFrac && enterFrac >= 0 && enterFrac == tw->trace.fraction) {
            tw->tieFraction = enterFrac;  // the first met keeps it: the order of the tests decides
        }
    }
}

bool CM_PositionTestInPatchCollide(traceState_t *tw, const patchCollide_t *pc) {
    if (tw->size[0][0] == 0 && tw->size[0][1] == 0 && tw->size[0][2] == 0) return false;  // points never overlap
    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];
        const facetPlane_t *p = &pc->planes[facet->surfacePlane];
        float plane[4];
        vec3_t start, end;
        memcpy(plane, p->plane, sizeof(plane));
        CM_ShapePlane(tw, plane, p->signbits, false, start, end);
        if (DotProduct(start, plane) - plane[3] > 0) continue;
        int j;
        for (j = 0; j < facet->numBorders; j++) {
            CM_BorderPlane(facet, pc->planes, j, true, plane);
            CM_ShapePlane(tw, plane, pc->planes[facet->borderPlanes[j]].signbits, true, start, end);
            if (DotProduct(start, plane) - plane[3] > 0) break;
        }
        if (j == facet->numBorders) return true;
    }
    return false;
}

// == debug drawing

// The faces of each facet of the last patch hit, grown by a player's box and cm_debugSize, the
// hit facet in its own colour, and the first cell a border cut through. r_debugSurface other than
// 1 belongs to the server's bot debug drawing.
void CM_DrawDebugSurface(void (*drawPoly)(int color, int numPoints, float *points)) {
    cvar_t *debugSurface = Cvar_Get("r_debugSurface", "0", 0);
    if (debugSurface->integer != 1) {
        SV_BotDrawDebugPolygons(drawPoly, debugSurface->integer);
        return;
    }
    if (!debugPatchCollide) return;
    cvar_t *debugSize = Cvar_Get("cm_debugSize", "2", 0);
    const patchCollide_t *pc = debugPatchCollide;
    const vec3_t box[2] = {{-15, -15, -28}, {15, 15, 28}};

    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];
        // the borders, then the surface plane, each facing out and pushed out by the box
        int count = facet->numBorders + 1;
        float faces[MAX_FACET_BEVELS + 1][4];
        int index[MAX_FACET_BEVELS + 1];
        for (int k = 0; k < count; k++) {
            if (k < facet->numBorders) {
                CM_BorderPlane(facet, pc->planes, k, true, faces[k]);
                index[k] = facet->borderPlanes[k];
            } else {
                memcpy(faces[k], pc->planes[facet->surfacePlane].plane, sizeof(faces[k]));
                index[k] = facet->surfacePlane;
            }
            vec3_t corner;
            for (int j = 0; j < 3; j++) corner[j] = faces[k][j] > 0 ? box[1][j] : box[0][j];
            faces[k][3] += debugSize->value + fabsf(DotProduct(corner, faces[k]));
        }
        for (int k = 0; k < count; k++) {
            winding_t *w = BaseWindingForPlane(faces[k], faces[k][3]);
            for (int j = 0; j < count && w; j++) {
                if (index[j] == index[k]) continue;
                vec3_t inward;
                VectorNegate(faces[j], inward);
                ChopWindingInPlace(&w, inward, -faces[j][3], 0.1f);
            }
            if (!w) {
                Com_Printf("winding chopped away by border planes\n");
                continue;
            }
            drawPoly(facet == debugFacet ? 4 : 1, w->numpoints, w->p[0]);
            FreeWinding(w);
        }
    }

    if (debugBlock) {
        vec3_t triangle[3];
        const int order[2][3] = {{0, 1, 2}, {2, 3, 0}};
        for (int t = 0; t < 2; t++) {
            for (int k = 0; k < 3; k++) VectorCopy(debugBlockPoints[order[t][k]], triangle[k]);
            drawPoly(2, 3, triangle[0]);
        }
    }
}
