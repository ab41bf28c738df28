// Traces and position tests: the cases with known answers (a point onto a face, starting inside,
// the empty world, masks, the temporary box and capsule, rotation), an analytic slab computation
// in double precision on axis-aligned worlds, and properties over random worlds with cut brushes
// and a patch:
// tree against inline model, rotated against pre-rotated, capsule against box, re-traces; every
// answer of the world's tree against the sweep written out straight, and patches skipped by their
// bounds.
#include "tests/collision/cm_fixture.h"

#include <math.h>

namespace {

class CmTraceTest : public ::testing::Test {
protected:
    void SetUp() override { CMT_Boot(); }
};

const int ALL = -1;

trace_t Trace(const float *start, const float *end, const float *mins, const float *maxs, int model = 0,
              int mask = ALL, int capsule = 0) {
    trace_t t;
    CM_BoxTrace(&t, start, end, mins, maxs, model, mask, capsule);
    return t;
}

bwMapSpec_t PlanOf(std::vector<bwBrush_t> brushes) {
    bwMapSpec_t plan;
    plan.shaders = CMT_Shaders();
    plan.brushes = brushes;
    return plan;
}

TEST_F(CmTraceTest, KnownAnswers) {
    trace_t t;
    float a[3] = {0, 0, 100}, b[3] = {0, 0, -100};
    CM_ClearMap();
    t = Trace(a, b, NULL, NULL);  // no world: fraction 1 and nothing else, end position included
    trace_t empty;
    memset(&empty, 0, sizeof(empty));
    empty.fraction = 1;
    EXPECT_EQ(0, memcmp(&empty, &t, sizeof(t)));

    CMT_Load(PlanOf({CMT_Box(-64, -64, -256, 64, 64, 0), CMT_Box(200, 0, 0, 264, 64, 64, CMT_WATER)}));
    t = Trace(a, b, NULL, NULL);
    EXPECT_FLOAT_EQ(0.499375f, t.fraction);
    EXPECT_FLOAT_EQ(0.125f, t.endpos[2]);
    EXPECT_EQ(1.0f, t.plane.normal[2]);
    EXPECT_EQ(0.0f, t.plane.dist);
    EXPECT_EQ(2, t.plane.type);
    EXPECT_EQ(CONTENTS_SOLID, t.contents);
    EXPECT_FALSE(t.startsolid);

    // starting inside and leaving: startsolid only, and this brush stops nothing
    float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    float in[3] = {0, 0, -10}, out[3] = {0, 0, 200};
    t = Trace(in, out, mins, maxs);
    EXPECT_TRUE(t.startsolid);
    EXPECT_FALSE(t.allsolid);
    EXPECT_EQ(1.0f, t.fraction);
    EXPECT_EQ(out[2], t.endpos[2]);
    float deep[3] = {0, 0, -100};
    t = Trace(in, deep, mins, maxs);
    EXPECT_TRUE(t.allsolid && t.startsolid);
    EXPECT_EQ(0.0f, t.fraction);

    // the content mask: water is passed unless asked for; a box stops 0.125 before the face
    float w0[3] = {100, 32, 32}, w1[3] = {300, 32, 32};
    EXPECT_EQ(1.0f, Trace(w0, w1, mins, maxs, 0, CONTENTS_SOLID).fraction);
    t = Trace(w0, w1, mins, maxs, 0, CONTENTS_WATER);
    EXPECT_EQ(CONTENTS_WATER, t.contents);
    EXPECT_EQ(0x2, t.surfaceFlags);
    EXPECT_NEAR(200 - 8 - 0.125f, t.endpos[0], 1e-3);
    EXPECT_EQ(-1.0f, t.plane.normal[0]);

    // position tests: only 0 or 1
    float p[3] = {0, 0, 4};
    t = Trace(p, p, mins, maxs);
    EXPECT_TRUE(t.startsolid && t.allsolid);
    EXPECT_EQ(0.0f, t.fraction);
    float free_[3] = {0, 0, 8.5f};
    t = Trace(free_, free_, mins, maxs);
    EXPECT_FALSE(t.startsolid);
    EXPECT_EQ(1.0f, t.fraction);

    // the temporary box is made of CONTENTS_BODY and is never turned
    float bmins[3] = {-16, -16, -16}, bmaxs[3] = {16, 16, 16};
    clipHandle_t box = CM_TempBoxModel(bmins, bmaxs, 0);
    float s[3] = {-100, 0, 0}, e[3] = {100, 0, 0}, angles[3] = {0, 45, 0}, origin[3] = {0, 0, 0};
    t = Trace(s, e, NULL, NULL, box);
    EXPECT_EQ(CONTENTS_BODY, t.contents);
    EXPECT_NEAR(-16.125f, t.endpos[0], 1e-3);
    trace_t turned;
    CM_TransformedBoxTrace(&turned, s, e, NULL, NULL, box, ALL, origin, angles, 0);
    EXPECT_EQ(t.fraction, turned.fraction);
    float zero[3] = {0, 0, 0};
    CM_TransformedBoxTrace(&turned, s, e, NULL, NULL, box, ALL, origin, zero, 0);
    EXPECT_EQ(t.fraction, turned.fraction);
}

// The temporary capsule: capsule against capsule and box against capsule, swept and in place.
TEST_F(CmTraceTest, TemporaryCapsule) {
    CMT_Load(PlanOf({CMT_Box(-64, -64, -256, 64, 64, 0)}));
    float cmins[3] = {-16, -16, -24}, cmaxs[3] = {16, 16, 24};  // radius 16, spheres at z -8 and 8
    float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    struct {
        int capsule;
        float start[3], end[3];
        bool startsolid;
        float endX;  // -1000: no hit
    } cases[] = {
        {1, {-100, 0, 0}, {100, 0, 0}, false, -16 - 8 - 1},  // the cylinder, hit at radius + 1
        {1, {-100, 0, 100}, {100, 0, 100}, false, -1000},     // above it
        {1, {0, 0, 0}, {0, 0, 0}, true, 0},
        {1, {30, 0, 0}, {30, 0, 0}, false, 30},
        {0, {-100, 0, 0}, {100, 0, 0}, false, -24.125f},       // the box meets the capsule's flat side
        {0, {0, 0, 0}, {0, 0, 0}, true, 0},
        {0, {30, 0, 0}, {30, 0, 0}, false, 30},
    };
    for (auto &c : cases) {
        clipHandle_t h = CM_TempBoxModel(cmins, cmaxs, 1);
        ASSERT_EQ(CAPSULE_MODEL_HANDLE, h);
        trace_t t = Trace(c.start, c.end, mins, maxs, h, ALL, c.capsule);
        EXPECT_EQ(c.startsolid, (bool)t.startsolid) << c.capsule << " " << c.start[0];
        if (c.endX == -1000) {
            EXPECT_EQ(1.0f, t.fraction);
        } else {
            EXPECT_NEAR(c.endX, t.endpos[0], 0.05) << c.capsule << " " << c.start[0];
        }
        if (!c.startsolid && c.endX != -1000 && c.start[0] != c.end[0]) {
            EXPECT_EQ(CONTENTS_BODY, t.contents);
            EXPECT_NEAR(-1.0f, t.plane.normal[0], 0.1);
        }
    }
}

// == the analytic slab computation

struct slab_t {
    bool hit;
    double t;   // fraction of the entry
    int plane;  // axis * 2 + (1 when the face is the maxs one)
};

// The box grown by the moving box's extents, entered along start + t * dir; grown by more.
slab_t Slab(const bwBrush_t &b, const double *start, const double *dir, const float *mins, const float *maxs,
            double grow) {
    double enter = -1e30, leave = 1e30;
    int plane = -1;
    for (int i = 0; i < 3; i++) {
        double lo = b.mins[i] - maxs[i] - grow, hi = b.maxs[i] - mins[i] + grow;
        if (dir[i] == 0) {
            if (start[i] <= lo || start[i] >= hi) return {false, 0, -1};
            continue;
        }
        double t0 = (lo - start[i]) / dir[i], t1 = (hi - start[i]) / dir[i];
        int p = 2 * i;
        if (t0 > t1) std::swap(t0, t1), p++;
        if (t0 > enter) enter = t0, plane = p;
        if (t1 < leave) leave = t1;
    }
    return {enter < leave && enter >= 0 && enter <= 1, enter, plane};
}

TEST_F(CmTraceTest, AxialWorldsAgreeWithTheSlabComputation) {
    std::mt19937 rng(77);
    auto uniform = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
    int checked = 0;
    for (int world = 0; world < 4; world++) {
        bwMapSpec_t plan = PlanOf({});
        for (int i = 0; i < 60; i++) {
            int x = uniform(-512, 400), y = uniform(-512, 400), z = uniform(-512, 400);
            plan.brushes.push_back(CMT_Box((float)x, (float)y, (float)z, (float)(x + uniform(8, 160)),
                                           (float)(y + uniform(8, 160)), (float)(z + uniform(8, 160)),
                                           uniform(0, CMT_SHADERS - 1)));
        }
        CMT_Load(plan);
        for (int n = 0; n < 600; n++) {
            float start[3], end[3], mins[3], maxs[3];
            for (int i = 0; i < 3; i++) {
                start[i] = (float)uniform(-600, 600) + (float)(rng() % 8) / 8;
                end[i] = (float)uniform(-600, 600);
                int h = n % 3 ? uniform(0, 24) : 0;
                mins[i] = -(float)h;
                maxs[i] = (float)(i == 2 ? 2 * h : h);
            }
            int mask = n % 4 ? ALL : CONTENTS_SOLID | CONTENTS_WATER;
            double s[3], d[3], length = 0;
            for (int i = 0; i < 3; i++) s[i] = start[i], d[i] = (double)end[i] - start[i], length += d[i] * d[i];
            length = sqrt(length);

            // the first brush entered; cases that a quarter unit decides are not compared
            bool clear = true;
            slab_t first = {false, 2, -1};
            const bwBrush_t *hit = NULL;
            for (const bwBrush_t &b : plan.brushes) {
                if (!(CMT_Shaders()[b.shader].contents & mask)) continue;
                slab_t grown = Slab(b, s, d, mins, maxs, 0.25), shrunk = Slab(b, s, d, mins, maxs, -0.25);
                slab_t exact = Slab(b, s, d, mins, maxs, 0);
                double startInside = Slab(b, s, d, mins, maxs, 0.5).t;
                if (grown.hit != shrunk.hit || (grown.hit && startInside * length < 0.5)) clear = false;
                if (!exact.hit || !grown.hit) continue;
                if (fabs(exact.t - first.t) * length < 0.5) clear = false;
                if (exact.t < first.t) first = exact, hit = &b;
            }
            // a start inside some brush
            for (const bwBrush_t &b : plan.brushes) {
                bool inside = true;
                for (int i = 0; i < 3; i++) {
                    inside = inside && start[i] > b.mins[i] - maxs[i] - 0.5f && start[i] < b.maxs[i] - mins[i] + 0.5f;
                }
                if (inside) clear = false;
            }
            if (!clear) continue;

            trace_t t = Trace(start, end, mins, maxs, 0, mask);
            checked++;
            ASSERT_FALSE(t.startsolid);
            if (!hit) {
                ASSERT_EQ(1.0f, t.fraction) << n;
                continue;
            }
            int axis = first.plane >> 1;
            float sign = (first.plane & 1) ? 1.0f : -1.0f;
            ASSERT_EQ(sign, t.plane.normal[axis]) << n;
            ASSERT_EQ(CMT_Shaders()[hit->shader].contents, t.contents);
            // the moving box's face lies 0.125 in front of the brush's face
            float face = sign > 0 ? t.endpos[axis] + mins[axis] - hit->maxs[axis] : hit->mins[axis] - (t.endpos[axis] + maxs[axis]);
            ASSERT_NEAR(0.125, face, 1e-3) << n;
        }
    }
    EXPECT_GT(checked, 1500);
}

// == properties over random worlds

bwBrush_t Moved(const bwBrush_t &b, int model) {
    bwBrush_t m = b;
    m.model = model;
    return m;
}

TEST_F(CmTraceTest, TracesAgreeWithThemselves) {
    std::mt19937 rng(5);
    auto coord = [&] { return (float)(rng() % 1200) - 600.0f + (float)(rng() % 16) / 16; };
    for (int world = 0; world < 3; world++) {
        bwMapSpec_t plan = CMT_RandomWorld(100 + world, 50);
        plan.brushes.erase(plan.brushes.begin() + 50, plan.brushes.end());
        bwSurface_t patch = plan.surfaces[0];
        for (bwVec3_t &v : patch.verts) v[2] *= 4;  // more curve: subdivided, several facets
        plan.surfaces = {patch, patch};
        plan.surfaces[1].model = 1;
        for (int i = 0; i < 50; i++) plan.brushes.push_back(Moved(plan.brushes[i], 1));
        CMT_Load(plan);
        for (int n = 0; n < 400; n++) {
            float start[3], end[3], mins[3], maxs[3];
            for (int i = 0; i < 3; i++) {
                start[i] = coord();
                end[i] = coord();
                mins[i] = n % 4 ? -(float)(rng() % 20) : 0;
                maxs[i] = -mins[i] + (i == 2 ? 12 : 0);
            }
            mins[1] = mins[0], maxs[1] = maxs[0];  // the capsule is upright and round
            if (n % 4 == 0) maxs[0] = maxs[1] = maxs[2] = 0;
            int capsule = n % 5 == 2;
            trace_t t = Trace(start, end, mins, maxs, 0, ALL, capsule);
            ASSERT_GE(t.fraction, 0.0f);
            ASSERT_LE(t.fraction, 1.0f);
            if (t.fraction == 1) {
                ASSERT_EQ(0, memcmp(end, t.endpos, sizeof(end)));
            }

            // the inline model listing the same brushes
            trace_t m = Trace(start, end, mins, maxs, 1, ALL, capsule);
            ASSERT_EQ(t.fraction, m.fraction) << world << " " << n;
            ASSERT_EQ(t.startsolid, m.startsolid);
            ASSERT_EQ(t.allsolid, m.allsolid);
            if (t.fraction < 1 && !t.startsolid) {
                ASSERT_EQ(t.contents, m.contents);
            }
            if (t.startsolid) continue;

            // nothing solid at the end, and nothing on the way there
            trace_t at = Trace(t.endpos, t.endpos, mins, maxs, 0, ALL, capsule);
            ASSERT_FALSE(at.startsolid) << world << " " << n;
            trace_t again = Trace(start, t.endpos, mins, maxs, 0, ALL, capsule);
            // (the end position is rounded to floats: the second sweep may stop a rounding short)
            ASSERT_GT(again.fraction * Distance(start, t.endpos), Distance(start, t.endpos) - 1e-3f) << world << " " << n;
            if (t.fraction == 1) continue;

            // the hit does not depend on how far the segment goes on
            float longer[3];
            for (int i = 0; i < 3; i++) longer[i] = start[i] + 2 * (end[i] - start[i]);
            trace_t l = Trace(start, longer, mins, maxs, 0, ALL, capsule);
            ASSERT_NEAR(t.fraction, 2 * l.fraction, 2e-3 / (1 + Distance(start, end) / 1000)) << n;

            // a capsule fits its box, so it never stops before the box does
            if (!capsule) {
                trace_t c = Trace(start, end, mins, maxs, 0, ALL, 1);
                ASSERT_GE(c.fraction, t.fraction - 1e-5f) << n;
            }
        }
    }
}

// World = M^T local + origin for the model's frame M (rows forward, -right, up).
void ToWorld(const vec3_t matrix[3], const float *origin, const float *local, float *world, bool point) {
    for (int i = 0; i < 3; i++) {
        world[i] = matrix[0][i] * local[0] + matrix[1][i] * local[1] + matrix[2][i] * local[2] + (point ? origin[i] : 0);
    }
}

// The brush turned into the world: its box's corners give the axial sides, its faces become cuts.
bwBrush_t Turned(const bwBrush_t &b, const vec3_t matrix[3], const float *origin, int model) {
    bwBrush_t out;
    out.model = model;
    out.shader = b.shader;
    out.sideShader = b.sideShader;
    for (int i = 0; i < 3; i++) out.mins[i] = 1e9f, out.maxs[i] = -1e9f;
    for (int c = 0; c < 8; c++) {
        float corner[3] = {c & 1 ? b.maxs[0] : b.mins[0], c & 2 ? b.maxs[1] : b.mins[1], c & 4 ? b.maxs[2] : b.mins[2]};
        float w[3];
        ToWorld(matrix, origin, corner, w, true);
        for (int i = 0; i < 3; i++) {
            w[i] = roundf(w[i] * 1024) / 1024;
            out.mins[i] = std::min(out.mins[i], w[i]);
            out.maxs[i] = std::max(out.maxs[i], w[i]);
        }
    }
    std::vector<bwPlane_t> faces = b.cuts;
    for (int i = 0; i < 3; i++) {
        bwPlane_t lo = {{0, 0, 0}, -b.mins[i]}, hi = {{0, 0, 0}, b.maxs[i]};
        lo.normal[i] = -1;
        hi.normal[i] = 1;
        faces.push_back(lo);
        faces.push_back(hi);
    }
    for (const bwPlane_t &f : faces) {
        bwPlane_t w;
        ToWorld(matrix, origin, f.normal.data(), w.normal.data(), false);
        w.dist = f.dist + w.normal[0] * origin[0] + w.normal[1] * origin[1] + w.normal[2] * origin[2];
        out.cuts.push_back(w);
    }
    return out;
}

// The brush with its turned box's sides as further cuts, so that both forms have the same planes.
bwBrush_t Bevelled(const bwBrush_t &b, const vec3_t matrix[3], const float *origin, int model) {
    bwBrush_t turned = Turned(b, matrix, origin, 2), out = Moved(b, model);
    for (int i = 0; i < 6; i++) {
        float n[3] = {0, 0, 0};
        n[i >> 1] = i & 1 ? 1.0f : -1.0f;
        float dist = i & 1 ? turned.maxs[i >> 1] : -turned.mins[i >> 1];
        bwPlane_t local;
        for (int k = 0; k < 3; k++) local.normal[k] = DotProduct(matrix[k], n);
        local.dist = dist - DotProduct(n, origin);
        out.cuts.push_back(local);
    }
    return out;
}

// A model turned by angles answers as its brushes turned beforehand (with the same planes: without
// bevels the sweep's answer depends on them); roll turns the capsule's axis.
TEST_F(CmTraceTest, TurnedModelsAgreeWithTurnedBrushes) {
    bwMapSpec_t plan = CMT_RandomWorld(300, 30);
    plan.brushes.erase(plan.brushes.begin() + 30, plan.brushes.end());
    plan.surfaces.clear();
    float origin[3] = {40, -24, 16};
    struct {
        float angles[3];
        int capsule;
    } turns[] = {{{0, 90, 0}, 0}, {{0, 90, 0}, 1}, {{0, 0, 45}, 1}, {{30, 20, 45}, 1}};
    std::mt19937 rng(9);
    for (auto &turn : turns) {
        bwMapSpec_t s = plan;
        vec3_t matrix[3], right;
        AngleVectors(turn.angles, matrix[0], right, matrix[2]);
        VectorNegate(right, matrix[1]);
        for (int i = 0; i < 30; i++) s.brushes.push_back(Bevelled(plan.brushes[i], matrix, origin, 1));
        for (int i = 0; i < 30; i++) s.brushes.push_back(Turned(plan.brushes[i], matrix, origin, 2));
        s.brushes.erase(s.brushes.begin(), s.brushes.begin() + 30);
        s.brushes.insert(s.brushes.begin(), CMT_Box(-2000, -2000, -2000, -1990, -1990, -1990));
        CMT_Load(s);
        int compared = 0;
        for (int n = 0; n < 300; n++) {
            float start[3], end[3], mins[3] = {-10, -10, -20}, maxs[3] = {10, 10, 20};
            for (int i = 0; i < 3; i++) start[i] = (float)(rng() % 1200) - 600, end[i] = (float)(rng() % 1200) - 600;
            trace_t local, world;
            CM_TransformedBoxTrace(&local, start, end, mins, maxs, 1, ALL, origin, turn.angles, turn.capsule);
            CM_BoxTrace(&world, start, end, mins, maxs, 2, ALL, turn.capsule);
            if (!turn.capsule && (local.fraction < 1) != (world.fraction < 1)) continue;  // box corners turn too
            ASSERT_EQ(world.startsolid, local.startsolid) << n;
            ASSERT_NEAR(world.fraction, local.fraction, 2e-3) << n;
            if (world.fraction < 1 && !world.startsolid) {
                compared++;
                for (int i = 0; i < 3; i++) ASSERT_NEAR(world.plane.normal[i], local.plane.normal[i], 1e-3) << n;
            }
        }
        EXPECT_GT(compared, 10);
    }
}

// A brush reaching into many leafs is clipped once per trace; a tree as deep as it has nodes is
// walked without the C stack.
TEST_F(CmTraceTest, OneClipPerBrushAndDeepTrees) {
    bwMapSpec_t plan = PlanOf({CMT_Box(-500, -500, -500, 500, 500, -400), CMT_Box(-500, -500, 400, 500, 500, 500)});
    plan.treeDepth = 7;
    bwMap_t map = BW_BuildMap(plan);
    ASSERT_GT(map.numLeafs, 20);
    CMT_LoadFile(BW_WriteFile(map));
    float s[3] = {-480, -470, 0}, e[3] = {470, 480, -450}, mins[3] = {-4, -4, -4}, maxs[3] = {4, 4, 4};
    int before = c_brush_traces;
    trace_t t = Trace(s, e, mins, maxs);
    EXPECT_LT(t.fraction, 1.0f);
    EXPECT_EQ(1, c_brush_traces - before);

    const int chain = 200000;
    std::string nodes(chain * 36, '\0');
    for (int i = 0; i < chain; i++) {
        BW_Put32(&nodes, i * 36 + 0, 0);
        BW_Put32(&nodes, i * 36 + 4, i + 1 < chain ? i + 1 : -2);
        BW_Put32(&nodes, i * 36 + 8, -1);
    }
    map.lumps[3] = nodes;
    CMT_LoadFile(BW_WriteFile(map));
    float a[3] = {-1e5f, -1e5f, -1e5f}, b[3] = {1e5f, 1e5f, 1e5f};
    t = Trace(a, b, mins, maxs);
    EXPECT_LE(t.fraction, 1.0f);
}

// == the sweep written out

// The world sweep as the map format's tree and brushes define it, transcribed straight: the walk
// recursive, down both sides of a slanted plane within 2048 units, every brush and patch of a
// leaf swept (each once), no shortcut. Position tests (start = end) are not its business.
struct refSweep_t {
    traceState_t tw;
    std::vector<char> brushSeen, patchSeen;
};

void RefBrush(traceState_t *tw, const cBrush_t *brush) {
    if (!brush->numsides) return;
    float enter = -1, leave = 1;
    const cBrushSide_t *lead = NULL;
    bool endsOut = false, startsOut = false;
    for (int i = 0; i < brush->numsides; i++) {
        const cBrushSide_t *side = &brush->sides[i];
        const plane_t *plane = side->plane;
        float distance, d1, d2;
        vec3_t p, q;
        if (tw->sphere.use) {
            distance = plane->dist + tw->sphere.radius;
            float sign = DotProduct(plane->normal, tw->sphere.offset) > 0 ? -1.0f : 1.0f;
            for (int k = 0; k < 3; k++) {
                p[k] = sign < 0 ? tw->start[k] - tw->sphere.offset[k] : tw->start[k] + tw->sphere.offset[k];
                q[k] = sign < 0 ? tw->end[k] - tw->sphere.offset[k] : tw->end[k] + tw->sphere.offset[k];
            }
        } else {
            distance = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
            VectorCopy(tw->start, p);
            VectorCopy(tw->end, q);
        }
        d1 = DotProduct(p, plane->normal) - distance;
        d2 = DotProduct(q, plane->normal) - distance;
        if (d2 > 0) endsOut = true;
        if (d1 > 0) startsOut = true;
        if (d1 > 0 && (d2 >= 0.125f || d2 >= d1)) return;
        if (d1 <= 0 && d2 <= 0) continue;
        bool entering = d1 > d2;  // an entering side stops the shape 0.125 short of it
        float f = (d1 + (entering ? -0.125f : 0.125f)) / (d1 - d2);
        if (entering) {
            if (f < 0) f = 0;
            if (f > enter) enter = f, lead = side;
        } else {
            if (f > 1) f = 1;
            if (f < leave) leave = f;
        }
    }
    trace_t &t = tw->trace;
    if (!startsOut) {  // inside at the start; all the way when the end is inside too
        t.startsolid = 1;
        if (!endsOut) t.allsolid = 1, t.fraction = 0, t.contents = brush->contents;
    } else if (enter < leave && enter > -1 && enter < t.fraction) {
        t.fraction = enter < 0 ? 0 : enter;
        t.plane = *lead->plane;
        t.surfaceFlags = lead->surfaceFlags;
        t.contents = brush->contents;
    }
}

void RefLeaf(refSweep_t *r, const cLeaf_t *leaf) {
    traceState_t *tw = &r->tw;
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        int b = cm.leafbrushes[leaf->firstLeafBrush + k];
        if (r->brushSeen[b]) continue;
        r->brushSeen[b] = 1;
        if (!(cm.brushes[b].contents & tw->contents)) continue;
        RefBrush(tw, &cm.brushes[b]);
        if (!tw->trace.fraction) return;
    }
    if (cm_noCurves->integer) return;
    for (int k = 0; k < leaf->numLeafSurfaces; k++) {
        int s = cm.leafsurfaces[leaf->firstLeafSurface + k];
        const cPatch_t *patch = cm.surfaces[s];
        if (!patch || r->patchSeen[s]) continue;
        r->patchSeen[s] = 1;
        if (!(patch->contents & tw->contents)) continue;
        float before = tw->trace.fraction;
        CM_TraceThroughPatchCollide(tw, patch->pc);
        if (tw->trace.fraction < before) {
            tw->trace.surfaceFlags = patch->surfaceFlags;
            tw->trace.contents = patch->contents;
        }
        if (!tw->trace.fraction) return;
    }
}

