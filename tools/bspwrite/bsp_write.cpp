// The world map writer: deduplicated planes, brushes with their sides, a tree over the world's
// brushes whose leafs list every brush and surface that may reach into them, models, surfaces,
// fogs, visibility, and the file layout of header and lumps.
#include "bsp_write.h"

#include <math.h>
#include <string.h>

#include <map>
#include <tuple>

// == byte helpers

void BW_Put32(std::string *bytes, size_t offset, int32_t value) {
    // Low byte first, whatever the host's own order: 0x01020304 is stored as 04 03 02 01. The
    // shift is unsigned, so a negative child number keeps its bit pattern. The four bytes must
    // exist already, as nothing here grows the string.
    for (int i = 0; i < 4; i++) (*bytes)[offset + i] = (char)((uint32_t)value >> (8 * i));
}

int32_t BW_Get32(const std::string &bytes, size_t offset) {
    uint32_t v = 0;
    // Going through uint8_t first keeps a byte of 0x80 or more from being sign-extended over the
    // higher bytes.
    for (int i = 0; i < 4; i++) v |= (uint32_t)(uint8_t)bytes[offset + i] << (8 * i);
    return (int32_t)v;
}

static void BW_Int(std::string *out, int32_t v) {
    out->append(4, '\0');
    BW_Put32(out, out->size() - 4, v);
}

static void BW_Float(std::string *out, float f) {
    int32_t v;
    // Copies the bit pattern, not the value: 1.0f goes out as 0x3F800000.
    memcpy(&v, &f, 4);
    BW_Int(out, v);
}

static void BW_Name(std::string *out, const std::string &name) {
    // Longer names are cut without notice at 63 characters, which leaves room for at least one
    // zero byte in the 64-byte field.
    std::string field = name.substr(0, 63);
    field.resize(64, '\0');
    *out += field;
}

int BW_RecordSize(int lump) {
    // Bytes per record, indexed by lump number with no range check. The builder below divides lump
    // sizes by the literals 8, 44 and 4 to get record numbers, so a changed layout must be changed
    // in both places.
    static const int sizes[BW_LUMPS] = {1, 72, 16, 36, 48, 4, 4, 40, 12, 8, 44, 4, 72, 104, 49152, 8, 1};
    return sizes[lump];
}

// == building

