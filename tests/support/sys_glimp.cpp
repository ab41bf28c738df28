// Test-only stand-in for the platform's GL side: recording kgl entry points, GLimp_ over a
// test-set configuration, and a render thread on std::thread with the platform's hand-off order.
#include "sys_glimp.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// Replaces the GL driver, the window layer and the render thread with functions that write what
// they are given into one global record, sys_gl. Sys_GlReset has to run first: it clears the
// record and sets the kgl pointers. A test then changes the settings it needs, and GLimp_Init
// turns them into glConfig and the optional extension pointers. State-setting calls update the
// current bindings, blending and array pointers, and Rec_DrawElements copies those into one draw
// record. The thread half passes one pointer at a time to the render thread through three flags
// and a mutex.
sysGl_t sys_gl;

// == entry points: each does nothing until a recording one replaces it
template <class T>
static T SysGl_Zero(void) {
    // T() is valid for void as well, so a single macro body serves entry points with and without a
    // result.
    return T();
}
#define SYS_GL_STUB(ret, name, params, args) \
    static ret KGL_APIENTRY sysgl_##name params { return SysGl_Zero<ret>(); }
KGL_ENTRY_POINTS(SYS_GL_STUB)
KGL_ENTRY_POINTS(KGL_DEFINE_POINTER)

void(KGL_APIENTRY *kglActiveTextureARB)(GLenum texture);
void(KGL_APIENTRY *kglClientActiveTextureARB)(GLenum texture);
void(KGL_APIENTRY *kglMultiTexCoord2fARB)(GLenum target, GLfloat s, GLfloat t);
void(KGL_APIENTRY *kglLockArraysEXT)(GLint first, GLsizei count);
void(KGL_APIENTRY *kglUnlockArraysEXT)(void);

static void KGL_APIENTRY Rec_TexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                        GLsizei height, GLint border, GLenum format, GLenum type,
                                        const GLvoid *pixels) {
    // Past the limit a definition is still counted but not kept, so numUploads can exceed the
    // array size and readers must clamp it.
    if (sys_gl.numUploads < SYS_GL_MAX_UPLOADS) {
        sysGlUpload_t *u = &sys_gl.uploads[sys_gl.numUploads];
        u->level = level;
        u->internalFormat = internalformat;
        u->width = width;
        u->height = height;
        u->texture = sys_gl.boundTexture;
        // Counts four bytes a texel without looking at format or type, so callers must pass
        // four-byte texels. A 32x32 image is 4096 bytes and just fits; for 64x32 only the sizes
        // are kept.
        if (pixels && (long)width * height * 4 <= SYS_GL_SMALL_PIXELS) memcpy(u->pixels, pixels, (size_t)width * height * 4);
    }
    sys_gl.numUploads++;
    // Independent of the upload limit above. An image too large for the buffer leaves the previous
    // one in place.
    if (level == 0 && pixels && (long)width * height * 4 <= SYS_GL_MAX_PIXELS)
        memcpy(sys_gl.lastLevel0, pixels, (size_t)width * height * 4);
}

static void KGL_APIENTRY Rec_TexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                                           const GLvoid *) {
    sys_gl.numSubImages++;
}

static void KGL_APIENTRY Rec_TexParameterf(GLenum target, GLenum pname, GLfloat param) {
    // The enums arrive as floats; they are small integers that a float holds exactly, so the cast
    // back loses nothing.
    if (pname == GL_TEXTURE_MIN_FILTER) sys_gl.lastMinFilter = (int)param;
    if (pname == GL_TEXTURE_MAG_FILTER) sys_gl.lastMagFilter = (int)param;
    if (pname == GL_TEXTURE_WRAP_S) sys_gl.lastWrapS = (int)param;
    if (pname == GL_TEXTURE_WRAP_T) sys_gl.lastWrapT = (int)param;
}

// Searches from the newest kept record backwards, so a redefined texture level hides its earlier
// definition. With 300 uploads counted, n is 256 and the search starts at index 255.
const sysGlUpload_t *Sys_GlUpload(int texture, int level) {
    int n = sys_gl.numUploads < SYS_GL_MAX_UPLOADS ? sys_gl.numUploads : SYS_GL_MAX_UPLOADS;
    for (int i = n - 1; i >= 0; i--) {
        if (sys_gl.uploads[i].texture == texture && sys_gl.uploads[i].level == level) return &sys_gl.uploads[i];
    }
    return NULL;
}