void RefWalk(refSweep_t *r, int num, float p1f, float p2f) {
    traceState_t *tw = &r->tw;
    if (tw->trace.fraction <= p1f) return;
    if (num < 0) {
        RefLeaf(r, &cm.leafs[-1 - num]);
        return;
    }
    const cNode_t *node = &cm.nodes[num];
    const plane_t *plane = node->plane;
    vec3_t delta, p1, p2;
    VectorSubtract(tw->end, tw->start, delta);
    VectorMA(tw->start, p1f, delta, p1);
    VectorMA(tw->start, p2f, delta, p2);
    // the ends' distances from the plane (one coordinate for an axial one) and the shape's reach
    const int axis = plane->type;
    float t1 = axis < 3 ? p1[axis] - plane->dist : DotProduct(plane->normal, p1) - plane->dist;
    float t2 = axis < 3 ? p2[axis] - plane->dist : DotProduct(plane->normal, p2) - plane->dist;
    float offset = axis < 3 ? tw->extents[axis] : tw->isPoint ? 0 : 2048;
    if (t1 >= offset + 1 && t2 >= offset + 1) return RefWalk(r, node->children[0], p1f, p2f);
    if (t1 < -offset - 1 && t2 < -offset - 1) return RefWalk(r, node->children[1], p1f, p2f);
    int side = 0;
    float frac = 1, frac2 = 0;
    if (t1 < t2) {
        float idist = 1.0f / (t1 - t2);
        side = 1;
        frac2 = (t1 + offset + 0.125f) * idist;
        frac = (t1 - offset + 0.125f) * idist;
    } else if (t1 > t2) {
        float idist = 1.0f / (t1 - t2);
        frac2 = (t1 - offset - 0.125f) * idist;
        frac = (t1 + offset + 0.125f) * idist;
    }
    frac = std::min(1.0f, std::max(0.0f, frac));
    frac2 = std::min(1.0f, std::max(0.0f, frac2));
    float farFrom = p1f + (p2f - p1f) * frac2;
    RefWalk(r, node->children[side], p1f, p1f + (p2f - p1f) * frac);
    RefWalk(r, node->children[side ^ 1], farFrom, p2f);
}

