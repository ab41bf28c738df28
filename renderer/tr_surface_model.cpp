// Model surfaces into the tessellator's batch: mesh surfaces with their vertexes blended between
// two frames, skeletal surfaces with their vertexes placed by blended bones, and map flares, which
// only record themselves for the flare pass. The front end has already checked the entity's frame
// numbers against the model (tr_mesh.cpp) and the loader every number inside the model.
#include "tr_local.h"

#include <string.h>

// A packed normal's two angles, 256ths of a turn, as sine-table indexes.
static inline void R_DecodeMeshNormal(const float *__restrict sinTable, int packed, float *__restrict out) {
    // The high byte is the angle around z and the low byte the angle down from z. A byte of 64 is
    // a quarter turn, and 255 still falls inside the table.
    int lat = ((packed >> 8) & 0xff) * (FUNCTABLE_SIZE / 256);
    int lng = (packed & 0xff) * (FUNCTABLE_SIZE / 256);
    float sinLng = sinTable[lng];
    // A sine read a quarter of the table further on is the cosine, and the mask wraps an index
    // that passes the end. A packed value of 0 gives (0, 0, 1).
    out[0] = sinTable[(lat + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK] * sinLng;
    out[1] = sinTable[lat] * sinLng;
    out[2] = sinTable[(lng + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
}

// Writes positions and normals after the batch's last vertex but leaves the count alone;
// RB_TessMesh raises it once the rest is in.
static void RB_LerpMeshFrames(const md3Surface_t *surf, int frame, int oldFrame, float backlerp) {
    const md3XyzNormal_t *base = (const md3XyzNormal_t *)((const byte *)surf + surf->ofsXyzNormals);
    // The frames follow one another, each with numVerts records, so frame 2 of a 100-vertex
    // surface starts at record 200.
    const md3XyzNormal_t *__restrict newXyz = base + frame * surf->numVerts;
    float(*__restrict xyz)[4] = tess.xyz + tess.numVertexes;
    float(*__restrict normal)[4] = tess.normal + tess.numVertexes;
    const float *__restrict sinTable = tr.sinTable;
    int n = surf->numVerts;
    // With nothing to blend, the old frame is not read, and the normals, being unit length
    // already, need no rescaling.
    if (backlerp == 0) {
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < 3; j++) xyz[i][j] = newXyz[i].xyz[j] * MD3_XYZ_SCALE;
            R_DecodeMeshNormal(sinTable, newXyz[i].normal, normal[i]);
        }
        return;
    }
    const md3XyzNormal_t *__restrict oldXyz = base + oldFrame * surf->numVerts;
    // The weights include the scale from stored integers to units, which saves a multiplication
    // for each component. A backlerp of 0.25 takes a quarter of the old frame and three quarters
    // of the new.
    float oldScale = backlerp * MD3_XYZ_SCALE, newScale = (1.0f - backlerp) * MD3_XYZ_SCALE;
    float frontlerp = 1.0f - backlerp;
    for (int i = 0; i < n; i++) {
        float oldN[3], newN[3];
        R_DecodeMeshNormal(sinTable, oldXyz[i].normal, oldN);
        R_DecodeMeshNormal(sinTable, newXyz[i].normal, newN);
        for (int j = 0; j < 3; j++) {
            xyz[i][j] = oldXyz[i].xyz[j] * oldScale + newXyz[i].xyz[j] * newScale;
            normal[i][j] = oldN[j] * backlerp + newN[j] * frontlerp;
        }
    }
    // A blend of two unit vectors is shorter than 1 unless they agree: two at right angles, half
    // each, have a squared length of 0.5. Opposite ones can cancel to zero, and those are left as
    // they are.
    for (int i = 0; i < n; i++) {
        float lengthSq = DotProduct(normal[i], normal[i]);
        if (lengthSq > 0) VectorScale(normal[i], V_rsqrt(lengthSq), normal[i]);
    }
}

void RB_TessMesh(int *surface) {
    const md3Surface_t *surf = (const md3Surface_t *)surface;
    const refEntity_t *e = &backEnd.currentEntity->e;
    // Equal frames force the blend to 0 whatever frameBlend holds, which picks the short path.
    float backlerp = e->frame == e->previousFrame ? 0 : e->frameBlend;
    RB_CheckOverflow(surf->numVerts, surf->numTriangles * 3);
    RB_LerpMeshFrames(surf, e->frame, e->previousFrame, backlerp);

    const int32_t *triangles = (const int32_t *)((const byte *)surf + surf->ofsTriangles);
    int numIndexes = surf->numTriangles * 3;
    uint32_t *indexes = tess.indexes + tess.numIndexes;
    // The model counts vertexes from 0 within the surface, so each index is moved up by those
    // already in the batch. This relies on numVertexes not being raised until the end.
    for (int i = 0; i < numIndexes; i++) indexes[i] = tess.numVertexes + triangles[i];
    tess.numIndexes += numIndexes;

    const md3St_t *st = (const md3St_t *)((const byte *)surf + surf->ofsSt);
    // The texture coordinates are stored once for all frames, so there is nothing to blend.
    for (int i = 0; i < surf->numVerts; i++) {
        tess.texCoords[tess.numVertexes + i][0][0] = st[i].st[0];
        tess.texCoords[tess.numVertexes + i][0][1] = st[i].st[1];
    }
    tess.numVertexes += surf->numVerts;
}

void RB_TessSkeletal(int *surface) {
    const md4Surface_t *surf = (const md4Surface_t *)surface;
    // The surface holds the offset back to its model's header, and the frames are found from
    // there.
    const md4Header_t *header = (const md4Header_t *)((const byte *)surf + surf->ofsHeader);
    const refEntity_t *e = &backEnd.currentEntity->e;
    float backlerp = e->frame == e->previousFrame ? 0 : e->frameBlend;
    // A frame's size depends on the number of bones, so frames are reached by byte offset and not
    // by array index.
    int frameSize = MD4_FRAME_SIZE(header->numBones);
    const md4Frame_t *frame = (const md4Frame_t *)((const byte *)header + header->ofsFrames + e->frame * frameSize);
    const md4Frame_t *oldFrame =
        (const md4Frame_t *)((const byte *)header + header->ofsFrames + e->previousFrame * frameSize);

    RB_CheckOverflow(surf->numVerts, surf->numTriangles * 3);
    const int32_t *triangles = (const int32_t *)((const byte *)surf + surf->ofsTriangles);
    int numIndexes = surf->numTriangles * 3;
    uint32_t *indexes = tess.indexes + tess.numIndexes;
    for (int i = 0; i < numIndexes; i++) indexes[i] = tess.numVertexes + triangles[i];
    tess.numIndexes += numIndexes;

    // Holds the blended bones of one call at a time. Being static, it is overwritten by the next
    // skeletal surface that blends.
    static md4Bone_t bones[MD4_MAX_BONES];
    // Without a blend the bones are read straight from the model's frame.
    const md4Bone_t *bonePtr = frame->bones;
    if (backlerp != 0) {
        float frontlerp = 1.0f - backlerp;
        for (int i = 0; i < header->numBones; i++)
            for (int j = 0; j < 3; j++)
                for (int k = 0; k < 4; k++)
                    bones[i].matrix[j][k] =
                        frontlerp * frame->bones[i].matrix[j][k] + backlerp * oldFrame->bones[i].matrix[j][k];
        bonePtr = bones;
    }

    const md4Vertex_t *v = (const md4Vertex_t *)((const byte *)surf + surf->ofsVerts);
    for (int j = 0; j < surf->numVerts; j++) {
        vec3_t position = {0, 0, 0}, normal = {0, 0, 0};
        // Each weight carries its own offset in its bone's space. The bone turns and moves that
        // offset, and the weighted results add up: two weights of 0.5 that place the vertex at x =
        // 10 and x = 14 put it at 12.
        for (int k = 0; k < v->numWeights; k++) {
            const md4Weight_t *w = &v->weights[k];
            const md4Bone_t *bone = bonePtr + w->boneIndex;
            for (int r = 0; r < 3; r++) {
                position[r] += w->boneWeight * (DotProduct(bone->matrix[r], w->offset) + bone->matrix[r][3]);
                // The fourth column, the bone's position, is left out here because moving a bone
                // does not change a direction.
                normal[r] += w->boneWeight * DotProduct(bone->matrix[r], v->normal);
            }
        }
        int n = tess.numVertexes + j;
        VectorCopy(position, tess.xyz[n]);
        VectorCopy(normal, tess.normal[n]);
        tess.texCoords[n][0][0] = v->texCoords[0];
        tess.texCoords[n][0][1] = v->texCoords[1];
        // Vertexes differ in size with their number of weights, so the next one can only be
        // reached by stepping over this one.
        v = (const md4Vertex_t *)((const byte *)v + MD4_VERTEX_SIZE(v->numWeights));
    }
    tess.numVertexes += surf->numVerts;
}

// Adds nothing to the batch. The flare is noted with the batch's current fog number, and only
// while r_flares is on.
void RB_TessFlare(int *surface) {
    const flareSurface_t *flare = (const flareSurface_t *)surface;
    if (r_flares->integer) RB_RecordFlare(flare, tess.fogNum, flare->origin, flare->color, flare->normal);
}
