// Key names, the binding table and the commands that change it ("bind", "unbind", "unbindall",
// "bindlist"), and the bindings as the configuration file holds them. What a key press does with
// its binding is cl_keys.cpp.
#include "keys.h"


// Keeps one slot per key number and turns key names into numbers and back, so that a binding can
// be typed, listed and read again from the configuration file. The console commands look a name up
// with Key_StringToKeynum and change a slot through Key_SetBinding, which refuses text the file
// could not hold, stores its own copy and marks the archived settings as changed.
// Key_WriteBindings prints the slots under the names Key_KeynumToString gives, so the two
// conversions have to stay inverse to each other. A key without a command holds either NULL or an
// empty string, and code that reads a slot has to allow for both.
keyState_t keys[MAX_KEYS];

// One row of the name table. It is searched in both directions, so a second row with the same
// number would be accepted as input but never printed.
typedef struct {
    const char *name;
    int keynum;
} keyname_t;

// A lookup by name takes the first row that matches.
static const keyname_t keynames[] = {
    {"TAB", 9}, {"ENTER", 13}, {"ESCAPE", 27}, {"SPACE", 32}, {"BACKSPACE", 127}, {"UPARROW", 132},
    {"DOWNARROW", 133}, {"LEFTARROW", 134}, {"RIGHTARROW", 135}, {"ALT", 136}, {"CTRL", 137},
    {"SHIFT", 138}, {"COMMAND", 128}, {"CAPSLOCK", 129}, {"F1", 145}, {"F2", 146}, {"F3", 147}, {"F4", 148},
    {"F5", 149}, {"F6", 150}, {"F7", 151}, {"F8", 152}, {"F9", 153}, {"F10", 154}, {"F11", 155},
    {"F12", 156}, {"F13", 157}, {"F14", 158}, {"F15", 159}, {"INS", 139}, {"DEL", 140}, {"PGDN", 141},
    {"PGUP", 142}, {"HOME", 143}, {"END", 144}, {"MOUSE1", 178}, {"MOUSE2", 179}, {"MOUSE3", 180},
    {"MOUSE4", 181}, {"MOUSE5", 182}, {"MWHEELUP", 184}, {"MWHEELDOWN", 183}, {"JOY1", 185}, {"JOY2", 186},
    {"JOY3", 187}, {"JOY4", 188}, {"JOY5", 189}, {"JOY6", 190}, {"JOY7", 191}, {"JOY8", 192}, {"JOY9", 193},
    {"JOY10", 194}, {"JOY11", 195}, {"JOY12", 196}, {"JOY13", 197}, {"JOY14", 198}, {"JOY15", 199},
    {"JOY16", 200}, {"JOY17", 201}, {"JOY18", 202}, {"JOY19", 203}, {"JOY20", 204}, {"JOY21", 205},
    {"JOY22", 206}, {"JOY23", 207}, {"JOY24", 208}, {"JOY25", 209}, {"JOY26", 210}, {"JOY27", 211},
    {"JOY28", 212}, {"JOY29", 213}, {"JOY30", 214}, {"JOY31", 215}, {"JOY32", 216}, {"AUX1", 217},
    {"AUX2", 218}, {"AUX3", 219}, {"AUX4", 220}, {"AUX5", 221}, {"AUX6", 222}, {"AUX7", 223}, {"AUX8", 224},
    {"AUX9", 225}, {"AUX10", 226}, {"AUX11", 227}, {"AUX12", 228}, {"AUX13", 229}, {"AUX14", 230},
    {"AUX15", 231}, {"AUX16", 232}, {"KP_HOME", 160}, {"KP_UPARROW", 161}, {"KP_PGUP", 162},
    {"KP_LEFTARROW", 163}, {"KP_5", 164}, {"KP_RIGHTARROW", 165}, {"KP_END", 166}, {"KP_DOWNARROW", 167},
    {"KP_PGDN", 168}, {"KP_ENTER", 169}, {"KP_INS", 170}, {"KP_DEL", 171}, {"KP_SLASH", 172},
    {"KP_MINUS", 173}, {"KP_PLUS", 174}, {"KP_NUMLOCK", 175}, {"KP_STAR", 176}, {"KP_EQUALS", 177},
    {"PAUSE", 131}, {"SEMICOLON", 59}, {"WORLD_0", 233}, {"WORLD_1", 234}, {"WORLD_2", 235},
    {"WORLD_3", 236}, {"WORLD_4", 237}, {"WORLD_5", 238}, {"WORLD_6", 239}, {"WORLD_7", 240},
    {"WORLD_8", 241}, {"WORLD_9", 242}, {"WORLD_10", 243}, {"WORLD_11", 244}, {"WORLD_12", 245},
    {"WORLD_13", 246}, {"WORLD_14", 247}, {"WORLD_15", 248}, {"WORLD_16", 249}, {"WORLD_17", 250},
    {"WORLD_18", 251}, {"WORLD_19", 252}, {"WORLD_20", 253}, {"WORLD_21", 254}, {"WORLD_22", 255},
    {"WORLD_23", 256}, {"WORLD_24", 257}, {"WORLD_25", 258}, {"WORLD_26", 259}, {"WORLD_27", 260},
    {"WORLD_28", 261}, {"WORLD_29", 262}, {"WORLD_30", 263}, {"WORLD_31", 264}, {"WORLD_32", 265},
    {"WORLD_33", 266}, {"WORLD_34", 267}, {"WORLD_35", 268}, {"WORLD_36", 269}, {"WORLD_37", 270},
    {"WORLD_38", 271}, {"WORLD_39", 272}, {"WORLD_40", 273}, {"WORLD_41", 274}, {"WORLD_42", 275},
    {"WORLD_43", 276}, {"WORLD_44", 277}, {"WORLD_45", 278}, {"WORLD_46", 279}, {"WORLD_47", 280},
    {"WORLD_48", 281}, {"WORLD_49", 282}, {"WORLD_50", 283}, {"WORLD_51", 284}, {"WORLD_52", 285},
    {"WORLD_53", 286}, {"WORLD_54", 287}, {"WORLD_55", 288}, {"WORLD_56", 289}, {"WORLD_57", 290},
    {"WORLD_58", 291}, {"WORLD_59", 292}, {"WORLD_60", 293}, {"WORLD_61", 294}, {"WORLD_62", 295},
    {"WORLD_63", 296}, {"WORLD_64", 297}, {"WORLD_65", 298}, {"WORLD_66", 299}, {"WORLD_67", 300},
    {"WORLD_68", 301}, {"WORLD_69", 302}, {"WORLD_70", 303}, {"WORLD_71", 304}, {"WORLD_72", 305},
    {"WORLD_73", 306}, {"WORLD_74", 307}, {"WORLD_75", 308}, {"WORLD_76", 309}, {"WORLD_77", 310},
    {"WORLD_78", 311}, {"WORLD_79", 312}, {"WORLD_80", 313}, {"WORLD_81", 314}, {"WORLD_82", 315},
    {"WORLD_83", 316}, {"WORLD_84", 317}, {"WORLD_85", 318}, {"WORLD_86", 319}, {"WORLD_87", 320},
    {"WORLD_88", 321}, {"WORLD_89", 322}, {"WORLD_90", 323}, {"WORLD_91", 324}, {"WORLD_92", 325},
    {"WORLD_93", 326}, {"WORLD_94", 327}, {"WORLD_95", 328}, {"WINDOWS", 329}, {"COMPOSE", 330},
    {"MODE", 331}, {"HELP", 332}, {"PRINT", 333}, {"SYSREQ", 334}, {"SCROLLOCK", 335}, {"BREAK", 336},
    {"MENU", 337}, {"POWER", 130}, {"EURO", 338}, {"UNDO", 339},};

