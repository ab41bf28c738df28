// What the test game module's bots (g_bots) printed, read back per bot: the goals each chose, the
// goals it touched and its positions, so that the server tests can tell whether bots walk to
// their goals however the run's frames fell.
#pragma once

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct gmbGoal_t {
    int t, number;
    float origin[3];
    int reached = -1;  // the level time it was touched, -1 while held
};

struct gmbPos_t {
    int t;
    float origin[3];
};

struct gmbBot_t {
    std::vector<gmbGoal_t> goals;
    std::vector<gmbPos_t> positions;
};

struct gmbClock_t {
    int t, real, busy;  // level time, real milliseconds since the init, and those in the bots' frames
};

struct gmbRun_t {
    std::vector<int> setup;  // "bots SETUP LOAD"
    int ready = -1;          // level time of "bots ready"
    std::map<int, gmbBot_t> bots;
    std::vector<gmbClock_t> clocks;
};

// The numbers of a line after its prefix, or none when the line has another prefix.
inline std::vector<int> GMB_Numbers(const std::string &line, const std::string &prefix) {
    std::vector<int> v;
    if (line.compare(0, prefix.size(), prefix) || line.size() == prefix.size() || line[prefix.size()] != ' ') return v;
    std::istringstream in(line.substr(prefix.size()));
    for (int n; in >> n;) v.push_back(n);
    return v;
}

inline gmbRun_t GMB_Read(const std::vector<std::string> &lines) {
    gmbRun_t run;
    for (const std::string &line : lines) {
        std::vector<int> v;
        if ((v = GMB_Numbers(line, "vagame: bots ready")).size() == 1) {
            run.ready = v[0];
        } else if ((v = GMB_Numbers(line, "vagame: bots")).size() == 2) {
            run.setup = v;
        } else if ((v = GMB_Numbers(line, "vagame: goal")).size() == 6) {
            gmbGoal_t g = {v[0], v[2], {(float)v[3], (float)v[4], (float)v[5]}};
            run.bots[v[1]].goals.push_back(g);
        } else if ((v = GMB_Numbers(line, "vagame: reached")).size() == 3) {
            std::vector<gmbGoal_t> &goals = run.bots[v[1]].goals;
            if (!goals.empty() && goals.back().number == v[2]) goals.back().reached = v[0];
        } else if ((v = GMB_Numbers(line, "vagame: botpos")).size() == 5) {
            gmbPos_t p = {v[0], {(float)v[2], (float)v[3], (float)v[4]}};
            run.bots[v[1]].positions.push_back(p);
        } else if ((v = GMB_Numbers(line, "vagame: clock")).size() == 3) {
            run.clocks.push_back({v[0], v[1], v[2]});
        }
    }
    return run;
}

inline float GMB_Distance(const float a[3], const float b[3]) {
    return sqrtf((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]));
}

// Whether a bot walked to its goals: it chose one, touched its first, and every goal it held got
// nearer between the first and the last position printed while it held it (nearer by half the
// way it could walk in that time at least, the doorways' detours allowed for). The reason when
// not, with the bot's track.
inline bool GMB_Approached(const gmbBot_t &bot, float speed, std::string *why) {
    std::string track;
    for (const gmbPos_t &p : bot.positions) {
        char text[64];
        snprintf(text, sizeof(text), " %d:(%g %g)", p.t, p.origin[0], p.origin[1]);
        track += text;
    }
    if (bot.goals.empty()) return *why = "no goal chosen;" + track, false;
    if (bot.goals[0].reached < 0) return *why = "its first goal not touched;" + track, false;
    for (const gmbGoal_t &g : bot.goals) {
        int end = g.reached >= 0 ? g.reached : 1 << 30;
        const gmbPos_t *first = nullptr, *last = nullptr;
        for (const gmbPos_t &p : bot.positions) {
            if (p.t < g.t || p.t > end) continue;
            if (!first) first = &p;
            last = &p;
        }
        if (!first || last->t - first->t < 500) continue;  // too short a time to tell
        float walked = speed * (float)(last->t - first->t) / 1000.0f;
        float before = GMB_Distance(first->origin, g.origin), after = GMB_Distance(last->origin, g.origin);
        if (before - after < std::min(before - 32.0f, walked / 2)) {
            char text[128];
            snprintf(text, sizeof(text), "goal %d at %g %g: %g away at %d, %g at %d;", g.number, g.origin[0],
                     g.origin[1], before, first->t, after, last->t);
            return *why = text + track, false;
        }
    }
    return true;
}
