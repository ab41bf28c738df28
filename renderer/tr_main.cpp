// The front end's view geometry: the viewer's orientation and matrices, the frustum's side
// planes and culling against them, and the packing of draw-surface keys and their sort.
#include "tr_local.h"

#include <math.h>
#include <string.h>

// The engine looks down +X with Z up; GL looks down -Z.
static const float s_flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// == draw-surface keys: shader sort above entity above fog above dynamic lights, so that an
// ascending sort groups a shader's surfaces and, within it, an entity's
uint32_t R_ComposeSort(int sortedIndex, int entityNum, int fogNum, int dlightBits) {
    // Nothing is masked here, so each value must already fit its field: too large an entity number
    // would carry into the shader's bits.
    return (uint32_t)sortedIndex << SORT_SHADER_SHIFT | (uint32_t)entityNum << SORT_ENTITY_SHIFT |
           (uint32_t)fogNum << SORT_FOG_SHIFT | (uint32_t)dlightBits;
}

// The inverse of R_ComposeSort, for keys that R_AddDrawSurf packs in the same layout, so a shift
// changes for all three together. The entity comes back as ten bits, the dynamic lights as two.
void R_DecomposeSort(uint32_t key, int *entityNum, shader_t **shader, int *fogNum, int *dlightBits) {
    *fogNum = (key >> SORT_FOG_SHIFT) & SORT_FOG_MASK;
    *shader = tr.sortedShaders[(key >> SORT_SHADER_SHIFT) & SORT_SHADER_MASK];
    *entityNum = (key >> SORT_ENTITY_SHIFT) & 0x3ff;
    *dlightBits = key & 3;
}

// Four stable counting passes, a byte of the key each from the lowest, between the list and a
// scratch copy; an even number of passes leaves the result in the list.
static void R_RadixPass(int byteNum, int size, const drawSurface_t *source, drawSurface_t *dest) {
    int count[256] = {0};
    int index[256];
    for (int i = 0; i < size; i++) count[(source[i].key >> (byteNum * 8)) & 0xff]++;
    index[0] = 0;
    // The running sum turns counts into first slots: with two keys of byte 0 and three of byte 1,
    // index[1] is 2 and index[2] is 5.
    for (int i = 1; i < 256; i++) index[i] = index[i - 1] + count[i - 1];
    // Walking forwards keeps entries with equal bytes in their earlier order. Without that, a
    // later pass would undo what the lower bytes had sorted.
    for (int i = 0; i < size; i++) dest[index[(source[i].key >> (byteNum * 8)) & 0xff]++] = source[i];
}

void R_RadixSort(drawSurface_t *source, int size) {
    // Static, so two sorts cannot run at once.
    static drawSurface_t scratch[MAX_DRAW_SURFACES];
    if (size > MAX_DRAW_SURFACES) size = MAX_DRAW_SURFACES;
    R_RadixPass(0, size, source, scratch);
    R_RadixPass(1, size, scratch, source);
    R_RadixPass(2, size, source, scratch);
    R_RadixPass(3, size, scratch, source);
}

// == orientations
void R_PointToWorld(const vec3_t local, vec3_t world) {
    // The axes are vectors in world space, weighted by the local coordinates. tr.orient must
    // already be set for the right entity, and world must not be the same array as local, which is
    // still read after world[0] is written.
    for (int i = 0; i < 3; i++)
        world[i] = tr.orient.origin[i] + local[0] * tr.orient.axis[0][i] + local[1] * tr.orient.axis[1][i] +
                   local[2] * tr.orient.axis[2][i];
}

void R_RotateToWorld(const vec3_t local, vec3_t world) {
    for (int i = 0; i < 3; i++)
        world[i] = local[0] * tr.orient.axis[0][i] + local[1] * tr.orient.axis[1][i] + local[2] * tr.orient.axis[2][i];
}

// Points are rows here, as in R_PointToClip, so the product applies a first and b second. out must
// be a separate array, since both inputs are read to the end.
void R_MatrixMultiply(const float *a, const float *b, float *out) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                             a[i * 4 + 3] * b[3 * 4 + j];
}