// Stops the build when a row is added or lost without this number being changed as well.
static_assert(sizeof(keynames) / sizeof(keynames[0]) == 218, "the key-name table has 218 rows");

// Takes lower-case digits only, which is what the "0x%02x" in Key_KeynumToString prints.
static int Key_HexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;  // any other character counts as 0
}

// Tries the forms from the shortest to the longest: a single character, a hex number, then the
// table. The result is -1 when nothing matches, and callers must test for that before they use it
// as an index.
int Key_StringToKeynum(const char *str) {
    if (!str || !str[0]) return -1;
    // A single character is its own key number, so "a" gives 97. The cast keeps characters above
    // 127 positive where char is signed: 0xE9 gives 233 and not -23.
    if (!str[1]) return (byte)str[0];
    // Exactly two digits after "0x", so "0x22" gives 2 * 16 + 2 = 34, the double quote. The form
    // reaches no further than 255; higher keys need a row in the table.
    if (strlen(str) == 4 && str[0] == '0' && str[1] == 'x') return Key_HexDigit(str[2]) * 16 + Key_HexDigit(str[3]);
    for (const keyname_t &kn : keynames) {
        if (!V_stricmp(str, kn.name)) return kn.keynum;
    }
    return -1;
}

// The result may point to the static buffer, which the next call overwrites, so use or copy it
// before asking for another key.
const char *Key_KeynumToString(int keynum) {
    static char tinystr[5];
    if (keynum == -1) return "<KEY NOT FOUND>";
    if (keynum < 0 || keynum >= MAX_KEYS) return "<OUT OF RANGE>";
    // printable characters stand for themselves, but for the two the config file cannot quote
    if (keynum > 32 && keynum < 127 && keynum != '"' && keynum != ';') {
        tinystr[0] = (char)keynum;
        tinystr[1] = 0;
        return tinystr;
    }
    // Space (32) and the semicolon (59) get here and find the rows SPACE and SEMICOLON, which a
    // command line can hold without quoting.
    for (const keyname_t &kn : keynames) {
        if (kn.keynum == keynum) return kn.name;
    }
    // A key with neither a printable character nor a row, such as the double quote, becomes
    // "0x22", which fills the five bytes with its terminator and reads back as 34.
    Com_sprintf(tinystr, sizeof(tinystr), "0x%02x", keynum);
    return tinystr;
}

