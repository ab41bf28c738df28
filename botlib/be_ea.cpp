// Elementary actions: the per-client input records that the bot logic and the game module fill
// during a frame, and the client commands (chat lines, grapple commands) that a bot sends at once.
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_memory.h"

#include <stdint.h>
#include <string.h>

static bot_input_t *botinputs;  // maxclients records while the library is set up
static int ea_maxclients;

// The game module names the client: a number outside the table, or a call before set-up, must not
// reach memory.
static bot_input_t *EA_Input(int client, const char *funcname) {
    if (botinputs && client >= 0 && client < ea_maxclients) return &botinputs[client];
    botimport.Print(PL_ERROR, "%s: invalid client number %d, [0, %d]\n", funcname, client, ea_maxclients - 1);
    return nullptr;
}

static void EA_SetBit(int client, int bit, const char *funcname) {
    bot_input_t *bi = EA_Input(client, funcname);
    if (bi) bi->actionflags |= bit;
}

// While the crouch bit is set a jump request clears its bit: never two jumps in a row.
static void EA_JumpBit(int client, int bit, const char *funcname) {
    bot_input_t *bi = EA_Input(client, funcname);
    if (!bi) return;
    if (bi->actionflags & ACTION_CROUCH) bi->actionflags &= ~bit;
    else bi->actionflags |= bit;
}

// Text goes out unchanged, as if the client had typed it; va bounds the formatting.
static void EA_SendCommand(int client, const char *prefix, const char *text, const char *funcname) {
    if (!EA_Input(client, funcname)) return;
    botimport.BotClientCommand(client, va("%s%s", prefix, text));
}

void BotActionCommand(int client, const char *command) { EA_SendCommand(client, "", command, "BotActionCommand"); }
void BotActionSay(int client, const char *str) { EA_SendCommand(client, "say ", str, "BotActionSay"); }
void BotActionSayTeam(int client, const char *str) { EA_SendCommand(client, "say_team ", str, "BotActionSayTeam"); }

void BotActionSetFlags(int client, int flags) { EA_SetBit(client, flags, "BotActionSetFlags"); }
void BotActionFlag0x20000(int client) { EA_SetBit(client, 0x20000, "BotActionFlag0x20000"); }
void BotActionFlag0x10000(int client) { EA_SetBit(client, 0x10000, "BotActionFlag0x10000"); }
void BotActionAttack(int client) { EA_SetBit(client, ACTION_ATTACK, "BotActionAttack"); }
void BotActionFlag0x2(int client) { EA_SetBit(client, 0x2, "BotActionFlag0x2"); }
void BotActionFlag0x8(int client) { EA_SetBit(client, 0x8, "BotActionFlag0x8"); }
void BotActionMoveUp(int client) { EA_SetBit(client, ACTION_MOVEUP, "BotActionMoveUp"); }
void BotActionFlag0x100(int client) { EA_SetBit(client, 0x100, "BotActionFlag0x100"); }
void BotActionMoveForward(int client) { EA_SetBit(client, ACTION_MOVEFORWARD, "BotActionMoveForward"); }
void BotActionFlag0x800(int client) { EA_SetBit(client, 0x800, "BotActionFlag0x800"); }
void BotActionFlag0x1000(int client) { EA_SetBit(client, 0x1000, "BotActionFlag0x1000"); }
void BotActionFlag0x2000(int client) { EA_SetBit(client, 0x2000, "BotActionFlag0x2000"); }
void BotActionCrouch(int client) { EA_SetBit(client, ACTION_CROUCH, "BotActionCrouch"); }
void BotActionWalk(int client) { EA_SetBit(client, ACTION_WALK, "BotActionWalk"); }
void BotActionJump(int client) { EA_JumpBit(client, ACTION_JUMP, "BotActionJump"); }
void BotActionDelayedJump(int client) { EA_JumpBit(client, ACTION_DELAYEDJUMP, "BotActionDelayedJump"); }

