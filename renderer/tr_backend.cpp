// The back end: the GL state cache through which every bind, unit, environment, culling and
// blend/depth/alpha change goes, the command loop and the handlers of the set-colour,
// stretched-picture, draw-buffer and swap commands, the 2-D projection, and raw (cinematic)
// pictures. Runs on whichever thread holds the GL context.
#include "tr_local.h"

// Turns a list of queued commands into GL calls: RB_ExecuteRenderCommands reads the id at the
// front of a command, and its handler returns the address of the next one. Stretched pictures are
// gathered in the shared tess batch, which is flushed when the shader changes and before a view, a
// capture or a swap. backEnd carries the current colour, view and 2-D flag from handler to
// handler, while glState remembers what GL was last told so that a repeated setting costs no call.
// RE_StretchRaw bypasses the list and draws at once, after syncing with the render thread.
backEndState_t backEnd;

// == the GL state cache
void GL_Bind(image_t *image) {
    int texnum;
    if (!image) {
        ri.Printf(PRINT_WARNING, "GL_Bind: NULL image\n");
        texnum = tr.imgDefault->glName;
    } else {
        texnum = image->glName;
    }
    // With r_nobind set, this one image stands in for whatever was asked for, the default image
    // included.
    if (r_nobind->integer && tr.imgDlight) texnum = tr.imgDlight->glName;
    // The cache holds one name per texture unit, so the same image may need binding again after
    // GL_SelectTexture moves to another unit.
    if (glState.currenttextures[glState.currenttmu] != texnum) {
        if (image) image->lastUsedFrame = tr.frameNumber;
        glState.currenttextures[glState.currenttmu] = texnum;
        kglBindTexture(GL_TEXTURE_2D, texnum);
    }
}

// Switches the server-side and client-side units together, so texture binds and texture coordinate
// arrays refer to the same unit. GL_Bind and GL_TexEnv index their caches by currenttmu, so a unit
// changed without this function would make them record state against the wrong one.
void GL_SelectTexture(int unit) {
    if (glState.currenttmu == unit) return;
    if (unit == 0) {
        kglActiveTextureARB(GL_TEXTURE0_ARB);
        GLimp_WriteLog("glActiveTextureARB( GL_TEXTURE0_ARB )\n");
        kglClientActiveTextureARB(GL_TEXTURE0_ARB);
        GLimp_WriteLog("glClientActiveTextureARB( GL_TEXTURE0_ARB )\n");
    } else if (unit == 1) {
        kglActiveTextureARB(GL_TEXTURE1_ARB);
        GLimp_WriteLog("glActiveTextureARB( GL_TEXTURE1_ARB )\n");
        kglClientActiveTextureARB(GL_TEXTURE1_ARB);
        GLimp_WriteLog("glClientActiveTextureARB( GL_TEXTURE1_ARB )\n");
    } else {
        ri.Error(ERR_DROP, "GL_SelectTexture: unit = %i", unit);
    }
    glState.currenttmu = unit;
}

void GL_Cull(int cullType) {
    if (glState.faceCulling == cullType) return;
    glState.faceCulling = cullType;
    if (cullType == CT_TWO_SIDED) {
        kglDisable(GL_CULL_FACE);
        return;
    }
    kglEnable(GL_CULL_FACE);
    bool back = cullType == CT_BACK_SIDED;
    // A mirror reverses the winding of triangles on screen, so the culled face has to swap with
    // it.
    if (backEnd.viewParms.mirrored) back = !back;
    kglCullFace(back ? GL_BACK : GL_FRONT);
}

void GL_TexEnv(int env) {
    if (env == glState.texEnv[glState.currenttmu]) return;
    glState.texEnv[glState.currenttmu] = env;
    switch (env) {
    case GL_MODULATE:
    case GL_REPLACE:
    case GL_DECAL:
    case GL_ADD: kglTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLfloat)env); break;
    default: ri.Error(ERR_DROP, "GL_TexEnv: invalid env '%d' passed\n", env);
    }
}

