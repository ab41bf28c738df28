// The structure reader: reads one brace-enclosed block of named fields from a precompiler source
// into a plain record, driven by a field table. The records and their tables belong to the readers
// of item, weapon and projectile files.
#pragma once

#include "botlib/l_precomp.h"

#define MAX_STRING_FIELD 80  // a string field holds at most 79 characters and a terminator

#define FIELD_INT 2     // signed 32-bit, written as -32768..32767
#define FIELD_FLOAT 3   // 32-bit float
#define FIELD_STRING 4  // MAX_STRING_FIELD bytes
#define FIELD_ARRAY 0x100
#define FIELD_TYPE 0xFF  // the kind in a field's type

typedef struct struct_field_s {
    const char *name;  // as written in the file, case-sensitive; empty ends a table
    int offset;        // bytes from the start of the record
    int type;          // FIELD_* kind, with FIELD_ARRAY for an array
    int maxarray;      // elements of an array field
} struct_field_t;

typedef struct struct_layout_s {
    int size;  // of the record in bytes
    struct_field_t *fields;
} struct_layout_t;

// 1 when the block was read up to its closing "}"; fields it does not name keep what the record held.
int ReadStructure(precomp_source_t *source, struct_layout_t *def, char *structure);
