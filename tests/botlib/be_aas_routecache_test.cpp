// The route cache file: written from the caches of a routed world in the file's own layout (read
// back here from the format's offsets), read back on the next load without recomputing, written
// again byte for byte, and refused whole for every kind of bad header or record.
#include "botlib/l_crc.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/route_fixture.h"
#include "tests/botlib/route_worlds.h"

namespace {

class RouteCacheTest : public RouteTest {
protected:
    aasBuilt_t b;
    void SetUp() override {
        RouteTest::SetUp();
        b = RouteWorld_DoorwayAndSideRoom();
    }
    // Every area routed to every other, which leaves area and portal caches behind.
    void RouteAll() {
        for (int from = 1; from <= 4; from++)
            for (int goal = 1; goal <= 4; goal++) be->aas.AAS_TravelTimeToGoalArea(from, nullptr, goal, TF_WALK | TF_AIR);
    }
    std::string &File() { return fake.files["maps/route.rcd"]; }
};

uint32_t Get32(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)(unsigned char)s[at + i] << (8 * i);
    return v;
}

void Put32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}

TEST_F(RouteCacheTest, FreshWorldWritesAnEmptyDump) {
    ASSERT_EQ(Load(b), BLR_OK);
    AAS_WriteRouteCache();
    const std::string &f = File();
    ASSERT_EQ(f.size(), 32u);
    EXPECT_EQ(f.substr(0, 4), "MERC");
    EXPECT_EQ(Get32(f, 4), 2u);
    EXPECT_EQ(Get32(f, 8), 5u);   // areas with area 0
    EXPECT_EQ(Get32(f, 12), 3u);  // clusters with cluster 0
    EXPECT_EQ(Get32(f, 16), CRC_ProcessString((const unsigned char *)b.lumps[AASLUMP_AREAS].data(), 5 * 48));
    EXPECT_EQ(Get32(f, 20), CRC_ProcessString((const unsigned char *)b.lumps[AASLUMP_CLUSTERS].data(), 3 * 16));
    EXPECT_EQ(Get32(f, 24), 0u);
    EXPECT_EQ(Get32(f, 28), 0u);
    EXPECT_NE(Prints().find("\nroute cache written to maps/route.rcd\n"), std::string::npos);
    EXPECT_NE(Prints().find("written 0 bytes of routing cache\n"), std::string::npos);
    EXPECT_EQ(AAS_ReadRouteCache(), 1);
    EXPECT_EQ(aasworld.oldestcache, nullptr);
}

// Record layout: type, 3 pad, time, size, cluster, goal, origin, start time, flags, 5 words, times,
// 4 pad, reachability bytes.
TEST_F(RouteCacheTest, WrittenCachesReadBackWithoutRecomputing) {
    ASSERT_EQ(Load(b), BLR_OK);
    RouteAll();
    routeRef_t ref(b);
    LibVarSet("saveroutingcache", "1");
    be->BotStartFrame(1.0f);
    EXPECT_EQ(LibVarGetValue("saveroutingcache"), 0);
    std::string first = File();
    ASSERT_GE(first.size(), 32u);
    int portals = (int)Get32(first, 24), areas = (int)Get32(first, 28);
    EXPECT_GT(portals, 0);
    EXPECT_GT(areas, 0);
    size_t at = 32;
    for (int i = 0; i < portals + areas; i++) {
        ASSERT_LE(at + 64, first.size());
        int type = (unsigned char)first[at], size = (int)Get32(first, at + 8), cluster = (int)Get32(first, at + 12);
        int goal = (int)Get32(first, at + 16);
        EXPECT_EQ(type, i < portals ? 0 : 1);
        int n = type ? b.clusters[cluster].numreachabilityareas : (int)b.portals.size();
        ASSERT_EQ(size, 64 + 3 * n);
        EXPECT_EQ(Get32(first, at + 36), (uint32_t)(TF_WALK | TF_AIR));
        if (type == 1) {
            // each area's entry is its time to the goal inside the cluster
            for (int a = 1; a <= 4; a++) {
                if (!ref.Borders(a, cluster) || !ref.HasReach(a)) continue;
                int k = b.settings[a].cluster > 0 ? b.settings[a].clusterareanum
                        : b.portals[1].frontcluster == cluster ? b.portals[1].clusterareanum[0]
                                                                : b.portals[1].clusterareanum[1];
                int t = (unsigned char)first[at + 60 + 2 * k] | (unsigned char)first[at + 61 + 2 * k] << 8;
                EXPECT_EQ(t, a == goal ? 1 : ref.D(cluster, a, goal, TF_WALK | TF_AIR)) << a << " -> " << goal;
            }
        }
        at += size;
    }
    EXPECT_EQ(at, first.size());

    // the next load reads the dump: the same answers, nothing computed, the same bytes written
    ASSERT_EQ(LoadInstalled(b.checksum), BLR_OK);
    EXPECT_NE(aasworld.oldestcache, nullptr);
    for (int from = 1; from <= 4; from++)
        for (int goal = 1; goal <= 4; goal++)
            EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(from, nullptr, goal, TF_WALK | TF_AIR),
                      ref.Time(from, nullptr, goal, TF_WALK | TF_AIR));
    EXPECT_EQ(aasworld.numareacacheupdates, 0);
    EXPECT_EQ(aasworld.numportalcacheupdates, 0);
    AAS_WriteRouteCache();
    EXPECT_EQ(File(), first);
}

