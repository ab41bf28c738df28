// Loading the world map into the renderer's own records: shaders, lightmap images, planes, fog
// volumes, drawable surfaces (planar faces, curved grids, triangle soups, flares), the tree of
// nodes and leaves, inline models, visibility rows, the entity text and the light grid. Maps come
// from downloaded paks: every count, run and index a later walk or draw follows is checked here
// once, so that a bad map is a drop error and never a read outside the file or the records.
#include "tr_local.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

// Three bytes of colour per texel; the images built from them in R_LoadLightmaps have four.
#define LIGHTMAP_BYTES (LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3)

// One static record serves every map. tr.world points here only after a load has succeeded, so the
// loaders below work on s_worldData directly.
static renderWorld_t s_worldData;
// Valid only while RE_LoadWorldMap runs: the buffer is freed at the end of a load, so whatever
// must outlive it is copied to the hunk.
static const byte *fileBase;
static int fileLength;
static dheader_t fileHeader;

// == lumps

// The records of one lump. An empty lump may point anywhere; any other lies inside the file.
static const byte *R_Lump(int lump, int recordSize, int *count) {
    // Depends on fileHeader and fileLength being set first. Callers use the returned count without
    // further tests, so a size that is negative or not a whole number of records must stop the
    // load here.
    const lump_t *l = &fileHeader.lumps[lump];
    if (l->filelen < 0 || l->filelen % recordSize) ri.Error(ERR_DROP, "LoadMap: funny lump size in %s", s_worldData.name);
    *count = l->filelen / recordSize;
    if (l->filelen == 0) return fileBase;
    // The sum is made in 64 bits: an offset near INT_MAX plus a length would wrap negative in an
    // int and pass the test.
    if (l->fileofs < 0 || (int64_t)l->fileofs + l->filelen > fileLength)
        ri.Error(ERR_DROP, "LoadMap: lump %i lies outside %s", lump, s_worldData.name);
    return fileBase + l->fileofs;
}

// Hunk memory of the world, counted in its data size.
static void *R_WorldAlloc(int size) {
    void *p = ri.Hunk_Alloc(size, h_low);
    // The size is rounded up to a multiple of 32 for the tally, so 33 bytes count as 64.
    s_worldData.dataSize += (size + 31) & ~31;
    return p;
}

// Hunk memory for count records: a total beyond an int fails the allocation, never wraps.
static void *R_HunkRecords(int64_t count, int64_t size) {
    int64_t total = count * size;
    // The margin of 64 below INT_MAX leaves room for the rounding by 31 in R_WorldAlloc.
    return R_WorldAlloc(total > INT_MAX - 64 ? -1 : (int)total);
}

static bool R_RunFits(int64_t first, int64_t count, int64_t total) {
    // An empty run may start right at the end: first 10, count 0, total 10 fits, while first 8,
    // count 3, total 10 does not. Callers pass ints, so the 64-bit sum cannot wrap.
    return first >= 0 && count >= 0 && first + count <= total;
}

static int32_t R_Get32(const byte *p) {
    int32_t v;
    // Copied by bytes because a lump may start at any offset, and a direct int read there could be
    // misaligned.
    memcpy(&v, p, 4);
    return v;
}

// == colours

void R_ShiftMapColor(const byte *in, byte *out) {
    // The input is read into locals before anything is written, so in and out may be the same
    // array, as R_LoadLightGrid uses it. Four bytes are written, so out needs room for the alpha
    // too.
    int shift = r_mapOverBrightBits->integer - tr.overbrightShift;
    int r = in[0], g = in[1], b = in[2];
    if (shift >= 0) {
        if (shift > 8) shift = 8;  // any more only saturates
        r <<= shift, g <<= shift, b <<= shift;
    } else {
        // fewer map bits than the hardware doubles: darken, so that the map looks as made
        shift = -shift > 8 ? 8 : -shift;
        r >>= shift, g >>= shift, b >>= shift;
    }
    // keep the hue of a colour brighter than white rather than turning it white
    if ((r | g | b) > 255) {
        // The largest channel is at least 256 here, so the division is never by zero. With a shift
        // of 2, (100, 50, 20) becomes (400, 200, 80) and is scaled by 255/400 to (255, 127, 51).
        int max = r > g ? r : g;
        max = max > b ? max : b;
        r = r * 255 / max;
        g = g * 255 / max;
        b = b * 255 / max;
    }
    out[0] = (byte)r;
    out[1] = (byte)g;
    out[2] = (byte)b;
    out[3] = in[3];
}

void R_HsvToRgb(float h, float s, float v, float out[3]) {
    // The hue is scaled by 5, not 6, so that 0 to 1 runs from red to magenta without coming back
    // to red. At full saturation, 0 gives (v, 0, 0) and 1 lands in case 5 with f = 0, giving (v,
    // 0, v). A hue outside the six cases leaves out untouched.
    float h5 = h * 5;
    int i = (int)floorf(h5);
    float f = h5 - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: out[0] = v, out[1] = t, out[2] = p; break;
    case 1: out[0] = q, out[1] = v, out[2] = p; break;
    case 2: out[0] = p, out[1] = v, out[2] = t; break;
    case 3: out[0] = p, out[1] = q, out[2] = v; break;
    case 4: out[0] = t, out[1] = p, out[2] = v; break;
    case 5: out[0] = v, out[1] = p, out[2] = q; break;
    default: break;
    }
}

static void R_CopyVert(const drawVert_t *in, drawVert_t *out) {
    memcpy(out, in, sizeof(*out));
    // The colour is taken from the file's vertex again, not from the copy, and replaces the
    // unshifted one that memcpy put there.
    R_ShiftMapColor(in->color, out->color);
}

// == shaders and lightmaps

static void R_LoadShaders(void) {
    int count;
    const byte *in = R_Lump(LUMP_SHADERS, sizeof(dshader_t), &count);
    // The table is copied because ShaderForShaderNum and the patch loader look into it by number,
    // and the file buffer does not outlive the load.
    s_worldData.shaders = (dshader_t *)R_HunkRecords(count, sizeof(dshader_t));
    memcpy(s_worldData.shaders, in, (size_t)count * sizeof(dshader_t));
    // A name that fills its whole field has no terminator; forcing one keeps string functions
    // inside the record.
    for (int i = 0; i < count; i++) s_worldData.shaders[i].shader[sizeof(s_worldData.shaders[i].shader) - 1] = 0;
    s_worldData.numShaders = count;
}

