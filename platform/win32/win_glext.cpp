// The GL extensions the renderer may use, each behind its console variable: the probe fills the
// extension pointers, the texture flags of glConfig and the anisotropic-filtering settings, and
// prints one line per decision.
#include "win_glw.h"

// A case-sensitive substring search, which is why "EXT_texture_env_add" also finds the name with
// its GL_ prefix. It reads the copy in glConfig, so GLimp_Init has to store the driver's strings
// before the probe starts.
static bool GLW_HasExtension(const char *name) { return strstr(glConfig.extensions_string, name) != NULL; }

// The second argument is only the default handed to Cvar_Get; a value the user has already set
// decides instead.
static int GLW_CvarInt(const char *name, const char *value) {
    return ri.Cvar_Get(name, value, CVAR_ARCHIVE | CVAR_LATCH)->integer;
}

// wglGetProcAddress works only with a current GL context, so this can be used only once
// GLW_StartOpenGL has succeeded. A name the driver does not know gives NULL.
#define GLW_PROC(type, name) ((type)(void *)kwglGetProcAddress(name))

// Most blocks go through the same steps: is the extension listed, does its console variable allow
// it, and do its functions or limits hold up. It depends on the chip type from
// GLW_ApplyChipDefaults, and GLW_InitGamma depends on the 3DFX pointers chosen here.
void GLW_InitExtensions(void) {
    glConfig.textureCompression = TC_NONE;
    glConfig.textureEnvAddAvailable = false;
    glExt.textureFilterAnisotropic = false;
    if (!GLW_CvarInt("r_allowExtensions", "1")) {
        ri.Printf(PRINT_ALL, "*** IGNORING OPENGL EXTENSIONS ***\n");
        return;
    }
    ri.Printf(PRINT_ALL, "Initializing OpenGL extensions\n");

    if (GLW_HasExtension("GL_S3_s3tc")) {
        // Off by default: compressed textures are used only when the user asks for them, unlike
        // the texture environment mode below, which is on by default.
        if (GLW_CvarInt("r_ext_compressed_textures", "0")) {
            glConfig.textureCompression = TC_S3TC;
            ri.Printf(PRINT_ALL, "...using GL_S3_s3tc\n");
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_S3_s3tc\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...GL_S3_s3tc not found\n");
    }

    if (GLW_HasExtension("EXT_texture_env_add")) {
        if (GLW_CvarInt("r_ext_texture_env_add", "1")) {
            glConfig.textureEnvAddAvailable = true;
            ri.Printf(PRINT_ALL, "...using GL_EXT_texture_env_add\n");
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_EXT_texture_env_add\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...GL_EXT_texture_env_add not found\n");
    }

    // drivers export it without always listing WGL_EXT_swap_control
    kwglSwapIntervalEXT = GLW_PROC(BOOL(WINAPI *)(int), "wglSwapIntervalEXT");
    if (kwglSwapIntervalEXT) {
        ri.Printf(PRINT_ALL, "...using WGL_EXT_swap_control\n");
        // Marking the variable as modified makes the first GLimp_EndFrame pass its value to the
        // new context, even if the user has not changed it since the last start.
        ri.Cvar_Get("r_swapInterval", "0", CVAR_ARCHIVE)->modified = true;
    } else {
        ri.Printf(PRINT_ALL, "...WGL_EXT_swap_control not found\n");
    }

    // Cleared first because the "ignoring" and "not found" branches only print; a pointer left
    // from an earlier start would otherwise still look usable.
    kglMultiTexCoord2fARB = NULL;
    kglActiveTextureARB = NULL;
    kglClientActiveTextureARB = NULL;
    if (GLW_HasExtension("GL_ARB_multitexture")) {
        if (GLW_CvarInt("r_ext_multitexture", "1")) {
            kglMultiTexCoord2fARB = GLW_PROC(void(KGL_APIENTRY *)(GLenum, GLfloat, GLfloat), "glMultiTexCoord2fARB");
            kglActiveTextureARB = GLW_PROC(void(KGL_APIENTRY *)(GLenum), "glActiveTextureARB");
            kglClientActiveTextureARB = GLW_PROC(void(KGL_APIENTRY *)(GLenum), "glClientActiveTextureARB");
            if (kglActiveTextureARB) {
                // Starting from 0 means a query that writes nothing counts as too few units. With
                // one unit the three pointers are dropped again, although maxActiveTextures keeps
                // the 1.
                GLint units = 0;
                kglGetIntegerv(GL_MAX_ACTIVE_TEXTURES_ARB, &units);
                glConfig.maxActiveTextures = units;
                if (units > 1) {
                    ri.Printf(PRINT_ALL, "...using GL_ARB_multitexture\n");
                } else {
                    kglMultiTexCoord2fARB = NULL;
                    kglActiveTextureARB = NULL;
                    kglClientActiveTextureARB = NULL;
                    ri.Printf(PRINT_ALL, "...not using GL_ARB_multitexture, < 2 texture units\n");
                }
            }
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_ARB_multitexture\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...GL_ARB_multitexture not found\n");
    }

    kglLockArraysEXT = NULL;
    kglUnlockArraysEXT = NULL;
    // On a Riva 128 the extension is passed over even when the driver lists it, and the log then
    // says "not found". The chip type must be known by this point.
    if (GLW_HasExtension("GL_EXT_compiled_vertex_array") && glConfig.hardwareType != GLHW_RIVA128) {
        if (GLW_CvarInt("r_ext_compiled_vertex_array", "1")) {
            ri.Printf(PRINT_ALL, "...using GL_EXT_compiled_vertex_array\n");
            kglLockArraysEXT = GLW_PROC(void(KGL_APIENTRY *)(GLint, GLsizei), "glLockArraysEXT");
            kglUnlockArraysEXT = GLW_PROC(void(KGL_APIENTRY *)(void), "glUnlockArraysEXT");
            // A driver that lists the extension but lacks either function stops the start-up here,
            // while the gamma probe below just drops its pointers.
            if (!kglLockArraysEXT || !kglUnlockArraysEXT) ri.Error(ERR_FATAL, "bad getprocaddress");
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_EXT_compiled_vertex_array\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...GL_EXT_compiled_vertex_array not found\n");
    }

    kwglGetDeviceGammaRamp3DFX = NULL;
    kwglSetDeviceGammaRamp3DFX = NULL;
    if (GLW_HasExtension("WGL_3DFX_gamma_control")) {
        // Either variable is enough to turn the extension off: r_ignorehwgamma set to 1, or
        // r_ext_gamma_control set to 0.
        if (GLW_CvarInt("r_ignorehwgamma", "0") || !GLW_CvarInt("r_ext_gamma_control", "1")) {
            ri.Printf(PRINT_ALL, "...ignoring WGL_3DFX_gamma_control\n");
        } else {
            kwglGetDeviceGammaRamp3DFX = GLW_PROC(BOOL(WINAPI *)(HDC, LPVOID), "wglGetDeviceGammaRamp3DFX");
            kwglSetDeviceGammaRamp3DFX = GLW_PROC(BOOL(WINAPI *)(HDC, LPVOID), "wglSetDeviceGammaRamp3DFX");
            // Both or neither: a ramp that could be loaded but not read first could not be put
            // back at shutdown.
            if (kwglGetDeviceGammaRamp3DFX && kwglSetDeviceGammaRamp3DFX) {
                ri.Printf(PRINT_ALL, "...using WGL_3DFX_gamma_control\n");
            } else {
                kwglGetDeviceGammaRamp3DFX = NULL;
                kwglSetDeviceGammaRamp3DFX = NULL;
            }
        }
    } else {
        ri.Printf(PRINT_ALL, "...WGL_3DFX_gamma_control not found\n");
    }

    if (GLW_HasExtension("GL_EXT_texture_filter_anisotropic")) {
        if (GLW_CvarInt("r_ext_texture_filter_anisotropic", "0")) {
            // If the query leaves this at 0, filtering stays off in spite of the listed extension.
            // A driver answering 16 gives maxAnisotropy 16 and turns the flag on.
            GLint maxAnisotropy = 0;
            kglGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
            glExt.maxAnisotropy = maxAnisotropy;
            if (maxAnisotropy > 0) {
                ri.Printf(PRINT_ALL, "...using GL_EXT_texture_filter_anisotropic (max: %i)\n", maxAnisotropy);
                glExt.textureFilterAnisotropic = true;
            } else {
                ri.Printf(PRINT_ALL, "...GL_EXT_texture_filter_anisotropic not properly supported!\n");
                glExt.maxAnisotropy = 0;
            }
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_EXT_texture_filter_anisotropic\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...GL_EXT_texture_filter_anisotropic not found\n");
    }
}