void BotActionSelectWeapon(int client, int weapon) {
    bot_input_t *bi = EA_Input(client, "BotActionSelectWeapon");
    if (bi) bi->weapon = weapon;
}

// A speed that is not a number is stored as 0: the game module turns the speed into a move command
// and has no use for it.
void BotActionMove(int client, vec3_t dir, float speed) {
    bot_input_t *bi = EA_Input(client, "BotActionMove");
    if (!bi) return;
    VectorCopy(dir, bi->dir);
    if (speed > BOT_INPUT_MAX_SPEED) speed = BOT_INPUT_MAX_SPEED;
    else if (speed < -BOT_INPUT_MAX_SPEED) speed = -BOT_INPUT_MAX_SPEED;
    else if (speed != speed) speed = 0;
    bi->speed = speed;
}

void BotActionView(int client, vec3_t viewangles) {
    bot_input_t *bi = EA_Input(client, "BotActionView");
    if (bi) VectorCopy(viewangles, bi->viewangles);
}

void BotActionEndRegular(int client, float thinktime) { (void)client, (void)thinktime; }

void BotActionGetInput(int client, float thinktime, bot_input_t *input) {
    bot_input_t *bi = EA_Input(client, "BotActionGetInput");
    if (!bi) return;
    bi->thinktime = thinktime;
    memcpy(input, bi, sizeof(bot_input_t));
}

// View angles and weapon carry over; a jump in the frame just ended becomes a crouch bit that
// blocks the next jump.
void BotActionResetInput(int client) {
    bot_input_t *bi = EA_Input(client, "BotActionResetInput");
    if (!bi) return;
    int jumped = bi->actionflags & ACTION_JUMP;
    bi->thinktime = 0;
    VectorClear(bi->dir);
    bi->speed = 0;
    bi->actionflags = jumped ? ACTION_CROUCH : 0;
}

int BotActionSetup(void) {
    ea_maxclients = botlibglobals.maxclients;
    if (ea_maxclients < 0 || ea_maxclients > INT32_MAX / (int)sizeof(bot_input_t)) ea_maxclients = 0;
    botinputs = (bot_input_t *)BotGetClearedHunkMemory(ea_maxclients * (int)sizeof(bot_input_t));
    if (!botinputs) ea_maxclients = 0;
    return BLR_OK;
}

void BotActionShutdown(void) {
    BotFreeMemory(botinputs);
    botinputs = nullptr;
    ea_maxclients = 0;
}

// == the export group

void BotLib_InitEAExport(ea_export_t *ea) {
    ea->BotActionCommand = BotActionCommand;
    ea->BotActionSay = BotActionSay;
    ea->BotActionSayTeam = BotActionSayTeam;
    ea->BotActionSetFlags = BotActionSetFlags;
    ea->BotActionFlag0x20000 = BotActionFlag0x20000;
    ea->BotActionFlag0x10000 = BotActionFlag0x10000;
    ea->BotActionAttack = BotActionAttack;
    ea->BotActionFlag0x2 = BotActionFlag0x2;
    ea->BotActionFlag0x8 = BotActionFlag0x8;
    ea->BotActionMoveUp = BotActionMoveUp;
    ea->BotActionFlag0x100 = BotActionFlag0x100;
    ea->BotActionMoveForward = BotActionMoveForward;
    ea->BotActionFlag0x800 = BotActionFlag0x800;
    ea->BotActionFlag0x1000 = BotActionFlag0x1000;
    ea->BotActionFlag0x2000 = BotActionFlag0x2000;
    ea->BotActionCrouch = BotActionCrouch;
    ea->BotActionSelectWeapon = BotActionSelectWeapon;
    ea->BotActionJump = BotActionJump;
    ea->BotActionDelayedJump = BotActionDelayedJump;
    ea->BotActionMove = BotActionMove;
    ea->BotActionView = BotActionView;
    ea->BotActionEndRegular = BotActionEndRegular;
    ea->BotActionGetInput = BotActionGetInput;
    ea->BotActionResetInput = BotActionResetInput;
}
