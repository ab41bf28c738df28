// Vertex deforms of a batch before it is drawn: waves along the normals, noisy normals, bulges,
// moves, quads turned to face the viewer, and text stamped from the scene's text lines.
#include "tr_local.h"

#include <math.h>
#include <string.h>

// Pushes each vertex along its normal by the wave's value. At frequency 0 the value is the same
// for the whole batch and is evaluated once. Otherwise each vertex gets its own place in the wave,
// from its position. Positions and normals advance by four floats per vertex.
static void RB_CalcDeformVertexes(const deformStage_t *ds) {
    float *xyz = (float *)tess.xyz, *normal = (float *)tess.normal;
    if (ds->deformationWave.frequency == 0) {
        float scale = EvalWaveForm(&ds->deformationWave);
        for (int i = 0; i < tess.numVertexes; i++, xyz += 4, normal += 4) VectorMA(xyz, scale, normal, xyz);
        return;
    }
    const float *table = NULL;
    switch (ds->deformationWave.func) {
    case GF_SIN: table = tr.sinTable; break;
    case GF_SQUARE: table = tr.squareTable; break;
    case GF_TRIANGLE: table = tr.triangleTable; break;
    case GF_SAWTOOTH: table = tr.sawToothTable; break;
    case GF_INVERSE_SAWTOOTH: table = tr.inverseSawToothTable; break;
    // Other functions have no table to index, so the batch stays as it was.
    default: EvalWaveForm(&ds->deformationWave); return;  // raises the error for the others
    }
    const waveForm_t *wf = &ds->deformationWave;
    for (int i = 0; i < tess.numVertexes; i++, xyz += 4, normal += 4) {
        // The offset is in wave cycles: with a spread of 0.01 a vertex at (10, 20, 30) runs 0.6 of
        // a cycle ahead of one at the origin. It is taken before this vertex is moved.
        float off = (xyz[0] + xyz[1] + xyz[2]) * ds->deformationSpread;
        // Phase, offset and time add up in cycles. Multiplying by the table size turns them into
        // an entry number, and the mask wraps it, so growing time never reads past the table.
        float scale =
            wf->base + table[R_FloatToIntNearest((wf->phase + off + tess.shaderTime * wf->frequency) * FUNCTABLE_SIZE) &
                             FUNCTABLE_MASK] *
                           wf->amplitude;
        VectorMA(xyz, scale, normal, xyz);
    }
}

// Tilts the normals with noise that changes over time and leaves the positions alone. Later stages
// that push along normals use the tilted ones.
static void RB_CalcDeformNormals(const deformStage_t *ds) {
    float *xyz = (float *)tess.xyz, *normal = (float *)tess.normal;
    const waveForm_t *wf = &ds->deformationWave;
    for (int i = 0; i < tess.numVertexes; i++, xyz += 4, normal += 4) {
        float t = tess.shaderTime * wf->frequency;
        normal[0] += wf->amplitude * R_NoiseGet4f(xyz[0] * 0.98f, xyz[1] * 0.98f, xyz[2] * 0.98f, t);
        // The shifts of 100 and 200 in x sample distant parts of the noise. Without them all three
        // components would get the same disturbance and the normal would only lean along one
        // diagonal.
        normal[1] += wf->amplitude * R_NoiseGet4f(100 + xyz[0] * 0.98f, xyz[1] * 0.98f, xyz[2] * 0.98f, t);
        normal[2] += wf->amplitude * R_NoiseGet4f(200 + xyz[0] * 0.98f, xyz[1] * 0.98f, xyz[2] * 0.98f, t);
        // Adding noise changes the length, so the normal is scaled back to unit length.
        float scale = V_rsqrt(DotProduct(normal, normal));
        VectorScale(normal, scale, normal);
    }
}

