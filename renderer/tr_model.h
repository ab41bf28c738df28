// Models: the two model file formats as they lie on disk and in the hunk, the model table's
// records, model entity surfaces, flares and shadows. Private to renderer/; included at the end of
// tr_local.h.
#pragma once

// == triangle-mesh files ("ZRP3"): frames, tags and surfaces; offsets in bytes, little-endian
#define MD3_IDENT (('3' << 24) + ('P' << 16) + ('R' << 8) + 'Z')
#define MD3_VERSION 15
#define MD3_MAX_LODS 3
#define MD3_XYZ_SCALE (1.0f / 64)
// a surface must fit in an empty tessellator batch, whose last slots stay free
#define MD3_MAX_SURFACE_VERTS (SHADER_MAX_VERTEXES - 1)
#define MD3_MAX_SURFACE_TRIANGLES (SHADER_MAX_INDEXES / 3 - 1)

typedef struct {
    vec3_t bounds[2];
    vec3_t localOrigin;
    float radius;
    char name[16];
} md3Frame_t;
static_assert(sizeof(md3Frame_t) == 56, "md3Frame_t is a file record");

typedef struct {
    char name[MAX_VPATH];
    vec3_t origin;
    vec3_t axis[3];
} md3Tag_t;
static_assert(sizeof(md3Tag_t) == 112, "md3Tag_t is a file record");

typedef struct {
    int32_t ident;  // SF_MD3 once loaded
    char name[MAX_VPATH];
    int32_t flags;
    int32_t numFrames;
    int32_t numShaders;
    int32_t numVerts;
    int32_t numTriangles;
    int32_t ofsTriangles;
    int32_t ofsShaders;
    int32_t ofsSt;
    int32_t ofsXyzNormals;
    int32_t ofsEnd;  // the next surface
} md3Surface_t;
static_assert(sizeof(md3Surface_t) == 108, "md3Surface_t is a file record");

typedef struct {
    char name[MAX_VPATH];
    int32_t shaderIndex;  // the handle, written by the loader
} md3Shader_t;
static_assert(sizeof(md3Shader_t) == 68, "md3Shader_t is a file record");

typedef struct {
    int32_t indexes[3];
} md3Triangle_t;
static_assert(sizeof(md3Triangle_t) == 12, "md3Triangle_t is a file record");

typedef struct {
    float st[2];
} md3St_t;
static_assert(sizeof(md3St_t) == 8, "md3St_t is a file record");

typedef struct {
    int16_t xyz[3];   // 1/64 units
    uint16_t normal;  // latitude in the high byte, longitude in the low one, 256ths of a turn
} md3XyzNormal_t;
static_assert(sizeof(md3XyzNormal_t) == 8, "md3XyzNormal_t is a file record");

typedef struct {
    int32_t ident;
    int32_t version;
    char name[MAX_VPATH];
    int32_t flags;
    int32_t numFrames;
    int32_t numTags;
    int32_t numSurfaces;
    int32_t numSkins;
    int32_t ofsFrames;
    int32_t ofsTags;
    int32_t ofsSurfaces;
    int32_t ofsEnd;
} md3Header_t;
static_assert(sizeof(md3Header_t) == 108, "md3Header_t is a file record");

// == skeletal files ("ZRP4"): frames of bone matrices, levels of detail of weighted surfaces
#define MD4_IDENT (('4' << 24) + ('P' << 16) + ('R' << 8) + 'Z')
#define MD4_VERSION 1
#define MD4_MAX_BONES 128

typedef struct {
    float matrix[3][4];  // rows; the fourth column is the translation
} md4Bone_t;
static_assert(sizeof(md4Bone_t) == 48, "md4Bone_t is a file record");

typedef struct {
    vec3_t bounds[2];
    vec3_t localOrigin;
    float radius;
    char name[16];
    md4Bone_t bones[1];  // numBones of them
} md4Frame_t;
#define MD4_FRAME_SIZE(numBones) (56 + 48 * (numBones))
static_assert(sizeof(md4Frame_t) == MD4_FRAME_SIZE(1), "md4Frame_t is a file record");

