// The GL entry-point table filled by name from the driver library, and the call log: with
// r_logFile set, every active GL pointer leads to a wrapper that writes one line into "gl.log" and
// then calls the driver. WGL calls and the extension functions are never logged.
#include "win_glw.h"

#include <mutex>
#include <stdarg.h>
#include <time.h>

// == the table: active pointers (the renderer calls them) and driver pointers
KGL_ENTRY_POINTS(KGL_DEFINE_POINTER)

#define KGL_DRIVER_POINTER(ret, name, params, args) static ret(KGL_APIENTRY *dll##name) params;
KGL_ENTRY_POINTS(KGL_DRIVER_POINTER)

#define KWGL_DEFINE_POINTER(ret, name, params) ret(WINAPI *kwgl##name) params;
KWGL_ENTRY_POINTS(KWGL_DEFINE_POINTER)

void(KGL_APIENTRY *kglActiveTextureARB)(GLenum texture);
void(KGL_APIENTRY *kglClientActiveTextureARB)(GLenum texture);
void(KGL_APIENTRY *kglMultiTexCoord2fARB)(GLenum target, GLfloat s, GLfloat t);
void(KGL_APIENTRY *kglLockArraysEXT)(GLint first, GLsizei count);
void(KGL_APIENTRY *kglUnlockArraysEXT)(void);
BOOL(WINAPI *kwglSwapIntervalEXT)(int interval);
BOOL(WINAPI *kwglGetDeviceGammaRamp3DFX)(HDC dc, LPVOID ramp);
BOOL(WINAPI *kwglSetDeviceGammaRamp3DFX)(HDC dc, LPVOID ramp);

// Tested here just for zero or not; the countdown itself lives in the r_logFile cvar, which
// KGL_EnableLogging lowers.
static int kgl_logging;  // 0 off, else the count it was switched on with; outlives an unload

// The front end writes comment lines while the render thread logs calls: each line goes out whole.
static std::mutex kgl_logLock;

static void KGL_Log(const char *fmt, ...) V_PRINTF(1, 2);
// Formats into a local buffer first and takes the lock just for the write, so threads wait on each
// other for one fputs. A line longer than 1023 characters is cut and loses its newline, which
// joins it to the next one.
static void KGL_Log(const char *fmt, ...) {
    // Spares the formatting when no file is open, which also covers a log that was switched on but
    // could not be created.
    if (!glw_state.logFile) return;
    char line[1024];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(line, sizeof(line), fmt, argptr);
    va_end(argptr);
    std::lock_guard<std::mutex> hold(kgl_logLock);
    // Tested again under the lock, because KGL_CloseLog may have closed the file while the line
    // was being formatted.
    if (glw_state.logFile) fputs(line, glw_state.logFile);
}

// Lets code outside this file add its own lines. The text goes in as an argument to "%s", so a
// percent sign in it is written as it stands; null is ignored, and the caller supplies the
// newline.
void GLimp_WriteLog(const char *text) {
    if (text) KGL_Log("%s", text);
}

// == names in the log lines
const char *KGL_BooleanName(GLboolean b) {
    // A GLboolean is a byte, so 2 to 255 are possible and are reported as out of range instead of
    // being taken for true.
    switch (b & 0xff) {
    case 0: return "GL_FALSE";
    case 1: return "GL_TRUE";
    default: return "OUT OF RANGE FOR BOOLEAN";
    }
}

// Relies on the eight comparison enums being consecutive from GL_NEVER (0x200) to GL_ALWAYS
// (0x207): GL_LEQUAL is 0x203, so it picks names[3]. The table must stay in enum order.
const char *KGL_FuncName(GLenum f) {
    static const char *names[] = {"GL_NEVER", "GL_LESS", "GL_EQUAL", "GL_LEQUAL",
                                  "GL_GREATER", "GL_NOTEQUAL", "GL_GEQUAL", "GL_ALWAYS"};
    if (f >= GL_NEVER && f <= GL_ALWAYS) return names[f - GL_NEVER];
    return "!!! UNKNOWN !!!";
}

// An unknown mode is returned as hex in a static buffer that the next unknown mode overwrites, so
// use the result at once and at most once in a log line.
const char *KGL_PrimitiveName(GLenum mode) {
    static const char *names[] = {"GL_POINTS", "GL_LINES", "GL_LINE_LOOP", "GL_LINE_STRIP", "GL_TRIANGLES",
                                  "GL_TRIANGLE_STRIP", "GL_TRIANGLE_FAN", "GL_QUADS", "GL_QUAD_STRIP", "GL_POLYGON"};
    static char other[32];
    // Primitive modes count up from GL_POINTS at 0 to GL_POLYGON at 9, so the mode is the index
    // itself; GLenum is unsigned, so no lower bound is needed.
    if (mode <= GL_POLYGON) return names[mode];
    snprintf(other, sizeof(other), "0x%x", mode);
    return other;
}