// Runs a sine wave along the first texture coordinate and pushes vertexes along their normals by
// it, outwards and inwards in turn.
static void RB_CalcBulgeVertexes(const deformStage_t *ds) {
    const float *st = (const float *)tess.texCoords[0];
    float *xyz = (float *)tess.xyz, *normal = (float *)tess.normal;
    // Milliseconds become seconds here, so the bulge speed counts radians per second.
    float now = backEnd.refdef.time * ds->bulgeSpeed * 0.001f;
    // The texture pointer also steps four floats, because each vertex holds two coordinate pairs
    // and only the first is used.
    for (int i = 0; i < tess.numVertexes; i++, xyz += 4, st += 4, normal += 4) {
        // Radians become table entries: with a width of 1 and no time passed, a coordinate of pi
        // lands halfway through the table.
        int off = R_FloatToIntTruncated((FUNCTABLE_SIZE / (M_PI * 2)) * (st[0] * ds->bulgeWidth + now));
        float scale = tr.sinTable[off & FUNCTABLE_MASK] * ds->bulgeHeight;
        VectorMA(xyz, scale, normal, xyz);
    }
}

// Shifts the whole batch by one offset, evaluated once, so its shape and normals do not change.
static void RB_CalcMoveVertexes(const deformStage_t *ds) {
    float scale = EvalWaveForm(&ds->deformationWave);
    vec3_t offset;
    VectorScale(ds->moveVector, scale, offset);
    float *xyz = (float *)tess.xyz;
    for (int i = 0; i < tess.numVertexes; i++, xyz += 4) VectorAdd(xyz, offset, xyz);
}

// Projects a vector onto the axes of the current orientation. The input is read again after the
// first write, so both arguments must be different arrays. Axes that are not of unit length scale
// the result too.
static void GlobalVectorToLocal(const vec3_t in, vec3_t out) {
    out[0] = DotProduct(in, backEnd.orient.axis[0]);
    out[1] = DotProduct(in, backEnd.orient.axis[1]);
    out[2] = DotProduct(in, backEnd.orient.axis[2]);
}

// When the world is the current entity, the viewer's axes are used as they are, without conversion
// or scale correction.
static bool RB_InWorld(void) { return backEnd.currentEntity == &backEnd.worldEntity; }

// Only warns, and the callers carry on. A good batch has four vertexes and six indexes per quad: 8
// vertexes need 12 indexes.
static void RB_CheckQuads(const char *kind) {
    if (tess.numVertexes & 3) ri.Printf(PRINT_WARNING, "%s shader %s had odd vertex count\n", kind, tess.shader->name);
    if (tess.numIndexes != (tess.numVertexes >> 2) * 6)
        ri.Printf(PRINT_WARNING, "%s shader %s had odd index count\n", kind, tess.shader->name);
}

// Every quad of the batch becomes one facing the viewer, at its centre and of its size.
static void AutospriteDeform(void) {
    RB_CheckQuads("Autosprite");
    // The old count is kept because the batch is emptied before its quads are rebuilt from the
    // front.
    int oldVerts = tess.numVertexes;
    tess.numVertexes = 0;
    tess.numIndexes = 0;
    vec3_t leftDir, upDir;
    if (!RB_InWorld()) {
        GlobalVectorToLocal(backEnd.viewParms.viewer.axis[1], leftDir);
        GlobalVectorToLocal(backEnd.viewParms.viewer.axis[2], upDir);
    } else {
        VectorCopy(backEnd.viewParms.viewer.axis[1], leftDir);
        VectorCopy(backEnd.viewParms.viewer.axis[2], upDir);
    }
    // the quads are read from the batch as it was; the new ones are never more than the old
    for (int i = 0; i + 3 < oldVerts; i += 4) {
        const float *xyz = tess.xyz[i];
        vec3_t mid, delta, left, up;
        for (int j = 0; j < 3; j++) mid[j] = 0.25f * (xyz[j] + xyz[4 + j] + xyz[8 + j] + xyz[12 + j]);
        VectorSubtract(xyz, mid, delta);
        // The distance from centre to corner times 0.707 is half the side of a square: corners at
        // 8 units each way lie 11.3 from the centre, which gives 8 again. Only the first corner is
        // measured.
        float radius = VectorLength(delta) * 0.707f;
        VectorScale(leftDir, radius, left);
        VectorScale(upDir, radius, up);
        // A mirrored view reverses the winding, and turning the left vector round reverses it
        // back.
        if (backEnd.viewParms.mirrored) VectorSubtract(vec3_origin, left, left);
        if (!RB_InWorld() && backEnd.currentEntity->e.scaledAxes) {
            // Scaled entity axes also stretched the viewer's directions in GlobalVectorToLocal.
            // Dividing by the axis length takes that factor out. An axis of length zero gives a
            // quad of size zero instead of a division by zero.
            float len = VectorLength(backEnd.currentEntity->e.axis[0]);
            float axisLength = len ? 1.0f / len : 0;
            VectorScale(left, axisLength, left);
            VectorScale(up, axisLength, up);
        }
        byte color[4];
        // The colour is copied out first, since adding the quad writes into the batch it comes
        // from.
        memcpy(color, tess.vertexColors[i], 4);
        RB_AddQuad(mid, left, up, color);
    }
}