static void R_LoadLightmaps(void) {
    int len;
    const byte *buf = R_Lump(LUMP_LIGHTMAPS, 1, &len);
    // The pointer table is allocated at its full size before the empty-lump test, so tr.lightmaps
    // is set even for a map without lightmaps.
    tr.lightmaps = (image_t **)R_WorldAlloc(MAX_LIGHTMAPS * (int)sizeof(image_t *));
    if (!len) return;
    R_SyncRenderThread();  // images are about to be uploaded

    // The division drops a trailing part of a lightmap; a lump shorter than one lightmap gives
    // none.
    tr.numLightmaps = len / LIGHTMAP_BYTES;
    if (tr.numLightmaps == 1) tr.numLightmaps++;  // a second image from the bytes behind the first
    if (tr.numLightmaps > MAX_LIGHTMAPS) {
        ri.Printf(PRINT_WARNING, "WARNING: number of lightmaps > MAX_LIGHTMAPS\n");
        tr.numLightmaps = MAX_LIGHTMAPS;
    }
    // The count stays set although no image is made. ShaderForShaderNum turns to vertex light
    // under the same condition; change the two tests together, or shaders would ask for lightmaps
    // that were not uploaded.
    if (r_vertexLight->integer || glConfig.hardwareType == GLHW_PERMEDIA2) return;

    byte *image = (byte *)ri.Hunk_AllocateTempMemory(LIGHTMAP_SIZE * LIGHTMAP_SIZE * 4);
    byte *source = (byte *)ri.Hunk_AllocateTempMemory(LIGHTMAP_BYTES);
    float maxIntensity = 0;
    for (int i = 0; i < tr.numLightmaps; i++) {
        // what lies past the end of the file counts as black; nothing is read beyond it
        int64_t start = (buf - fileBase) + (int64_t)i * LIGHTMAP_BYTES;
        // If a single lightmap ends the file, the added second one starts exactly at fileLength:
        // avail is 0 and source stays all zero.
        int64_t avail = fileLength - start;
        avail = avail < 0 ? 0 : avail > LIGHTMAP_BYTES ? LIGHTMAP_BYTES : avail;
        memset(source, 0, LIGHTMAP_BYTES);
        if (avail) memcpy(source, fileBase + start, (size_t)avail);
        for (int j = 0; j < LIGHTMAP_SIZE * LIGHTMAP_SIZE; j++) {
            const byte *texel = source + j * 3;
            byte *out = image + j * 4;
            if (r_lightmap->integer == 2) {
                // The weights add up to 1.078, so a white texel gives about 275 and needs the
                // clamp on the next line; otherwise the hue would pass 1.
                float intensity = 0.33f * texel[0] + 0.685f * texel[1] + 0.063f * texel[2];
                intensity = intensity > 255 ? 1.0f : intensity / 255.0f;
                if (intensity > maxIntensity) maxIntensity = intensity;
                float rgb[3] = {0, 0, 0};
                // This mode shows brightness as a hue, from red for dark to magenta for the
                // brightest. The value of 0.5 makes the strongest channel 127.
                R_HsvToRgb(intensity, 1.0f, 0.5f, rgb);
                for (int k = 0; k < 3; k++) out[k] = (byte)(int)(rgb[k] * 255);
                out[3] = 255;
            } else {
                byte in[4] = {texel[0], texel[1], texel[2], 255};
                R_ShiftMapColor(in, out);
            }
        }
        char name[MAX_VPATH];
        Com_sprintf(name, sizeof(name), "*lightmap%d", i);
        tr.lightmaps[i] = R_CreateImage(name, image, LIGHTMAP_SIZE, LIGHTMAP_SIZE, 0, 0, GL_CLAMP);
    }
    // Temporary hunk memory is given back in the reverse order of its allocation.
    ri.Hunk_FreeTempMemory(source);
    ri.Hunk_FreeTempMemory(image);
    if (r_lightmap->integer == 2) ri.Printf(PRINT_ALL, "Brightest lightmap value: %d\n", (int)(maxIntensity * 255));
}

shader_t *ShaderForShaderNum(int shaderNum, int lightmapNum) {
    // The number comes straight from a surface record. This check also covers R_BuildPatchSurface,
    // which indexes the same table after its shader has been set.
    if (shaderNum < 0 || shaderNum >= s_worldData.numShaders) ri.Error(ERR_DROP, "ShaderForShaderNum: bad num %i", shaderNum);
    const dshader_t *dsh = &s_worldData.shaders[shaderNum];
    if (r_vertexLight->integer || glConfig.hardwareType == GLHW_PERMEDIA2) lightmapNum = LIGHTMAP_BY_VERTEX;
    // Tested after vertex light, so r_fullbright wins when both are set.
    if (r_fullbright->integer) lightmapNum = LIGHTMAP_WHITEIMAGE;
    shader_t *sh = R_FindShader(dsh->shader, lightmapNum, 1);
    // one default shader for every missing one, so that they sort together
    if (sh->defaultShader) sh = tr.defaultShader;
    return sh;
}

// == planes and fogs

static void R_SetPlaneType(plane_t *p) {
    // Only an exact +1 component counts as axial. A normal of (0, 0, -1) gets type 3 like a
    // slanted one, so code that tests for types 0 to 2 may take the distance along that axis
    // without a dot product.
    p->type = p->normal[0] == 1.0f ? 0 : p->normal[1] == 1.0f ? 1 : p->normal[2] == 1.0f ? 2 : 3;
    SetPlaneSignbits(p);
}

static void R_LoadPlanes(void) {
    int count;
    const byte *in = R_Lump(LUMP_PLANES, sizeof(dplane_t), &count);
    // Loaded before fogs and nodes, which check their plane numbers against numplanes and keep
    // values or pointers from this array.
    s_worldData.planes = (plane_t *)R_HunkRecords(count, sizeof(plane_t));
    s_worldData.numplanes = count;
    for (int i = 0; i < count; i++) {
        dplane_t d;
        memcpy(&d, in + (size_t)i * sizeof(d), sizeof(d));
        plane_t *out = &s_worldData.planes[i];
        VectorCopy(d.normal, out->normal);
        out->dist = d.dist;
        R_SetPlaneType(out);
    }
}

static const plane_t *R_BrushSidePlane(const byte *sides, int numSides, int side) {
    if (side < 0 || side >= numSides) ri.Error(ERR_DROP, "fog brush sideNumber out of range");
    // The plane number is the first four bytes of a brush side record; the rest of the record is
    // not needed here.
    int planeNum = R_Get32(sides + (size_t)side * sizeof(dbrushside_t));
    if (planeNum < 0 || planeNum >= s_worldData.numplanes)
        ri.Error(ERR_DROP, "LoadMap: bad plane %i of brush side %i", planeNum, side);
    return &s_worldData.planes[planeNum];
}

