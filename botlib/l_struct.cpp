// The structure reader: a brace-enclosed block of named fields read into a plain record through its
// field table. Every element is written inside its field: arrays stop at their length, strings at
// MAX_STRING_FIELD.
#include "botlib/l_struct.h"

#include <string.h>

// Fills a plain record from text such as { name value name { 1, 2 } }. ReadStructure takes a field
// name, looks it up in the table, and the number or string reader stores the value at the field's
// offset. The offsets and kinds alone decide where bytes land, so table and record must agree. The
// first problem ends the reading with 0, and the fields read until then stay written.
static struct_field_t *Struct_FindField(struct_field_t *fields, const char *name) {
    for (; fields->name && fields->name[0]; fields++)
        if (!strcmp(fields->name, name)) return fields;
    return nullptr;
}

// Reads one value with at most one "-" before it, which the lexer delivers as a token of its own.
// A number with a point is refused for an integer field, even 3.0, while a float field also takes
// whole numbers.
static int Struct_ReadNumber(precomp_source_t *source, int kind, char *p) {
    token_t token;
    if (!Precomp_ExpectAnyToken(source, &token)) return 0;
    bool negative = false;
    if (token.type == TOKEN_PUNCTUATION) {
        if (strcmp(token.string, "-")) {
            Precomp_SourceError(source, "unexpected punctuation %s", token.string);
            return 0;
        }
        negative = true;
        if (!Precomp_ExpectAnyToken(source, &token)) return 0;
    }
    if (token.type != TOKEN_NUMBER) {
        Precomp_SourceError(source, "expected number, found %s", token.string);
        return 0;
    }
    if (token.subtype & NUMBER_FLOAT) {
        if (kind != FIELD_FLOAT) {
            Precomp_SourceError(source, "unexpected float");
            return 0;
        }
        float f = Precomp_NarrowFloat(negative ? -token.floatvalue : token.floatvalue);
        // Copied as bytes, since p is a plain char pointer into the record.
        memcpy(p, &f, sizeof(f));
        return 1;
    }
    // The range is checked on the unsigned value and its sign, so that no value wraps into range.
    if (kind == FIELD_INT) {
        // The limit depends on the sign: -32768 passes, 32768 does not.
        if (token.intvalue > (negative ? 32768u : 32767u)) {
            Precomp_SourceError(source, "value %s%u out of range [%d, %d]", negative ? "-" : "", token.intvalue, -32768,
                                32767);
            return 0;
        }
        int32_t i = negative ? -(int32_t)token.intvalue : (int32_t)token.intvalue;
        memcpy(p, &i, sizeof(i));
        return 1;
    }
    float f = negative ? -(float)token.intvalue : (float)token.intvalue;
    memcpy(p, &f, sizeof(f));
    return 1;
}

static int Struct_ReadString(precomp_source_t *source, char *p) {
    token_t token;
    if (!Precomp_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return 0;
    // Stripped before the copy, so the quotes don't use up two of the 79 characters. Longer text
    // is cut without a message.
    Lex_StripDoubleQuotes(token.string);
    V_strncpyz(p, token.string, MAX_STRING_FIELD);
    return 1;
}

int ReadStructure(precomp_source_t *source, struct_layout_t *def, char *structure) {
    token_t token;
    if (!Precomp_ExpectTokenString(source, "{")) return 0;
    for (;;) {
        if (!Precomp_ExpectAnyToken(source, &token)) return 0;
        if (!strcmp(token.string, "}")) return 1;
        struct_field_t *fd = Struct_FindField(def->fields, token.string);
        if (!fd) {
            Precomp_SourceError(source, "unknown structure field %s", token.string);
            return 0;
        }
        bool array = (fd->type & FIELD_ARRAY) != 0;
        int num = 1;
        if (array) {
            if (!Precomp_ExpectTokenString(source, "{")) return 0;
            num = fd->maxarray;
        }
        int kind = fd->type & FIELD_TYPE;
        char *p = structure + fd->offset;
        while (num-- > 0) {
            // Lets an array be empty or end with a comma before it is full. Elements that are not
            // given keep what the record held.
            if (array && Precomp_CheckTokenString(source, "}")) break;
            if (kind == FIELD_STRING) {
                if (!Struct_ReadString(source, p)) return 0;
                p += MAX_STRING_FIELD;
            } else if (kind == FIELD_INT || kind == FIELD_FLOAT) {
                if (!Struct_ReadNumber(source, kind, p)) return 0;
                // Both number kinds take four bytes, so one step serves either.
                p += 4;
            } else {
                return 0;  // not a kind of field
            }
            // For a single value num is already 0, so this leaves the loop, and the next token is
            // a field name again.
            if (!array) continue;
            // after the last element a "," ends the array as well as a "}"
            if (!Precomp_ExpectAnyToken(source, &token)) return 0;
            if (!strcmp(token.string, "}")) break;
            // With maxarray 2, the text { 1, 2, 3 } stops after the second comma; the 3 is then
            // looked up as a field name and refused, so nothing is written past the array.
            if (strcmp(token.string, ",")) {
                Precomp_SourceError(source, "expected a comma, found %s", token.string);
                return 0;
            }
        }
    }
}
