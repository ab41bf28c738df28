// The renderer's own records: front-end state (tr), back-end state (backEnd), the GL state cache
// (glState), the GL configuration, images, shaders and their stages, skins, the tessellator, the
// render command records and the console variables. Also the platform's GL side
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
#define MAX_SKINS 1024
#define MAX_SKIN_SURFACES 32    // surfaces of one skin file that are kept
#define MAX_MOD_KNOWN 1024      // models in the table
#define MAX_FONTS 6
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

// == shaders
#define MAX_SHADER_DEFORMS 3
#define TR_MAX_TEXMODS 4          // texture modifiers of one stage
#define MAX_IMAGE_ANIMATIONS 8    // images of one animMap
#define NUM_TEXTURE_BUNDLES 2
#define MAX_STATES_PER_SHADER 32
#define SHADER_HASH_SIZE 1024     // chains of registered shaders by name
#define MAX_SHADERTEXT_HASH 2048  // buckets of the script-text index
#define MAX_SHADER_FILES 4096     // script files read at start-up
#define FUNCTABLE_MASK (FUNCTABLE_SIZE - 1)
#define FUNCTABLE_SHIFT 10        // log2 of FUNCTABLE_SIZE

typedef enum { GF_NONE, GF_SIN, GF_SQUARE, GF_TRIANGLE, GF_SAWTOOTH, GF_INVERSE_SAWTOOTH, GF_NOISE } genFunc_t;

typedef enum {
    CGEN_BAD,
    CGEN_IDENTITY_LIGHTING,  // the identity light level, alpha too
    CGEN_IDENTITY,           // always white
    CGEN_ENTITY,
    CGEN_ONE_MINUS_ENTITY,
    CGEN_EXACT_VERTEX,       // the vertex colours as they are
    CGEN_VERTEX,             // the vertex colours times the identity light
    CGEN_ONE_MINUS_VERTEX,
    CGEN_WAVEFORM,
    CGEN_LIGHTING_DIFFUSE,
    CGEN_FOG,
    CGEN_CONST
} colorGen_t;

typedef enum {
    AGEN_IDENTITY,
    AGEN_SKIP,
    AGEN_ENTITY,
    AGEN_ONE_MINUS_ENTITY,
    AGEN_VERTEX,
    AGEN_ONE_MINUS_VERTEX,
    AGEN_LIGHTING_SPECULAR,
    AGEN_WAVEFORM,
    AGEN_PORTAL,
    AGEN_CONST
} alphaGen_t;

typedef enum {
    TCGEN_BAD,
    TCGEN_IDENTITY,  // all 0
    TCGEN_LIGHTMAP,
    TCGEN_TEXTURE,
    TCGEN_ENVIRONMENT_MAPPED,
    TCGEN_FOG,
    TCGEN_VECTOR     // from the two vectors of the bundle
} texCoordGen_t;

typedef enum {
    TMOD_NONE,
    TMOD_TRANSFORM,
    TMOD_TURBULENT,
    TMOD_SCROLL,
    TMOD_SCALE,
    TMOD_STRETCH,
    TMOD_ROTATE,
    TMOD_ENTITY_TRANSLATE
} texMod_t;

typedef enum {
    DEFORM_NONE,
    DEFORM_WAVE,
    DEFORM_NORMALS,
    DEFORM_BULGE,
    DEFORM_MOVE,
    DEFORM_PROJECTION_SHADOW,
    DEFORM_AUTOSPRITE,
    DEFORM_AUTOSPRITE2,
    DEFORM_TEXT0,
    DEFORM_TEXT1,
    DEFORM_TEXT2,
    DEFORM_TEXT3,
    DEFORM_TEXT4,
    DEFORM_TEXT5,
    DEFORM_TEXT6,
    DEFORM_TEXT7
} deform_t;

// Sort values are floats: a script may give any number.
typedef enum {
    SS_BAD,
    SS_PORTAL,       // mirrors, portals, viewscreens
    SS_ENVIRONMENT,  // sky box
    SS_OPAQUE,       // opaque
    SS_DECAL,        // scorch marks and the like
    SS_SEE_THROUGH,  // ladders, grates, grills that may have small blended edges
    SS_BANNER,
    SS_FOG,
    SS_UNDERWATER,   // for items that should be drawn in front of the water plane
    SS_BLEND0,       // regular transparency and filters
    SS_BLEND1,       // generally only used for additive type effects
    SS_BLEND2,
    SS_BLEND3,
    SS_BLEND6,
    SS_STENCIL_SHADOW,
    SS_ALMOST_NEAREST,  // gun smoke puffs
    SS_NEAREST          // blood blobs
} shaderSort_t;

