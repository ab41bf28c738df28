// The renderer's own records: front-end state (tr), back-end state (backEnd), the GL state cache
// (glState), the GL configuration, images, shaders as far as the back end draws them, the
// tessellator, the render command records and the console variables. Also the platform's GL side
// (GLimp_, in qgl.h) as the renderer calls it. Private to renderer/ and the platform's GL code.
#pragma once

#include "qgl.h"
#include "tr_public.h"

// == limits
#define MAX_DRAWIMAGES 2048     // images in the table, named in the full-table error
#define IMAGE_HASH_SIZE 1024
#define NUM_SCRATCH_IMAGES 32
#define MAX_SHADERS 16384
#define MAX_SHADER_STAGES 8
#define FUNCTABLE_SIZE 1024     // entries of each wave table
#define FOG_TABLE_SIZE 256
#define MAX_RENDER_COMMANDS 0x40000  // bytes of one frame's command list
#define SHADER_MAX_VERTEXES 1000
#define SHADER_MAX_INDEXES 6000
#define MIN_POLYS 600           // r_maxpolys is raised to this
#define MIN_POLYVERTS 3000      // and r_maxpolyverts to this
#define NUM_VIDEO_MODES 12

// == the renderer's copy of the engine services
extern refImport_t ri;

// == images
typedef struct image_s {
    char name[MAX_VPATH];  // at most 63 characters
    int width, height;     // of the source picture
    int texWidth, texHeight;  // of mip level 0 as uploaded
    int glName;            // GL texture name: 1024 + index in the table
    int lastUsedFrame;     // tr.frameNumber at the last bind
    int glFormat;          // GL internal format (or 3 and 4 for plain components)
    int unit;              // 1 for lightmaps with multitexture, else 0
    int hasMipmaps;
    int picmipAllowed;
    int wrapMode;          // GL_REPEAT or GL_CLAMP
    struct image_s *hashNext;  // same hash bucket, newest first
} image_t;

// == GL state word bits
#define GLS_SRCBLEND_ZERO 0x00000001
#define GLS_SRCBLEND_ONE 0x00000002
#define GLS_SRCBLEND_DST_COLOR 0x00000003
#define GLS_SRCBLEND_ONE_MINUS_DST_COLOR 0x00000004
#define GLS_SRCBLEND_SRC_ALPHA 0x00000005
#define GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA 0x00000006
#define GLS_SRCBLEND_DST_ALPHA 0x00000007
#define GLS_SRCBLEND_ONE_MINUS_DST_ALPHA 0x00000008
#define GLS_SRCBLEND_ALPHA_SATURATE 0x00000009
#define GLS_SRCBLEND_BITS 0x0000000f

#define GLS_DSTBLEND_ZERO 0x00000010
#define GLS_DSTBLEND_ONE 0x00000020
#define GLS_DSTBLEND_SRC_COLOR 0x00000030
#define GLS_DSTBLEND_ONE_MINUS_SRC_COLOR 0x00000040
#define GLS_DSTBLEND_SRC_ALPHA 0x00000050
#define GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA 0x00000060
#define GLS_DSTBLEND_DST_ALPHA 0x00000070
#define GLS_DSTBLEND_ONE_MINUS_DST_ALPHA 0x00000080
#define GLS_DSTBLEND_BITS 0x000000f0

#define GLS_DEPTHMASK_TRUE 0x00000100
#define GLS_POLYMODE_LINE 0x00001000
#define GLS_DEPTHTEST_DISABLE 0x00010000
#define GLS_DEPTHFUNC_EQUAL 0x00020000

#define GLS_ATEST_GT_0 0x10000000
#define GLS_ATEST_LT_80 0x20000000
#define GLS_ATEST_GE_80 0x40000000
#define GLS_ATEST_BITS 0x70000000

#define GLS_DEFAULT GLS_DEPTHMASK_TRUE

typedef enum { CT_FRONT_SIDED = 0, CT_BACK_SIDED = 1, CT_TWO_SIDED = 2 } cullType_t;

// The GL state cache: valid while the context is unchanged; GLimp_Shutdown clears it.
typedef struct {
    int currenttextures[2];  // texture bound on unit 0 and 1
    int currenttmu;          // 0 or 1
    int finishCalled;        // glFinish already ran this frame
    int texEnv[2];           // texture environment of unit 0 and 1
    int faceCulling;         // cullType_t, -1 = not yet set
    uint32_t glStateBits;
} glstate_t;

// Texture filtering state the platform's extension probe writes and the texture upload reads.
typedef struct {
    int textureFilterAnisotropic;  // GL_EXT_texture_filter_anisotropic in use
    int maxAnisotropy;             // the driver's maximum, 0 when unknown
} glExtConfig_t;

