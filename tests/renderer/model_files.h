// Model files as the tests write them: the triangle-mesh format ("ZRP3", version 15) and the
// skeletal one ("ZRP4", version 1), written field by field as the formats lay them out (the
// renderer's own records are not used), and a cube in both. Shared by the host tests, the tests
// on the real platform, the fuzz targets' seeds and the benchmark.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> modelBytes_t;

static inline void MF_Put32(modelBytes_t &b, int32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}
static inline void MF_PutFloat(modelBytes_t &b, float f) {
    int32_t v;
    memcpy(&v, &f, 4);
    MF_Put32(b, v);
}
static inline void MF_Put16(modelBytes_t &b, int v) {
    b.push_back((uint8_t)(v & 0xff));
    b.push_back((uint8_t)((v >> 8) & 0xff));
}
static inline void MF_PutName(modelBytes_t &b, const std::string &name, size_t size) {
    for (size_t i = 0; i < size; i++) b.push_back(i < name.size() ? (uint8_t)name[i] : 0);
}
static inline int32_t MF_Get32(const modelBytes_t &b, size_t ofs) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)b[ofs + i] << (8 * i);
    return (int32_t)v;
}
static inline void MF_Set32(modelBytes_t &b, size_t ofs, int32_t v) {
    for (int i = 0; i < 4; i++) b[ofs + i] = (uint8_t)((uint32_t)v >> (8 * i));
}

// == triangle mesh
typedef struct {
    float mins[3], maxs[3], origin[3], radius;
    std::string name;
} mfFrame_t;

typedef struct {
    std::string name;
    float origin[3];
    float axis[3][3];
} mfTag_t;

typedef struct {
    std::string name;
    std::vector<std::string> shaders;
    int numVerts;
    std::vector<int> triangles;     // 3 a triangle
    std::vector<float> st;          // 2 a vertex
    std::vector<float> xyz;         // 3 a vertex, every frame's in turn
    std::vector<uint16_t> normals;  // 1 a vertex, every frame's in turn
} mfSurface_t;

typedef struct {
    std::string name;
    std::vector<mfFrame_t> frames;
    int numTags;
    std::vector<mfTag_t> tags;  // numTags of frame 0, then of frame 1, ...
    std::vector<mfSurface_t> surfaces;
} mfMesh_t;

// Header (108 bytes), frames (56 each), tags (112 each), then each surface: header (108), shaders
// (68 each), triangles (12 each), coordinates (8 a vertex), vertexes (8 a vertex a frame).
static inline modelBytes_t MF_WriteMesh(const mfMesh_t &m) {
    int numFrames = (int)m.frames.size();
    int ofsFrames = 108, ofsTags = ofsFrames + 56 * numFrames;
    int ofsSurfaces = ofsTags + 112 * (int)m.tags.size();
    modelBytes_t surfaces;
    for (const mfSurface_t &s : m.surfaces) {
        int ofsShaders = 108, ofsTris = ofsShaders + 68 * (int)s.shaders.size();
        int ofsSt = ofsTris + 4 * (int)s.triangles.size(), ofsXyz = ofsSt + 8 * s.numVerts;
        int ofsEnd = ofsXyz + 8 * s.numVerts * numFrames;
        modelBytes_t b;
        b.insert(b.end(), {'Z', 'R', 'P', '3'});
        MF_PutName(b, s.name, 64);
        MF_Put32(b, 0);
        MF_Put32(b, numFrames);
        MF_Put32(b, (int)s.shaders.size());
        MF_Put32(b, s.numVerts);
        MF_Put32(b, (int)s.triangles.size() / 3);
        for (int v : {ofsTris, ofsShaders, ofsSt, ofsXyz, ofsEnd}) MF_Put32(b, v);
        for (const std::string &sh : s.shaders) {
            MF_PutName(b, sh, 64);
            MF_Put32(b, 0);
        }
        for (int t : s.triangles) MF_Put32(b, t);
        for (int i = 0; i < 2 * s.numVerts; i++) MF_PutFloat(b, i < (int)s.st.size() ? s.st[i] : 0);
        for (int i = 0; i < s.numVerts * numFrames; i++) {
            for (int j = 0; j < 3; j++) MF_Put16(b, (int)lrintf(s.xyz[i * 3 + j] * 64));
            MF_Put16(b, i < (int)s.normals.size() ? s.normals[i] : 0);
        }
        surfaces.insert(surfaces.end(), b.begin(), b.end());
    }
    modelBytes_t b;
    b.insert(b.end(), {'Z', 'R', 'P', '3'});
    MF_Put32(b, 15);
    MF_PutName(b, m.name, 64);
    MF_Put32(b, 0);
    MF_Put32(b, numFrames);
    MF_Put32(b, m.numTags);
    MF_Put32(b, (int)m.surfaces.size());
    MF_Put32(b, 0);
    for (int v : {ofsFrames, ofsTags, ofsSurfaces, ofsSurfaces + (int)surfaces.size()}) MF_Put32(b, v);
    for (const mfFrame_t &f : m.frames) {
        for (float v : f.mins) MF_PutFloat(b, v);
        for (float v : f.maxs) MF_PutFloat(b, v);
        for (float v : f.origin) MF_PutFloat(b, v);
        MF_PutFloat(b, f.radius);
        MF_PutName(b, f.name, 16);
    }
    for (const mfTag_t &t : m.tags) {
        MF_PutName(b, t.name, 64);
        for (float v : t.origin) MF_PutFloat(b, v);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) MF_PutFloat(b, t.axis[i][j]);
    }
    b.insert(b.end(), surfaces.begin(), surfaces.end());
    return b;
}

