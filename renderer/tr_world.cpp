// The world walk of a view: leaves visible from the view's cluster (its row of the potentially
// visible set, less the areas the scene masks) mark their nodes up to the root; the marked tree
// is walked with frustum culling, dynamic lights split down the node planes, and every surface of
// a reached leaf is culled once per view and queued as a draw surface. Brush models take the same
// surface path. Also the point-in-leaf and point-to-point visibility queries.
#include "tr_local.h"

#include "collision/collision.h"

#include <string.h>

#define LIGHT_BIT(i) ((int)(1u << (i)))

// == culling of single surfaces

static bool R_CullTriSurf(const triangleSurface_t *cv) { return R_CullLocalBox(cv->bounds) == CULL_OUT; }

static bool R_CullGrid(const srfGridMesh_t *cv) {
    if (r_nocurves->integer) return true;
    int sphereCull = tr.currentEntityNum != ENTITYNUM_WORLD ? R_CullLocalSphere(cv->localOrigin, cv->meshRadius)
                                                            : R_CullPointAndRadius(cv->localOrigin, cv->meshRadius);
    if (sphereCull == CULL_OUT) {
        tr.pc.c_sphere_cull_patch_out++;
        return true;
    }
    if (sphereCull == CULL_IN) {
        tr.pc.c_sphere_cull_patch_in++;
        return false;
    }
    tr.pc.c_sphere_cull_patch_clip++;
    int boxCull = R_CullLocalBox(cv->meshBounds);
    if (boxCull == CULL_OUT) {
        tr.pc.c_box_cull_patch_out++;
        return true;
    }
    if (boxCull == CULL_IN) tr.pc.c_box_cull_patch_in++;
    else tr.pc.c_box_cull_patch_clip++;
    return false;
}

// A face more than 8 units behind its drawn side is culled; the margin keeps faces the eye is
// about to cross.
static bool R_CullSurface(const int *surface, const shader_t *shader) {
    if (r_nocull->integer) return false;
    if (*surface == SF_GRID) return R_CullGrid((const srfGridMesh_t *)surface);
    if (*surface == SF_TRIANGLES) return R_CullTriSurf((const triangleSurface_t *)surface);
    if (*surface != SF_FACE) return false;
    if (shader->cullType == CT_TWO_SIDED || !r_facePlaneCull->integer) return false;
    const faceSurface_t *face = (const faceSurface_t *)surface;
    float d = DotProduct(tr.orient.viewerLocal, face->plane.normal);
    if (shader->cullType == CT_FRONT_SIDED) return d < face->plane.dist - 8;
    return d > face->plane.dist + 8;
}

// == dynamic lights on single surfaces

static int R_DlightFace(faceSurface_t *face, int dlightBits) {
    for (int i = 0; i < tr.refdef.numDlights; i++) {
        if (!(dlightBits & LIGHT_BIT(i))) continue;
        const dlight_t *dl = &tr.refdef.dlights[i];
        float d = DotProduct(dl->origin, face->plane.normal) - face->plane.dist;
        if (d < -dl->radius || d > dl->radius) dlightBits &= ~LIGHT_BIT(i);  // this light is too far away
    }
    if (!dlightBits) tr.pc.c_dlightSurfacesCulled++;
    face->dlightBits[tr.smpFrame] = dlightBits;
    return dlightBits;
}

static int R_DlightGrid(srfGridMesh_t *grid, int dlightBits) {
    for (int i = 0; i < tr.refdef.numDlights; i++) {
        if (!(dlightBits & LIGHT_BIT(i))) continue;
        const dlight_t *dl = &tr.refdef.dlights[i];
        for (int j = 0; j < 3; j++) {
            if (dl->origin[j] - dl->radius > grid->meshBounds[1][j] || dl->origin[j] + dl->radius < grid->meshBounds[0][j]) {
                dlightBits &= ~LIGHT_BIT(i);  // the light's box misses the mesh's
                break;
            }
        }
    }
    if (!dlightBits) tr.pc.c_dlightSurfacesCulled++;
    grid->dlightBits[tr.smpFrame] = dlightBits;
    return dlightBits;
}

static int R_DlightSurface(int *surface, int dlightBits) {
    if (*surface == SF_FACE) dlightBits = R_DlightFace((faceSurface_t *)surface, dlightBits);
    else if (*surface == SF_GRID) dlightBits = R_DlightGrid((srfGridMesh_t *)surface, dlightBits);
    else if (*surface == SF_TRIANGLES) ((triangleSurface_t *)surface)->dlightBits[tr.smpFrame] = dlightBits;
    else dlightBits = 0;
    if (dlightBits) tr.pc.c_dlightSurfaces++;
    return dlightBits;
}