// Each quad turns about its long axis to face the viewer.
static void Autosprite2Deform(void) {
    // All six pairs of a quad's four corners, the diagonals included, so the corner order does not
    // matter when the short ends are searched.
    static const int edgeVerts[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    RB_CheckQuads("Autosprite2");
    vec3_t forward;
    if (!RB_InWorld())
        GlobalVectorToLocal(backEnd.viewParms.viewer.axis[0], forward);
    else
        VectorCopy(backEnd.viewParms.viewer.axis[0], forward);
    // Quad and triangles are matched by position: vertexes from i on belong to the six indexes
    // from the same quad number on. Only positions are rewritten.
    for (int i = 0, indexes = 0; i + 3 < tess.numVertexes && indexes + 5 < tess.numIndexes; i += 4, indexes += 6) {
        float lengths[2] = {999999, 999999};
        int nums[2] = {0, 0};
        for (int j = 0; j < 6; j++) {
            vec3_t temp;
            VectorSubtract(tess.xyz[i + edgeVerts[j][0]], tess.xyz[i + edgeVerts[j][1]], temp);
            // Squared lengths are enough for comparing. A quad of 16 by 64 gives 256 twice, 4096
            // twice and 4352 twice, so the two ends of 16 win.
            float l = DotProduct(temp, temp);
            if (l < lengths[0]) {
                // The former shortest edge moves to second place before it is overwritten.
                nums[1] = nums[0];
                lengths[1] = lengths[0];
                nums[0] = j;
                lengths[0] = l;
            } else if (l < lengths[1]) {
                nums[1] = j;
                lengths[1] = l;
            }
        }
        vec3_t mid[2];
        for (int j = 0; j < 2; j++) {
            const float *v1 = tess.xyz[i + edgeVerts[nums[j]][0]], *v2 = tess.xyz[i + edgeVerts[nums[j]][1]];
            for (int k = 0; k < 3; k++) mid[j][k] = 0.5f * (v1[k] + v2[k]);
        }
        vec3_t major, minor;
        // The long axis joins the midpoints of the two short edges. Its cross product with the
        // view direction is the sideways direction that turns the quad's face to the viewer.
        VectorSubtract(mid[1], mid[0], major);
        CrossProduct(major, forward, minor);
        VectorNormalize(minor);
        for (int j = 0; j < 2; j++) {
            float *v1 = tess.xyz[i + edgeVerts[nums[j]][0]], *v2 = tess.xyz[i + edgeVerts[nums[j]][1]];
            // Half the edge's real length: a squared length of 256 gives 8.
            float l = 0.5f * sqrtf(lengths[j]);
            // which way the edge runs in the quad's triangles keeps the winding
            bool forwardRun = false;
            for (int k = 0; k < 5; k++)
                if (tess.indexes[indexes + k] == (uint32_t)(i + edgeVerts[nums[j]][0]) &&
                    tess.indexes[indexes + k + 1] == (uint32_t)(i + edgeVerts[nums[j]][1]))
                    forwardRun = true;
            if (forwardRun) {
                VectorMA(mid[j], -l, minor, v1);
                VectorMA(mid[j], l, minor, v2);
            } else {
                VectorMA(mid[j], l, minor, v1);
                VectorMA(mid[j], -l, minor, v2);
            }
        }
    }
}

// Replaces the batch by one quad per character, centred on the first quad. Everything needed from
// that quad is read before the counts are cleared; an empty text leaves an empty batch.
static void DeformText(const char *text) {
    vec3_t height = {0, 0, -1}, width, origin = {0, 0, 0}, bottom, top;
    // The height vector points straight down at this point, so the cross product with the normal
    // is horizontal and lies in the sign's plane.
    CrossProduct(tess.normal[0], height, width);
    ClearBounds(bottom, top);
    for (int i = 0; i < 4 && i < tess.numVertexes; i++) {
        AddPointToBounds(tess.xyz[i], bottom, top);
        VectorAdd(origin, tess.xyz[i], origin);
    }
    VectorScale(origin, 0.25f, origin);
    height[0] = height[1] = 0;
    // Height and width are half extents: a quad 32 units tall gives 16 and 12, so each character
    // cell is 24 wide and 32 tall.
    height[2] = (top[2] - bottom[2]) * 0.5f;
    VectorScale(width, height[2] * -0.75f, width);
    int len = (int)strlen(text);
    // Starts half the line away from the centre. Three characters sit at +2, 0 and -2 widths.
    VectorMA(origin, (float)(len - 1), width, origin);
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    static const byte color[4] = {255, 255, 255, 255};
    for (int i = 0; i < len; i++) {
        int ch = (byte)text[i];
        if (ch != ' ') {
            // The font image is a grid of 16 by 16 cells: code 65 is row 4, column 1, at 0.25 down
            // and 0.0625 across. The cast to byte keeps codes above 127 positive.
            float frow = (ch >> 4) * 0.0625f, fcol = (ch & 15) * 0.0625f, size = 0.0625f;
            RB_AddQuadST(origin, width, height, color, fcol, frow, fcol + size, frow + size);
        }
        // Spaces draw nothing but still advance.
        VectorMA(origin, -2, width, origin);
    }
}

// Applies the shader's deforms in their listed order, each to the batch the one before left.
void RB_DeformTessGeometry(void) {
    for (int i = 0; i < tess.shader->numDeforms; i++) {
        const deformStage_t *ds = &tess.shader->deforms[i];
        switch (ds->deformation) {
        case DEFORM_WAVE: RB_CalcDeformVertexes(ds); break;
        case DEFORM_NORMALS: RB_CalcDeformNormals(ds); break;
        case DEFORM_BULGE: RB_CalcBulgeVertexes(ds); break;
        case DEFORM_MOVE: RB_CalcMoveVertexes(ds); break;
        case DEFORM_PROJECTION_SHADOW: RB_PlanarShadowDeform(); break;
        case DEFORM_AUTOSPRITE: AutospriteDeform(); break;
        case DEFORM_AUTOSPRITE2: Autosprite2Deform(); break;
        case DEFORM_TEXT0:
        case DEFORM_TEXT1:
        case DEFORM_TEXT2:
        case DEFORM_TEXT3:
        case DEFORM_TEXT4:
        case DEFORM_TEXT5:
        case DEFORM_TEXT6:
        case DEFORM_TEXT7: {
            // the scene's line, ended within its 32 characters whatever the module left there
            char line[SCENE_TEXT_CHARS + 1];
            // Counts on the text kinds being consecutive values, so that the difference is the
            // line's number.
            memcpy(line, backEnd.refdef.text[ds->deformation - DEFORM_TEXT0], SCENE_TEXT_CHARS);
            line[SCENE_TEXT_CHARS] = 0;
            DeformText(line);
            break;
        }
        default: break;
        }
    }
}
