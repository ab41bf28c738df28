// Curved patches as grids of vertexes on the curve: subdivided until every chord lies within
// r_subdivisions of the curve, straight control lines removed, turned so that rows are the longer
// direction, with an error value per column and row for the tessellator's level of detail; and
// grids grown by single columns or rows to close cracks against their neighbours.
#include "tr_local.h"

#include <math.h>
#include <string.h>

// The row stride is MAX_RENDER_GRID_SIZE whatever the current width, so a grid can grow or turn in
// place. The vertexes of a finished srfGridMesh_t are packed by its own width instead.
typedef drawVert_t gridCtrl_t[MAX_RENDER_GRID_SIZE][MAX_RENDER_GRID_SIZE];  // [row][column]

static void LerpDrawVert(const drawVert_t *a, const drawVert_t *b, drawVert_t *out) {
    for (int i = 0; i < 3; i++) out->xyz[i] = 0.5f * (a->xyz[i] + b->xyz[i]);
    for (int i = 0; i < 2; i++) {
        out->st[i] = 0.5f * (a->st[i] + b->st[i]);
        out->lightmap[i] = 0.5f * (a->lightmap[i] + b->lightmap[i]);
    }
    // The sum is formed as an int, so two bytes of 255 do not overflow. The shift rounds down: 255
    // and 0 give 127.
    for (int i = 0; i < 4; i++) out->color[i] = (byte)((a->color[i] + b->color[i]) >> 1);
    // the normals are computed once the grid stands
    VectorCopy(a->normal, out->normal);
}

// Mirrors the grid about its diagonal in place; the caller must swap its own width and height
// afterwards. Cells inside the common square are exchanged, those beyond it only copied. For 5
// columns by 3 rows, row 0 swaps columns 1 and 2 with column 0 of rows 1 and 2, then copies
// columns 3 and 4 down into rows 3 and 4. The cells copied from keep stale vertexes outside the
// new size.
static void Transpose(int width, int height, gridCtrl_t ctrl) {
    if (width > height) {
        for (int i = 0; i < height; i++) {
            for (int j = i + 1; j < width; j++) {
                if (j < height) {
                    drawVert_t temp = ctrl[j][i];
                    ctrl[j][i] = ctrl[i][j];
                    ctrl[i][j] = temp;
                } else {
                    ctrl[j][i] = ctrl[i][j];
                }
            }
        }
    } else {
        for (int i = 0; i < width; i++) {
            for (int j = i + 1; j < height; j++) {
                if (j < width) {
                    drawVert_t temp = ctrl[i][j];
                    ctrl[i][j] = ctrl[j][i];
                    ctrl[j][i] = temp;
                } else {
                    ctrl[i][j] = ctrl[j][i];
                }
            }
        }
    }
}

