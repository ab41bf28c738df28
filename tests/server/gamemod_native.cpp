// The test game module as native code, over one gmImage_t: the behaviour gamemod_bytecode.cpp
// writes instruction by instruction. Built as vagamex86.dll on Windows (GAMEMOD_DLL); elsewhere it
// is linked into a test and registers itself with the stand-in library loader as "vagame".
#include "gamemod.h"

#ifdef GAMEMOD_DLL
#define GAMEMOD_EXPORT extern "C" __declspec(dllexport)
#else
#include "../support/sys_dll.h"
#define GAMEMOD_EXPORT extern "C"
#endif

// Addresses cross the call interface as int32_t, so a build with 64-bit pointers would lose their
// upper half in GM_ADDR; it is refused here instead.
static_assert(sizeof(void *) == sizeof(int32_t), "module addresses are the pointers themselves");

// A float must not be passed through the dots as it is: C++ widens it to a double of 8 bytes, and
// the arguments after it would shift. GM_FloatBits turns it into one 32-bit argument.
typedef int32_t (*gmSyscall_t)(int32_t arg, ...);

// Set by dllEntry, which therefore has to run before the first vmMain.
static gmSyscall_t gm_syscall;
// The data part is filled once by dllEntry and survives a GM_Init; the state part is cleared by
// each GM_Init.
static gmImage_t gm;

#define GM_ADDR(p) ((int32_t)(intptr_t)(p))
#define GM_TEXT(t) gm.data.texts[t]

// The text is built in the one shared line buffer, so it lasts until the next print.
static void GM_Print(int text, const int32_t *values, int count, const char *suffix) {
    GM_FormatLine(gm.state.line, sizeof(gm.state.line), GM_TEXT(text), values, count, suffix);
    gm_syscall(G_PRINT, GM_ADDR(gm.state.line));
}

// Overwrites the first three shared values whatever the count, which says how many of them reach
// the line.
static void GM_Print3(int text, int32_t a, int32_t b, int32_t c, int count) {
    int32_t *v = gm.state.values;
    v[0] = a, v[1] = b, v[2] = c;
    GM_Print(text, v, count, NULL);
}

// False at the end of the entity text. Each call overwrites the token, which is why
// GM_SpawnEntities copies a key away before it reads the value.
static bool GM_Token(void) {
    return gm_syscall(G_GET_ENTITY_TOKEN, GM_ADDR(gm.state.token), (int32_t)sizeof(gm.state.token)) != 0;
}

static void GM_Error(int text) { gm_syscall(G_ERROR, GM_ADDR(GM_TEXT(text))); }

