// Area sampling over a written world: the area of a point, the areas along a line, presence-box
// traces with the entities linked into areas, entity links and their heap, and the area accessors.
#include "tests/botlib/aas_fixture.h"

#include <algorithm>
#include <functional>
#include <set>

namespace {

// Checks point, line and box queries on one small world of five areas whose coordinates are simple
// enough to work out each expected result by hand. SetUp loads that world before each test, so a
// test that needs another heap size or another tree has to shut down and call Start again. Results
// come back through return values, through the link lists in aasworld and through the messages
// kept in fake.prints. Because messages accumulate, tests clear the list or look at its last entry
// before making the next call.
class AasSampleTest : public AasTest {
protected:
    // Along x, area 1 runs from 0 to 128, the doorway 2 from 128 to 160, and area 3 lies beyond.
    // Area 5 is the crouch-only space above z 64 over area 1, and area 4 is the water area
    // reaching down to z -64. The built form stays available after loading so tests can read its
    // faces, load it again or change a copy.
    aasBuilt_t b = Aasb_Build(Aasb_ThreeRooms());
    void SetUp() override {
        AasTest::SetUp();
        Start(b);
    }
    // Gives the areas in the order the line meets them. The buffers hold 16 entries, so max must
    // not be larger. Entry points are appended to the caller's vector, not assigned, so a vector
    // used twice has to be cleared in between.
    std::vector<int> Areas(vec3_t start, vec3_t end, int max = 16, std::vector<std::array<float, 3>> *points = nullptr) {
        int areas[16];
        vec3_t pts[16];
        int n = AAS_TraceAreas(start, end, areas, points ? pts : nullptr, max);
        if (points)
            for (int i = 0; i < n; i++) points->push_back({pts[i][0], pts[i][1], pts[i][2]});
        return std::vector<int>(areas, areas + n);
    }
    // Walks one area's list through next_ent, the chain of entities in that area; an entity's own
    // chain across areas uses next_area instead. Matches are counted rather than just found, so a
    // result of 1 also shows that the entity was not linked twice.
    int LinksOf(int areanum, int entnum) {
        int n = 0;
        for (aas_arealink_t *l = aasworld.arealinkedentities[areanum]; l; l = l->next_ent) n += l->entnum == entnum;
        return n;
    }
};

TEST_F(AasSampleTest, PointAreasAndPresence) {
    const struct {
        vec3_t p;
        int area, presence;
    } cases[] = {
        {{64, 64, 32}, 1, PT_NORMAL | PT_CROUCH},
        {{144, 64, 32}, 2, PT_NORMAL | PT_CROUCH},
        {{200, 64, 32}, 3, PT_NORMAL | PT_CROUCH},
        {{32, 160, -32}, 4, PT_NORMAL | PT_CROUCH},
        {{64, 64, 80}, 5, PT_CROUCH},
        {{128, 64, 32}, 1, PT_NORMAL | PT_CROUCH},  // on the plane between 1 and 2: the back side
        {{64, 64, 64}, 1, PT_NORMAL | PT_CROUCH},   // on the ceiling of 1, the floor of 5
        {{144, 10, 32}, 0, PT_NONE},                // beside the doorway
        {{64, 64, -10}, 0, PT_NONE},
        {{300, 64, 32}, 0, PT_NONE},
    };
    // An area of 0 stands for solid, so each point is also checked against the box world's
    // contents. The two descriptions of the map have to agree on which points are open.
    for (auto &c : cases) {
        vec3_t p = {c.p[0], c.p[1], c.p[2]};
        EXPECT_EQ(AAS_PointAreaNum(p), c.area) << p[0] << " " << p[1] << " " << p[2];
        EXPECT_EQ(AAS_PointPresenceType(p), c.presence) << p[0] << " " << p[1] << " " << p[2];
        // the box world agrees
        EXPECT_EQ(c.area == 0, (AAS_PointContents(p) & CONTENTS_SOLID) != 0);
    }
    // Has to come before the shutdown: points in solid are ordinary answers and print nothing,
    // while the same query without a loaded world reports an error.
    EXPECT_TRUE(fake.prints.empty());
    AAS_Shutdown();
    vec3_t p = {64, 64, 32};
    EXPECT_EQ(AAS_PointAreaNum(p), 0);
    EXPECT_EQ(fake.prints.back(), std::make_pair(PL_ERROR, std::string("AAS_PointAreaNum: aas not loaded\n")));
    EXPECT_EQ(AAS_PointPresenceType(p), 0);
}

TEST_F(AasSampleTest, TraceAreasInOrderWithEntryPoints) {
    vec3_t start = {64, 64, 32}, end = {224, 64, 32};
    std::vector<std::array<float, 3>> points;
    EXPECT_EQ(Areas(start, end, 16, &points), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(points, (std::vector<std::array<float, 3>>{{64, 64, 32}, {128, 64, 32}, {160, 64, 32}}));
    EXPECT_EQ(Areas(end, start), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(Areas(start, end, 1), (std::vector<int>{1}));
    // from solid, the first area is the one the line enters, with where it enters
    vec3_t outside = {-20, 64, 32};
    // Without this, points[0] would still be the start point of the first trace, since the helper
    // appends.
    points.clear();
    EXPECT_EQ(Areas(outside, start, 16, &points), (std::vector<int>{1}));
    EXPECT_EQ(points[0], (std::array<float, 3>{0, 64, 32}));
    // through the ceiling into the crouch space, and through a wall into nothing
    vec3_t up = {64, 64, 200}, wall = {64, -100, 32};
    EXPECT_EQ(Areas(start, up), (std::vector<int>{1, 5}));
    EXPECT_EQ(Areas(start, wall), (std::vector<int>{1}));
    // a line that starts on the plane between two areas and leaves it forwards is in front only
    vec3_t onplane = {128, 64, 32}, into = {150, 64, 32};
    // The same point given to AAS_PointAreaNum answers area 1, the back side. Here the direction
    // of the line decides, and area 1 is not listed at all.
    EXPECT_EQ(Areas(onplane, into), (std::vector<int>{2}));
    // no room: nothing written
    int areas[1] = {77};
    EXPECT_EQ(AAS_TraceAreas(start, end, areas, nullptr, 0), 0);
    EXPECT_EQ(areas[0], 77);
}

// A blocked trace stops 0.125 before the plane, and endpos is moved back a further 0.125 along the
// normal. For the wall at y 0, starting at 64 and 114 units long, the fraction is (64 - 0.125) /
// 114 while endpos is at y 0.25. In the table, area is the one that refused the presence type, or
// 0 for solid or a free path, and lastarea is the last one passed through.
TEST_F(AasSampleTest, BoxTraces) {
    const struct {
        const char *what;
        vec3_t start, end;
        int presence;
        int startsolid;
        float fraction;
        vec3_t endpos;
        int area, lastarea;
        vec3_t normal;  // of the plane hit
    } cases[] = {
        {"free", {32, 64, 32}, {100, 64, 32}, PT_NORMAL, 0, 1, {100, 64, 32}, 0, 1, {0, 0, 0}},
        {"through the doorway", {64, 64, 32}, {200, 64, 32}, PT_NORMAL, 0, 1, {200, 64, 32}, 0, 3, {0, 0, 0}},
        {"into a wall", {64, 64, 32}, {64, -50, 32}, PT_NORMAL, 0, 63.875f / 114, {64, 0.25f, 32}, 0, 1, {0, 1, 0}},
        {"up into crouch space", {64, 64, 32}, {64, 64, 80}, PT_NORMAL, 0, 31.875f / 48, {64, 64, 63.75f}, 5, 1,
         {0, 0, -1}},
        {"crouching up", {64, 64, 32}, {64, 64, 80}, PT_CROUCH, 0, 1, {64, 64, 80}, 0, 5, {0, 0, 0}},
        {"standing in crouch space", {64, 64, 80}, {64, 64, 32}, PT_NORMAL, 1, 0, {64, 64, 80}, 5, 0, {0, 0, 0}},
    };
    for (auto &c : cases) {
        vec3_t start = {c.start[0], c.start[1], c.start[2]}, end = {c.end[0], c.end[1], c.end[2]};
        aas_boxtrace_t t = AAS_TraceBoundingBox(start, end, c.presence, -1);
        EXPECT_EQ(t.startsolid, c.startsolid) << c.what;
        EXPECT_NEAR(t.fraction, c.fraction, 1e-5) << c.what;
        for (int i = 0; i < 3; i++) EXPECT_NEAR(t.endpos[i], c.endpos[i], 1e-3) << c.what;
        EXPECT_EQ(t.area, c.area) << c.what;
        EXPECT_EQ(t.lastarea, c.lastarea) << c.what;
        EXPECT_EQ(t.ent, 0) << c.what;
        // An all-zero normal in the table means that no plane is expected, which covers both free
        // traces and the one that starts where it may not stand.
        if (c.normal[0] || c.normal[1] || c.normal[2]) {
            aas_plane_t *plane = AAS_PlaneByNum(t.planenum);
            ASSERT_TRUE(plane) << c.what;
            for (int i = 0; i < 3; i++) EXPECT_EQ(plane->normal[i], c.normal[i]) << c.what;
        } else {
            EXPECT_EQ(t.planenum, 0) << c.what;
        }
    }
}

// An entity linked into an area stops a box trace there unless it is the one skipped.
TEST_F(AasSampleTest, BoxTraceHitsLinkedEntities) {
    // The box in the fake world and the link made below describe the same entity 7 with the same
    // bounds, so both have to change together.
    fakeWorld.push_back({{220, 40, 0}, {240, 88, 64}, CONTENTS_SOLID, 7});
    vec3_t mins = {220, 40, 0}, maxs = {240, 88, 64};
    aas_arealink_t *links = AAS_LinkEntity(mins, maxs, 7);
    ASSERT_TRUE(links);
    vec3_t start = {180, 64, 32}, end = {280, 64, 32};
    aas_boxtrace_t t = AAS_TraceBoundingBox(start, end, PT_NORMAL, 0);
    EXPECT_EQ(t.ent, 7);
    EXPECT_EQ(t.startsolid, 0);
    // The standing box reaches 15 units forward, so its origin stops at 220 - 15 = 205. From 180
    // to 280 that is 25 of 100 units, or 0.25.
    EXPECT_NEAR(t.fraction, 0.25f, 1e-5);
    EXPECT_NEAR(t.endpos[0], 205, 1e-3);
    EXPECT_EQ(t.area, 0);
    EXPECT_EQ(AAS_TraceBoundingBox(start, end, PT_NORMAL, 7).fraction, 1);
    EXPECT_EQ(AAS_TraceBoundingBox(start, end, PT_NORMAL, -1).fraction, 1);  // entities not asked for
    // The origin itself is at 225, already past the 205 where the box first touches, so this trace
    // begins inside the entity.
    vec3_t inside = {225, 64, 32};
    t = AAS_TraceBoundingBox(inside, end, PT_NORMAL, 0);
    EXPECT_EQ(t.startsolid, 1);
    EXPECT_EQ(t.ent, 7);
    AAS_UnlinkEntityAreas(links);
}

TEST_F(AasSampleTest, EntityLinksAndTheirHeap) {
    int free = aasworld.numfreelinks;
    EXPECT_EQ(free, 6144);
    vec3_t mins = {100, 50, 10}, maxs = {200, 60, 20};
    int areas[8];
    // The box spans x 100 to 200 and so crosses the planes at 128 and 160, touching three areas.
    // The query must leave the number of free links as it found it, which is checked after both
    // calls.
    int n = AAS_BBoxAreas(mins, maxs, areas, 8);
    EXPECT_EQ(std::set<int>(areas, areas + n), (std::set<int>{1, 2, 3}));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(AAS_BBoxAreas(mins, maxs, areas, 2), 2);
    EXPECT_EQ(aasworld.numfreelinks, free);

    aas_arealink_t *chain = AAS_LinkEntity(mins, maxs, 5);
    EXPECT_EQ(aasworld.numfreelinks, free - 3);
    EXPECT_EQ(AAS_LinkEntity(mins, maxs, 5), nullptr);  // already in every area
    EXPECT_EQ(LinksOf(2, 5), 1);
    // a presence box grows the box it links: the doorway's room from beside it
    vec3_t pmins = {100, 10, 40}, pmaxs = {110, 12, 50};
    // Growing by 15 sideways takes the far x side from 110 to 125, still short of the doorway at
    // 128. Upwards the top goes from 50 to at least 74, past the ceiling at 64, which is why area
    // 5 gains a link.
    aas_arealink_t *grown = AAS_LinkEntityPresenceBox(pmins, pmaxs, 6, PT_NORMAL);
    EXPECT_EQ(LinksOf(1, 6), 1);
    EXPECT_EQ(LinksOf(5, 6), 1);  // the grown box reaches over the ceiling
    EXPECT_EQ(LinksOf(3, 6), 0);
    AAS_UnlinkEntityAreas(grown);
    AAS_UnlinkEntityAreas(chain);
    EXPECT_EQ(aasworld.numfreelinks, free);
    EXPECT_EQ(LinksOf(2, 5), 0);
    // An equal free count alone would not show that the area lists were emptied, so every list
    // head is checked as well.
    for (int a = 1; a < aasworld.numareas; a++) EXPECT_FALSE(aasworld.arealinkedentities[a]);
}

TEST_F(AasSampleTest, ShortLinkHeap) {
    AAS_Shutdown();
    // The heap gets its size when the world is loaded, so the variable has to be set between the
    // shutdown and Start.
    LibVarSet("max_aaslinks", "1");
    botlibglobals.developer = 1;
    Start(b);
    vec3_t mins = {100, 50, 10}, maxs = {200, 60, 20};
    aas_arealink_t *chain = AAS_LinkEntity(mins, maxs, 5);
    ASSERT_TRUE(chain);
    // The box needs three links but only one exists. The call reports the shortage and still
    // returns the partial chain, which the caller has to unlink like a full one to get the single
    // link back.
    EXPECT_FALSE(chain->next_area);
    EXPECT_EQ(fake.prints.back(), std::make_pair(PL_FATAL, std::string("empty aas link heap\n")));
    AAS_UnlinkEntityAreas(chain);
    EXPECT_EQ(aasworld.numfreelinks, 1);
    AAS_Shutdown();
    fake.prints.clear();
    EXPECT_EQ(AAS_LinkEntity(mins, maxs, 5), nullptr);
    EXPECT_EQ(Prints(), "AAS_LinkEntity: aas not loaded\n");
}

TEST_F(AasSampleTest, AreaAccessors) {
    aas_areainfo_t info;
    // The return value is the size of the filled structure: four 4-byte integers and three vectors
    // of 12 bytes, 16 + 36 = 52. Failure returns 0.
    ASSERT_EQ(AAS_AreaInfo(4, &info), 52);
    EXPECT_EQ(info.contents, AC_WATER);
    EXPECT_EQ(info.flags, AF_GROUNDED | AF_LADDER | AF_LIQUID);
    EXPECT_EQ(info.presencetype, PT_NORMAL | PT_CROUCH);
    EXPECT_EQ(info.cluster, 1);
    EXPECT_EQ(info.mins[2], -64);
    EXPECT_EQ(info.maxs[1], 192);
    EXPECT_EQ(info.center[0], 32);
    EXPECT_EQ(AAS_AreaInfo(2, &info), 52);
    // A negative cluster marks a portal and holds its number negated, so the doorway is portal 1
    // and not part of a single cluster.
    EXPECT_EQ(info.cluster, -1);
    EXPECT_EQ(AAS_AreaCluster(3), 2);
    EXPECT_EQ(AAS_AreaPresenceType(5), PT_CROUCH);
    EXPECT_TRUE(fake.prints.empty());

    const struct {
        std::function<int()> call;
        const char *message;
    } errors[] = {
        {[&] { return AAS_AreaInfo(6, &info); }, "AAS_AreaInfo: areanum 6 out of range\n"},
        {[&] { return AAS_AreaInfo(0, &info); }, "AAS_AreaInfo: areanum 0 out of range\n"},
        {[] { return AAS_AreaCluster(-1); }, "AAS_AreaCluster: invalid area number\n"},
        {[] { return AAS_AreaPresenceType(6); }, "AAS_AreaPresenceType: invalid area number\n"},
    };
    // Comparing the whole list, after clearing it, shows that each bad call prints exactly one
    // message and nothing more. Area 6 is the first number past the end, as the world has areas 1
    // to 5 and the unused 0.
    for (auto &e : errors) {
        fake.prints.clear();
        EXPECT_EQ(e.call(), 0);
        EXPECT_EQ(fake.prints, (std::vector<std::pair<int, std::string>>{{PL_ERROR, e.message}}));
    }
    EXPECT_EQ(AAS_AreaInfo(1, nullptr), 0);
}

// Reachability areas are counted cluster by cluster; a portal counts in its front cluster.
TEST_F(AasSampleTest, ReachabilityAreaIndexes) {
    // Cluster 1 supplies indexes 0 to 2, the doorway being the last of them, so area 3 in cluster
    // 2 starts at 3. Index 0 is ambiguous: it is area 1's own index and also the answer for the
    // crouch space and for a point in solid.
    const struct {
        vec3_t p;
        int index;
    } cases[] = {
        {{64, 64, 32}, 0}, {{32, 160, 0}, 1}, {{144, 64, 32}, 2}, {{200, 64, 32}, 3}, {{64, 64, 80}, 0}, {{-5, 0, 0}, 0},
    };
    for (auto &c : cases) {
        vec3_t p = {c.p[0], c.p[1], c.p[2]};
        EXPECT_EQ(AAS_PointReachabilityAreaIndex(p), c.index) << p[0] << " " << p[1] << " " << p[2];
    }
    // A null origin asks for the total instead of an index. The total drops to 0 once the world is
    // marked as not initialized, even though its data is still loaded.
    EXPECT_EQ(AAS_PointReachabilityAreaIndex(nullptr), 5);
    aasworld.initialized = 0;
    EXPECT_EQ(AAS_PointReachabilityAreaIndex(nullptr), 0);
}

TEST_F(AasSampleTest, PresenceBoxes) {
    vec3_t mins, maxs;
    AAS_PresenceTypeBoundingBox(PT_NORMAL, mins, maxs);
    EXPECT_EQ(std::vector<float>(mins, mins + 3), (std::vector<float>{-15, -15, -24}));
    EXPECT_EQ(std::vector<float>(maxs, maxs + 3), (std::vector<float>{15, 15, 32}));
    // Both boxes reach down to -24, so only the top, 32 against 8, tells them apart.
    AAS_PresenceTypeBoundingBox(PT_CROUCH, mins, maxs);
    EXPECT_EQ(maxs[2], 8);
    EXPECT_TRUE(fake.prints.empty());
    // An unknown type is reported but does not stop the caller, and the box seen afterwards has
    // the crouching values.
    AAS_PresenceTypeBoundingBox(8, mins, maxs);
    EXPECT_EQ(fake.prints.back(), std::make_pair(PL_FATAL, std::string("AAS_PresenceTypeBoundingBox: unknown presence type\n")));
    EXPECT_EQ(mins[2], -24);
    EXPECT_EQ(maxs[2], 8);
}

TEST_F(AasSampleTest, PointInFaceAndBoxSides) {
    int floor = 0;
    for (int i = 0; i < b.areas[1].numfaces && !floor; i++) {
        // Entries in the face index are signed, so the sign has to be dropped before one is used
        // as a face number. Face 0 doubles as "none found yet" and ends the search as soon as a
        // ground face turns up.
        int f = abs(b.faceindex[b.areas[1].firstface + i]);
        if (b.faces[f].faceflags & FF_GROUND) floor = f;
    }
    ASSERT_TRUE(floor);
    const struct {
        vec3_t p;
        float epsilon;
        int inside;
    } points[] = {
        // the epsilon is in units of distance times edge length (128 here)
        {{64, 64, 0}, 0, 1}, {{0, 0, 0}, 0, 1}, {{-0.5f, 64, 0}, 0, 0}, {{-0.5f, 64, 0}, 100, 1}, {{200, 64, 0}, 0, 0},
        {{64, 129, 0}, 0.5f, 0},
    };
    // Half a unit outside an edge of length 128 gives 0.5 * 128 = 64, which an epsilon of 100
    // accepts and 0 does not. One unit outside gives 128, far over 0.5.
    for (auto &c : points) {
        vec3_t p = {c.p[0], c.p[1], c.p[2]};
        EXPECT_EQ(AAS_PointInFace(floor, p, c.epsilon), c.inside) << p[0] << " " << p[1] << " eps " << c.epsilon;
    }
    // The result has bit 1 for the front, bit 2 for the back and 3 for a box across the plane. A
    // box that only touches from the front, z 10 to 20 against distance 10, counts as front alone.
    // For the slope the extreme corners decide: the first box reaches at most 0.6 * 1 - 0.8 * 1 =
    // -0.2, so it is behind, and the second is at least 0.6 * 5 - 0.8 * 1 = 2.2, so it is in
    // front.
    aas_plane_t plane = {{0, 0, 1}, 10, 2}, slope = {{0.6f, 0, -0.8f}, 0, 0};
    const struct {
        aas_plane_t *plane;
        vec3_t mins, maxs;
        int sides;
    } boxes[] = {
        {&plane, {0, 0, 10}, {5, 5, 20}, 1}, {&plane, {0, 0, 0}, {5, 5, 9}, 2}, {&plane, {0, 0, 0}, {5, 5, 11}, 3},
        {&slope, {-1, -1, 1}, {1, 1, 2}, 2}, {&slope, {5, 0, -1}, {6, 1, 1}, 1}, {&slope, {-5, 0, -5}, {5, 0, 5}, 3},
    };
    for (auto &c : boxes) {
        vec3_t mins = {c.mins[0], c.mins[1], c.mins[2]}, maxs = {c.maxs[0], c.maxs[1], c.maxs[2]};
        EXPECT_EQ(AAS_BoxPlaneSides(mins, maxs, c.plane), c.sides);
    }
}

// A tree whose node leads back up cannot hang a query: the walks stop at the node count.
TEST_F(AasSampleTest, LoopingTreeCannotHang) {
    AAS_Shutdown();
    aasBuilt_t looped = b;
    // Negative children are areas and 0 is solid, so replacing both with node 1 leaves no leaf
    // anywhere and every walk would go round forever. Node 0 is skipped because as a child that
    // number means solid.
    for (size_t n = 1; n < looped.nodes.size(); n++)
        for (int &child : looped.nodes[n].children)
            if (child < 0 || child == 0) child = 1;
    // The loader reads the serialised lumps, so the changed nodes have to be written into them
    // before Start.
    Aasb_Serialise(looped);
    Start(looped);
    ASSERT_EQ(aasworld.loaded, 1);
    vec3_t start = {64, 64, 32}, end = {224, 64, 32};
    // With no leaf to reach, each query has to give up with its empty answer: no area, no trace
    // entries and no links.
    EXPECT_EQ(AAS_PointAreaNum(start), 0);
    int areas[4];
    EXPECT_EQ(AAS_TraceAreas(start, end, areas, nullptr, 4), 0);
    aas_boxtrace_t t = AAS_TraceBoundingBox(start, end, PT_NORMAL, 0);
    EXPECT_EQ(t.area, 0);
    EXPECT_EQ(AAS_LinkEntity(start, end, 3), nullptr);
}

}  // namespace