// Gives each vertex the normalized sum of the unit normals of the corners around it, so every
// usable corner weighs the same whatever its size. It reads only positions, which must be final by
// the time it is called.
static void R_ComputeGridNormals(int width, int height, gridCtrl_t ctrl) {
    static const int neighbors[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    // A direction wraps only if its first and last lines meet within one unit at every vertex, as
    // on a closed cylinder. One open pair is enough to treat that direction as having edges.
    bool wrapWidth = true, wrapHeight = true;
    for (int i = 0; i < height && wrapWidth; i++) {
        vec3_t delta;
        VectorSubtract(ctrl[i][0].xyz, ctrl[i][width - 1].xyz, delta);
        if (VectorLengthSquared(delta) > 1.0f) wrapWidth = false;
    }
    for (int i = 0; i < width && wrapHeight; i++) {
        vec3_t delta;
        VectorSubtract(ctrl[0][i].xyz, ctrl[height - 1][i].xyz, delta);
        if (VectorLengthSquared(delta) > 1.0f) wrapHeight = false;
    }

    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            drawVert_t *dv = &ctrl[j][i];
            vec3_t around[8];
            bool good[8];
            for (int k = 0; k < 8; k++) {
                VectorClear(around[k]);
                good[k] = false;
                // Control points may coincide, which leaves no direction to the nearest neighbour,
                // so up to three steps are tried along the same line.
                for (int dist = 1; dist <= 3; dist++) {
                    int x = i + neighbors[k][0] * dist, y = j + neighbors[k][1] * dist;
                    if (wrapWidth) {
                        // The first and last columns are the same place, so wrapping skips the
                        // duplicate: with width 9, x = -1 becomes 7 and x = 9 becomes 1.
                        if (x < 0) x = width - 1 + x;
                        else if (x >= width) x = 1 + x - width;
                    }
                    if (wrapHeight) {
                        if (y < 0) y = height - 1 + y;
                        else if (y >= height) y = 1 + y - height;
                    }
                    // Wrapped indexes need this test too: in a grid 3 wide, three steps left of
                    // column 0 give x = -3, which wraps to -1 and is still outside.
                    if (x < 0 || x >= width || y < 0 || y >= height) break;  // the grid's edge
                    vec3_t temp;
                    VectorSubtract(ctrl[y][x].xyz, dv->xyz, temp);
                    if (VectorNormalize2(temp, temp) == 0) continue;  // a degenerate edge: look further
                    good[k] = true;
                    VectorCopy(temp, around[k]);
                    break;
                }
            }
            vec3_t sum = {0, 0, 0};
            for (int k = 0; k < 8; k++) {
                // A corner needs both of its neighbouring directions; the mask pairs direction 7
                // with direction 0 to close the circle. At a grid edge the missing directions
                // simply drop their corners.
                if (!good[k] || !good[(k + 1) & 7]) continue;
                vec3_t normal;
                CrossProduct(around[(k + 1) & 7], around[k], normal);
                if (VectorNormalize2(normal, normal) == 0) continue;
                VectorAdd(normal, sum, sum);
            }
            VectorNormalize2(sum, dv->normal);
        }
    }
}

// The zone may refuse a block: a map's grid is then a drop error, never a write through NULL.
static void *R_GridAlloc(int size) {
    void *p = ri.Malloc(size);
    if (!p) ri.Error(ERR_DROP, "R_CreateSurfaceGridMesh: out of memory for %i bytes", size);
    return p;
}

// Copies the working array into a grid that owns three blocks: itself with its vertexes, and one
// error array per direction. Nothing in the result points back to ctrl or errorTable, so the
// shared array can be reused at once.
static srfGridMesh_t *R_CreateSurfaceGridMesh(int width, int height, gridCtrl_t ctrl,
                                             const float errorTable[2][MAX_RENDER_GRID_SIZE]) {
    // The struct already holds one vertex, hence the minus one: a 3 by 3 grid adds room for 8.
    int size = (int)(sizeof(srfGridMesh_t) + (size_t)(width * height - 1) * sizeof(drawVert_t));
    srfGridMesh_t *grid = (srfGridMesh_t *)R_GridAlloc(size);
    memset(grid, 0, (size_t)size);
    grid->widthLodError = (float *)R_GridAlloc(width * 4);
    memcpy(grid->widthLodError, errorTable[0], (size_t)width * 4);
    grid->heightLodError = (float *)R_GridAlloc(height * 4);
    memcpy(grid->heightLodError, errorTable[1], (size_t)height * 4);

    grid->width = width;
    grid->height = height;
    grid->surfaceType = SF_GRID;
    ClearBounds(grid->meshBounds[0], grid->meshBounds[1]);
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            drawVert_t *vert = &grid->verts[j * width + i];
            *vert = ctrl[j][i];
            AddPointToBounds(vert->xyz, grid->meshBounds[0], grid->meshBounds[1]);
        }
    }
    // The origin is the centre of the bounds and the radius its distance to a corner. Bounds from
    // (0,0,0) to (8,6,0) give the origin (4,3,0) and the radius 5.
    VectorAdd(grid->meshBounds[0], grid->meshBounds[1], grid->localOrigin);
    VectorScale(grid->localOrigin, 0.5f, grid->localOrigin);
    vec3_t tmp;
    VectorSubtract(grid->meshBounds[0], grid->localOrigin, tmp);
    grid->meshRadius = VectorLength(tmp);
    VectorCopy(grid->localOrigin, grid->lodOrigin);
    grid->lodRadius = grid->meshRadius;
    return grid;
}

