// Cracks between the grids of one patch group: where a border point of one grid is missing on
// its neighbour's shared edge, the neighbour gets a column or row through it; then neighbours
// take over each other's errors for shared border points, so that both drop them at the same
// distance; last the grids move from the zone to the hunk.
#include "tr_local.h"

#include <math.h>
#include <string.h>

static bool R_PointsCoincide(const float *a, const float *b) {
    for (int i = 0; i < 3; i++)
        if (fabsf(a[i] - b[i]) > 0.1f) return false;
    return true;
}

static bool R_PointsDegenerate(const float *a, const float *b) {
    for (int i = 0; i < 3; i++)
        if (fabsf(a[i] - b[i]) >= 0.01f) return false;
    return true;
}

// Grids of one patch group carry the same centre and radius, taken from the patch's bounds.
static bool R_SameLodGroup(const srfGridMesh_t *a, const srfGridMesh_t *b) {
    return a->lodRadius == b->lodRadius && a->lodOrigin[0] == b->lodOrigin[0] && a->lodOrigin[1] == b->lodOrigin[1] &&
           a->lodOrigin[2] == b->lodOrigin[2];
}

static srfGridMesh_t *R_SurfaceGrid(const msurface_t *surf) {
    return *surf->data == SF_GRID ? (srfGridMesh_t *)surf->data : NULL;
}

static bool R_RowHasMergedPoints(const srfGridMesh_t *grid, int offset) {
    for (int i = 1; i < grid->width - 1; i++)
        for (int j = i + 1; j < grid->width - 1; j++)
            if (R_PointsCoincide(grid->verts[offset + i].xyz, grid->verts[offset + j].xyz)) return true;
    return false;
}

static bool R_ColumnHasMergedPoints(const srfGridMesh_t *grid, int offset) {
    for (int i = 1; i < grid->height - 1; i++)
        for (int j = i + 1; j < grid->height - 1; j++)
            if (R_PointsCoincide(grid->verts[grid->width * i + offset].xyz, grid->verts[grid->width * j + offset].xyz))
                return true;
    return false;
}

// Looks for grid 1's border points a and b (two steps apart) as neighbours on one of grid 2's
// border lines; there grid 2 gets a line through grid 1's point between them.
static bool R_StitchPoints(msurface_t *surf2, const float *a, const float *b, const float *mid, float lodError) {
    srfGridMesh_t *grid2 = (srfGridMesh_t *)surf2->data;
    srfGridMesh_t *grown = NULL;
    for (int m = 0; m < 2 && !grown && grid2->width < MAX_RENDER_GRID_SIZE; m++) {
        int row = m * (grid2->height - 1), offset2 = row * grid2->width;
        for (int l = 0; l < grid2->width - 1; l++) {
            const float *v1 = grid2->verts[offset2 + l].xyz, *v2 = grid2->verts[offset2 + l + 1].xyz;
            if (!R_PointsCoincide(v1, a) || !R_PointsCoincide(v2, b) || R_PointsDegenerate(v1, v2)) continue;
            grown = R_GridInsertColumn(grid2, l + 1, row, mid, lodError);
            break;
        }
    }
    for (int m = 0; m < 2 && !grown && grid2->height < MAX_RENDER_GRID_SIZE; m++) {
        int column = m * (grid2->width - 1);
        for (int l = 0; l < grid2->height - 1; l++) {
            const float *v1 = grid2->verts[grid2->width * l + column].xyz;
            const float *v2 = grid2->verts[grid2->width * (l + 1) + column].xyz;
            if (!R_PointsCoincide(v1, a) || !R_PointsCoincide(v2, b) || R_PointsDegenerate(v1, v2)) continue;
            grown = R_GridInsertRow(grid2, l + 1, column, mid, lodError);
            break;
        }
    }
    if (!grown) return false;
    grown->lodStitched = 0;
    surf2->data = (int *)grown;
    return true;
}

static bool R_StitchGridPair(msurface_t *surf1, msurface_t *surf2) {
    const srfGridMesh_t *grid1 = (const srfGridMesh_t *)surf1->data;
    const int w = grid1->width, h = grid1->height;
    const drawVert_t *v = grid1->verts;
    for (int backwards = 0; backwards < 2; backwards++) {
        int step = backwards ? -2 : 2, dir = backwards ? -1 : 1;
        for (int n = 0; n < 2; n++) {  // the first and the last row
            int offset1 = n * (h - 1) * w;
            if (R_RowHasMergedPoints(grid1, offset1)) continue;
            for (int k = backwards ? w - 1 : 0; backwards ? k > 1 : k < w - 2; k += step) {
                if (R_StitchPoints(surf2, v[offset1 + k].xyz, v[offset1 + k + step].xyz, v[offset1 + k + dir].xyz,
                                   grid1->widthLodError[k + dir]))
                    return true;
            }
        }
        for (int n = 0; n < 2; n++) {  // the first and the last column
            int offset1 = n * (w - 1);
            if (R_ColumnHasMergedPoints(grid1, offset1)) continue;
            for (int k = backwards ? h - 1 : 0; backwards ? k > 1 : k < h - 2; k += step) {
                if (R_StitchPoints(surf2, v[k * w + offset1].xyz, v[(k + step) * w + offset1].xyz,
                                   v[(k + dir) * w + offset1].xyz, grid1->heightLodError[k + dir]))
                    return true;
            }
        }
    }
    return false;
}