// Sets tr.orient for the world itself: unturned axes at a zero origin, so local and world
// coordinates agree and the viewer's local position is its origin.
void R_ViewerOrientation(void) {
    const viewOrientation_t *v = &tr.viewParms.viewer;
    memset(&tr.orient, 0, sizeof(tr.orient));
    AxisClear(tr.orient.axis);
    VectorCopy(v->origin, tr.orient.viewerLocal);
    float viewerMatrix[16];
    for (int i = 0; i < 3; i++) {
        // The viewer's axes fill the columns, which undoes the turn, and the last row takes the
        // origin away along each axis. A viewer at (100, 0, 0) with unturned axes finds the point
        // (150, 0, 0) at (50, 0, 0).
        viewerMatrix[i * 4 + 0] = v->axis[0][i];
        viewerMatrix[i * 4 + 1] = v->axis[1][i];
        viewerMatrix[i * 4 + 2] = v->axis[2][i];
        viewerMatrix[i * 4 + 3] = 0;
        viewerMatrix[12 + i] = -DotProduct(v->origin, v->axis[i]);
    }
    viewerMatrix[15] = 1;
    // The flip comes second, on coordinates already measured forward, left and up: a point 50
    // ahead becomes (0, 0, -50).
    R_MatrixMultiply(viewerMatrix, s_flipMatrix, tr.orient.modelView);
    // A copy is kept because tr.orient is overwritten for model entities; R_RotateForEntity builds
    // on it.
    tr.viewParms.worldView = tr.orient;
}

void R_BuildFrustum(void) {
    const viewOrientation_t *v = &tr.viewParms.viewer;
    // Dividing by 360 instead of 180 gives half the field of view in radians: 90 degrees opens 45
    // to either side.
    float xs = sinf((tr.viewParms.fieldOfViewX * (float)M_PI / 360.0f)), xc = cosf((tr.viewParms.fieldOfViewX * (float)M_PI / 360.0f));
    float ys = sinf((tr.viewParms.fieldOfViewY * (float)M_PI / 360.0f)), yc = cosf((tr.viewParms.fieldOfViewY * (float)M_PI / 360.0f));
    plane_t *p = tr.viewParms.sidePlanes;
    for (int i = 0; i < 3; i++) {
        // The normals point into the view. At 90 degrees the first is 0.707 forward plus 0.707
        // left, so it holds the direction 45 degrees to the right and bounds that side; the others
        // bound left, bottom and top.
        p[0].normal[i] = xs * v->axis[0][i] + xc * v->axis[1][i];
        p[1].normal[i] = xs * v->axis[0][i] - xc * v->axis[1][i];
        p[2].normal[i] = ys * v->axis[0][i] + yc * v->axis[2][i];
        p[3].normal[i] = ys * v->axis[0][i] - yc * v->axis[2][i];
    }
    for (int i = 0; i < 4; i++) {
        p[i].type = 3;  // not axial
        // The four planes meet in the viewer, so its origin gives their distances. Sine and cosine
        // of one angle keep the normals at unit length, which the sphere test relies on.
        p[i].dist = DotProduct(v->origin, p[i].normal);
        SetPlaneSignbits(&p[i]);
    }
}

void R_ComputeFarPlane(int sceneFlags) {
    if (sceneFlags & RDF_NOWORLDMODEL) {
        tr.viewParms.zFar = 2048;
        return;
    }
    float farthest = 0;
    for (int i = 0; i < 8; i++) {
        vec3_t v;
        // The bits of i pick the minimum or maximum on each axis: i = 5 takes maximum x, minimum y
        // and maximum z.
        v[0] = tr.viewParms.visibleBounds[i & 1][0];
        v[1] = tr.viewParms.visibleBounds[(i >> 1) & 1][1];
        v[2] = tr.viewParms.visibleBounds[(i >> 2) & 1][2];
        VectorSubtract(v, tr.viewParms.viewer.origin, v);
        // Squared lengths order the corners just as well, so one root at the end is enough.
        float d = DotProduct(v, v);
        if (d > farthest) farthest = d;
    }
    tr.viewParms.zFar = sqrtf(farthest);
}

void R_BuildProjection(int sceneFlags) {
    R_ComputeFarPlane(sceneFlags);
    float zNear = r_znear->value, zFar = tr.viewParms.zFar;
    float ymax = zNear * tanf(tr.viewParms.fieldOfViewY * (float)M_PI / 360.0f), ymin = -ymax;
    float xmax = zNear * tanf(tr.viewParms.fieldOfViewX * (float)M_PI / 360.0f), xmin = -xmax;
    float width = xmax - xmin, height = ymax - ymin, depth = zFar - zNear;
    float *m = tr.viewParms.projection;
    // The window is symmetric, so m[8] and m[9] come out zero. With a near plane of 4 and 90
    // degrees, ymax is 4, height 8 and m[5] is 1.
    m[0] = 2 * zNear / width, m[4] = 0, m[8] = (xmax + xmin) / width, m[12] = 0;
    m[1] = 0, m[5] = 2 * zNear / height, m[9] = (ymax + ymin) / height, m[13] = 0;
    m[2] = 0, m[6] = 0, m[10] = -(zFar + zNear) / depth, m[14] = -2 * zFar * zNear / depth;
    // The -1 makes the clip w equal to the distance ahead of the viewer, by which the perspective
    // divide shrinks things.
    m[3] = 0, m[7] = 0, m[11] = -1, m[15] = 0;
}

