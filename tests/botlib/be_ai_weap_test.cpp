// Weapon AI: the weapon configuration read at set-up and its checks, weapon states through the
// export table, weights loaded per state, the fight weapon chosen by them, and weapon descriptions.
#include "botlib/be_ai_weap.h"
#include "botlib/be_ai_weight.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/botlib_fixture.h"


namespace {

// Gives each test the library's export table over the fake host, with the three data files in
// place but the library not yet set up. A test therefore changes files or library variables first
// and calls Start() afterwards, since set-up is what reads the weapon configuration. Tests of the
// reader alone call BotReadWeaponConfig directly and never start the library.
class WeaponTest : public BotlibTest {
protected:
    botlib_import_t host;
    botlib_export_t *be = nullptr;
    ai_export_t *ai = nullptr;
    // All zero at first: the bot owns nothing until a test fills slots.
    int inventory[BOT_INVENTORY_SIZE] = {};

    void SetUp() override {
        BotlibTest::SetUp();
        for (const char *name : {"inv.h", "weapons.c", "weapons_w.c"}) {
            // Checked here by name, so that an empty data file stops the test before a weapon
            // check can fail for a less obvious reason.
            fake.files[std::string("botfiles/") + name] = Botlib_DataFile(name);
            ASSERT_FALSE(fake.files[std::string("botfiles/") + name].empty()) << name;
        }
        host = botimport;
        be = BotLibGetExports(BOTLIB_API_VERSION, &host);
        ASSERT_NE(be, nullptr);
        ai = &be->ai;
    }
    void TearDown() override {
        // Some tests never set the library up, or see set-up fail, so shutdown depends on the
        // flag. Shutdown and the freeing of the variables come before the base TearDown, which
        // checks that every block came back.
        if (botlibglobals.setup) be->BotLibShutdown();
        LibVarFreeAll();
        BotlibTest::TearDown();
    }
    // Set-up prints messages of its own; clearing them lets a test compare Prints() whole with
    // what its own calls report.
    void Start() {
        ASSERT_EQ(be->BotLibSetup(), BLR_OK);
        fake.prints.clear();
    }
};

TEST_F(WeaponTest, ChoosesTheBestWeaponByItsWeights) {
    Start();
    int ws = ai->BotAllocWeaponState();
    ASSERT_EQ(ws, 1);
    EXPECT_EQ(ai->BotChooseBestFightWeapon(ws, inventory), 0);  // no weights yet
    ASSERT_EQ(ai->BotLoadWeaponWeights(ws, "weapons_w.c"), BLR_OK);
    EXPECT_EQ(Prints(), "loaded weapons_w.c\n");
    struct {
        int shotgun, shells, launcher, rockets;
        int weapon;
    } cases[] = {
        {0, 0, 0, 0, 0},   {1, 0, 0, 0, 0},   {1, 5, 0, 0, 3},  {0, 0, 1, 10, 5},
        {1, 5, 1, 8, 3},   {1, 5, 1, 9, 5},   {1, 5, 1, 0, 3},  {0, 5, 1, 1, 0},
    };
    // Slots 4 and 7 hold the weapons, 14 and 17 their ammunition. With both weapons and 5 shells,
    // 8 rockets still give the shotgun (3) and 9 give the launcher (5), so these two rows pin the
    // point where the choice turns. A weapon without ammunition, or shells without the shotgun,
    // gives 0.
    for (auto &c : cases) {
        inventory[4] = c.shotgun;
        inventory[14] = c.shells;
        inventory[7] = c.launcher;
        inventory[17] = c.rockets;
        EXPECT_EQ(ai->BotChooseBestFightWeapon(ws, inventory), c.weapon)
            << c.shotgun << " " << c.shells << " " << c.launcher << " " << c.rockets;
    }

    // a file that does not load leaves the state without weights
    fake.prints.clear();
    EXPECT_EQ(ai->BotLoadWeaponWeights(ws, "missing_w.c"), BLR_WEAPONWEIGHTS);
    EXPECT_EQ(Prints(), "counldn't load missing_w.c\ncouldn't load weapon config missing_w.c\n");
    EXPECT_EQ(ai->BotChooseBestFightWeapon(ws, inventory), 0);
    ai->BotFreeWeaponState(ws);
}

TEST_F(WeaponTest, EqualWeightsKeepTheLowerNumber) {
    // Replaces the shipped configuration, so it has to be stored before Start() reads it.
    fake.files["botfiles/weapons.c"] =
        "projectileinfo { name \"p\" } weaponinfo { number 2 name \"a\" projectile \"p\" }\n"
        "weaponinfo { number 6 name \"b\" projectile \"p\" } weaponinfo { number 9 name \"c\" projectile \"p\" }";
    // The weights are listed with b before a, so the tie at 0.7 between numbers 2 and 6 shows that
    // the weapon number decides and not the order in this file.
    fake.files["botfiles/w.c"] = "weight \"b\" return 0.7; weight \"a\" return 0.7; weight \"c\" return 0.5;";
    fake.files["botfiles/none.c"] = "weight \"a\" return 0; weight \"zz\" return 9;";
    Start();
    int ws = ai->BotAllocWeaponState();
    ASSERT_EQ(ai->BotLoadWeaponWeights(ws, "w.c"), BLR_OK);
    EXPECT_EQ(ai->BotChooseBestFightWeapon(ws, inventory), 2);
    // Loading into a state that already has weights replaces them: the 0.7 for weapon 2 no longer
    // counts.
    ASSERT_EQ(ai->BotLoadWeaponWeights(ws, "none.c"), BLR_OK);  // nothing above 0, no weapon named zz
    EXPECT_EQ(ai->BotChooseBestFightWeapon(ws, inventory), 0);
}

TEST_F(WeaponTest, WeaponDescriptions) {
    Start();
    int ws = ai->BotAllocWeaponState();
    weaponinfo_t wi;
    // The fill pattern makes any field the call leaves unwritten show up in the checks below.
    memset(&wi, 0xAB, sizeof(wi));
    ai->BotGetWeaponInfo(ws, 5, &wi);
    EXPECT_EQ(wi.valid, 1);
    EXPECT_EQ(wi.number, 5);
    EXPECT_STREQ(wi.name, "Rocket Launcher");
    EXPECT_FLOAT_EQ(wi.speed, 900);
    EXPECT_FLOAT_EQ(wi.recoil[2], 3);
    EXPECT_EQ(wi.ammoindex, 17);
    EXPECT_FLOAT_EQ(wi.reload, 0.8f);
    EXPECT_STREQ(wi.proj.name, "rocket");  // the projectile copied in
    EXPECT_STREQ(wi.proj.model, "models/ammo/rocket.md3");
    EXPECT_EQ(wi.proj.damage, 100);
    EXPECT_FLOAT_EQ(wi.proj.push, 1.5f);
    ai->BotGetWeaponInfo(ws, 3, &wi);
    EXPECT_EQ(wi.numprojectiles, 11);
    EXPECT_EQ(wi.proj.damagetype, 1);
    // The record still holds weapon 3 from the call before, so the zeros must have been written by
    // this one.
    ai->BotGetWeaponInfo(ws, 31, &wi);  // undefined: zeros
    EXPECT_EQ(wi.valid, 0);
    EXPECT_STREQ(wi.name, "");
    EXPECT_EQ(Prints(), "");

    // 0 is refused as well as 32 and -1: as a choice it means no weapon, so it has no description.
    for (int weapon : {0, 32, -1}) {
        fake.prints.clear();
        memset(&wi, 0xAB, sizeof(wi));
        ai->BotGetWeaponInfo(ws, weapon, &wi);
        EXPECT_EQ(Prints(), "weapon number out of range\n") << weapon;
        // The pattern is still there: a refused number leaves the caller's record untouched,
        // unlike an undefined number in range, which zeroes it.
        EXPECT_EQ(wi.valid, (int)0xABABABAB);
    }
}

TEST_F(WeaponTest, StateHandles) {
    Start();
    // Handles are given out from 1 upward, which leaves 0 free to mean that no state is left.
    for (int i = 1; i <= MAX_WEAPONSTATES; i++) ASSERT_EQ(ai->BotAllocWeaponState(), i);
    EXPECT_EQ(ai->BotAllocWeaponState(), 0);
    ai->BotFreeWeaponState(7);
    EXPECT_EQ(ai->BotAllocWeaponState(), 7);  // the lowest free one
    // Freed again so that 7 is in range but not allocated, which has a different report from a
    // handle out of range.
    ai->BotFreeWeaponState(7);
    weaponinfo_t wi;
    struct {
        int handle;
        const char *report;
    } cases[] = {{0, "weapon state handle 0 out of range\n"},
                 {65, "weapon state handle 65 out of range\n"},
                 {7, "invalid weapon state 7\n"}};
    for (auto &c : cases) {
        fake.prints.clear();
        EXPECT_EQ(ai->BotLoadWeaponWeights(c.handle, "weapons_w.c"), BLR_WEAPONWEIGHTS);
        EXPECT_EQ(ai->BotChooseBestFightWeapon(c.handle, inventory), 0);
        ai->BotGetWeaponInfo(c.handle, 3, &wi);
        ai->BotResetWeaponState(c.handle);
        ai->BotFreeWeaponState(c.handle);
        // Five calls take the bad handle and each must report it exactly once, hence the report
        // five times over.
        EXPECT_EQ(Prints(), std::string(c.report) + c.report + c.report + c.report + c.report);
        EXPECT_EQ(fake.prints[0].first, PL_FATAL);
    }
    fake.prints.clear();
    ai->BotResetWeaponState(1);
    EXPECT_EQ(Prints(), "");
    // every state with weights is released at shutdown: the fixture sees every block back
    ASSERT_EQ(ai->BotLoadWeaponWeights(2, "weapons_w.c"), BLR_OK);
}

TEST_F(WeaponTest, ConfigurationChecks) {
    const char *shot = "projectileinfo { name \"pellet\" }\n";
    struct {
        std::string text;
        const char *message;
    } cases[] = {
        {std::string(shot) + "weaponinfo { number 32 name \"a\" projectile \"pellet\" }",
         "weapon info number 32 out of range in cfg.c\n"},
        {std::string(shot) + "weaponinfo { number -1 name \"a\" projectile \"pellet\" }",
         "weapon info number -1 out of range in cfg.c\n"},
        {std::string(shot) + "weaponinfo { number 4 projectile \"pellet\" }", "weapon 4 has no name in cfg.c\n"},
        {std::string(shot) + "weaponinfo { number 4 name \"gun\" }", "weapon gun has no projectile in cfg.c\n"},
        {std::string(shot) + "weaponinfo { number 4 name \"gun\" projectile \"Pellet\" }",
         "weapon gun uses undefined projectile in cfg.c\n"},
        {std::string(shot) + "projectileinfo { name \"b\" } projectileinfo { name \"c\" }",
         "more than 2 projectiles defined in cfg.c\n"},
        {std::string(shot) + "weapon { }", "unknown definition weapon in cfg.c\n"},
        {std::string(shot) + "weaponinfo { number 4 colour 3 }", "file cfg.c, line 2: unknown structure field colour\n"},
    };
    // Low enough for three projectiles to overflow it: the pellet, b and c. It holds for the rest
    // of the test, which is why the later message about room also speaks of 2 projectiles.
    LibVarSet("max_projectileinfo", "2");
    for (auto &c : cases) {
        fake.files["botfiles/cfg.c"] = c.text;
        fake.prints.clear();
        EXPECT_EQ(BotReadWeaponConfig("cfg.c"), nullptr) << c.text;
        // The whole output is compared, so a bad file must stop at its first error and must not
        // also print that it was loaded.
        EXPECT_EQ(Prints(), c.message) << c.text;
    }
    fake.prints.clear();
    EXPECT_EQ(BotReadWeaponConfig("none.c"), nullptr);
    EXPECT_EQ(Prints(), "counldn't load none.c\n");

    // a later block of one number replaces the earlier one; the first projectile of a name wins
    fake.files["botfiles/cfg.c"] = "projectileinfo { name \"p\" damage 1 } projectileinfo { name \"p\" damage 2 }\n"
                                   "weaponinfo { number 5 name \"old\" projectile \"p\" }\n"
                                   "weaponinfo { number 5 name \"new\" projectile \"p\" }";
    weaponconfig_t *wc = BotReadWeaponConfig("cfg.c");
    ASSERT_NE(wc, nullptr);
    EXPECT_STREQ(wc->weaponinfo[5].name, "new");
    // The damage of 1 comes from the first p. The second p is not merged or dropped, as it still
    // counts among the 2 projectiles.
    EXPECT_EQ(wc->weaponinfo[5].proj.damage, 1);
    EXPECT_EQ(wc->numprojectiles, 2);

    fake.prints.clear();
    // A negative count is reported, then replaced by 32 both in the configuration and in the
    // variable itself.
    LibVarSet("max_weaponinfo", "-5");
    wc = BotReadWeaponConfig("cfg.c");
    ASSERT_NE(wc, nullptr);
    EXPECT_EQ(wc->numweapons, 32);
    EXPECT_STREQ(LibVarGetString("max_weaponinfo"), "32");
    EXPECT_EQ(Prints(), "max_weaponinfo = -5\nloaded cfg.c\n");

    fake.prints.clear();
    LibVarSet("max_weaponinfo", "10000000");  // more than the library's memory can hold
    EXPECT_EQ(BotReadWeaponConfig("cfg.c"), nullptr);
    EXPECT_EQ(Prints(), "no room for 10000000 weapons and 2 projectiles\n");

    fake.prints.clear();
    // Zero draws no complaint about the variable, unlike -5. A file with a projectile and no
    // weapons is still a valid configuration: it gives a warning, not a null result.
    LibVarSet("max_weaponinfo", "0");
    fake.files["botfiles/cfg.c"] = shot;
    wc = BotReadWeaponConfig("cfg.c");
    ASSERT_NE(wc, nullptr) << Prints();
    EXPECT_EQ(Prints(), "no weapon info loaded\nloaded cfg.c\n");
}

TEST_F(WeaponTest, SetupNeedsTheConfiguration) {
    fake.files.erase("botfiles/weapons.c");
    EXPECT_EQ(be->BotLibSetup(), BLR_WEAPONCONFIG);
    // Searched for rather than compared whole, because set-up prints other messages too.
    EXPECT_NE(Prints().find("counldn't load weapons.c\ncouldn't load the weapon config\n"), std::string::npos);
    be->BotLibVarSet("weaponconfig", "weapons_x.c");  // named by the library variable
    fake.files["botfiles/weapons_x.c"] = Botlib_DataFile("weapons.c");
    fake.prints.clear();
    // Set-up can be tried again on the same export table after a failure. As weapons.c is still
    // erased, success here means the file named by the variable was read.
    ASSERT_EQ(be->BotLibSetup(), BLR_OK);
    EXPECT_NE(Prints().find("loaded weapons_x.c\n"), std::string::npos);
}

}  // namespace