TEST_F(RouteCacheTest, BadDumpsAreDroppedWhole) {
    ASSERT_EQ(Load(b), BLR_OK);
    RouteAll();
    AAS_WriteRouteCache();
    const std::string good = File();
    const size_t rec = 32;  // the first record
    struct {
        const char *what;
        size_t at;      // a word to change, or past the file to cut it there
        uint32_t value;
        const char *message;
    } cases[] = {
        {"identifier", 0, 0x12345678, "maps/route.rcd is not a route cache dump\n"},
        {"version", 4, 1, "route cache dump has wrong version 1, should be 2"},
        {"area count", 8, 4, nullptr},
        {"cluster count", 12, 2, nullptr},
        {"area crc", 16, 0xffff0000, nullptr},
        {"record type", rec, 1, nullptr},
        {"record size", rec + 8, 64, nullptr},
        {"record cluster", rec + 12, 3, nullptr},
        {"record goal area", rec + 16, 5, nullptr},
        {"record goal area 0", rec + 16, 0, nullptr},
        {"record count", 28, 1000, nullptr},
        {"cut short", good.size() - 1, 0, nullptr},
    };
    for (auto &c : cases) {
        std::string f = good;
        if (c.at == good.size() - 1) f.resize(c.at);
        else if (c.at == rec) f[rec] = (char)c.value;
        else Put32(f, c.at, c.value);
        File() = f;
        fake.prints.clear();
        AAS_FreeRoutingCaches();
        EXPECT_EQ(AAS_InitRouting(), 0) << c.what;
        EXPECT_EQ(aasworld.oldestcache, nullptr) << c.what;
        EXPECT_EQ(aasworld.routingcachesize, 0) << c.what;
        if (c.message) {
            EXPECT_NE(Prints().find(c.message), std::string::npos) << c.what;
        }
    }
    // the good one is read
    File() = good;
    AAS_FreeRoutingCaches();
    EXPECT_EQ(AAS_InitRouting(), 1);
    EXPECT_NE(aasworld.oldestcache, nullptr);
}

// Navigation data computed again (other area bytes) no longer matches an older dump.
TEST_F(RouteCacheTest, DumpOfOtherAreasIsIgnored) {
    ASSERT_EQ(Load(b), BLR_OK);
    RouteAll();
    AAS_WriteRouteCache();
    std::string dump = File();
    aasBuilt_t other = RouteWorld_DoorwayAndSideRoom(80);  // a higher ceiling: other area bytes
    Aasb_Install(other, "route");
    File() = dump;
    fake.prints.clear();
    ASSERT_EQ(LoadInstalled(other.checksum), BLR_OK);
    EXPECT_EQ(aasworld.oldestcache, nullptr);
    EXPECT_EQ(Prints().find("route cache"), std::string::npos);
}

TEST_F(RouteCacheTest, RefusedWriteIsReported) {
    ASSERT_EQ(Load(b), BLR_OK);
    fake.refused.insert("maps/route.rcd");
    AAS_WriteRouteCache();
    EXPECT_NE(Prints().find("Unable to open file: maps/route.rcd\n"), std::string::npos);
    EXPECT_EQ(fake.files.count("maps/route.rcd"), 0u);
}

}  // namespace
