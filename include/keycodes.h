// Key numbers 0-339 as the engine and the game modules see them: a character key is its character
// code as the platform delivers it, the special keys are numbered here. The names of the keys are
// the client's key-name table (client/cl_bind.cpp).
#pragma once

#define MAX_KEYS 340

typedef enum {
    K_TAB = 9,
    K_ENTER = 13,
    K_ESCAPE = 27,
    K_SPACE = 32,
    K_SEMICOLON = 59,
    K_BACKSPACE = 127,

    K_COMMAND = 128,
    K_CAPSLOCK = 129,
    K_POWER = 130,
    K_PAUSE = 131,

    K_UPARROW = 132,
    K_DOWNARROW = 133,
    K_LEFTARROW = 134,
    K_RIGHTARROW = 135,

    K_ALT = 136,
    K_CTRL = 137,
    K_SHIFT = 138,
    K_INS = 139,
    K_DEL = 140,
    K_PGDN = 141,
    K_PGUP = 142,
    K_HOME = 143,
    K_END = 144,

    K_F1 = 145, K_F2, K_F3, K_F4, K_F5, K_F6, K_F7, K_F8, K_F9, K_F10, K_F11, K_F12, K_F13, K_F14,
    K_F15,  // 159

    K_KP_HOME = 160,
    K_KP_UPARROW = 161,
    K_KP_PGUP = 162,
    K_KP_LEFTARROW = 163,
    K_KP_5 = 164,
    K_KP_RIGHTARROW = 165,
    K_KP_END = 166,
    K_KP_DOWNARROW = 167,
    K_KP_PGDN = 168,
    K_KP_ENTER = 169,
    K_KP_INS = 170,
    K_KP_DEL = 171,
    K_KP_SLASH = 172,
    K_KP_MINUS = 173,
    K_KP_PLUS = 174,
    K_KP_NUMLOCK = 175,
    K_KP_STAR = 176,
    K_KP_EQUALS = 177,

    K_MOUSE1 = 178, K_MOUSE2, K_MOUSE3, K_MOUSE4, K_MOUSE5,  // 182

    K_MWHEELDOWN = 183,
    K_MWHEELUP = 184,

    K_JOY1 = 185,    // K_JOY1 + n for the joystick's buttons and directions, to K_JOY32 (216)
    K_JOY16 = 200,
    K_JOY32 = 216,
    K_AUX1 = 217,    // to K_AUX16 (232)
    K_AUX16 = 232,
    K_WORLD_0 = 233, // to K_WORLD_95 (328)
    K_WORLD_95 = 328,

    K_WINDOWS = 329,
    K_COMPOSE = 330,
    K_MODE = 331,
    K_HELP = 332,
    K_PRINT = 333,
    K_SYSREQ = 334,
    K_SCROLLOCK = 335,
    K_BREAK = 336,
    K_MENU = 337,
    K_EURO = 338,
    K_UNDO = 339,
} keyNum_t;

#define K_CHAR_FLAG 1024  // or-ed into a typed character handed to the menu module's key entry