extern glConfig_t glConfig;
extern glstate_t glState;
extern glExtConfig_t glExt;

// == shaders, as far as the back end draws them
typedef struct {
    int active;
    image_t *image;
    uint32_t stateBits;  // GLS_
} shaderStage_t;

typedef struct shader_s {
    char name[MAX_VPATH];
    int lightmapIndex;
    int index;            // the handle
    int defaultShader;    // made up because nothing defined it
    int entityMergable;
    float timeOffset;     // seconds
    int numStages;
    shaderStage_t *stages[MAX_SHADER_STAGES];
    struct shader_s *remappedShader;
    struct shader_s *next;  // name hash chain
} shader_t;

// == the tessellator: the back end's single batch
typedef struct {
    alignas(16) uint32_t indexes[SHADER_MAX_INDEXES];
    alignas(16) float xyz[SHADER_MAX_VERTEXES][4];
    alignas(16) float normal[SHADER_MAX_VERTEXES][4];
    alignas(16) float texCoords[SHADER_MAX_VERTEXES][2][2];
    alignas(16) byte vertexColors[SHADER_MAX_VERTEXES][4];
    alignas(16) int vertexDlightBits[SHADER_MAX_VERTEXES];
    alignas(16) byte constantColor255[SHADER_MAX_VERTEXES][4];
    shader_t *shader;
    float shaderTime;
    int fogNum;
    int dlightBits;
    int numIndexes;
    int numVertexes;
} shaderCommands_t;

extern shaderCommands_t tess;

// == render commands
typedef enum {
    RC_END_OF_LIST = 0,
    RC_SET_COLOR = 1,
    RC_STRETCH_PIC = 2,
    RC_DRAW_SURFS = 3,
    RC_DRAW_BUFFER = 4,
    RC_SWAP_BUFFERS = 5,
    RC_SCREENSHOT = 6,
    RC_VIDEOFRAME = 7
} renderCommand_t;

typedef struct {
    byte cmds[MAX_RENDER_COMMANDS];
    int used;  // bytes taken; 4 always stay free for the end marker
} renderCommandList_t;

typedef struct {
    int commandId;
    float color[4];
} setColorCommand_t;

typedef struct {
    int commandId;
    shader_t *shader;
    float x, y, w, h;  // screen pixels
    float s1, t1, s2, t2;
} stretchPicCommand_t;

typedef struct {
    int commandId;
    int buffer;  // GL_BACK_LEFT, GL_BACK_RIGHT, GL_FRONT or GL_BACK
} drawBufferCommand_t;

typedef struct {
    int commandId;
} swapBuffersCommand_t;

typedef struct {
    int commandId;
    int x, y, width, height;
    char *fileName;
    int jpeg;
} screenshotCommand_t;

typedef struct {
    int commandId;
    int width, height;
    byte *captureBuffer;
    byte *encodeBuffer;
    int motionJpeg;
} videoFrameCommand_t;

// A polygon of a scene, its vertexes in the frame's poly-vertex array.
typedef struct {
    int surfaceType;
    refHandle_t hShader;
    int fogIndex;
    int numVerts;
    polyVertex_t *verts;
} srfPoly_t;

// One frame of data that the front end writes and the back end reads; the poly records and
// vertexes lie behind it in the same hunk block.
typedef struct {
    srfPoly_t *polys;
    polyVertex_t *polyVerts;
    renderCommandList_t commands;
} backEndData_t;

extern backEndData_t *backEndData[2];  // the second only with r_smp
extern volatile int renderThreadActive;

// == back-end state
typedef struct {
    int c_surfaces, c_shaders, c_vertexes, c_indexes, c_totalIndexes;
    float c_overDraw;
    int c_dlightVertexes, c_dlightIndexes;
    int c_flareAdds, c_flareTests, c_flareRenders;
    int msec;  // back-end milliseconds of the last list
} backEndCounters_t;

// The parts of the scene record the back end reads so far.
typedef struct {
    int time;         // milliseconds
    float floatTime;  // seconds
    int rdflags;      // RDF_
} trRefdef_t;

// The parts of the view record the back end reads so far.
typedef struct {
    int mirrored;  // culling swaps front and back
} trViewParms_t;

typedef struct {
    int smpFrame;
    trRefdef_t refdef;
    trViewParms_t viewParms;
    backEndCounters_t pc;
    int projection2D;
    byte color2D[4];
    int doneBloom;
    int doneSurfaces;
} backEndState_t;

extern backEndState_t backEnd;

