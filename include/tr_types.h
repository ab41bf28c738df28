// Records the renderer shares with the client and the game modules: the GL configuration, render
// entities, scene definitions, polygon vertexes, tag orientations, mark fragments and fonts.
// Their layouts cross into the game modules as raw bytes, so each is held to its size.
#pragma once

#include "shared.h"

typedef int32_t refHandle_t;  // model, skin or shader handle; 0 = none (or the default)

// == GL configuration
typedef enum {
    GLDRV_ICD = 0,         // the system's opengl32 with an installable client driver
    GLDRV_STANDALONE = 1,  // a driver library that is the whole GL
    GLDRV_VOODOO = 2       // a 3Dfx driver library
} glDriverType_t;

typedef enum {
    GLHW_GENERIC = 0,
    GLHW_3DFX_2D3D = 1,  // Voodoo class
    GLHW_RIVA128 = 2,
    GLHW_RAGEPRO = 3,
    GLHW_PERMEDIA2 = 4
} glHardwareType_t;

typedef enum { TC_NONE = 0, TC_S3TC = 1 } textureCompression_t;

#define GLCONFIG_STRING_CHARS 1024
#define GLCONFIG_EXTENSIONS_CHARS 8192

typedef struct {
    char renderer_string[GLCONFIG_STRING_CHARS];
    char vendor_string[GLCONFIG_STRING_CHARS];
    char version_string[GLCONFIG_STRING_CHARS];
    char extensions_string[GLCONFIG_EXTENSIONS_CHARS];
    int32_t maxTextureSize;     // 0 when the driver reports none
    int32_t maxActiveTextures;  // texture units of the multitexture extension
    int32_t colorBits, depthBits, stencilBits;
    int32_t driverType;         // glDriverType_t
    int32_t hardwareType;       // glHardwareType_t
    int32_t deviceSupportsGamma;
    int32_t textureCompression; // textureCompression_t
    int32_t textureEnvAddAvailable;
    int32_t vidWidth, vidHeight;  // 0 while no window exists
    float windowAspect;
    int32_t displayFrequency;   // Hz, 0 when not reported
    int32_t isFullscreen;
    int32_t stereoEnabled;
    int32_t smpActive;          // a render thread runs
} glConfig_t;
static_assert(sizeof(glConfig_t) == 11332, "glConfig_t is shared with game modules");
static_assert(offsetof(glConfig_t, maxTextureSize) == 11264, "glConfig_t layout");
static_assert(offsetof(glConfig_t, windowAspect) == 11312, "glConfig_t layout");
static_assert(offsetof(glConfig_t, smpActive) == 11328, "glConfig_t layout");

// == frames
typedef enum { STEREO_CENTER = 0, STEREO_LEFT = 1, STEREO_RIGHT = 2 } stereoFrame_t;

// == render entities
typedef enum {
    RT_MODEL = 0,
    RT_POLY = 1,
    RT_SPRITE = 2,
    RT_BEAM = 3,
    RT_RAIL_CORE = 4,
    RT_RAIL_RINGS = 5,
    RT_LIGHTNING = 6,
    RT_PORTALSURFACE = 7
} refEntityType_t;

#define RF_THIRD_PERSON 0x2      // only in portal and mirror views
#define RF_FIRST_PERSON 0x4      // never in portal and mirror views
#define RF_DEPTHHACK 0x8         // depth range squeezed so it stays in front
#define RF_NOSHADOW 0x40
#define RF_LIGHTING_ORIGIN 0x80  // lit at lightPoint instead of origin
#define RF_SHADOW_PLANE 0x100
#define RF_WRAP_FRAMES 0x200

typedef struct {
    int32_t reType;  // refEntityType_t
    int32_t renderFlags;
    refHandle_t modelHandle;
    vec3_t lightPoint;
    float shadowHeight;
    vec3_t axis[3];  // local axes in world space, one per row
    int32_t scaledAxes;
    vec3_t origin;
    int32_t frame;
    vec3_t endPoint;  // second end of beams, rails and lightning
    int32_t previousFrame;
    float frameBlend;  // 0 draws frame, 1 previousFrame
    int32_t skinIndex;
    refHandle_t skinHandle;
    refHandle_t shaderOverride;
    byte shaderColor[4];
    float shaderCoords[2];
    float shaderTime;
    float radius;
    float rotation;  // degrees
} refEntity_t;
static_assert(sizeof(refEntity_t) == 140, "refEntity_t is shared with game modules");

// == scenes
#define RDF_NOWORLDMODEL 1
#define RDF_HYPERSPACE 4

#define MAX_SCENE_TEXT 8
#define SCENE_TEXT_CHARS 32
#define MAX_MAP_AREA_BYTES 32

typedef struct {
    int32_t x, y, width, height;  // window pixels from the top left
    float fieldOfViewX, fieldOfViewY;  // degrees
    vec3_t viewOrigin;
    vec3_t viewAxis[3];  // forward, left, up
    int32_t time;        // milliseconds
    int32_t sceneFlags;  // RDF_
    byte areamask[MAX_MAP_AREA_BYTES];  // bit n set hides area n
    char text[MAX_SCENE_TEXT][SCENE_TEXT_CHARS];
} sceneDef_t;
static_assert(sizeof(sceneDef_t) == 368, "sceneDef_t is shared with game modules");

typedef struct {
    vec3_t xyz;
    float st[2];
    byte modulate[4];
} polyVertex_t;
static_assert(sizeof(polyVertex_t) == 24, "polyVertex_t is shared with game modules");

typedef struct {
    vec3_t origin;
    vec3_t axis[3];
} orientation_t;
static_assert(sizeof(orientation_t) == 48, "orientation_t is shared with game modules");

typedef struct {
    int32_t firstPoint;  // into the caller's point buffer
    int32_t numPoints;
} decalFragment_t;
static_assert(sizeof(decalFragment_t) == 8, "decalFragment_t is shared with game modules");

// == fonts
#define GLYPHS_PER_FONT 256
#define MAX_FONT_NAME 64
#define MAX_GLYPH_SHADER_NAME 32

typedef struct {
    int32_t height, top, bottom, pitch;
    int32_t advance;  // horizontal advance in pixels
    int32_t imageWidth, imageHeight;
    float s, t, s2, t2;
    refHandle_t shaderHandle;
    char shaderName[MAX_GLYPH_SHADER_NAME];
} glyphRecord_t;
static_assert(sizeof(glyphRecord_t) == 80, "glyphRecord_t is the font file's layout");

typedef struct {
    glyphRecord_t glyphs[GLYPHS_PER_FONT];
    float pointScale;
    char name[MAX_FONT_NAME];
} fontRecord_t;
static_assert(sizeof(fontRecord_t) == 20548, "fontRecord_t is the font file's layout");
