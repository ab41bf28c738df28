// The back end's views: a draw-surfaces command sets up the view's viewport, projection and
// clearing, then walks its sorted surfaces, starting a new batch where the shader, fog or
// dynamic lighting changes and a new orientation where the entity does.
#include "tr_local.h"

// The engine's axes into GL's.
static const float s_flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

static void RB_SetViewportAndScissor(void) {
    kglMatrixMode(GL_PROJECTION);
    kglLoadMatrixf(backEnd.viewParms.projection);
    // Model-view stays the current matrix mode, since the later kglLoadMatrixf calls for clip
    // plane and entities do not select one.
    kglMatrixMode(GL_MODELVIEW);
    kglViewport(backEnd.viewParms.viewX, backEnd.viewParms.viewY, backEnd.viewParms.viewWidth,
                backEnd.viewParms.viewHeight);
    // The scissor also bounds kglClear, so clearing a view leaves the screen outside its rectangle
    // alone.
    kglScissor(backEnd.viewParms.viewX, backEnd.viewParms.viewY, backEnd.viewParms.viewWidth,
               backEnd.viewParms.viewHeight);
}

static void RB_Hyperspace(void) {
    // A grey that climbs from black to white every 256 ms: at time 1000 the masked value is 232,
    // giving about 0.91.
    float c = (backEnd.refdef.time & 255) / 255.0f;
    kglClearColor(c, c, c, 1);
    kglClear(GL_COLOR_BUFFER_BIT);
}

static void RB_BeginDrawingView(void) {
    if (r_finish->integer == 1 && !glState.finishCalled) {
        kglFinish();
        glState.finishCalled = 1;
    }
    if (r_finish->integer == 0) glState.finishCalled = 1;
    backEnd.projection2D = 0;
    RB_SetViewportAndScissor();
    // Must precede the clear: GL does not clear depth while depth writes are masked, and
    // RB_SetGL2D leaves them masked.
    GL_State(GLS_DEPTHMASK_TRUE);
    GLbitfield clearBits = GL_DEPTH_BUFFER_BIT;
    if (r_measureOverdraw->integer || (r_shadows && r_shadows->integer == 2)) clearBits |= GL_STENCIL_BUFFER_BIT;
    // Otherwise the colour buffer is kept, so a view without a world model is drawn over what is
    // already there.
    if (r_fastsky->integer && !(backEnd.refdef.rdflags & RDF_NOWORLDMODEL)) {
        clearBits |= GL_COLOR_BUFFER_BIT;
        kglClearColor(0, 0, 0, 1);
    }
    kglClear(clearBits);
    if (backEnd.refdef.rdflags & RDF_HYPERSPACE) {
        RB_Hyperspace();
        return;
    }
    glState.faceCulling = -1;  // the view's first GL_Cull reaches GL
    if (backEnd.viewParms.throughPortal) {
        const viewOrientation_t *v = &backEnd.viewParms.viewer;
        const plane_t *p = &backEnd.viewParms.clipPlane;
        GLdouble plane[4];
        // Expresses the portal plane in the viewer's own axes; the fourth term is the viewer's
        // signed distance from it. With normal (0,0,1), dist 64 and a viewer at height 100 it is
        // 36, and points with a non-negative result are kept.
        for (int i = 0; i < 3; i++) plane[i] = DotProduct(v->axis[i], p->normal);
        plane[3] = (double)DotProduct(p->normal, v->origin) - p->dist;
        // GL transforms a clip plane by the model-view matrix loaded at the time of the call. This
        // one turns the viewer's forward, left and up axes into GL's -z, -x and y. The surface
        // loop then loads its own matrix without disturbing the plane.
        kglLoadMatrixf(s_flipMatrix);
        kglClipPlane(GL_CLIP_PLANE0, plane);
        kglEnable(GL_CLIP_PLANE0);
    } else {
        kglDisable(GL_CLIP_PLANE0);
    }
}

