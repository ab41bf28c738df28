// Scenes: between RE_ClearScene and RE_RenderScene the modules add entities, polygons and
// dynamic lights into the current frame's lists; RE_RenderScene turns the scene definition into
// its first view. Several scenes share one frame, each with its own slice of the lists.
#include "tr_local.h"

#include <string.h>

// Collects what is to be drawn into fixed arrays of backEndData[tr.smpFrame] and hands it on to
// R_RenderView. The counts below run on through the frame, and a scene is whatever lies between
// its first index and the count. The add calls write at the count and raise it; RE_RenderScene
// points tr.refdef at that stretch and then moves the first indexes up. R_ClearSceneCounts has to
// run before a frame's first add, since nothing else here lowers the counts.
static int r_firstSceneDrawSurf;
static int r_numentities, r_firstSceneEntity;
static int r_numdlights, r_firstSceneDlight;
static int r_numpolys, r_firstScenePoly;
static int r_numpolyverts;

// Called when the front end moves to a new back-end frame: the lists start empty.
void R_ClearSceneCounts(void) {
    r_firstSceneDrawSurf = 0;
    tr.refdef.numDrawSurfs = 0;
    r_numentities = r_firstSceneEntity = 0;
    r_numdlights = r_firstSceneDlight = 0;
    r_numpolys = r_firstScenePoly = 0;
    r_numpolyverts = 0;
}

// Entries added but not rendered are skipped, not freed: they still use up the frame's limits.
// With 10 entities rendered and 3 more added, the next scene starts at slot 13.
void RE_ClearScene(void) {
    r_firstSceneDlight = r_numdlights;
    r_firstSceneEntity = r_numentities;
    r_firstScenePoly = r_numpolys;
}

// Polygon corners are already in world coordinates, so the surfaces go in under the world's entity
// number.
void R_AddPolygonSurfaces(void) {
    tr.currentEntityNum = ENTITYNUM_WORLD;
    tr.shiftedEntityNum = ENTITYNUM_WORLD << SORT_ENTITY_SHIFT;
    srfPoly_t *poly = tr.refdef.polys;
    for (int i = 0; i < tr.refdef.numPolys; i++, poly++)
        R_AddDrawSurf((int *)poly, R_GetShaderByHandle(poly->hShader), poly->fogIndex, 0);
}

// verts holds numPolys runs of numVerts corners: with 4 corners, polygon 1 reads verts 4 to 7.
// When a limit is reached, the polygons already copied stay in the scene and the rest are dropped.
void RE_AddPolyToScene(refHandle_t hShader, int numVerts, const polyVertex_t *verts, int numPolys) {
    if (!tr.registered) return;
    if (!hShader) {
        ri.Printf(PRINT_WARNING, "WARNING: RE_AddPolyToScene: NULL poly shader\n");
        return;
    }
    // a polygon needs three corners; the module's counts are not to be trusted further than that
    if (numVerts < 3 || numPolys < 1 || !verts) return;
    for (int j = 0; j < numPolys; j++) {
        // Tested before anything is written; the corners may fill the array exactly, hence > for
        // them and >= for the polygon's own slot.
        if (r_numpolyverts + numVerts > max_polyverts || r_numpolys >= max_polys) {
            ri.Printf(PRINT_DEVELOPER, "WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n");
            return;
        }
        srfPoly_t *poly = &backEndData[tr.smpFrame]->polys[r_numpolys];
        // Surfaces are passed about as int pointers and told apart by the int found there, so the
        // type must be set.
        poly->surfaceType = SF_POLY;
        poly->hShader = hShader;
        poly->numVerts = numVerts;
        poly->verts = &backEndData[tr.smpFrame]->polyVerts[r_numpolyverts];
        memcpy(poly->verts, &verts[numVerts * j], numVerts * sizeof(*verts));
        if (glConfig.hardwareType == GLHW_RAGEPRO) memset(poly->verts[0].modulate, 255, 4);
        vec3_t mins, maxs;
        ClearBounds(mins, maxs);
        for (int i = 0; i < numVerts; i++) AddPointToBounds(poly->verts[i].xyz, mins, maxs);
        poly->fogIndex = R_FogNumberForBox(mins, maxs);
        r_numpolys++;
        r_numpolyverts += numVerts;
    }
}

// A full list drops the entity silently, while a bad reType ends in ERR_DROP.
void RE_AddRefEntityToScene(const refEntity_t *ent) {
    if (!tr.registered) return;
    if (r_numentities >= MAX_REFENTITIES) return;
    if (ent->reType < 0 || ent->reType > RT_PORTALSURFACE)
        ri.Error(ERR_DROP, "RE_AddRefEntityToScene: bad reType %i", ent->reType);
    trRefEntity_t *e = &backEndData[tr.smpFrame]->entities[r_numentities];
    // The slot may still hold an entity of an earlier frame.
    memset(e, 0, sizeof(*e));
    e->e = *ent;
    e->lightingDone = 0;
    r_numentities++;
}