static int R_StitchGridGroup(renderWorld_t *w, int i) {
    int stitches = 0;
    for (int j = 0; j < w->numsurfaces; j++) {
        const srfGridMesh_t *grid1 = R_SurfaceGrid(&w->surfaces[i]), *grid2 = R_SurfaceGrid(&w->surfaces[j]);
        if (!grid2 || !R_SameLodGroup(grid1, grid2)) continue;
        // each stitch grows grid 2 by a line, up to the grid's limit
        while (R_StitchGridPair(&w->surfaces[i], &w->surfaces[j])) stitches++;
    }
    return stitches;
}

int R_StitchGrids(renderWorld_t *w) {
    int total = 0, stitched;
    do {
        stitched = 0;
        for (int i = 0; i < w->numsurfaces; i++) {
            srfGridMesh_t *grid = R_SurfaceGrid(&w->surfaces[i]);
            if (!grid || grid->lodStitched) continue;
            grid->lodStitched = 1;
            stitched += R_StitchGridGroup(w, i);
        }
        total += stitched;
    } while (stitched);
    ri.Printf(PRINT_ALL, "stitched %d LoD cracks\n", total);
    return total;
}

// Grid 2 takes grid 1's error for every border point the two share; true when anything was taken.
static bool R_ShareLodErrorsPair(const srfGridMesh_t *grid1, srfGridMesh_t *grid2) {
    bool touched = false;
    for (int columns1 = 0; columns1 < 2; columns1++) {
        int count1 = columns1 ? grid1->height : grid1->width;
        const float *errors1 = columns1 ? grid1->heightLodError : grid1->widthLodError;
        for (int n = 0; n < 2; n++) {
            int offset1 = columns1 ? n * (grid1->width - 1) : n * (grid1->height - 1) * grid1->width;
            if (columns1 ? R_ColumnHasMergedPoints(grid1, offset1) : R_RowHasMergedPoints(grid1, offset1)) continue;
            for (int k = 1; k < count1 - 1; k++) {
                const float *p1 = grid1->verts[columns1 ? k * grid1->width + offset1 : offset1 + k].xyz;
                for (int columns2 = 0; columns2 < 2; columns2++) {
                    int count2 = columns2 ? grid2->height : grid2->width;
                    float *errors2 = columns2 ? grid2->heightLodError : grid2->widthLodError;
                    for (int m = 0; m < 2; m++) {
                        int offset2 = columns2 ? m * (grid2->width - 1) : m * (grid2->height - 1) * grid2->width;
                        if (columns2 ? R_ColumnHasMergedPoints(grid2, offset2) : R_RowHasMergedPoints(grid2, offset2))
                            continue;
                        for (int l = 1; l < count2 - 1; l++) {
                            const float *p2 = grid2->verts[columns2 ? l * grid2->width + offset2 : offset2 + l].xyz;
                            if (!R_PointsCoincide(p1, p2)) continue;
                            errors2[l] = errors1[k];
                            touched = true;
                        }
                    }
                }
            }
        }
    }
    return touched;
}

// Depth first from one grid through every grid of its group that took its errors, on a stack of
// its own: a map may chain thousands of grids.
static void R_ShareLodErrorsFrom(renderWorld_t *w, int start, srfGridMesh_t *first) {
    typedef struct {
        srfGridMesh_t *grid;
        int next;  // the surface to compare with next
    } shareFrame_t;
    shareFrame_t *stack = (shareFrame_t *)ri.Hunk_AllocateTempMemory((w->numsurfaces + 1) * (int)sizeof(shareFrame_t));
    int depth = 0;
    stack[depth++] = {first, start};
    while (depth) {
        shareFrame_t *frame = &stack[depth - 1];
        if (frame->next >= w->numsurfaces) {
            depth--;
            continue;
        }
        srfGridMesh_t *grid2 = R_SurfaceGrid(&w->surfaces[frame->next++]);
        if (!grid2 || grid2->lodFixed == 2 || !R_SameLodGroup(frame->grid, grid2)) continue;
        if (!R_ShareLodErrorsPair(frame->grid, grid2)) continue;
        grid2->lodFixed = 2;
        stack[depth++] = {grid2, start};  // each grid is pushed once: it is fixed from here on
    }
    ri.Hunk_FreeTempMemory(stack);
}

void R_ShareLodErrors(renderWorld_t *w) {
    for (int i = 0; i < w->numsurfaces; i++) {
        srfGridMesh_t *grid = R_SurfaceGrid(&w->surfaces[i]);
        if (!grid || grid->lodFixed) continue;
        grid->lodFixed = 2;
        R_ShareLodErrorsFrom(w, i + 1, grid);
    }
}

void R_MoveGridsToHunk(renderWorld_t *w) {
    for (int i = 0; i < w->numsurfaces; i++) {
        srfGridMesh_t *grid = R_SurfaceGrid(&w->surfaces[i]);
        if (!grid) continue;
        int size = (int)(sizeof(srfGridMesh_t) + (size_t)(grid->width * grid->height - 1) * sizeof(drawVert_t));
        srfGridMesh_t *hunkgrid = (srfGridMesh_t *)ri.Hunk_Alloc(size, h_low);
        memcpy(hunkgrid, grid, (size_t)size);
        hunkgrid->widthLodError = (float *)ri.Hunk_Alloc(grid->width * 4, h_low);
        memcpy(hunkgrid->widthLodError, grid->widthLodError, (size_t)grid->width * 4);
        hunkgrid->heightLodError = (float *)ri.Hunk_Alloc(grid->height * 4, h_low);
        memcpy(hunkgrid->heightLodError, grid->heightLodError, (size_t)grid->height * 4);
        w->dataSize += size + 4 * (grid->width + grid->height);
        R_FreeSurfaceGridMesh(grid);
        w->surfaces[i].data = (int *)hunkgrid;
    }
}
