// The navigation tests' world writer: one description of rooms (axis-aligned boxes of the space a
// player's origin may take, with their contents, floor, ladder side and cluster) becomes both the
// bytes of a navigation file and the matching box world behind the fake host's traces and contents,
// so that the two cannot disagree. Rooms that touch share the faces where they overlap; every other
// side is solid. Reachabilities, portals and clusters are the test's to give. The file layout is
// written here field by field from the format's own tables, not from the library's records.
#pragma once

#include "botlib/aasfile.h"
#include "tests/botlib/fake_world.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#define AASB_SCRAMBLE 119  // the header scramble multiplier the loader uses
#define AASB_MARGIN 64     // solid around the rooms in the fake world

typedef std::array<float, 3> aasbVec3_t;

struct aasRoom_t {
    aasbVec3_t mins, maxs;  // mins[2] the floor, maxs[2] the ceiling
    int contents = 0;       // AC_ bits; AC_WATER, AC_SLIME and AC_LAVA also fill the fake world
    int presencetype = PT_NORMAL | PT_CROUCH;
    int cluster = 1;           // ignored for portals
    bool portal = false;       // a cluster portal between the clusters its reachabilities reach
    int portalclusters[2] = {0, 0};  // front and back cluster of a portal; 0: found from reachabilities
    bool floor = true;         // the solid bottom is ground: FF_GROUND faces, AF_GROUNDED
    int ladder = -1;           // side 0..3 (-x, +x, -y, +y) whose solid faces carry a ladder
    bool ladderfloor = false;  // the solid bottom carries a ladder too (the top of a ladder)
    int areaflags = 0;         // further AF_ bits
};

struct aasReach_t {
    int from, to;  // area numbers (room index + 1)
    int traveltype = TT_WALK;
    int traveltime = 100;
    bool points = false;  // start and end given; else the middle of the shared face, or the centres
    aasbVec3_t start{}, end{};
};

struct aasDesc_t {
    std::vector<aasRoom_t> rooms;
    std::vector<aasReach_t> reaches;
    bool clusters = true;  // write portals and clusters; false leaves lumps 11-13 empty
    bool noreach = false;  // an empty reachability lump: the library computes them
    int checksum = 0;
    std::string entities;  // the map's entity text
    std::vector<std::pair<aasbVec3_t, aasbVec3_t>> models;  // inline models 1.. (world bounds)
};

// The lumps as records, then as the file's bytes.
struct aasBuilt_t {
    std::vector<aasbVec3_t> vertexes;
    std::vector<aas_plane_t> planes;
    std::vector<aas_edge_t> edges;
    std::vector<int> edgeindex, faceindex, portalindex;
    std::vector<aas_face_t> faces;
    std::vector<aas_area_t> areas;
    std::vector<aas_areasettings_t> settings;
    std::vector<aas_reachability_t> reaches;
    std::vector<aas_node_t> nodes;
    std::vector<aas_portal_t> portals;
    std::vector<aas_cluster_t> clusters;
    std::string lumps[AAS_LUMPS];
    std::vector<fakeSolid_t> world;
    int checksum = 0;
    std::string entities;
    std::vector<fakeModel_t> models;
};

// == little-endian field writers
inline void Aasb_Put32(std::string &s, int32_t v) {
    for (int i = 0; i < 4; i++) s += (char)((uint32_t)v >> (8 * i));
}
inline void Aasb_PutFloat(std::string &s, float f) {
    int32_t v;
    memcpy(&v, &f, 4);
    Aasb_Put32(s, v);
}
inline void Aasb_PutVec(std::string &s, const float *v) {
    for (int i = 0; i < 3; i++) Aasb_PutFloat(s, v[i]);
}

inline void Aasb_Fail(const char *what) {
    fprintf(stderr, "aas_builder: %s\n", what);
    abort();
}