trace_t RefSweep(const float *start, const float *end, const float *mins, const float *maxs, int mask, int capsule) {
    refSweep_t r;
    traceState_t *tw = &r.tw;
    memset(tw, 0, sizeof(*tw));
    tw->trace.fraction = 1;
    tw->contents = mask;
    r.brushSeen.assign(cm.numBrushes, 0);
    r.patchSeen.assign(cm.numSurfaces, 0);
    for (int i = 0; i < 3; i++) {
        float offset = (mins[i] + maxs[i]) * 0.5f;
        tw->size[0][i] = mins[i] - offset;
        tw->size[1][i] = maxs[i] - offset;
        tw->start[i] = start[i] + offset;
        tw->end[i] = end[i] + offset;
    }
    tw->sphere.use = capsule;
    tw->sphere.radius = std::min(tw->size[1][0], tw->size[1][2]);
    tw->sphere.halfheight = tw->size[1][2];
    VectorSet(tw->sphere.offset, 0, 0, tw->size[1][2] - tw->sphere.radius);
    for (int s = 0; s < 8; s++) {
        for (int i = 0; i < 3; i++) tw->offsets[s][i] = tw->size[(s >> i) & 1][i];
    }
    for (int i = 0; i < 3; i++) {
        float lo = std::min(tw->start[i], tw->end[i]), hi = std::max(tw->start[i], tw->end[i]);
        float grow = fabsf(tw->sphere.offset[i]) + tw->sphere.radius;
        tw->bounds[0][i] = capsule ? lo - grow : lo + tw->size[0][i];
        tw->bounds[1][i] = capsule ? hi + grow : hi + tw->size[1][i];
    }
    tw->isPoint = tw->size[0][0] == 0 && tw->size[0][1] == 0 && tw->size[0][2] == 0;
    if (!tw->isPoint) VectorCopy(tw->size[1], tw->extents);
    RefWalk(&r, 0, 0, 1);
    trace_t t = tw->trace;
    if (t.fraction == 1) VectorCopy(end, t.endpos);
    else for (int i = 0; i < 3; i++) t.endpos[i] = start[i] + t.fraction * (end[i] - start[i]);
    return t;
}

