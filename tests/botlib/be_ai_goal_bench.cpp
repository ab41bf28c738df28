// Speed of the bots' thinking on a generated world of 2000 areas (a grid of rooms whose floors
// rise and fall in steps, items spread over it): 64 bots each choosing the best item and taking
// one step toward it every frame, through the export table, against the server's frame at sv_fps
// 20. The first frame fills the route caches; the frames after it are what a running server
// pays. The bots' own physics (the library's prediction) is left out of the time. Measured in
// processor time: the machines here are shared. VRELL3_BENCH_TINY=1 makes the world small.
#include "tests/botlib/move_fixture.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <stdio.h>
#include <stdlib.h>

namespace {

#define BENCH_BOTS 64
#define BENCH_FRAME_US 50000.0  // the server's frame at sv_fps 20

bool Bench_Tiny(void) { return getenv("VRELL3_BENCH_TINY") != NULL; }

// The movement fixture's library, world and bots outside a test.
class GoalBench : public BotAiTest {
public:
    void TestBody() override {}
    int columns = 0, rows = 0;
    std::vector<moveBot_t> bots;
    double firstUs = 0, restUs = 0;  // processor time of the first frame and of the frames after it
    int restFrames = 0, moving = 0;

    bool Start(int c, int r) {
        columns = c, rows = r;
        SetUp();
        if (!be) return false;
        aasDesc_t d;
        for (int j = 0; j < rows; j++) {
            for (int i = 0; i < columns; i++) {
                float floor = (float)(((i * 7 + j * 3) % 3) * 8);
                d.rooms.push_back(Aasb_Room(i * 64.0f, j * 64.0f, floor, i * 64.0f + 64, j * 64.0f + 64, 192));
            }
        }
        // an item of each weighted kind in turn in every seventh room
        std::vector<aasbVec3_t> spots;
        for (size_t n = 3; n < d.rooms.size(); n += 7) {
            const aasRoom_t &room = d.rooms[n];
            spots.push_back({room.mins[0] + 32, room.mins[1] + 32, room.mins[2] + 16});
        }
        for (size_t n = 0; n < spots.size(); n++) {
            const char *kind = move_itemkinds[n % 4].classname;
            d.entities += Move_ItemEntity(kind, spots[n][0], spots[n][1], spots[n][2]);
        }
        d.noreach = true, d.clusters = false;
        built = Aasb_Build(d);
        Aasb_Install(built, "bench");
        botimport.EntityTrace = Move_NoEntityTrace;
        be->BotLibVarSet("sv_mapChecksum", std::to_string(built.checksum).c_str());
        if (be->BotLoadMap("bench") != BLR_OK) return false;
        for (int i = 0; i < 100000 && !be->aas.AAS_Initialized(); i++) Frame();
        if (!be->aas.AAS_Initialized()) return false;
        for (size_t n = 0; n < spots.size(); n++) AddItem(move_itemkinds[n % 4].classname, spots[n][0], spots[n][1], spots[n][2]);
        Frame();
        Frame();
        for (int b = 0; b < BENCH_BOTS; b++) {
            const aasRoom_t &room = d.rooms[(size_t)(b * 131) % d.rooms.size()];
            bots.push_back(NewBot(b, room.mins[0] + 32, room.mins[1] + 32, room.mins[2]));
        }
        return true;
    }

    // One server frame: every bot chooses its goal afresh and steps toward it; then the physics.
    void RunFrame(bool first) {
        Frame();
        int inventory[BOT_INVENTORY_SIZE] = {};
        std::clock_t begin = std::clock();
        for (moveBot_t &b : bots) {
            be->ai.BotEmptyGoalStack(b.goalstate);
            be->ai.BotResetAvoidGoals(b.goalstate);
            bot_goal_t goal;
            if (!be->ai.BotChooseLongTermItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL) ||
                !be->ai.BotGetTopGoal(b.goalstate, &goal))
                continue;
            Think(b, &goal);
        }
        double us = (double)(std::clock() - begin) * 1e6 / CLOCKS_PER_SEC;
        if (first) firstUs = us;
        else restUs += us, restFrames++;
        moving = 0;
        for (moveBot_t &b : bots) {
            VectorCopy(b.input.viewangles, b.viewangles);
            if (b.input.speed > 0 && !b.result.failure) moving++;
            Physics(b);
        }
    }

    void Finish(void) {
        for (moveBot_t &b : bots) FreeBot(b);
        bots.clear();
        be->BotLibShutdown();
        LibVarFreeAll();
        for (void *p : fake.hunk) free(p);
        fake.hunk.clear();
    }
};

GoalBench *bench;

void BM_BotFrames(benchmark::State &state) {
    bool first = true;
    for (auto _ : state) {
        bench->RunFrame(first);
        first = false;
    }
    state.counters["moving"] = bench->moving;
}
BENCHMARK(BM_BotFrames)->Iterations(Bench_Tiny() ? 5 : 100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    int columns = Bench_Tiny() ? 10 : 50, rows = Bench_Tiny() ? 10 : 40;
    bench = new GoalBench;
    if (!bench->Start(columns, rows)) {
        fprintf(stderr, "the bench world did not load\n");
        return 1;
    }
    printf("world: %d areas, %d bots\n", columns * rows, BENCH_BOTS);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    int moving = bench->moving;
    if (bench->restFrames) {
        double perBot = bench->restUs / bench->restFrames / BENCH_BOTS;
        printf("64 bots choosing a goal and stepping toward it against the frame at sv_fps 20: %.4fx (goal: 0.1x "
               "at most; %.1f us per bot-frame, the first frame with its route caches to fill %.1f us per bot)\n",
               perBot * BENCH_BOTS / BENCH_FRAME_US, perBot, bench->firstUs / BENCH_BOTS);
    }
    bench->Finish();
    delete bench;
    benchmark::Shutdown();
    return moving > BENCH_BOTS / 2 ? 0 : 1;
}