// The distinct values in ascending order, each as first given (a set's order, without one block
// per value: the fuzz target builds a world for every input).
inline void Aasb_SortedSet(std::vector<float> &v) {
    size_t n = 0;
    for (size_t i = 0; i < v.size(); i++) {
        float x = v[i];
        size_t at = n;
        while (at > 0 && x < v[at - 1]) at--;
        if (at > 0 && !(v[at - 1] < x)) continue;  // equal to one kept
        for (size_t k = n; k > at; k--) v[k] = v[k - 1];
        v[at] = x;
        n++;
    }
    v.resize(n);
}

// The records of the description's rooms; the lumps are serialised by Aasb_Serialise.
struct aasBuilder_t {
    const aasDesc_t &d;
    aasBuilt_t &b;
    std::map<std::pair<int, float>, int> planeOf;        // (axis, coordinate) -> even plane
    std::map<std::tuple<float, float, float>, int> vertexOf;
    std::map<std::pair<int, int>, int> edgeOf;           // (low, high vertex) -> edge
    std::map<std::array<float, 6>, int> sharedFace;      // (axis, c, u0, u1, v0, v1) -> face

    int Plane(int axis, float c) {
        auto it = planeOf.find({axis, c});
        if (it != planeOf.end()) return it->second;
        int n = (int)b.planes.size();
        aas_plane_t p = {};
        p.normal[axis] = 1;
        p.dist = c;
        p.type = axis;
        b.planes.push_back(p);
        p.normal[axis] = -1;
        p.dist = -c;
        b.planes.push_back(p);
        planeOf[{axis, c}] = n;
        return n;
    }
    int Vertex(const aasbVec3_t &v) {
        auto key = std::make_tuple(v[0], v[1], v[2]);
        auto it = vertexOf.find(key);
        if (it != vertexOf.end()) return it->second;
        b.vertexes.push_back(v);
        return vertexOf[key] = (int)b.vertexes.size() - 1;
    }
    int Edge(int a, int c) {  // signed edge from vertex a to vertex c
        auto key = std::make_pair(std::min(a, c), std::max(a, c));
        auto it = edgeOf.find(key);
        int e;
        if (it != edgeOf.end()) e = it->second;
        else {
            e = (int)b.edges.size();
            b.edges.push_back({{key.first, key.second}});
            edgeOf[key] = e;
        }
        return b.edges[e].v[0] == a ? e : -e;
    }
    // A rectangle on the plane x[axis] = c, wound clockwise seen from the normal's side.
    int Face(int axis, float c, float u0, float u1, float v0, float v1, bool negative, int flags, int front,
             int back) {
        int u = (axis + 1) % 3, v = (axis + 2) % 3;
        float corners[4][2] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};  // clockwise seen from +axis
        if (negative) std::swap(corners[1], corners[3]);
        aas_face_t f = {};
        f.planenum = Plane(axis, c) + (negative ? 1 : 0);
        f.faceflags = flags;
        f.numedges = 4;
        f.firstedge = (int)b.edgeindex.size();
        f.frontarea = front;
        f.backarea = back;
        int vn[4];
        for (int i = 0; i < 4; i++) {
            aasbVec3_t p;
            p[axis] = c;
            p[u] = corners[i][0];
            p[v] = corners[i][1];
            vn[i] = Vertex(p);
        }
        for (int i = 0; i < 4; i++) b.edgeindex.push_back(Edge(vn[i], vn[(i + 1) % 4]));
        b.faces.push_back(f);
        return (int)b.faces.size() - 1;
    }

    static bool Overlap(float a0, float a1, float b0, float b1) { return a0 < b1 && b0 < a1; }

    // The room on the other side of side (axis, dir) of room r that overlaps cell (u0..u1, v0..v1).
    int Neighbour(int r, int axis, int dir, float u0, float u1, float v0, float v1) {
        const aasRoom_t &room = d.rooms[r];
        int u = (axis + 1) % 3, v = (axis + 2) % 3;
        float c = dir > 0 ? room.maxs[axis] : room.mins[axis];
        for (int q = 0; q < (int)d.rooms.size(); q++) {
            const aasRoom_t &o = d.rooms[q];
            if (q == r || (dir > 0 ? o.mins[axis] : o.maxs[axis]) != c) continue;
            if (o.mins[u] <= u0 && o.maxs[u] >= u1 && o.mins[v] <= v0 && o.maxs[v] >= v1) return q;
        }
        return -1;
    }

    void AreaFaces(int r) {
        const aasRoom_t &room = d.rooms[r];
        int area = r + 1;
        aas_area_t a = {};
        a.areanum = area;
        a.firstface = (int)b.faceindex.size();
        for (int i = 0; i < 3; i++) {
            a.mins[i] = room.mins[i];
            a.maxs[i] = room.maxs[i];
            a.center[i] = (room.mins[i] + room.maxs[i]) * 0.5f;
        }
        bool grounded = false;
        std::vector<float> uv, vv;  // the cuts of a side along its two axes
        for (int side = 0; side < 6; side++) {
            int axis = side / 2, dir = side & 1 ? 1 : -1;
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            float c = dir > 0 ? room.maxs[axis] : room.mins[axis];
            uv.assign({room.mins[u], room.maxs[u]});
            vv.assign({room.mins[v], room.maxs[v]});
            for (auto &o : d.rooms) {
                if ((dir > 0 ? o.mins[axis] : o.maxs[axis]) != c) continue;
                for (float x : {o.mins[u], o.maxs[u]})
                    if (x > room.mins[u] && x < room.maxs[u]) uv.push_back(x);
                for (float x : {o.mins[v], o.maxs[v]})
                    if (x > room.mins[v] && x < room.maxs[v]) vv.push_back(x);
            }
            Aasb_SortedSet(uv);
            Aasb_SortedSet(vv);
            for (size_t i = 0; i + 1 < uv.size(); i++) {
                for (size_t j = 0; j + 1 < vv.size(); j++) {
                    float u0 = uv[i], u1 = uv[i + 1], v0 = vv[j], v1 = vv[j + 1];
                    int q = Neighbour(r, axis, dir, u0, u1, v0, v1);
                    int f;
                    if (q >= 0) {
                        std::array<float, 6> key = {(float)axis, c, u0, u1, v0, v1};
                        auto it = sharedFace.find(key);
                        if (it != sharedFace.end()) f = it->second;
                        else {  // normal +axis: the room above the plane in front
                            int upper = dir > 0 ? q + 1 : area, lower = dir > 0 ? area : q + 1;
                            f = sharedFace[key] = Face(axis, c, u0, u1, v0, v1, false, 0, upper, lower);
                        }
                        b.faceindex.push_back(b.faces[f].frontarea == area ? f : -f);
                    } else {  // solid: the normal points into the room, which is in front
                        int flags = FF_SOLID;
                        if (side == 4 && room.floor) flags |= FF_GROUND, grounded = true;
                        if (side == room.ladder || (side == 4 && room.ladderfloor)) flags |= FF_LADDER;
                        f = Face(axis, c, u0, u1, v0, v1, dir > 0, flags, area, 0);
                        b.faceindex.push_back(f);
                    }
                    a.numfaces++;
                }
            }
        }
        b.areas.push_back(a);
        aas_areasettings_t s = {};
        s.contents = room.contents;
        s.presencetype = room.presencetype;
        s.areaflags = room.areaflags | (grounded ? AF_GROUNDED : 0) | (room.ladder >= 0 ? AF_LADDER : 0) |
                      (room.contents & (AC_WATER | AC_SLIME | AC_LAVA) ? AF_LIQUID : 0);
        b.settings.push_back(s);
    }

    // The tree over the cell lo..hi: splits on room sides, those that cut no room first.
    int Node(aasbVec3_t lo, aasbVec3_t hi, const std::vector<int> &rooms) {
        std::vector<int> in;
        for (int r : rooms) {
            const aasRoom_t &o = d.rooms[r];
            if (Overlap(o.mins[0], o.maxs[0], lo[0], hi[0]) && Overlap(o.mins[1], o.maxs[1], lo[1], hi[1]) &&
                Overlap(o.mins[2], o.maxs[2], lo[2], hi[2]))
                in.push_back(r);
        }
        if (in.empty()) return 0;
        if (in.size() == 1) {
            const aasRoom_t &o = d.rooms[in[0]];
            bool within = true;
            for (int i = 0; i < 3; i++) within = within && o.mins[i] <= lo[i] && o.maxs[i] >= hi[i];
            if (within) return -(in[0] + 1);
        }
        int bestAxis = -1;
        float bestC = 0;
        bool bestClean = false;
        for (int r : in) {
            for (int axis = 0; axis < 3; axis++) {
                for (float c : {d.rooms[r].mins[axis], d.rooms[r].maxs[axis]}) {
                    if (!(c > lo[axis] && c < hi[axis])) continue;
                    bool clean = true;
                    for (int q : in) clean = clean && !(d.rooms[q].mins[axis] < c && d.rooms[q].maxs[axis] > c);
                    if (bestAxis < 0 || (clean && !bestClean)) bestAxis = axis, bestC = c, bestClean = clean;
                }
            }
        }
        if (bestAxis < 0) Aasb_Fail("rooms overlap");
        int n = (int)b.nodes.size();
        b.nodes.push_back({});
        b.nodes[n].planenum = Plane(bestAxis, bestC);
        aasbVec3_t frontLo = lo, backHi = hi;
        frontLo[bestAxis] = bestC;
        backHi[bestAxis] = bestC;
        int front = Node(frontLo, hi, in);
        int back = Node(lo, backHi, in);
        b.nodes[n].children[0] = front;
        b.nodes[n].children[1] = back;
        return n;
    }

    // Reachabilities grouped per area in the order given.
    void Reaches() {
        if (d.noreach) {
            if (!d.reaches.empty()) Aasb_Fail("reachabilities in a world written without them");
            return;
        }
        b.reaches.assign(1, aas_reachability_t{});
        for (size_t r = 0; r < d.rooms.size(); r++) {
            b.settings[r + 1].firstreachablearea = (int)b.reaches.size();
            for (auto &g : d.reaches) {
                if (g.from != (int)r + 1) continue;
                if (g.to < 1 || g.to > (int)d.rooms.size()) Aasb_Fail("reachability to a room that is not there");
                aas_reachability_t re = {};
                re.areanum = g.to;
                re.traveltype = g.traveltype;
                re.traveltime = (unsigned short)g.traveltime;
                if (g.points) {
                    for (int i = 0; i < 3; i++) re.start[i] = g.start[i], re.end[i] = g.end[i];
                } else {
                    const aas_area_t &a = b.areas[g.from], &o = b.areas[g.to];
                    for (int i = 0; i < 3; i++) re.start[i] = a.center[i], re.end[i] = o.center[i];
                    for (int ai = 0; ai < b.areas[g.from].numfaces; ai++) {  // the middle of a shared face
                        int f = abs(b.faceindex[a.firstface + ai]);
                        const aas_face_t &face = b.faces[f];
                        if (!(face.frontarea == g.to || face.backarea == g.to)) continue;
                        aasbVec3_t mid = {0, 0, 0};
                        for (int e = 0; e < 4; e++) {
                            int en = b.edgeindex[face.firstedge + e];
                            const aasbVec3_t &v = b.vertexes[b.edges[abs(en)].v[en < 0]];
                            for (int i = 0; i < 3; i++) mid[i] += v[i] * 0.25f;
                        }
                        for (int i = 0; i < 3; i++) re.start[i] = re.end[i] = mid[i];
                        re.facenum = f;
                        break;
                    }
                }
                b.reaches.push_back(re);
                b.settings[r + 1].numreachableareas++;
            }
        }
    }

    void Clusters() {
        int nrooms = (int)d.rooms.size();
        b.portals.assign(1, aas_portal_t{});
        int maxcluster = 0;
        std::vector<int> portalOf(nrooms + 1, 0);
        for (int r = 0; r < nrooms; r++) {
            if (!d.rooms[r].portal) {
                if (d.rooms[r].cluster < 1) Aasb_Fail("a room without a cluster");
                maxcluster = std::max(maxcluster, d.rooms[r].cluster);
                b.settings[r + 1].cluster = d.rooms[r].cluster;
            }
        }
        for (int r = 0; r < nrooms; r++) {
            if (!d.rooms[r].portal) continue;
            aas_portal_t p = {};
            p.areanum = r + 1;
            p.frontcluster = d.rooms[r].portalclusters[0];
            p.backcluster = d.rooms[r].portalclusters[1];
            if (!p.frontcluster) {
                std::set<int> sides;
                for (auto &g : d.reaches) {
                    int other = g.from == r + 1 ? g.to : g.to == r + 1 ? g.from : 0;
                    if (other && !d.rooms[other - 1].portal) sides.insert(d.rooms[other - 1].cluster);
                }
                if (sides.size() != 2) Aasb_Fail("a portal must reach exactly two clusters");
                p.frontcluster = *sides.begin();
                p.backcluster = *sides.rbegin();
            }
            portalOf[r + 1] = (int)b.portals.size();
            b.settings[r + 1].cluster = -(int)b.portals.size();
            b.portals.push_back(p);
        }
        b.clusters.assign(maxcluster + 1, aas_cluster_t{});
        for (int c = 1; c <= maxcluster; c++) {
            aas_cluster_t &cl = b.clusters[c];
            cl.firstportal = (int)b.portalindex.size();
            for (int p = 1; p < (int)b.portals.size(); p++) {
                if (b.portals[p].frontcluster == c || b.portals[p].backcluster == c) {
                    b.portalindex.push_back(p);
                    cl.numportals++;
                }
            }
            // reachability areas first: areas, then portals; then the rest in the same order
            for (int withReach = 1; withReach >= 0; withReach--) {
                for (int a = 1; a <= nrooms; a++) {
                    if (d.rooms[a - 1].portal || d.rooms[a - 1].cluster != c) continue;
                    if ((b.settings[a].numreachableareas > 0) != (withReach == 1)) continue;
                    b.settings[a].clusterareanum = cl.numareas++;
                    if (withReach) cl.numreachabilityareas++;
                }
                for (int i = 0; i < cl.numportals; i++) {
                    aas_portal_t &p = b.portals[b.portalindex[cl.firstportal + i]];
                    if ((b.settings[p.areanum].numreachableareas > 0) != (withReach == 1)) continue;
                    int side = p.frontcluster == c ? 0 : 1;
                    p.clusterareanum[side] = cl.numareas++;
                    if (side == 0) b.settings[p.areanum].clusterareanum = p.clusterareanum[0];
                    if (withReach) cl.numreachabilityareas++;
                }
            }
        }
        (void)portalOf;
    }

    // The complement of the rooms within a margin, as grid cells merged along x, plus the liquids.
    void World() {
        std::vector<float> g[3];
        aasbVec3_t lo = d.rooms[0].mins, hi = d.rooms[0].maxs;
        for (auto &o : d.rooms) {
            for (int i = 0; i < 3; i++) {
                g[i].push_back(o.mins[i]);
                g[i].push_back(o.maxs[i]);
                lo[i] = std::min(lo[i], o.mins[i]);
                hi[i] = std::max(hi[i], o.maxs[i]);
            }
        }
        for (int i = 0; i < 3; i++) {
            g[i].push_back(lo[i] - AASB_MARGIN), g[i].push_back(hi[i] + AASB_MARGIN);
            Aasb_SortedSet(g[i]);
        }
        std::vector<const aasRoom_t *> row;  // the rooms across a row's y and z
        auto inRoom = [&](float x) {
            for (const aasRoom_t *o : row)
                if (x > o->mins[0] && x < o->maxs[0]) return true;
            return false;
        };
        for (size_t k = 0; k + 1 < g[2].size(); k++) {
            for (size_t j = 0; j + 1 < g[1].size(); j++) {
                float y = (g[1][j] + g[1][j + 1]) / 2, z = (g[2][k] + g[2][k + 1]) / 2;
                row.clear();
                for (auto &o : d.rooms)
                    if (y > o.mins[1] && y < o.maxs[1] && z > o.mins[2] && z < o.maxs[2]) row.push_back(&o);
                size_t i = 0;
                while (i + 1 < g[0].size()) {
                    if (inRoom((g[0][i] + g[0][i + 1]) / 2)) {
                        i++;
                        continue;
                    }
                    size_t e = i + 1;
                    while (e + 1 < g[0].size() && !inRoom((g[0][e] + g[0][e + 1]) / 2)) e++;
                    b.world.push_back({{g[0][i], g[1][j], g[2][k]}, {g[0][e], g[1][j + 1], g[2][k + 1]},
                                       CONTENTS_SOLID, ENTITYNUM_WORLD});
                    i = e;
                }
            }
        }
        for (auto &o : d.rooms) {
            int contents = (o.contents & AC_WATER ? CONTENTS_WATER : 0) | (o.contents & AC_SLIME ? CONTENTS_SLIME : 0) |
                           (o.contents & AC_LAVA ? CONTENTS_LAVA : 0);
            if (contents)
                b.world.push_back({{o.mins[0], o.mins[1], o.mins[2]}, {o.maxs[0], o.maxs[1], o.maxs[2]}, contents,
                                   ENTITYNUM_WORLD});
        }
    }

    void Build() {
        if (d.rooms.empty()) Aasb_Fail("no rooms");
        b.checksum = d.checksum;
        b.planes.assign(2, aas_plane_t{{1, 0, 0}, 0, 0});  // a pair nothing uses: plane 0 means none
        b.planes[1].normal[0] = -1;
        b.vertexes.push_back({0, 0, 0});
        b.edges.push_back({{0, 0}});
        b.faces.push_back({});
        b.areas.push_back({});
        b.settings.push_back({});
        b.nodes.push_back({});
        for (int r = 0; r < (int)d.rooms.size(); r++) AreaFaces(r);
        aasbVec3_t lo = d.rooms[0].mins, hi = d.rooms[0].maxs;
        for (auto &o : d.rooms)
            for (int i = 0; i < 3; i++) lo[i] = std::min(lo[i], o.mins[i] - 1), hi[i] = std::max(hi[i], o.maxs[i] + 1);
        std::vector<int> all;
        for (int r = 0; r < (int)d.rooms.size(); r++) all.push_back(r);
        Node(lo, hi, all);
        Reaches();
        if (d.clusters) Clusters();
        World();
        b.entities = d.entities;
        b.models.assign(1, fakeModel_t{});
        for (auto &m : d.models) {
            fakeModel_t fm;
            for (int i = 0; i < 3; i++) fm.mins[i] = m.first[i], fm.maxs[i] = m.second[i];
            b.models.push_back(fm);
        }
    }
};