// The tree walk goes only into the leafs a sweep touches and skips brushes and patches it stays
// clear of, and where the order of the tests shows in the answer it walks the wide way again:
// every answer, to the last bit of every field, is the written-out sweep's. Worlds laid out as
// maps are (floors of several slabs meet a box at one fraction, pillars and diagonal walls make
// slanted nodes, crates overlap), random worlds with a slanted node below the root; players,
// points, small and large boxes and capsules, long and short moves and drops to the ground, some
// along the grid's planes or sliding along a face, all contents or solid only.
TEST_F(CmTraceTest, SweepsMatchTheWrittenOutWalk) {
    struct {
        bwMapSpec_t plan;
        float lo, hi;
    } worlds[] = {
        {CMT_MapShapedWorld(1, 3, 3, 2), -50, 1600},
        {CMT_MapShapedWorld(2, 2, 3, 1), -50, 1600},
        {CMT_RandomWorld(21, 150), -600, 600},
        {CMT_RandomWorld(22, 100), -600, 600},
    };
    worlds[2].plan.treeDepth = 9;
    worlds[3].plan.leafBrushes = 2;
    worlds[3].plan.treeDepth = 40;
    std::mt19937 rng(41);
    auto unit = [&] { return (float)(rng() % 100001) / 100000; };
    int compared = 0, hits = 0;
    for (auto &w : worlds) {
        CMT_Load(w.plan);
        for (int n = 0; n < 4000; n++) {
            float start[3], end[3], mins[3], maxs[3];
            for (int k = 0; k < 3; k++) start[k] = w.lo + unit() * (w.hi - w.lo);
            float reach = n % 4 == 0 ? 3000 : n % 4 == 1 ? 300 : 40;
            for (int k = 0; k < 3; k++) end[k] = start[k] + (unit() - 0.5f) * reach;
            if (n % 5 == 0) VectorSet(end, start[0], start[1], start[2] - 0.25f - unit() * 64);
            if (n % 9 == 0) start[n % 3] = end[n % 3] = roundf(start[n % 3]);
            float h = (float)(n % 4 == 0 ? 0 : n % 4 == 1 ? 4 : n % 4 == 2 ? 15 : 32);
            VectorSet(mins, -h, -h, n % 4 == 2 ? -24 : -h);
            VectorSet(maxs, h, h, n % 4 == 2 ? 32 : h);
            if (n % 11 == 0) {  // sliding along a brush's face, closer than the 0.125 a trace keeps
                const cBrush_t &b = cm.brushes[rng() % cm.numBrushes];
                int k = (int)(rng() % 3);
                start[k] = end[k] = b.bounds[1][k] - mins[k] + (n % 2 ? 0.0625f : 0.125f);
            }
            int mask = n % 3 == 0 ? CONTENTS_SOLID : ALL;
            int capsule = n % 7 == 3;
            trace_t want = RefSweep(start, end, mins, maxs, mask, capsule);
            trace_t got = Trace(start, end, mins, maxs, 0, mask, capsule);
            ASSERT_EQ(0, memcmp(&want, &got, sizeof(got)))
                << n << ": fraction " << want.fraction << " / " << got.fraction << ", contents " << want.contents
                << " / " << got.contents << ", surface " << want.surfaceFlags << " / " << got.surfaceFlags;
            compared++;
            hits += got.fraction < 1;
        }
    }
    EXPECT_GT(hits, compared / 10);
}

