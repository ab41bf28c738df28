// The reachability tests' start: a generated world written without reachabilities (and without
// clusters), loaded, and computed frame by frame to the end; the links read back per area, and
// the test's expectations compared with them as whole sets.
#pragma once

#include "botlib/be_aas_reach.h"
#include "tests/botlib/aas_fixture.h"

#include <math.h>

#include <sstream>
#include <string>
#include <vector>

struct reachExpect_t {
    int from, to, type;
    int time;
    aasbVec3_t start, end;
    bool points = true;  // compare the points (within 0.01)
};

inline std::string Reach_TypeName(int type) {
    static const char *names[] = {"0",          "invalid",  "walk",     "crouch",      "barrierjump", "jump",
                                  "ladder",     "walkoffledge", "swim", "waterjump",   "teleport",    "elevator",
                                  "rocketjump", "hvxjump",  "grapple",  "15",          "16",          "17",
                                  "jumppad",    "funcbob"};
    int t = type & TT_TYPEMASK;
    return t >= 0 && t < 20 ? names[t] : std::to_string(t);
}

class ReachTest : public AasTest {
protected:
    int frames = 0;  // library frames until the navigation was initialised

    // Writes the world without reachabilities and clusters, loads it and runs frames until the
    // initialisation is done (at most limit frames).
    void Compute(aasDesc_t d, int limit = 64) {
        d.noreach = true;
        d.clusters = false;
        Install(Aasb_Build(d));
        ASSERT_EQ(AAS_Setup(), BLR_OK);
        ASSERT_EQ(AAS_LoadMap("rooms"), BLR_OK);
        for (frames = 0; frames < limit && !AAS_Initialized(); frames++) AAS_StartFrame(0.1f * (frames + 1));
        ASSERT_TRUE(AAS_Initialized()) << Prints();
    }
    // Every stored reachability as from, to, type, time and points.
    std::vector<reachExpect_t> Links() const {
        std::vector<reachExpect_t> all;
        for (int a = 1; a < aasworld.numareas; a++) {
            const aas_areasettings_t &s = aasworld.areasettings[a];
            for (int i = 0; i < s.numreachableareas; i++) {
                const aas_reachability_t &r = aasworld.reachability[s.firstreachablearea + i];
                reachExpect_t e;
                e.from = a, e.to = r.areanum, e.type = r.traveltype, e.time = r.traveltime;
                for (int k = 0; k < 3; k++) e.start[k] = r.start[k], e.end[k] = r.end[k];
                all.push_back(e);
            }
        }
        return all;
    }
    const aas_reachability_t *Find(int from, int to, int type) const {
        const aas_areasettings_t &s = aasworld.areasettings[from];
        for (int i = 0; i < s.numreachableareas; i++) {
            const aas_reachability_t &r = aasworld.reachability[s.firstreachablearea + i];
            if (r.areanum == to && (r.traveltype & TT_TYPEMASK) == type) return &r;
        }
        return nullptr;
    }
    static std::string Describe(const reachExpect_t &e) {
        std::ostringstream o;
        o << e.from << "->" << e.to << " " << Reach_TypeName(e.type) << " t" << e.time << " (" << e.start[0] << " "
          << e.start[1] << " " << e.start[2] << ") -> (" << e.end[0] << " " << e.end[1] << " " << e.end[2] << ")";
        return o.str();
    }
    static bool Near(const aasbVec3_t &a, const aasbVec3_t &b) {
        for (int k = 0; k < 3; k++)
            if (fabsf(a[k] - b[k]) > 0.01f) return false;
        return true;
    }
    // The computed links are exactly the expected ones (each matched once, in any order).
    void ExpectLinks(const std::vector<reachExpect_t> &expected) {
        std::vector<reachExpect_t> got = Links();
        std::vector<bool> used(got.size(), false);
        std::string report;
        for (auto &e : expected) {
            bool found = false;
            for (size_t i = 0; i < got.size() && !found; i++) {
                const reachExpect_t &g = got[i];
                if (used[i] || g.from != e.from || g.to != e.to || g.type != e.type) continue;
                if (g.time != e.time || (e.points && (!Near(g.start, e.start) || !Near(g.end, e.end)))) continue;
                used[i] = found = true;
            }
            if (!found) report += "missing " + Describe(e) + "\n";
        }
        for (size_t i = 0; i < got.size(); i++)
            if (!used[i]) report += "extra   " + Describe(got[i]) + "\n";
        EXPECT_TRUE(report.empty()) << report;
    }
};

inline reachExpect_t Reach_Expect(int from, int to, int type, int time, aasbVec3_t start, aasbVec3_t end) {
    reachExpect_t e;
    e.from = from, e.to = to, e.type = type, e.time = time, e.start = start, e.end = end;
    return e;
}

// The travel time of a fall of height units from the walk-off-ledge cost rules with the defaults.
inline int Reach_FallTime(float height, bool bothdamages) {
    float t = sqrtf(2 * height / 800.0f), v = 800 * t, impact = v * v * 0.0001f;
    float time = 70 + height * 50 / 800.0f;
    if (bothdamages) {
        if (impact > 40) time += 300;
        if (impact > 60) time += 500;
    } else if (impact > 40) {
        time += 300;
    }
    return (int)time;
}