// The fourteen lumps' bytes from the records, in the file's field order.
inline void Aasb_Serialise(aasBuilt_t &b) {
    for (auto &l : b.lumps) l.clear();
    for (auto &v : b.vertexes) Aasb_PutVec(b.lumps[AASLUMP_VERTEXES], v.data());
    for (auto &p : b.planes) {
        Aasb_PutVec(b.lumps[AASLUMP_PLANES], p.normal);
        Aasb_PutFloat(b.lumps[AASLUMP_PLANES], p.dist);
        Aasb_Put32(b.lumps[AASLUMP_PLANES], p.type);
    }
    for (auto &e : b.edges) Aasb_Put32(b.lumps[AASLUMP_EDGES], e.v[0]), Aasb_Put32(b.lumps[AASLUMP_EDGES], e.v[1]);
    for (int e : b.edgeindex) Aasb_Put32(b.lumps[AASLUMP_EDGEINDEX], e);
    for (auto &f : b.faces) {
        for (int v : {f.planenum, f.faceflags, f.numedges, f.firstedge, f.frontarea, f.backarea})
            Aasb_Put32(b.lumps[AASLUMP_FACES], v);
    }
    for (int f : b.faceindex) Aasb_Put32(b.lumps[AASLUMP_FACEINDEX], f);
    for (auto &a : b.areas) {
        std::string &s = b.lumps[AASLUMP_AREAS];
        Aasb_Put32(s, a.areanum), Aasb_Put32(s, a.numfaces), Aasb_Put32(s, a.firstface);
        Aasb_PutVec(s, a.mins), Aasb_PutVec(s, a.maxs), Aasb_PutVec(s, a.center);
    }
    for (auto &a : b.settings) {
        for (int v : {a.contents, a.areaflags, a.presencetype, a.cluster, a.clusterareanum, a.numreachableareas,
                      a.firstreachablearea})
            Aasb_Put32(b.lumps[AASLUMP_AREASETTINGS], v);
    }
    for (auto &r : b.reaches) {
        std::string &s = b.lumps[AASLUMP_REACHABILITY];
        Aasb_Put32(s, r.areanum), Aasb_Put32(s, r.facenum), Aasb_Put32(s, r.edgenum);
        Aasb_PutVec(s, r.start), Aasb_PutVec(s, r.end);
        Aasb_Put32(s, r.traveltype);
        s += (char)(r.traveltime & 0xff);
        s += (char)(r.traveltime >> 8);
        s += std::string(2, '\0');
    }
    for (auto &n : b.nodes) {
        for (int v : {n.planenum, n.children[0], n.children[1]}) Aasb_Put32(b.lumps[AASLUMP_NODES], v);
    }
    for (auto &p : b.portals) {
        for (int v : {p.areanum, p.frontcluster, p.backcluster, p.clusterareanum[0], p.clusterareanum[1]})
            Aasb_Put32(b.lumps[AASLUMP_PORTALS], v);
    }
    for (int p : b.portalindex) Aasb_Put32(b.lumps[AASLUMP_PORTALINDEX], p);
    for (auto &c : b.clusters) {
        for (int v : {c.numareas, c.numreachabilityareas, c.numportals, c.firstportal})
            Aasb_Put32(b.lumps[AASLUMP_CLUSTERS], v);
    }
}

