// Console variables: the fixed table of cvar records with their case-insensitive hash, the one
// set routine with its protections (read-only, init, latch, cheat), the cvar commands, the info
// strings built from flagged cvars and the game modules' vmCvar_t mirrors.
#include "common.h"

#include <stdlib.h>

#define CVAR_HASH_SIZE 256

cvar_t *sv_cheats;
int cvar_changedFlags;

// Records are never moved or freed, so pointers and slot indices (the modules' handles) stay
// valid for the life of the process; a deleted record keeps its slot.
static cvar_t cvar_indexes[MAX_CVARS];
static int cvar_slotCount;
static cvar_t *cvar_vars;  // every live cvar, newest first
static cvar_t *cvar_hashTable[CVAR_HASH_SIZE];

static unsigned Cvar_HashValue(const char *name) {
    unsigned hash = 0;
    for (unsigned i = 0; name[i]; i++) {
        unsigned letter = (unsigned char)name[i];
        if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
        hash += letter * (i + 119);
    }
    return hash & (CVAR_HASH_SIZE - 1);
}

// Backslash, double quote and semicolon would break info strings and command lines.
static bool Cvar_ValidateString(const char *s) {
    if (!s) return false;
    if (strchr(s, '\\')) return false;
    if (strchr(s, '"')) return false;
    if (strchr(s, ';')) return false;
    return true;
}

cvar_t *Cvar_FindVar(const char *var_name) {
    if (!var_name) return NULL;
    for (cvar_t *var = cvar_hashTable[Cvar_HashValue(var_name)]; var; var = var->nextInBucket) {
        if (var->name && !V_stricmp(var_name, var->name)) return var;
    }
    return NULL;
}

float Cvar_VariableValue(const char *var_name) {
    cvar_t *var = Cvar_FindVar(var_name);
    return var ? var->value : 0;
}

int Cvar_VariableIntegerValue(const char *var_name) {
    cvar_t *var = Cvar_FindVar(var_name);
    return var ? var->integer : 0;
}

const char *Cvar_VariableString(const char *var_name) {
    cvar_t *var = Cvar_FindVar(var_name);
    return var ? var->string : "";
}

void Cvar_VariableStringBuffer(const char *var_name, char *buffer, int bufsize) {
    V_strncpyz(buffer, Cvar_VariableString(var_name), bufsize);
}

int Cvar_Flags(const char *var_name) {
    cvar_t *var = Cvar_FindVar(var_name);
    return var ? var->flags : -1;
}

void Cvar_CommandCompletion(void (*callback)(const char *s)) {
    for (cvar_t *var = cvar_vars; var; var = var->next) callback(var->name);
}

// == creating and setting

cvar_t *Cvar_Get(const char *var_name, const char *var_value, int flags) {
    if (!var_name || !var_value) Com_Error(ERR_FATAL, "Cvar_Get: NULL parameter");

    if (!Cvar_ValidateString(var_name)) {
        Com_Printf("invalid cvar name string: %s\n", var_name);
        var_name = "BADNAME";
    }

    cvar_t *var = Cvar_FindVar(var_name);
    if (var) {
        // A value the user set before the owner registered the name survives registration; the
        // owner's default and flags take over.
        if ((var->flags & CVAR_USER_CREATED) && !(flags & CVAR_USER_CREATED) && var_value[0]) {
            var->flags &= ~CVAR_USER_CREATED;
            Z_Free(var->defaultString);
            var->defaultString = Z_CopyString(var_value);
            cvar_changedFlags |= flags;
        }

        var->flags |= flags;

        if (!var->defaultString[0]) {
            Z_Free(var->defaultString);
            var->defaultString = Z_CopyString(var_value);
        } else if (var_value[0] && strcmp(var->defaultString, var_value)) {
            Com_DPrintf("Warning: cvar \"%s\" given initial values: \"%s\" and \"%s\"\n", var_name,
                        var->defaultString, var_value);
        }

        // a latched value takes effect at the next registration, which restarts perform
        if (var->pendingString) {
            char *s = var->pendingString;
            var->pendingString = NULL;
            Cvar_SetExt(var_name, s, true);
            Z_Free(s);
        }
        return var;
    }

    if (cvar_slotCount >= MAX_CVARS) Com_Error(ERR_FATAL, "MAX_CVARS");

    var = &cvar_indexes[cvar_slotCount++];
    var->name = Z_CopyString(var_name);
    var->string = Z_CopyString(var_value);
    var->defaultString = Z_CopyString(var_value);
    var->pendingString = NULL;
    var->modified = true;
    var->changeCount = 1;
    var->value = (float)atof(var->string);
    var->integer = atoi(var->string);
    var->flags = flags;

    var->next = cvar_vars;
    cvar_vars = var;
    unsigned hash = Cvar_HashValue(var_name);
    var->nextInBucket = cvar_hashTable[hash];
    cvar_hashTable[hash] = var;
    return var;
}

