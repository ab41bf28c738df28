// The view's geometry: draw-surface keys and their sort, the frustum of a view and culling of
// boxes and spheres against it, and where the projection puts known points.
#include "tr_fixture.h"

#include <math.h>
#include <stdlib.h>

namespace {

class ViewTest : public RendererTest {
protected:
    // a view from origin along axis 0 with the given fields of view, 640 x 480 pixels
    void View(vec3_t origin, float fovX, float fovY) {
        memset(&tr.viewParms, 0, sizeof(tr.viewParms));
        VectorCopy(origin, tr.viewParms.viewer.origin);
        AxisClear(tr.viewParms.viewer.axis);
        tr.viewParms.fieldOfViewX = fovX;
        tr.viewParms.fieldOfViewY = fovY;
        tr.viewParms.viewWidth = 640;
        tr.viewParms.viewHeight = 480;
        R_ViewerOrientation();
        R_BuildFrustum();
    }
};

}  // namespace

TEST(SortKeyTest, FieldsPackFromShaderDownToDynamicLights) {
    struct {
        int shader, entity, fog, dlight;
        uint32_t key;
    } cases[] = {{0, 0, 0, 0, 0},
                 {1, 0, 0, 0, 0x20000},
                 {0, 1022, 0, 0, 1022u * 128},
                 {0, 0, 31, 0, 31u * 4},
                 {0, 0, 0, 3, 3},
                 {0x3fff, 1023, 31, 3, 0x7fffffff},
                 {5, 7, 2, 1, 5u * 131072 + 7 * 128 + 2 * 4 + 1}};
    for (auto &c : cases) {
        uint32_t key = R_ComposeSort(c.shader, c.entity, c.fog, c.dlight);
        EXPECT_EQ(c.key, key) << c.shader << " " << c.entity;
        int entity, fog, dlight;
        shader_t *shader;
        R_DecomposeSort(key, &entity, &shader, &fog, &dlight);
        EXPECT_EQ(c.entity, entity);
        EXPECT_EQ(c.fog, fog);
        EXPECT_EQ(c.dlight, dlight);
        EXPECT_EQ(tr.sortedShaders[c.shader], shader);
    }
    // a later shader sorts after every entity, fog and light bit of an earlier one
    EXPECT_LT(R_ComposeSort(4, 1023, 31, 3), R_ComposeSort(5, 0, 0, 0));
}

TEST(SortKeyTest, RadixSortIsAscendingAndStable) {
    static drawSurface_t surfs[5000];
    srand(3);
    for (int i = 0; i < 5000; i++) {
        surfs[i].key = (uint32_t)(rand() % 40) << 24 | (uint32_t)(rand() % 3) << 9 | (uint32_t)(rand() % 2);
        surfs[i].surface = (int *)(intptr_t)(i + 1);  // the order they came in
    }
    R_RadixSort(surfs, 5000);
    for (int i = 1; i < 5000; i++) {
        ASSERT_LE(surfs[i - 1].key, surfs[i].key) << i;
        if (surfs[i - 1].key == surfs[i].key) {
            ASSERT_LT(surfs[i - 1].surface, surfs[i].surface) << i;
        }
    }
}