inline aasBuilt_t Aasb_Build(const aasDesc_t &d) {
    aasBuilt_t b;
    aasBuilder_t builder{d, b, {}, {}, {}, {}};
    builder.Build();
    Aasb_Serialise(b);
    return b;
}

// A navigation file of the given lumps: the header, then the lumps in the order given (directory
// order by default) back to back; version 5 scrambles header bytes 8-123.
inline std::string Aasb_File(const std::string lumps[AAS_LUMPS], int checksum, int version = AASVERSION,
                             const int *order = nullptr) {
    std::string head, body;
    int ofs[AAS_LUMPS] = {}, pos = AAS_HEADER_SIZE;
    for (int i = 0; i < AAS_LUMPS; i++) {
        int l = order ? order[i] : i;
        ofs[l] = pos;
        body += lumps[l];
        pos += (int)lumps[l].size();
    }
    Aasb_Put32(head, AASID);
    Aasb_Put32(head, version);
    Aasb_Put32(head, checksum);
    for (int i = 0; i < AAS_LUMPS; i++) Aasb_Put32(head, ofs[i]), Aasb_Put32(head, (int)lumps[i].size());
    if (version == AASVERSION)
        for (int k = 0; k + AAS_HEADER_SCRAMBLED_START < AAS_HEADER_SIZE; k++)
            head[AAS_HEADER_SCRAMBLED_START + k] ^= (char)(k * AASB_SCRAMBLE);
    return head + body;
}