static void R_AddWorldSurface(msurface_t *surf, int dlightBits) {
    if (surf->viewCount == tr.viewCount) return;  // already added from another leaf
    surf->viewCount = tr.viewCount;
    if (R_CullSurface(surf->data, surf->shader)) return;
    if (dlightBits) dlightBits = R_DlightSurface(surf->data, dlightBits) ? 1 : 0;
    R_AddDrawSurf(surf->data, surf->shader, surf->fogIndex, dlightBits);
}

// == brush models

// The scene's lights that reach the model's box, in its own orientation (the current one); each of
// its lit surfaces keeps the mask for the back end.
static int R_DlightBmodel(trRefEntity_t *ent, const bmodel_t *bmodel) {
    R_TransformDlights(tr.refdef.numDlights, tr.refdef.dlights, &tr.orient);
    int mask = 0;
    for (int i = 0; i < tr.refdef.numDlights; i++) {
        const dlight_t *dl = &tr.refdef.dlights[i];
        int j;
        for (j = 0; j < 3; j++) {
            if (dl->transformed[j] - bmodel->bounds[1][j] > dl->radius) break;
            if (bmodel->bounds[0][j] - dl->transformed[j] > dl->radius) break;
        }
        if (j == 3) mask |= LIGHT_BIT(i);
    }
    ent->needDlights = mask != 0;
    for (int i = 0; i < bmodel->numSurfaces; i++) {
        int *surface = bmodel->firstSurface[i].data;
        if (!surface) continue;
        if (*surface == SF_FACE) ((faceSurface_t *)surface)->dlightBits[tr.smpFrame] = mask;
        else if (*surface == SF_GRID) ((srfGridMesh_t *)surface)->dlightBits[tr.smpFrame] = mask;
        else if (*surface == SF_TRIANGLES) ((triangleSurface_t *)surface)->dlightBits[tr.smpFrame] = mask;
    }
    return mask;
}

void R_AddBrushModelSurfaces(trRefEntity_t *ent, const bmodel_t *bmodel) {
    if (!bmodel || R_CullLocalBox(bmodel->bounds) == CULL_OUT) return;
    // every light that reaches the box goes on to the per-surface tests, not only the first
    int mask = R_DlightBmodel(ent, bmodel);
    for (int i = 0; i < bmodel->numSurfaces; i++) R_AddWorldSurface(bmodel->firstSurface + i, mask);
}

// == the tree

mnode_t *R_PointInLeaf(const vec3_t p) {
    if (!tr.world) ri.Error(ERR_DROP, "R_PointInLeaf: bad model");
    mnode_t *node = tr.world->nodes;
    while (node->contents == -1) {
        const plane_t *plane = node->plane;
        float d = DotProduct(p, plane->normal) - plane->dist;
        node = d > 0 ? node->children[0] : node->children[1];
    }
    return node;
}

const byte *R_ClusterPVS(int cluster) {
    if (!tr.world->vis || cluster < 0 || cluster >= tr.world->numClusters) return tr.world->novis;
    return tr.world->vis + cluster * tr.world->clusterBytes;
}

int R_inPVS(const vec3_t p1, const vec3_t p2) {
    const mnode_t *leaf = R_PointInLeaf(p1);
    const byte *vis = CM_ClusterPVS(leaf->cluster);
    leaf = R_PointInLeaf(p2);
    // the row is the collision model's: a cluster beyond its count is not in it
    if (leaf->cluster < 0 || leaf->cluster >= CM_NumClusters()) return 0;
    return (vis[leaf->cluster >> 3] & (1 << (leaf->cluster & 7))) != 0;
}