// == front-end state
typedef struct {
    int c_sphere_cull_patch_in, c_sphere_cull_patch_clip, c_sphere_cull_patch_out;
    int c_box_cull_patch_in, c_box_cull_patch_clip, c_box_cull_patch_out;
    int c_sphere_cull_md3_in, c_sphere_cull_md3_clip, c_sphere_cull_md3_out;
    int c_box_cull_md3_in, c_box_cull_md3_clip, c_box_cull_md3_out;
    int c_leafs;
    int c_dlightSurfaces, c_dlightSurfacesCulled;
} frontEndCounters_t;

typedef struct {
    int registered;      // between RE_BeginRegistration and RE_Shutdown
    int smpFrame;        // the frame the front end fills
    int frameNumber;
    int frameSceneNum;
    int viewCluster;
    float viewZFar;      // far plane of the current view
    int frontEndMsec;
    frontEndCounters_t pc;

    image_t *imgDefault;
    image_t *imgWhite;
    image_t *imgIdentityLight;
    image_t *imgScratch[NUM_SCRATCH_IMAGES];
    image_t *imgDlight;
    image_t *imgFog;

    shader_t *defaultShader;

    int overbrightShift;    // overbright bits in use, 0..2
    float identityLight;    // 1 / 2^overbrightBits
    int identityLightByte;  // 255 * identityLight, truncated

    char worldBaseName[MAX_VPATH];  // the loaded map's name without folder or extension, "" without one

    image_t *imageTable[MAX_DRAWIMAGES];
    int imageCount;

    shader_t *shaders[MAX_SHADERS];
    int numShaders;

    float sinTable[FUNCTABLE_SIZE];
    float squareTable[FUNCTABLE_SIZE];
    float triangleTable[FUNCTABLE_SIZE];
    float sawToothTable[FUNCTABLE_SIZE];
    float inverseSawToothTable[FUNCTABLE_SIZE];
    float fogTable[FOG_TABLE_SIZE];
} trGlobals_t;

extern trGlobals_t tr;
extern int max_polys, max_polyverts;

// == console variables
extern cvar_t *r_glDriver, *r_allowExtensions, *r_ext_compressed_textures, *r_ext_gamma_control,
    *r_ext_multitexture, *r_ext_compiled_vertex_array, *r_ext_texture_env_add,
    *r_ext_texture_filter_anisotropic, *r_ext_max_anisotropy, *r_picmip, *r_roundImagesDown,
    *r_detailtextures, *r_texturebits, *r_colorbits, *r_stereo, *r_stencilbits, *r_depthbits,
    *r_overBrightBits, *r_ignorehwgamma, *r_mode, *r_fullscreen, *r_customwidth, *r_customheight,
    *r_customPixelAspect, *r_simpleMipMaps, *r_vertexLight, *r_subdivisions, *r_smp,
    *r_ignoreFastPath;
extern cvar_t *r_colorMipLevels, *r_displayRefresh, *r_mapOverBrightBits, *r_intensity;
extern cvar_t *r_fullbright, *r_singleShader, *r_lodCurveError;
extern cvar_t *r_lodbias, *r_flares, *r_ignoreGLErrors, *r_fastsky, *r_inGameVideo, *r_drawSun,
    *r_dynamiclight, *r_dlightBacks, *r_finish, *r_textureMode, *r_swapInterval, *r_gamma,
    *r_facePlaneCull, *r_railWidth, *r_railCoreWidth, *r_railSegmentLength, *r_primitives,
    *r_GLlibCoolDownMsec;
extern cvar_t *r_znear, *r_ambientScale, *r_directedScale, *r_debugSort, *r_nocurves, *r_drawworld,
    *r_portalOnly, *r_flareSize, *r_flareFade, *r_flareCoeff, *r_showSmp, *r_skipBackEnd,
    *r_measureOverdraw, *r_lodscale, *r_norefresh, *r_drawentities, *r_ignore, *r_nocull, *r_novis,
    *r_showcluster, *r_speeds, *r_verbose, *r_logFile, *r_debugSurface, *r_nobind, *r_showtris,
    *r_showsky, *r_shownormals, *r_clear, *r_offsetfactor, *r_offsetunits, *r_drawBuffer,
    *r_lockpvs, *r_noportals;
extern cvar_t *r_showImages, *r_debuglight;
extern cvar_t *r_uifullscreen, *r_printShaders, *r_saveFontData, *r_lightmap, *r_shadows,
    *r_maxpolys, *r_maxpolyverts;

// == start-up and shutdown (tr_init.cpp)
void R_Init(void);
void R_Register(void);
void R_CheckCvarRange(cvar_t *cv, float minVal, float maxVal, bool shouldBeIntegral);
int R_GetModeInfo(int *width, int *height, float *windowAspect, int mode);
void GL_SetDefaultState(void);
void GL_CheckErrors(void);
void GfxInfo_f(void);
void RE_Shutdown(int destroyWindow);
void RE_BeginRegistration(glConfig_t *glconfigOut);
void RE_EndRegistration(void);

