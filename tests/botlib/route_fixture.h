// The routing tests' start: the library set up through its export table, a built world loaded as
// a map and run until its navigation is initialised, and the library shut down at the end; plus
// the test's own reference for travel times (Dijkstra inside a cluster, portal sums across them),
// computed from the built records alone.
#pragma once

#include "botlib/be_aas_funcs.h"
#include "tests/botlib/aas_builder.h"
#include "tests/botlib/botlib_fixture.h"

#include <math.h>

#include <queue>
#include <string>
#include <vector>

class RouteTest : public BotlibTest {
protected:
    botlib_export_t *be = nullptr;

    void SetUp() override {
        BotlibTest::SetUp();
        FakeWorld_Install();
        be = BotLibGetExports(BOTLIB_API_VERSION, &botimport);
        ASSERT_TRUE(be);
        be->BotLibVarSet("log", "1");
        ASSERT_EQ(be->BotLibSetup(), BLR_OK);
    }
    // What the library logged so far.
    std::string Log() const {
        for (auto &f : fake.files)
            if (f.first.size() >= 10 && f.first.compare(f.first.size() - 10, 10, "botlib.log") == 0) return f.second;
        return "";
    }
    void TearDown() override {
        be->BotLibShutdown();
        BotlibTest::TearDown();
    }
    // Installs the world as "maps/<map>.aas" and loads it; the frames run until routing is ready.
    int Load(const aasBuilt_t &b, const char *map = "route") {
        Aasb_Install(b, map);
        return LoadInstalled(b.checksum, map);
    }
    int LoadInstalled(int checksum, const char *map = "route") {
        be->BotLibVarSet("sv_mapChecksum", std::to_string(checksum).c_str());
        int r = be->BotLoadMap(map);
        if (r != BLR_OK) return r;
        for (int i = 0; i < 256 && !be->aas.AAS_Initialized(); i++) be->BotStartFrame(1.0f + i);
        return be->aas.AAS_Initialized() ? BLR_OK : -1;
    }
};

// == worlds

// A reachability that leaves its area from the one point all of that area's ways out start at (off
// the centre) and ends inside the destination, a third of the way towards where it came from.
inline void Route_Reach(aasDesc_t &d, int from, int to, int type, int time) {
    const aasRoom_t &f = d.rooms[from - 1], &t = d.rooms[to - 1];
    aasReach_t r;
    r.from = from, r.to = to, r.traveltype = type, r.traveltime = time, r.points = true;
    for (int i = 0; i < 3; i++) {
        float fc = (f.mins[i] + f.maxs[i]) / 2, tc = (t.mins[i] + t.maxs[i]) / 2;
        r.start[i] = fc + (i == 0 ? 17.0f : i == 1 ? -9.0f : 0.0f);
        r.end[i] = tc + (fc - tc) * 0.3f;
    }
    d.reaches.push_back(r);
}

inline void Route_Walk(aasDesc_t &d, int a, int b, int time_ab, int time_ba) {
    Route_Reach(d, a, b, TT_WALK, time_ab);
    Route_Reach(d, b, a, TT_WALK, time_ba);
}

inline aasRoom_t Route_Room(float x0, float y0, float x1, float y1, int cluster) {
    aasRoom_t r = Aasb_Room(x0, y0, 0, x1, y1, 64);
    r.cluster = cluster;
    return r;
}

// A portal room between two given clusters.
inline aasRoom_t Route_Portal(float x0, float y0, float x1, float y1, int front, int back) {
    aasRoom_t r = Aasb_Room(x0, y0, 0, x1, y1, 64);
    r.portal = true;
    r.contents = AC_CLUSTERPORTAL;
    r.portalclusters[0] = front, r.portalclusters[1] = back;
    return r;
}

// == the reference

// The test's own transcription of the travel flags per travel type.
inline int Ref_TypeFlag(int traveltype) {
    static const int flags[20] = {TF_INVALID,     TF_INVALID,  TF_WALK,        TF_CROUCH,      TF_BARRIERJUMP,
                                  TF_JUMP,        TF_LADDER,   TF_WALKOFFLEDGE, TF_SWIM,       TF_WATERJUMP,
                                  TF_TELEPORT,    TF_ELEVATOR, TF_ROCKETJUMP,  TF_HVXJUMP,     TF_GRAPPLEHOOK,
                                  TF_TYPE15,      TF_TYPE16,   TF_TYPE17,      TF_JUMPPAD,     TF_FUNCBOB};
    int t = traveltype & 0xffffff;
    return t < 20 ? flags[t] : TF_INVALID;
}