// Serves both glEnable capabilities and glEnableClientState arrays, as their enum values do not
// overlap. A value outside the table comes back as hex, for example GL_FOG as "0xb60", in a static
// buffer that the next such value overwrites.
const char *KGL_CapName(GLenum cap) {
    static const struct {
        GLenum cap;
        const char *name;
    } names[] = {
        {GL_CULL_FACE, "GL_CULL_FACE"},       {GL_DEPTH_TEST, "GL_DEPTH_TEST"},
        {GL_STENCIL_TEST, "GL_STENCIL_TEST"}, {GL_ALPHA_TEST, "GL_ALPHA_TEST"},
        {GL_BLEND, "GL_BLEND"},               {GL_TEXTURE_2D, "GL_TEXTURE_2D"},
        {GL_CLIP_PLANE0, "GL_CLIP_PLANE0"},   {GL_VERTEX_ARRAY, "GL_VERTEX_ARRAY"},
        {GL_COLOR_ARRAY, "GL_COLOR_ARRAY"},   {GL_TEXTURE_COORD_ARRAY, "GL_TEXTURE_COORD_ARRAY"},
    };
    static char other[32];
    for (const auto &n : names) {
        if (n.cap == cap) return n.name;
    }
    snprintf(other, sizeof(other), "0x%x", cap);
    return other;
}

// GL_BYTE (0x1400) to GL_FLOAT (0x1406) are consecutive and index the table. GL_DOUBLE is 0x140A,
// beyond a gap, so it needs its own test.
const char *KGL_TypeName(GLenum t) {
    static const char *names[] = {"GL_BYTE", "GL_UNSIGNED_BYTE", "GL_SHORT", "GL_UNSIGNED_SHORT",
                                  "GL_INT", "GL_UNSIGNED_INT", "GL_FLOAT"};
    if (t >= GL_BYTE && t <= GL_FLOAT) return names[t - GL_BYTE];
    if (t == GL_DOUBLE) return "GL_DOUBLE";
    return "!!! UNKNOWN !!!";
}

// Writes into the caller's buffer because glBlendFunc logs two factors in one line: with a shared
// static buffer both would show the same text. Returns that buffer, so the call can stand directly
// in an argument list.
const char *KGL_BlendFactorName(GLenum factor, char *buffer, int size) {
    const char *name = NULL;
    switch (factor) {
    case GL_ZERO: name = "GL_ZERO"; break;
    case GL_ONE: name = "GL_ONE"; break;
    case GL_SRC_ALPHA: name = "GL_SRC_ALPHA"; break;
    case GL_ONE_MINUS_SRC_ALPHA: name = "GL_ONE_MINUS_SRC_ALPHA"; break;
    case GL_DST_ALPHA: name = "GL_DST_ALPHA"; break;
    case GL_DST_COLOR: name = "GL_DST_COLOR"; break;
    case GL_ONE_MINUS_DST_COLOR: name = "GL_ONE_MINUS_DST_COLOR"; break;
    }
    if (name) {
        V_strncpyz(buffer, name, size);
    } else {
        // Factors without a case above are still told apart by number, for example
        // GL_ONE_MINUS_DST_ALPHA as "0x305".
        snprintf(buffer, size, "0x%x", factor);
    }
    return buffer;
}

// == the wrappers: the name alone for most entry points...
#define KGL_NAME_WRAPPER(ret, name, params, args) \
    static ret KGL_APIENTRY log##name params { \
        KGL_Log("gl" #name "\n"); \
        return dll##name args; \
    }
// Generates a wrapper for each entry point, including those that also have an argument-logging
// version below; KGL_PointAtWrappers decides which of the two is used. Returning the driver's
// result also compiles for void functions, since C++ allows returning a void expression.
KGL_ENTRY_POINTS(KGL_NAME_WRAPPER)

// ...and the arguments for these.
static void KGL_APIENTRY logArgsAlphaFunc(GLenum func, GLclampf ref) {
    KGL_Log("glAlphaFunc( 0x%x, %f )\n", func, ref);
    dllAlphaFunc(func, ref);
}