void R_PointToClip(const vec3_t point, const float *modelMatrix, const float *projectionMatrix, float eye[4],
                   float clip[4]) {
    for (int i = 0; i < 4; i++)
        eye[i] = point[0] * modelMatrix[i] + point[1] * modelMatrix[4 + i] + point[2] * modelMatrix[8 + i] +
                 modelMatrix[12 + i];
    for (int i = 0; i < 4; i++)
        clip[i] = eye[0] * projectionMatrix[i] + eye[1] * projectionMatrix[4 + i] + eye[2] * projectionMatrix[8 + i] +
                  eye[3] * projectionMatrix[12 + i];
}

void R_ClipToWindow(const float clip[4], const trViewParms_t *view, float normalized[3], float window[3]) {
    // clip[3] must not be zero, so a caller has to rule out points level with the eye first.
    normalized[0] = clip[0] / clip[3];
    normalized[1] = clip[1] / clip[3];
    normalized[2] = (clip[2] + clip[3]) / (2 * clip[3]);
    // Maps -1 to 1 onto the view's width, rounded by the added half: in a view 640 wide, 0 gives
    // 320.5 and then 320. The result counts from the view's own corner.
    window[0] = (float)(int)(0.5f * (1.0f + normalized[0]) * view->viewWidth + 0.5f);
    window[1] = (float)(int)(0.5f * (1.0f + normalized[1]) * view->viewHeight + 0.5f);
    window[2] = normalized[2];
}

// == culling against the frustum's four side planes
int R_CullLocalBox(const vec3_t bounds[2]) {
    if (r_nocull->integer) return CULL_CLIP;
    vec3_t corners[8];
    for (int i = 0; i < 8; i++) {
        vec3_t v = {bounds[i & 1][0], bounds[(i >> 1) & 1][1], bounds[(i >> 2) & 1][2]};
        // The corners go through tr.orient, so it has to be the orientation of whatever owns the
        // box.
        R_PointToWorld(v, corners[i]);
    }
    bool anyBack = false;
    for (int i = 0; i < 4; i++) {
        const plane_t *frust = &tr.viewParms.sidePlanes[i];
        bool front = false, back = false;
        for (int j = 0; j < 8; j++) {
            if (DotProduct(corners[j], frust->normal) > frust->dist) {
                front = true;
                if (back) break;  // the box crosses this plane; no need to look further
            } else {
                back = true;
            }
        }
        // Wholly behind one plane is enough to be out. A box outside the view but behind no single
        // plane still reports CULL_CLIP, which costs drawing but loses nothing visible.
        if (!front) return CULL_OUT;
        if (back) anyBack = true;
    }
    return anyBack ? CULL_CLIP : CULL_IN;
}

int R_CullPointAndRadius(const vec3_t pt, float radius) {
    if (r_nocull->integer) return CULL_CLIP;
    bool mightBeClipped = false;
    for (int i = 0; i < 4; i++) {
        const plane_t *frust = &tr.viewParms.sidePlanes[i];
        float dist = DotProduct(pt, frust->normal) - frust->dist;
        // With a radius of 10, a distance of -12 is out, -4 may be clipped and 15 is inside this
        // plane.
        if (dist < -radius) return CULL_OUT;
        if (dist <= radius) mightBeClipped = true;
    }
    return mightBeClipped ? CULL_CLIP : CULL_IN;
}

int R_CullLocalSphere(const vec3_t pt, float radius) {
    vec3_t transformed;
    R_PointToWorld(pt, transformed);
    // The radius is passed on unscaled, so this holds only for axes of unit length.
    return R_CullPointAndRadius(transformed, radius);
}