// Copies the bit pattern instead of converting the number: 1.0f gives 0x3F800000, not 1.
static int32_t GM_FloatBits(float f) {
    int32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Makes an entity of the class name GM_SpawnEntities has gathered. The world and unknown names
// print a line but take no slot, so the numbers of the others stay consecutive from
// GM_FIRST_ENTITY.
static void GM_Spawn(void) {
    gmState_t *s = &gm.state;
    int c = 0;
    while (c < GM_CLASSES && strcmp(s->classname, gm.data.classes[c].name)) c++;
    // The search ran off the end of the table without a match; the block is reported by its name
    // and dropped.
    if (c == GM_CLASSES) {
        GM_Print(GM_T_UNKNOWN, s->values, 0, s->classname);
        return;
    }
    if (c == GM_CLASS_WORLD) {
        s->values[0] = ENTITYNUM_WORLD;
        GM_Print(GM_T_SPAWN, s->values, 1, s->classname);
        return;
    }
    if (s->spawned >= GM_MAX_ENTITIES - GM_FIRST_ENTITY) {
        GM_Error(GM_T_TOO_MANY);
        return;  // a handler that comes back must not see entities past the array
    }

    const gmClass_t *cl = &gm.data.classes[c];
    int num = GM_FIRST_ENTITY + s->spawned;
    gmEntity_t *ent = &s->entities[num];
    // The fields are filled before the entity is linked below, because linking works from its
    // origin, bounds and contents.
    ent->shared.s.number = num;
    ent->shared.r.svFlags = cl->svFlags;
    ent->shared.r.singleClient = cl->singleClient;
    ent->shared.r.contents = cl->contents;
    for (int k = 0; k < 3; k++) {
        ent->shared.s.origin[k] = ent->shared.r.currentOrigin[k] = (float)cl->origin[k];
        ent->shared.r.mins[k] = (float)cl->mins[k];
        ent->shared.r.maxs[k] = (float)cl->maxs[k];
    }
    ent->inuse = 1;
    ent->classIndex = c;
    ent->spawnIndex = s->spawned;
    s->spawned++;
    // GM_RunFrame moves this entity; 0, left by the clearing in GM_Init, means there is none. With
    // several movers the last one spawned is kept.
    if (c == GM_CLASS_MOVER) s->mover = num;
    ent->shared.s.modelindex = cl->modelIndex;  // an inline model's number replaces it
    if (cl->brushModel) {
        gm_syscall(G_SET_BRUSH_MODEL, GM_ADDR(ent), GM_ADDR(GM_TEXT(GM_T_BRUSH)));
    } else {
        gm_syscall(G_LINKENTITY, GM_ADDR(ent));
    }
    if (c >= GM_CLASS_ITEM0) {
        // what the bot library is told of the item every frame
        gmBots_t *b = &s->b;
        // itemState and itemEnt share one index, which is raised after both entries are written.
        gmEntityState_t *es = &b->itemState[b->items];
        es->type = 2;
        for (int k = 0; k < 3; k++) {
            es->origin[k] = es->old_origin[k] = (float)cl->origin[k];
            es->mins[k] = (float)cl->mins[k];
            es->maxs[k] = (float)cl->maxs[k];
        }
        es->solid = 2;
        // Counts the item classes from 1, to agree with the model indexes in gm_botItemConfig: the
        // first item class gets 1 (va_health), the fifth gets 5 (va_quad).
        es->modelindex = c - GM_CLASS_ITEM0 + 1;
        b->itemEnt[b->items++] = num;
    }
    s->values[0] = num;
    GM_Print(GM_T_SPAWN, s->values, 1, s->classname);
}

// Reads blocks of key and value pairs between braces and spawns at the closing brace, so the order
// of keys does not matter: with "angle" before "classname" the angle is read and dropped, and the
// class is still found.
static void GM_SpawnEntities(void) {
    gmState_t *s = &gm.state;
    while (GM_Token()) {
        if (strcmp(s->token, GM_TEXT(GM_T_OPEN))) GM_Error(GM_T_BAD_TEXT);
        // Without this a block that has no classname would spawn the class of the block before it.
        s->classname[0] = 0;
        for (;;) {
            if (!GM_Token()) GM_Error(GM_T_BAD_TEXT);
            if (!strcmp(s->token, GM_TEXT(GM_T_CLOSE))) break;
            // The copy stops one byte short of the buffer because strncpy adds no terminator to a
            // text that fills its length; the last byte is still zero from the clearing in
            // GM_Init.
            gm_syscall(TRAP_STRNCPY, GM_ADDR(s->key), GM_ADDR(s->token), (int32_t)sizeof(s->key) - 1);
            if (!GM_Token()) GM_Error(GM_T_BAD_TEXT);
            if (!strcmp(s->key, GM_TEXT(GM_T_CLASSNAME))) {
                gm_syscall(TRAP_STRNCPY, GM_ADDR(s->classname), GM_ADDR(s->token), (int32_t)sizeof(s->classname) - 1);
            }
            // Taken from any block, not just the world's; the last one read is what GM_Init
            // publishes as GM_CS_MESSAGE.
            if (!strcmp(s->key, GM_TEXT(GM_T_MESSAGE))) {
                gm_syscall(TRAP_STRNCPY, GM_ADDR(s->message), GM_ADDR(s->token), (int32_t)sizeof(s->message) - 1);
            }
        }
        GM_Spawn();
    }
}

// Reached from the server through vmMain and from GM_TakeBotSlot for the module's own bots. The
// line is printed even for a client number out of range, which then changes nothing.
static void GM_ClientConnect(int32_t client, int32_t firstTime, int32_t isBot) {
    GM_Print3(GM_T_CONNECT, client, firstTime, isBot, 3);
    if (client < 0 || client >= GM_MAX_CLIENTS) return;
    gm.state.clients[client].connected = 1;
    // every player looks out from the eye in the first room
    gmClient_t *cl = &gm.state.clients[client];
    cl->ps.clientNum = client;
    for (int k = 0; k < 3; k++) cl->ps.origin[k] = gm.data.eye[k];
    if (!isBot) return;
    // Stored one higher so that 0 can mean no bot: slot 0 is kept as 1, and GM_Probe subtracts it
    // again. With several bots the last one connected stays.
    gm.state.botSlot = client + 1;
    gm.state.entities[client].shared.r.svFlags = SVF_BOT;
}

// A bot slot, connected and begun as the server does a client; -1 when there is none.
static int32_t GM_TakeBotSlot(void) {
    int32_t slot = gm_syscall(G_BOT_ALLOCATE_CLIENT);
    // Printed before the test, so that a refused slot shows in the output as well.
    GM_Print3(GM_T_BOT, slot, 0, 0, 1);
    if (slot < 0) return slot;
    GM_ClientConnect(slot, 1, 1);
    GM_Print3(GM_T_BEGIN, slot, 0, 0, 1);
    return slot;
}

// The bot library set up with the map's navigation, and the bots at their start spots.
static void GM_BotsInit(void) {
    gmState_t *s = &gm.state;
    gmBots_t *b = &s->b;
    b->initReal = gm_syscall(G_MILLISECONDS);
    int32_t setup = gm_syscall(BOTLIB_SETUP);
    // One buffer serves both cvars, so the checksum is handed on before the map name replaces it.
    // It also has to reach the library before the map is loaded, as the navigation file carries
    // its map's checksum (GM_BotAasFile).
    gm_syscall(G_CVAR_VARIABLE_STRING_BUFFER, GM_ADDR(GM_TEXT(GM_T_CHECKSUM)), GM_ADDR(b->name), (int32_t)sizeof(b->name));
    gm_syscall(BOTLIB_LIBVAR_SET, GM_ADDR(GM_TEXT(GM_T_CHECKSUM)), GM_ADDR(b->name));
    gm_syscall(G_CVAR_VARIABLE_STRING_BUFFER, GM_ADDR(GM_TEXT(GM_T_MAPNAME)), GM_ADDR(b->name), (int32_t)sizeof(b->name));
    int32_t load = gm_syscall(BOTLIB_LOAD_MAP, GM_ADDR(b->name));
    GM_Print3(GM_T_BOTS, setup, load, 0, 2);
    int32_t n = s->bots.integer;
    // Keeps the count within the fixed array of bots, however large the cvar is.
    if (n > GM_MAX_BOTS) n = GM_MAX_BOTS;
    for (int32_t i = 0; i < n; i++) {
        int32_t slot = GM_TakeBotSlot();
        if (slot < 0) return;
        // The loop leaves at the first refused slot, so count equals i here and each bot gets the
        // start spot of its own index.
        gmBot_t *bot = &b->bots[b->count++];
        bot->client = slot;
        for (int k = 0; k < 3; k++) bot->origin[k] = gm.data.botStarts[i][k];
        bot->movestate = gm_syscall(BOTLIB_AI_ALLOC_MOVE_STATE);
        bot->goalstate = gm_syscall(BOTLIB_AI_ALLOC_GOAL_STATE, slot);
        gm_syscall(BOTLIB_AI_LOAD_ITEM_WEIGHTS, bot->goalstate, GM_ADDR(GM_TEXT(GM_T_WEIGHTS)));
    }
}

// One bot's frame: a goal when it has none, the goal popped when touched, else a step toward it.
static void GM_BotThink(gmBot_t *bot, int32_t t) {
    gmState_t *s = &gm.state;
    float *org = bot->origin;
    gmInitMove_t *init = &bot->init;
    // The module owns the bot's position, not the library: the move state is set up afresh each
    // frame from bot->origin, standing still and on the ground.
    for (int k = 0; k < 3; k++) {
        init->origin[k] = org[k];
        init->velocity[k] = 0;
        init->viewoffset[k] = gm.data.botViewOffset[k];
        init->viewangles[k] = 0;
    }
    init->entitynum = bot->client;
    init->client = bot->client;
    init->thinktime = GM_BOT_THINKTIME;
    init->presencetype = 2;
    init->or_moveflags = GM_BOT_ONGROUND;
    gm_syscall(BOTLIB_AI_INIT_MOVE_STATE, bot->movestate, GM_ADDR(init));
    int32_t *v = s->values;
    // The goal is kept between frames. When the library offers none, hasgoal stays 0 and the next
    // frame asks again.
    if (!bot->hasgoal) {
        if (!gm_syscall(BOTLIB_AI_CHOOSE_LONG_TERM_ITEM_GOAL, bot->goalstate, GM_ADDR(org), GM_ADDR(s->b.inventory),
                        GM_BOT_TFL))
            return;
        gm_syscall(BOTLIB_AI_GET_TOP_GOAL, bot->goalstate, GM_ADDR(&bot->goal));
        bot->hasgoal = 1;
        v[0] = t, v[1] = bot->client, v[2] = bot->goal.number;
        // The cast drops the fraction toward zero, so -15.9 is printed as -15.
        for (int k = 0; k < 3; k++) v[3 + k] = (int32_t)bot->goal.origin[k];
        GM_Print(GM_T_GOAL, v, 6, NULL);
    }
    // Also asked in the frame that chose the goal, so a goal under the bot's feet is reached at
    // once. The next one is chosen a frame later.
    if (gm_syscall(BOTLIB_AI_TOUCHING_GOAL, GM_ADDR(org), GM_ADDR(&bot->goal))) {
        GM_Print3(GM_T_REACHED, t, bot->client, bot->goal.number, 3);
        gm_syscall(BOTLIB_AI_POP_GOAL, bot->goalstate);
        bot->hasgoal = 0;
        return;
    }
    // The library leaves its move in the client's input, which is collected over the think time
    // and then reset, so that nothing of it carries over into the next frame.
    gm_syscall(BOTLIB_AI_MOVE_TO_GOAL, GM_ADDR(&bot->result), bot->movestate, GM_ADDR(&bot->goal), GM_BOT_TFL);
    gm_syscall(BOTLIB_EA_GET_INPUT, bot->client, GM_FloatBits(GM_BOT_THINKTIME), GM_ADDR(&bot->input));
    gm_syscall(BOTLIB_EA_RESET_INPUT, bot->client);
    float speed = bot->input.speed;
    if (speed > GM_BOT_MAXSPEED) speed = GM_BOT_MAXSPEED;
    float *end = s->b.end;
    // A flat step of direction times speed times time: direction (1, 0), speed 200 and 0.1 seconds
    // would put the end 20 units further along x. The height stays as it was.
    for (int k = 0; k < 2; k++) end[k] = org[k] + bot->input.dir[k] * speed * GM_BOT_THINKTIME;
    end[2] = org[2];
    // The bot's own number is passed so that the trace ignores it. A blocked step ends at endpos,
    // without sliding along the wall.
    gm_syscall(G_TRACE, GM_ADDR(&s->trace), GM_ADDR(org), GM_ADDR(gm.data.botMins), GM_ADDR(gm.data.botMaxs),
               GM_ADDR(end), bot->client, CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
    if (s->trace.startsolid) return;
    for (int k = 0; k < 3; k++) org[k] = s->trace.endpos[k];
}

static void GM_BotsFrame(int32_t t) {
    gmState_t *s = &gm.state;
    gmBots_t *b = &s->b;
    int32_t start = gm_syscall(G_MILLISECONDS);
    // The library counts in seconds: 1500 milliseconds become 1.5.
    gm_syscall(BOTLIB_START_FRAME, GM_FloatBits((float)t * 0.001f));
    for (int32_t i = 0; i < b->items; i++) gm_syscall(BOTLIB_UPDATENTITY, b->itemEnt[i], GM_ADDR(&b->itemState[i]));
    // The navigation may take several frames to become ready; until then no bot thinks, but the
    // time spent is still added to busy. The flag makes the ready line appear once per level.
    if (!b->ready) {
        if (!gm_syscall(BOTLIB_AAS_INITIALIZED)) {
            b->busy += gm_syscall(G_MILLISECONDS) - start;
            return;
        }
        b->ready = 1;
        GM_Print3(GM_T_READY, t, 0, 0, 1);
    }
    gm_syscall(BOTLIB_AI_UPDATE_ENTITY_ITEMS);
    for (int32_t i = 0; i < b->count; i++) {
        gmBot_t *bot = &b->bots[i];
        GM_BotThink(bot, t);
        // The server reads players from the client array given to G_LOCATE_GAME_DATA, so the new
        // position has to be copied there.
        for (int k = 0; k < 3; k++) s->clients[bot->client].ps.origin[k] = bot->origin[k];
    }
    b->busy += gm_syscall(G_MILLISECONDS) - start;
    // The busy time is summed before this point, so printing does not count toward it.
    if (s->frame % GM_BOT_PRINT_EVERY) return;
    int32_t *v = s->values;
    for (int32_t i = 0; i < b->count; i++) {
        const float *org = b->bots[i].origin;
        v[0] = t, v[1] = b->bots[i].client;
        for (int k = 0; k < 3; k++) v[2 + k] = (int32_t)org[k];
        GM_Print(GM_T_BOTPOS, v, 5, NULL);
    }
    GM_Print3(GM_T_CLOCK, t, gm_syscall(G_MILLISECONDS) - b->initReal, b->busy, 3);
}

static void GM_Init(int32_t levelTime, int32_t restart) {
    gmState_t *s = &gm.state;
    // Comes first, since it wipes everything a previous level left, and covers the state alone:
    // the tables in gm.data must survive.
    gm_syscall(TRAP_MEMSET, GM_ADDR(s), 0, (int32_t)sizeof(*s));
    s->initTime = levelTime;
    s->restart = restart;
    GM_Print3(GM_T_INIT, restart, 0, 0, 1);

    gm_syscall(G_CVAR_REGISTER, GM_ADDR(&s->frames), GM_ADDR(GM_TEXT(GM_T_FRAMES_CVAR)),
               GM_ADDR(GM_TEXT(GM_T_FRAMES_DEFAULT)), 0);
    gm_syscall(G_CVAR_REGISTER, GM_ADDR(&s->info), GM_ADDR(GM_TEXT(GM_T_INFO_CVAR)),
               GM_ADDR(GM_TEXT(GM_T_INFO_DEFAULT)), GM_INFO_FLAGS);
    gm_syscall(G_CVAR_REGISTER, GM_ADDR(&s->bot), GM_ADDR(GM_TEXT(GM_T_BOT_CVAR)), GM_ADDR(GM_TEXT(GM_T_BOT_DEFAULT)),
               0);
    gm_syscall(G_CVAR_REGISTER, GM_ADDR(&s->bots), GM_ADDR(GM_TEXT(GM_T_BOTS_CVAR)),
               GM_ADDR(GM_TEXT(GM_T_BOT_DEFAULT)), 0);
    // Read once, after registering has filled the cvar; a later change of it does not alter the
    // running level.
    s->lastFrame = s->frames.integer;
    // Must come before the spawning, because the engine can link entities only once it knows their
    // array. The sizes are the strides by which it steps through structures whose tails are
    // private to the module.
    gm_syscall(G_LOCATE_GAME_DATA, GM_ADDR(s->entities), GM_MAX_ENTITIES, (int32_t)sizeof(gmEntity_t),
               GM_ADDR(s->clients), (int32_t)sizeof(gmClient_t));

    GM_SpawnEntities();
    gm_syscall(G_SET_CONFIGSTRING, GM_CS_MESSAGE, GM_ADDR(s->message));
    snprintf(s->number, sizeof(s->number), "%d", (int)s->spawned);
    gm_syscall(G_SET_CONFIGSTRING, GM_CS_SPAWNED, GM_ADDR(s->number));
    gm_syscall(G_SET_CONFIGSTRING, GM_CS_MODELS + 1, GM_ADDR(GM_TEXT(GM_T_BRUSH)));
    gm_syscall(G_SET_CONFIGSTRING, GM_CS_MODELS + GM_BODY_MODELINDEX, GM_ADDR(GM_TEXT(GM_T_BODY)));

    // a restart finds the bot connected: the server connects and begins it again
    if (restart) return;
    if (s->bots.integer > 0) GM_BotsInit();
    if (!s->bot.integer) return;
    int32_t setup = gm_syscall(BOTLIB_SETUP);
    GM_Print3(GM_T_BOTLIB, setup, gm_syscall(BOTLIB_AAS_INITIALIZED), 0, 2);
    // This bot just occupies a slot: b.count is not raised for it, so GM_BotsFrame does not think
    // for it.
    GM_TakeBotSlot();
}

static void GM_Probe(int32_t t) {
    gmState_t *s = &gm.state;
    for (int i = 0; i < GM_PROBES; i++) {
        const gmProbe_t *p = &gm.data.probes[i];
        // ENTITYNUM_NONE leaves no entity out of the trace.
        gm_syscall(p->capsule ? G_TRACECAPSULE : G_TRACE, GM_ADDR(&s->trace), GM_ADDR(p->start), GM_ADDR(p->mins),
                   GM_ADDR(p->maxs), GM_ADDR(p->end), ENTITYNUM_NONE, p->mask);
        int32_t *v = s->values;
        v[0] = t;
        // Printed in thousandths as a whole number: a trace stopped halfway gives 500, an
        // unhindered one 1000.
        v[1] = (int32_t)(s->trace.fraction * 1000.0f);
        v[2] = s->trace.entityNum;
        for (int k = 0; k < 3; k++) v[3 + k] = (int32_t)s->trace.endpos[k];
        GM_Print(p->capsule ? GM_T_CAPSULE : GM_T_TRACE, v, 6, NULL);
    }
    GM_Print3(GM_T_CONTENTS, t, gm_syscall(G_POINT_CONTENTS, GM_ADDR(gm.data.contentsPoints[0]), ENTITYNUM_NONE),
              gm_syscall(G_POINT_CONTENTS, GM_ADDR(gm.data.contentsPoints[1]), ENTITYNUM_NONE), 3);
    // The list is laid out as it is printed: time, count, then the entity numbers. Three entities
    // found make a line of five values.
    s->inbox[0] = t;
    s->inbox[1] = gm_syscall(G_ENTITIES_IN_BOX, GM_ADDR(gm.data.boxMins), GM_ADDR(gm.data.boxMaxs),
                             GM_ADDR(&s->inbox[2]), GM_INBOX_MAX);
    GM_Print(GM_T_INBOX, s->inbox, 2 + s->inbox[1], NULL);
    GM_Print3(GM_T_PVS, t, gm_syscall(G_IN_PVS, GM_ADDR(gm.data.eye), GM_ADDR(gm.data.pvsPoints[0])),
              gm_syscall(G_IN_PVS, GM_ADDR(gm.data.eye), GM_ADDR(gm.data.pvsPoints[1])), 3);

    // Probes run at multiples of GM_PROBE_EVERY, so this skips the first one: if it were 10, frame
    // 10 would print no snapshot and frame 20 would.
    if (!s->botSlot || s->frame <= GM_PROBE_EVERY) return;
    int32_t n = 0, e;
    // The bound is tested before the call, so the array is never overrun; a negative answer marks
    // the end of the snapshot's list.
    while (n < GM_INBOX_MAX && (e = gm_syscall(BOTLIB_GET_SNAPSHOT_ENTITY, s->botSlot - 1, n)) >= 0) {
        s->snapshot[2 + n++] = e;
    }
    s->snapshot[0] = t;
    s->snapshot[1] = n;
    GM_Print(GM_T_SNAPSHOT, s->snapshot, 2 + n, NULL);
}

static void GM_RunFrame(int32_t levelTime) {
    gmState_t *s = &gm.state;
    s->frame++;
    if (s->mover) {
        gmEntity_t *ent = &s->entities[s->mover];
        // The mover steps through a repeating cycle: with 4 phases of 8 units, frames 1 to 4 would
        // place it at 8, 16, 24 and 0.
        ent->shared.s.origin[1] = ent->shared.r.currentOrigin[1] = (float)(s->frame % GM_MOVER_PHASES * GM_MOVER_STEP);
        ent->moves++;
        // Linked again after every move, since the engine files entities by the place they had
        // when linked.
        gm_syscall(G_LINKENTITY, GM_ADDR(ent));
    }
    // with g_frames 0 (a server tried by hand) the bots go on without end
    if (!s->lastFrame && s->b.count) GM_BotsFrame(levelTime - s->initTime);
    // nothing is printed after the command, however many frames run before it is executed
    if (s->frame > s->lastFrame) return;
    if (s->frame % GM_PROBE_EVERY == 0) GM_Probe(levelTime - s->initTime);
    // Not a second run in the same frame: with lastFrame 0 the return above has been taken
    // already, as frame is at least 1 here.
    if (s->b.count) GM_BotsFrame(levelTime - s->initTime);
    if (s->frame == s->lastFrame) {
        // A first level without bots asks for a restart, and the restarted one quits, so such a
        // run covers two levels. With thinking bots the first level quits.
        int quit = s->restart || s->b.count;
        gm_syscall(G_SEND_CONSOLE_COMMAND, EXEC_APPEND, GM_ADDR(GM_TEXT(quit ? GM_T_QUIT : GM_T_RESTART)));
    }
}

// Has to run before vmMain: it stores the way into the engine and builds the tables each later
// GM_Init relies on.
GAMEMOD_EXPORT void dllEntry(gmSyscall_t syscallptr) {
    gm_syscall = syscallptr;
    memset(&gm, 0, sizeof(gm));
    GM_InitData(&gm.data);
}

// Answers 0 to every command, unknown ones included; for a connecting client that means it is
// accepted, since a refusal would be the address of a text.
GAMEMOD_EXPORT int32_t vmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                              int32_t a5, int32_t a6, int32_t a7, int32_t a8, int32_t a9) {
    switch (command) {
    case GAME_INIT:
        // The second argument, the server's random seed, is not used, so that runs stay
        // repeatable.
        GM_Init(a0, a2);
        return 0;
    case GAME_SHUTDOWN:
        GM_Print3(GM_T_SHUTDOWN, a0, 0, 0, 1);
        // the bots' library goes with the level whose memory holds its map, as a game's would
        if (gm.state.b.count) gm_syscall(BOTLIB_SHUTDOWN);
        return 0;
    case GAME_CLIENT_CONNECT:
        GM_ClientConnect(a0, a1, a2);
        return 0;
    case GAME_CLIENT_BEGIN:
        GM_Print3(GM_T_BEGIN, a0, 0, 0, 1);
        return 0;
    case GAME_CLIENT_DISCONNECT:
        GM_Print3(GM_T_DISCONNECT, a0, 0, 0, 1);
        if (a0 >= 0 && a0 < GM_MAX_CLIENTS) gm.state.clients[a0].connected = 0;
        return 0;
    case GAME_CLIENT_THINK:
        gm_syscall(G_GET_USERCMD, a0, GM_ADDR(&gm.state.cmd));
        if (a0 >= 0 && a0 < GM_MAX_CLIENTS) {
            gm.state.clients[a0].thinks++;
            gm.state.clients[a0].lastButtons = gm.state.cmd.buttons;
        }
        GM_Print3(GM_T_THINK, a0, gm.state.cmd.buttons, 0, 2);
        return 0;
    case GAME_RUN_FRAME:
        GM_RunFrame(a0);
        return 0;
    }
    return 0;
}

#ifndef GAMEMOD_DLL
// The constructor runs during static initialisation, so the module is registered before main
// starts and no test has to call anything for it.
static struct gmRegistration_t {
    gmRegistration_t() { Sys_StubRegisterDll("vagame", dllEntry, vmMain); }
} gm_registration;
#endif
