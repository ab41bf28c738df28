// The movement and goal tests' start: the library set up through its export table over the fake
// host with a generated item configuration and item weights, a built world loaded as a map, and
// test bots driven frame by frame: the movement AI writes their elementary actions and the
// library's own movement prediction carries them out as the physics, with a ladder climb and a
// platform ride of the test's own (the prediction has neither).
#pragma once

#include "botlib/be_ai_goal.h"
#include "botlib/be_ai_move.h"
#include "botlib/be_ea.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/aas_builder.h"
#include "tests/botlib/botlib_fixture.h"

#include <math.h>

#include <string>
#include <vector>

#define MOVE_TFL                                                                                                  \
    (TF_WALK | TF_CROUCH | TF_BARRIERJUMP | TF_JUMP | TF_LADDER | TF_WALKOFFLEDGE | TF_SWIM | TF_WATERJUMP |      \
     TF_TELEPORT | TF_ELEVATOR | TF_AIR | TF_WATER | TF_JUMPPAD | TF_FUNCBOB)
#define MOVE_FRAMETIME 0.1f
#define MOVE_ITEM_ENTITY 64  // items are entities from here, in the order the test adds them

// The item kinds of the tests; model indexes 1.. in this order.
struct moveItemKind_t {
    const char *classname, *name;
    float respawntime;
    int weight;  // the constant fuzzy weight, 0 for none
};
static const moveItemKind_t move_itemkinds[] = {
    {"item_health", "Health", 35, 40}, {"item_armor", "Armor", 25, 20},  {"weapon_rocket", "Rocket Launcher", 5, 30},
    {"item_quad", "Quad Damage", 0, 60}, {"item_botroam", "Roam", 0, 10}, {"item_useless", "Useless", 10, 0},
};
#define MOVE_ITEMKINDS (int)(sizeof(move_itemkinds) / sizeof(move_itemkinds[0]))

inline int Move_ItemModel(const char *classname) {
    for (int i = 0; i < MOVE_ITEMKINDS; i++)
        if (!strcmp(move_itemkinds[i].classname, classname)) return i + 1;
    return 0;
}

inline std::string Move_ItemConfig(void) {
    std::string text = "// the tests' items\n";
    for (int i = 0; i < MOVE_ITEMKINDS; i++) {
        char block[512];
        snprintf(block, sizeof(block),
                 "iteminfo \"%s\"\n{\n\tname \"%s\"\n\tmodel \"models/%s.md3\"\n\tmodelindex %d\n\ttype %d\n\tindex %d\n"
                 "\trespawntime %g\n\tmins {-15, -15, -15}\n\tmaxs {15, 15, 15}\n}\n",
                 move_itemkinds[i].classname, move_itemkinds[i].name, move_itemkinds[i].classname, i + 1, i + 1, i,
                 move_itemkinds[i].respawntime);
        text += block;
    }
    return text;
}

inline std::string Move_ItemWeights(void) {
    std::string text = "// the tests' item weights: one constant each\n";
    for (int i = 0; i < MOVE_ITEMKINDS; i++) {
        if (!move_itemkinds[i].weight) continue;
        text += "weight \"" + std::string(move_itemkinds[i].classname) + "\" return " +
                std::to_string(move_itemkinds[i].weight) + ";\n";
    }
    return text;
}

// An item entity of the map text at a point.
inline std::string Move_ItemEntity(const char *classname, float x, float y, float z, const std::string &extra = "") {
    char text[256];
    snprintf(text, sizeof(text), "{\n\"classname\" \"%s\"\n\"origin\" \"%g %g %g\"\n%s}\n", classname, x, y, z,
             extra.c_str());
    return text;
}

struct moveBot_t {
    int client = 0, movestate = 0, goalstate = 0;
    vec3_t origin = {0, 0, 0}, velocity = {0, 0, 0}, viewangles = {0, 0, 0};
    int onground = 1;
    int presencetype = PT_NORMAL;
    bot_moveresult_t result = {};
    bot_input_t input = {};
};

// A platform the test moves: the fake world's box of its inline model, raised by z; it rises at
// speed from bottom to top once a bot has stood on it for half a second.
struct movePlat_t {
    int ent = 0, model = 0;
    float z = 0, bottom = 0, top = 0, speed = 128;
    float boarded = -1;  // time a bot first stood on it
    size_t solid = 0;    // its box in fakeWorld
};

struct moveItem_t {
    int ent;
    int modelindex;
    vec3_t origin;
};

// Entity traces see nothing: the platforms move under the test's own rules, not the prediction's.
inline void Move_NoEntityTrace(bot_trace_t *tr, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int entnum,
                               int contentmask) {
    (void)mins, (void)maxs, (void)entnum, (void)contentmask, (void)start;
    memset(tr, 0, sizeof(*tr));
    tr->fraction = 1;
    VectorCopy(end, tr->endpos);
    tr->ent = ENTITYNUM_NONE;
}

class BotAiTest : public BotlibTest {
protected:
    botlib_export_t *be = nullptr;
    float now = 0;
    std::vector<moveItem_t> items;
    std::vector<movePlat_t> plats;
    aasBuilt_t built;