// == draw surfaces of a view
void R_AddDrawSurf(int *surface, shader_t *shader, int fogIndex, int dlightBits) {
    // past the array's end the oldest entries of the frame are overwritten rather than failing
    int index = tr.refdef.numDrawSurfs & DRAW_SURFACE_MASK;
    // a map's fog beyond what the key holds draws unfogged rather than spilling into the entity
    if (fogIndex < 0 || fogIndex > SORT_FOG_MASK) fogIndex = 0;
    // The entity's bits come from tr.shiftedEntityNum, which must be set before a surface is
    // added.
    tr.refdef.drawSurfs[index].key =
        (uint32_t)shader->sortedIndex << SORT_SHADER_SHIFT | tr.shiftedEntityNum | (uint32_t)fogIndex << SORT_FOG_SHIFT |
        (uint32_t)dlightBits;
    tr.refdef.drawSurfs[index].surface = surface;
    // The count runs on unmasked, so that R_RenderView can tell by subtraction how many surfaces a
    // view added.
    tr.refdef.numDrawSurfs++;
}

void R_RotateForEntity(const trRefEntity_t *ent, const trViewParms_t *viewParms, viewOrientation_t *orient) {
    if (ent->e.reType != RT_MODEL) {
        *orient = viewParms->worldView;
        return;
    }
    VectorCopy(ent->e.origin, orient->origin);
    for (int i = 0; i < 3; i++) VectorCopy(ent->e.axis[i], orient->axis[i]);
    float glMatrix[16];
    for (int i = 0; i < 3; i++) {
        glMatrix[i * 4 + 0] = orient->axis[i][0];
        glMatrix[i * 4 + 1] = orient->axis[i][1];
        glMatrix[i * 4 + 2] = orient->axis[i][2];
        glMatrix[i * 4 + 3] = 0;
        glMatrix[12 + i] = orient->origin[i];
    }
    glMatrix[15] = 1;
    // Entity to world first, then world to eye.
    R_MatrixMultiply(glMatrix, viewParms->worldView.modelView, orient->modelView);
    vec3_t delta;
    VectorSubtract(viewParms->viewer.origin, orient->origin, delta);
    float axisLength = 1;
    if (ent->e.scaledAxes) {
        float len = VectorLength(ent->e.axis[0]);
        // Takes the scale out of the dot products below: with axes of length 2 and a viewer 100
        // away along one, 200 becomes 100. Only the first axis is measured, so the scale is taken
        // as uniform; a zero axis gives 0 instead of a division by zero.
        axisLength = len ? 1.0f / len : 0;
    }
    for (int i = 0; i < 3; i++) orient->viewerLocal[i] = DotProduct(delta, orient->axis[i]) * axisLength;
}

// Shared by entities without geometry of their own; the entity number in the key tells them apart.
static int entitySurface = SF_ENTITY;

static void R_AddEntitySurfaces(void) {
    if (!r_drawentities->integer) return;
    // The counter is the global itself, so that code called from the loop can see which entity is
    // current.
    for (tr.currentEntityNum = 0; tr.currentEntityNum < tr.refdef.numEntities; tr.currentEntityNum++) {
        trRefEntity_t *ent = tr.currentEntity = &tr.refdef.entities[tr.currentEntityNum];
        tr.shiftedEntityNum = tr.currentEntityNum << SORT_ENTITY_SHIFT;
        ent->needDlights = 0;
        // First-person entities are left out of portal views, and third-person ones are drawn only
        // there.
        if ((ent->e.renderFlags & RF_FIRST_PERSON) && tr.viewParms.throughPortal) continue;
        bool thirdPersonHidden = (ent->e.renderFlags & RF_THIRD_PERSON) && !tr.viewParms.throughPortal;
        switch (ent->e.reType) {
        case RT_PORTALSURFACE: break;  // only marks a portal's camera
        case RT_SPRITE:
        case RT_BEAM:
        case RT_RAIL_CORE:
        case RT_RAIL_RINGS:
        case RT_LIGHTNING:
            if (thirdPersonHidden) break;
            R_AddDrawSurf(&entitySurface, R_GetShaderByHandle(ent->e.shaderOverride), R_EntityFogNumber(ent), 0);
            break;
        case RT_MODEL:
            // Must precede the calls below, which cull through tr.orient.
            R_RotateForEntity(ent, &tr.viewParms, &tr.orient);
            tr.currentModel = R_GetModelByHandle(ent->e.modelHandle);
            if (!tr.currentModel) {
                R_AddDrawSurf(&entitySurface, tr.defaultShader, 0, 0);
                break;
            }
            switch (tr.currentModel->type) {
            // Third-person hiding is left to R_AddMD3Surfaces, since a hidden body may still cast
            // a shadow.
            case MOD_MESH: R_AddMD3Surfaces(ent); break;
            case MOD_MD4: R_AddSkeletalSurfaces(ent); break;
            case MOD_BRUSH: R_AddBrushModelSurfaces(ent, tr.currentModel->bmodel); break;
            case MOD_BAD:
                // a missing model shows its axis
                if (thirdPersonHidden) break;
                R_GetShaderByHandle(ent->e.shaderOverride);
                R_AddDrawSurf(&entitySurface, tr.defaultShader, 0, 0);
                break;
            default: ri.Error(ERR_DROP, "R_AddEntitySurfaces: Bad modeltype");
            }
            break;
        default: ri.Error(ERR_DROP, "R_AddEntitySurfaces: Bad reType");
        }
    }
}

