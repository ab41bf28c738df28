// Types, limits and helpers shared by every subsystem and with the game modules: the plain records
// that cross those boundaries and the string, info-string, parsing and vector helpers.
// Engine-only services live in common/common.h.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__GNUC__)
#define V_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#define V_NORETURN __attribute__((noreturn))
#define V_INLINE inline __attribute__((always_inline))  // hot paths: folded into each caller
#define V_NOINLINE __attribute__((noinline))            // their rare cases, kept out of the way
#define V_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define V_PREFETCH(p) __builtin_prefetch(p)  // memory about to be read
#else
#define V_PRINTF(fmt, args)
#define V_NORETURN
#define V_INLINE inline
#define V_NOINLINE
#define V_UNLIKELY(x) (x)
#define V_PREFETCH(p) ((void)(p))
#endif

typedef unsigned char byte;

// == limits
#define MAX_STRING_CHARS 1024   // longest command line, console line or cvar text
#define MAX_STRING_TOKENS 1024  // tokens of one command line
#define MAX_TOKEN_CHARS 1024    // one token of the text parser
#define MAX_INFO_STRING 1024    // normal info string, terminator included
#define BIG_INFO_STRING 8192    // big info string, terminator included
#define MAX_INFO_KEY 1024
#define MAX_INFO_VALUE 1024
#define MAX_VPATH 64            // virtual file names
#define MAX_OSPATH 256          // operating-system paths
#define MAX_CVAR_VALUE_STRING 256

// == floats as the 32-bit words they travel in (game module arguments, delta-coded fields)
static inline float V_WordFloat(int32_t w) {
    float f;
    memcpy(&f, &w, sizeof(f));
    return f;
}
static inline int32_t V_FloatWord(float f) {
    int32_t w;
    memcpy(&w, &f, sizeof(w));
    return w;
}

// == error levels
typedef enum {
    ERR_FATAL = 0,             // ends the program
    ERR_DROP = 1,              // ends the current game, unwinds to the frame
    ERR_SERVERDISCONNECT = 2,  // disconnects the client, the server keeps running
    ERR_DISCONNECT = 3         // the same, com_errorMessage unchanged
} errorParm_t;

// == command buffer
typedef enum { EXEC_NOW = 0, EXEC_INSERT = 1, EXEC_APPEND = 2 } cbufExec_t;

typedef void (*xcommand_t)(void);

// == files
typedef int32_t fileHandle_t;  // 1..63 into the file system's table, 0 = none

// == console variables
#define CVAR_ARCHIVE 1
#define CVAR_USERINFO 2
#define CVAR_SERVERINFO 4
#define CVAR_SYSTEMINFO 8
#define CVAR_INIT 16
#define CVAR_LATCH 32
#define CVAR_ROM 64
#define CVAR_USER_CREATED 128
#define CVAR_TEMP 256
#define CVAR_CHEAT 512
#define CVAR_NORESTART 1024
#define CVAR_SERVER_CREATED 2048

typedef struct cvar_s {
    char *name;           // small-zone copy; NULL once deleted by cvar_restart
    char *string;
    char *defaultString;
    char *pendingString;  // latched value of a CVAR_LATCH cvar, or NULL
    int32_t flags;
    int32_t modified;     // set on every change, cleared by the consumer
    int32_t changeCount;  // 1 at creation, +1 per change
    float value;
    int32_t integer;
    struct cvar_s *next;          // all cvars, newest first
    struct cvar_s *nextInBucket;  // hash chain
} cvar_t;

// A game module's mirror of one cvar, in module memory: the layout is part of the module interface.
typedef struct {
    int32_t handle;  // slot index of the cvar
    int32_t changeCount;
    float value;
    int32_t integer;
    char string[MAX_CVAR_VALUE_STRING];
} vmCvar_t;
static_assert(sizeof(vmCvar_t) == 272, "vmCvar_t is shared with game modules");