    void SetUp() override {
        BotlibTest::SetUp();
        FakeWorld_Install();
        botimport.EntityTrace = Move_NoEntityTrace;
        fake.files["botfiles/items.c"] = Move_ItemConfig();
        fake.files["botfiles/items_w.c"] = Move_ItemWeights();
        be = BotLibGetExports(BOTLIB_API_VERSION, &botimport);
        ASSERT_TRUE(be);
        be->BotLibVarSet("log", "1");
        ASSERT_EQ(be->BotLibSetup(), BLR_OK) << Prints();
    }
    void TearDown() override {
        be->BotLibShutdown();
        BotlibTest::TearDown();
    }
    std::string Log() const {
        auto it = fake.files.find("botlib.log");
        return it == fake.files.end() ? "" : it->second;
    }
    // The world under "maps/<map>.aas", loaded, run until its navigation is initialised; the
    // reachabilities are computed when the description has none.
    int Load(aasDesc_t d, const char *map = "moves") {
        if (d.reaches.empty()) d.noreach = true, d.clusters = false;
        built = Aasb_Build(d);
        Aasb_Install(built, map);
        botimport.EntityTrace = Move_NoEntityTrace;
        be->BotLibVarSet("sv_mapChecksum", std::to_string(built.checksum).c_str());
        int r = be->BotLoadMap(map);
        if (r != BLR_OK) return r;
        for (int i = 0; i < 256 && !be->aas.AAS_Initialized(); i++) Frame();
        return be->aas.AAS_Initialized() ? BLR_OK : -1;
    }
    // An item entity; the library binds it once it has seen it at rest, at the second update.
    void AddItem(const char *classname, float x, float y, float z) {
        moveItem_t item = {MOVE_ITEM_ENTITY + (int)items.size(), Move_ItemModel(classname), {x, y, z}};
        items.push_back(item);
    }
    // A platform of inline model `model` whose entity origin goes from bottom to top.
    void AddPlat(int model, float bottom, float top) {
        movePlat_t p;
        p.ent = MOVE_ITEM_ENTITY + 32 + (int)plats.size();
        p.model = model;
        p.z = p.bottom = bottom;
        p.top = top;
        p.solid = fakeWorld.size();
        const fakeModel_t &m = fakeModels[model];
        fakeWorld.push_back({{m.mins[0], m.mins[1], m.mins[2] + bottom}, {m.maxs[0], m.maxs[1], m.maxs[2] + bottom},
                             CONTENTS_SOLID, p.ent});
        plats.push_back(p);
    }
    // The library's frame, then what the game sends of its entities.
    void Frame() {
        now += MOVE_FRAMETIME;
        be->BotStartFrame(now);
        for (auto &item : items) {
            bot_entitystate_t s = {};
            s.type = 2;
            s.modelindex = item.modelindex;
            VectorCopy(item.origin, s.origin);
            VectorCopy(item.origin, s.old_origin);
            be->BotUpdateEntity(item.ent, &s);
        }
        for (auto &p : plats) {
            bot_entitystate_t s = {};
            s.type = 4;
            s.solid = ES_SOLID_MODEL;
            s.modelindex = p.model;
            VectorSet(s.origin, 0, 0, p.z);
            be->BotUpdateEntity(p.ent, &s);
        }
        if (be->aas.AAS_Initialized()) be->ai.BotUpdateEntityItems();
    }
    moveBot_t NewBot(int client, float x, float y, float z) {
        moveBot_t b;
        b.client = client;
        VectorSet(b.origin, x, y, z);
        b.movestate = be->ai.BotAllocMoveState();
        b.goalstate = be->ai.BotAllocGoalState(client);
        EXPECT_EQ(be->ai.BotLoadItemWeights(b.goalstate, "items_w.c"), BLR_OK) << Prints();
        return b;
    }
    void FreeBot(moveBot_t &b) {
        be->ai.BotFreeMoveState(b.movestate);
        be->ai.BotFreeGoalState(b.goalstate);
    }

    // The platform the bot stands on (within its model's x and y, on its top), or none.
    movePlat_t *PlatUnder(const moveBot_t &b) {
        for (auto &p : plats) {
            const fakeModel_t &m = fakeModels[p.model];
            float top = m.maxs[2] + p.z;
            if (b.origin[0] >= m.mins[0] && b.origin[0] <= m.maxs[0] && b.origin[1] >= m.mins[1] &&
                b.origin[1] <= m.maxs[1] && fabsf(b.origin[2] - top) < 1)
                return &p;
        }
        return nullptr;
    }
    void MovePlats(void) {
        for (auto &p : plats) {
            if (p.boarded < 0 || now - p.boarded < 0.5f || p.z >= p.top) continue;
            p.z = std::min(p.top, p.z + p.speed * MOVE_FRAMETIME);
            const fakeModel_t &m = fakeModels[p.model];
            fakeWorld[p.solid].mins[2] = m.mins[2] + p.z;
            fakeWorld[p.solid].maxs[2] = m.maxs[2] + p.z;
        }
    }