namespace {

struct bwBox_t {
    double mins[3], maxs[3];
};

// State of one BW_BuildMap call. It borrows the plan, which must outlive it. The boxes have to be
// filled before the tree is built, because the tree sorts brushes and surfaces by them.
struct bwBuilder_t {
    const bwMapSpec_t *plan;
    // Matches exact float values, so planes that differ in the last bit get separate entries, as
    // do the two facings of one plane.
    std::map<std::tuple<float, float, float, float>, int> planeIndex;
    std::vector<bwPlane_t> planes;
    std::string nodes, leafs, leafBrushes, leafSurfaces;
    int numNodes = 0, numLeafs = 0, numLeafBrushes = 0, numLeafSurfaces = 0;
    // Indexed like plan.brushes and plan.surfaces, inline models included, so a plan index can be
    // used here directly.
    std::vector<bwBox_t> brushBoxes, surfaceBoxes;
    std::vector<bwPlane_t> path;  // the node planes from the root down to the region being split
};

int BW_FindPlane(bwBuilder_t *b, const bwVec3_t &n, float dist) {
    // The map would treat -0 and +0 as equal anyway, but the stored plane is taken from this key.
    // A brush with mins of 0 yields a distance of -0, which would otherwise reach the file.
    auto key = std::make_tuple(n[0] + 0.0f, n[1] + 0.0f, n[2] + 0.0f, dist + 0.0f);  // -0 is +0
    auto found = b->planeIndex.find(key);
    if (found != b->planeIndex.end()) return found->second;
    int index = (int)b->planes.size();
    b->planes.push_back({{std::get<0>(key), std::get<1>(key), std::get<2>(key)}, std::get<3>(key)});
    b->planeIndex[key] = index;
    return index;
}

// Where a box lies against a plane: bit 1 some of it on or in front, bit 2 some of it on or behind.
// Touching counts for both sides, with a margin, so that no leaf misses a brush that reaches it.
int BW_BoxSides(const bwBox_t &box, const bwVec3_t &n, float dist) {
    double lo = 0, hi = 0;
    for (int i = 0; i < 3; i++) {
        // Picks for each axis the box end that gives the least dot product for lo and the greatest
        // for hi. For normal (-1,0,0) and a box with x from 0 to 64, lo is -64 and hi is 0.
        lo += n[i] * (n[i] > 0 ? box.mins[i] : box.maxs[i]);
        hi += n[i] * (n[i] > 0 ? box.maxs[i] : box.mins[i]);
    }
    int sides = 0;
    // A box ending at x = 64 against the plane x = 64 has hi = 64, at least 63.99, so it counts as
    // in front as well as behind. With mins no greater than maxs at least one bit is set, which
    // callers rely on.
    if (hi >= dist - 0.01) sides |= 1;
    if (lo <= dist + 0.01) sides |= 2;
    return sides;
}

void BW_Bounds(bwBox_t *box, const bwVec3_t &p) {
    for (int i = 0; i < 3; i++) {
        if (p[i] < box->mins[i]) box->mins[i] = p[i];
        if (p[i] > box->maxs[i]) box->maxs[i] = p[i];
    }
}

// Inside out, so the first point added by BW_Bounds becomes both mins and maxs. A box that got no
// point is recognised later by mins[0] > maxs[0].
bwBox_t BW_EmptyBox(void) { return {{1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}}; }

int BW_MakeLeaf(bwBuilder_t *b, const bwBox_t &region, const std::vector<int> &brushes,
                const std::vector<int> &surfaces) {
    int leaf = b->numLeafs++;
    // Defaults for a plan without an assign callback: leaf 5 gets cluster 1 and area 1. The
    // callback is handed these values and may overwrite them.
    int cluster = leaf % 4, area = leaf % 2;
    if (b->plan->assign) b->plan->assign(leaf, &cluster, &area);
    BW_Int(&b->leafs, cluster);
    BW_Int(&b->leafs, area);
    // Rounded outwards, so the integer box still covers the region: a mins of -0.5 becomes -1.
    for (int i = 0; i < 3; i++) BW_Int(&b->leafs, (int32_t)floor(region.mins[i]));
    for (int i = 0; i < 3; i++) BW_Int(&b->leafs, (int32_t)ceil(region.maxs[i]));
    // First and count pairs: the running totals are the first indexes of this leaf's lists, so
    // they must be written before being advanced below.
    BW_Int(&b->leafs, b->numLeafSurfaces);
    BW_Int(&b->leafs, (int32_t)surfaces.size());
    BW_Int(&b->leafs, b->numLeafBrushes);
    BW_Int(&b->leafs, (int32_t)brushes.size());
    for (int s : surfaces) BW_Int(&b->leafSurfaces, s);
    for (int br : brushes) BW_Int(&b->leafBrushes, br);
    b->numLeafSurfaces += (int)surfaces.size();
    b->numLeafBrushes += (int)brushes.size();
    // Keeps leafs apart from node indexes, which start at 0: leaf 0 becomes -1 and leaf 5 becomes
    // -6.
    return -1 - leaf;
}

// The side of the region's brushes that parts them best: few brushes on both sides, the two sides
// alike in size, axial sides before slanted ones. False when no side leaves brushes on each side
// alone. Up to 64 sides are weighed, spread over the list.
bool BW_ChooseSide(const bwBuilder_t *b, const bwBox_t &region, const std::vector<int> &brushes, bwVec3_t *normal,
                   float *dist) {
    std::vector<bwPlane_t> candidates;
    for (int i : brushes) {
        const bwBrush_t &br = b->plan->brushes[i];
        for (int axis = 0; axis < 3; axis++) {
            for (int hi = 0; hi < 2; hi++) {
                float d = hi ? br.maxs[axis] : br.mins[axis];
                // Faces on the region's border are dropped too, as they would split nothing off.
                // In a region with x from 0 to 128, a brush from 0 to 32 offers only x = 32.
                if (d <= region.mins[axis] || d >= region.maxs[axis]) continue;  // not inside the region
                bwPlane_t p = {{0, 0, 0}, d};
                // Positive for mins faces as well, so the front child of an axial split is the one
                // with the greater coordinates.
                p.normal[axis] = 1;
                candidates.push_back(p);
            }
        }
        // Cuts are not tested against the region here; those that part nothing fall out in the
        // count below.
        for (const bwPlane_t &cut : br.cuts) candidates.push_back(cut);
    }
    // 63 candidates give a step of 1 and are all weighed; 200 give a step of 4, so 50 are.
    size_t step = candidates.size() / 64 + 1;
    double best = 1e30;
    for (size_t c = 0; c < candidates.size(); c += step) {
        const bwPlane_t &p = candidates[c];
        bool axial = p.normal[0] == 1 || p.normal[1] == 1 || p.normal[2] == 1;
        int front = 0, back = 0, both = 0;
        for (int i : brushes) {
            int s = BW_BoxSides(b->brushBoxes[i], p.normal, p.dist);
            if (s == 3) both++;
            else if (s == 1) front++;
            else back++;
        }
        // With a brush wholly on each side, both child lists come out shorter than this one, so
        // such splits cannot repeat without end.
        if (!front || !back) continue;
        // Lower is better. With 3 brushes on both sides, 5 in front and 2 behind, an axial side
        // scores 12 + 3 = 15 and a slanted one 16. On a tie the earlier candidate stays.
        double score = 4.0 * both + fabs((double)front - back) + (axial ? 0 : 1);
        if (score < best) {
            best = score;
            *normal = p.normal;
            *dist = p.dist;
        }
    }
    return best < 1e30;
}

// A side of the few brushes left that still crosses the region: an axial one inside it, or a
// slanted one not split along yet on the way down. The sides carve the space about the brushes
// into leafs, as a compiler's do.
bool BW_CarvingSide(const bwBuilder_t *b, const bwBox_t &region, const std::vector<int> &brushes, bwVec3_t *normal,
                    float *dist) {
    for (int i : brushes) {
        const bwBrush_t &br = b->plan->brushes[i];
        for (int axis = 0; axis < 3; axis++) {
            for (int hi = 0; hi < 2; hi++) {
                float d = hi ? br.maxs[axis] : br.mins[axis];
                // Once split along, this face lies on the border of both children's regions, so
                // the same test keeps it from being chosen again further down.
                if (d <= region.mins[axis] || d >= region.maxs[axis]) continue;
                *normal = {0, 0, 0};
                (*normal)[axis] = 1;
                *dist = d;
                return true;
            }
        }
    }
    for (int i : brushes) {
        for (const bwPlane_t &cut : b->plan->brushes[i].cuts) {
            if (BW_BoxSides(region, cut.normal, cut.dist) != 3) continue;
            bool used = false;
            // A slanted split leaves the region's box unchanged, so only the path shows that this
            // cut was already used. The comparison is exact, which works because the path holds
            // the values as copied from the cut.
            for (const bwPlane_t &p : b->path) used = used || (p.normal == cut.normal && p.dist == cut.dist);
            if (used) continue;
            *normal = cut.normal;
            *dist = cut.dist;
            return true;
        }
    }
    return false;
}

// Returns the child number: a node index, or -1 - leaf.
int BW_BuildTree(bwBuilder_t *b, const bwBox_t &region, const std::vector<int> &brushes,
                 const std::vector<int> &surfaces, int depth) {
    // Above zero, the brushes decide the splits and this is the number at which carving takes
    // over. Otherwise the region is simply halved down to treeDepth.
    const int leafBrushes = b->plan->leafBrushes;
    // The root is exempt, so plain halving yields at least one node even for an empty world.
    if (depth > 0 && (depth >= b->plan->treeDepth || (brushes.empty() && surfaces.empty()))) {
        return BW_MakeLeaf(b, region, brushes, surfaces);
    }

    bwVec3_t n = {0, 0, 0};
    float dist = 0;
    double centre[3];
    // Rounded down so that halving planes lie at whole coordinates.
    for (int i = 0; i < 3; i++) centre[i] = floor((region.mins[i] + region.maxs[i]) / 2);
    bool diagonal = depth == 1 && b->plan->diagonalNode && leafBrushes <= 0;
    bool chosen = false;
    if (leafBrushes > 0 && (int)brushes.size() <= leafBrushes) {
        // Few enough brushes: split only along their own faces, and end in a leaf once none is
        // left that crosses the region.
        if (!BW_CarvingSide(b, region, brushes, &n, &dist)) return BW_MakeLeaf(b, region, brushes, surfaces);
        chosen = true;
    } else {
        chosen = leafBrushes > 0 && BW_ChooseSide(b, region, brushes, &n, &dist);
    }
    if (chosen) {
        // A cut with normal (-1,0,0) counts as slanted here too, because the narrowing below takes
        // the front to be the side of greater coordinates.
        diagonal = !(n[0] == 1 || n[1] == 1 || n[2] == 1);  // the children keep the whole region
    } else if (diagonal) {
        // An upright plane at 45 degrees through the centre: for a centre of (64, 0) the distance
        // is about 45.25.
        n[0] = n[1] = (float)sqrt(0.5);
        dist = (float)(n[0] * centre[0] + n[1] * centre[1]);
    } else {
        int axis = 0;
        for (int i = 1; i < 3; i++) {
            // The longest axis wins, and on a tie the lowest one.
            if (region.maxs[i] - region.mins[i] > region.maxs[axis] - region.mins[axis]) axis = i;
        }
        // Relies on n still being zero: BW_ChooseSide leaves it untouched when it returns false.
        n[axis] = 1;
        dist = (float)centre[axis];
        if (leafBrushes > 0) {  // halving that parts nothing would only copy the brushes down
            bool front = false, back = false;
            for (int i : brushes) {
                int s = BW_BoxSides(b->brushBoxes[i], n, dist);
                front = front || s == 1;
                back = back || s == 2;
            }
            if (!front || !back) return BW_MakeLeaf(b, region, brushes, surfaces);
        }
    }

    // The record is reserved before the recursion, so a parent comes before its children and a
    // split root is node 0. Keep the offset rather than a pointer, since the children append to
    // the same string and may move its storage.
    int node = b->numNodes++;
    size_t record = b->nodes.size();
    b->nodes.append(36, '\0');
    BW_Put32(&b->nodes, record, BW_FindPlane(b, n, dist));

    bwBox_t front = region, back = region;
    if (!diagonal) {
        int axis = n[0] ? 0 : n[1] ? 1 : 2;
        front.mins[axis] = dist;
        back.maxs[axis] = dist;
    }
    std::vector<int> fb, bb, fs, bs;
    for (int i : brushes) {
        int s = BW_BoxSides(b->brushBoxes[i], n, dist);
        // An item that crosses or touches the plane goes into both lists, so one brush can be
        // listed by several leafs.
        if (s & 1) fb.push_back(i);
        if (s & 2) bb.push_back(i);
    }
    for (int i : surfaces) {
        int s = BW_BoxSides(b->surfaceBoxes[i], n, dist);
        if (s & 1) fs.push_back(i);
        if (s & 2) bs.push_back(i);
    }
    int children[2];
    // Popped only after both children are built, so BW_CarvingSide sees exactly the planes of its
    // ancestors and not those of a sibling branch.
    b->path.push_back({n, dist});
    // The front child comes first, in the record as well as in the building, which also fixes the
    // order in which leafs are numbered.
    children[0] = BW_BuildTree(b, front, fb, fs, depth + 1);
    children[1] = BW_BuildTree(b, back, bb, bs, depth + 1);
    b->path.pop_back();
    BW_Put32(&b->nodes, record + 4, children[0]);
    BW_Put32(&b->nodes, record + 8, children[1]);
    for (int i = 0; i < 3; i++) BW_Put32(&b->nodes, record + 12 + 4 * i, (int32_t)floor(region.mins[i]));
    for (int i = 0; i < 3; i++) BW_Put32(&b->nodes, record + 24 + 4 * i, (int32_t)ceil(region.maxs[i]));
    return node;
}

// The [first, count) runs of one model in a list ordered by model.
template <class T>
void BW_ModelRun(const std::vector<T> &items, int model, int *first, int *count) {
    *first = 0;
    *count = 0;
    // Gives a true run only if the items are sorted by model. For models 0, 0, 1, 1, 1, 3, model 1
    // gets first 2 and count 3, while model 2 gets first 5 and count 0.
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i].model < model) *first = (int)i + 1;
        if (items[i].model == model) (*count)++;
    }
}

}  // namespace

