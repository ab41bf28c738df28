// Single-precision vector and angle math shared by the engine and, through system calls, by the game
// modules: both sides must get bit-identical results, so every formula keeps its order of
// operations. Also planes and boxes, bounds, the fast reciprocal square root and a small LCG.
#include "common.h"

#include <math.h>

vec3_t vec3_origin = {0, 0, 0};
vec3_t axisDefault[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Trigonometry runs in double and is rounded once to float: that keeps the stored results equal
// between the C runtimes of the two builds, whose single-precision routines differ.
static float V_Sin(float x) { return (float)sin((double)x); }
static float V_Cos(float x) { return (float)cos((double)x); }

// == lengths and products

vec_t VectorLength(const vec3_t v) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

vec_t VectorLengthSquared(const vec3_t v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

vec_t Distance(const vec3_t p1, const vec3_t p2) {
    vec3_t v;
    VectorSubtract(p2, p1, v);
    return VectorLength(v);
}

vec_t DistanceSquared(const vec3_t p1, const vec3_t p2) {
    vec3_t v;
    VectorSubtract(p2, p1, v);
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

void CrossProduct(const vec3_t v1, const vec3_t v2, vec3_t cross) {
    cross[0] = v1[1] * v2[2] - v1[2] * v2[1];
    cross[1] = v1[2] * v2[0] - v1[0] * v2[2];
    cross[2] = v1[0] * v2[1] - v1[1] * v2[0];
}

vec_t VectorNormalize(vec3_t v) {
    float length = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    length = sqrtf(length);
    if (length) {
        float ilength = 1 / length;
        v[0] *= ilength;
        v[1] *= ilength;
        v[2] *= ilength;
    }
    return length;
}

vec_t VectorNormalize2(const vec3_t v, vec3_t out) {
    float length = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    length = sqrtf(length);
    if (length) {
        float ilength = 1 / length;
        out[0] = v[0] * ilength;
        out[1] = v[1] * ilength;
        out[2] = v[2] * ilength;
    } else {
        VectorClear(out);
    }
    return length;
}

// == directions and rotations

void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal) {
    float invDenom = 1.0f / DotProduct(normal, normal);
    float d = DotProduct(normal, p) * invDenom;
    vec3_t n;
    n[0] = normal[0] * invDenom;
    n[1] = normal[1] * invDenom;
    n[2] = normal[2] * invDenom;
    dst[0] = p[0] - d * n[0];
    dst[1] = p[1] - d * n[1];
    dst[2] = p[2] - d * n[2];
}

// src must be a unit vector. Ties between the smallest components keep the lower axis.
void PerpendicularVector(vec3_t dst, const vec3_t src) {
    int pos = 0;
    float minelem = 1.0f;
    for (int i = 0; i < 3; i++) {
        if (fabsf(src[i]) < minelem) {
            pos = i;
            minelem = fabsf(src[i]);
        }
    }

    vec3_t tempvec = {0, 0, 0};
    tempvec[pos] = 1.0f;
    ProjectPointOnPlane(dst, tempvec, src);
    VectorNormalize(dst);
}

void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up) {
    // Any vector that is not parallel to forward will do: rotate its components.
    right[1] = -forward[0];
    right[2] = forward[1];
    right[0] = forward[2];

    float d = DotProduct(right, forward);
    VectorMA(right, -d, forward, right);
    VectorNormalize(right);
    CrossProduct(right, forward, up);
}

// Counter-clockwise about dir (a unit vector) as seen from its tip.
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees) {
    vec3_t vr, vup, vf;
    float m[3][3], im[3][3], zrot[3][3], tmpmat[3][3], rot[3][3];

    VectorCopy(dir, vf);
    PerpendicularVector(vr, dir);
    CrossProduct(vr, vf, vup);

    for (int i = 0; i < 3; i++) {
        m[i][0] = vr[i];
        m[i][1] = vup[i];
        m[i][2] = vf[i];
    }
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) im[i][j] = m[j][i];
    }

    memset(zrot, 0, sizeof(zrot));
    float rad = (float)(degrees * M_PI / 180.0f);
    zrot[0][0] = V_Cos(rad);
    zrot[0][1] = V_Sin(rad);
    zrot[1][0] = -V_Sin(rad);
    zrot[1][1] = V_Cos(rad);
    zrot[2][2] = 1.0f;

    MatrixMultiply(m, zrot, tmpmat);
    MatrixMultiply(tmpmat, im, rot);

    for (int i = 0; i < 3; i++) {
        dst[i] = rot[i][0] * point[0] + rot[i][1] * point[1] + rot[i][2] * point[2];
    }
}