static void R_SortDrawSurfs(drawSurface_t *drawSurfs, int numDrawSurfs) {
    if (numDrawSurfs < 1) {
        R_AddDrawSurfCmd(drawSurfs, numDrawSurfs);
        return;
    }
    if (numDrawSurfs > MAX_DRAW_SURFACES) numDrawSurfs = MAX_DRAW_SURFACES;
    R_RadixSort(drawSurfs, numDrawSurfs);
    for (int i = 0; i < numDrawSurfs; i++) {
        int entityNum, fogNum, dlighted;
        shader_t *shader;
        R_DecomposeSort(drawSurfs[i].key, &entityNum, &shader, &fogNum, &dlighted);
        // The list ascends by sorted shader, so past the portals none can follow; this needs
        // tr.sortedShaders to be ordered by sort.
        if (shader->sort > SS_PORTAL) break;
        if (shader->sort == SS_BAD) ri.Error(ERR_DROP, "Shader '%s'with sort == SS_BAD", shader->name);
        // the first portal on screen is drawn through, as a view of its own queued before this one
        if (R_MirrorViewBySurface(&drawSurfs[i], entityNum)) {
            if (r_portalOnly->integer) return;
            break;
        }
    }
    R_AddDrawSurfCmd(drawSurfs, numDrawSurfs);
}

// The collision model's debug surfaces: filled in their colour, then outlined in white.
static void R_DebugPolygon(int color, int numPoints, float *points) {
    GL_State(GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    // The low three bits are red, green and blue: 5 gives magenta.
    kglColor3f(color & 1, (color >> 1) & 1, (color >> 2) & 1);
    kglBegin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++) kglVertex3fv(points + i * 3);
    kglEnd();
    GL_State(GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE | GLS_POLYMODE_LINE);
    // Squeezes the outline to the nearest depth so that it shows over what is in front; the full
    // range is put back afterwards.
    kglDepthRange(0, 0);
    kglColor3f(1, 1, 1);
    kglBegin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++) kglVertex3fv(points + i * 3);
    kglEnd();
    kglDepthRange(0, 1);
}

// Orientation and frustum come first because culling reads them. World surfaces come before the
// projection, whose far plane is taken from visibleBounds, and entities come after it because
// their level of detail reads the projection.
void R_RenderView(const trViewParms_t *parms) {
    if (parms->viewWidth <= 0 || parms->viewHeight <= 0) return;
    tr.viewCount++;
    tr.viewParms = *parms;
    tr.viewParms.frameSceneNum = tr.frameSceneNum;
    tr.viewParms.frameNumber = tr.frameNumber;
    // Surfaces below this belong to views already added this frame and must not be sorted again.
    int firstDrawSurf = tr.refdef.numDrawSurfs;
    R_ViewerOrientation();
    R_BuildFrustum();
    ClearBounds(tr.viewParms.visibleBounds[0], tr.viewParms.visibleBounds[1]);
    R_AddWorldSurfaces();
    R_AddPolygonSurfaces();
    R_BuildProjection(tr.refdef.rdflags);
    R_AddEntitySurfaces();
    // a frame past the array's end has wrapped over its oldest surfaces: sort what lies in it
    int first = firstDrawSurf & DRAW_SURFACE_MASK;
    int count = tr.refdef.numDrawSurfs - firstDrawSurf;
    // If the view starts ten slots before the end and adds 25 surfaces, only those ten are sorted
    // and drawn.
    if (count > MAX_DRAW_SURFACES - first) count = MAX_DRAW_SURFACES - first;
    R_SortDrawSurfs(tr.refdef.drawSurfs + first, count);
    if (r_debugSurface->integer) {
        R_SyncRenderThread();  // the context comes to this thread
        GL_Bind(tr.imgWhite);
        GL_Cull(CT_FRONT_SIDED);
        ri.CM_DrawDebugSurface(R_DebugPolygon);
    }
}