inline int Ref_ContentsFlags(const aas_areasettings_t &s) {
    int f = s.contents & AC_WATER ? TF_WATER : s.contents & AC_SLIME ? TF_SLIME : s.contents & AC_LAVA ? TF_LAVA : TF_AIR;
    if (s.contents & AC_DONOTENTER) f |= TF_DONOTENTER;
    if (s.contents & AC_NOTTEAM1) f |= TF_NOTTEAM1;
    if (s.contents & AC_NOTTEAM2) f |= TF_NOTTEAM2;
    if (s.areaflags & AF_BRIDGE) f |= TF_BRIDGE;
    return f;
}

// Distance in the area, slowed down by crouching, as it is when swimming, faster on foot.
inline int Ref_InArea(const aas_areasettings_t &s, const float *a, const float *b) {
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    float dist = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(s.presencetype & PT_NORMAL)) dist *= 1.3f;
    else if (!(s.areaflags & AF_LIQUID)) dist *= 0.33f;
    int t = (int)dist;
    return t < 1 ? 1 : t;
}

// Travel times as the caches answer them. The caches keep one best way out per area, which is the
// shortest route wherever the time through an area does not depend on the way out chosen (every
// way out of an area starts at one point, or an area has one way on): the test worlds are such.
struct routeRef_t {
    const aasBuilt_t &b;
    std::vector<int> disabled;  // per area

    explicit routeRef_t(const aasBuilt_t &built) : b(built), disabled(built.areas.size(), 0) {}

    int NumAreas() const { return (int)b.areas.size(); }
    const aas_areasettings_t &S(int a) const { return b.settings[a]; }
    const float *Exit(int a) const { return b.reaches[S(a).firstreachablearea].start; }
    bool HasReach(int a) const { return S(a).numreachableareas > 0; }
    int PortalOf(int a) const { return S(a).cluster < 0 ? -S(a).cluster : 0; }
    bool Borders(int a, int c) const {
        if (S(a).cluster > 0) return S(a).cluster == c;
        const aas_portal_t &p = b.portals[PortalOf(a)];
        return p.frontcluster == c || p.backcluster == c;
    }
    bool Allowed(const aas_reachability_t &r, int flags) const {
        return !(Ref_TypeFlag(r.traveltype) & ~flags) && !disabled[r.areanum] &&
               !(Ref_ContentsFlags(S(r.areanum)) & ~flags);
    }

    // Time from the start of `from`'s best way out to the goal inside cluster c, 1 at the goal
    // itself: a Dijkstra over the ways out (reachabilities), each costing its travel time, the way
    // through the area it leads to (from its end to the next way out's start) and what remains.
    int D(int c, int from, int goal, int flags) const {
        if (from == goal) return 1;
        if (!HasReach(goal)) return 0;  // numbered after the cluster's reachability areas: no entry
        int nr = (int)b.reaches.size();
        std::vector<int> source(nr, 0), cost(nr, 0), done(nr, 0);
        for (int y = 1; y < NumAreas(); y++)
            for (int i = 0; i < S(y).numreachableareas; i++) source[S(y).firstreachablearea + i] = y;
        auto usable = [&](int e) { return source[e] && Borders(source[e], c) && Allowed(b.reaches[e], flags); };
        typedef std::pair<int, int> item;
        std::priority_queue<item, std::vector<item>, std::greater<item>> q;
        for (int e = 1; e < nr; e++)
            if (usable(e) && b.reaches[e].areanum == goal) cost[e] = b.reaches[e].traveltime + 1, q.push({cost[e], e});
        while (!q.empty()) {
            int e2 = q.top().second;
            q.pop();
            if (done[e2]) continue;
            done[e2] = 1;
            int z = source[e2];
            if (z == goal) continue;
            for (int e = 1; e < nr; e++) {
                if (!usable(e) || b.reaches[e].areanum != z) continue;
                int t = cost[e2] + b.reaches[e].traveltime + Ref_InArea(S(z), b.reaches[e].end, b.reaches[e2].start);
                if (!cost[e] || t < cost[e]) cost[e] = t, q.push({t, e});
            }
        }
        int best = 0;
        for (int i = 0; i < S(from).numreachableareas; i++) {
            int t = cost[S(from).firstreachablearea + i];
            if (t && (!best || t < best)) best = t;
        }
        return best;
    }