// The configuration file holds each binding inside double quotes on a line of its own: a line
// break or a quote inside would end it early, and a line longer than the command buffer runs would
// be cut, and in both cases the rest would run as commands at every start.
#define MAX_BINDING_LINE 1023  // characters of one command buffer line

// Tests the text against the line Key_WriteBindings would print for it. It changes nothing itself,
// and the message tells the user why the binding was refused.
static bool Key_BindingIsWritable(int keynum, const char *binding) {
    if (strpbrk(binding, "\r\n\"")) {
        Com_Printf("Key_SetBinding: a binding may not hold a line break or a double quote\n");
        return false;
    }
    // bind NAME "binding" and the line end
    int lineLength = 5 + (int)strlen(Key_KeynumToString(keynum)) + 2 + (int)strlen(binding) + 2;
    // For SPACE and "+moveup" the sum is 5 + 5 + 2 + 7 + 2 = 21. A key with a one-character name
    // leaves 1013 characters for the binding.
    if (lineLength > MAX_BINDING_LINE) {
        Com_Printf("Key_SetBinding: the binding of %s is longer than a configuration line (%d characters)\n",
                   Key_KeynumToString(keynum), MAX_BINDING_LINE);
        return false;
    }
    return true;
}

// The one way the code here changes a binding. NULL and "" both clear the key, and a number out of
// range is ignored.
void Key_SetBinding(int keynum, const char *binding) {
    if (keynum < 0 || keynum >= MAX_KEYS) return;
    if (!binding) binding = "";
    // Tested before the old string is freed, so a refused binding leaves the key as it was.
    if (!Key_BindingIsWritable(keynum, binding)) return;
    if (keys[keynum].binding) {
        Z_Free(keys[keynum].binding);
        keys[keynum].binding = NULL;
    }
    // The table owns this copy and frees it at the next change. The old string is already gone
    // here, so the text passed in has to live outside this slot.
    keys[keynum].binding = Z_CopyString(binding);
    cvar_changedFlags |= CVAR_ARCHIVE;  // the configuration file is written again
}