// == command queue (tr_cmds.cpp)
void *R_GetCommandBuffer(int bytes);
void R_IssueRenderCommands(bool runPerformanceCounters);
void R_SyncRenderThread(void);
void R_InitCommandBuffers(void);
void R_ShutdownCommandBuffers(void);
void R_ToggleSmpFrame(void);
void R_PerformanceCounters(void);
void RE_SetColor(const float *rgba);
void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   refHandle_t hShader);
void RE_BeginFrame(int stereoFrame);
void RE_EndFrame(int *frontEndMsec, int *backEndMsec);
void RE_TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, int motionJpeg);

void R_InstallErrorHandOff(void);

// == back end (tr_backend.cpp)
void GL_Bind(image_t *image);
void GL_SelectTexture(int unit);
void GL_Cull(int cullType);
void GL_TexEnv(int env);
void GL_State(uint32_t stateBits);
void RB_SetGL2D(void);
void RB_ShowImages(void);
void RB_ExecuteRenderCommands(const void *data);
void RB_RenderThread(void);
void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, int dirty);
void RE_UploadCinematic(int w, int h, int cols, int rows, const byte *data, int client, int dirty);

// == screenshots and video frames (tr_screenshot.cpp)
#define SCREENSHOT_NAME_CHARS 256  // a screenshot's file name, terminator included
const void *RB_TakeScreenshotCmd(const void *data);
const void *RB_TakeVideoFrameCmd(const void *data);
void R_ScreenShot_f(void);
void R_ScreenShotJPEG_f(void);
void R_LevelShot(void);
void R_ScreenshotFilename(int number, char *fileName);  // fileName holds SCREENSHOT_NAME_CHARS
void R_ScreenshotFilenameJPEG(int number, char *fileName);

// == tessellator, as far as 2-D pictures need it (tr_shade.cpp)
void RB_BeginSurface(shader_t *shader, int fogNum);
void RB_EndSurface(void);
void RB_CheckOverflow(int verts, int indexes);

// == shaders (tr_shader.cpp)
#define LIGHTMAP_2D -4         // 2-D pictures
#define LIGHTMAP_BY_VERTEX -3  // colours from the vertexes
#define LIGHTMAP_WHITEIMAGE -2 // fullbright
#define LIGHTMAP_NONE -1       // lit by dynamic colours
void R_InitShaders(void);
shader_t *R_GetShaderByHandle(refHandle_t hShader);
shader_t *R_FindShader(const char *name, int lightmapIndex, int mipRawImage);
refHandle_t RE_RegisterShader(const char *name);
refHandle_t RE_RegisterShaderNoMip(const char *name);

// == export operations of parts still to come (tr_placeholders.cpp)
refHandle_t RE_RegisterModel(const char *name);
refHandle_t RE_RegisterSkin(const char *name);
void RE_LoadWorldMap(const char *name);
void RE_SetWorldVisData(const byte *vis);
void RE_ClearScene(void);
void RE_AddRefEntityToScene(const refEntity_t *re);
void RE_AddPolyToScene(refHandle_t hShader, int numVerts, const polyVertex_t *verts, int numPolys);
int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b);
void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b);
void RE_RenderScene(const sceneDef_t *fd);
int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, decalFragment_t *fragmentBuffer);
int R_LerpTag(orientation_t *tag, refHandle_t model, int startFrame, int endFrame, float frac, const char *tagName);
void R_ModelBounds(refHandle_t model, vec3_t mins, vec3_t maxs);
void RE_RegisterFont(const char *fontName, int pointSize, fontRecord_t *font);
void R_RemapShader(const char *oldShader, const char *newShader, const char *offsetTime);
int R_GetEntityToken(char *buffer, int size);
int R_inPVS(const vec3_t p1, const vec3_t p2);

// == images (tr_image.cpp)
void R_InitImages(void);
void R_DeleteTextures(void);
image_t *R_FindImageFile(const char *name, int mipmap, int allowPicmip, int glWrapClampMode);
image_t *R_CreateImage(const char *name, const byte *pic, int width, int height, int mipmap,
                       int allowPicmip, int wrapClampMode);
void GL_TextureMode(const char *string);
void R_SetColorMappings(void);
void R_ApplyGammaTable(byte *bytes, int count);
float R_FogFactor(float s, float t);
int R_SumOfUsedImages(void);
void R_ImageList_f(void);
extern byte s_gammatable[256];
extern byte s_intensitytable[256];