// A patch listed in a leaf the sweep goes through is swept only when the sweep reaches its bounds.
TEST_F(CmTraceTest, PatchesApartFromTheSweepAreNotSwept) {
    bwMapSpec_t plan = PlanOf({CMT_Box(-512, -512, -64, 512, 512, -48)});
    plan.treeDepth = 1;  // one leaf over everything: it lists the patch
    plan.diagonalNode = false;
    plan.surfaces = CMT_RandomWorld(1).surfaces;  // a 3 x 3 patch, flat enough to be 0 to 64 at z 0
    CMT_Load(plan);
    float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    struct {
        float start[3], end[3];
        bool swept;
    } cases[] = {
        {{-300, -300, 100}, {300, -300, 100}, false},  // well away from it
        {{200, 32, 100}, {200, 32, -20}, false},        // down beside it
        {{32, 32, 100}, {32, 32, 50}, false},           // stopping above it
        {{32, 32, 100}, {32, 32, -20}, true},           // onto it
    };
    for (auto &c : cases) {
        int before = c_patch_traces;
        trace_t t = Trace(c.start, c.end, mins, maxs);
        EXPECT_EQ(c.swept, c_patch_traces > before) << c.start[0] << " " << c.start[2];
        EXPECT_EQ(c.swept, t.fraction < 1) << c.start[0] << " " << c.start[2];
    }
}

}  // namespace