void VectorRotate(const vec3_t in, const vec3_t matrix[3], vec3_t out) {
    out[0] = DotProduct(in, matrix[0]);
    out[1] = DotProduct(in, matrix[1]);
    out[2] = DotProduct(in, matrix[2]);
}

void MatrixMultiply(const float in1[3][3], const float in2[3][3], float out[3][3]) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            out[i][j] = in1[i][0] * in2[0][j] + in1[i][1] * in2[1][j] + in1[i][2] * in2[2][j];
        }
    }
}

void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
    float angle;

    angle = (float)(angles[YAW] * (M_PI * 2 / 360));
    float sy = V_Sin(angle);
    float cy = V_Cos(angle);
    angle = (float)(angles[PITCH] * (M_PI * 2 / 360));
    float sp = V_Sin(angle);
    float cp = V_Cos(angle);
    angle = (float)(angles[ROLL] * (M_PI * 2 / 360));
    float sr = V_Sin(angle);
    float cr = V_Cos(angle);

    if (forward) {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        forward[2] = -sp;
    }
    if (right) {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

// Pitch comes out in (-360, 0]: looking up is -90, looking down -270.
void VectorToAngles(const vec3_t value1, vec3_t angles) {
    float yaw, pitch;

    if (value1[1] == 0 && value1[0] == 0) {
        yaw = 0;
        pitch = value1[2] > 0 ? 90 : 270;
    } else {
        if (value1[0]) {
            yaw = (float)(atan2((double)value1[1], (double)value1[0]) * 180 / M_PI);
        } else if (value1[1] > 0) {
            yaw = 90;
        } else {
            yaw = 270;
        }
        if (yaw < 0) yaw += 360;

        float forward = sqrtf(value1[0] * value1[0] + value1[1] * value1[1]);
        pitch = (float)(atan2((double)value1[2], (double)forward) * 180 / M_PI);
        if (pitch < 0) pitch += 360;
    }

    angles[PITCH] = -pitch;
    angles[YAW] = yaw;
    angles[ROLL] = 0;
}

void AxisClear(vec3_t axis[3]) { memcpy(axis, axisDefault, sizeof(axisDefault)); }

void AxisCopy(const vec3_t in[3], vec3_t out[3]) { memcpy(out, in, sizeof(vec3_t) * 3); }

// == planes and bounds

void SetPlaneSignbits(plane_t *out) {
    int bits = 0;
    for (int j = 0; j < 3; j++) {
        if (out->normal[j] < 0) bits |= 1 << j;
    }
    out->signbits = (byte)bits;
}

// 1 when the box is in front of the plane, 2 behind, 3 across. d1 is measured at the corner furthest
// along the normal, d2 at the corner furthest against it.
int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const plane_t *p) {
    const float *n = p->normal;
    float dist1, dist2;

    switch (p->signbits) {
    case 0:
        dist1 = n[0] * emaxs[0] + n[1] * emaxs[1] + n[2] * emaxs[2];
        dist2 = n[0] * emins[0] + n[1] * emins[1] + n[2] * emins[2];
        break;
    case 1:
        dist1 = n[0] * emins[0] + n[1] * emaxs[1] + n[2] * emaxs[2];
        dist2 = n[0] * emaxs[0] + n[1] * emins[1] + n[2] * emins[2];
        break;
    case 2:
        dist1 = n[0] * emaxs[0] + n[1] * emins[1] + n[2] * emaxs[2];
        dist2 = n[0] * emins[0] + n[1] * emaxs[1] + n[2] * emins[2];
        break;
    case 3:
        dist1 = n[0] * emins[0] + n[1] * emins[1] + n[2] * emaxs[2];
        dist2 = n[0] * emaxs[0] + n[1] * emaxs[1] + n[2] * emins[2];
        break;
    case 4:
        dist1 = n[0] * emaxs[0] + n[1] * emaxs[1] + n[2] * emins[2];
        dist2 = n[0] * emins[0] + n[1] * emins[1] + n[2] * emaxs[2];
        break;
    case 5:
        dist1 = n[0] * emins[0] + n[1] * emaxs[1] + n[2] * emins[2];
        dist2 = n[0] * emaxs[0] + n[1] * emins[1] + n[2] * emaxs[2];
        break;
    case 6:
        dist1 = n[0] * emaxs[0] + n[1] * emins[1] + n[2] * emins[2];
        dist2 = n[0] * emins[0] + n[1] * emaxs[1] + n[2] * emaxs[2];
        break;
    case 7:
        dist1 = n[0] * emins[0] + n[1] * emins[1] + n[2] * emins[2];
        dist2 = n[0] * emaxs[0] + n[1] * emaxs[1] + n[2] * emaxs[2];
        break;
    default:  // signbits always come from SetPlaneSignbits
        dist1 = dist2 = 0;
        break;
    }

    int sides = 0;
    if (dist1 >= p->dist) sides = 1;
    if (dist2 < p->dist) sides |= 2;
    return sides;
}

