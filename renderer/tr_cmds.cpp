// The render command queue: per-frame command lists that the front end fills and the back end
// executes, on the calling thread or on the render thread (r_smp); the hand-over, the thread's
// start and stop, errors raised on the render thread, and the r_speeds report.
#include "tr_local.h"

#include <stdarg.h>
#include <stdio.h>

backEndData_t *backEndData[2];
volatile int renderThreadActive;

// == errors on the render thread
// The engine's error path shuts the client (and with it the renderer) down and unwinds to the
// frame: run on the render thread it would wait for itself. So an error raised while the back
// end runs there ends only the list being executed; the message is kept and raised again on the
// main thread once it has waited for the render thread.
struct renderThreadError_t {};

#define R_ERROR_CHARS 4096  // as long as the engine's own error text

static void (*r_engineError)(int errorLevel, const char *fmt, ...) V_NORETURN;
static thread_local bool r_onRenderThread;
static int r_pendingErrorLevel = -1;  // written by the render thread, read after the hand-back
static char r_pendingError[R_ERROR_CHARS];

V_PRINTF(2, 3) V_NORETURN static void R_Error(int errorLevel, const char *fmt, ...) {
    char text[R_ERROR_CHARS];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(text, sizeof(text), fmt, argptr);
    va_end(argptr);
    if (r_onRenderThread) {
        // a fatal error stays fatal; the first error of a list wins
        if (r_pendingErrorLevel < 0) {
            r_pendingErrorLevel = errorLevel;
            V_strncpyz(r_pendingError, text, sizeof(r_pendingError));
        }
        throw renderThreadError_t();
    }
    r_engineError(errorLevel, "%s", text);
}

void R_InstallErrorHandOff(void) {
    r_engineError = ri.Error;
    ri.Error = R_Error;
}

// Main thread, after the render thread handed the context back.
static void R_RaisePendingError(bool raise) {
    if (r_pendingErrorLevel < 0) return;
    int level = r_pendingErrorLevel;
    char text[R_ERROR_CHARS];
    V_strncpyz(text, r_pendingError, sizeof(text));
    r_pendingErrorLevel = -1;
    if (!raise) {
        ri.Printf(PRINT_WARNING, "render thread: %s\n", text);
        return;
    }
    r_engineError(level, "%s", text);
}

static void R_WaitForRenderer(bool raise) {
    GLimp_WaitForRenderer();
    R_RaisePendingError(raise);
}

// == the render thread
void RB_RenderThread(void) {
    r_onRenderThread = true;
    for (;;) {
        const void *data = GLimp_RenderThreadWait();
        if (!data) break;
        renderThreadActive = 1;
        try {
            RB_ExecuteRenderCommands(data);
        } catch (const renderThreadError_t &) {
            // the list is abandoned; the main thread raises the error
        } catch (const comError_t &e) {
            // an engine service raised on this thread
            if (r_pendingErrorLevel < 0) {
                r_pendingErrorLevel = e.level;
                V_strncpyz(r_pendingError, com_errorMessage, sizeof(r_pendingError));
            }
        }
        renderThreadActive = 0;
    }
}

void R_InitCommandBuffers(void) {
    glConfig.smpActive = 0;
    r_pendingErrorLevel = -1;
    if (r_smp->integer) {
        ri.Printf(PRINT_ALL, "Trying SMP acceleration...\n");
        if (GLimp_StartRenderThread(RB_RenderThread)) {
            ri.Printf(PRINT_ALL, "...succeeded.\n");
            glConfig.smpActive = 1;
        } else {
            ri.Printf(PRINT_ALL, "...failed.\n");
        }
    }
}

void R_ShutdownCommandBuffers(void) {
    if (!glConfig.smpActive) return;
    GLimp_WaitForRenderer();
    R_RaisePendingError(false);
    GLimp_HandOffCommands(NULL);
    glConfig.smpActive = 0;
    // the thread has released the context on leaving: take it back for the deletions and the
    // window's shutdown that follow
    GLimp_WaitForRenderer();
    R_RaisePendingError(false);
}

// == command lists
static renderCommandList_t *R_CurrentCommands(void) { return &backEndData[tr.smpFrame]->commands; }

// Every list keeps room for the end marker, and all records but the frame's swap also leave room
// for that swap, so that a full list still ends its frame.
static void *R_GetCommandBufferReserved(int bytes, int reserved) {
    renderCommandList_t *cmdList = R_CurrentCommands();
    if (cmdList->used + bytes + reserved + 4 > MAX_RENDER_COMMANDS) {
        if (bytes > MAX_RENDER_COMMANDS - 4) ri.Error(ERR_FATAL, "R_GetCommandBuffer: bad size %i", bytes);
        return NULL;
    }
    cmdList->used += bytes;
    return cmdList->cmds + cmdList->used - bytes;
}