// Keeps the newest name on any unit, which uploads are tagged with, and the name per unit, which
// draws copy.
static void KGL_APIENTRY Rec_BindTexture(GLenum, GLuint texture) {
    sys_gl.boundTexture = (int)texture;
    sys_gl.boundTextures[sys_gl.activeUnit] = (int)texture;
    if (sys_gl.numBinds < SYS_GL_MAX_BINDS) sys_gl.binds[sys_gl.numBinds] = (int)texture;
    sys_gl.numBinds++;
}

static void KGL_APIENTRY Rec_GetIntegerv(GLenum pname, GLint *params) {
    *params = pname == GL_MAX_TEXTURE_SIZE ? sys_gl.maxTextureSize : 0;
}

static GLenum KGL_APIENTRY Rec_GetError(void) {
    // Reading clears the error, so a caller that loops until no error is left ends after one
    // round.
    GLenum e = (GLenum)sys_gl.glError;
    sys_gl.glError = 0;
    return e;
}

// Copies the array contents during the call, because only pointers were stored and the caller may
// refill its arrays for the next draw. An array that is set must hold at least three vertices.
static void KGL_APIENTRY Rec_DrawElements(GLenum, GLsizei count, GLenum, const GLvoid *) {
    if (sys_gl.numDraws < SYS_GL_MAX_DRAWS) {
        sysGlDraw_t *d = &sys_gl.draws[sys_gl.numDraws];
        memcpy(d->textures, sys_gl.boundTextures, sizeof(d->textures));
        d->texture2D1 = sys_gl.texture2D1;
        d->blend = sys_gl.blendEnabled;
        d->src = sys_gl.lastBlendSrc;
        d->dst = sys_gl.lastBlendDst;
        d->count = count;
        for (int v = 0; v < 2; v++) {
            // The stride is not stored, so colours must be packed four bytes a vertex: v = 1 reads
            // bytes 8 to 11, vertex 2.
            if (sys_gl.colorPointer) memcpy(d->colors[v], sys_gl.colorPointer + v * 8, 4);
            for (int unit = 0; unit < 2; unit++) {
                // This offset counts floats: v = 1 skips four, the s and t of vertices 0 and 1,
                // and the 8 bytes copied are one s, t pair.
                if (sys_gl.texCoordPointers[unit]) memcpy(d->st[unit][v], sys_gl.texCoordPointers[unit] + v * 4, 8);
            }
        }
    }
    sys_gl.numDraws++;
}

static void KGL_APIENTRY Rec_ColorPointer(GLint, GLenum, GLsizei, const GLvoid *pointer) {
    sys_gl.colorPointer = (const byte *)pointer;
}

static void KGL_APIENTRY Rec_TexCoordPointer(GLint, GLenum, GLsizei, const GLvoid *pointer) {
    // Indexed by the client unit, which is switched separately from the active unit that binds and
    // enables use.
    sys_gl.texCoordPointers[sys_gl.clientUnit] = (const float *)pointer;
}

static void KGL_APIENTRY Rec_Enable(GLenum cap) {
    if (cap == GL_BLEND) {
        // Counts redundant calls too, while blendEnabled holds only the resulting state.
        sys_gl.numBlendEnables++;
        sys_gl.blendEnabled = 1;
    }
    if (cap == GL_ALPHA_TEST) sys_gl.alphaTestEnabled = 1;
    if (cap == GL_TEXTURE_2D && sys_gl.activeUnit == 1) sys_gl.texture2D1 = 1;
}

static void KGL_APIENTRY Rec_Disable(GLenum cap) {
    if (cap == GL_BLEND) {
        sys_gl.numBlendDisables++;
        sys_gl.blendEnabled = 0;
    }
    if (cap == GL_ALPHA_TEST) sys_gl.alphaTestEnabled = 0;
    if (cap == GL_TEXTURE_2D && sys_gl.activeUnit == 1) sys_gl.texture2D1 = 0;
}

static void KGL_APIENTRY Rec_BlendFunc(GLenum s, GLenum d) {
    sys_gl.lastBlendSrc = (int)s;
    sys_gl.lastBlendDst = (int)d;
}