static void R_LoadFogs(void) {
    int count, numBrushes, numSides;
    const byte *in = R_Lump(LUMP_FOGS, sizeof(dfog_t), &count);
    // Slot 0 stands for no fog and the file's fogs start at 1. That is why a surface's fog number
    // of -1 becomes index 0 in R_LoadSurfaces.
    s_worldData.numfogs = count + 1;
    s_worldData.fogs = (worldFog_t *)R_HunkRecords(count + 1, sizeof(worldFog_t));
    if (!count) return;
    const byte *brushes = R_Lump(LUMP_BRUSHES, sizeof(dbrush_t), &numBrushes);
    const byte *sides = R_Lump(LUMP_BRUSHSIDES, sizeof(dbrushside_t), &numSides);

    for (int i = 0; i < count; i++) {
        dfog_t d;
        memcpy(&d, in + (size_t)i * sizeof(d), sizeof(d));
        d.shader[sizeof(d.shader) - 1] = 0;
        worldFog_t *out = &s_worldData.fogs[i + 1];
        out->brushNumber = d.brushNum;
        // The cast turns a negative number into a huge one, so a single comparison rejects both
        // ends of the range.
        if ((unsigned)d.brushNum >= (unsigned)numBrushes) ri.Error(ERR_DROP, "fog brushNumber out of range");
        dbrush_t brush;
        memcpy(&brush, brushes + (size_t)d.brushNum * sizeof(brush), sizeof(brush));
        int firstSide = brush.firstSide;
        if (firstSide < 0 || (int64_t)firstSide + 6 > numSides) ri.Error(ERR_DROP, "fog brush sideNumber out of range");

        // the brush's six axial sides give the box
        for (int j = 0; j < 3; j++) {
            // Even sides face down their axis and odd sides up it, so the lower bound is the
            // negated distance: a side with normal (-1, 0, 0) and distance 64 lies at x = -64.
            // Sides 0, 2 and 4 give the minimums, sides 1, 3 and 5 the maximums.
            out->bounds[0][j] = -R_BrushSidePlane(sides, numSides, firstSide + 2 * j)->dist;
            out->bounds[1][j] = R_BrushSidePlane(sides, numSides, firstSide + 2 * j + 1)->dist;
        }

        shader_t *sh = R_FindShader(d.shader, LIGHTMAP_NONE, 1);
        out->parms = sh->fogParms;
        uint32_t color = ColorBytes4(sh->fogParms.color[0] * tr.identityLight, sh->fogParms.color[1] * tr.identityLight,
                                     sh->fogParms.color[2] * tr.identityLight, 1.0f);
        memcpy(out->colorBytes, &color, 4);
        // Held at 1 or more, so that a shader with no fog depth does not cause a division by zero.
        // A depth of 512 gives a scale of 1/4096.
        float d2 = sh->fogParms.depthForOpaque < 1 ? 1 : sh->fogParms.depthForOpaque;
        out->depthScale = 1.0f / (d2 * 8);

        if (d.visibleSide == -1) {
            // A visible side of -1 means that the fog has no surface plane; surface is then not
            // filled in, so readers must test hasVisibleSide first.
            out->hasVisibleSide = 0;
            continue;
        }
        // a side among the brush's own sides
        if (d.visibleSide < 0 || d.visibleSide >= brush.numSides)
            ri.Error(ERR_DROP, "fog brush sideNumber out of range");
        const plane_t *plane = R_BrushSidePlane(sides, numSides, firstSide + d.visibleSide);
        out->hasVisibleSide = 1;
        // Normal and distance are both negated, which keeps the same plane in space but makes it
        // face the other way.
        for (int j = 0; j < 3; j++) out->surface[j] = -plane->normal[j];
        out->surface[3] = -plane->dist;
    }
}

// == surfaces

typedef struct {
    const drawVert_t *verts;  // the file's, unaligned records read by copy
    int numVerts;
    // Kept as bytes and read with R_Get32, since the lump has no guaranteed alignment.
    const byte *indexes;
    int numIndexes;
    // Counted by R_LoadSurfaces while it builds, only for the line it prints at the end.
    int numFaces, numMeshes, numTriSurfs, numFlares;
} surfaceSource_t;

// surf->data is read as a pointer to an int holding the surface type, so a lone int is a complete
// record for a surface with nothing to draw.
static int s_skipData = SF_SKIP;
// While this is set, R_FreeZoneGrids may hand every SF_GRID record back to the zone. It must go
// down once the grids are on the hunk, or a later error in the same load would free hunk memory as
// zone memory.
static bool s_gridsInZone;  // between the first grid and their move to the hunk  // every no-draw patch points here

static drawVert_t R_FileVert(const surfaceSource_t *src, int index) {
    drawVert_t v;
    // No range check here: the callers stay inside the vertex run that R_LoadSurfaces has already
    // tested.
    memcpy(&v, (const byte *)src->verts + (size_t)index * sizeof(drawVert_t), sizeof(v));
    return v;
}

static void R_SurfaceShader(msurface_t *surf, int shaderNum, int lightmapNum) {
    surf->shader = ShaderForShaderNum(shaderNum, lightmapNum);
    // Sky surfaces keep their own shader even when r_singleShader replaces all the others.
    if (r_singleShader->integer && !surf->shader->isSky) surf->shader = tr.defaultShader;
}