bwMap_t BW_BuildMap(const bwMapSpec_t &plan) {
    bwBuilder_t b;
    b.plan = &plan;
    bwMap_t map;

    // brushes and their sides, axial first
    int models = 1;
    std::string &brushes = map.lumps[8], &sides = map.lumps[9];
    for (size_t i = 0; i < plan.brushes.size(); i++) {
        const bwBrush_t &br = plan.brushes[i];
        // The first side's index, taken from the bytes written so far, so it must be read before
        // this brush's sides are added.
        BW_Int(&brushes, (int32_t)(sides.size() / 8));
        BW_Int(&brushes, 6 + (int32_t)br.cuts.size());
        BW_Int(&brushes, br.shader);
        int sideShader = br.sideShader >= 0 ? br.sideShader : br.shader;
        for (int axis = 0; axis < 3; axis++) {
            bwVec3_t n = {0, 0, 0};
            n[axis] = -1;
            // Normals point out of the brush: x from -32 to 64 gives (-1,0,0) at 32 and (1,0,0) at
            // 64.
            BW_Int(&sides, BW_FindPlane(&b, n, -br.mins[axis]));
            BW_Int(&sides, sideShader);
            n[axis] = 1;
            BW_Int(&sides, BW_FindPlane(&b, n, br.maxs[axis]));
            BW_Int(&sides, sideShader);
        }
        for (const bwPlane_t &cut : br.cuts) {
            BW_Int(&sides, BW_FindPlane(&b, cut.normal, cut.dist));
            BW_Int(&sides, sideShader);
        }
        bwBox_t box;
        for (int k = 0; k < 3; k++) box.mins[k] = br.mins[k], box.maxs[k] = br.maxs[k];
        // The box ignores the cuts, so the tree may list a brush in a leaf that only its uncut box
        // reaches, but does not miss one.
        b.brushBoxes.push_back(box);
        if (br.model + 1 > models) models = br.model + 1;
    }

    // surfaces with their vertexes and indexes
    std::string &verts = map.lumps[10], &indexes = map.lumps[11], &surfaces = map.lumps[13];
    for (const bwSurface_t &s : plan.surfaces) {
        bwBox_t box = BW_EmptyBox();
        for (const bwVec3_t &v : s.verts) BW_Bounds(&box, v);
        // Left inside out, the box would lie on neither side of a plane and the surface would drop
        // out of the tree at the first split. A point at the origin keeps it in.
        if (s.verts.empty()) box = bwBox_t{{0, 0, 0}, {0, 0, 0}};
        b.surfaceBoxes.push_back(box);
        if (s.model + 1 > models) models = s.model + 1;

        BW_Int(&surfaces, s.shader);
        BW_Int(&surfaces, s.fog);
        BW_Int(&surfaces, s.type);
        // Like the first index below, this is counted before the surface's own vertexes are
        // appended.
        BW_Int(&surfaces, (int32_t)(verts.size() / 44));
        BW_Int(&surfaces, (int32_t)s.verts.size());
        BW_Int(&surfaces, (int32_t)(indexes.size() / 4));
        BW_Int(&surfaces, (int32_t)s.indexes.size());
        BW_Int(&surfaces, s.lightmap);
        for (int i = 0; i < 4; i++) BW_Int(&surfaces, 0);
        for (int i = 0; i < 3; i++) BW_Float(&surfaces, s.flareOrigin[i]);  // lightmap origin
        // vector 0: a patch's mins or a flare's colour; vector 1: a patch's maxs; vector 2: the normal
        for (int i = 0; i < 3; i++) {
            float v = s.type == 4 ? s.flareColor[i] : s.type != 2 ? 0 : s.lodBounds ? s.lodMins[i] : (float)box.mins[i];
            BW_Float(&surfaces, v);
        }
        for (int i = 0; i < 3; i++) BW_Float(&surfaces, s.type != 2 ? 0 : s.lodBounds ? s.lodMaxs[i] : (float)box.maxs[i]);
        for (int i = 0; i < 3; i++) BW_Float(&surfaces, s.normal[i]);
        BW_Int(&surfaces, s.width);
        BW_Int(&surfaces, s.height);
        for (size_t k = 0; k < s.verts.size(); k++) {
            const bwVec3_t &v = s.verts[k];
            for (int i = 0; i < 3; i++) BW_Float(&verts, v[i]);
            // The st, normals and colors lists may be shorter than verts: missing numbers become 0
            // and missing colours become four bytes of 255.
            for (int i = 0; i < 4; i++) BW_Float(&verts, k < s.st.size() ? s.st[k][i] : 0);  // texture, lightmap
            for (int i = 0; i < 3; i++) BW_Float(&verts, k < s.normals.size() ? s.normals[k][i] : 0);
            if (k < s.colors.size()) {
                for (int i = 0; i < 4; i++) verts += (char)s.colors[k][i];
            } else {
                verts.append(4, '\xff');
            }
        }
        for (int32_t index : s.indexes) BW_Int(&indexes, index);
    }

    // the tree over the world's brushes and surfaces, in a region a little larger than they are
    bwBox_t world = BW_EmptyBox();
    std::vector<int> worldBrushes, worldSurfaces;
    for (size_t i = 0; i < plan.brushes.size(); i++) {
        // Only model 0 goes into the tree. The lists keep plan indexes, which equal the record
        // numbers in the lumps because each plan entry wrote one record in order.
        if (plan.brushes[i].model) continue;
        worldBrushes.push_back((int)i);
        BW_Bounds(&world, plan.brushes[i].mins);
        BW_Bounds(&world, plan.brushes[i].maxs);
    }
    for (size_t i = 0; i < plan.surfaces.size(); i++) {
        if (plan.surfaces[i].model) continue;
        worldSurfaces.push_back((int)i);
        for (const bwVec3_t &v : plan.surfaces[i].verts) BW_Bounds(&world, v);
    }
    // With nothing to bound, a cube from -64 to 64 stands in, which the margin below widens to -80
    // to 80.
    if (world.mins[0] > world.maxs[0]) world = bwBox_t{{-64, -64, -64}, {64, 64, 64}};
    for (int i = 0; i < 3; i++) {
        // The margin puts the outermost brush faces strictly inside the region; on its border they
        // would be passed over as splitting sides. A mins of -100.5 becomes -117.
        world.mins[i] = floor(world.mins[i]) - 16;
        world.maxs[i] = ceil(world.maxs[i]) + 16;
    }
    BW_BuildTree(&b, world, worldBrushes, worldSurfaces, 0);

    // models: the world's bounds, then each inline model's own
    std::string &modelLump = map.lumps[7];
    for (int m = 0; m < models; m++) {
        bwBox_t box = BW_EmptyBox();
        // The world takes the widened tree region as its bounds, so its own brushes and surfaces
        // are skipped in the loops below.
        if (m == 0) box = world;
        for (const bwBrush_t &br : plan.brushes) {
            if (br.model == m && m) BW_Bounds(&box, br.mins), BW_Bounds(&box, br.maxs);
        }
        for (const bwSurface_t &s : plan.surfaces) {
            if (s.model != m || !m) continue;
            for (const bwVec3_t &v : s.verts) BW_Bounds(&box, v);
        }
        // A model number that nothing uses, but which lies below the highest one used, still gets
        // a record, with a zero box and zero counts.
        if (box.mins[0] > box.maxs[0]) box = bwBox_t{{0, 0, 0}, {0, 0, 0}};
        for (int i = 0; i < 3; i++) BW_Float(&modelLump, (float)box.mins[i]);
        for (int i = 0; i < 3; i++) BW_Float(&modelLump, (float)box.maxs[i]);
        int first, count;
        // The plan must list surfaces, and brushes likewise, in order of model for these runs to
        // be right.
        BW_ModelRun(plan.surfaces, m, &first, &count);
        BW_Int(&modelLump, first);
        BW_Int(&modelLump, count);
        BW_ModelRun(plan.brushes, m, &first, &count);
        BW_Int(&modelLump, first);
        BW_Int(&modelLump, count);
    }

    // The closing zero byte is part of the lump and counts in its length.
    map.lumps[0] = plan.entities + '\0';
    map.lumps[14] = plan.lightmaps;
    map.lumps[15] = plan.lightGrid;
    for (const bwShader_t &s : plan.shaders) {
        BW_Name(&map.lumps[1], s.name);
        BW_Int(&map.lumps[1], s.surfaceFlags);
        BW_Int(&map.lumps[1], s.contents);
    }
    // Written only now because the tree adds planes of its own after the brushes have added
    // theirs.
    for (const bwPlane_t &p : b.planes) {
        for (int i = 0; i < 3; i++) BW_Float(&map.lumps[2], p.normal[i]);
        BW_Float(&map.lumps[2], p.dist);
    }
    map.lumps[3] = b.nodes;
    map.lumps[4] = b.leafs;
    map.lumps[5] = b.leafSurfaces;
    map.lumps[6] = b.leafBrushes;
    for (const bwFog_t &f : plan.fogs) {
        BW_Name(&map.lumps[12], f.shader);
        BW_Int(&map.lumps[12], f.brush);
        BW_Int(&map.lumps[12], f.visibleSide);
    }

    if (!plan.visible.empty()) {
        int clusters = (int)plan.visible.size();
        // One bit per cluster, rounded up to whole bytes: 10 clusters need 2. A larger visRowBytes
        // pads each row with zeros.
        int rowBytes = plan.visRowBytes ? plan.visRowBytes : (clusters + 7) / 8;
        std::string &vis = map.lumps[16];
        BW_Int(&vis, clusters);
        BW_Int(&vis, rowBytes);
        for (int r = 0; r < clusters; r++) {
            std::string row(rowBytes, '\0');
            for (int c = 0; c < clusters && c < (int)plan.visible[r].size(); c++) {
                // Lowest bit first: cluster 10 is bit 2 of byte 1. Clusters past the end of a
                // short row stay invisible.
                if (plan.visible[r][c]) row[c >> 3] = (char)(row[c >> 3] | (1 << (c & 7)));
            }
            vis += row;
        }
    }

    map.numLeafs = b.numLeafs;
    map.numNodes = b.numNodes;
    map.numPlanes = (int)b.planes.size();
    return map;
}

// == the file

std::string BW_WriteFile(const bwMap_t &map, const int *order, int gap, int32_t version) {
    // 8 bytes of magic and version, then 17 directory entries of 8 bytes each, filled in as the
    // lumps are placed.
    std::string file(144, '\0');
    memcpy(&file[0], "VBSP", 4);
    BW_Put32(&file, 4, version);
    for (int i = 0; i < BW_LUMPS; i++) {
        // The order changes only where the data lies; the directory entry stays at the lump's own
        // number. It must name each lump once, as one left out would keep offset 0 and length 0.
        int lump = order ? order[i] : i;
        file.append((size_t)gap, '\0');
        // Taken after the gap and before the data, so the offset points at the lump itself. The
        // length leaves out the padding.
        BW_Put32(&file, 8 + 8 * lump, (int32_t)file.size());
        BW_Put32(&file, 12 + 8 * lump, (int32_t)map.lumps[lump].size());
        file += map.lumps[lump];
        // The outer remainder makes an aligned size add nothing: 148 adds 0 bytes and 149 adds 3.
        // The gap comes after this padding, so lumps start aligned only with a gap that is a
        // multiple of 4.
        file.append((4 - file.size() % 4) % 4, '\0');  // the next lump starts aligned
    }
    return file;
}