static void RE_AddSceneLight(const vec3_t org, float intensity, float r, float g, float b, int additive) {
    if (!tr.registered) return;
    // A light's radius is later divided by, so zero must not get into the list.
    if (r_numdlights >= MAX_DLIGHTS || intensity <= 0) return;
    if (glConfig.hardwareType == GLHW_RIVA128 || glConfig.hardwareType == GLHW_PERMEDIA2) return;
    dlight_t *dl = &backEndData[tr.smpFrame]->dlights[r_numdlights++];
    VectorCopy(org, dl->origin);
    dl->radius = intensity;
    dl->color[0] = r;
    dl->color[1] = g;
    dl->color[2] = b;
    // Chooses the blend in ProjectDlightTexture: added as it is, or scaled by the colour already
    // drawn.
    dl->additive = additive;
}

void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
    RE_AddSceneLight(org, intensity, r, g, b, 0);
}

void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
    RE_AddSceneLight(org, intensity, r, g, b, 1);
}

void RE_RenderScene(const sceneDef_t *fd) {
    if (!tr.registered) return;
    GLimp_WriteLog("====== RE_RenderScene =====\n");
    if (r_norefresh->integer) return;
    int startTime = ri.Milliseconds();
    if (!tr.world && !(fd->sceneFlags & RDF_NOWORLDMODEL)) ri.Error(ERR_DROP, "R_RenderScene: NULL worldmodel");

    memcpy(tr.refdef.text, fd->text, sizeof(tr.refdef.text));
    tr.refdef.x = fd->x;
    tr.refdef.y = fd->y;
    tr.refdef.width = fd->width;
    tr.refdef.height = fd->height;
    tr.refdef.fov_x = fd->fieldOfViewX;
    tr.refdef.fov_y = fd->fieldOfViewY;
    VectorCopy(fd->viewOrigin, tr.refdef.vieworg);
    for (int i = 0; i < 3; i++) VectorCopy(fd->viewAxis[i], tr.refdef.viewaxis[i]);
    tr.refdef.time = fd->time;
    tr.refdef.rdflags = fd->sceneFlags;
    // The mask is compared with that of the last scene that had a world; scenes without one leave
    // it alone, so they cause no new marking.
    tr.refdef.areamaskModified = 0;
    if (!(fd->sceneFlags & RDF_NOWORLDMODEL)) {
        // a changed area mask makes the world walk mark its visible leaves again
        for (int i = 0; i < MAX_MAP_AREA_BYTES / 4; i++) {
            uint32_t a, b;
            memcpy(&a, fd->areamask + 4 * i, 4);
            memcpy(&b, tr.refdef.areamask + 4 * i, 4);
            if (a != b) tr.refdef.areamaskModified = 1;
        }
        memcpy(tr.refdef.areamask, fd->areamask, sizeof(tr.refdef.areamask));
    }
    // Milliseconds to seconds: 1500 becomes 1.5.
    tr.refdef.floatTime = tr.refdef.time * 0.001f;
    tr.refdef.drawSurfs = backEndData[tr.smpFrame]->drawSurfs;
    // With first index 10 and count 14 the scene has 4 entities, and its entity 0 is slot 10.
    tr.refdef.numEntities = r_numentities - r_firstSceneEntity;
    tr.refdef.entities = &backEndData[tr.smpFrame]->entities[r_firstSceneEntity];
    tr.refdef.numDlights = r_numdlights - r_firstSceneDlight;
    tr.refdef.dlights = &backEndData[tr.smpFrame]->dlights[r_firstSceneDlight];
    tr.refdef.numPolys = r_numpolys - r_firstScenePoly;
    tr.refdef.polys = &backEndData[tr.smpFrame]->polys[r_firstScenePoly];
    if (!r_dynamiclight->integer || r_vertexLight->integer == 1 || glConfig.hardwareType == GLHW_PERMEDIA2)
        tr.refdef.numDlights = 0;

    tr.frameSceneNum++;
    tr.sceneCount++;

    trViewParms_t parms;
    // Zero also means not through a portal and not mirrored; R_MirrorViewBySurface refuses a view
    // that has throughPortal set.
    memset(&parms, 0, sizeof(parms));
    parms.viewX = tr.refdef.x;
    // GL counts rows from the bottom, the scene from the top: 100 rows at y 0 of a 480 high screen
    // start at 380.
    parms.viewY = glConfig.vidHeight - (tr.refdef.y + tr.refdef.height);
    parms.viewWidth = tr.refdef.width;
    parms.viewHeight = tr.refdef.height;
    parms.fieldOfViewX = tr.refdef.fov_x;
    parms.fieldOfViewY = tr.refdef.fov_y;
    VectorCopy(fd->viewOrigin, parms.viewer.origin);
    for (int i = 0; i < 3; i++) VectorCopy(fd->viewAxis[i], parms.viewer.axis[i]);
    // Same as the viewer here; a portal view sets it to the camera's place instead.
    VectorCopy(fd->viewOrigin, parms.visOrigin);
    R_RenderView(&parms);

    r_firstSceneDrawSurf = tr.refdef.numDrawSurfs;
    // A following scene starts empty even if RE_ClearScene is not called in between.
    r_firstSceneEntity = r_numentities;
    r_firstSceneDlight = r_numdlights;
    r_firstScenePoly = r_numpolys;
    tr.frontEndMsec += ri.Milliseconds() - startTime;
}