static void R_BuildFaceSurface(const dsurface_t *ds, const surfaceSource_t *src, msurface_t *surf) {
    R_SurfaceShader(surf, ds->shaderNum, ds->lightmapNum);
    faceSurface_t *face = NULL;
    int numPoints = ds->numVerts;
    // Extra points are cut off rather than refused, and the face gets the default shader.
    // Triangles that use the lost points are dropped below.
    if (numPoints > MAX_FACE_POINTS) {
        ri.Printf(PRINT_WARNING, "WARNING: MAX_FACE_POINTS exceeded: %i\n", numPoints);
        numPoints = MAX_FACE_POINTS;
        surf->shader = tr.defaultShader;
    }
    // only whole triangles whose corners are among the points kept: counted, then copied
    int numIndexes = 0;
    // The first pass only counts, with kept still NULL; the second allocates the exact size and
    // runs the same tests again to copy. Both passes must accept the same triangles, or the copy
    // would overrun the block.
    for (int pass = 0; pass < 2; pass++) {
        int *kept = NULL;
        if (pass == 1) {
            // faceSurface_t already has room for one point, so only numPoints - 1 more are added:
            // a face of 4 points needs 3 extra. The indexes follow the points in the same block.
            int ofsIndexes = (int)(sizeof(faceSurface_t) + (size_t)(numPoints > 1 ? numPoints - 1 : 0) * sizeof(float) *
                                                              FACE_POINT_FLOATS);
            face = (faceSurface_t *)R_WorldAlloc(ofsIndexes + numIndexes * 4);
            face->indexOffset = ofsIndexes;
            face->indexCount = numIndexes;
            kept = (int *)((byte *)face + ofsIndexes);
            // The count has served its purpose for the allocation and now restarts as the write
            // position.
            numIndexes = 0;
        }
        // With 7 indexes, i takes the values 0 and 3, and the leftover index is ignored.
        for (int i = 0; i + 2 < ds->numIndexes; i += 3) {
            int tri[3];
            bool inside = true;
            for (int k = 0; k < 3; k++) {
                tri[k] = R_Get32(src->indexes + ((size_t)ds->firstIndex + i + k) * 4);
                // An index outside the file's own run is an error. One that is inside the run but
                // beyond the cut made above only drops its triangle.
                if (tri[k] < 0 || tri[k] >= ds->numVerts) ri.Error(ERR_DROP, "Bad index in face surface");
                inside = inside && tri[k] < numPoints;
            }
            if (!inside) continue;
            for (int k = 0; k < 3; k++, numIndexes++)
                if (kept) kept[numIndexes] = tri[k];
        }
    }
    face->surfaceType = SF_FACE;
    face->numPoints = numPoints;
    for (int i = 0; i < numPoints; i++) {
        drawVert_t v = R_FileVert(src, ds->firstVert + i);
        float *p = face->points[i];
        VectorCopy(v.xyz, p);
        p[3] = v.st[0], p[4] = v.st[1];
        p[5] = v.lightmap[0], p[6] = v.lightmap[1];
        byte color[4];
        R_ShiftMapColor(v.color, color);
        // The four colour bytes are stored in the eighth float's place. They are not a number and
        // must be read back as bytes.
        memcpy(&p[7], color, 4);
    }

    // the third lightmap vector holds the face's normal
    VectorCopy(ds->lightmapVecs[2], face->plane.normal);
    // The record supplies a normal but no distance, so the distance is taken from the first point;
    // a face without points gets 0 instead of reading one.
    face->plane.dist = numPoints ? DotProduct(face->points[0], face->plane.normal) : 0;
    R_SetPlaneType(&face->plane);
    surf->data = (int *)face;
}

static void R_BuildPatchSurface(const dsurface_t *ds, const surfaceSource_t *src, msurface_t *surf) {
    R_SurfaceShader(surf, ds->shaderNum, ds->lightmapNum);
    // Indexing by shaderNum is allowed only because R_SurfaceShader has just checked it. Returning
    // here also means that a no-draw patch is not tested for its size.
    if (s_worldData.shaders[ds->shaderNum].surfaceFlags & SURF_NODRAW) {
        surf->data = &s_skipData;
        return;
    }
    int width = ds->patchWidth, height = ds->patchHeight;
    // the control points go through fixed buffers: a quadratic patch of odd sizes that fit them
    if ((int64_t)width * height > MAX_PATCH_POINTS) ri.Error(ERR_DROP, "ParseMesh: MAX_PATCH_VERTS");
    // Quadratic pieces share their edge points, so a row of n pieces has 2n + 1 points: 3, 5, 7
    // and so on. An even size would leave a piece without its last point.
    if (width < 3 || height < 3 || width > MAX_RENDER_GRID_SIZE || height > MAX_RENDER_GRID_SIZE || !(width & 1) ||
        !(height & 1))
        ri.Error(ERR_DROP, "ParseMesh: bad patch size %i x %i", width, height);
    // The caller has checked numVerts against the lump, so a patch no larger than numVerts keeps
    // the reads below inside the file.
    if (width * height > ds->numVerts) ri.Error(ERR_DROP, "ParseMesh: patch of %i x %i with %i vertexes", width, height, ds->numVerts);

    // Static to keep a large array off the stack; the function must therefore not run on two
    // threads at once.
    static drawVert_t points[MAX_PATCH_POINTS];
    for (int i = 0; i < width * height; i++) {
        drawVert_t v = R_FileVert(src, ds->firstVert + i);
        R_CopyVert(&v, &points[i]);
    }
    // The grid lives in the zone until R_MoveGridsToHunk, which is why a failed load has to free
    // it.
    srfGridMesh_t *grid = R_SubdividePatchToGrid(width, height, points);
    surf->data = (int *)grid;

    // the first two lightmap vectors hold the patch's bounds; a patch group shares them
    vec3_t bounds[2];
    VectorCopy(ds->lightmapVecs[0], bounds[0]);
    VectorCopy(ds->lightmapVecs[1], bounds[1]);
    VectorAdd(bounds[0], bounds[1], bounds[1]);
    // bounds[1] now holds the sum of both corners, so half of it is the centre; bounds[0] must
    // stay as read for the radius. Corners (0, 0, 0) and (128, 128, 0) give the centre (64, 64, 0)
    // and a radius of about 90.5.
    VectorScale(bounds[1], 0.5f, grid->lodOrigin);
    vec3_t tmp;
    VectorSubtract(bounds[0], grid->lodOrigin, tmp);
    grid->lodRadius = VectorLength(tmp);
}

static void R_BuildTriangleSurface(const dsurface_t *ds, const surfaceSource_t *src, msurface_t *surf) {
    R_SurfaceShader(surf, ds->shaderNum, LIGHTMAP_BY_VERTEX);
    int numVerts = ds->numVerts, numIndexes = ds->numIndexes;
    // Header, vertexes and indexes share one block. The pointers set below must follow the same
    // order and sizes as this sum.
    int size = (int)(sizeof(triangleSurface_t) + (size_t)numVerts * sizeof(drawVert_t) + (size_t)numIndexes * 4);
    triangleSurface_t *tri = (triangleSurface_t *)R_WorldAlloc(size);
    tri->surfaceType = SF_TRIANGLES;
    tri->numVerts = numVerts;
    tri->numIndexes = numIndexes;
    tri->verts = (drawVert_t *)(tri + 1);
    tri->indexes = (int *)(tri->verts + numVerts);
    // Starts from an inverted, empty box so that the first vertex sets both corners. The box comes
    // from the vertexes, not from the file.
    ClearBounds(tri->bounds[0], tri->bounds[1]);
    for (int i = 0; i < numVerts; i++) {
        drawVert_t v = R_FileVert(src, ds->firstVert + i);
        R_CopyVert(&v, &tri->verts[i]);
        AddPointToBounds(tri->verts[i].xyz, tri->bounds[0], tri->bounds[1]);
    }
    for (int i = 0; i < numIndexes; i++) {
        tri->indexes[i] = R_Get32(src->indexes + ((size_t)ds->firstIndex + i) * 4);
        // Indexes count from the surface's first vertex, so the limit is this surface's numVerts
        // and not the size of the whole lump.
        if (tri->indexes[i] < 0 || tri->indexes[i] >= numVerts) ri.Error(ERR_DROP, "Bad index in triangle surface");
    }
    // a trailing part of a triangle would shift every later triangle of the batch
    tri->numIndexes -= tri->numIndexes % 3;
    surf->data = (int *)tri;
}