void *R_GetCommandBuffer(int bytes) { return R_GetCommandBufferReserved(bytes, sizeof(swapBuffersCommand_t)); }

void R_ToggleSmpFrame(void) {
    if (r_smp->integer)
        tr.smpFrame ^= 1;
    else
        tr.smpFrame = 0;
    backEndData[tr.smpFrame]->commands.used = 0;
    R_ClearSceneCounts();
}

void R_AddDrawSurfCmd(drawSurface_t *drawSurfs, int numDrawSurfs) {
    drawSurfsCommand_t *cmd = (drawSurfsCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RC_DRAW_SURFS;
    cmd->drawSurfs = drawSurfs;
    cmd->numDrawSurfs = numDrawSurfs;
    cmd->refdef = tr.refdef;
    cmd->viewParms = tr.viewParms;
}

void R_PerformanceCounters(void) {
    switch (r_speeds->integer) {
    case 1: {
        float pixels = (float)glConfig.vidWidth * glConfig.vidHeight;
        ri.Printf(PRINT_ALL, "%i/%i shaders/surfs %i leafs %i verts %i/%i tris %.2f mtex %.2f dc\n",
                  backEnd.pc.c_shaders, backEnd.pc.c_surfaces, tr.pc.c_leafs, backEnd.pc.c_vertexes,
                  backEnd.pc.c_indexes / 3, backEnd.pc.c_totalIndexes / 3, R_SumOfUsedImages() / 1000000.0f,
                  pixels > 0 ? backEnd.pc.c_overDraw / pixels : 0.0f);
        break;
    }
    case 2:
        ri.Printf(PRINT_ALL, "(patch) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n",
                  tr.pc.c_sphere_cull_patch_in, tr.pc.c_sphere_cull_patch_clip, tr.pc.c_sphere_cull_patch_out,
                  tr.pc.c_box_cull_patch_in, tr.pc.c_box_cull_patch_clip, tr.pc.c_box_cull_patch_out);
        ri.Printf(PRINT_ALL, "(md3) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n",
                  tr.pc.c_sphere_cull_md3_in, tr.pc.c_sphere_cull_md3_clip, tr.pc.c_sphere_cull_md3_out,
                  tr.pc.c_box_cull_md3_in, tr.pc.c_box_cull_md3_clip, tr.pc.c_box_cull_md3_out);
        break;
    case 3: ri.Printf(PRINT_ALL, "viewcluster: %i\n", tr.viewCluster); break;
    case 4:
        if (backEnd.pc.c_dlightVertexes)
            ri.Printf(PRINT_ALL, "dlight srf:%i  culled:%i  verts:%i  tris:%i\n", tr.pc.c_dlightSurfaces,
                      tr.pc.c_dlightSurfacesCulled, backEnd.pc.c_dlightVertexes, backEnd.pc.c_dlightIndexes / 3);
        break;
    case 5: ri.Printf(PRINT_ALL, "zFar: %.0f\n", tr.viewZFar); break;
    case 6:
        ri.Printf(PRINT_ALL, "flare adds:%i tests:%i renders:%i\n", backEnd.pc.c_flareAdds, backEnd.pc.c_flareTests,
                  backEnd.pc.c_flareRenders);
        break;
    default: break;
    }
    memset(&tr.pc, 0, sizeof(tr.pc));
    memset(&backEnd.pc, 0, sizeof(backEnd.pc));
}

// The back-end time of the last list known to be finished: with the render thread the list just
// handed over is still running, and its counters are the thread's until the next wait.
static int r_lastBackEndMsec;

void R_IssueRenderCommands(bool runPerformanceCounters) {
    renderCommandList_t *cmdList = R_CurrentCommands();
    *(int *)(cmdList->cmds + cmdList->used) = RC_END_OF_LIST;
    cmdList->used = 0;

    if (glConfig.smpActive) {
        if (r_showSmp->integer) ri.Printf(PRINT_ALL, renderThreadActive ? "R" : ".");
        R_WaitForRenderer(true);
        r_lastBackEndMsec = backEnd.pc.msec;
    }
    if (runPerformanceCounters) R_PerformanceCounters();
    if (r_skipBackEnd->integer) return;
    if (glConfig.smpActive) {
        GLimp_HandOffCommands(cmdList->cmds);
    } else {
        RB_ExecuteRenderCommands(cmdList->cmds);
        r_lastBackEndMsec = backEnd.pc.msec;
    }
}

void R_SyncRenderThread(void) {
    if (!tr.registered) return;
    R_IssueRenderCommands(false);
    if (glConfig.smpActive) R_WaitForRenderer(true);
}

// == queueing operations of the export table
void RE_SetColor(const float *rgba) {
    if (!tr.registered) return;
    setColorCommand_t *cmd = (setColorCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    static const float white[4] = {1, 1, 1, 1};
    if (!rgba) rgba = white;
    cmd->commandId = RC_SET_COLOR;
    for (int i = 0; i < 4; i++) cmd->color[i] = rgba[i];
}

void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, refHandle_t hShader) {
    if (!tr.registered) return;
    stretchPicCommand_t *cmd = (stretchPicCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RC_STRETCH_PIC;
    cmd->shader = R_GetShaderByHandle(hShader);
    cmd->x = x;
    cmd->y = y;
    cmd->w = w;
    cmd->h = h;
    cmd->s1 = s1;
    cmd->t1 = t1;
    cmd->s2 = s2;
    cmd->t2 = t2;
}

void RE_BeginFrame(int stereoFrame) {
    if (!tr.registered) return;
    glState.finishCalled = 0;
    tr.frameNumber++;
    tr.frameSceneNum = 0;
    R_BloomBeginFrame();

    if (r_measureOverdraw->integer) {
        if (glConfig.stencilBits < 4) {
            ri.Printf(PRINT_ALL, "Warning: not enough stencil bits to measure overdraw: %d\n", glConfig.stencilBits);
            ri.Cvar_Set("r_measureOverdraw", "0");
        } else if (r_shadows->integer == 2) {
            ri.Printf(PRINT_ALL, "Warning: stencil shadows and overdraw measurement are mutually exclusive\n");
            ri.Cvar_Set("r_measureOverdraw", "0");
        } else {
            R_SyncRenderThread();
            kglEnable(GL_STENCIL_TEST);
            kglStencilMask(~0U);
            kglClearStencil(0U);
            kglStencilFunc(GL_ALWAYS, 0U, ~0U);
            kglStencilOp(GL_KEEP, GL_INCR, GL_INCR);
        }
    } else if (r_measureOverdraw->modified) {
        R_SyncRenderThread();
        kglDisable(GL_STENCIL_TEST);
    }
    r_measureOverdraw->modified = 0;

    if (r_textureMode->modified) {
        R_SyncRenderThread();
        GL_TextureMode(r_textureMode->string);
        r_textureMode->modified = 0;
    }
    if (r_gamma->modified) {
        r_gamma->modified = 0;
        R_SyncRenderThread();
        R_SetColorMappings();
    }
    if (!r_ignoreGLErrors->integer) {
        R_SyncRenderThread();
        int err = kglGetError();
        if (err != GL_NO_ERROR) ri.Error(ERR_FATAL, "RE_BeginFrame() - glGetError() failed (0x%x)!\n", err);
    }

    drawBufferCommand_t *cmd = (drawBufferCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RC_DRAW_BUFFER;
    if (glConfig.stereoEnabled) {
        if (stereoFrame == STEREO_LEFT)
            cmd->buffer = GL_BACK_LEFT;
        else if (stereoFrame == STEREO_RIGHT)
            cmd->buffer = GL_BACK_RIGHT;
        else
            ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
    } else {
        if (stereoFrame != STEREO_CENTER)
            ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
        cmd->buffer = !V_stricmp(r_drawBuffer->string, "GL_FRONT") ? GL_FRONT : GL_BACK;
    }
}

void RE_EndFrame(int *frontEndMsec, int *backEndMsec) {
    if (!tr.registered) return;
    // the room kept free by every other record: a full list still swaps
    swapBuffersCommand_t *cmd = (swapBuffersCommand_t *)R_GetCommandBufferReserved(sizeof(*cmd), 0);
    if (cmd) cmd->commandId = RC_SWAP_BUFFERS;

    R_IssueRenderCommands(true);
    R_ToggleSmpFrame();

    if (frontEndMsec) *frontEndMsec = tr.frontEndMsec;
    tr.frontEndMsec = 0;
    if (backEndMsec) *backEndMsec = r_lastBackEndMsec;
    r_lastBackEndMsec = 0;
}

void RE_TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, int motionJpeg) {
    if (!tr.registered) return;
    videoFrameCommand_t *cmd = (videoFrameCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RC_VIDEOFRAME;
    cmd->width = width;
    cmd->height = height;
    cmd->captureBuffer = captureBuffer;
    cmd->encodeBuffer = encodeBuffer;
    cmd->motionJpeg = motionJpeg;
}
