// Model entities into draw surfaces: the level of detail by the model's size on screen, culling
// against the view, lighting, the shader of each surface (own, skin or custom) and the shadow
// surfaces that cg_shadows asks for. The back end tessellates them (tr_surface_model.cpp).
#include "tr_local.h"

#include <math.h>
#include <string.h>

static const md3Frame_t *R_MeshFrame(const md3Header_t *header, int frame) {
    return (const md3Frame_t *)((const byte *)header + header->ofsFrames) + frame;
}

// Projects a point fabsf(r) above the view's axis at the location's depth, giving a share of half
// the view's height, at most 1. With m[5] at 1, a radius of 32 at distance 128 gives 0.25. Behind
// the viewer it is 0. The view's projection must be built first.
float R_ProjectedRadius(float r, const vec3_t location) {
    const viewOrientation_t *v = &tr.viewParms.viewer;
    float dist = DotProduct(v->axis[0], location) - DotProduct(v->axis[0], v->origin);
    if (dist <= 0) return 0;
    const float *m = tr.viewParms.projection;
    float y = fabsf(r) * m[5] - dist * m[9] + m[13];
    float w = fabsf(r) * m[7] - dist * m[11] + m[15];
    float pr = y / w;
    return pr > 1 ? 1 : pr;
}

static int R_ClampLod(int lod, int numLods) {
    // The upper limit goes first, so that a model with no levels still gives 0 and not -1.
    if (lod >= numLods) lod = numLods - 1;
    return lod < 0 ? 0 : lod;
}

int R_MeshModelLod(const trRefEntity_t *ent) {
    const model_t *model = tr.currentModel;
    int lod = 0;
    if (model->numLods >= 2) {
        // The size is judged from level 0, before a level is chosen, so the frame number must have
        // been checked already.
        const md3Frame_t *frame = R_MeshFrame(model->md3[0], ent->e.frame);
        float radius = RadiusFromBounds(frame->bounds[0], frame->bounds[1]);
        float projectedRadius = R_ProjectedRadius(radius, ent->e.origin);
        float flod = 0;
        if (projectedRadius != 0) {
            float lodscale = r_lodscale->value > 20 ? 20 : r_lodscale->value;
            // The smaller on screen, the higher the level. With three levels and a scale of 5, a
            // radius of 0.02 gives 0.9, then 2.7, rounded to 3 and clamped to 2; a radius of 0.25
            // goes negative and is clamped to 0.
            flod = 1.0f - projectedRadius * lodscale;
        }
        lod = R_ClampLod(R_FloatToIntNearest(flod * model->numLods), model->numLods);
    }
    // The bias is added after the first clamp, so it counts from a real level, and the sum is
    // clamped again.
    return R_ClampLod(lod + r_lodbias->integer, model->numLods);
}

// Cheap spheres first; the box of both frames only when they straddle a plane.
static int R_CullMeshModel(const md3Header_t *header, const trRefEntity_t *ent) {
    const md3Frame_t *newFrame = R_MeshFrame(header, ent->e.frame);
    const md3Frame_t *oldFrame = R_MeshFrame(header, ent->e.previousFrame);
    // R_CullLocalSphere does not scale the radius, so entities with scaled axes go straight to the
    // box.
    if (!ent->e.scaledAxes) {
        int cull = R_CullLocalSphere(newFrame->localOrigin, newFrame->radius);
        bool agree = true;
        // The model is drawn between two frames, so one sphere's answer counts only if the other
        // gives the same.
        if (newFrame != oldFrame) agree = cull == R_CullLocalSphere(oldFrame->localOrigin, oldFrame->radius);
        if (agree) {
            if (cull == CULL_OUT) {
                tr.pc.c_sphere_cull_md3_out++;
                return CULL_OUT;
            }
            if (cull == CULL_IN) {
                tr.pc.c_sphere_cull_md3_in++;
                return CULL_IN;
            }
            tr.pc.c_sphere_cull_md3_clip++;
        }
    }
    vec3_t bounds[2];
    for (int i = 0; i < 3; i++) {
        // The box that holds both frames.
        bounds[0][i] = oldFrame->bounds[0][i] < newFrame->bounds[0][i] ? oldFrame->bounds[0][i] : newFrame->bounds[0][i];
        bounds[1][i] = oldFrame->bounds[1][i] > newFrame->bounds[1][i] ? oldFrame->bounds[1][i] : newFrame->bounds[1][i];
    }
    int cull = R_CullLocalBox(bounds);
    if (cull == CULL_IN)
        tr.pc.c_box_cull_md3_in++;
    else if (cull == CULL_CLIP)
        tr.pc.c_box_cull_md3_clip++;
    else
        tr.pc.c_box_cull_md3_out++;
    return cull;
}

// The first fog volume the frame's sphere reaches into, around the origin moved by the frame's
// local origin (not turned by the entity's axes).
static int R_MeshModelFog(const md3Header_t *header, const trRefEntity_t *ent) {
    if ((tr.refdef.rdflags & RDF_NOWORLDMODEL) || !tr.world) return 0;
    const md3Frame_t *frame = R_MeshFrame(header, ent->e.frame);
    vec3_t point;
    VectorAdd(ent->e.origin, frame->localOrigin, point);
    // Starts at 1 because 0 means no fog.
    for (int i = 1; i < tr.world->numfogs; i++) {
        const worldFog_t *fog = &tr.world->fogs[i];
        int j;
        for (j = 0; j < 3; j++)
            if (point[j] - frame->radius >= fog->bounds[1][j] || point[j] + frame->radius <= fog->bounds[0][j]) break;
        // No axis kept sphere and volume apart. Merely touching counts as apart.
        if (j == 3) return i;
    }
    return 0;
}