typedef enum { ACFF_NONE, ACFF_MODULATE_RGB, ACFF_MODULATE_RGBA, ACFF_MODULATE_ALPHA } acff_t;

typedef enum { FP_NONE, FP_EQUAL, FP_LE } fogPass_t;

typedef struct {
    genFunc_t func;
    float base;
    float amplitude;
    float phase;
    float frequency;
} waveForm_t;

typedef struct {
    texMod_t type;
    waveForm_t wave;       // turb, stretch
    float matrix[2][2];    // transform: s' = s * m00 + t * m10 + t0, t' = s * m01 + t * m11 + t1
    float translate[2];
    float scale[2];        // s, t factors
    float scroll[2];       // s, t units per second
    float rotateSpeed;     // degrees per second
} texModInfo_t;

typedef struct {
    image_t *image[MAX_IMAGE_ANIMATIONS];
    int numImageAnimations;
    float imageAnimationSpeed;  // frames per second
    texCoordGen_t tcGen;
    vec3_t tcGenVectors[2];
    int numTexMods;
    texModInfo_t *texMods;  // numTexMods of them
    int videoMapHandle;
    int isLightmap;
    int vertexLightmap;
    int isVideoMap;
} textureBundle_t;

typedef struct {
    int active;
    textureBundle_t bundle[NUM_TEXTURE_BUNDLES];  // the second only after a multitexture collapse
    waveForm_t rgbWave;
    colorGen_t rgbGen;
    waveForm_t alphaWave;
    alphaGen_t alphaGen;
    byte constantColor[4];  // rgbGen const, alphaGen const
    uint32_t stateBits;     // GLS_
    acff_t adjustColorsForFog;
    int isDetail;
} shaderStage_t;

typedef struct {
    deform_t deformation;
    vec3_t moveVector;
    waveForm_t deformationWave;
    float deformationSpread;
    float bulgeWidth;
    float bulgeHeight;
    float bulgeSpeed;
} deformStage_t;

typedef struct {
    float cloudHeight;
    image_t *outerbox[6], *innerbox[6];  // sides rt, bk, lf, ft, up, dn
} skyParms_t;

typedef struct {
    vec3_t color;
    float depthForOpaque;
} fogParms_t;

