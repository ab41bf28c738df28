// Mirrors and portal cameras: a surface of a portal shader near a portal entity is seen through
// as a second view, rendered before the view that holds it. A portal entity whose old origin
// is its origin makes the surface a mirror; any other shows what a camera at its old origin sees.
#include "tr_local.h"

#include <math.h>
#include <string.h>

typedef struct {
    vec3_t origin;
    vec3_t axis[3];
} portalOrientation_t;

static bool R_SamePoint(const vec3_t a, const vec3_t b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The plane a surface lies in, for the kinds that have one.
static void R_SurfacePlane(const int *surface, plane_t *plane) {
    vec4_t p = {1, 0, 0, 0};
    switch (*surface) {
    case SF_POLY: {
        const srfPoly_t *poly = (const srfPoly_t *)surface;
        if (poly->numVerts >= 3) PlaneFromPoints(p, poly->verts[0].xyz, poly->verts[1].xyz, poly->verts[2].xyz);
        break;
    }
    default: break;  // faces and triangle soups bring their planes with the world
    }
    VectorCopy(p, plane->normal);
    plane->dist = p[3];
}

// The first portal entity within 64 units of the plane.
static const trRefEntity_t *R_PortalEntity(const plane_t *plane) {
    for (int i = 0; i < tr.refdef.numEntities; i++) {
        const trRefEntity_t *e = &tr.refdef.entities[i];
        if (e->e.reType != RT_PORTALSURFACE) continue;
        float d = DotProduct(e->e.origin, plane->normal) - plane->dist;
        if (d > 64 || d < -64) continue;
        return e;
    }
    return NULL;
}

// The surface's plane in the world, and the plane that portal entities are matched against.
static void R_PortalPlanes(const int *surface, int entityNum, plane_t *plane, plane_t *original) {
    R_SurfacePlane(surface, original);
    if (entityNum == ENTITYNUM_WORLD) {
        *plane = *original;
        return;
    }
    tr.currentEntityNum = entityNum;
    tr.currentEntity = &tr.refdef.entities[entityNum];
    R_RotateForEntity(tr.currentEntity, &tr.viewParms, &tr.orient);
    R_RotateToWorld(original->normal, plane->normal);
    plane->dist = original->dist + DotProduct(plane->normal, tr.currentEntity->e.origin);
    original->dist += DotProduct(original->normal, tr.currentEntity->e.origin);
}

static bool R_PortalIsMirror(const int *surface, int entityNum) {
    plane_t plane, original;
    R_PortalPlanes(surface, entityNum, &plane, &original);
    const trRefEntity_t *e = R_PortalEntity(&original);
    return e && R_SamePoint(e->e.endPoint, e->e.origin);
}

static bool R_PortalCamera(const int *surface, int entityNum, portalOrientation_t *surf, portalOrientation_t *camera,
                           vec3_t pvsOrigin, int *mirror) {
    plane_t plane, original;
    R_PortalPlanes(surface, entityNum, &plane, &original);
    VectorCopy(plane.normal, surf->axis[0]);
    PerpendicularVector(surf->axis[1], surf->axis[0]);
    CrossProduct(surf->axis[0], surf->axis[1], surf->axis[2]);

    const trRefEntity_t *e = R_PortalEntity(&original);
    if (!e) return false;  // a portal surface with no camera draws nothing through
    VectorCopy(e->e.endPoint, pvsOrigin);

    if (R_SamePoint(e->e.endPoint, e->e.origin)) {
        VectorScale(plane.normal, plane.dist, surf->origin);
        VectorCopy(surf->origin, camera->origin);
        VectorSubtract(vec3_origin, surf->axis[0], camera->axis[0]);
        VectorCopy(surf->axis[1], camera->axis[1]);
        VectorCopy(surf->axis[2], camera->axis[2]);
        *mirror = 1;
        return true;
    }

    float d = DotProduct(e->e.origin, plane.normal) - plane.dist;
    VectorMA(e->e.origin, -d, surf->axis[0], surf->origin);
    VectorCopy(e->e.endPoint, camera->origin);
    VectorSubtract(vec3_origin, e->e.axis[0], camera->axis[0]);
    VectorSubtract(vec3_origin, e->e.axis[1], camera->axis[1]);
    VectorCopy(e->e.axis[2], camera->axis[2]);

    // a camera may turn on its axis: steadily, bobbing about an angle, or by a fixed angle
    bool rotate = true;
    float degrees = 0;
    if (e->e.previousFrame) {
        if (e->e.frame)
            degrees = tr.refdef.time / 1000.0f * e->e.frame;
        else
            degrees = e->e.skinIndex + sinf(tr.refdef.time * 0.003f) * 4;
    } else if (e->e.skinIndex) {
        degrees = (float)e->e.skinIndex;
    } else {
        rotate = false;
    }
    if (rotate) {
        vec3_t transformed;
        VectorCopy(camera->axis[1], transformed);
        RotatePointAroundVector(camera->axis[1], camera->axis[0], transformed, degrees);
        CrossProduct(camera->axis[0], camera->axis[1], camera->axis[2]);
    }
    *mirror = 0;
    return true;
}

static void R_ReflectVector(const vec3_t v, const portalOrientation_t *surf, const portalOrientation_t *camera,
                            vec3_t out) {
    VectorClear(out);
    for (int i = 0; i < 3; i++) VectorMA(out, DotProduct(v, surf->axis[i]), camera->axis[i], out);
}

static void R_ReflectPoint(const vec3_t p, const portalOrientation_t *surf, const portalOrientation_t *camera,
                           vec3_t out) {
    vec3_t local;
    VectorSubtract(p, surf->origin, local);
    R_ReflectVector(local, surf, camera, out);
    VectorAdd(out, camera->origin, out);
}

// Whether a portal surface can be passed over: wholly outside the view, turned away from the
// viewer, or (a portal, not a mirror) further away than its shader's range.
static bool R_PortalSurfaceHidden(const drawSurface_t *drawSurf) {
    // the batch belongs to the render thread while it runs
    if (renderThreadActive) return false;
    R_ViewerOrientation();
    int entityNum, fogNum, dlighted;
    shader_t *shader;
    R_DecomposeSort(drawSurf->key, &entityNum, &shader, &fogNum, &dlighted);
    RB_BeginSurface(shader, fogNum);
    rb_surfaceTable[*drawSurf->surface](drawSurf->surface);

    unsigned pointAnd = (unsigned)~0;
    for (int i = 0; i < tess.numVertexes; i++) {
        float eye[4], clip[4];
        R_PointToClip(tess.xyz[i], tr.orient.modelView, tr.viewParms.projection, eye, clip);
        unsigned flags = 0;
        for (int j = 0; j < 3; j++) {
            if (clip[j] >= clip[3])
                flags |= 1 << (j * 2);
            else if (clip[j] <= -clip[3])
                flags |= 1 << (j * 2 + 1);
        }
        pointAnd &= flags;
    }
    // the front end only borrowed the batch
    int numIndexes = tess.numIndexes;
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    if (pointAnd) return true;

    // facing: by the surface's plane, since not every kind writes normals
    plane_t plane, original;
    R_PortalPlanes(drawSurf->surface, entityNum, &plane, &original);
    R_ViewerOrientation();
    float shortest = 100000000;
    int facingAway = 0;
    for (int i = 0; i < numIndexes; i += 3) {
        vec3_t v;
        VectorSubtract(tess.xyz[tess.indexes[i]], tr.viewParms.viewer.origin, v);
        float len = DotProduct(v, v);
        if (len < shortest) shortest = len;
        if (DotProduct(v, plane.normal) >= 0) facingAway++;
    }
    if (numIndexes && facingAway == numIndexes / 3) return true;

    if (R_PortalIsMirror(drawSurf->surface, entityNum)) return false;  // mirrors show at any distance
    return shortest > shader->portalRange * shader->portalRange;
}

bool R_MirrorViewBySurface(const drawSurface_t *drawSurf, int entityNum) {
    if (tr.viewParms.throughPortal) {
        ri.Printf(PRINT_DEVELOPER, "WARNING: recursive mirror/portal found\n");
        return false;
    }
    if (r_noportals->integer || r_fastsky->integer == 1) return false;
    if (R_PortalSurfaceHidden(drawSurf)) return false;

    trViewParms_t oldParms = tr.viewParms, newParms = tr.viewParms;
    newParms.throughPortal = 1;
    portalOrientation_t surf, camera;
    if (!R_PortalCamera(drawSurf->surface, entityNum, &surf, &camera, newParms.visOrigin, &newParms.mirrored))
        return false;

    R_ReflectPoint(oldParms.viewer.origin, &surf, &camera, newParms.viewer.origin);
    VectorSubtract(vec3_origin, camera.axis[0], newParms.clipPlane.normal);
    newParms.clipPlane.dist = DotProduct(camera.origin, newParms.clipPlane.normal);
    for (int i = 0; i < 3; i++) R_ReflectVector(oldParms.viewer.axis[i], &surf, &camera, newParms.viewer.axis[i]);

    R_RenderView(&newParms);
    tr.viewParms = oldParms;
    return true;
}