// == strings
void V_strncpyz(char *dest, const char *src, int destsize);
void V_strcat(char *dest, int size, const char *src);
int V_stricmpn(const char *s1, const char *s2, int n);
int V_stricmp(const char *s1, const char *s2);
int V_strncmp(const char *s1, const char *s2, int n);
char *V_strlwr(char *s);
char *V_strupr(char *s);
char *V_strrchr(const char *s, char c);
int V_PrintStrlen(const char *s);
char *V_CleanStr(char *s);
void Com_sprintf(char *dest, int size, const char *fmt, ...) V_PRINTF(3, 4);
char *va(const char *fmt, ...) V_PRINTF(1, 2);  // static, main thread: valid for one more call
void Com_TruncateLongString(char *buffer, const char *s);  // buffer holds 64 bytes
const char *Com_StringContains(const char *str1, const char *str2, int casesensitive);
bool Com_Filter(const char *filter, const char *name, int casesensitive);
bool Com_FilterPath(const char *filter, const char *name, int casesensitive);
int Com_HashKey(const char *string, int maxlen);
const char *Com_SkipPath(const char *pathname);
void Com_StripExtension(const char *in, char *out, int destsize);
void Com_DefaultExtension(char *path, int maxSize, const char *extension);
bool Com_CharIsOneOfCharset(char c, const char *set);
const char *Com_SkipCharset(const char *s, const char *sep);
const char *Com_SkipTokens(const char *s, int numTokens, const char *sep);

typedef struct {
    int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
} vtime_t;  // calendar record handed to game modules
static_assert(sizeof(vtime_t) == 36, "vtime_t is shared with game modules");
int32_t Com_RealTime(vtime_t *qtime);
float Com_Clamp(float min, float max, float value);
int16_t ShortSwap(int16_t l);

// == info strings
const char *Info_ValueForKey(const char *s, const char *key);  // static, main thread: one more call
void Info_NextPair(const char **s, char *key, char *value);  // key and value hold BIG_INFO_STRING
void Info_RemoveKey(char *s, const char *key);  // the first pair of exactly that key
void Info_RemoveKey_Big(char *s, const char *key);
// Every pair whose key is key in any case, as Info_ValueForKey finds them: before a key of the
// engine's own is set, so that no spelling of the sender's is read in its place.
void Info_RemoveKeyAnyCase(char *s, const char *key);
void Info_SetValueForKey(char *s, const char *key, const char *value);
void Info_SetValueForKey_Big(char *s, const char *key, const char *value);

// == text parsing
char *Com_ParseExt(const char **data_p, bool allowLineBreaks);  // static token, main thread
char *Com_Parse(const char **data_p);
int Com_Compress(char *data_p);
void Com_SkipBracedSection(const char **program);
void Com_SkipRestOfLine(const char **data);

// == vector and angle math
typedef float vec_t;
typedef vec_t vec2_t[2];
typedef vec_t vec3_t[3];
typedef vec_t vec4_t[4];
typedef vec_t vec5_t[5];

#define PITCH 0
#define YAW 1
#define ROLL 2

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

extern vec3_t vec3_origin;
extern vec3_t axisDefault[3];

#define DotProduct(x, y) ((x)[0] * (y)[0] + (x)[1] * (y)[1] + (x)[2] * (y)[2])
#define VectorSubtract(a, b, c) ((c)[0] = (a)[0] - (b)[0], (c)[1] = (a)[1] - (b)[1], (c)[2] = (a)[2] - (b)[2])
#define VectorAdd(a, b, c) ((c)[0] = (a)[0] + (b)[0], (c)[1] = (a)[1] + (b)[1], (c)[2] = (a)[2] + (b)[2])
#define VectorCopy(a, b) ((b)[0] = (a)[0], (b)[1] = (a)[1], (b)[2] = (a)[2])
#define VectorScale(v, s, o) ((o)[0] = (v)[0] * (s), (o)[1] = (v)[1] * (s), (o)[2] = (v)[2] * (s))
#define VectorMA(v, s, b, o) ((o)[0] = (v)[0] + (b)[0] * (s), (o)[1] = (v)[1] + (b)[1] * (s), (o)[2] = (v)[2] + (b)[2] * (s))
#define VectorClear(a) ((a)[0] = (a)[1] = (a)[2] = 0)
#define VectorNegate(a, b) ((b)[0] = -(a)[0], (b)[1] = -(a)[1], (b)[2] = -(a)[2])
#define VectorSet(v, x, y, z) ((v)[0] = (x), (v)[1] = (y), (v)[2] = (z))

