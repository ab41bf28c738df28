// Library variables: the bot library's own name/value settings, set by the host and read by the
// modules, separate from the engine's console variables.
#pragma once

typedef struct libvar_s {
    char *name;    // in the record's own block
    char *string;  // own block
    int modified;  // 1 whenever created or set
    float value;   // the string by LibVarStringValue
    struct libvar_s *next;
} libvar_t;

float LibVarStringValue(const char *string);
libvar_t *LibVarAlloc(const char *name);
void LibVarFree(libvar_t *v);
void LibVarFreeAll(void);
libvar_t *LibVarFind(const char *name);
const char *LibVarGetString(const char *name);
float LibVarGetValue(const char *name);
libvar_t *LibVarCreate(const char *name, const char *defaultValue);
const char *LibVarCreateString(const char *name, const char *defaultValue);
float LibVarCreateValue(const char *name, const char *defaultValue);
void LibVarSet(const char *name, const char *value);
