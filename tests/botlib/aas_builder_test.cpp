// The navigation world writer's own checks: its tree, faces and box world describe the same rooms,
// so that the navigation tests built on it can trust either side.
#include "tests/botlib/aas_builder.h"
#include "tests/botlib/botlib_fixture.h"

namespace {

class AasBuilderTest : public BotlibTest {};

// The test's own walk down the written tree (a point on a plane goes back).
int TreeArea(const aasBuilt_t &b, const float *p) {
    int n = 1;
    while (n > 0) {
        const aas_plane_t &pl = b.planes[b.nodes[n].planenum];
        float d = pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.dist;
        n = b.nodes[n].children[d > 0 ? 0 : 1];
    }
    return -n;
}

aasDesc_t ThreeRooms() {
    aasDesc_t d;
    d.rooms.push_back(Aasb_Room(0, 0, 0, 128, 128, 64));      // 1
    d.rooms.push_back(Aasb_Room(128, 32, 0, 160, 96, 64));    // 2: a doorway on 1's +x side
    d.rooms.push_back(Aasb_Room(160, 0, 0, 288, 128, 64));    // 3
    d.rooms.push_back(Aasb_Room(0, 128, -64, 64, 192, 128));  // 4: a deep water room on 1's +y side
    d.rooms[1].portal = true;
    d.rooms[2].cluster = 2;
    d.rooms[3].contents = AC_WATER;
    d.rooms[3].ladder = 0;
    Aasb_Walk(d, 1, 2, 50, 50);
    Aasb_Walk(d, 2, 3, 60, 60);
    Aasb_Walk(d, 1, 4, 70, 80);
    return d;
}

TEST_F(AasBuilderTest, TreeAndWorldAgree) {
    aasBuilt_t b = Aasb_Build(ThreeRooms());
    Aasb_Install(b, "rooms");
    for (float x = -40; x <= 320; x += 7.5f) {
        for (float y = -40; y <= 230; y += 7.5f) {
            for (float z = -90; z <= 150; z += 9.5f) {
                vec3_t p = {x, y, z};
                int area = TreeArea(b, p);
                bool solid = FakeWorld_PointContents(p) & CONTENTS_SOLID;
                ASSERT_EQ(area == 0, solid) << x << " " << y << " " << z;
                if (area) {
                    const aas_area_t &a = b.areas[area];
                    for (int i = 0; i < 3; i++) ASSERT_TRUE(p[i] >= a.mins[i] && p[i] <= a.maxs[i]);
                    ASSERT_EQ(area == 4, (FakeWorld_PointContents(p) & CONTENTS_WATER) != 0);
                }
            }
        }
    }
}

TEST_F(AasBuilderTest, FacesBoundTheirAreas) {
    aasBuilt_t b = Aasb_Build(ThreeRooms());
    for (int a = 1; a < (int)b.areas.size(); a++) {
        int doorways = 0, ladders = 0;
        for (int i = 0; i < b.areas[a].numfaces; i++) {
            int fi = b.faceindex[b.areas[a].firstface + i];
            const aas_face_t &f = b.faces[abs(fi)];
            ASSERT_EQ(fi > 0 ? f.frontarea : f.backarea, a);
            if (!(f.faceflags & FF_SOLID)) doorways++;
            if (f.faceflags & FF_LADDER) ladders++;
            // the area's centre is behind no face that faces it
            const aas_plane_t &pl = b.planes[f.planenum ^ (fi < 0)];
            const float *c = b.areas[a].center;
            EXPECT_GT(pl.normal[0] * c[0] + pl.normal[1] * c[1] + pl.normal[2] * c[2] - pl.dist, 0);
            // edges form a closed loop
            for (int e = 0; e < f.numedges; e++) {
                int e1 = b.edgeindex[f.firstedge + e], e2 = b.edgeindex[f.firstedge + (e + 1) % f.numedges];
                ASSERT_EQ(b.edges[abs(e1)].v[e1 > 0], b.edges[abs(e2)].v[e2 < 0]);
            }
        }
        EXPECT_EQ(doorways, a == 1 ? 2 : a == 2 ? 2 : 1) << a;
        EXPECT_EQ(ladders > 0, a == 4);
    }
    EXPECT_EQ(b.settings[4].areaflags, AF_GROUNDED | AF_LADDER | AF_LIQUID);
    // the portal joins clusters 1 and 2, and is numbered after each cluster's own areas
    ASSERT_EQ(b.portals.size(), 2u);
    EXPECT_EQ(b.portals[1].areanum, 2);
    EXPECT_EQ(b.portals[1].frontcluster, 1);
    EXPECT_EQ(b.portals[1].backcluster, 2);
    EXPECT_EQ(b.settings[2].cluster, -1);
    EXPECT_EQ(b.clusters[1].numreachabilityareas, 3);  // areas 1 and 4, then the portal
    EXPECT_EQ(b.portals[1].clusterareanum[0], 2);
    EXPECT_EQ(b.portals[1].clusterareanum[1], 1);
    EXPECT_EQ(b.settings[4].clusterareanum, 1);
    EXPECT_EQ(b.lumps[AASLUMP_AREAS].size(), 5 * 48u);
    EXPECT_EQ(b.lumps[AASLUMP_REACHABILITY].size(), 7 * 44u);
}

}  // namespace