typedef struct shader_s {
    char name[MAX_VPATH];  // without extension
    int lightmapIndex;     // a lightmap of the world, or LIGHTMAP_
    int index;             // the handle: place in tr.shaders
    int sortedIndex;       // place in tr.sortedShaders
    float sort;            // shaderSort_t, or any number a script gave
    int defaultShader;     // made up because nothing usable defined it
    int explicitlyDefined; // a script parse succeeded
    int surfaceFlags;      // SURF_
    int contentFlags;      // CONTENTS_
    int entityMergable;    // entities of this shader may share one batch
    int isSky;
    skyParms_t sky;
    fogParms_t fogParms;
    float portalRange;     // alphaGen portal
    int multitextureEnv;   // GL_MODULATE, GL_ADD (or 0) after a multitexture collapse
    cullType_t cullType;
    int polygonOffset;
    int noMipMaps;
    int noPicMip;
    fogPass_t fogPass;
    int needsNormal, needsST1, needsST2, needsColor;
    int numDeforms;
    deformStage_t deforms[MAX_SHADER_DEFORMS];
    int numUnfoggedPasses;
    shaderStage_t *stages[MAX_SHADER_STAGES];
    void (*optimalStageIteratorFunc)(void);
    float clampTime;   // seconds; shader time stops there
    float timeOffset;  // seconds, set by a remap
    // shader-state bookkeeping, kept zero
    int numStates;
    struct shader_s *currentShader;
    struct shader_s *parentShader;
    int currentState;
    int expireTime;
    struct shader_s *remappedShader;  // drawn in place of this one
    int shaderStates[MAX_STATES_PER_SHADER];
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
    struct {
        alignas(16) byte colors[SHADER_MAX_VERTEXES][4];
        alignas(16) float texcoords[NUM_TEXTURE_BUNDLES][SHADER_MAX_VERTEXES][2];
    } svars;  // what a stage draws with: its colours and the coordinates of its two bundles
    alignas(16) byte constantColor255[SHADER_MAX_VERTEXES][4];
    shader_t *shader;  // as drawn: a remapped shader in place of the one asked for
    float shaderTime;  // seconds
    int fogNum;
    int dlightBits;
    int numIndexes;
    int numVertexes;
    int numPasses;  // the shader's unfogged passes
    void (*currentStageIteratorFunc)(void);
    shaderStage_t **xstages;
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

// One draw surface of a view: its sort key and the surface record, whose first word is its type.
// Key, from the top: bit 31 always 0, the shader's sorted index, the entity number, the fog
// number, the dynamic-light bits.
#define MAX_DRAW_SURFACES 0x10000  // one frame's draw surfaces; later ones overwrite the oldest
#define DRAW_SURFACE_MASK (MAX_DRAW_SURFACES - 1)

// An orientation: the world's, an entity's or the viewer's.
typedef struct {
    vec3_t origin;
    vec3_t axis[3];        // forward, left, up
    vec3_t viewerLocal;    // the view origin in this orientation's space
    float modelView[16];   // column-major GL model-view matrix
} viewOrientation_t;

typedef enum { CULL_IN, CULL_CLIP, CULL_OUT } cullResult_t;

typedef struct {
    viewOrientation_t viewer;     // origin and axes of the viewer in the world
    viewOrientation_t worldView;  // the world as the viewer sees it
    vec3_t visOrigin;             // the point whose cluster decides what is visible
    int throughPortal;
    int mirrored;                 // culling swaps front and back
    int frameSceneNum, frameNumber;
    plane_t clipPlane;            // of a portal view
    int viewX, viewY, viewWidth, viewHeight;  // pixels, from the window's bottom left
    float fieldOfViewX, fieldOfViewY;         // degrees
    float projection[16];
    plane_t sidePlanes[4];        // left, right, bottom, top
    vec3_t visibleBounds[2];
    float zFar;
} trViewParms_t;

#define SORT_SHADER_SHIFT 17
#define SORT_SHADER_MASK 0x3fff
#define SORT_ENTITY_SHIFT 7
#define SORT_FOG_SHIFT 2
#define SORT_FOG_MASK 0x1f
typedef struct {
    uint32_t key;
    int *surface;
} drawSurface_t;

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
#define MAX_DLIGHTS 32                    // dynamic lights of one frame
#define MAX_REFENTITIES ENTITYNUM_WORLD   // entities of one frame: the next number is the world's

typedef enum {
    SF_BAD,
    SF_SKIP,  // ignore
    SF_FACE,
    SF_GRID,
    SF_TRIANGLES,
    SF_POLY,
    SF_MD3,
    SF_MD4,
    SF_FLARE,
    SF_ENTITY,  // built from the current entity
    SF_DISPLAY_LIST,
    SF_NUM_SURFACE_TYPES
} surfaceType_t;

// A GL display list drawn as it stands (nothing in the engine builds one; the type keeps its slot).
typedef struct {
    surfaceType_t surfaceType;
    int listNum;
} srfDisplayList_t;

// A scene entity: the module's record and what the renderer works out for it in a frame.
typedef struct {
    refEntity_t e;
    float axisLength;   // of a scaled axis
    int needDlights;    // dynamic lights touch it
    int lightingDone;
    vec3_t lightDirection;  // in the entity's space
    vec3_t ambientLight;    // 0-255
    byte ambientLightBytes[4];
    vec3_t directedLight;
} trRefEntity_t;

typedef struct {
    vec3_t origin;
    vec3_t color;
    float radius;
    vec3_t transformed;  // origin in the space of the orientation being drawn
    int additive;
} dlight_t;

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
    drawSurface_t drawSurfs[MAX_DRAW_SURFACES];
    dlight_t dlights[MAX_DLIGHTS];
    trRefEntity_t entities[MAX_REFENTITIES];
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
// The scene being drawn: the module's definition and the frame lists' slices it covers.
typedef struct {
    int x, y, width, height;
    float fov_x, fov_y;
    vec3_t vieworg;
    vec3_t viewaxis[3];
    int time;         // milliseconds
    float floatTime;  // seconds
    int rdflags;      // RDF_
    byte areamask[MAX_MAP_AREA_BYTES];  // kept from scene to scene
    int areamaskModified;
    char text[MAX_SCENE_TEXT][SCENE_TEXT_CHARS];
    int numEntities;
    trRefEntity_t *entities;
    int numDlights;
    dlight_t *dlights;
    int numPolys;
    srfPoly_t *polys;
    int numDrawSurfs;  // of the frame, counting on past the array
    drawSurface_t *drawSurfs;
} trRefdef_t;

// The parts of the view record the back end reads so far.


typedef struct {
    int commandId;
    trRefdef_t refdef;
    trViewParms_t viewParms;
    drawSurface_t *drawSurfs;
    int numDrawSurfs;
} drawSurfsCommand_t;

typedef struct {
    int smpFrame;
    trRefdef_t refdef;
    trViewParms_t viewParms;
    backEndCounters_t pc;
    int projection2D;
    byte color2D[4];
    int doneBloom;
    int doneSurfaces;
    int skyRenderedThisView;  // a sky batch drew in the current view
    trRefEntity_t *currentEntity;
    trRefEntity_t worldEntity;  // stands for the world
    trRefEntity_t entity2D;     // all zero: the entity of 2-D pictures
    viewOrientation_t orient;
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

// A world's light grid.
typedef struct {
    vec3_t origin;    // of the first sample
    vec3_t scale;     // 1 / the distance between samples, per axis
    int bounds[3];    // samples per axis
    const byte *data; // 8 bytes a sample: ambient rgb, directed rgb, two angles
} lightGrid_t;

#include "tr_world.h"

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
    shader_t *shadowShader;  // marks the stencil-shadow batch
    shader_t *projectionShadowShader;
    shader_t *flareShader;
    shader_t *sunShader;

    int numLightmaps;  // of the loaded world
    image_t **lightmaps;

    vec3_t sunLight;      // colour times intensity, from a script's v3map_sun
    vec3_t sunDirection;

    int overbrightShift;    // overbright bits in use, 0..2
    float identityLight;    // 1 / 2^overbrightBits
    int identityLightByte;  // 255 * identityLight, truncated

    char worldBaseName[MAX_VPATH];  // the loaded map's name without folder or extension, "" without one

    image_t *imageTable[MAX_DRAWIMAGES];
    int imageCount;

    shader_t *shaders[MAX_SHADERS];        // by handle
    shader_t *sortedShaders[MAX_SHADERS];  // by sort, equal sorts in registration order
    int numShaders;

    struct skin_s *skinTable[MAX_SKINS];
    int skinCount;

    struct model_s *models[MAX_MOD_KNOWN];  // 0 is the bad model
    int numModels;
    struct model_s *currentModel;  // of the entity whose surfaces are being added

    float sinTable[FUNCTABLE_SIZE];
    float squareTable[FUNCTABLE_SIZE];
    float triangleTable[FUNCTABLE_SIZE];
    float sawToothTable[FUNCTABLE_SIZE];
    float inverseSawToothTable[FUNCTABLE_SIZE];
    float fogTable[FOG_TABLE_SIZE];

    trRefdef_t refdef;        // the scene being drawn
    int sceneCount;
    trRefEntity_t *currentEntity;
    int currentEntityNum;
    int shiftedEntityNum;     // currentEntityNum << SORT_ENTITY_SHIFT
    const lightGrid_t *lightGrid;  // of the loaded world, NULL without one
    renderWorld_t *world;          // the loaded world, NULL without one
    int worldLoaded;               // a load began in this registration
    const byte *externalVis;       // rows given by RE_SetWorldVisData, used by the next load
    int visCount;                  // marks of the world walk
    trViewParms_t viewParms;  // the view the front end is working on
    viewOrientation_t orient; // the world's or the current entity's
    int viewCount;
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

// == tessellator and the generic stage iterator (tr_shade.cpp)
void RB_BeginSurface(shader_t *shader, int fogNum);
void RB_EndSurface(void);
void RB_CheckOverflow(int verts, int indexes);
void RB_StageIteratorGeneric(void);

// == shader calculations (tr_shade_calc.cpp)
int R_FloatToIntNearest(float f);
int R_FloatToIntTruncated(float f);  // out of range or NaN: INT_MIN, as the processor gives it
float EvalWaveForm(const waveForm_t *wf);
float EvalWaveFormClamped(const waveForm_t *wf);
void RB_CalcWaveColor(const waveForm_t *wf, byte *dstColors);
void RB_CalcWaveAlpha(const waveForm_t *wf, byte *dstColors);
void RB_CalcScaleTexCoords(const float scale[2], float *st);
void RB_CalcScrollTexCoords(const float scrollSpeed[2], float *st);
void RB_CalcTransformTexCoords(const texModInfo_t *tmi, float *st);
void RB_CalcRotateTexCoords(float degsPerSecond, float *st);
void RB_CalcStretchTexCoords(const waveForm_t *wf, float *st);
void RB_CalcTurbulentTexCoords(const waveForm_t *wf, float *st);

// == shaders (tr_shader.cpp, tr_shader_text.cpp, tr_shader_parse.cpp)
#define LIGHTMAP_2D -4         // 2-D pictures
#define LIGHTMAP_BY_VERTEX -3  // colours from the vertexes
#define LIGHTMAP_WHITEIMAGE -2 // fullbright
#define LIGHTMAP_NONE -1       // lit by dynamic colours
// The work shader the parser fills and the finishing step turns into a permanent record, with
// its stages and their texture modifiers; cleared before each shader.
extern shader_t shader;
extern shaderStage_t stages[MAX_SHADER_STAGES];
extern texModInfo_t texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];
void R_InitShaders(void);
shader_t *R_GetShaderByHandle(refHandle_t hShader);
shader_t *R_FindShader(const char *name, int lightmapIndex, int mipRawImage);
shader_t *R_FindShaderByName(const char *name);
refHandle_t RE_RegisterShaderLightMap(const char *name, int lightmapIndex);
refHandle_t RE_RegisterShader(const char *name);
refHandle_t RE_RegisterShaderNoMip(const char *name);
refHandle_t RE_RegisterShaderFromImage(const char *name, int lightmapIndex, image_t *image, int mipRawImage);
void R_RemapShader(const char *oldShader, const char *newShader, const char *offsetTime);
void R_ShaderList_f(void);
int R_ShaderNameHash(const char *name, int size);  // size a power of two; stops at the first '.'
void R_LoadShaderScripts(void);
const char *R_FindShaderInShaderText(const char *shaderName);  // the text just after the name
bool ParseShader(const char **text);

// == skins (tr_skin.cpp)
typedef struct {
    char name[MAX_VPATH];  // surface name, lower case when read from a file
    shader_t *shader;
} skinSurface_t;

typedef struct skin_s {
    char name[MAX_VPATH];
    int surfaceCount;
    skinSurface_t *surfaceList[MAX_SKIN_SURFACES];
} skin_t;

void R_InitSkinTable(void);
refHandle_t RE_RegisterSkin(const char *name);
skin_t *R_GetSkinByHandle(refHandle_t hSkin);
void R_SkinList_f(void);

// == fonts (tr_font.cpp)
void R_FontCacheInit(void);
void R_FontCacheShutdown(void);
void RE_RegisterFont(const char *fontName, int pointSize, fontRecord_t *font);

// == parts still to come (tr_placeholders.cpp): export operations, and the back end's pieces that
// need scenes, worlds or the sky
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
int R_GetEntityToken(char *buffer, int size);
int R_inPVS(const vec3_t p1, const vec3_t p2);
// the sky's cloud layer and iterator, the fast-path iterators, and the generators that read the
// scene (entities, lighting, fog volumes, the view)
void R_SkyCloudCoords(float cloudHeight);
void RB_StageIteratorSky(void);
void RB_StageIteratorVertexLitTexturedUnfogged(void);
void RB_StageIteratorLightmappedMultitexture(void);
void RB_CalcColorFromEntity(byte *dstColors);
void RB_CalcColorFromOneMinusEntity(byte *dstColors);
void RB_CalcAlphaFromEntity(byte *dstColors);
void RB_CalcAlphaFromOneMinusEntity(byte *dstColors);
void RB_CalcDiffuseColor(byte *dstColors);
void RB_CalcSpecularAlpha(byte *dstColors);
void RB_CalcPortalAlpha(byte *dstColors);
void RB_CalcFogColors(byte *dstColors);
void RB_CalcFogTexCoords(float *dstTexCoords);
void RB_CalcEnvironmentTexCoords(float *dstTexCoords);
void RB_CalcEntityTranslateTexCoords(float *dstTexCoords);
void RB_AdjustColorsForFog(const shaderStage_t *stage, byte *dstColors);

// == fog volumes (tr_fog.cpp)
int R_FogNumberForBox(const vec3_t mins, const vec3_t maxs);
void RB_CalcModulateColorsByFog(byte *dstColors);
void RB_FogPass(void);
void RB_DeformTessGeometry(void);

// == views: orientations, culling and draw-surface keys (tr_main.cpp)
uint32_t R_ComposeSort(int sortedIndex, int entityNum, int fogNum, int dlightBits);
void R_DecomposeSort(uint32_t key, int *entityNum, shader_t **shader, int *fogNum, int *dlightBits);
void R_RadixSort(drawSurface_t *source, int size);
int R_CullLocalBox(const vec3_t bounds[2]);
int R_CullPointAndRadius(const vec3_t pt, float radius);
int R_CullLocalSphere(const vec3_t pt, float radius);
void R_PointToWorld(const vec3_t local, vec3_t world);
void R_RotateToWorld(const vec3_t local, vec3_t world);
void R_MatrixMultiply(const float *a, const float *b, float *out);
void R_ViewerOrientation(void);
void R_BuildFrustum(void);
void R_ComputeFarPlane(int sceneFlags);
void R_BuildProjection(int sceneFlags);
void R_PointToClip(const vec3_t point, const float *modelMatrix, const float *projectionMatrix, float eye[4],
                   float clip[4]);
void R_ClipToWindow(const float clip[4], const trViewParms_t *view, float normalized[3], float window[3]);

void R_AddDrawSurf(int *surface, shader_t *shader, int fogIndex, int dlightBits);
void R_RotateForEntity(const trRefEntity_t *ent, const trViewParms_t *viewParms, viewOrientation_t *orient);
int R_EntityFogNumber(const trRefEntity_t *ent);
void R_RenderView(const trViewParms_t *parms);
bool R_MirrorViewBySurface(const drawSurface_t *drawSurf, int entityNum);  // tr_portal.cpp

// == scenes (tr_scene.cpp)
void R_ClearSceneCounts(void);
void R_AddPolygonSurfaces(void);

// == surfaces into the batch (tr_surface.cpp) and the back end's views (tr_backend_view.cpp)
extern void (*rb_surfaceTable[SF_NUM_SURFACE_TYPES])(int *surface);
void RB_AddQuad(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color);
void RB_AddQuadST(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color, float s1, float t1,
                  float s2, float t2);
const void *RB_DrawSurfs(const void *data);
void R_AddDrawSurfCmd(drawSurface_t *drawSurfs, int numDrawSurfs);
// surfaces of the world, which arrive with its loader
void RB_TessFace(int *surface);
void RB_TessGrid(int *surface);
void RB_TessTriangles(int *surface);
void RB_TessDisplayList(int *surface);
// surfaces of models and flares (tr_surface_model.cpp)
void RB_TessMesh(int *surface);
void RB_TessSkeletal(int *surface);
void RB_TessFlare(int *surface);

// == light grid (tr_light.cpp)
void R_SampleLightGrid(const lightGrid_t *grid, const vec3_t point, vec3_t ambient, vec3_t directed,
                       vec3_t lightDir);
void R_TransformDlights(int count, dlight_t *dl, const viewOrientation_t *orient);
void R_LightEntity(const trRefdef_t *refdef, trRefEntity_t *ent);

// == light bloom (tr_bloom.cpp)
typedef struct {
    image_t *image;
    int width, height;   // powers of two
    float readW, readH;  // the part of the image that holds pixels
} bloomImage_t;

typedef struct {
    bloomImage_t effect, screen;
    struct {
        int width, height;  // back-buffer pixels
    } work;
    int started;
} bloomState_t;

extern bloomState_t bloom;
void R_InitBloom(void);
void R_BloomBeginFrame(void);
void R_BloomScreen(void);

// == noise (tr_noise.cpp)
void R_NoiseInit(void);
float R_NoiseGet4f(float x, float y, float z, float t);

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

// == models, model entity surfaces, flares and shadows
refHandle_t RE_RegisterModel(const char *name);
int R_LerpTag(orientation_t *tag, refHandle_t model, int startFrame, int endFrame, float frac, const char *tagName);
void R_ModelBounds(refHandle_t model, vec3_t mins, vec3_t maxs);
#include "tr_model.h"