typedef struct {
    int32_t boneIndex;
    float boneWeight;
    vec3_t offset;
} md4Weight_t;
static_assert(sizeof(md4Weight_t) == 20, "md4Weight_t is a file record");

typedef struct {
    vec3_t normal;
    float texCoords[2];
    int32_t numWeights;
    md4Weight_t weights[1];  // numWeights of them
} md4Vertex_t;
#define MD4_VERTEX_SIZE(numWeights) (24 + 20 * (numWeights))
static_assert(sizeof(md4Vertex_t) == MD4_VERTEX_SIZE(1), "md4Vertex_t is a file record");

typedef struct {
    int32_t indexes[3];
} md4Triangle_t;
static_assert(sizeof(md4Triangle_t) == 12, "md4Triangle_t is a file record");

typedef struct {
    int32_t ident;  // SF_MD4 once loaded
    char name[MAX_VPATH];
    char shader[MAX_VPATH];
    int32_t shaderIndex;  // the handle, written by the loader
    int32_t ofsHeader;    // back to the file's header: minus this surface's place in the file
    int32_t numVerts;
    int32_t ofsVerts;
    int32_t numTriangles;
    int32_t ofsTriangles;
    int32_t numBoneReferences;
    int32_t ofsBoneReferences;
    int32_t ofsEnd;  // the next surface
} md4Surface_t;
static_assert(sizeof(md4Surface_t) == 168, "md4Surface_t is a file record");

typedef struct {
    int32_t numSurfaces;
    int32_t ofsSurfaces;
    int32_t ofsEnd;  // the next level
} md4LOD_t;
static_assert(sizeof(md4LOD_t) == 12, "md4LOD_t is a file record");

typedef struct {
    int32_t ident;
    int32_t version;
    char name[MAX_VPATH];
    int32_t numFrames;
    int32_t numBones;
    int32_t ofsBoneNames;
    int32_t ofsFrames;
    int32_t numLODs;
    int32_t ofsLODs;
    int32_t ofsEnd;
} md4Header_t;
static_assert(sizeof(md4Header_t) == 100, "md4Header_t is a file record");

// == the model table
typedef enum { MOD_BAD, MOD_BRUSH, MOD_MESH, MOD_MD4 } modType_t;

typedef struct model_s {
    char name[MAX_VPATH];
    modType_t type;
    int index;     // its handle
    int dataSize;  // bytes of file data kept, for the listing
    struct bmodel_s *bmodel;           // a world's inline model
    md3Header_t *md3[MD3_MAX_LODS];    // level 0 the most detailed
    md4Header_t *md4;
    int numLods;
} model_t;

void R_ModelInit(void);
model_t *R_GetModelByHandle(refHandle_t index);
model_t *R_AllocModel(void);
int R_LoadMD3(model_t *mod, int lod, void *buffer, int length, const char *name);
int R_LoadMD4(model_t *mod, void *buffer, int length, const char *name);
void R_Modellist_f(void);

// == model entity surfaces (tr_mesh.cpp)
void R_AddMD3Surfaces(trRefEntity_t *ent);
void R_AddSkeletalSurfaces(trRefEntity_t *ent);
int R_MeshModelLod(const trRefEntity_t *ent);
float R_ProjectedRadius(float r, const vec3_t location);

// == flares (tr_flares.cpp)
#define MAX_FLARES 128

// A map's flare point (SF_FLARE).
typedef struct {
    int surfaceType;
    vec3_t origin;
    vec3_t normal;
    vec3_t color;
} flareSurface_t;

void R_ResetFlares(void);
void RB_RecordFlare(const void *surface, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal);
void RB_RenderFlares(void);

// == shadows (tr_shadows.cpp)
void RB_ShadowTessEnd(void);
void RB_ShadowFinish(void);
void RB_PlanarShadowDeform(void);