cvar_t *Cvar_SetExt(const char *var_name, const char *value, bool force) {
    if (!Cvar_ValidateString(var_name)) {
        Com_Printf("invalid cvar name string: %s\n", var_name ? var_name : "");
        var_name = "BADNAME";
    }

    cvar_t *var = Cvar_FindVar(var_name);
    if (!var) {
        if (!value) return NULL;
        return Cvar_Get(var_name, value, force ? 0 : CVAR_USER_CREATED);
    }

    if (!value) value = var->defaultString;

    if ((var->flags & CVAR_LATCH) && var->pendingString) {
        if (!strcmp(value, var->pendingString)) return var;
    } else if (!strcmp(value, var->string)) {
        return var;
    }

    cvar_changedFlags |= var->flags;

    if (!force) {
        if (var->flags & CVAR_ROM) {
            Com_Printf("%s is read only.\n", var_name);
            return var;
        }
        if (var->flags & CVAR_INIT) {
            Com_Printf("%s is write protected.\n", var_name);
            return var;
        }
        if (var->flags & CVAR_LATCH) {
            if (var->pendingString) {
                if (!strcmp(value, var->pendingString)) return var;
                Z_Free(var->pendingString);
                var->pendingString = NULL;
            } else if (!strcmp(value, var->string)) {
                return var;
            }
            Com_Printf("%s will be changed upon restarting.\n", var_name);
            var->pendingString = Z_CopyString(value);
            var->modified = true;
            var->changeCount++;
            return var;
        }
        if ((var->flags & CVAR_CHEAT) && sv_cheats && !sv_cheats->integer) {
            Com_Printf("%s is cheat protected.\n", var_name);
            return var;
        }
    }

    // Copy before freeing anything: value may be one of the record's own texts.
    char *pending = var->pendingString;  // a forced set discards the latched value
    var->pendingString = NULL;
    if (strcmp(value, var->string)) {
        char *old = var->string;
        var->modified = true;
        var->changeCount++;
        var->string = Z_CopyString(value);
        var->value = (float)atof(var->string);
        var->integer = atoi(var->string);
        Z_Free(old);
    }
    if (pending) Z_Free(pending);
    return var;
}

void Cvar_Set(const char *var_name, const char *value) { Cvar_SetExt(var_name, value, true); }

void Cvar_SetSafe(const char *var_name, const char *value) { Cvar_SetExt(var_name, value, false); }

static void Cvar_SetValueExt(const char *var_name, float value, bool force) {
    // 64 bytes: "%f" of the largest float needs 47 characters. The range test keeps the integral
    // test away from conversions that do not fit an int.
    char val[64];
    if (value >= -2147483648.0f && value < 2147483648.0f && value == (float)(int)value) {
        Com_sprintf(val, sizeof(val), "%i", (int)value);
    } else {
        Com_sprintf(val, sizeof(val), "%f", value);
    }
    Cvar_SetExt(var_name, val, force);
}

void Cvar_SetValue(const char *var_name, float value) { Cvar_SetValueExt(var_name, value, true); }

void Cvar_SetValueSafe(const char *var_name, float value) { Cvar_SetValueExt(var_name, value, false); }

void Cvar_Reset(const char *var_name) { Cvar_SetExt(var_name, NULL, false); }

void Cvar_ForceReset(const char *var_name) { Cvar_SetExt(var_name, NULL, true); }