// Takes the complete wanted state, not a change to it: a bit left out is turned off. The XOR with
// the cached bits picks the groups that differ, and only those reach GL. Zero therefore means
// depth func LEQUAL, no blending, no depth writes, filled polygons, depth test on and alpha test
// off.
void GL_State(uint32_t stateBits) {
    uint32_t diff = stateBits ^ glState.glStateBits;
    if (!diff) return;

    if (diff & GLS_DEPTHFUNC_EQUAL) kglDepthFunc(stateBits & GLS_DEPTHFUNC_EQUAL ? GL_EQUAL : GL_LEQUAL);

    if (diff & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) {
        if (stateBits & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) {
            static const GLenum srcFactors[16] = {0, GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                                                  GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                                                  GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
            static const GLenum dstFactors[16] = {0, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                                  GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                                                  GL_ONE_MINUS_DST_ALPHA};
            // The blend factors are two adjacent fields used as table indexes, source lowest and
            // destination four bits higher. Bits 0x65 give src 5 and dst 6, that is GL_SRC_ALPHA
            // with GL_ONE_MINUS_SRC_ALPHA. Index 0 means "not set", so giving just one of the two
            // factors is an error.
            uint32_t src = stateBits & GLS_SRCBLEND_BITS;
            uint32_t dst = (stateBits & GLS_DSTBLEND_BITS) >> 4;
            if (src == 0 || src > 9) ri.Error(ERR_DROP, "GL_State: invalid src blend state bits\n");
            if (dst == 0 || dst > 8) ri.Error(ERR_DROP, "GL_State: invalid dst blend state bits\n");
            kglEnable(GL_BLEND);
            kglBlendFunc(srcFactors[src], dstFactors[dst]);
        } else {
            kglDisable(GL_BLEND);
        }
    }

    if (diff & GLS_DEPTHMASK_TRUE) kglDepthMask(stateBits & GLS_DEPTHMASK_TRUE ? GL_TRUE : GL_FALSE);

    if (diff & GLS_POLYMODE_LINE) kglPolygonMode(GL_FRONT_AND_BACK, stateBits & GLS_POLYMODE_LINE ? GL_LINE : GL_FILL);

    if (diff & GLS_DEPTHTEST_DISABLE) {
        if (stateBits & GLS_DEPTHTEST_DISABLE)
            kglDisable(GL_DEPTH_TEST);
        else
            kglEnable(GL_DEPTH_TEST);
    }

    if (diff & GLS_ATEST_BITS) {
        switch (stateBits & GLS_ATEST_BITS) {
        case 0: kglDisable(GL_ALPHA_TEST); break;
        case GLS_ATEST_GT_0:
            kglEnable(GL_ALPHA_TEST);
            kglAlphaFunc(GL_GREATER, 0.0f);
            break;
        case GLS_ATEST_LT_80:
            kglEnable(GL_ALPHA_TEST);
            kglAlphaFunc(GL_LESS, 0.5f);
            break;
        // For 8-bit alpha the 0.5 threshold falls between 127 (0.498, fails) and 128 (0.502,
        // passes); GLS_ATEST_LT_80 keeps exactly the opposite set.
        case GLS_ATEST_GE_80:
            kglEnable(GL_ALPHA_TEST);
            kglAlphaFunc(GL_GEQUAL, 0.5f);
            break;
        default: break;  // two tests at once mean nothing: the alpha test stays as it is
        }
    }

    glState.glStateBits = stateBits;
}

// == 2-D
void RB_SetGL2D(void) {
    // RB_StretchPic tests this flag to do the setup once per run of pictures. A new view or a
    // buffer swap clears it.
    backEnd.projection2D = 1;
    kglViewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    kglScissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    kglMatrixMode(GL_PROJECTION);
    kglLoadIdentity();
    // Bottom and top are given swapped, which puts the origin at the top left with y growing
    // downwards, one unit per pixel.
    kglOrtho(0, glConfig.vidWidth, glConfig.vidHeight, 0, 0, 1);
    kglMatrixMode(GL_MODELVIEW);
    kglLoadIdentity();
    // GLS_DEPTHMASK_TRUE is absent, so depth writes are off from here until a later GL_State turns
    // them on.
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    kglDisable(GL_CULL_FACE);
    kglDisable(GL_CLIP_PLANE0);
    // 2-D drawing has no view to supply a time, so the clock is read here; 1500 ms becomes a
    // floatTime of 1.5 seconds.
    backEnd.refdef.time = ri.Milliseconds();
    backEnd.refdef.floatTime = backEnd.refdef.time * 0.001f;
}

static const void *RB_SetColor(const void *data) {
    const setColorCommand_t *cmd = (const setColorCommand_t *)data;
    // Scales 0..1 to a byte by truncation: 0.5 gives 127 and 1.0 gives 255. The colour stays in
    // force for later pictures until the next set-colour command.
    for (int i = 0; i < 4; i++) backEnd.color2D[i] = (byte)((int)(cmd->color[i] * 255) & 255);
    return cmd + 1;
}

static const void *RB_StretchPic(const void *data) {
    const stretchPicCommand_t *cmd = (const stretchPicCommand_t *)data;
    if (!backEnd.projection2D) RB_SetGL2D();
    shader_t *shader = cmd->shader;
    // an empty batch begins again too: its shader time is that of the frame it was begun in
    if (shader != tess.shader || !tess.numIndexes) {
        if (tess.numIndexes) RB_EndSurface();
        backEnd.currentEntity = &backEnd.entity2D;
        RB_BeginSurface(shader, 0);
    }
    RB_CheckOverflow(4, 6);
    // Both counts are read after the overflow check, because a flush there would restart them and
    // make earlier values point outside the new batch.
    int n = tess.numVertexes;
    int i = tess.numIndexes;
    tess.numVertexes += 4;
    tess.numIndexes += 6;
    // Corners run clockwise from the top left. With n = 8 the triangles are 11, 8, 10 and 10, 8,
    // 9, sharing the diagonal from top left to bottom right.
    tess.indexes[i] = n + 3;
    tess.indexes[i + 1] = n;
    tess.indexes[i + 2] = n + 2;
    tess.indexes[i + 3] = n + 2;
    tess.indexes[i + 4] = n;
    tess.indexes[i + 5] = n + 1;
    for (int v = 0; v < 4; v++) memcpy(tess.vertexColors[n + v], backEnd.color2D, 4);

    const float xs[4] = {cmd->x, cmd->x + cmd->w, cmd->x + cmd->w, cmd->x};
    const float ys[4] = {cmd->y, cmd->y, cmd->y + cmd->h, cmd->y + cmd->h};
    const float ss[4] = {cmd->s1, cmd->s2, cmd->s2, cmd->s1};
    const float ts[4] = {cmd->t1, cmd->t1, cmd->t2, cmd->t2};
    for (int v = 0; v < 4; v++) {
        tess.xyz[n + v][0] = xs[v];
        tess.xyz[n + v][1] = ys[v];
        tess.xyz[n + v][2] = 0;
        tess.texCoords[n + v][0][0] = ss[v];
        tess.texCoords[n + v][0][1] = ts[v];
    }
    return cmd + 1;
}

static const void *RB_DrawBuffer(const void *data) {
    const drawBufferCommand_t *cmd = (const drawBufferCommand_t *)data;
    kglDrawBuffer(cmd->buffer);
    if (r_clear->integer) {
        // Pixels that nothing later covers keep this colour.
        kglClearColor(1, 0, 0.5f, 1);
        kglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    return cmd + 1;
}

void RB_ShowImages(void) {
    if (!backEnd.projection2D) RB_SetGL2D();
    kglClear(GL_COLOR_BUFFER_BIT);
    kglFinish();
    int start = ri.Milliseconds();
    for (int i = 0; i < tr.imageCount; i++) {
        image_t *image = tr.imageTable[i];
        float w = glConfig.vidWidth / 20;
        float h = glConfig.vidHeight / 15;
        // Cells fill 20 to a row, the integer division being done before the scaling: image 45
        // lands in column 5, row 2.
        float x = i % 20 * w;
        float y = i / 20 * h;
        if (r_showImages->integer == 2) {
            // Size 2 scales the quad but not its position, so a 256-texel image fills half its
            // cell's width and a 1024-texel one runs over its neighbour.
            w *= image->texWidth / 512.0f;
            h *= image->texHeight / 512.0f;
        }
        GL_Bind(image);
        kglBegin(GL_QUADS);
        kglTexCoord2f(0, 0);
        kglVertex2f(x, y);
        kglTexCoord2f(1, 0);
        kglVertex2f(x + w, y);
        kglTexCoord2f(1, 1);
        kglVertex2f(x + w, y + h);
        kglTexCoord2f(0, 1);
        kglVertex2f(x, y + h);
        kglEnd();
    }
    // GL may still be drawing when the calls return. Finishing before both clock readings confines
    // the interval to these quads.
    kglFinish();
    int end = ri.Milliseconds();
    ri.Printf(PRINT_ALL, "%i msec to draw all images\n", end - start);
}

static const void *RB_SwapBuffers(const void *data) {
    const swapBuffersCommand_t *cmd = (const swapBuffersCommand_t *)data;
    // The last pictures of the frame are still in the batch and must be drawn before the buffers
    // swap.
    if (tess.numIndexes) RB_EndSurface();
    if (r_showImages->integer) RB_ShowImages();

    if (r_measureOverdraw->integer) {
        int bytes = glConfig.vidWidth * glConfig.vidHeight;
        byte *stencil = (byte *)ri.Hunk_AllocateTempMemory(bytes);
        kglReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
        // Adds up the stencil values of the whole screen. RB_BeginDrawingView clears the stencil
        // under the same cvar, so a view starts counting from zero.
        long sum = 0;
        for (int i = 0; i < bytes; i++) sum += stencil[i];
        backEnd.pc.c_overDraw += sum;
        ri.Hunk_FreeTempMemory(stencil);
    }
    // Skipped when RB_BeginDrawingView has already finished, or when r_finish is 0 and it raised
    // the flag to say no finish is wanted.
    if (!glState.finishCalled) kglFinish();

    GLimp_WriteLog("***************** RB_SwapBuffers *****************\n\n\n");
    GLimp_EndFrame();
    backEnd.projection2D = 0;
    backEnd.doneBloom = 0;
    backEnd.doneSurfaces = 0;
    return cmd + 1;
}

void RB_ExecuteRenderCommands(const void *data) {
    int start = ri.Milliseconds();
    // The list's address tells which of the two frame buffers it belongs to; RB_RenderDrawSurfList
    // later takes its entities from that same buffer.
    backEnd.smpFrame = r_smp->integer && data != backEndData[0]->commands.cmds ? 1 : 0;
    for (;;) {
        switch (*(const int *)data) {
        case RC_SET_COLOR: data = RB_SetColor(data); break;
        case RC_STRETCH_PIC:
            // Comes before the picture is queued, so that the bloom step precedes this piece of
            // 2-D drawing.
            R_BloomScreen();
            data = RB_StretchPic(data);
            break;
        case RC_DRAW_BUFFER: data = RB_DrawBuffer(data); break;
        case RC_DRAW_SURFS: data = RB_DrawSurfs(data); break;
        case RC_SWAP_BUFFERS:
            R_BloomScreen();
            data = RB_SwapBuffers(data);
            break;
        case RC_SCREENSHOT:
        case RC_VIDEOFRAME:
            // what was queued before the picture is taken belongs in it
            if (tess.numIndexes) RB_EndSurface();
            data = *(const int *)data == RC_SCREENSHOT ? RB_TakeScreenshotCmd(data) : RB_TakeVideoFrameCmd(data);
            break;
        // Any id without a case ends the list, and the time spent on the whole list is recorded.
        default:
            backEnd.pc.msec = ri.Milliseconds() - start;
            return;
        }
    }
}

// == raw pictures (cinematics)
static bool R_IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Leaves the scratch image bound on the current unit, which RE_StretchRaw relies on when it draws.
// A new size respecifies the texture and uploads even if dirty is 0; at an unchanged size, dirty
// decides whether the pixels are sent. The data is four bytes per pixel, though the texture is
// requested without alpha.
static void R_UploadRaw(int cols, int rows, const byte *data, int client, int dirty) {
    if (client < 0 || client >= NUM_SCRATCH_IMAGES) ri.Error(ERR_DROP, "scratch image %i out of range", client);
    image_t *image = tr.imgScratch[client];
    GL_Bind(image);
    if (cols != image->width || rows != image->height) {
        image->width = image->texWidth = cols;
        image->height = image->texHeight = rows;
        kglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, cols, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    } else if (dirty) {
        kglTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cols, rows, GL_RGBA, GL_UNSIGNED_BYTE, data);
    }
}

void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, int dirty) {
    if (!tr.registered) return;
    // What follows calls GL directly, so the render thread has to be done with its commands first.
    R_SyncRenderThread();
    kglFinish();
    int start = 0;
    if (r_speeds->integer) start = ri.Milliseconds();
    if (!R_IsPowerOfTwo(cols) || !R_IsPowerOfTwo(rows))
        ri.Error(ERR_DROP, "Draw_StretchRaw: size not a power of 2: %i by %i", cols, rows);
    R_UploadRaw(cols, rows, data, client, dirty);
    if (r_speeds->integer)
        ri.Printf(PRINT_ALL, "kglTexSubImage2D %i, %i: %i msec\n", cols, rows, ri.Milliseconds() - start);

    RB_SetGL2D();
    kglColor3f(tr.identityLight, tr.identityLight, tr.identityLight);
    kglBegin(GL_QUADS);
    // Texture coordinates are inset by half a texel so that linear filtering does not blend in the
    // border. For 256 columns they run from 0.5/256 to 255.5/256, the centres of the first and
    // last texels.
    kglTexCoord2f(0.5f / cols, 0.5f / rows);
    kglVertex2f(x, y);
    kglTexCoord2f((cols - 0.5f) / cols, 0.5f / rows);
    kglVertex2f(x + w, y);
    kglTexCoord2f((cols - 0.5f) / cols, (rows - 0.5f) / rows);
    kglVertex2f(x + w, y + h);
    kglTexCoord2f(0.5f / cols, (rows - 0.5f) / rows);
    kglVertex2f(x, y + h);
    kglEnd();
}

// Fills and binds the scratch image but draws nothing.
void RE_UploadCinematic(int w, int h, int cols, int rows, const byte *data, int client, int dirty) {
    R_UploadRaw(cols, rows, data, client, dirty);
}