static void KGL_APIENTRY logArgsBegin(GLenum mode) {
    KGL_Log("glBegin( %s )\n", KGL_PrimitiveName(mode));
    dllBegin(mode);
}

static void KGL_APIENTRY logArgsBindTexture(GLenum target, GLuint texture) {
    KGL_Log("glBindTexture( 0x%x, %u )\n", target, texture);
    dllBindTexture(target, texture);
}

static void KGL_APIENTRY logArgsBlendFunc(GLenum sfactor, GLenum dfactor) {
    // One buffer for each factor; the longest name in the table has 22 characters, so 32 bytes
    // hold it with its terminator.
    char s[32], d[32];
    KGL_Log("glBlendFunc( %s, %s )\n", KGL_BlendFactorName(sfactor, s, sizeof(s)),
            KGL_BlendFactorName(dfactor, d, sizeof(d)));
    dllBlendFunc(sfactor, dfactor);
}

static void KGL_APIENTRY logArgsCallList(GLuint list) {
    KGL_Log("glCallList( %u )\n", list);
    dllCallList(list);
}

static void KGL_APIENTRY logArgsClear(GLbitfield mask) {
    // Shows the raw mask and then the known bits, each name bringing its own trailing space:
    // 0x4100 gives "glClear( 0x4100 = GL_COLOR_BUFFER_BIT GL_DEPTH_BUFFER_BIT )". Other bits show
    // up in the hex value alone.
    KGL_Log("glClear( 0x%x = %s%s%s%s)\n", mask, (mask & GL_COLOR_BUFFER_BIT) ? "GL_COLOR_BUFFER_BIT " : "",
            (mask & GL_DEPTH_BUFFER_BIT) ? "GL_DEPTH_BUFFER_BIT " : "",
            (mask & GL_STENCIL_BUFFER_BIT) ? "GL_STENCIL_BUFFER_BIT " : "",
            (mask & GL_ACCUM_BUFFER_BIT) ? "GL_ACCUM_BUFFER_BIT " : "");
    dllClear(mask);
}

static void KGL_APIENTRY logArgsClearDepth(GLclampd depth) {
    KGL_Log("glClearDepth( %f )\n", depth);
    dllClearDepth(depth);
}

static void KGL_APIENTRY logArgsClearStencil(GLint s) {
    KGL_Log("glClearStencil( %d )\n", s);
    dllClearStencil(s);
}

static void KGL_APIENTRY logArgsColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    KGL_Log("glColor4f( %f,%f,%f,%f )\n", red, green, blue, alpha);
    dllColor4f(red, green, blue, alpha);
}

static void KGL_APIENTRY logArgsColor4fv(const GLfloat *v) {
    // Reads the four floats before the driver does, so v must point to four readable values even
    // while logging.
    KGL_Log("glColor4fv( %f,%f,%f,%f )\n", v[0], v[1], v[2], v[3]);
    dllColor4fv(v);
}

static void KGL_APIENTRY logArgsColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *pointer) {
    // The literal MEM stands in for the address in this and the other array calls, so logs of two
    // runs do not differ merely by where the data lay.
    KGL_Log("glColorPointer( %d, %s, %d, MEM )\n", size, KGL_TypeName(type), stride);
    dllColorPointer(size, type, stride, pointer);
}

static void KGL_APIENTRY logArgsCullFace(GLenum mode) {
    KGL_Log("glCullFace( %s )\n", mode == GL_FRONT ? "GL_FRONT" : "GL_BACK");
    dllCullFace(mode);
}

static void KGL_APIENTRY logArgsDepthFunc(GLenum func) {
    KGL_Log("glDepthFunc( %s )\n", KGL_FuncName(func));
    dllDepthFunc(func);
}

static void KGL_APIENTRY logArgsDepthMask(GLboolean flag) {
    KGL_Log("glDepthMask( %s )\n", KGL_BooleanName(flag));
    dllDepthMask(flag);
}

static void KGL_APIENTRY logArgsDepthRange(GLclampd zNear, GLclampd zFar) {
    KGL_Log("glDepthRange( %f, %f )\n", zNear, zFar);
    dllDepthRange(zNear, zFar);
}

static void KGL_APIENTRY logArgsDisable(GLenum cap) {
    KGL_Log("glDisable( %s )\n", KGL_CapName(cap));
    dllDisable(cap);
}

static void KGL_APIENTRY logArgsDisableClientState(GLenum array) {
    KGL_Log("glDisableClientState( %s )\n", KGL_CapName(array));
    dllDisableClientState(array);
}

