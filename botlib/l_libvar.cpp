// Library variables in one list, newest first, names compared without case. Values accept only
// plain decimals: a sign or an exponent makes the value 0.
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "include/shared.h"

#include <string.h>

// Keeps named settings in a singly linked list whose records carry both the text and the number
// parsed from it. Getters and setters share one linear lookup; creating leaves an existing value
// alone, while setting overwrites it. Text changes go through one helper that parses the number
// again, which keeps the two in step.
static libvar_t *libvarlist;

// "12.5" gives 1, then 12, then adds 5 / 10. A second dot or a letter makes the whole result 0.
float LibVarStringValue(const char *string) {
    float value = 0, divisor = 10;
    bool dotfound = false;
    for (; *string; string++) {
        if (*string >= '0' && *string <= '9') {
            if (dotfound) {
                value += (*string - '0') / divisor;
                divisor *= 10;
            } else {
                value = value * 10 + (*string - '0');
            }
        } else if (*string == '.' && !dotfound) {
            dotfound = true;
        } else {
            return 0;
        }
    }
    return value;
}

libvar_t *LibVarAlloc(const char *name) {
    size_t len = strlen(name);
    // Record and name share one cleared block, so the name needs no free of its own and string is
    // null until set.
    libvar_t *v = (libvar_t *)BotGetClearedMemory((int)(sizeof(libvar_t) + len + 1));
    if (!v) return nullptr;
    v->name = (char *)(v + 1);
    memcpy(v->name, name, len + 1);
    v->next = libvarlist;
    libvarlist = v;
    return v;
}

// Does not unlink the record; LibVarFreeAll moves the list head past it first.
void LibVarFree(libvar_t *v) {
    BotFreeMemory(v->string);
    BotFreeMemory(v);
}

void LibVarFreeAll(void) {
    while (libvarlist) {
        libvar_t *v = libvarlist;
        libvarlist = v->next;
        LibVarFree(v);
    }
}

libvar_t *LibVarFind(const char *name) {
    for (libvar_t *v = libvarlist; v; v = v->next)
        if (!V_stricmp(v->name, name)) return v;
    return nullptr;
}

const char *LibVarGetString(const char *name) {
    libvar_t *v = LibVarFind(name);
    return v && v->string ? v->string : "";
}

float LibVarGetValue(const char *name) {
    libvar_t *v = LibVarFind(name);
    return v ? v->value : 0;
}

// Replaces the string; the old one stays when no memory is left for the new.
static void LibVarSetString(libvar_t *v, const char *value) {
    size_t len = strlen(value);
    char *s = (char *)BotGetMemory((int)len + 1);
    if (!s) return;
    memcpy(s, value, len + 1);
    // Freed after the copy, so value may point into the old string.
    BotFreeMemory(v->string);
    v->string = s;
    v->value = LibVarStringValue(s);
    v->modified = 1;
}

libvar_t *LibVarCreate(const char *name, const char *defaultValue) {
    libvar_t *v = LibVarFind(name);
    // An existing variable keeps its value and the default is ignored.
    if (v) return v;
    v = LibVarAlloc(name);
    if (v) LibVarSetString(v, defaultValue);
    return v;
}

const char *LibVarCreateString(const char *name, const char *defaultValue) {
    libvar_t *v = LibVarCreate(name, defaultValue);
    return v && v->string ? v->string : "";
}

float LibVarCreateValue(const char *name, const char *defaultValue) {
    libvar_t *v = LibVarCreate(name, defaultValue);
    return v ? v->value : 0;
}

void LibVarSet(const char *name, const char *value) {
    libvar_t *v = LibVarFind(name);
    if (!v) v = LibVarAlloc(name);
    if (v) LibVarSetString(v, value);
}