// Frame numbers come from modules: out of range they draw frame 0 (after one warning), so that
// the back end need not look again.
static void R_CheckModelFrames(trRefEntity_t *ent, int numFrames, const char *name) {
    if (ent->e.renderFlags & RF_WRAP_FRAMES) {
        // The remainder keeps its sign: -1 over 10 frames stays -1 and is caught by the range
        // check below.
        ent->e.frame %= numFrames;
        ent->e.previousFrame %= numFrames;
    }
    if (ent->e.frame < 0 || ent->e.frame >= numFrames || ent->e.previousFrame < 0 || ent->e.previousFrame >= numFrames) {
        ri.Printf(PRINT_DEVELOPER, "R_AddMD3Surfaces: no such frame %d to %d for '%s'\n", ent->e.previousFrame,
                  ent->e.frame, name);
        ent->e.frame = 0;
        ent->e.previousFrame = 0;
    }
}

// The entity's own shader wins over its skin, and the skin over the shaders stored in the model. A
// skin that does not name the surface gives the default shader and does not fall back to the
// model's.
static shader_t *R_MeshSurfaceShader(const trRefEntity_t *ent, const md3Surface_t *surface) {
    if (ent->e.shaderOverride) return R_GetShaderByHandle(ent->e.shaderOverride);
    if (ent->e.skinHandle > 0 && ent->e.skinHandle < tr.skinCount) {
        const skin_t *skin = R_GetSkinByHandle(ent->e.skinHandle);
        for (int j = 0; j < skin->surfaceCount; j++) {
            if (strcmp(skin->surfaceList[j]->name, surface->name)) continue;
            shader_t *shader = skin->surfaceList[j]->shader;
            if (shader->defaultShader)
                ri.Printf(PRINT_DEVELOPER, "WARNING: shader %s in skin %s not found\n", shader->name, skin->name);
            return shader;
        }
        ri.Printf(PRINT_DEVELOPER, "WARNING: no shader for surface %s in skin %s\n", surface->name, skin->name);
        return tr.defaultShader;
    }
    if (surface->numShaders <= 0) return tr.defaultShader;
    // the module's index may be negative: it counts round from the first shader
    int index = ent->e.skinIndex % surface->numShaders;
    // With three shaders, -1 leaves a remainder of -1 and becomes 2, the last one.
    if (index < 0) index += surface->numShaders;
    const md3Shader_t *sh = (const md3Shader_t *)((const byte *)surface + surface->ofsShaders) + index;
    return R_GetShaderByHandle(sh->shaderIndex);
}

// Frames are checked first, since the level, the culling and the fog all index by them. Culling
// relies on the tr.orient that R_AddEntitySurfaces has just set.
void R_AddMD3Surfaces(trRefEntity_t *ent) {
    const model_t *model = tr.currentModel;
    bool personal = (ent->e.renderFlags & RF_THIRD_PERSON) && !tr.viewParms.throughPortal;
    R_CheckModelFrames(ent, model->md3[0]->numFrames, model->name);

    const md3Header_t *header = model->md3[R_MeshModelLod(ent)];
    if (R_CullMeshModel(header, ent) == CULL_OUT) return;
    // A body hidden from its own player is lit only when shadows will need it.
    if (!personal || r_shadows->integer > 1) R_LightEntity(&tr.refdef, ent);
    int fogNum = R_MeshModelFog(header, ent);

    const md3Surface_t *surface = (const md3Surface_t *)((const byte *)header + header->ofsSurfaces);
    for (int i = 0; i < header->numSurfaces; i++) {
        shader_t *shader = R_MeshSurfaceShader(ent, surface);
        // shadows are cast by what the player does not see of himself too
        if (!personal && r_shadows->integer == 2 && fogNum == 0 &&
            !(ent->e.renderFlags & (RF_NOSHADOW | RF_DEPTHHACK)) && shader->sort == SS_OPAQUE)
            R_AddDrawSurf((int *)surface, tr.shadowShader, 0, 0);
        // Unlike the case above, this does not ask for personal, so the player's hidden body casts
        // this shadow too.
        if (r_shadows->integer == 3 && fogNum == 0 && (ent->e.renderFlags & RF_SHADOW_PLANE) &&
            shader->sort == SS_OPAQUE)
            R_AddDrawSurf((int *)surface, tr.projectionShadowShader, 0, 0);
        if (!personal) R_AddDrawSurf((int *)surface, shader, fogNum, 0);
        // Surfaces vary in size, so each gives the offset to the next; the last is not stepped
        // past.
        if (i < header->numSurfaces - 1) surface = (const md3Surface_t *)((const byte *)surface + surface->ofsEnd);
    }
}

// Takes the surfaces of the first level of detail, without culling or fog; the frames are still
// brought into range.
void R_AddSkeletalSurfaces(trRefEntity_t *ent) {
    const md4Header_t *header = tr.currentModel->md4;
    R_CheckModelFrames(ent, header->numFrames, tr.currentModel->name);
    const md4LOD_t *lod = (const md4LOD_t *)((const byte *)header + header->ofsLODs);
    const md4Surface_t *surface = (const md4Surface_t *)((const byte *)lod + lod->ofsSurfaces);
    for (int i = 0; i < lod->numSurfaces; i++) {
        R_AddDrawSurf((int *)surface, R_GetShaderByHandle(surface->shaderIndex), 0, 0);
        if (i < lod->numSurfaces - 1) surface = (const md4Surface_t *)((const byte *)surface + surface->ofsEnd);
    }
}