void Cvar_SetCheatState(void) {
    for (cvar_t *var = cvar_vars; var; var = var->next) {
        if (!(var->flags & CVAR_CHEAT)) continue;
        if (var->pendingString) {
            Z_Free(var->pendingString);
            var->pendingString = NULL;
        }
        if (strcmp(var->defaultString, var->string)) Cvar_Set(var->name, var->defaultString);
    }
}

// == the cvar commands

bool Cvar_Command(void) {
    cvar_t *v = Cvar_FindVar(Cmd_Argv(0));
    if (!v) return false;

    if (Cmd_Argc() == 1) {
        char value[64], def[64];
        Com_TruncateLongString(value, v->string);
        Com_TruncateLongString(def, v->defaultString);
        Com_Printf("\"%s\" is:\"%s^7\" default:\"%s^7\"\n", v->name, value, def);
        if (v->pendingString) {
            Com_TruncateLongString(value, v->pendingString);
            Com_Printf("latched: \"%s\"\n", value);
        }
        return true;
    }

    // only the first argument: values holding blanks are quoted
    Cvar_SetExt(v->name, Cmd_Argv(1), false);
    return true;
}

static void Cvar_Toggle_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: toggle <variable>\n");
        return;
    }
    // the value truncated to an integer is 0 exactly when it lies strictly between -1 and 1
    float v = Cvar_VariableValue(Cmd_Argv(1));
    bool zero = v > -1.0f && v < 1.0f;
    Cvar_SetExt(Cmd_Argv(1), zero ? "1" : "0", false);
}

static void Cvar_Set_f(void) {
    int c = Cmd_Argc();
    if (c < 3) {
        Com_Printf("usage: set <variable> <value>\n");
        return;
    }

    // the joined text, blanks included, stays below MAX_STRING_CHARS - 2 characters
    char combined[MAX_STRING_CHARS];
    int l = 0;
    for (int i = 2; i < c; i++) {
        const char *arg = Cmd_Argv(i);
        int len = (int)strlen(arg);
        int blank = i > 2 ? 1 : 0;
        if (l + blank + len >= MAX_STRING_CHARS - 2) break;
        if (blank) combined[l++] = ' ';
        memcpy(combined + l, arg, len);
        l += len;
    }
    combined[l] = 0;
    Cvar_SetExt(Cmd_Argv(1), combined, false);
}

// "sets", "setu" and "seta": "set", then the flag, also when the set was refused.
static void Cvar_SetFlagged(const char *usage, int flag) {
    if (Cmd_Argc() != 3) {
        Com_Printf("%s", usage);
        return;
    }
    Cvar_Set_f();
    cvar_t *v = Cvar_FindVar(Cmd_Argv(1));
    if (!v) return;
    // A cvar that gains the flag joins the configuration file or an info string: its consumer
    // must hear of it even when the value itself did not change.
    if (!(v->flags & flag)) cvar_changedFlags |= flag;
    v->flags |= flag;
}

static void Cvar_SetS_f(void) { Cvar_SetFlagged("usage: sets <variable> <value>\n", CVAR_SERVERINFO); }
static void Cvar_SetU_f(void) { Cvar_SetFlagged("usage: setu <variable> <value>\n", CVAR_USERINFO); }
static void Cvar_SetA_f(void) { Cvar_SetFlagged("usage: seta <variable> <value>\n", CVAR_ARCHIVE); }

static void Cvar_Reset_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: reset <variable>\n");
        return;
    }
    Cvar_Reset(Cmd_Argv(1));
}

static void Cvar_List_f(void) {
    const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : NULL;
    int i = 0;
    for (cvar_t *var = cvar_vars; var; var = var->next, i++) {
        if (match && !Com_Filter(match, var->name, false)) continue;
        Com_Printf("%c%c%c%c%c%c%c %s \"%s\"\n", (var->flags & CVAR_SERVERINFO) ? 'S' : ' ',
                   (var->flags & CVAR_USERINFO) ? 'U' : ' ', (var->flags & CVAR_ROM) ? 'R' : ' ',
                   (var->flags & CVAR_INIT) ? 'I' : ' ', (var->flags & CVAR_ARCHIVE) ? 'A' : ' ',
                   (var->flags & CVAR_LATCH) ? 'L' : ' ', (var->flags & CVAR_CHEAT) ? 'C' : ' ',
                   var->name, var->string);
    }
    Com_Printf("\n%i total cvars\n", i);
    Com_Printf("%i cvar indexes\n", cvar_slotCount);
}