static void KGL_APIENTRY logArgsDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices) {
    KGL_Log("glDrawElements( %s, %d, %s, MEM )\n", KGL_PrimitiveName(mode), count, KGL_TypeName(type));
    dllDrawElements(mode, count, type, indices);
}

static void KGL_APIENTRY logArgsEnable(GLenum cap) {
    KGL_Log("glEnable( %s )\n", KGL_CapName(cap));
    dllEnable(cap);
}

static void KGL_APIENTRY logArgsEnableClientState(GLenum array) {
    KGL_Log("glEnableClientState( %s )\n", KGL_CapName(array));
    dllEnableClientState(array);
}

static void KGL_APIENTRY logArgsHint(GLenum target, GLenum mode) {
    KGL_Log("glHint( 0x%x, 0x%x )\n", target, mode);
    dllHint(target, mode);
}

static void KGL_APIENTRY logArgsPolygonMode(GLenum face, GLenum mode) {
    KGL_Log("glPolygonMode( 0x%x, 0x%x )\n", face, mode);
    dllPolygonMode(face, mode);
}

static void KGL_APIENTRY logArgsScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    KGL_Log("glScissor( %d, %d, %d, %d )\n", x, y, width, height);
    dllScissor(x, y, width, height);
}

static void KGL_APIENTRY logArgsTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *pointer) {
    KGL_Log("glTexCoordPointer( %d, %s, %d, MEM )\n", size, KGL_TypeName(type), stride);
    dllTexCoordPointer(size, type, stride, pointer);
}

static void KGL_APIENTRY logArgsTexEnvf(GLenum target, GLenum pname, GLfloat param) {
    KGL_Log("glTexEnvf( 0x%x, 0x%x, %f )\n", target, pname, param);
    dllTexEnvf(target, pname, param);
}

static void KGL_APIENTRY logArgsTexEnvi(GLenum target, GLenum pname, GLint param) {
    // The integer parameter is printed in hex because it usually carries an enum, for example
    // GL_MODULATE as 0x2100.
    KGL_Log("glTexEnvi( 0x%x, 0x%x, 0x%x )\n", target, pname, param);
    dllTexEnvi(target, pname, param);
}

static void KGL_APIENTRY logArgsTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    KGL_Log("glTexParameterf( 0x%x, 0x%x, %f )\n", target, pname, param);
    dllTexParameterf(target, pname, param);
}

static void KGL_APIENTRY logArgsTexParameteri(GLenum target, GLenum pname, GLint param) {
    KGL_Log("glTexParameteri( 0x%x, 0x%x, 0x%x )\n", target, pname, param);
    dllTexParameteri(target, pname, param);
}

static void KGL_APIENTRY logArgsVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *pointer) {
    KGL_Log("glVertexPointer( %d, %s, %d, MEM )\n", size, KGL_TypeName(type), stride);
    dllVertexPointer(size, type, stride, pointer);
}

static void KGL_APIENTRY logArgsViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    KGL_Log("glViewport( %d, %d, %d, %d )\n", x, y, width, height);
    dllViewport(x, y, width, height);
}

// == lookup tables
typedef struct {
    // The exported name, with its "gl" prefix, that KGL_Init passes to GetProcAddress.
    const char *name;
    // Address of the pointer the renderer calls through; switching the log rewrites what is stored
    // there.
    void **active;
    // Address of the dll pointer, which keeps the driver's function while the active pointer leads
    // to a wrapper. The wrappers call through it, so it must be filled before they are installed.
    void **driver;
    void *wrapper;
} kglEntry_t;

#define KGL_ENTRY(ret, name, params, args) {"gl" #name, (void **)&kgl##name, (void **)&dll##name, (void *)log##name},
static kglEntry_t kgl_entries[] = {KGL_ENTRY_POINTS(KGL_ENTRY)};
// The table and the wrappers expand from the same list, so an entry added there gets its pointers,
// wrapper and slot together; this checks the total against the declared count.
static_assert(GLW_COUNT(kgl_entries) == KGL_NUM_ENTRY_POINTS, "every GL 1.1 entry point has its slot");

// Has no name field, because the lookup by name is done through kgl_entries; these rows refer to
// the same active and driver pointers.
typedef struct {
    void **active;
    void **driver;
    void *wrapper;
} kglArgsWrapper_t;