// The error arrays are reached through the grid, so the grid itself must be freed last.
void R_FreeSurfaceGridMesh(srfGridMesh_t *grid) {
    ri.Free(grid->widthLodError);
    ri.Free(grid->heightLodError);
    ri.Free(grid);
}

// The working array is large (65 x 65 vertexes): one per use, not on the stack.
static gridCtrl_t s_ctrl;

// Expects points row by row, with width and height both odd and no larger than
// MAX_RENDER_GRID_SIZE: each curve segment takes three lines and shares its end lines with the
// next. The result is a new grid for the caller to free with R_FreeSurfaceGridMesh. The work
// happens in the shared s_ctrl, so calls must not overlap.
srfGridMesh_t *R_SubdividePatchToGrid(int width, int height, const drawVert_t *points) {
    gridCtrl_t &ctrl = s_ctrl;
    float errorTable[2][MAX_RENDER_GRID_SIZE];
    for (int i = 0; i < width; i++)
        for (int j = 0; j < height; j++) ctrl[j][i] = points[j * width + i];

    // Both passes subdivide along the columns; the transpose at the end of each brings the other
    // direction into place and, after the second, restores the first layout. errorTable[0]
    // therefore belongs to columns and errorTable[1] to rows.
    for (int dir = 0; dir < 2; dir++) {
        for (int j = 0; j < MAX_RENDER_GRID_SIZE; j++) errorTable[dir][j] = 0;
        // horizontal subdivisions
        for (int j = 0; j + 2 < width; j += 2) {
            // the largest distance of a curve point from its chord, over all rows
            float maxLen = 0;
            for (int i = 0; i < height; i++) {
                vec3_t midxyz, dir2, projected, midxyz2;
                for (int l = 0; l < 3; l++)
                    midxyz[l] = (ctrl[i][j].xyz[l] + ctrl[i][j + 1].xyz[l] * 2 + ctrl[i][j + 2].xyz[l]) * 0.25f;
                // Taking away the part of the midpoint that runs along the chord leaves its
                // distance from the chord. Controls (0,0), (8,8), (16,0) have the curve midpoint
                // (8,4), which is 4 from the chord.
                VectorSubtract(ctrl[i][j + 2].xyz, ctrl[i][j].xyz, dir2);
                VectorNormalize(dir2);
                VectorSubtract(midxyz, ctrl[i][j].xyz, midxyz);
                float d = DotProduct(midxyz, dir2);
                VectorScale(dir2, d, projected);
                VectorSubtract(midxyz, projected, midxyz2);
                float len = VectorLengthSquared(midxyz2);
                if (len > maxLen) maxLen = len;
            }
            maxLen = sqrtf(maxLen);
            // Only marked here: the line is still needed as the middle of its segment until the
            // points have been moved onto the curve, and is removed after that.
            if (maxLen < 0.1f) {
                errorTable[dir][j + 1] = GRID_ERROR_FLAT;
                continue;
            }
            // Splitting also stops when two more columns would not fit, however coarse the segment
            // still is. The stored value is the inverse of the distance, so a distance of 4 gives
            // 0.25 and stronger bends give smaller values.
            if (width + 2 > MAX_RENDER_GRID_SIZE || maxLen <= r_subdivisions->value) {
                errorTable[dir][j + 1] = 1.0f / maxLen;
                continue;
            }
            errorTable[dir][j + 2] = 1.0f / maxLen;

            // insert two columns: the points halfway along each control leg and the curve point
            width += 2;
            for (int i = 0; i < height; i++) {
                drawVert_t prev, next, mid;
                LerpDrawVert(&ctrl[i][j], &ctrl[i][j + 1], &prev);
                LerpDrawVert(&ctrl[i][j + 1], &ctrl[i][j + 2], &next);
                LerpDrawVert(&prev, &next, &mid);
                // Runs from the right so that no column is overwritten before it has moved, and
                // before the stores below, which replace the old end column at j + 2. With j = 0
                // and width grown from 3 to 5, columns a b c become a prev mid next c.
                for (int k = width - 1; k > j + 3; k--) ctrl[i][k] = ctrl[i][k - 2];
                ctrl[i][j + 1] = prev;
                ctrl[i][j + 2] = mid;
                ctrl[i][j + 3] = next;
            }
            j -= 2;  // the same segment again, now with the new points
        }
        Transpose(width, height, ctrl);
        int t = width;
        width = height;
        height = t;
    }

    // the approximating points onto the curve
    for (int i = 0; i < width; i++) {
        // Odd lines still hold control points, which lie off the curve; averaging the two half-way
        // points gives a quarter of each neighbour and half of the control. Heights 0, 8, 0 turn
        // the middle into 4. The even lines are already on the curve in this direction and stay.
        for (int j = 1; j < height; j += 2) {
            drawVert_t prev, next;
            LerpDrawVert(&ctrl[j][i], &ctrl[j + 1][i], &prev);
            LerpDrawVert(&ctrl[j][i], &ctrl[j - 1][i], &next);
            LerpDrawVert(&prev, &next, &ctrl[j][i]);
        }
    }
    for (int i = 0; i < height; i++) {
        for (int j = 1; j < width; j += 2) {
            drawVert_t prev, next;
            LerpDrawVert(&ctrl[i][j], &ctrl[i][j + 1], &prev);
            LerpDrawVert(&ctrl[i][j], &ctrl[i][j - 1], &next);
            LerpDrawVert(&prev, &next, &ctrl[i][j]);
        }
    }

    // straight control lines go
    for (int i = 1; i < width - 1; i++) {
        if (errorTable[0][i] != GRID_ERROR_FLAT) continue;
        for (int j = i + 1; j < width; j++) {
            for (int k = 0; k < height; k++) ctrl[k][j - 1] = ctrl[k][j];
            errorTable[0][j - 1] = errorTable[0][j];
        }
        width--;
    }
    for (int i = 1; i < height - 1; i++) {
        if (errorTable[1][i] != GRID_ERROR_FLAT) continue;
        for (int j = i + 1; j < height; j++) {
            for (int k = 0; k < width; k++) ctrl[j - 1][k] = ctrl[j][k];
            errorTable[1][j - 1] = errorTable[1][j];
        }
        height--;
    }

    // rows the longer direction: longer strips in the tessellator
    if (height > width) {
        Transpose(width, height, ctrl);
        float turned[2][MAX_RENDER_GRID_SIZE];
        // The column errors are reversed because the rows are mirrored below; the row errors keep
        // their order.
        for (int i = 0; i < height; i++) turned[0][i] = errorTable[1][height - 1 - i];
        for (int i = 0; i < width; i++) turned[1][i] = errorTable[0][i];
        memcpy(errorTable, turned, sizeof(turned));
        int t = width;
        width = height;
        height = t;
        // A transpose alone would turn the surface inside out, as the normals follow the order of
        // rows and columns. Mirroring each row makes the whole step a rotation and keeps the
        // facing.
        for (int i = 0; i < height; i++) {
            for (int j = 0; j < width / 2; j++) {
                drawVert_t temp = ctrl[i][j];
                ctrl[i][j] = ctrl[i][width - 1 - j];
                ctrl[i][width - 1 - j] = temp;
            }
        }
    }

    R_ComputeGridNormals(width, height, ctrl);
    return R_CreateSurfaceGridMesh(width, height, ctrl, errorTable);
}