static void R_BuildFlareSurface(const dsurface_t *ds, msurface_t *surf) {
    R_SurfaceShader(surf, ds->shaderNum, LIGHTMAP_BY_VERTEX);
    flareSurface_t *flare = (flareSurface_t *)R_WorldAlloc(sizeof(*flare));
    flare->surfaceType = SF_FLARE;
    // A flare has no vertexes. Its origin, normal and colour come from the lightmap fields of the
    // record, which is why R_LoadSurfaces does not check vertex or index runs for it.
    VectorCopy(ds->lightmapOrigin, flare->origin);
    VectorCopy(ds->lightmapVecs[2], flare->normal);
    VectorCopy(ds->lightmapVecs[0], flare->color);
    surf->data = (int *)flare;
}

// Zone grids of a load that ends in an error go back to the zone.
static void R_FreeZoneGrids(void) {
    if (!s_gridsInZone) return;
    s_gridsInZone = false;
    for (int i = 0; i < s_worldData.numsurfaces; i++) {
        msurface_t *surf = &s_worldData.surfaces[i];
        // An error can strike before every surface has its record, so the pointer is tested before
        // the type is read through it.
        if (surf->data && *surf->data == SF_GRID) R_FreeSurfaceGridMesh((srfGridMesh_t *)surf->data);
        surf->data = NULL;
    }
}

static void R_LoadSurfaces(void) {
    int count;
    surfaceSource_t src;
    memset(&src, 0, sizeof(src));
    const byte *in = R_Lump(LUMP_SURFACES, sizeof(dsurface_t), &count);
    src.verts = (const drawVert_t *)R_Lump(LUMP_DRAWVERTS, sizeof(drawVert_t), &src.numVerts);
    src.indexes = R_Lump(LUMP_DRAWINDEXES, 4, &src.numIndexes);
    s_worldData.surfaces = (msurface_t *)R_HunkRecords(count, sizeof(msurface_t));
    s_worldData.numsurfaces = count;
    // Raised only now that surfaces and numsurfaces are set, because R_FreeZoneGrids walks them.
    s_gridsInZone = true;

    for (int i = 0; i < count; i++) {
        dsurface_t ds;
        memcpy(&ds, in + (size_t)i * sizeof(ds), sizeof(ds));
        msurface_t *surf = &s_worldData.surfaces[i];
        if (ds.fogNum < -1 || ds.fogNum >= s_worldData.numfogs - 1)
            ri.Error(ERR_DROP, "LoadMap: bad fog number %i in surface %i", ds.fogNum, i);
        // numfogs includes the empty slot 0, so with 3 fogs in the file the numbers -1 to 2 pass
        // the check and are stored as 0 to 3.
        surf->fogIndex = ds.fogNum + 1;
        if (ds.surfaceType != MST_FLARE) {
            if (!R_RunFits(ds.firstVert, ds.numVerts, src.numVerts))
                ri.Error(ERR_DROP, "LoadMap: bad vertex run in surface %i", i);
            // Patches are not tested for an index run, as their builder reads only control points.
            if (ds.surfaceType != MST_PATCH && !R_RunFits(ds.firstIndex, ds.numIndexes, src.numIndexes))
                ri.Error(ERR_DROP, "LoadMap: bad index run in surface %i", i);
        }
        switch (ds.surfaceType) {
        case MST_PLANAR: R_BuildFaceSurface(&ds, &src, surf), src.numFaces++; break;
        case MST_PATCH: R_BuildPatchSurface(&ds, &src, surf), src.numMeshes++; break;
        case MST_TRIANGLE_SOUP: R_BuildTriangleSurface(&ds, &src, surf), src.numTriSurfs++; break;
        case MST_FLARE: R_BuildFlareSurface(&ds, surf), src.numFlares++; break;
        default: ri.Error(ERR_DROP, "Bad surfaceType");
        }
    }

    // These steps take the whole world, so they wait until the last surface is built. The move to
    // the hunk comes last and ends the time in which the grids need freeing.
    R_StitchGrids(&s_worldData);
    R_ShareLodErrors(&s_worldData);
    R_MoveGridsToHunk(&s_worldData);
    s_gridsInZone = false;
    ri.Printf(PRINT_ALL, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", src.numFaces, src.numMeshes,
              src.numTriSurfs, src.numFlares);
}

static void R_LoadMarksurfaces(void) {
    int count;
    const byte *in = R_Lump(LUMP_LEAFSURFACES, 4, &count);
    s_worldData.marksurfaces = (msurface_t **)R_HunkRecords(count, sizeof(msurface_t *));
    s_worldData.nummarksurfaces = count;
    for (int i = 0; i < count; i++) {
        int j = R_Get32(in + (size_t)i * 4);
        if (j < 0 || j >= s_worldData.numsurfaces) ri.Error(ERR_DROP, "LoadMap: bad surface number %i in leaf surfaces", j);
        // Numbers become pointers into surfaces, so that array must be complete and must not move
        // afterwards.
        s_worldData.marksurfaces[i] = &s_worldData.surfaces[j];
    }
}

// == the tree