static void KGL_APIENTRY Rec_DepthFunc(GLenum f) {
    sys_gl.numDepthFuncs++;
    sys_gl.lastDepthFunc = (int)f;
}

static void KGL_APIENTRY Rec_AlphaFunc(GLenum, GLclampf) { sys_gl.numAlphaFuncs++; }
static void KGL_APIENTRY Rec_DeleteTextures(GLsizei n, const GLuint *) { sys_gl.numDeletes += n; }
static void KGL_APIENTRY Rec_DrawBuffer(GLenum mode) { sys_gl.drawBuffer = (int)mode; }
static void KGL_APIENTRY Rec_Finish(void) { sys_gl.numFinishes++; }
static void KGL_APIENTRY Rec_CullFace(GLenum mode) { sys_gl.cullFace = (int)mode; }
// Every other unit maps to 0, which keeps the index inside the two-entry arrays.
static void KGL_APIENTRY Rec_ActiveTexture(GLenum unit) { sys_gl.activeUnit = unit == GL_TEXTURE1_ARB ? 1 : 0; }
static void KGL_APIENTRY Rec_ClientActiveTexture(GLenum unit) { sys_gl.clientUnit = unit == GL_TEXTURE1_ARB ? 1 : 0; }
static void KGL_APIENTRY Rec_MultiTexCoord2f(GLenum, GLfloat, GLfloat) {}
static void KGL_APIENTRY Rec_LockArrays(GLint, GLsizei) {}
static void KGL_APIENTRY Rec_UnlockArrays(void) {}

// Call it before changing any setting, since it wipes them all. It leaves the thread variables
// alone, so a running render thread should first be stopped with GLimp_HandOffCommands(NULL).
void Sys_GlReset(void) {
    memset(&sys_gl, 0, sizeof(sys_gl));
    V_strncpyz(sys_gl.config.renderer_string, "stand-in renderer", sizeof(sys_gl.config.renderer_string));
    V_strncpyz(sys_gl.config.vendor_string, "stand-in vendor", sizeof(sys_gl.config.vendor_string));
    V_strncpyz(sys_gl.config.version_string, "1.1", sizeof(sys_gl.config.version_string));
    sys_gl.config.colorBits = 32;
    sys_gl.config.depthBits = 24;
    sys_gl.config.stencilBits = 8;
    sys_gl.config.vidWidth = 640;
    sys_gl.config.vidHeight = 480;
    sys_gl.config.windowAspect = 640.0f / 480;
    sys_gl.maxTextureSize = 2048;
    memset(&glExt, 0, sizeof(glExt));

#define SYS_GL_SET(ret, name, params, args) kgl##name = sysgl_##name;
    // The stubs go in first and the recorders replace some of them; the other way round the stubs
    // would overwrite the recorders.
    KGL_ENTRY_POINTS(SYS_GL_SET)
    kglTexImage2D = Rec_TexImage2D;
    kglTexSubImage2D = Rec_TexSubImage2D;
    kglTexParameterf = Rec_TexParameterf;
    kglBindTexture = Rec_BindTexture;
    kglGetIntegerv = Rec_GetIntegerv;
    kglGetError = Rec_GetError;
    kglDrawElements = Rec_DrawElements;
    kglEnable = Rec_Enable;
    kglDisable = Rec_Disable;
    kglBlendFunc = Rec_BlendFunc;
    kglDepthFunc = Rec_DepthFunc;
    kglAlphaFunc = Rec_AlphaFunc;
    kglDeleteTextures = Rec_DeleteTextures;
    kglDrawBuffer = Rec_DrawBuffer;
    kglFinish = Rec_Finish;
    kglCullFace = Rec_CullFace;
    kglColorPointer = Rec_ColorPointer;
    kglTexCoordPointer = Rec_TexCoordPointer;
    // These stay NULL until GLimp_Init, as for a driver without the extensions.
    kglActiveTextureARB = NULL;
    kglClientActiveTextureARB = NULL;
    kglMultiTexCoord2fARB = NULL;
    kglLockArraysEXT = NULL;
    kglUnlockArraysEXT = NULL;
}