#define KGL_ARGS(name) {(void **)&kgl##name, (void **)&dll##name, (void *)logArgs##name}
static const kglArgsWrapper_t kgl_argsWrappers[] = {
    KGL_ARGS(AlphaFunc),        KGL_ARGS(Begin),         KGL_ARGS(BindTexture),
    KGL_ARGS(BlendFunc),        KGL_ARGS(CallList),      KGL_ARGS(Clear),
    KGL_ARGS(ClearDepth),       KGL_ARGS(ClearStencil),  KGL_ARGS(Color4f),
    KGL_ARGS(Color4fv),         KGL_ARGS(ColorPointer),  KGL_ARGS(CullFace),
    KGL_ARGS(DepthFunc),        KGL_ARGS(DepthMask),     KGL_ARGS(DepthRange),
    KGL_ARGS(Disable),          KGL_ARGS(DisableClientState), KGL_ARGS(DrawElements),
    KGL_ARGS(Enable),           KGL_ARGS(EnableClientState),  KGL_ARGS(Hint),
    KGL_ARGS(PolygonMode),      KGL_ARGS(Scissor),       KGL_ARGS(TexCoordPointer),
    KGL_ARGS(TexEnvf),          KGL_ARGS(TexEnvi),       KGL_ARGS(TexParameterf),
    KGL_ARGS(TexParameteri),    KGL_ARGS(VertexPointer), KGL_ARGS(Viewport),
};
// A new logArgs function has no effect until it has a row in this table, and the count here must
// then be raised with it.
static_assert(GLW_COUNT(kgl_argsWrappers) == 30, "30 entry points log their arguments");

// One pointer is enough for a WGL call: it is never wrapped, so the driver's address goes straight
// into the active pointer.
typedef struct {
    const char *name;
    void **active;
} kwglEntry_t;

#define KWGL_ENTRY(ret, name, params) {"wgl" #name, (void **)&kwgl##name},
static kwglEntry_t kwgl_entries[] = {KWGL_ENTRY_POINTS(KWGL_ENTRY)};
static_assert(GLW_COUNT(kwgl_entries) == 21, "21 WGL entry points");

// Undoes KGL_PointAtWrappers. Entry points the driver lacks become NULL again, since their driver
// pointer is NULL too.
static void KGL_PointAtDriver(void) {
    for (kglEntry_t &e : kgl_entries) *e.active = *e.driver;
}

// An entry point the driver lacks stays NULL: a wrapper would call through nothing.
static void KGL_PointAtWrappers(void) {
    for (kglEntry_t &e : kgl_entries) *e.active = *e.driver ? e.wrapper : NULL;
    // Must run after the loop above, which gives every entry its name-only wrapper: glBegin first
    // gets logBegin and then logArgsBegin. In the other order the arguments would be lost from the
    // log.
    for (const kglArgsWrapper_t &w : kgl_argsWrappers) *w.active = *w.driver ? w.wrapper : NULL;
}

// The loader does not look these up in the driver library, so they are NULL after KGL_Init as well
// as after KGL_Shutdown, and no pointer from an earlier driver is left behind.
static void KGL_ClearExtensions(void) {
    kwglSwapIntervalEXT = NULL;
    kglActiveTextureARB = NULL;
    kglClientActiveTextureARB = NULL;
    kglMultiTexCoord2fARB = NULL;
    kglLockArraysEXT = NULL;
    kglUnlockArraysEXT = NULL;
    kwglGetDeviceGammaRamp3DFX = NULL;
    kwglSetDeviceGammaRamp3DFX = NULL;
}