// The eight corners of a cube of half size h (corner i: x by bit 0, y by bit 1, z by bit 2) and
// its twelve triangles, wound clockwise seen from outside, as mesh models are.
static inline std::vector<int> MF_CubeTriangles(void) {
    static const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    std::vector<int> t;
    for (const auto &f : faces) t.insert(t.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    return t;
}

static inline void MF_CubeCorners(float h, float dx, float dy, float dz, std::vector<float> &xyz) {
    for (int i = 0; i < 8; i++) {
        xyz.push_back((i & 1 ? h : -h) + dx);
        xyz.push_back((i & 2 ? h : -h) + dy);
        xyz.push_back((i & 4 ? h : -h) + dz);
    }
}

// A normal packed as the format keeps it, from two angles in 256ths of a turn.
static inline uint16_t MF_Normal(int lat, int lng) { return (uint16_t)((lat & 0xff) << 8 | (lng & 0xff)); }

// A cube model of half size h with one surface "cube" of the given shaders, frame k moved by
// k * step along z, and a tag "tag_top" on the top of each frame turned k * 90 degrees about z.
static inline mfMesh_t MF_Cube(float h, int numFrames, float step, const std::vector<std::string> &shaders) {
    mfMesh_t m;
    m.name = "cube";
    m.numTags = 1;
    mfSurface_t s;
    s.name = "cube";
    s.shaders = shaders;
    s.numVerts = 8;
    s.triangles = MF_CubeTriangles();
    for (int i = 0; i < 8; i++) s.st.insert(s.st.end(), {i & 1 ? 1.0f : 0.0f, i & 2 ? 1.0f : 0.0f});
    for (int k = 0; k < numFrames; k++) {
        float dz = k * step;
        m.frames.push_back({{-h, -h, -h + dz}, {h, h, h + dz}, {0, 0, dz}, h * 1.7320508f, "f" + std::to_string(k)});
        MF_CubeCorners(h, 0, 0, dz, s.xyz);
        for (int i = 0; i < 8; i++) s.normals.push_back(MF_Normal(0, i & 4 ? 0 : 128));
        float a = k * 3.14159265f / 2, c = cosf(a), sn = sinf(a);
        m.tags.push_back({"tag_top", {0, 0, h + dz}, {{c, sn, 0}, {-sn, c, 0}, {0, 0, 1}}});
    }
    m.surfaces.push_back(s);
    return m;
}

// == skeletal
typedef struct {
    int bone;
    float weight;
    float offset[3];
} mfWeight_t;

typedef struct {
    float normal[3];
    float st[2];
    std::vector<mfWeight_t> weights;
} mfSkelVertex_t;

typedef struct {
    std::string name, shader;
    std::vector<mfSkelVertex_t> verts;
    std::vector<int> triangles;
} mfSkelSurface_t;

typedef struct {
    std::string name;
    int numBones;
    std::vector<std::vector<float>> frames;  // 12 floats a bone (rows of 3 x 4)
    std::vector<std::vector<mfSkelSurface_t>> lods;
} mfSkel_t;

// Header (100 bytes), frames (56 + 48 a bone), then each level: header (12), its surfaces: header
// (168), vertexes (24 + 20 a weight), triangles (12 each).
static inline modelBytes_t MF_WriteSkeletal(const mfSkel_t &m) {
    int frameSize = 56 + 48 * m.numBones;
    int ofsFrames = 100, ofsLods = ofsFrames + frameSize * (int)m.frames.size();
    modelBytes_t lods;
    for (size_t l = 0; l < m.lods.size(); l++) {
        modelBytes_t surfs;
        int lodStart = ofsLods + (int)lods.size();
        for (const mfSkelSurface_t &s : m.lods[l]) {
            int vertBytes = 0;
            for (const mfSkelVertex_t &v : s.verts) vertBytes += 24 + 20 * (int)v.weights.size();
            int ofsVerts = 168, ofsTris = ofsVerts + vertBytes, ofsEnd = ofsTris + 4 * (int)s.triangles.size();
            int surfStart = lodStart + 12 + (int)surfs.size();
            modelBytes_t b;
            b.insert(b.end(), {'Z', 'R', 'P', '4'});
            MF_PutName(b, s.name, 64);
            MF_PutName(b, s.shader, 64);
            MF_Put32(b, 0);
            MF_Put32(b, -surfStart);
            MF_Put32(b, (int)s.verts.size());
            MF_Put32(b, ofsVerts);
            MF_Put32(b, (int)s.triangles.size() / 3);
            MF_Put32(b, ofsTris);
            MF_Put32(b, 0);
            MF_Put32(b, ofsEnd);
            MF_Put32(b, ofsEnd);
            for (const mfSkelVertex_t &v : s.verts) {
                for (float f : v.normal) MF_PutFloat(b, f);
                for (float f : v.st) MF_PutFloat(b, f);
                MF_Put32(b, (int)v.weights.size());
                for (const mfWeight_t &w : v.weights) {
                    MF_Put32(b, w.bone);
                    MF_PutFloat(b, w.weight);
                    for (float f : w.offset) MF_PutFloat(b, f);
                }
            }
            for (int t : s.triangles) MF_Put32(b, t);
            surfs.insert(surfs.end(), b.begin(), b.end());
        }
        MF_Put32(lods, (int)m.lods[l].size());
        MF_Put32(lods, 12);
        MF_Put32(lods, 12 + (int)surfs.size());
        lods.insert(lods.end(), surfs.begin(), surfs.end());
    }
    modelBytes_t b;
    b.insert(b.end(), {'Z', 'R', 'P', '4'});
    MF_Put32(b, 1);
    MF_PutName(b, m.name, 64);
    MF_Put32(b, (int)m.frames.size());
    MF_Put32(b, m.numBones);
    MF_Put32(b, 0);
    MF_Put32(b, ofsFrames);
    MF_Put32(b, (int)m.lods.size());
    MF_Put32(b, ofsLods);
    MF_Put32(b, ofsLods + (int)lods.size());
    for (const std::vector<float> &f : m.frames) {
        for (int i = 0; i < 6; i++) MF_PutFloat(b, i < 3 ? -64.0f : 64.0f);
        for (int i = 0; i < 3; i++) MF_PutFloat(b, 0);
        MF_PutFloat(b, 111);
        MF_PutName(b, "frame", 16);
        for (int i = 0; i < 12 * m.numBones; i++) MF_PutFloat(b, f[i]);
    }
    b.insert(b.end(), lods.begin(), lods.end());
    return b;
}

// A bone placed at (x, y, z), not turned.
static inline std::vector<float> MF_Bone(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}; }