inline std::string Aasb_File(const aasBuilt_t &b, int version = AASVERSION) {
    return Aasb_File(b.lumps, b.checksum, version);
}

// The checksum a loader reads from the header of any bytes (unscrambled for version 5), so that a
// fuzz input gets past that test.
inline int32_t Aasb_HeaderChecksum(const uint8_t *data, size_t size) {
    if (size < 12) return 0;
    uint8_t b[4];
    for (int i = 0; i < 4; i++) b[i] = data[8 + i];
    int32_t version = (int32_t)(data[4] | data[5] << 8 | data[6] << 16 | (uint32_t)data[7] << 24);
    if (version == AASVERSION)
        for (int i = 0; i < 4; i++) b[i] ^= (uint8_t)(i * AASB_SCRAMBLE);
    return (int32_t)(b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24);
}

// Puts the world's boxes behind the fake host's traces and contents and the file under
// "maps/<map>.aas" (after Fake_Install).
inline void Aasb_Install(const aasBuilt_t &b, const char *map, int version = AASVERSION) {
    FakeWorld_Install();
    fakeWorld = b.world;
    fakeEntities = b.entities;
    fakeModels = b.models;
    fake.files[std::string("maps/") + map + ".aas"] = Aasb_File(b, version);
}

// A room from two corners.
inline aasRoom_t Aasb_Room(float x0, float y0, float z0, float x1, float y1, float z1) {
    aasRoom_t r;
    r.mins = {x0, y0, z0};
    r.maxs = {x1, y1, z1};
    return r;
}

