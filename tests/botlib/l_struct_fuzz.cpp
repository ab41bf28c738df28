// Fuzzes the structure reader and the source handles with arbitrary text. Every "{" of the text
// starts a block read into a record of every kind of field, with guard words between the fields and
// the record's end at the end of its block; then the same text is read through a source handle with
// its file and line. Writes past a field, unterminated strings, leaks and faults are findings.
// Seeds: tests/botlib/l_struct_fuzz.seeds.
#include "botlib/l_struct.h"
#include "tests/botlib/fake_host.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define GUARD 0xdeadbeefu

struct fuzzRecord_t {
    char name[MAX_STRING_FIELD];
    uint32_t guard1;
    float speed;
    uint32_t guard2;
    float offset[3];
    uint32_t guard3;
    int32_t count;
    uint32_t guard4;
    int32_t list[4];
    uint32_t guard5;
    char names[3][MAX_STRING_FIELD];
};

static struct_field_t fuzzFields[] = {
    {"name", offsetof(fuzzRecord_t, name), FIELD_STRING, 0},
    {"speed", offsetof(fuzzRecord_t, speed), FIELD_FLOAT, 0},
    {"offset", offsetof(fuzzRecord_t, offset), FIELD_FLOAT | FIELD_ARRAY, 3},
    {"count", offsetof(fuzzRecord_t, count), FIELD_INT, 0},
    {"list", offsetof(fuzzRecord_t, list), FIELD_INT | FIELD_ARRAY, 4},
    {"names", offsetof(fuzzRecord_t, names), FIELD_STRING | FIELD_ARRAY, 3},
    {"", 0, 0, 0},
};
static struct_layout_t fuzzLayout = {(int)sizeof(fuzzRecord_t), fuzzFields};

static bool Fuzz_Terminated(const char *field) { return memchr(field, 0, MAX_STRING_FIELD) != nullptr; }

static void Fuzz_CheckRecord(const fuzzRecord_t *r) {
    if (r->guard1 != GUARD || r->guard2 != GUARD || r->guard3 != GUARD || r->guard4 != GUARD || r->guard5 != GUARD)
        abort();
    if (!Fuzz_Terminated(r->name)) abort();
    for (int i = 0; i < 3; i++)
        if (!Fuzz_Terminated(r->names[i])) abort();
    if (r->count < -32768 || r->count > 32767) abort();
    for (int i = 0; i < 4; i++)
        if (r->list[i] < -32768 || r->list[i] > 32767) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fake_Install();
    std::string text((const char *)data, size);
    fake.files["botfiles/fuzz.c"] = text;
    fake.files["botfiles/a.h"] = text;
    fake.files["fuzz.c"] = text;
    fake.files["a.h"] = text;
    Precomp_AddGlobalDefine("GLOBAL 7");

    Precomp_SetBaseFolder("botfiles");
    precomp_source_t *source = Precomp_LoadSourceFile("fuzz.c");
    if (source) {
        // on the heap with nothing behind it, so that a write past the last field is seen too
        fuzzRecord_t *r = (fuzzRecord_t *)calloc(1, sizeof(fuzzRecord_t));
        r->guard1 = r->guard2 = r->guard3 = r->guard4 = r->guard5 = GUARD;
        token_t t;
        for (int n = 0; n < 10000 && Precomp_ReadToken(source, &t); n++) {
            if (strcmp(t.string, "{")) continue;
            Precomp_UnreadLastToken(source);
            ReadStructure(source, &fuzzLayout, (char *)r);
            Fuzz_CheckRecord(r);
        }
        free(r);
        Precomp_FreeSource(source);
    }

    int handle = Precomp_LoadSourceHandle("fuzz.c");
    if (!handle) abort();  // the file is there and nothing else is open
    precomp_token_t *pt = (precomp_token_t *)malloc(sizeof(precomp_token_t));
    char *name = (char *)malloc(65);
    for (int n = 0; n < 10000 && Precomp_ReadTokenHandle(handle, pt); n++) {
        if (!memchr(pt->string, 0, sizeof(pt->string))) abort();
        int line = -1;
        if (!Precomp_SourceFileAndLine(handle, name, &line) || strcmp(name, "fuzz.c") || line < 0) abort();
    }
    free(name);
    free(pt);
    if (!Precomp_FreeSourceHandle(handle)) abort();
    Precomp_RemoveAllGlobalDefines();
    if (!fake.open.empty() || !fake.blocks.empty()) abort();  // every file closed, every block back
    return 0;
}