// Every node is reached from node 0 at most once: a tree, so that no walk can loop. Parents are
// linked on the way, without recursion: a map may be a chain thousands of nodes deep.
static void R_LinkNodeParents(void) {
    int numNodes = s_worldData.numDecisionNodes;
    byte *reached = (byte *)ri.Hunk_AllocateTempMemory(numNodes + 1);
    // After a node is popped, at most numNodes - 1 others can be waiting. Its two children bring
    // that to numNodes + 1 at worst, even if both are repeats, so the stack cannot overflow.
    mnode_t **stack = (mnode_t **)ri.Hunk_AllocateTempMemory((numNodes + 1) * (int)sizeof(mnode_t *));
    memset(reached, 0, (size_t)numNodes + 1);
    int depth = 0;
    stack[depth++] = s_worldData.nodes;
    s_worldData.nodes->parent = NULL;
    // The root counts as reached from the start, so a child link back to node 0 is caught like any
    // other repeat.
    reached[0] = 1;
    int twice = -1;
    while (depth && twice < 0) {
        mnode_t *node = stack[--depth];
        for (int side = 0; side < 2; side++) {
            mnode_t *child = node->children[side];
            // Leaves get a parent too but are not marked as reached; if several nodes name the
            // same leaf, the last one linked is its parent.
            child->parent = node;
            if (child->contents != -1) continue;
            int index = (int)(child - s_worldData.nodes);
            if (reached[index]) twice = index;
            reached[index] = 1;
            stack[depth++] = child;
        }
    }
    // Both blocks are freed before the error is raised, since ri.Error does not come back here.
    ri.Hunk_FreeTempMemory(stack);
    ri.Hunk_FreeTempMemory(reached);
    if (twice >= 0) ri.Error(ERR_DROP, "LoadMap: node %i reached twice", twice);
}

static void R_LoadNodesAndLeafs(void) {
    int numNodes, numLeafs;
    const byte *in = R_Lump(LUMP_NODES, sizeof(dnode_t), &numNodes);
    const byte *inLeafs = R_Lump(LUMP_LEAFS, sizeof(dleaf_t), &numLeafs);
    // Node 0 is where R_LinkNodeParents begins, so a tree without nodes cannot be accepted.
    if (numNodes < 1 || numLeafs < 1) ri.Error(ERR_DROP, "LoadMap: %s has no nodes or no leafs", s_worldData.name);
    // Nodes and leaves share one array: decision nodes first, then leaf i at numNodes + i. A
    // single pointer type can then name either kind of child.
    s_worldData.nodes = (mnode_t *)R_HunkRecords((int64_t)numNodes + numLeafs, sizeof(mnode_t));
    s_worldData.numnodes = numNodes + numLeafs;
    s_worldData.walkStack = (walkNode_t *)R_HunkRecords((int64_t)numNodes + numLeafs, sizeof(walkNode_t));
    s_worldData.numDecisionNodes = numNodes;

    for (int i = 0; i < numNodes; i++) {
        dnode_t d;
        memcpy(&d, in + (size_t)i * sizeof(d), sizeof(d));
        mnode_t *out = &s_worldData.nodes[i];
        for (int j = 0; j < 3; j++) {
            out->mins[j] = (float)d.mins[j];
            out->maxs[j] = (float)d.maxs[j];
        }
        out->contents = -1;  // differentiate from leafs
        if (d.planeNum < 0 || d.planeNum >= s_worldData.numplanes) ri.Error(ERR_DROP, "LoadMap: bad plane %i in node %i", d.planeNum, i);
        out->plane = &s_worldData.planes[d.planeNum];
        for (int j = 0; j < 2; j++) {
            int64_t c = d.children[j];
            if (c >= 0 ? c >= numNodes : -1 - c >= numLeafs) ri.Error(ERR_DROP, "LoadMap: bad child %i in node %i", d.children[j], i);
            // A negative child is a leaf, numbered from -1 downwards: -1 is leaf 0 and -5 is leaf
            // 4. With 10 nodes, -5 becomes record 14.
            out->children[j] = c >= 0 ? &s_worldData.nodes[c] : &s_worldData.nodes[numNodes + (-1 - c)];
        }
    }

    int maxCluster = -1;
    for (int i = 0; i < numLeafs; i++) {
        dleaf_t d;
        memcpy(&d, inLeafs + (size_t)i * sizeof(d), sizeof(d));
        mnode_t *out = &s_worldData.nodes[numNodes + i];
        for (int j = 0; j < 3; j++) {
            out->mins[j] = (float)d.mins[j];
            out->maxs[j] = (float)d.maxs[j];
        }
        out->contents = 0;
        // Cluster -1 is allowed. The upper limit keeps the later sums on the cluster count, such
        // as the rounding in R_LoadVisibility, from overflowing.
        if (d.cluster < -1 || d.cluster >= INT_MAX / 8) ri.Error(ERR_DROP, "LoadMap: bad cluster %i in leaf %i", d.cluster, i);
        // an area mask has one bit per area
        if (d.area < -1 || d.area >= MAX_MAP_AREA_BYTES * 8) ri.Error(ERR_DROP, "LoadMap: bad area %i in leaf %i", d.area, i);
        out->cluster = d.cluster;
        out->area = d.area;
        if (out->cluster > maxCluster) maxCluster = out->cluster;
        if (!R_RunFits(d.firstLeafSurface, d.numLeafSurfaces, s_worldData.nummarksurfaces))
            ri.Error(ERR_DROP, "LoadMap: bad leaf surface run in leaf %i", i);
        // Points into marksurfaces, so R_LoadMarksurfaces must have run. An empty run may point
        // just past its end and is not to be read.
        out->firstmarksurface = s_worldData.marksurfaces + d.firstLeafSurface;
        out->nummarksurfaces = d.numLeafSurfaces;
    }
    // The highest cluster plus one, or 0 if no leaf has a cluster. R_LoadVisibility compares this
    // with the number of rows in the file.
    s_worldData.numClusters = maxCluster + 1;
    // Has to wait until the leaves are filled in, because it tells nodes from leaves by contents.
    R_LinkNodeParents();
}

static void R_LoadSubmodels(void) {
    int count;
    const byte *in = R_Lump(LUMP_MODELS, sizeof(dmodel_t), &count);
    // R_LoadLightGrid takes the world's bounds from model 0, so at least one model must exist.
    if (count < 1) ri.Error(ERR_DROP, "LoadMap: %s has no models", s_worldData.name);
    s_worldData.bmodels = (bmodel_t *)R_HunkRecords(count, sizeof(bmodel_t));
    s_worldData.numBModels = count;
    for (int i = 0; i < count; i++) {
        dmodel_t d;
        memcpy(&d, in + (size_t)i * sizeof(d), sizeof(d));
        bmodel_t *out = &s_worldData.bmodels[i];
        for (int j = 0; j < 3; j++) {
            out->bounds[0][j] = d.mins[j];
            out->bounds[1][j] = d.maxs[j];
        }
        if (!R_RunFits(d.firstSurface, d.numSurfaces, s_worldData.numsurfaces))
            ri.Error(ERR_DROP, "LoadMap: bad surface run in model %i", i);
        out->firstSurface = s_worldData.surfaces + d.firstSurface;
        out->numSurfaces = d.numSurfaces;
        // entities draw inline models by the name "*N"; the world itself is model 0 but gets a
        // record too, so that "*0" names it as the collision side does
        model_t *mod = R_AllocModel();
        if (!mod) {
            ri.Printf(PRINT_WARNING, "R_LoadSubmodels: the model table (%i models) is full at *%i\n", MAX_MOD_KNOWN, i);
            // Only the named model entry is missing then; the record in bmodels is already filled
            // in and stays.
            continue;
        }
        mod->type = MOD_BRUSH;
        mod->bmodel = out;
        Com_sprintf(mod->name, sizeof(mod->name), "*%i", i);
    }
}