vec_t VectorLength(const vec3_t v);
vec_t VectorLengthSquared(const vec3_t v);
vec_t Distance(const vec3_t p1, const vec3_t p2);
vec_t DistanceSquared(const vec3_t p1, const vec3_t p2);
void CrossProduct(const vec3_t v1, const vec3_t v2, vec3_t cross);
vec_t VectorNormalize(vec3_t v);
vec_t VectorNormalize2(const vec3_t v, vec3_t out);
void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal);
void PerpendicularVector(vec3_t dst, const vec3_t src);
void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up);
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees);
void VectorRotate(const vec3_t in, const vec3_t matrix[3], vec3_t out);
void MatrixMultiply(const float in1[3][3], const float in2[3][3], float out[3][3]);
void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
void VectorToAngles(const vec3_t value1, vec3_t angles);
void AxisClear(vec3_t axis[3]);
void AxisCopy(const vec3_t in[3], vec3_t out[3]);

// Plane as the collision model, renderer and bot library share it.
typedef struct {
    vec3_t normal;
    float dist;
    byte type;      // axial type of the normal
    byte signbits;  // bit i set when normal[i] < 0
    byte pad[2];
} plane_t;
static_assert(sizeof(plane_t) == 20, "plane_t is shared with game modules");

// Names a collision model: 0 the world, then the inline models, then the two temporary shapes.
typedef int32_t clipHandle_t;
#define CAPSULE_MODEL_HANDLE 254
#define BOX_MODEL_HANDLE 255

// Content bits of brushes and patches, named after the shader keywords that set them; the
// collision model itself makes only CONTENTS_BODY (the temporary box and capsule hits).
#define CONTENTS_SOLID 0x1
#define CONTENTS_LAVA 0x8
#define CONTENTS_SLIME 0x10
#define CONTENTS_WATER 0x20
#define CONTENTS_FOG 0x40
#define CONTENTS_AREAPORTAL 0x8000
#define CONTENTS_PLAYERCLIP 0x10000
#define CONTENTS_MONSTERCLIP 0x20000
#define CONTENTS_CLUSTERPORTAL 0x100000
#define CONTENTS_DONOTENTER 0x200000
#define CONTENTS_ORIGIN 0x1000000
#define CONTENTS_BODY 0x2000000  // what the temporary box and capsule are made of
#define CONTENTS_DETAIL 0x8000000
#define CONTENTS_STRUCTURAL 0x10000000
#define CONTENTS_TRANS 0x20000000
#define CONTENTS_NODROP 0x80000000

// Surface bits of brush sides and patches.
#define SURF_NODAMAGE 0x1
#define SURF_SLICK 0x2
#define SURF_SKY 0x4
#define SURF_LADDER 0x8
#define SURF_NOIMPACT 0x10
#define SURF_NOMARKS 0x20
#define SURF_FLESH 0x40
#define SURF_NODRAW 0x80
#define SURF_HINT 0x100
#define SURF_NOLIGHTMAP 0x400
#define SURF_POINTLIGHT 0x800
#define SURF_METALSTEPS 0x1000
#define SURF_NOSTEPS 0x2000
#define SURF_NONSOLID 0x4000
#define SURF_LIGHTFILTER 0x8000
#define SURF_ALPHASHADOW 0x10000
#define SURF_NODLIGHT 0x20000
#define SURF_DUST 0x40000

// What a trace found; the layout crosses into the game modules.
typedef struct {
    int32_t allsolid;    // the whole sweep lies in solid; fraction is then 0
    int32_t startsolid;  // the start position is in solid
    float fraction;      // 0..1 of the way that is free, 1 when nothing was hit
    vec3_t endpos;
    plane_t plane;       // the surface hit, its normal pointing out of the obstacle
    int32_t surfaceFlags;
    int32_t contents;    // of the brush or patch hit or entered
    int32_t entityNum;   // 0 from the collision model; the server fills it in
} trace_t;
static_assert(sizeof(trace_t) == 56, "trace_t is shared with game modules");

void SetPlaneSignbits(plane_t *out);
int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const plane_t *plane);
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs);
void ClearBounds(vec3_t mins, vec3_t maxs);
void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs);
bool PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c);
float V_rsqrt(float number);
float V_fabs(float f);
float V_acos(float c);
int ClampChar(int i);
uint32_t ColorBytes4(float r, float g, float b, float a);

// == colour codes in text: '^' and a character other than 0 and '^' select entry (character & 7)
// of the colour table: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 cyan, 6 magenta, 7 white
#define COLOR_ESCAPE '^'
#define COLOR_WHITE_INDEX 7
#define V_IsColorString(p) ((p)[0] == COLOR_ESCAPE && (p)[1] && (p)[1] != COLOR_ESCAPE)
#define V_ColorIndex(c) ((c) & 7)
extern const vec4_t g_color_table[8];
float V_random(int *seed);