// Gives "" for a number out of range but NULL for a slot that holds no string, so check for both.
// The pointer is good until that key is bound again.
const char *Key_GetBinding(int keynum) {
    if (keynum < 0 || keynum >= MAX_KEYS) return "";
    return keys[keynum].binding;
}

// Finds the lowest key number whose whole binding matches. With several keys on one command the
// others are not reported, and -1 means none has it.
int Key_GetKey(const char *binding) {
    if (!binding) return -1;
    for (int i = 0; i < MAX_KEYS; i++) {
        if (keys[i].binding && !V_stricmp(binding, keys[i].binding)) return i;
    }
    return -1;
}

int Key_IsDown(int keynum) {
    if (keynum < 0 || keynum >= MAX_KEYS) return 0;
    return keys[keynum].down;
}

// == commands

static void Key_Unbind_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("unbind <key> : remove commands from a key\n");
        return;
    }
    int b = Key_StringToKeynum(Cmd_Argv(1));
    if (b == -1) {
        Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
        return;
    }
    // Stores an empty string and not NULL, which listing and writing treat as unbound.
    Key_SetBinding(b, "");
}

static void Key_Unbindall_f(void) {
    for (int i = 0; i < MAX_KEYS; i++) {
        // Slots that are still NULL are left alone, so no empty strings are allocated for keys
        // that were never bound.
        if (keys[i].binding) Key_SetBinding(i, "");
    }
}

static void Key_Bind_f(void) {
    int c = Cmd_Argc();
    if (c < 2) {
        Com_Printf("bind <key> [command] : attach a command to a key\n");
        return;
    }
    int b = Key_StringToKeynum(Cmd_Argv(1));
    if (b == -1) {
        Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
        return;
    }
    // With only a key given the command is a query: it prints the binding and changes nothing.
    if (c == 2) {
        if (keys[b].binding && keys[b].binding[0]) {
            Com_Printf("\"%s\" = \"%s\"\n", Cmd_Argv(1), keys[b].binding);
        } else {
            Com_Printf("\"%s\" is not bound\n", Cmd_Argv(1));
        }
        return;
    }
    char cmd[MAX_STRING_CHARS];
    cmd[0] = 0;
    // Joins the remaining arguments with single spaces, so bind x say hi there stores "say hi
    // there" without needing quotes.
    for (int i = 2; i < c; i++) {
        V_strcat(cmd, sizeof(cmd), Cmd_Argv(i));
        if (i != c - 1) V_strcat(cmd, sizeof(cmd), " ");
    }
    Key_SetBinding(b, cmd);
}

static void Key_Bindlist_f(void) {
    for (int i = 0; i < MAX_KEYS; i++) {
        if (keys[i].binding && keys[i].binding[0]) Com_Printf("%s \"%s\"\n", Key_KeynumToString(i), keys[i].binding);
    }
}

// The leading unbindall makes the file replace the bindings in force when it is run. Without it, a
// key the user had cleared would keep its default, since cleared keys get no line of their own.
void Key_WriteBindings(fileHandle_t f) {
    FS_Printf(f, "unbindall\n");
    for (int i = 0; i < MAX_KEYS; i++) {
        if (keys[i].binding && keys[i].binding[0]) FS_Printf(f, "bind %s \"%s\"\n", Key_KeynumToString(i), keys[i].binding);
    }
}

void CL_InitKeyCommands(void) {
    Cmd_AddCommand("bind", Key_Bind_f);
    Cmd_AddCommand("unbind", Key_Unbind_f);
    Cmd_AddCommand("unbindall", Key_Unbindall_f);
    Cmd_AddCommand("bindlist", Key_Bindlist_f);
}
