// The navigation tests' fixture: a clean fake host with the library's variables, and at the end the
// navigation world shut down and every variable freed before the host checks its blocks.
#pragma once

#include "botlib/be_aas_funcs.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/aas_builder.h"
#include "tests/botlib/botlib_fixture.h"

class AasTest : public BotlibTest {
protected:
    void TearDown() override {
        AAS_Shutdown();
        LibVarFreeAll();
        botlibglobals = botlib_globals_t();
        BotlibTest::TearDown();
    }
    // The file of the world under "maps/<map>.aas" and its world behind the host; checksum set.
    void Install(const aasBuilt_t &b, const char *map = "rooms", int version = AASVERSION) {
        Aasb_Install(b, map, version);
        char checksum[16];
        snprintf(checksum, sizeof(checksum), "%d", b.checksum);
        LibVarSet("sv_mapChecksum", checksum);
    }
    // Set up, load the map and run the first frame, which finishes the initialisation.
    void Start(const aasBuilt_t &b, const char *map = "rooms") {
        Install(b, map);
        ASSERT_EQ(AAS_Setup(), BLR_OK);
        ASSERT_EQ(AAS_LoadMap(map), BLR_OK);
        AAS_StartFrame(0.1f);
        fake.prints.clear();
    }
    int CountPrints(const std::string &text) const {
        int n = 0;
        for (auto &p : fake.prints) n += p.second == text;
        return n;
    }
};

// Three rooms in a row joined through a doorway room, a water room beside the first, and a room
// over the first one's ceiling that nothing reaches: two clusters and a portal.
inline aasDesc_t Aasb_ThreeRooms(void) {
    aasDesc_t d;
    d.rooms.push_back(Aasb_Room(0, 0, 0, 128, 128, 64));      // 1
    d.rooms.push_back(Aasb_Room(128, 32, 0, 160, 96, 64));    // 2: the doorway, a portal
    d.rooms.push_back(Aasb_Room(160, 0, 0, 288, 128, 64));    // 3
    d.rooms.push_back(Aasb_Room(0, 128, -64, 64, 192, 128));  // 4: deep water with a ladder
    d.rooms.push_back(Aasb_Room(0, 0, 64, 128, 128, 96));     // 5: a crouch space above room 1
    d.rooms[1].portal = true;
    d.rooms[2].cluster = 2;
    d.rooms[3].contents = AC_WATER;
    d.rooms[3].ladder = 0;
    d.rooms[4].presencetype = PT_CROUCH;
    d.rooms[4].floor = false;
    Aasb_Walk(d, 1, 2, 50, 50);
    Aasb_Walk(d, 2, 3, 60, 60);
    Aasb_Walk(d, 1, 4, 70, 80);
    d.checksum = 123456;
    return d;
}
