// What the client-game and UI modules ask of the engine alike: their arguments checked against the
// module's image, and the services both have (printing, cvars, arguments, files, drawing, sound,
// keys, the script precompiler, memory and math). Each module's dispatcher serves its own calls and
// hands these over under the client-game module's number. Modules are outside input: every
// address, length and count is checked before the engine reads or writes through it.
#include "client.h"
#include "keys.h"

#include "../botlib/botlib.h"
#include "../botlib/l_precomp.h"
#include "../server/server.h"
#include "../sound/sound.h"

#include <math.h>

// == arguments

void *CL_VMOptional(const char *module, int call, int32_t vmAddr, int32_t count, int32_t size) {
    // a native module's addresses are not checked against anything, but its counts are
    if (count < 0 || size < 0) Com_Error(ERR_DROP, "%s system call %i passed a count of %i", module, call, count);
    return VM_CheckRange(vmAddr, count, size);
}

void *CL_VMMemory(const char *module, int call, int32_t vmAddr, int32_t count, int32_t size) {
    void *p = CL_VMOptional(module, call, vmAddr, count, size);
    if (!p) Com_Error(ERR_DROP, "%s system call %i passed a NULL address", module, call);
    return p;
}

const char *CL_VMText(const char *module, int call, int32_t vmAddr) {
    const char *s = VM_ArgString(vmAddr);
    if (!s) Com_Error(ERR_DROP, "%s system call %i passed a NULL text", module, call);
    return s;
}

char *CL_VMBuffer(const char *module, int call, int32_t vmAddr, int32_t size) {
    if (size < 1) return NULL;
    return (char *)CL_VMMemory(module, call, vmAddr, size, 1);
}

static float *CL_VMVector(const char *module, int call, int32_t vmAddr) {
    return (float *)CL_VMMemory(module, call, vmAddr, 1, sizeof(vec3_t));
}

// count records of size bytes each, the product checked before it can wrap
static void *CL_VMArray(const char *module, int call, int32_t vmAddr, int32_t count, int32_t each, int32_t size) {
    if (count < 0 || each < 0) Com_Error(ERR_DROP, "%s system call %i passed a count of %i", module, call, count < 0 ? count : each);
    int64_t records = (int64_t)count * each;
    if (records > INT32_MAX / (size ? size : 1)) {
        Com_Error(ERR_DROP, "%s system call %i passed %i x %i records", module, call, count, each);
    }
    return CL_VMMemory(module, call, vmAddr, (int32_t)records, size);
}

static float CL_Float(int32_t word) { return V_WordFloat(word); }

// == services

static int32_t CL_ModuleFileOpen(vm_t *vm, const char *module, int call, int32_t *args) {
    if (args[3] < FS_READ || args[3] > FS_APPEND_SYNC) {
        Com_Error(ERR_DROP, "%s system call %i: bad file mode %i", module, call, args[3]);
    }
    // without a handle the call only asks for the length
    fileHandle_t *f = (fileHandle_t *)CL_VMOptional(module, call, args[2], 1, sizeof(fileHandle_t));
    return VM_FOpenFile(vm, CL_VMText(module, call, args[1]), f, args[3]);
}

static int32_t CL_ModuleFileSeek(vm_t *vm, const char *module, int call, int32_t *args) {
    if (args[3] < FS_SEEK_CUR || args[3] > FS_SEEK_SET) {
        Com_Error(ERR_DROP, "%s system call %i: bad seek origin %i", module, call, args[3]);
    }
    return VM_FSeek(vm, args[1], args[2], args[3]);
}

// The precompiler is the bot library's: the server started it, and a client without it gets 0.
static int32_t CL_Precompiler(const char *module, int call, int service, int32_t *args) {
    const botlib_export_t *lib = SV_BotLib();
    if (!lib) return 0;
    switch (service) {
    case CG_PC_ADD_GLOBAL_DEFINE: return lib->Precomp_AddGlobalDefine(CL_VMText(module, call, args[1]));
    case CG_PC_LOAD_SOURCE: return lib->Precomp_LoadSourceHandle(CL_VMText(module, call, args[1]));
    case CG_PC_FREE_SOURCE: return lib->Precomp_FreeSourceHandle(args[1]);
    case CG_PC_READ_TOKEN:
        return lib->Precomp_ReadTokenHandle(
            args[1], (precomp_token_t *)CL_VMMemory(module, call, args[2], 1, sizeof(precomp_token_t)));
    default:  // CG_PC_SOURCE_FILE_AND_LINE: the name takes at most MAX_VPATH characters and its end
        return lib->Precomp_SourceFileAndLine(args[1], (char *)CL_VMMemory(module, call, args[2], MAX_VPATH + 1, 1),
                                              (int *)CL_VMMemory(module, call, args[3], 1, sizeof(int32_t)));
    }
}