// Frees the old grid and returns a new one, so ctrl and errorTable must already hold all that is
// needed from it. The level-of-detail origin and radius are carried over, since the creation would
// otherwise derive them from the changed bounds.
static srfGridMesh_t *R_ReplaceGrid(srfGridMesh_t *grid, int width, int height, gridCtrl_t ctrl,
                                    const float errorTable[2][MAX_RENDER_GRID_SIZE]) {
    R_ComputeGridNormals(width, height, ctrl);
    vec3_t lodOrigin;
    VectorCopy(grid->lodOrigin, lodOrigin);
    float lodRadius = grid->lodRadius;
    R_FreeSurfaceGridMesh(grid);
    grid = R_CreateSurfaceGridMesh(width, height, ctrl, errorTable);
    grid->lodRadius = lodRadius;
    VectorCopy(lodOrigin, grid->lodOrigin);
    return grid;
}

// Inserts a column between old columns column - 1 and column, and moves its vertex at row to
// point. On success the old grid is freed and the caller must use the returned one; on NULL the
// old grid is untouched and still valid.
srfGridMesh_t *R_GridInsertColumn(srfGridMesh_t *grid, int column, int row, const vec3_t point, float loderror) {
    int width = grid->width + 1, height = grid->height;
    // a column before the first would interpolate with nothing
    if (width > MAX_RENDER_GRID_SIZE || column < 1 || column >= width - 1 || row < 0 || row >= height) return NULL;
    gridCtrl_t &ctrl = s_ctrl;
    float errorTable[2][MAX_RENDER_GRID_SIZE];
    for (int i = 0, oldCol = 0; i < width; i++) {
        if (i == column) {
            for (int j = 0; j < height; j++) {
                // Old vertexes are addressed with the old width, not the new one. For 3 columns
                // and column = 1, the new columns are old 0, the average of old 0 and 1, old 1 and
                // old 2.
                LerpDrawVert(&grid->verts[j * grid->width + i - 1], &grid->verts[j * grid->width + i], &ctrl[j][i]);
                // Only the position is replaced; texture coordinates and colour stay interpolated.
                if (j == row) VectorCopy(point, ctrl[j][i].xyz);
            }
            errorTable[0][i] = loderror;
            continue;
        }
        errorTable[0][i] = grid->widthLodError[oldCol];
        for (int j = 0; j < height; j++) ctrl[j][i] = grid->verts[j * grid->width + oldCol];
        oldCol++;
    }
    for (int j = 0; j < height; j++) errorTable[1][j] = grid->heightLodError[j];
    return R_ReplaceGrid(grid, width, height, ctrl, errorTable);
}