// == loading and unloading
bool KGL_Init(const char *dllname) {
    char systemDir[1024];
    // On failure the buffer would be undefined; an empty string keeps it usable for the path built
    // below.
    if (!GetSystemDirectoryA(systemDir, sizeof(systemDir))) systemDir[0] = 0;
    ri.Printf(PRINT_ALL, "...initializing KGL\n");

    if (strstr(dllname, "3dfxvgl")) {
        // the 3Dfx driver needs the Glide runtime beside it; without it the driver's load would fail oddly
        HMODULE glide = LoadLibraryA("Glide3X");
        if (!glide) {
            ri.Printf(PRINT_ALL, "...WARNING: missing Glide installation, assuming no 3Dfx available\n");
            return false;
        }
    }

    char libName[1024];
    if (dllname[0] == '!') {
        V_strncpyz(libName, dllname, sizeof(libName));
    } else {
        snprintf(libName, sizeof(libName), "%s\\%s", systemDir, dllname);
    }
    ri.Printf(PRINT_ALL, "...calling LoadLibrary( '%s.dll' ): ", libName);

    glw_state.driverLibrary = LoadLibraryA(dllname);
    // Failure returns before the tables are touched, and driverLibrary is left NULL, so a later
    // KGL_Shutdown skips FreeLibrary.
    if (!glw_state.driverLibrary) {
        ri.Printf(PRINT_ALL, "failed\n");
        return false;
    }
    ri.Printf(PRINT_ALL, "succeeded\n");

    // A name the library does not export leaves both pointers NULL and does not fail the load.
    for (kglEntry_t &e : kgl_entries) {
        *e.driver = (void *)GetProcAddress(glw_state.driverLibrary, e.name);
        *e.active = *e.driver;
    }
    for (kwglEntry_t &e : kwgl_entries) *e.active = (void *)GetProcAddress(glw_state.driverLibrary, e.name);
    KGL_ClearExtensions();

    // Must follow the loop that fills the driver pointers: with r_logFile set, this may install
    // wrappers, and they are chosen by which driver pointers are not NULL.
    KGL_EnableLogging(ri.Cvar_Get("r_logFile", "0", 0)->integer);
    return true;
}

void KGL_Shutdown(void) {
    ri.Printf(PRINT_ALL, "...shutting down KGL\n");
    // With no library loaded just the freeing is skipped; the pointers are cleared either way.
    if (glw_state.driverLibrary) {
        ri.Printf(PRINT_ALL, "...unloading OpenGL DLL\n");
        FreeLibrary(glw_state.driverLibrary);
    }
    glw_state.driverLibrary = NULL;
    // Both sets go to NULL because the addresses, and the driver pointers inside the wrappers,
    // lead into the unloaded library. The log file is not closed here; KGL_CloseLog does that.
    for (kglEntry_t &e : kgl_entries) *e.active = *e.driver = NULL;
    for (kwglEntry_t &e : kwgl_entries) *e.active = NULL;
    KGL_ClearExtensions();
}

// == switching the log
void KGL_EnableLogging(int enable) {
    // A nonzero call while logging is already on counts r_logFile down by one. Switched on with 3,
    // the next two such calls leave 2 and 1 and return with the log running; the third reaches 0
    // and falls through to close it.
    if (kgl_logging && enable) {
        cvar_t *logFile = ri.Cvar_Get("r_logFile", "0", 0);
        ri.Cvar_Set("r_logFile", va("%d", logFile->integer - 1));
        if (logFile->integer) return;
        enable = 0;
    }
    // Already off and asked to be off: the pointers stay as they are, which is the usual path from
    // KGL_Init when r_logFile is 0.
    if (!enable && !kgl_logging) return;

    kgl_logging = enable;
    if (enable) {
        // A file that is still open is carried on with; opening it again in "wt" mode would empty
        // it.
        if (!glw_state.logFile) {
            time_t now = time(NULL);
            char path[1024];
            snprintf(path, sizeof(path), "%s/gl.log", ri.Cvar_Get("fs_basepath", "", 0)->string);
            FILE *f = fopen(path, "wt");
            if (f) {
                const struct tm *local = localtime(&now);
                // asctime ends its text with a newline, so the format's own newline leaves a blank
                // line under the date. The fallback text carries a newline to match, as localtime
                // may return NULL.
                fprintf(f, "%s\n", local ? asctime(local) : "(unknown time)\n");
            }
            std::lock_guard<std::mutex> hold(kgl_logLock);
            // Published after the date is written, so no logged call can come before it. If the
            // file could not be opened this stores NULL, and the wrappers then call the driver
            // without writing.
            glw_state.logFile = f;
        }
        KGL_PointAtWrappers();
    } else {
        // Has to precede KGL_CloseLog, as KGL_Log drops lines once the file is gone. Each of the
        // two takes the lock itself, so it must not be held here: std::mutex is not recursive.
        KGL_Log("*** CLOSING LOG ***\n");
        KGL_CloseLog();
        // A call that still goes through a wrapper after the close reaches the driver all the
        // same, without a log line.
        KGL_PointAtDriver();
    }
}

void KGL_CloseLog(void) {
    // Keeps fclose from running while another thread is inside fputs on the same file.
    std::lock_guard<std::mutex> hold(kgl_logLock);
    if (glw_state.logFile) fclose(glw_state.logFile);
    // Marks the log as closed for KGL_Log, makes a second close harmless, and lets
    // KGL_EnableLogging open a new file later.
    glw_state.logFile = NULL;
}