// Marks the nodes above every leaf the view's cluster may see, unless nothing changed since the
// last marking.
static void R_MarkLeaves(void) {
    if (r_lockpvs->integer) return;  // the marks stay as they are
    const mnode_t *viewLeaf = R_PointInLeaf(tr.viewParms.visOrigin);
    int cluster = viewLeaf->cluster;
    if (tr.viewCluster == cluster && !tr.refdef.areamaskModified && !r_showcluster->modified) return;
    if (r_showcluster->modified || r_showcluster->integer) {
        r_showcluster->modified = 0;
        if (r_showcluster->integer) ri.Printf(PRINT_ALL, "cluster:%i  area:%i\n", cluster, viewLeaf->area);
    }
    tr.visCount++;
    tr.viewCluster = cluster;

    renderWorld_t *w = tr.world;
    if (r_novis->integer || tr.viewCluster == -1) {
        for (int i = 0; i < w->numnodes; i++)
            if (w->nodes[i].contents != CONTENTS_SOLID) w->nodes[i].visframe = tr.visCount;
        return;
    }
    const byte *vis = R_ClusterPVS(tr.viewCluster);
    for (int i = w->numDecisionNodes; i < w->numnodes; i++) {
        mnode_t *leaf = &w->nodes[i];
        int c = leaf->cluster;
        if (c < 0 || c >= w->numClusters) continue;
        if (!(vis[c >> 3] & (1 << (c & 7)))) continue;
        // a leaf outside every area is not hidden by the mask
        if (leaf->area >= 0 && (tr.refdef.areamask[leaf->area >> 3] & (1 << (leaf->area & 7)))) continue;
        for (mnode_t *parent = leaf; parent && parent->visframe != tr.visCount; parent = parent->parent)
            parent->visframe = tr.visCount;
    }
}

// Front children first, as a recursion would take them, on a stack of the world's own: a map's
// tree may be thousands of nodes deep.
static void R_WalkWorldNodes(int planeBits, int dlightBits) {
    walkNode_t *stack = tr.world->walkStack;  // each node enters it at most once
    int depth = 0;
    stack[depth++] = {tr.world->nodes, planeBits, dlightBits};
    while (depth) {
        walkNode_t item = stack[--depth];
        mnode_t *node = item.node;
        for (;;) {
            if (node->visframe != tr.visCount) break;
            bool culled = false;
            if (!r_nocull->integer) {
                for (int i = 0; i < 4 && !culled; i++) {
                    if (!(item.planeBits & LIGHT_BIT(i))) continue;
                    int r = BoxOnPlaneSide(node->mins, node->maxs, &tr.viewParms.sidePlanes[i]);
                    if (r == 2) culled = true;
                    else if (r == 1) item.planeBits &= ~LIGHT_BIT(i);  // all descendants are in front too
                }
            }
            if (culled) break;
            if (node->contents != -1) {
                tr.pc.c_leafs++;
                for (int i = 0; i < 3; i++) {
                    if (node->mins[i] < tr.viewParms.visibleBounds[0][i]) tr.viewParms.visibleBounds[0][i] = node->mins[i];
                    if (node->maxs[i] > tr.viewParms.visibleBounds[1][i]) tr.viewParms.visibleBounds[1][i] = node->maxs[i];
                }
                for (int i = 0; i < node->nummarksurfaces; i++) R_AddWorldSurface(node->firstmarksurface[i], item.dlightBits);
                break;
            }
            // the lights that reach each side of the node's plane
            int newDlights[2] = {0, 0};
            if (item.dlightBits) {
                for (int i = 0; i < tr.refdef.numDlights && i < MAX_DLIGHTS; i++) {
                    if (!(item.dlightBits & LIGHT_BIT(i))) continue;
                    const dlight_t *dl = &tr.refdef.dlights[i];
                    float dist = DotProduct(dl->origin, node->plane->normal) - node->plane->dist;
                    if (dist > -dl->radius) newDlights[0] |= LIGHT_BIT(i);
                    if (dist < dl->radius) newDlights[1] |= LIGHT_BIT(i);
                }
            }
            stack[depth++] = {node->children[1], item.planeBits, newDlights[1]};
            node = node->children[0];
            item.dlightBits = newDlights[0];
        }
    }
}

void R_AddWorldSurfaces(void) {
    if (!r_drawworld->integer || (tr.refdef.rdflags & RDF_NOWORLDMODEL) || !tr.world) return;
    tr.currentEntityNum = ENTITYNUM_WORLD;
    tr.shiftedEntityNum = ENTITYNUM_WORLD << SORT_ENTITY_SHIFT;
    tr.orient = tr.viewParms.worldView;  // faces cull against the view origin in world space
    R_MarkLeaves();
    ClearBounds(tr.viewParms.visibleBounds[0], tr.viewParms.visibleBounds[1]);
    int numDlights = tr.refdef.numDlights > MAX_DLIGHTS ? MAX_DLIGHTS : tr.refdef.numDlights;
    int dlightBits = (int)((numDlights == MAX_DLIGHTS ? 0u : 1u << numDlights) - 1);
    R_WalkWorldNodes(15, dlightBits);
}