// The counterpart of R_GridInsertColumn, with the same ownership of the old grid and the same
// meaning of NULL. Note that row comes before column in the arguments here.
srfGridMesh_t *R_GridInsertRow(srfGridMesh_t *grid, int row, int column, const vec3_t point, float loderror) {
    int width = grid->width, height = grid->height + 1;
    // height is already the new count, so the last accepted row lies just before the old last row,
    // and both lines to interpolate between exist.
    if (height > MAX_RENDER_GRID_SIZE || row < 1 || row >= height - 1 || column < 0 || column >= width) return NULL;
    gridCtrl_t &ctrl = s_ctrl;
    float errorTable[2][MAX_RENDER_GRID_SIZE];
    for (int i = 0, oldRow = 0; i < height; i++) {
        if (i == row) {
            for (int j = 0; j < width; j++) {
                LerpDrawVert(&grid->verts[(i - 1) * grid->width + j], &grid->verts[i * grid->width + j], &ctrl[i][j]);
                if (j == column) VectorCopy(point, ctrl[i][j].xyz);
            }
            errorTable[1][i] = loderror;
            continue;
        }
        errorTable[1][i] = grid->heightLodError[oldRow];
        for (int j = 0; j < width; j++) ctrl[i][j] = grid->verts[oldRow * grid->width + j];
        oldRow++;
    }
    for (int j = 0; j < width; j++) errorTable[0][j] = grid->widthLodError[j];
    return R_ReplaceGrid(grid, width, height, ctrl, errorTable);
}