#define VIS_HEADER 8  // cluster count, bytes per row

static void R_LoadVisibility(void) {
    // Rounded up to a multiple of 64, with 64 as the least: 100 clusters give 128 bytes.
    int numBytes = (s_worldData.numClusters + 63) & ~63;
    if (numBytes < 64) numBytes = 64;
    s_worldData.novis = (byte *)R_WorldAlloc(numBytes);
    // All bits set means that every cluster is visible, for use where no row applies.
    memset(s_worldData.novis, 0xff, (size_t)numBytes);

    int len;
    const byte *in = R_Lump(LUMP_VISIBILITY, 1, &len);
    if (!len) return;
    // A lump too short for its header yields -1 for both numbers and so fails the test below
    // without being read.
    int clusters = len >= VIS_HEADER ? R_Get32(in) : -1;
    int rowBytes = len >= VIS_HEADER ? R_Get32(in + 4) : -1;
    // a row holds a bit for each cluster, and the rows lie inside the lump
    if (clusters < 0 || rowBytes < 0 || rowBytes < ((int64_t)clusters + 7) / 8 ||
        (int64_t)clusters * rowBytes > len - VIS_HEADER)
        ri.Error(ERR_DROP, "LoadMap: bad visibility lump in %s", s_worldData.name);
    // a leaf's cluster must have a row
    if (s_worldData.numClusters > clusters)
        ri.Error(ERR_DROP, "LoadMap: leaf cluster %i without a visibility row", s_worldData.numClusters - 1);
    // From here on the count is that of the lump, which may be larger than the leaves need. For
    // example, 10 clusters need rows of at least 2 bytes, though longer rows are accepted.
    s_worldData.numClusters = clusters;
    s_worldData.clusterBytes = rowBytes;
    if (tr.externalVis) {
        // Rows given through RE_SetWorldVisData are used in place, without a copy. They are read
        // with this lump's count and row size, so they must have the same layout and stay alive as
        // long as the world.
        s_worldData.vis = tr.externalVis;
        return;
    }
    byte *dest = (byte *)R_HunkRecords((int64_t)clusters * rowBytes, 1);
    memcpy(dest, in + VIS_HEADER, (size_t)clusters * rowBytes);
    s_worldData.vis = dest;
}

// == entities and the light grid

// value is old;new
static void R_RemapFromEntity(const char *value, bool apply) {
    // Both callers have already made sure that there is a semicolon, so semi is not NULL.
    const char *semi = strchr(value, ';');
    char oldName[MAX_TOKEN_CHARS];
    // The size includes the terminator: for "a;b" the semicolon is at 1, n is 2 and the copy is
    // "a". A longer name is cut to the buffer.
    int n = (int)(semi - value) + 1;
    V_strncpyz(oldName, value, n < (int)sizeof(oldName) ? n : (int)sizeof(oldName));
    if (apply) R_RemapShader(oldName, semi + 1, "0");
}

static void R_LoadEntities(void) {
    // The default cell size, kept for each axis that the world's entity does not set to a usable
    // number.
    VectorSet(s_worldData.lightGridSize, 64, 64, 128);
    int len;
    const byte *in = R_Lump(LUMP_ENTITIES, 1, &len);
    // One byte more than the lump, since the text in the file need not end in a NUL.
    s_worldData.entityString = (char *)R_HunkRecords((int64_t)len + 1, 1);
    int textLen = 0;
    while (textLen < len && in[textLen]) textLen++;  // up to the first NUL
    memcpy(s_worldData.entityString, in, (size_t)textLen);
    s_worldData.entityString[textLen] = 0;
    s_worldData.entityParsePoint = s_worldData.entityString;

    // only the world's entity matters here
    const char *p = s_worldData.entityString;
    const char *token = Com_ParseExt(&p, true);
    if (!*token || *token != '{') return;
    for (;;) {
        char keyname[MAX_TOKEN_CHARS], value[MAX_TOKEN_CHARS];
        token = Com_ParseExt(&p, true);
        if (!*token || *token == '}') break;
        // The key is copied before the next Com_ParseExt call, so that it does not depend on the
        // parser's own storage.
        V_strncpyz(keyname, token, sizeof(keyname));
        token = Com_ParseExt(&p, true);
        if (!*token || *token == '}') break;
        V_strncpyz(value, token, sizeof(value));

        // Only the beginning of the key is compared, so that an entity can hold several remaps
        // under keys such as "vertexremapshader2". These take effect only with vertex light.
        if (!strncmp(keyname, "vertexremapshader", strlen("vertexremapshader"))) {
            if (!strchr(value, ';')) {
                ri.Printf(PRINT_WARNING, "WARNING: no semi colon in vertexshaderremap '%s'\n", value);
                // Ends the whole scan, so keys after a malformed remap, gridsize included, are not
                // read.
                break;
            }
            R_RemapFromEntity(value, r_vertexLight->integer != 0);
            continue;
        }
        if (!strncmp(keyname, "remapshader", strlen("remapshader"))) {
            if (!strchr(value, ';')) {
                ri.Printf(PRINT_WARNING, "WARNING: no semi colon in shaderremap '%s'\n", value);
                break;
            }
            R_RemapFromEntity(value, true);
            continue;
        }
        if (!V_stricmp(keyname, "gridsize")) {
            // Starts from the current size, so a value with fewer numbers leaves the remaining
            // axes alone: "32 32" gives 32, 32, 128.
            float size[3] = {s_worldData.lightGridSize[0], s_worldData.lightGridSize[1], s_worldData.lightGridSize[2]};
            sscanf(value, "%f %f %f", &size[0], &size[1], &size[2]);
            // a cell of no size (or of no number) would divide by zero
            for (int i = 0; i < 3; i++)
                if (size[i] > 0 && size[i] < 1e30f) s_worldData.lightGridSize[i] = size[i];
            continue;
        }
    }
}

