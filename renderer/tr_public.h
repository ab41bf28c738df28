// The renderer as the rest of the engine reaches it: the table of operations it hands out
// (refExport_t), the table of engine services it is given (refImport_t) and GetRefAPI, which
// swaps them. Nothing else of the renderer is called from outside but through these tables.
#pragma once

#include "../common/common.h"
#include "../include/tr_types.h"

#define REF_API_VERSION 8

// Print levels of the import table's print slot.
#define PRINT_ALL 0
#define PRINT_DEVELOPER 1  // only with developer set
#define PRINT_WARNING 2

// The 30 operations of the renderer, in slot order.
typedef struct {
    void (*Shutdown)(int destroyWindow);
    void (*BeginRegistration)(glConfig_t *config);
    refHandle_t (*RegisterModel)(const char *name);
    refHandle_t (*RegisterSkin)(const char *name);
    refHandle_t (*RegisterShader)(const char *name);
    refHandle_t (*RegisterShaderNoMip)(const char *name);
    void (*LoadWorld)(const char *name);
    void (*SetWorldVisData)(const byte *vis);
    void (*EndRegistration)(void);
    void (*ClearScene)(void);
    void (*AddRefEntityToScene)(const refEntity_t *re);
    void (*AddPolyToScene)(refHandle_t hShader, int numVerts, const polyVertex_t *verts, int numPolys);
    int (*LightForPoint)(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
    void (*AddLightToScene)(const vec3_t org, float intensity, float r, float g, float b);
    void (*AddAdditiveLightToScene)(const vec3_t org, float intensity, float r, float g, float b);
    void (*RenderScene)(const sceneDef_t *fd);
    void (*SetColor)(const float *rgba);  // NULL for white
    void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                           refHandle_t hShader);
    void (*DrawStretchRaw)(int x, int y, int w, int h, int cols, int rows, const byte *data, int client,
                           int dirty);
    void (*UploadCinematic)(int w, int h, int cols, int rows, const byte *data, int client, int dirty);
    void (*BeginFrame)(int stereoFrame);  // stereoFrame_t
    void (*EndFrame)(int *frontEndMsec, int *backEndMsec);  // either may be NULL
    int (*MarkFragments)(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                         vec3_t pointBuffer, int maxFragments, decalFragment_t *fragmentBuffer);
    int (*LerpTag)(orientation_t *tag, refHandle_t model, int startFrame, int endFrame, float frac,
                   const char *tagName);
    void (*ModelBounds)(refHandle_t model, vec3_t mins, vec3_t maxs);
    void (*RegisterFont)(const char *fontName, int pointSize, fontRecord_t *font);
    void (*RemapShader)(const char *oldShader, const char *newShader, const char *offsetTime);
    int (*GetEntityToken)(char *buffer, int size);
    int (*inPVS)(const vec3_t p1, const vec3_t p2);
    void (*TakeVideoFrame)(int width, int height, byte *captureBuffer, byte *encodeBuffer, int motionJpeg);
} refExport_t;
static_assert(sizeof(refExport_t) == 30 * sizeof(void *), "refExport_t has 30 slots");

// The 27 engine services the renderer calls, in slot order. The ones the back end calls (print,
// error, clock, temporary hunk, zone, cvars, file writes, video frames) must be safe from the
// render thread.
typedef struct {
    void (*Printf)(int printLevel, const char *fmt, ...) V_PRINTF(2, 3);
    void (*Error)(int errorLevel, const char *fmt, ...) V_NORETURN V_PRINTF(2, 3);
    int (*Milliseconds)(void);
    void *(*Hunk_Alloc)(int size, ha_pref preference);
    void *(*Hunk_AllocateTempMemory)(int size);
    void (*Hunk_FreeTempMemory)(void *block);
    // A zone block tagged TAG_RENDERER (Z_TryTagMalloc), NULL when the zone cannot give it: the
    // sizes of pictures come from files, and one the zone has no room for is refused, not fatal.
    void *(*Malloc)(int bytes);
    void (*Free)(void *buf);
    cvar_t *(*Cvar_Get)(const char *name, const char *value, int flags);
    void (*Cvar_Set)(const char *name, const char *value);
    void (*Cmd_AddCommand)(const char *name, xcommand_t cmd);
    void (*Cmd_RemoveCommand)(const char *name);
    int (*Cmd_Argc)(void);
    const char *(*Cmd_Argv)(int i);
    void (*Cmd_ExecuteText)(int exec_when, const char *text);
    void (*CM_DrawDebugSurface)(void (*drawPoly)(int color, int numPoints, float *points));
    int (*FS_FileIsInPAK)(const char *name, int *pChecksum);
    int (*FS_ReadFile)(const char *name, void **buf);
    void (*FS_FreeFile)(void *buf);
    char **(*FS_ListFiles)(const char *name, const char *extension, int *numfilesfound);
    void (*FS_FreeFileList)(char **filelist);
    void (*FS_WriteFile)(const char *name, const void *buf, int size);
    int (*FS_FileExists)(const char *file);
    void (*CIN_UploadCinematic)(int handle);
    int (*CIN_PlayCinematic)(const char *name, int x, int y, int w, int h, int bits);
    int (*CIN_RunCinematic)(int handle);
    void (*CL_WriteAVIVideoFrame)(const byte *buffer, int size);
} refImport_t;
static_assert(sizeof(refImport_t) == 27 * sizeof(void *), "refImport_t has 27 slots");

// Copies the import table, then answers the export table, or NULL (with a message) for any
// version but REF_API_VERSION. No GL work happens here.
refExport_t *GetRefAPI(int apiVersion, const refImport_t *rimp);