// Walk reachabilities both ways between two areas.
inline void Aasb_Walk(aasDesc_t &d, int a, int b, int time_ab, int time_ba) {
    aasReach_t r;
    r.from = a, r.to = b, r.traveltime = time_ab;
    d.reaches.push_back(r);
    r.from = b, r.to = a, r.traveltime = time_ba;
    d.reaches.push_back(r);
}

// == optimised files
// The built world as the navigation optimiser leaves it: every area keeps only its ladder faces,
// and only their edges and vertexes survive, renumbered densely in the order first met; edge 0 and
// face 0 stay zeroed dummies and vertexes start at 0. Reachabilities (but those of elevators, jump
// pads and bobbing platforms) name the new face and edge numbers, 0 for what was not kept.
inline void Aasb_Optimise(aasBuilt_t &b) {
    std::vector<aasbVec3_t> vertexes;
    std::vector<aas_edge_t> edges(1, aas_edge_t{});
    std::vector<aas_face_t> faces(1, aas_face_t{});
    std::vector<int> edgeindex, faceindex;
    std::vector<int> vertexmap(b.vertexes.size(), -1), edgemap(b.edges.size(), 0), facemap(b.faces.size(), 0);
    auto sign = [](int n, int of) { return of < 0 ? -n : n; };
    auto copyEdge = [&](int e) {
        int old = abs(e);
        if (!edgemap[old]) {
            aas_edge_t edge;
            for (int i = 0; i < 2; i++) {
                int v = b.edges[old].v[i];
                if (vertexmap[v] < 0) {
                    vertexmap[v] = (int)vertexes.size();
                    vertexes.push_back(b.vertexes[v]);
                }
                edge.v[i] = vertexmap[v];
            }
            edgemap[old] = (int)edges.size();
            edges.push_back(edge);
        }
        return sign(edgemap[old], e);
    };
    auto copyFace = [&](int f) {
        int old = abs(f);
        if (!(b.faces[old].faceflags & FF_LADDER)) return 0;
        if (!facemap[old]) {
            aas_face_t face = b.faces[old];
            face.numedges = 0;
            face.firstedge = (int)edgeindex.size();
            for (int i = 0; i < b.faces[old].numedges; i++) {
                edgeindex.push_back(copyEdge(b.edgeindex[b.faces[old].firstedge + i]));
                face.numedges++;
            }
            facemap[old] = (int)faces.size();
            faces.push_back(face);
        }
        return sign(facemap[old], f);
    };
    std::vector<aas_area_t> areas(b.areas.size(), aas_area_t{});
    for (size_t a = 1; a < b.areas.size(); a++) {
        areas[a] = b.areas[a];
        areas[a].numfaces = 0;
        areas[a].firstface = (int)faceindex.size();
        for (int i = 0; i < b.areas[a].numfaces; i++) {
            int g = copyFace(b.faceindex[b.areas[a].firstface + i]);
            if (g) faceindex.push_back(g), areas[a].numfaces++;
        }
    }
    for (auto &r : b.reaches) {
        int type = r.traveltype & TT_TYPEMASK;
        if (type == TT_ELEVATOR || type == TT_JUMPPAD || type == TT_FUNCBOB) continue;
        r.facenum = sign(facemap[abs(r.facenum)], r.facenum);
        r.edgenum = sign(edgemap[abs(r.edgenum)], r.edgenum);
    }
    b.vertexes = vertexes;
    b.edges = edges;
    b.edgeindex = edgeindex;
    b.faces = faces;
    b.faceindex = faceindex;
    b.areas = areas;
    Aasb_Serialise(b);
}