static void RB_RenderDrawSurfList(const drawSurface_t *drawSurfs, int numDrawSurfs) {
    float originalTime = backEnd.refdef.floatTime;
    RB_BeginDrawingView();
    if (backEnd.refdef.rdflags & RDF_HYPERSPACE) return;
    backEnd.pc.c_surfaces += numDrawSurfs;
    backEnd.currentEntity = &backEnd.worldEntity;
    shader_t *oldShader = NULL;
    int oldFogNum = -1, oldEntityNum = -1, oldDlighted = 0;
    uint32_t oldSort = (uint32_t)-1;
    bool depthRange = false;
    for (int i = 0; i < numDrawSurfs; i++) {
        const drawSurface_t *ds = &drawSurfs[i];
        // An equal key means the same shader, entity, fog and lighting, so the surface joins the
        // batch with no state to check. Its leading type value selects the function that adds it.
        if (ds->key == oldSort) {
            rb_surfaceTable[*ds->surface](ds->surface);
            continue;
        }
        oldSort = ds->key;
        int entityNum, fogNum, dlighted;
        shader_t *shader;
        R_DecomposeSort(ds->key, &entityNum, &shader, &fogNum, &dlighted);
        // Entities sharing a mergable shader may stay in one batch; otherwise a new entity needs a
        // new batch, because its matrix differs.
        if (shader != oldShader || fogNum != oldFogNum || dlighted != oldDlighted ||
            (entityNum != oldEntityNum && !shader->entityMergable)) {
            // The old batch must be drawn before the entity block below replaces the matrix and
            // depth range it was built for.
            if (oldShader) RB_EndSurface();
            RB_BeginSurface(shader, fogNum);
            oldShader = shader;
            oldFogNum = fogNum;
            oldDlighted = dlighted;
        }
        if (entityNum != oldEntityNum) {
            bool depthHack = false;
            if (entityNum != ENTITYNUM_WORLD) {
                backEnd.currentEntity = &backEndData[backEnd.smpFrame]->entities[entityNum];
                // Subtracts from the saved time, not the current one, so offsets do not pile up
                // from entity to entity: 10.0 with a shaderTime of 2.5 gives 7.5.
                backEnd.refdef.floatTime = originalTime - backEnd.currentEntity->e.shaderTime;
                R_RotateForEntity(backEnd.currentEntity, &backEnd.viewParms, &backEnd.orient);
                if (backEnd.currentEntity->e.renderFlags & RF_DEPTHHACK) depthHack = true;
            } else {
                backEnd.currentEntity = &backEnd.worldEntity;
                backEnd.refdef.floatTime = originalTime;
                backEnd.orient = backEnd.viewParms.worldView;
            }
            // RB_BeginSurface ran before this entity's time was set, so the batch's shader time is
            // worked out again here.
            tess.shaderTime = backEnd.refdef.floatTime - tess.shader->timeOffset;
            if (tess.shader->clampTime && tess.shaderTime >= tess.shader->clampTime)
                tess.shaderTime = tess.shader->clampTime;
            kglLoadMatrixf(backEnd.orient.modelView);
            R_TransformDlights(backEnd.refdef.numDlights, backEnd.refdef.dlights, &backEnd.orient);
            if (depthHack != depthRange) {
                // Squeezes depth into the nearest 30 percent, so 0.9 becomes 0.27 and the entity
                // stays in front of most of the scene. GL is told only when the setting flips.
                kglDepthRange(0, depthHack ? 0.3 : 1);
                depthRange = depthHack;
            }
            oldEntityNum = entityNum;
        }
        rb_surfaceTable[*ds->surface](ds->surface);
    }
    backEnd.refdef.floatTime = originalTime;
    if (oldShader) RB_EndSurface();
    // Shadows and flares follow in world space, so the last entity's matrix must not remain
    // loaded.
    kglLoadMatrixf(backEnd.viewParms.worldView.modelView);
    if (depthRange) kglDepthRange(0, 1);
    RB_ShadowFinish();
    RB_RenderFlares();
}

const void *RB_DrawSurfs(const void *data) {
    const drawSurfsCommand_t *cmd = (const drawSurfsCommand_t *)data;
    // Queued pictures belong to the old view state and must be drawn before refdef and viewParms
    // are overwritten.
    if (tess.numIndexes) RB_EndSurface();
    backEnd.refdef = cmd->refdef;
    backEnd.viewParms = cmd->viewParms;
    backEnd.doneSurfaces = 1;
    RB_RenderDrawSurfList(cmd->drawSurfs, cmd->numDrawSurfs);
    return cmd + 1;
}
