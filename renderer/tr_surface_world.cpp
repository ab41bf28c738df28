// The world's surfaces into the tessellator's batch: planar faces and triangle soups whole, and
// curved grids with the rows and columns their distance lets go, in strips that fit the batch.
#include "tr_local.h"

#include <math.h>
#include <string.h>

// Appends world surface records to the shared batch in tess, each taking the batch's current
// vertex count as the base its indexes are offset by. Faces and triangle soups ask for room for
// the whole surface first and then copy everything. Grids get a tolerance from
// RB_GridLodTolerance, choose their rows and columns by it, and may be spread over several
// batches. The vertex and index counts have to advance together with the data, because the next
// surface starts from them.
void RB_TessFace(int *surface) {
    const faceSurface_t *face = (const faceSurface_t *)surface;
    // Room is asked for before base is read below, since starting a new batch changes
    // tess.numVertexes.
    RB_CheckOverflow(face->numPoints, face->indexCount);
    int dlightBits = face->dlightBits[backEnd.smpFrame];
    tess.dlightBits |= dlightBits;

    // The indexes share the face's block, and indexOffset counts bytes, hence the cast to byte
    // before adding.
    const int *indexes = (const int *)((const byte *)face + face->indexOffset);
    int base = tess.numVertexes;
    // With 100 vertexes already batched, the face's indexes 0, 1, 2 become 100, 101, 102.
    for (int i = 0; i < face->indexCount; i++) tess.indexes[tess.numIndexes + i] = (uint32_t)(indexes[i] + base);
    tess.numIndexes += face->indexCount;

    if (tess.shader->needsNormal)
        for (int i = 0; i < face->numPoints; i++) VectorCopy(face->plane.normal, tess.normal[base + i]);
    for (int i = 0; i < face->numPoints; i++) {
        const float *p = face->points[i];
        int ndx = base + i;
        VectorCopy(p, tess.xyz[ndx]);
        tess.texCoords[ndx][0][0] = p[3];
        tess.texCoords[ndx][0][1] = p[4];
        tess.texCoords[ndx][1][0] = p[5];
        tess.texCoords[ndx][1][1] = p[6];
        // The eighth float slot holds four colour bytes, so they are copied raw and never read as
        // a float.
        memcpy(tess.vertexColors[ndx], &p[7], 4);
        tess.vertexDlightBits[ndx] = dlightBits;
    }
    tess.numVertexes += face->numPoints;
}

// Works like RB_TessFace, but takes each normal from its own vertex, as a soup has no common
// plane.
void RB_TessTriangles(int *surface) {
    const triangleSurface_t *tri = (const triangleSurface_t *)surface;
    RB_CheckOverflow(tri->numVerts, tri->numIndexes);
    int dlightBits = tri->dlightBits[backEnd.smpFrame];
    tess.dlightBits |= dlightBits;

    int base = tess.numVertexes;
    for (int i = 0; i < tri->numIndexes; i++) tess.indexes[tess.numIndexes + i] = (uint32_t)(tri->indexes[i] + base);
    tess.numIndexes += tri->numIndexes;

    bool normals = tess.shader->needsNormal != 0;
    for (int i = 0; i < tri->numVerts; i++) {
        const drawVert_t *dv = &tri->verts[i];
        int ndx = base + i;
        VectorCopy(dv->xyz, tess.xyz[ndx]);
        if (normals) VectorCopy(dv->normal, tess.normal[ndx]);
        tess.texCoords[ndx][0][0] = dv->st[0];
        tess.texCoords[ndx][0][1] = dv->st[1];
        tess.texCoords[ndx][1][0] = dv->lightmap[0];
        tess.texCoords[ndx][1][1] = dv->lightmap[1];
        memcpy(tess.vertexColors[ndx], dv->color, 4);
        tess.vertexDlightBits[ndx] = dlightBits;
    }
    tess.numVertexes += tri->numVerts;
}

