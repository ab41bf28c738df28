// Clustering of navigation files that carry no clusters: doorways between two rooms become portals,
// clusters flood along reachabilities between them and number their reachability areas first, a
// portal touching three clusters is given up, forced and view portals are kept, files with clusters
// are left alone unless clustering is forced, and a map-long chain floods without deep recursion.
#include "botlib/l_libvar.h"
#include "tests/botlib/route_fixture.h"

namespace {

class ClusterTest : public RouteTest {};

// Three rooms joined by two doorways, walked both ways; with `given` the clusters the computation
// should find are written into the file.
aasDesc_t Corridor(bool given) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 64), Aasb_Room(128, 32, 0, 160, 96, 64),
               Aasb_Room(160, 0, 0, 288, 128, 64), Aasb_Room(288, 32, 0, 320, 96, 64),
               Aasb_Room(320, 0, 0, 448, 128, 64)};
    for (int a = 1; a < 5; a++) Aasb_Walk(d, a, a + 1, 100 + a, 110 + a);
    d.clusters = given;
    d.rooms[1].portal = d.rooms[3].portal = true;
    d.rooms[2].cluster = 2;
    d.rooms[4].cluster = 3;
    return d;
}

void ExpectSameClusters(const aasBuilt_t &want) {
    ASSERT_EQ(aasworld.numareas, (int)want.areas.size());
    for (int a = 1; a < aasworld.numareas; a++) {
        EXPECT_EQ(aasworld.areasettings[a].cluster, want.settings[a].cluster) << "area " << a;
        if (want.settings[a].cluster > 0) {
            EXPECT_EQ(aasworld.areasettings[a].clusterareanum, want.settings[a].clusterareanum) << "area " << a;
        }
    }
    ASSERT_EQ(aasworld.numportals, (int)want.portals.size());
    for (int p = 1; p < aasworld.numportals; p++) {
        const aas_portal_t &g = aasworld.portals[p], &w = want.portals[p];
        EXPECT_EQ(g.areanum, w.areanum);
        EXPECT_EQ(g.frontcluster, w.frontcluster) << "portal " << p;
        EXPECT_EQ(g.backcluster, w.backcluster) << "portal " << p;
        EXPECT_EQ(g.clusterareanum[0], w.clusterareanum[0]) << "portal " << p;
        EXPECT_EQ(g.clusterareanum[1], w.clusterareanum[1]) << "portal " << p;
    }
    ASSERT_EQ(aasworld.portalindexsize, (int)want.portalindex.size());
    for (int i = 0; i < aasworld.portalindexsize; i++) EXPECT_EQ(aasworld.portalindex[i], want.portalindex[i]);
    ASSERT_EQ(aasworld.numclusters, (int)want.clusters.size());
    for (int c = 1; c < aasworld.numclusters; c++) {
        const aas_cluster_t &g = aasworld.clusters[c], &w = want.clusters[c];
        EXPECT_EQ(g.numareas, w.numareas) << "cluster " << c;
        EXPECT_EQ(g.numreachabilityareas, w.numreachabilityareas) << "cluster " << c;
        EXPECT_EQ(g.numportals, w.numportals) << "cluster " << c;
        EXPECT_EQ(g.firstportal, w.firstportal) << "cluster " << c;
    }
}

