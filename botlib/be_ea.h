// Elementary actions: one input record per client slot, in which the movement AI, the chat AI and
// the game module gather what a bot does this frame, and the text commands a bot sends at once.
#pragma once

#include "botlib/botlib.h"

// Action flag bits the library's own movers rely on; the others are the game module's buttons.
#define ACTION_ATTACK 0x1
#define ACTION_JUMP 0x10
#define ACTION_MOVEUP 0x20
#define ACTION_CROUCH 0x80  // also set by the reset after a jump: blocks the next jump
#define ACTION_MOVEFORWARD 0x200
#define ACTION_DELAYEDJUMP 0x8000
#define ACTION_WALK 0x80000

#define BOT_INPUT_MAX_SPEED 400

// Handed to the game module as a block of memory: field order and widths are binding.
typedef struct bot_input_s {
    float thinktime;  // seconds; written only by BotActionGetInput
    vec3_t dir;       // world-space direction of the desired movement
    float speed;      // -400..400 after clamping
    vec3_t viewangles;  // degrees: pitch, yaw, roll
    int actionflags;
    int weapon;
} bot_input_t;
static_assert(sizeof(bot_input_t) == BOT_INPUT_SIZE, "bot_input_t is shared with game modules");

// A client number outside 0 .. maxclients - 1, or any call before set-up, is reported and dropped.
void BotActionCommand(int client, const char *command);
void BotActionSay(int client, const char *str);
void BotActionSayTeam(int client, const char *str);
void BotActionSetFlags(int client, int flags);
void BotActionFlag0x20000(int client);
void BotActionFlag0x10000(int client);
void BotActionAttack(int client);
void BotActionFlag0x2(int client);
void BotActionFlag0x8(int client);
void BotActionMoveUp(int client);
void BotActionFlag0x100(int client);
void BotActionMoveForward(int client);
void BotActionFlag0x800(int client);
void BotActionFlag0x1000(int client);
void BotActionFlag0x2000(int client);
void BotActionCrouch(int client);
void BotActionSelectWeapon(int client, int weapon);
void BotActionJump(int client);
void BotActionDelayedJump(int client);
void BotActionMove(int client, vec3_t dir, float speed);
void BotActionView(int client, vec3_t viewangles);
void BotActionEndRegular(int client, float thinktime);
void BotActionGetInput(int client, float thinktime, bot_input_t *input);
void BotActionResetInput(int client);
// Not in the export table: the movement AI's walk request.
void BotActionWalk(int client);

// BotActionSetup (0 = BLR_OK) and BotActionShutdown are declared with the other module set-ups in
// be_interface.h.