// The error a grid line may have and still be dropped, by the grid's distance along the view.
float RB_GridLodTolerance(const srfGridMesh_t *grid) {
    // A tolerance of 0 leaves just the borders and the inner lines whose stored error is 0 or
    // less.
    if (r_lodCurveError->value < 0) return 0;
    vec3_t world;
    const viewOrientation_t *o = &backEnd.orient;
    // lodOrigin is in model space, so grids on moved or turned brush models are placed by the
    // current orientation first.
    for (int i = 0; i < 3; i++)
        world[i] = o->origin[i] + grid->lodOrigin[0] * o->axis[0][i] + grid->lodOrigin[1] * o->axis[1][i] +
                   grid->lodOrigin[2] * o->axis[2][i];
    vec3_t delta;
    VectorSubtract(world, backEnd.viewParms.viewer.origin, delta);
    // Depth along the view's forward axis, not straight-line distance; fabsf treats a grid behind
    // the viewer like one in front, and the radius brings it to the near side.
    float d = fabsf(DotProduct(delta, backEnd.viewParms.viewer.axis[0])) - grid->lodRadius;
    // Keeps the division from meeting zero or a negative when the viewer's depth is inside the
    // radius.
    if (d < 1) d = 1;
    // Stored errors are inverse distances, so nearer grids keep more lines: at a cvar value of
    // 250, depth 100 gives 2.5 and keeps a line of error 2, while depth 250 gives 1 and drops it.
    return r_lodCurveError->value / d;
}

void RB_TessGrid(int *surface) {
    const srfGridMesh_t *cv = (const srfGridMesh_t *)surface;
    int dlightBits = cv->dlightBits[backEnd.smpFrame];
    tess.dlightBits |= dlightBits;

    // the columns and rows drawn at this distance: the border ones always
    float lodError = RB_GridLodTolerance(cv);
    // The tables map kept lines to their numbers in the full grid: width 5 with just column 2
    // passing gives 0, 2, 4 and lodWidth 3.
    int widthTable[MAX_RENDER_GRID_SIZE], heightTable[MAX_RENDER_GRID_SIZE];
    int lodWidth = 1, lodHeight = 1;
    widthTable[0] = heightTable[0] = 0;
    for (int i = 1; i < cv->width - 1; i++)
        if (cv->widthLodError[i] <= lodError) widthTable[lodWidth++] = i;
    widthTable[lodWidth++] = cv->width - 1;
    for (int i = 1; i < cv->height - 1; i++)
        if (cv->heightLodError[i] <= lodError) heightTable[lodHeight++] = i;
    heightTable[lodHeight++] = cv->height - 1;

    bool normals = tess.shader->needsNormal != 0;
    int used = 0;
    while (used < lodHeight - 1) {
        // as many rows as both the vertexes and the indexes leave room for
        int vrows, irows;
        // A strip needs two vertex rows and one row of quads; with less room the batch is ended,
        // begun again with the same shader and fog, and measured anew.
        for (;;) {
            vrows = (SHADER_MAX_VERTEXES - tess.numVertexes) / lodWidth;
            // Six indexes per kept column is slightly generous, as a row has one quad fewer than
            // columns.
            irows = (SHADER_MAX_INDEXES - tess.numIndexes) / (lodWidth * 6);
            if (vrows >= 2 && irows >= 1) break;
            RB_EndSurface();
            RB_BeginSurface(tess.shader, tess.fogNum);
        }
        int rows = irows;
        if (vrows < irows + 1) rows = vrows - 1;
        if (used + rows > lodHeight) rows = lodHeight - used;

        // Read after the loop above, which may have started a new batch.
        int base = tess.numVertexes;
        for (int i = 0; i < rows; i++) {
            for (int j = 0; j < lodWidth; j++) {
                // The stride is the full width, not lodWidth: kept row 2, column 4 of a 5-wide
                // grid is vertex 14.
                const drawVert_t *dv = cv->verts + heightTable[used + i] * cv->width + widthTable[j];
                int ndx = tess.numVertexes++;
                VectorCopy(dv->xyz, tess.xyz[ndx]);
                tess.texCoords[ndx][0][0] = dv->st[0];
                tess.texCoords[ndx][0][1] = dv->st[1];
                tess.texCoords[ndx][1][0] = dv->lightmap[0];
                tess.texCoords[ndx][1][1] = dv->lightmap[1];
                if (normals) VectorCopy(dv->normal, tess.normal[ndx]);
                memcpy(tess.vertexColors[ndx], dv->color, 4);
                tess.vertexDlightBits[ndx] = dlightBits;
            }
        }
        for (int i = 0; i < rows - 1; i++) {
            for (int j = 0; j < lodWidth - 1; j++) {
                // With base 0 and lodWidth 3 the first quad has b 0, a 1, c 3, d 4, giving
                // triangles 0, 3, 1 and 1, 3, 4, both wound the same way.
                uint32_t a = (uint32_t)(base + i * lodWidth + j + 1), b = a - 1, c = b + (uint32_t)lodWidth, d = c + 1;
                uint32_t *out = &tess.indexes[tess.numIndexes];
                out[0] = b, out[1] = c, out[2] = a;
                out[3] = a, out[4] = c, out[5] = d;
                tess.numIndexes += 6;
            }
        }
        used += rows - 1;  // the last row of one strip is the first of the next
    }
}