// Two bones, one triangle "arm" of three vertexes: vertex 0 on bone 0, vertex 1 on bone 1,
// vertex 2 half on each, all offset (0, 0, 10) from their bones. Frame 0 has the bones at the
// origin and at (0, 20, 0), frame 1 moves bone 1 to (0, 40, 0).
static inline mfSkel_t MF_TwoBones(void) {
    mfSkel_t m;
    m.name = "arm";
    m.numBones = 2;
    for (float y : {20.0f, 40.0f}) {
        std::vector<float> f = MF_Bone(0, 0, 0), b1 = MF_Bone(0, y, 0);
        f.insert(f.end(), b1.begin(), b1.end());
        m.frames.push_back(f);
    }
    mfSkelSurface_t s;
    s.name = "Arm";
    s.shader = "skel";
    s.verts.push_back({{0, 0, 1}, {0, 0}, {{0, 1, {0, 0, 10}}}});
    s.verts.push_back({{0, 0, 1}, {1, 0}, {{1, 1, {0, 0, 10}}}});
    s.verts.push_back({{0, 0, 1}, {0, 1}, {{0, 0.5f, {0, 0, 10}}, {1, 0.5f, {0, 0, 10}}}});
    s.triangles = {0, 1, 2};
    m.lods.push_back({s});
    return m;
}