// The C library's strncpy, which modules are written against: at most count characters, the rest
// of the count zero-filled (no terminator when the source is as long); the ranges may overlap.
static int32_t CL_ModuleStrncpy(const char *module, int call, int32_t *args) {
    const char *src = CL_VMText(module, call, args[2]);
    char *dest = (char *)CL_VMMemory(module, call, args[1], args[3], 1);
    size_t count = (size_t)args[3];
    size_t len = strnlen(src, count);
    memmove(dest, src, len);
    memset(dest + len, 0, count - len);
    return args[1];  // the module's own address
}

bool CL_CommonSystemCall(vm_t *vm, const char *m, int service, int32_t *args, int32_t *result) {
    const int call = args[0];  // the module's own number, for the messages
    int32_t r = 0;
    switch (service) {
    case CG_PRINT: Com_Printf("%s", CL_VMText(m, call, args[1])); break;
    case CG_ERROR: Com_Error(ERR_DROP, "%s", CL_VMText(m, call, args[1]));
    case CG_MILLISECONDS: r = Sys_Milliseconds(); break;
    case CG_CVAR_REGISTER:
        Cvar_Register((vmCvar_t *)CL_VMOptional(m, call, args[1], 1, sizeof(vmCvar_t)), CL_VMText(m, call, args[2]),
                      CL_VMText(m, call, args[3]), args[4]);
        break;
    case CG_CVAR_UPDATE: Cvar_Update((vmCvar_t *)CL_VMMemory(m, call, args[1], 1, sizeof(vmCvar_t))); break;
    // as the player sets them: read-only, latched and cheat cvars keep their protection
    case CG_CVAR_SET: Cvar_SetSafe(CL_VMText(m, call, args[1]), CL_VMText(m, call, args[2])); break;
    case CG_CVAR_VARIABLESTRINGBUFFER:
        if (args[3] > 0) Cvar_VariableStringBuffer(CL_VMText(m, call, args[1]), CL_VMBuffer(m, call, args[2], args[3]), args[3]);
        break;
    case CG_ARGC: r = Cmd_Argc(); break;
    case CG_ARGV:
        if (args[3] > 0) Cmd_ArgvBuffer(args[1], CL_VMBuffer(m, call, args[2], args[3]), args[3]);
        break;

    case CG_FS_FOPENFILE: r = CL_ModuleFileOpen(vm, m, call, args); break;
    case CG_FS_READ: VM_FRead(vm, CL_VMMemory(m, call, args[1], args[2], 1), args[2], args[3]); break;
    case CG_FS_WRITE: VM_FWrite(vm, CL_VMMemory(m, call, args[1], args[2], 1), args[2], args[3]); break;
    case CG_FS_FCLOSEFILE: VM_FCloseFile(vm, args[1]); break;
    case CG_FS_SEEK: r = CL_ModuleFileSeek(vm, m, call, args); break;
    case CG_UPDATESCREEN: SCR_UpdateScreen(); break;

    case CG_S_STARTLOCALSOUND: SI_StartLocalSound(args[1], args[2]); break;
    case CG_S_REGISTERSOUND: r = SI_RegisterSound(CL_VMText(m, call, args[1]), args[2]); break;
    case CG_S_STARTBACKGROUNDTRACK:
        SI_StartBackgroundTrack(CL_VMText(m, call, args[1]), VM_ArgString(args[2]));  // no loop: 0
        break;
    case CG_S_STOPBACKGROUNDTRACK: SI_StopBackgroundTrack(); break;

    case CG_R_REGISTERMODEL: r = re.RegisterModel(CL_VMText(m, call, args[1])); break;
    case CG_R_REGISTERSKIN: r = re.RegisterSkin(CL_VMText(m, call, args[1])); break;
    case CG_R_REGISTERSHADERNOMIP: r = re.RegisterShaderNoMip(CL_VMText(m, call, args[1])); break;
    case CG_R_CLEARSCENE: re.ClearScene(); break;
    case CG_R_ADDREFENTITYTOSCENE:
        re.AddRefEntityToScene((const refEntity_t *)CL_VMMemory(m, call, args[1], 1, sizeof(refEntity_t)));
        break;
    case CG_R_ADDPOLYTOSCENE:
        re.AddPolyToScene(args[1], args[2], (const polyVertex_t *)CL_VMArray(m, call, args[3], args[2], 1, sizeof(polyVertex_t)), 1);
        break;
    case CG_R_ADDLIGHTTOSCENE:
        re.AddLightToScene(CL_VMVector(m, call, args[1]), CL_Float(args[2]), CL_Float(args[3]), CL_Float(args[4]),
                           CL_Float(args[5]));
        break;
    case CG_R_RENDERSCENE: re.RenderScene((const sceneDef_t *)CL_VMMemory(m, call, args[1], 1, sizeof(sceneDef_t))); break;
    case CG_R_SETCOLOR: re.SetColor((const float *)CL_VMOptional(m, call, args[1], 4, sizeof(float))); break;  // 0: white
    case CG_R_DRAWSTRETCHPIC:
        re.DrawStretchPic(CL_Float(args[1]), CL_Float(args[2]), CL_Float(args[3]), CL_Float(args[4]), CL_Float(args[5]),
                          CL_Float(args[6]), CL_Float(args[7]), CL_Float(args[8]), args[9]);
        break;
    case CG_R_MODELBOUNDS: re.ModelBounds(args[1], CL_VMVector(m, call, args[2]), CL_VMVector(m, call, args[3])); break;
    case CG_R_REGISTERFONT:
        re.RegisterFont(CL_VMText(m, call, args[1]), args[2],
                        (fontRecord_t *)CL_VMMemory(m, call, args[3], 1, sizeof(fontRecord_t)));
        break;
    case CG_R_REMAP_SHADER:
        re.RemapShader(CL_VMText(m, call, args[1]), CL_VMText(m, call, args[2]), CL_VMText(m, call, args[3]));
        break;
    case CG_GETGLCONFIG:
        memcpy(CL_VMMemory(m, call, args[1], 1, sizeof(glConfig_t)), &cls.glconfig, sizeof(glConfig_t));
        break;

    case CG_KEY_ISDOWN: r = Key_IsDown(args[1]); break;
    case CG_KEY_GETCATCHER: r = cls.keyCatchers; break;
    case CG_KEY_SETCATCHER: cls.keyCatchers = args[1]; break;  // every bit, the console's too
    case CG_MEMORY_REMAINING: r = Hunk_MemoryRemaining(); break;
    case CG_REAL_TIME: r = Com_RealTime((vtime_t *)CL_VMMemory(m, call, args[1], 1, sizeof(vtime_t))); break;

    case CG_PC_ADD_GLOBAL_DEFINE:
    case CG_PC_LOAD_SOURCE:
    case CG_PC_FREE_SOURCE:
    case CG_PC_READ_TOKEN:
    case CG_PC_SOURCE_FILE_AND_LINE: r = CL_Precompiler(m, call, service, args); break;

    case CG_CIN_PLAYCINEMATIC:
        r = SCR_PlayCinematic(CL_VMText(m, call, args[1]), args[2], args[3], args[4], args[5], args[6]);
        break;
    case CG_CIN_STOPCINEMATIC: r = CIN_StopCinematic(args[1]); break;
    case CG_CIN_RUNCINEMATIC: r = CIN_RunCinematic(args[1]); break;
    case CG_CIN_DRAWCINEMATIC: CIN_DrawCinematic(args[1]); break;
    case CG_CIN_SETEXTENTS: CIN_SetExtents(args[1], args[2], args[3], args[4], args[5]); break;

    case CG_MEMSET: memset(CL_VMMemory(m, call, args[1], args[3], 1), args[2], (size_t)args[3]); break;
    case CG_MEMCPY: {
        // memmove: the module may pass overlapping ranges
        const void *src = CL_VMMemory(m, call, args[2], args[3], 1);
        memmove(CL_VMMemory(m, call, args[1], args[3], 1), src, (size_t)args[3]);
        break;
    }
    case CG_STRNCPY: r = CL_ModuleStrncpy(m, call, args); break;
    case CG_SIN: r = V_FloatWord(sinf(CL_Float(args[1]))); break;
    case CG_COS: r = V_FloatWord(cosf(CL_Float(args[1]))); break;
    case CG_ATAN2: r = V_FloatWord(atan2f(CL_Float(args[1]), CL_Float(args[2]))); break;
    case CG_SQRT: r = V_FloatWord(sqrtf(CL_Float(args[1]))); break;
    case CG_FLOOR: r = V_FloatWord(floorf(CL_Float(args[1]))); break;
    case CG_CEIL: r = V_FloatWord(ceilf(CL_Float(args[1]))); break;
    default: return false;
    }
    *result = r;
    return true;
}