TEST_F(ViewTest, FrustumPlanesAndCullingOfBoxesAndSpheres) {
    vec3_t origin = {100, 0, 0};
    View(origin, 90, 90);
    // left plane of a 90 degree view along +x: normal (sin 45, cos 45, 0)
    EXPECT_NEAR(sqrt(0.5), tr.viewParms.sidePlanes[0].normal[0], 1e-6);
    EXPECT_NEAR(sqrt(0.5), tr.viewParms.sidePlanes[0].normal[1], 1e-6);
    EXPECT_NEAR(100 * sqrt(0.5), tr.viewParms.sidePlanes[0].dist, 1e-3);
    EXPECT_EQ(2, tr.viewParms.sidePlanes[1].signbits);  // (sin 45, -cos 45, 0)
    struct {
        vec3_t mins, maxs;
        int want;
    } boxes[] = {{{190, -10, -10}, {210, 10, 10}, CULL_IN},
                 {{190, 80, -10}, {210, 120, 10}, CULL_CLIP},    // across the left plane
                 {{0, -10, -10}, {20, 10, 10}, CULL_OUT},        // behind
                 {{190, 200, -10}, {210, 220, 10}, CULL_OUT},    // left of the view
                 {{150, -10, -100}, {170, 10, -80}, CULL_OUT},    // below
                 {{0, -500, -500}, {2000, 500, 500}, CULL_CLIP}};  // around the viewer
    for (auto &b : boxes) {
        vec3_t bounds[2];
        VectorCopy(b.mins, bounds[0]);
        VectorCopy(b.maxs, bounds[1]);
        EXPECT_EQ(b.want, R_CullLocalBox(bounds)) << b.mins[0] << " " << b.mins[1] << " " << b.mins[2];
    }
    struct {
        vec3_t centre;
        float radius;
        int want;
    } spheres[] = {{{200, 0, 0}, 10, CULL_IN},
                   {{200, 95, 0}, 10, CULL_CLIP},
                   {{200, 120, 0}, 10, CULL_OUT},
                   {{50, 0, 0}, 10, CULL_OUT},
                   {{90, 0, 0}, 20, CULL_CLIP}};
    for (auto &s : spheres)
        EXPECT_EQ(s.want, R_CullPointAndRadius(s.centre, s.radius)) << s.centre[0] << " " << s.centre[1];
    // a box in an entity's space moved into view by the entity's origin
    vec3_t local[2] = {{-10, -10, -10}, {10, 10, 10}};
    EXPECT_EQ(CULL_OUT, R_CullLocalBox(local));
    VectorSet(tr.orient.origin, 200, 0, 0);
    EXPECT_EQ(CULL_IN, R_CullLocalBox(local));
    vec3_t centre = {0, 0, 0};
    EXPECT_EQ(CULL_IN, R_CullLocalSphere(centre, 10));
    // with culling off nothing is out
    Cvar_Set("r_nocull", "1");
    EXPECT_EQ(CULL_CLIP, R_CullLocalBox(local));
    EXPECT_EQ(CULL_CLIP, R_CullPointAndRadius(spheres[3].centre, 10));
    Cvar_Set("r_nocull", "0");
}

TEST_F(ViewTest, ProjectionPutsKnownPointsWhereTheFieldOfViewSays) {
    vec3_t origin = {0, 0, 0};
    View(origin, 90, 73.7397953f);  // tan(y / 2) = 0.75: square pixels on 640 x 480
    R_BuildProjection(RDF_NOWORLDMODEL);
    EXPECT_EQ(2048, tr.viewParms.zFar);
    struct {
        vec3_t point;
        float x, y, z;
    } cases[] = {{{100, 0, 0}, 320, 240, 0},
                 {{100, 50, 0}, 160, 240, 0},   // left is +y: half way to the left edge
                 {{100, -100, 0}, 640, 240, 0},
                 {{100, 0, 75}, 320, 480, 0},   // up to the top
                 {{200, -20, -30}, 352, 192, 0}};
    for (auto &c : cases) {
        float eye[4], clip[4], normalized[3], window[3];
        R_PointToClip(c.point, tr.orient.modelView, tr.viewParms.projection, eye, clip);
        R_ClipToWindow(clip, &tr.viewParms, normalized, window);
        EXPECT_NEAR(c.x, window[0], 0.51) << c.point[0] << " " << c.point[1] << " " << c.point[2];
        EXPECT_NEAR(c.y, window[1], 0.51) << c.point[0] << " " << c.point[1] << " " << c.point[2];
        // the eye looks down -z: distance along the view is -eye z
        EXPECT_NEAR(c.point[0], -eye[2], 1e-3);
    }
    // depth: the near plane at 0, the far plane at 1
    float eye[4], clip[4], normalized[3], window[3];
    vec3_t nearPoint = {4, 0, 0}, farPoint = {2048, 0, 0};
    R_PointToClip(nearPoint, tr.orient.modelView, tr.viewParms.projection, eye, clip);
    R_ClipToWindow(clip, &tr.viewParms, normalized, window);
    EXPECT_NEAR(0, window[2], 1e-4);
    R_PointToClip(farPoint, tr.orient.modelView, tr.viewParms.projection, eye, clip);
    R_ClipToWindow(clip, &tr.viewParms, normalized, window);
    EXPECT_NEAR(1, window[2], 1e-4);
}