    // One frame of the bot toward the goal: the move state from the bot, the step, the view the
    // movement asks for, the actions read back and carried out.
    void Step(moveBot_t &b, bot_goal_t *goal) {
        Think(b, goal);
        VectorCopy(b.input.viewangles, b.viewangles);
        Physics(b);
    }
    // The step without the physics: the bot's input of the frame.
    void Think(moveBot_t &b, bot_goal_t *goal) {
        bot_initmove_t init = {};
        VectorCopy(b.origin, init.origin);
        VectorCopy(b.velocity, init.velocity);
        VectorSet(init.viewoffset, 0, 0, 26);
        init.entitynum = b.client;
        init.client = b.client;
        init.thinktime = MOVE_FRAMETIME;
        init.presencetype = b.presencetype;
        VectorCopy(b.viewangles, init.viewangles);
        init.or_moveflags = b.onground ? MOVEFLAG_ON_GROUND : 0;
        be->ai.BotInitMoveState(b.movestate, &init);
        memset(&b.result, 0, sizeof(b.result));
        be->ai.BotMoveToGoal(&b.result, b.movestate, goal, MOVE_TFL);
        if (b.result.flags & (MOVERESULT_MOVEMENT_VIEW | MOVERESULT_SWIM_VIEW))
            be->ea.BotActionView(b.client, b.result.ideal_viewangles);
        be->ea.BotActionGetInput(b.client, MOVE_FRAMETIME, &b.input);
        be->ea.BotActionResetInput(b.client);
    }

    // Moves the box from the origin by delta through the areas; the part along each axis in turn,
    // so that a wall stops only what runs into it.
    static void Slide(moveBot_t &b, const vec3_t delta) {
        for (int axis : {2, 0, 1}) {
            vec3_t end;
            VectorCopy(b.origin, end);
            end[axis] += delta[axis];
            aas_boxtrace_t trace = AAS_TraceBoundingBox(b.origin, end, b.presencetype, b.client);
            if (!trace.startsolid) VectorCopy(trace.endpos, b.origin);
        }
    }

    void Physics(moveBot_t &b) {
        const bot_input_t &in = b.input;
        vec3_t cmd, forward;
        VectorScale(in.dir, in.speed, cmd);
        AngleVectors(b.viewangles, forward, nullptr, nullptr);
        if ((in.actionflags & ACTION_MOVEFORWARD) && AAS_TouchingLadder(b.origin)) {
            // climbing: along the view at the ladder speed
            VectorScale(forward, 200, b.velocity);
            vec3_t delta;
            VectorScale(b.velocity, MOVE_FRAMETIME, delta);
            Slide(b, delta);
            b.onground = 0;
            return;
        }
        if (in.actionflags & ACTION_MOVEFORWARD) {
            forward[2] = 0;
            VectorNormalize(forward);
            VectorMA(cmd, 400, forward, cmd);
        }
        if (in.actionflags & ACTION_JUMP) cmd[2] = 400;
        else if (in.actionflags & ACTION_CROUCH) cmd[2] = -400;
        movePlat_t *plat = PlatUnder(b);
        if (plat) {
            // riding: carried up with the platform, walking across it
            if (plat->boarded < 0) plat->boarded = now;
            vec3_t delta = {cmd[0], cmd[1], 0};
            float speed = VectorNormalize(delta);
            VectorScale(delta, std::min(speed, 320.0f) * MOVE_FRAMETIME, delta);
            Slide(b, delta);
            float before = fakeModels[plat->model].maxs[2] + plat->z;
            MovePlats();
            if (PlatUnder(b) || fabsf(b.origin[2] - before) < 1) b.origin[2] = fakeModels[plat->model].maxs[2] + plat->z;
            VectorClear(b.velocity);
            b.onground = 1;
            return;
        }
        MovePlats();
        aas_clientmove_t move;
        AAS_PredictClientMovement(&move, b.client, b.origin, b.presencetype, b.onground, b.velocity, cmd, 1, 1,
                                  MOVE_FRAMETIME, 0, 0, 0);
        VectorCopy(move.endpos, b.origin);
        VectorCopy(move.velocity, b.velocity);
        b.onground = AAS_StandsOnGround(b.origin, b.presencetype, b.client) || PlatUnder(b) != nullptr;
    }

    // Frames of the bot toward the goal until it touches it; the frames taken, or -1.
    int Drive(moveBot_t &b, bot_goal_t *goal, int maxframes, std::string *track = nullptr) {
        for (int i = 0; i < maxframes; i++) {
            if (be->ai.BotTouchingGoal(b.origin, goal)) return i;
            Frame();
            Step(b, goal);
            if (track) {
                char line[160];
                snprintf(line, sizeof(line), "%d: (%.1f %.1f %.1f) tt %d fl 0x%x fail %d\n", i, b.origin[0],
                         b.origin[1], b.origin[2], b.result.traveltype, b.result.flags, b.result.failure);
                *track += line;
            }
        }
        return -1;
    }
};