bool Sys_MemoryIsLow(void) { return sys_gl.memoryLow; }

// == the window layer
void GLimp_Init(void) {
    sys_gl.inits++;
    if (sys_gl.multitexture) {
        kglActiveTextureARB = Rec_ActiveTexture;
        kglClientActiveTextureARB = Rec_ClientActiveTexture;
        kglMultiTexCoord2fARB = Rec_MultiTexCoord2f;
    }
    if (!sys_gl.noLockArrays) {
        kglLockArraysEXT = Rec_LockArrays;
        kglUnlockArraysEXT = Rec_UnlockArrays;
    }
    // A copy, so later changes to sys_gl.config show up only after another GLimp_Init.
    glConfig = sys_gl.config;
}

void GLimp_Shutdown(void) {
    // Only the renderer's globals are cleared here; the counters in sys_gl stay readable after
    // shutdown.
    sys_gl.shutdowns++;
    memset(&glConfig, 0, sizeof(glConfig));
    memset(&glState, 0, sizeof(glState));
}

void GLimp_EndFrame(void) { sys_gl.swaps++; }

void GLimp_SetGamma(const unsigned char red[256], const unsigned char green[256], const unsigned char blue[256]) {
    sys_gl.gammaSets++;
    // Only the red ramp is kept; green and blue are ignored.
    memcpy(sys_gl.gamma, red, 256);
}

void GLimp_WriteLog(const char *text) {}

// == the render thread: the three manual-reset events as flags under one lock
static std::mutex sys_glLock;
// One condition variable serves all three flags, so each change wakes every waiter and each waiter
// tests its own flag again.
static std::condition_variable sys_glSignal;
// commandsReady: a pointer waits to be taken. renderCompleted: the render thread is idle or has
// left. renderActive: it has taken the pointer.
static bool commandsReady, renderCompleted, renderActive;
static void *handOffData;
static std::thread renderThread;
static thread_local bool onRenderThread;

bool GLimp_StartRenderThread(void (*function)(void)) {
    // A thread that has ended stays joinable until joined, and assigning over a joinable
    // std::thread would terminate the process.
    if (sys_gl.failThread || renderThread.joinable()) return false;
    commandsReady = renderCompleted = renderActive = false;
    sys_gl.threadsStarted++;
    renderThread = std::thread([function] {
        onRenderThread = true;
        function();
        std::lock_guard<std::mutex> hold(sys_glLock);
        renderCompleted = true;  // leaving, the context released
        sys_glSignal.notify_all();
    });
    return true;
}

// Called by the render thread for each list: reports the previous one done, sleeps until the next
// is handed over and returns it. NULL is the request to stop.
void *GLimp_RenderThreadWait(void) {
    std::unique_lock<std::mutex> hold(sys_glLock);
    renderCompleted = true;
    sys_glSignal.notify_all();
    sys_glSignal.wait(hold, [] { return commandsReady; });
    renderActive = false;
    renderCompleted = false;
    // The flags do not reset themselves; left set, this one would make the next call return the
    // same pointer again at once.
    commandsReady = false;
    void *data = handOffData;
    if (data) sys_gl.listsExecutedOnThread++;
    renderActive = true;
    sys_glSignal.notify_all();
    return data;
}

void GLimp_WaitForRenderer(void) {
    if (!renderThread.joinable()) return;
    std::unique_lock<std::mutex> hold(sys_glLock);
    sys_glSignal.wait(hold, [] { return renderCompleted; });
}

void GLimp_HandOffCommands(void *data) {
    if (!renderThread.joinable()) return;
    {
        std::unique_lock<std::mutex> hold(sys_glLock);
        handOffData = data;
        // Still true from the previous list; without clearing it the wait below would end before
        // the new pointer is taken.
        renderActive = false;
        commandsReady = true;
        sys_glSignal.notify_all();
        // Once this wait ends renderCompleted is already false, so a following
        // GLimp_WaitForRenderer waits for this list and not the one before. If the thread is still
        // busy with an earlier list, the call blocks until that is done.
        sys_glSignal.wait(hold, [] { return renderActive; });
    }
    // Joined outside the block above because the ending thread takes sys_glLock once more; joining
    // with the lock held would deadlock.
    if (!data) renderThread.join();  // it read the stop request and ends
}