    // A portal's crossing time: the longest way through it from a way in to its way out.
    int Cross(int p) const {
        int a = b.portals[p].areanum, most = 0;
        if (!HasReach(a)) return 0;
        for (int in = 1; in < (int)b.reaches.size(); in++) {
            if (b.reaches[in].areanum != a) continue;
            for (int i = 0; i < S(a).numreachableareas; i++)
                most = std::max(most, Ref_InArea(S(a), b.reaches[in].end, b.reaches[S(a).firstreachablearea + i].start));
        }
        return most;
    }

    std::vector<int> Portals(int c) const {
        const aas_cluster_t &cl = b.clusters[c];
        return std::vector<int>(b.portalindex.begin() + cl.firstportal,
                                b.portalindex.begin() + cl.firstportal + cl.numportals);
    }

    // Times from every portal to the goal: portal to portal by the clusters' times, into the next
    // cluster across the portal. A portal goal is reached from both its clusters, not crossed.
    std::vector<int> PortalTimes(int gc, int goal, int flags) const {
        int np = (int)b.portals.size();
        std::vector<int> pc(np, 0), side(np, 0), done(np, 0);
        auto relax = [&](int c, int area, int t0) {
            for (int q : Portals(c)) {
                int qa = b.portals[q].areanum;
                if (qa == area || !HasReach(qa) || done[q]) continue;
                int d = D(c, qa, area, flags);
                if (!d) continue;
                if (!pc[q] || d + t0 < pc[q]) pc[q] = d + t0, side[q] = c;
            }
        };
        relax(gc, goal, 1);
        if (PortalOf(goal)) {
            const aas_portal_t &g = b.portals[PortalOf(goal)];
            pc[PortalOf(goal)] = 1, done[PortalOf(goal)] = 1;
            relax(g.frontcluster == gc ? g.backcluster : g.frontcluster, goal, 1);
        }
        for (;;) {
            int best = 0;
            for (int q = 1; q < np; q++)
                if (!done[q] && pc[q] && (!best || pc[q] < pc[best])) best = q;
            if (!best) break;
            done[best] = 1;
            const aas_portal_t &p = b.portals[best];
            int other = p.frontcluster == side[best] ? p.backcluster : p.frontcluster;
            if (other > 0) relax(other, p.areanum, pc[best] + Cross(best));
        }
        return pc;
    }

    // What a travel-time query from `from` (and a point in it, or none) to `goal` answers.
    int Time(int from, const float *point, int goal, int flags) const {
        if (from == goal) return 1;
        if ((S(from).contents | S(goal).contents) & AC_DONOTENTER) flags |= TF_DONOTENTER;
        if (!HasReach(from)) return 0;
        int start = point ? Ref_InArea(S(from), point, Exit(from)) : 0;
        int c = S(from).cluster, gc = S(goal).cluster;
        if (c < 0 && gc > 0 && Borders(from, gc)) c = gc;
        else if (c > 0 && gc < 0 && Borders(goal, c)) gc = c;
        if (c > 0 && c == gc) {
            int d = D(c, from, goal, flags);
            if (d) return d + start;
        }
        c = S(from).cluster;
        gc = S(goal).cluster < 0 ? b.portals[PortalOf(goal)].frontcluster : S(goal).cluster;
        if (gc <= 0) return 0;
        std::vector<int> pc = PortalTimes(gc, goal, flags);
        if (c < 0) return pc[PortalOf(from)];
        int best = 0;
        for (int p : Portals(c)) {
            if (!pc[p]) continue;
            int d = D(c, from, b.portals[p].areanum, flags);
            if (!d) continue;
            int t = d + Cross(p) + pc[p] + start;
            if (!best || t < best) best = t;
        }
        return best;
    }
};