TEST_F(ClusterTest, DoorwaysBecomePortalsBetweenClusters) {
    ASSERT_EQ(Load(Aasb_Build(Corridor(false))), BLR_OK);
    aasBuilt_t want = Aasb_Build(Corridor(true));
    ExpectSameClusters(want);
    for (int a : {2, 4})
        EXPECT_EQ(aasworld.areasettings[a].contents & (AC_CLUSTERPORTAL | AC_ROUTEPORTAL | AC_VIEWPORTAL),
                  AC_CLUSTERPORTAL | AC_ROUTEPORTAL | AC_VIEWPORTAL);
    EXPECT_TRUE(aasworld.savefile);
    std::string prints = Prints();
    for (const char *line : {"     0 forced portal areas\n", "\r     2 possible portal areas\n", "     3 portals created\n",
                             "     4 clusters created\n", "cluster 2 has 3 reachability areas\n",
                             "     7 total reachability areas\n", "   114 AAS memory/CPU usage (the lower the better)\n"})
        EXPECT_NE(prints.find(line), std::string::npos) << line;
    std::string log = Log();
    for (const char *line : {"possible portal: 2\r\n", "possible portal: 4\r\n", "portal 2: area 4\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // the computed clusters route like the ones written into a file
    routeRef_t ref(want);
    for (int from = 1; from < 6; from++)
        for (int goal = 1; goal < 6; goal++)
            EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(from, nullptr, goal, TF_WALK | TF_AIR),
                      ref.Time(from, nullptr, goal, TF_WALK | TF_AIR))
                << from << " -> " << goal;
}

// The tables come from the host uncleared past the part a map can fill: clustering reads only
// what it wrote, and the file it writes is the one a cleared host gives.
TEST_F(ClusterTest, ClusteringTakesNoHostMemoryAsCleared) {
    aasBuilt_t b = Aasb_Build(Corridor(false));
    ASSERT_EQ(Load(b, "clean"), BLR_OK);
    std::string clean = fake.files["maps/clean.aas"];
    botimport.GetMemory = Fake_GetDirtyMemory;
    ASSERT_EQ(Load(b, "dirty"), BLR_OK);
    ExpectSameClusters(Aasb_Build(Corridor(true)));
    EXPECT_TRUE(clean != Aasb_File(b));  // written again, with its clusters
    EXPECT_TRUE(fake.files["maps/dirty.aas"] == clean) << "the files written differ";
}

TEST_F(ClusterTest, FileClustersStandUnlessForced) {
    aasDesc_t d = Corridor(true);
    d.rooms[1].portal = d.rooms[3].portal = false;
    d.rooms[2].cluster = d.rooms[4].cluster = 1;  // one cluster of all five rooms
    aasBuilt_t b = Aasb_Build(d);
    ASSERT_EQ(Load(b), BLR_OK);
    EXPECT_EQ(aasworld.numclusters, 2);
    EXPECT_FALSE(aasworld.savefile);
    for (const char *force : {"forceclustering", "forcereachability"}) {
        LibVarSet(force, "1");
        ASSERT_EQ(Load(b), BLR_OK) << force;
        EXPECT_EQ(aasworld.numclusters, 4) << force;
        LibVarSet(force, "0");
    }
}

TEST_F(ClusterTest, ViewPortalsAreForcedPortals) {
    aasDesc_t d = Corridor(false);
    d.rooms[2].contents = AC_VIEWPORTAL;  // the middle room: its neighbours can no longer be portals
    ASSERT_EQ(Load(Aasb_Build(d)), BLR_OK);
    EXPECT_NE(Prints().find("     1 forced portal areas\n"), std::string::npos);
    EXPECT_NE(Log().find("area 3 is a forced portal area\r\n"), std::string::npos);
    ASSERT_EQ(aasworld.numportals, 2);
    EXPECT_EQ(aasworld.portals[1].areanum, 3);
    EXPECT_EQ(aasworld.portals[1].frontcluster, 1);
    EXPECT_EQ(aasworld.portals[1].backcluster, 2);
    EXPECT_TRUE(aasworld.areasettings[3].contents & AC_CLUSTERPORTAL);
}

TEST_F(ClusterTest, PortalOfThreeClustersIsGivenUp) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(128, 128, 0, 256, 256, 64), Aasb_Room(0, 128, 0, 128, 256, 64),
               Aasb_Room(256, 128, 0, 384, 256, 64), Aasb_Room(128, 256, 0, 256, 384, 64)};
    d.rooms[0].contents = AC_CLUSTERPORTAL;  // a hub with three arms
    for (int a = 2; a <= 4; a++) Aasb_Walk(d, 1, a, 50, 50);
    d.clusters = false;
    ASSERT_EQ(Load(Aasb_Build(d)), BLR_OK);
    EXPECT_NE(Log().find("portal area 1 is seperating more than two clusters\r\n"), std::string::npos);
    EXPECT_NE(Prints().find("\r     1"), std::string::npos);  // a second attempt
    EXPECT_EQ(aasworld.numportals, 1);
    EXPECT_EQ(aasworld.numclusters, 2);
    for (int a = 1; a <= 4; a++) EXPECT_EQ(aasworld.areasettings[a].cluster, 1) << a;
    EXPECT_FALSE(aasworld.areasettings[1].contents & AC_CLUSTERPORTAL);
    // both steps, the 128 units across the hub from doorway to doorway, and the goal's 1
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(2, nullptr, 3, TF_WALK | TF_AIR), 50 + 42 + 50 + 1);
}