int R_GetEntityToken(char *buffer, int size) {
    if (!tr.world) {
        if (size > 0) buffer[0] = 0;
        return 0;
    }
    // Each call moves the shared parse point forward, so successive calls hand out the entity text
    // token by token.
    const char *s = Com_ParseExt(&tr.world->entityParsePoint, true);
    if (size > 0) V_strncpyz(buffer, s, size);
    if (!tr.world->entityParsePoint || !s[0]) {
        // At the end the parse point goes back to the start, so the next call after a return of 0
        // begins the text again.
        tr.world->entityParsePoint = tr.world->entityString;
        return 0;
    }
    return 1;
}

static void R_LoadLightGrid(void) {
    renderWorld_t *w = &s_worldData;
    const bmodel_t *world = &w->bmodels[0];
    int64_t numGridPoints = 1;
    bool sane = true;
    for (int i = 0; i < 3; i++) {
        // The cell size must be final here, so R_LoadEntities runs first; the check on gridsize
        // there keeps this from dividing by zero.
        w->lightGridInverseSize[i] = 1.0f / w->lightGridSize[i];
        // Grid points lie on multiples of the cell size inside the world's bounds. For bounds of
        // -100 to 200 and cells of 64, the origin is -64, the last point is 192, and (192 + 64) /
        // 64 + 1 gives 5 points.
        w->lightGridOrigin[i] = w->lightGridSize[i] * ceilf(world->bounds[0][i] / w->lightGridSize[i]);
        float maxs = w->lightGridSize[i] * floorf(world->bounds[1][i] / w->lightGridSize[i]);
        double bounds = (double)(maxs - w->lightGridOrigin[i]) / w->lightGridSize[i] + 1;
        // a count no lump could hold is a mismatch, not a number to convert
        if (!(bounds >= 1 && bounds < (double)(1 << 28))) sane = false;
        // Once one axis fails, it and the axes after it are stored as 0. The test is written as a
        // negated range so that a result that is not a number fails as well.
        w->lightGridBounds[i] = sane ? (int)bounds : 0;
        numGridPoints *= w->lightGridBounds[i];
    }

    int len;
    const byte *in = R_Lump(LUMP_LIGHTGRID, 1, &len);
    if (!sane || numGridPoints * 8 != len) {
        ri.Printf(PRINT_WARNING, "WARNING: light grid mismatch\n");
        // Not an error: RE_LoadWorldMap then leaves tr.lightGrid NULL and the map loads without a
        // grid. An absent lump ends up here too, as at least one point is expected.
        w->lightGridData = NULL;
        return;
    }
    w->lightGridData = (byte *)R_WorldAlloc(len);
    memcpy(w->lightGridData, in, (size_t)len);
    for (int i = 0; i < numGridPoints; i++) {
        byte *p = w->lightGridData + i * 8;
        // Each point has 8 bytes: three of ambient colour, three of directed colour and two that
        // are left as they are. The colours go through four-byte copies because R_ShiftMapColor
        // also writes an alpha, which in place would overwrite the byte after each colour.
        byte ambient[4] = {p[0], p[1], p[2], 0}, directed[4] = {p[3], p[4], p[5], 0};
        R_ShiftMapColor(ambient, ambient);
        R_ShiftMapColor(directed, directed);
        memcpy(p, ambient, 3);
        memcpy(p + 3, directed, 3);
    }
    VectorCopy(w->lightGridOrigin, w->lightGrid.origin);
    // The scale is the inverse cell size, so that a position becomes a grid coordinate by
    // multiplication.
    VectorCopy(w->lightGridInverseSize, w->lightGrid.scale);
    for (int i = 0; i < 3; i++) w->lightGrid.bounds[i] = w->lightGridBounds[i];
    w->lightGrid.data = w->lightGridData;
}

// == the load

void RE_SetWorldVisData(const byte *vis) { tr.externalVis = vis; }

void RE_LoadWorldMap(const char *name) {
    if (tr.worldLoaded) ri.Error(ERR_DROP, "ERROR: attempted to redundantly load world map\n");
    VectorSet(tr.sunDirection, 0.45f, 0.3f, 0.9f);
    VectorNormalize(tr.sunDirection);
    tr.worldLoaded = 1;

    void *buffer = NULL;
    fileLength = ri.FS_ReadFile(name, &buffer);
    if (!buffer) ri.Error(ERR_DROP, "RE_LoadWorldMap: %s not found", name);

    // Both pointers may still lead into s_worldData from an earlier map, so they are dropped
    // before the record is cleared.
    tr.world = NULL;
    tr.lightGrid = NULL;
    memset(&s_worldData, 0, sizeof(s_worldData));
    V_strncpyz(s_worldData.name, name, sizeof(s_worldData.name));
    V_strncpyz(s_worldData.baseName, Com_SkipPath(s_worldData.name), sizeof(s_worldData.baseName));
    Com_StripExtension(s_worldData.baseName, s_worldData.baseName, sizeof(s_worldData.baseName));

    // ri.Error leaves by an exception, so this is the one place that can release the file after a
    // failure in any loader.
    try {
        fileBase = (const byte *)buffer;
        if (fileLength < (int)sizeof(dheader_t)) ri.Error(ERR_DROP, "RE_LoadWorldMap: %s is too short", name);
        memcpy(&fileHeader, fileBase, sizeof(fileHeader));
        if (fileHeader.version != BSP_VERSION)
            ri.Error(ERR_DROP, "RE_LoadWorldMap: %s has wrong version number (%i should be %i)", name, fileHeader.version,
                     BSP_VERSION);

        // The order matters, since each loader checks against counts set by earlier ones: surfaces
        // need shaders and fogs, leaves need leaf surfaces, visibility needs clusters, and the
        // light grid needs both the models and the entity text.
        R_LoadShaders();
        R_LoadLightmaps();
        R_LoadPlanes();
        R_LoadFogs();
        R_LoadSurfaces();
        R_LoadMarksurfaces();
        R_LoadNodesAndLeafs();
        R_LoadSubmodels();
        R_LoadVisibility();
        R_LoadEntities();
        R_LoadLightGrid();
    } catch (...) {
        // the zone's grids and the file go back before the error goes on
        R_FreeZoneGrids();
        ri.FS_FreeFile(buffer);
        fileBase = NULL;
        throw;
    }
    // Published only when every part has loaded, so code that tests tr.world does not see a
    // half-built map.
    tr.world = &s_worldData;
    V_strncpyz(tr.worldBaseName, s_worldData.baseName, sizeof(tr.worldBaseName));
    if (s_worldData.lightGridData) tr.lightGrid = &s_worldData.lightGrid;
    // The file can go now: the records hold copies, and no pointer into the buffer was kept.
    ri.FS_FreeFile(buffer);
    fileBase = NULL;
}