// Read-only, init and no-restart cvars carry state between subsystems and stay; cvars the user
// made up are deleted; the rest return to their defaults.
static void Cvar_Restart_f(void) {
    cvar_t **prev = &cvar_vars;
    while (*prev) {
        cvar_t *var = *prev;
        if (var->flags & (CVAR_ROM | CVAR_INIT | CVAR_NORESTART)) {
            prev = &var->next;
            continue;
        }
        if (var->flags & CVAR_USER_CREATED) {
            // The slot stays used and the record stays in its bucket: modules may hold its handle.
            *prev = var->next;
            Z_Free(var->name);
            Z_Free(var->string);
            Z_Free(var->defaultString);
            if (var->pendingString) Z_Free(var->pendingString);
            var->name = NULL;
            var->string = NULL;
            var->defaultString = NULL;
            var->pendingString = NULL;
            var->next = NULL;
            continue;
        }
        Cvar_Set(var->name, var->defaultString);
        prev = &var->next;
    }
}

// == info strings

char *Cvar_InfoString(int bit) {
    static char info[MAX_INFO_STRING];
    info[0] = 0;
    for (cvar_t *var = cvar_vars; var; var = var->next) {
        if (var->flags & bit) Info_SetValueForKey(info, var->name, var->string);
    }
    return info;
}

char *Cvar_InfoString_Big(int bit) {
    static char info[BIG_INFO_STRING];
    info[0] = 0;
    for (cvar_t *var = cvar_vars; var; var = var->next) {
        if (var->flags & bit) Info_SetValueForKey_Big(info, var->name, var->string);
    }
    return info;
}

void Cvar_InfoStringBuffer(int bit, char *buff, int buffsize) {
    V_strncpyz(buff, Cvar_InfoString(bit), buffsize);
}

// == game module mirrors

void Cvar_Register(vmCvar_t *vmCvar, const char *varName, const char *defaultValue, int flags) {
    cvar_t *cv = Cvar_Get(varName, defaultValue, flags);
    if (!vmCvar) return;
    vmCvar->handle = (int)(cv - cvar_indexes);
    vmCvar->changeCount = -1;
    Cvar_Update(vmCvar);
}

// The mirror lives in module memory: its handle is outside input and checked at both ends.
void Cvar_Update(vmCvar_t *vmCvar) {
    if (vmCvar->handle < 0 || vmCvar->handle >= cvar_slotCount) {
        Com_Error(ERR_DROP, "Cvar_Update: handle out of range");
    }

    cvar_t *cv = cvar_indexes + vmCvar->handle;
    if (cv->changeCount == vmCvar->changeCount) return;
    if (!cv->string) return;  // deleted by cvar_restart

    vmCvar->changeCount = cv->changeCount;
    int len = (int)strlen(cv->string);
    if (len + 1 > MAX_CVAR_VALUE_STRING) {
        Com_Error(ERR_DROP, "Cvar_Update: src %s length %d exceeds MAX_CVAR_VALUE_STRING", cv->string,
                  len);
    }
    V_strncpyz(vmCvar->string, cv->string, MAX_CVAR_VALUE_STRING);
    vmCvar->value = cv->value;
    vmCvar->integer = cv->integer;
}

void Cvar_Init(void) {
    sv_cheats = Cvar_Get("sv_cheats", "1", CVAR_ROM | CVAR_SYSTEMINFO);

    Cmd_AddCommand("toggle", Cvar_Toggle_f);
    Cmd_AddCommand("set", Cvar_Set_f);
    Cmd_AddCommand("sets", Cvar_SetS_f);
    Cmd_AddCommand("setu", Cvar_SetU_f);
    Cmd_AddCommand("seta", Cvar_SetA_f);
    Cmd_AddCommand("reset", Cvar_Reset_f);
    Cmd_AddCommand("cvarlist", Cvar_List_f);
    Cmd_AddCommand("cvar_restart", Cvar_Restart_f);
}