// Room 6 beside room 1 makes room 1 look like a doorway too, but nothing can start a cluster behind
// it: the portal without a back cluster is given up, and room 6 joins room 1's cluster last.
TEST_F(ClusterTest, AreasWithoutReachabilitiesComeLastOrNowhere) {
    aasDesc_t d = Corridor(false);
    d.rooms.push_back(Aasb_Room(0, 128, 0, 128, 256, 64));  // 6: entered from 1, no way out
    d.rooms.push_back(Aasb_Room(0, 512, 0, 128, 640, 64));  // 7: nothing reaches it
    aasReach_t r;
    r.from = 1, r.to = 6;
    d.reaches.push_back(r);
    ASSERT_EQ(Load(Aasb_Build(d)), BLR_OK);
    EXPECT_NE(Log().find("portal area 1 has no back cluster\r\n"), std::string::npos);
    ASSERT_EQ(aasworld.numclusters, 3);
    ASSERT_EQ(aasworld.numportals, 2);
    EXPECT_EQ(aasworld.portals[1].areanum, 3);
    const aas_cluster_t &c1 = aasworld.clusters[1];
    EXPECT_EQ(c1.numareas, 4);  // rooms 1, 2 and 6, and the portal
    EXPECT_EQ(c1.numreachabilityareas, 3);
    EXPECT_EQ(aasworld.areasettings[1].clusterareanum, 0);
    EXPECT_EQ(aasworld.areasettings[2].clusterareanum, 1);
    EXPECT_EQ(aasworld.portals[1].clusterareanum[0], 2);
    EXPECT_EQ(aasworld.areasettings[6].cluster, 1);
    EXPECT_EQ(aasworld.areasettings[6].clusterareanum, 3);
    EXPECT_EQ(aasworld.areasettings[7].cluster, 0);
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(7, nullptr, 1, TF_WALK | TF_AIR), 0);
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 7, TF_WALK | TF_AIR), 0);
}

// A chain of areas much longer than a recursive flood could follow on a 1 MB stack: one cluster,
// routed end to end.
TEST_F(ClusterTest, LongChainFloodsWithItsOwnStack) {
    const int n = 30000;
    aasBuilt_t b;
    b.vertexes.resize(1);
    b.planes.resize(2);
    b.edges.resize(1);
    b.faces.resize(1);
    b.areas.resize(n + 1);
    b.settings.resize(n + 1);
    b.reaches.resize(1);
    for (int a = 1; a <= n; a++) {
        b.areas[a].areanum = a;
        b.settings[a].presencetype = PT_NORMAL;
        b.settings[a].firstreachablearea = (int)b.reaches.size();
        for (int to : {a - 1, a + 1}) {
            if (to < 1 || to > n) continue;
            aas_reachability_t r = {};
            r.areanum = to;
            r.traveltype = TT_WALK;
            r.traveltime = 1;
            b.reaches.push_back(r);
            b.settings[a].numreachableareas++;
        }
    }
    Aasb_Serialise(b);
    FakeWorld_Install();
    fake.files["maps/chain.aas"] = Aasb_File(b);
    ASSERT_EQ(LoadInstalled(0, "chain"), BLR_OK);
    EXPECT_EQ(aasworld.numclusters, 2);
    EXPECT_EQ(aasworld.clusters[1].numreachabilityareas, n);
    // each step 1, each area passed 1 on the way (all points at the origin), 1 at the goal
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, n, TF_WALK | TF_AIR), (n - 1) + (n - 2) + 1);
    EXPECT_NE(Prints().find("2147483647 AAS memory/CPU usage"), std::string::npos);  // n squared is past an int
}


// Areas that all list the whole face index as their faces: a candidate group of eight then sees
// eight times the file's faces outside it. It is no doorway, and nothing is written past the lists.
TEST_F(ClusterTest, GroupsOfSharedFaceRunsAreNoDoorways) {
    const int n = 40, group = 8, areas = group + 3;
    aasBuilt_t b;
    b.vertexes.resize(1);
    b.planes.resize(4);
    b.edges.resize(1);
    b.faces.resize(n + 1);
    for (int f = 1; f <= n; f++) {
        // the ways from area 1 into the crouch areas 2..8, then faces between the last two areas
        b.faces[f].frontarea = f < group ? 1 : areas - 2;
        b.faces[f].backarea = f < group ? f + 1 : areas - 1;
        b.faceindex.push_back(f);
    }
    b.areas.resize(areas);
    b.settings.resize(areas);
    for (int a = 1; a < areas; a++) {
        b.areas[a].areanum = a;
        b.areas[a].numfaces = n;
        b.settings[a].presencetype = a >= 2 && a <= group ? PT_CROUCH : PT_NORMAL | PT_CROUCH;
    }
    b.settings[1].areaflags = AF_GROUNDED;
    b.reaches.resize(1);
    Aasb_Serialise(b);
    FakeWorld_Install();
    fake.files["maps/runs.aas"] = Aasb_File(b);
    ASSERT_EQ(LoadInstalled(0, "runs"), BLR_OK);
    EXPECT_NE(Prints().find("\r     0 possible portal areas\n"), std::string::npos);
}
}  // namespace