float RadiusFromBounds(const vec3_t mins, const vec3_t maxs) {
    vec3_t corner;
    for (int i = 0; i < 3; i++) {
        float a = fabsf(mins[i]);
        float b = fabsf(maxs[i]);
        corner[i] = a > b ? a : b;
    }
    return VectorLength(corner);
}

void ClearBounds(vec3_t mins, vec3_t maxs) {
    mins[0] = mins[1] = mins[2] = 99999;
    maxs[0] = maxs[1] = maxs[2] = -99999;
}

void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs) {
    for (int i = 0; i < 3; i++) {
        if (v[i] < mins[i]) mins[i] = v[i];
        if (v[i] > maxs[i]) maxs[i] = v[i];
    }
}

// The normal of a, b, c in clockwise order faces the viewer; false for collinear points.
bool PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c) {
    vec3_t d1, d2;
    VectorSubtract(b, a, d1);
    VectorSubtract(c, a, d2);
    CrossProduct(d2, d1, plane);
    if (VectorNormalize(plane) == 0) return false;
    plane[3] = DotProduct(a, plane);
    return true;
}

// == scalars

// One Newton step from the bit-level guess: about 0.2% error, and game code relies on exactly it.
float V_rsqrt(float number) {
    float x2 = number * 0.5f;
    float y = number;
    int32_t i;
    memcpy(&i, &y, sizeof(i));
    i = (int32_t)(0x5f3759dfu - (uint32_t)(i >> 1));
    memcpy(&y, &i, sizeof(y));
    y = y * (1.5f - (x2 * y * y));
    return y;
}

float V_fabs(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    bits &= 0x7fffffffu;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

float V_acos(float c) { return (float)acos((double)c); }

int ClampChar(int i) {
    if (i < -128) return -128;
    if (i > 127) return 127;
    return i;
}

// Truncates to an integer and keeps its low byte, as the x86 conversion does; values no integer
// can hold give 0, the low byte of the processor's "integer indefinite" result.
static uint32_t ColorByte(float f) {
    float v = f * 255;
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return (uint32_t)(int32_t)v & 0xffu;
}

const vec4_t g_color_table[8] = {
    {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f},
    {0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
};

uint32_t ColorBytes4(float r, float g, float b, float a) {
    return ColorByte(r) | ColorByte(g) << 8 | ColorByte(b) << 16 | ColorByte(a) << 24;
}

float V_random(int *seed) {
    uint32_t s = (uint32_t)*seed * 69069u + 1u;  // wraps, as the generator is defined
    *seed = (int)s;
    return (float)(s & 0xffff) / (float)0x10000;
}
