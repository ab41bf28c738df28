// Characters: the character file reader, the handle table that caches loaded characters, the
// fallbacks to other skills and the default character, skill interpolation and the accessors.
#include "botlib/be_ai_char.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"

#include <limits.h>
#include <string.h>

// Reads numbered characteristics from character files and serves them one at a time by handle. The
// table below is the shared state: a handle is a slot's index, and a load looks there for a record
// of the same file and skill before it parses anything. BotLoadCharacter limits the skill to 1 ..
// 5, loads 1, 4 and 5 straight from the file with gaps filled from the default character, and
// blends two of these for a skill between them. The accessors go through BotCharacteristic, which
// refuses bad handles, bad indexes and empty slots.
static bot_character_t *botcharacters[MAX_CHARACTERS + 1];  // slot 0 unused

// == records

static void BotFreeCharacterStrings(bot_character_t *ch) {
    // The bound is inclusive because the file reader may fill the extra slot 80 with a string too.
    // The type decides whether the union holds a pointer at all.
    for (int i = 0; i <= MAX_CHARACTERISTICS; i++)
        if (ch->c[i].type == CT_STRING) BotFreeMemory(ch->c[i].value.string);
}

static void BotFreeCharacterRecord(bot_character_t *ch) {
    // BotReadCharacterFile passes null here when its record could not be allocated.
    if (!ch) return;
    BotFreeCharacterStrings(ch);
    BotFreeMemory(ch);
}

static char *BotCopyString(const char *s) {
    // One byte more than strlen for the terminator. On null the callers leave the slot's type at
    // 0, so a slot of type CT_STRING has a string behind it.
    char *copy = (char *)BotGetMemory((int)strlen(s) + 1);
    if (copy) strcpy(copy, s);
    return copy;
}

static bot_character_t *BotCharacterFromHandle(int handle) {
    // The range is tested before the handle is used as an index. Slot 0 is refused, which leaves 0
    // free to mean "no character" in every load.
    if (handle <= 0 || handle > MAX_CHARACTERS) {
        botimport.Print(PL_FATAL, "character handle %d out of range\n", handle);
        return nullptr;
    }
    if (!botcharacters[handle]) {
        botimport.Print(PL_FATAL, "invalid character %d\n", handle);
        return nullptr;
    }
    return botcharacters[handle];
}

static void BotReleaseCharacter(int handle) {
    if (!BotCharacterFromHandle(handle)) return;
    BotFreeCharacterRecord(botcharacters[handle]);
    // An empty slot is what marks the handle as free, and it keeps later lookups away from the
    // released record.
    botcharacters[handle] = nullptr;
}

// Gives the lowest free handle, or 0 when all 64 are taken. Nothing is reserved: until
// BotStoreCharacter fills the slot, a second call returns the same handle.
static int BotFreeCharacterHandle(void) {
    for (int i = 1; i <= MAX_CHARACTERS; i++)
        if (!botcharacters[i]) return i;
    return 0;
}

// == the file

// Skips the rest of a block whose "{" was read; 0 when the text ends first.
static int BotSkipBlock(precomp_source_t *source) {
    token_t token;
    // Depth starts at 1 for the brace the caller has read. For "1 { 2 } }" it goes 1, 2, 1, 0 and
    // the loop stops just behind the block's own brace.
    for (int depth = 1; depth > 0;) {
        if (!Precomp_ReadToken(source, &token)) return 0;
        if (!strcmp(token.string, "{")) depth++;
        else if (!strcmp(token.string, "}")) depth--;
    }
    return 1;
}

// The entries of one block up to its "}" (or the end of the text); 0 on an error.
static int BotReadCharacteristics(precomp_source_t *source, bot_character_t *ch) {
    token_t token;
    while (Precomp_ReadToken(source, &token)) {
        if (!strcmp(token.string, "}")) return 1;
        if (token.type != TOKEN_NUMBER || !(token.subtype & NUMBER_INTEGER)) {
            Precomp_SourceError(source, "expected integer index, found %s", token.string);
            return 0;
        }
        int index = (int)token.intvalue;
        // Index 80 passes here and is stored, though the accessors stop at 79.
        if (index < 0 || index > MAX_CHARACTERISTICS) {
            Precomp_SourceError(source, "characteristic index out of range [0, %d]", MAX_CHARACTERISTICS);
            return 0;
        }
        // A set type means the slot was filled earlier in this block. Overwriting it would also
        // lose the only pointer to an earlier string.
        if (ch->c[index].type) {
            Precomp_SourceError(source, "characteristic %d already initialized", index);
            return 0;
        }
        if (!Precomp_ExpectAnyToken(source, &token)) return 0;
        bot_characteristic_t *c = &ch->c[index];
        // Floats are tested first, so the next branch can take whatever number is left as an
        // integer.
        if (token.type == TOKEN_NUMBER && (token.subtype & NUMBER_FLOAT)) {
            c->type = CT_FLOAT;
            c->value._float = Precomp_NarrowFloat(token.floatvalue);
        } else if (token.type == TOKEN_NUMBER) {
            c->type = CT_INTEGER;
            c->value.integer = (int)token.intvalue;
        } else if (token.type == TOKEN_STRING) {
            Lex_StripDoubleQuotes(token.string);
            c->value.string = BotCopyString(token.string);
            if (!c->value.string) return 0;
            // The type is set only after the copy succeeded; otherwise the clean-up would take the
            // slot for an owned string.
            c->type = CT_STRING;
        } else {
            Precomp_SourceError(source, "expected integer, float or string, found %s", token.string);
            return 0;
        }
    }
    return 1;  // the text ended: what was read stands
}

// Walks the "skill N { ... }" blocks until one fits and parses only that one. An error on the way
// ends the walk with found still 0, and the partly filled record is released with its strings.
bot_character_t *BotReadCharacterFile(const char *charfile, int skill) {
    precomp_source_t *source = Precomp_LoadBotFile(charfile);
    if (!source) return nullptr;
    // Cleared memory makes every type 0, which the duplicate check relies on and which lets a
    // half-read record be freed at any point.
    bot_character_t *ch = (bot_character_t *)BotGetClearedMemory(sizeof(bot_character_t));
    int found = 0;
    if (ch) {
        V_strncpyz(ch->filename, charfile, sizeof(ch->filename));
        token_t token;
        while (!found && Precomp_ReadToken(source, &token)) {
            if (strcmp(token.string, "skill")) {
                Precomp_SourceError(source, "unknown definition %s", token.string);
                break;
            }
            if (!Precomp_ExpectTokenType(source, TOKEN_NUMBER, 0, &token)) break;
            if (!Precomp_ExpectTokenString(source, "{")) break;
            // Looking for 4, a block "skill 1" is skipped up to its closing brace and the loop
            // goes on with the next "skill". With -1 the first block is taken whatever its number.
            if (skill != -1 && (int)token.intvalue != skill) {
                if (!BotSkipBlock(source)) break;
                continue;
            }
            // The block's own number is kept rather than the argument, so a read with -1 still
            // tells which skill was found.
            ch->skill = Precomp_NarrowFloat(token.floatvalue);
            if (!BotReadCharacteristics(source, ch)) break;
            found = 1;
        }
    }
    Precomp_FreeSource(source);
    if (!found) {
        BotFreeCharacterRecord(ch);
        return nullptr;
    }
    return ch;
}

// == loading

// The lowest handle holding this file at a skill within 0.01; a negative skill matches any.
static int BotFindLoadedCharacter(const char *charfile, float skill) {
    for (int i = 1; i <= MAX_CHARACTERS; i++) {
        bot_character_t *ch = botcharacters[i];
        // Records carry the name of the file that was really read. A default character standing in
        // for another file is therefore found under the default name only.
        if (!ch || strcmp(ch->filename, charfile)) continue;
        if (skill < 0 || (ch->skill - skill < 0.01f && skill - ch->skill < 0.01f)) return i;
    }
    return 0;
}

static int BotStoreCharacter(int handle, bot_character_t *ch) {
    botcharacters[handle] = ch;
    return handle;
}

// The file at the skill, else the default character at it, else the first block of the file, else
// that of the default character.
static int BotLoadCharacterOrFallback(const char *charfile, float skill, int reload) {
    // The slot is picked up front and stays empty unless one of the reads below succeeds; the
    // cached returns leave it unused.
    int handle = BotFreeCharacterHandle();
    if (!handle) return 0;
    // Rounds to the nearest whole skill, as 4 + 0.5 is cut to 4.
    int intskill = (int)(skill + 0.5f);
    int cached;
    bot_character_t *ch;

    // The reload flag turns off this and every later cache lookup, so each step then goes to the
    // file.
    if (!reload && (cached = BotFindLoadedCharacter(charfile, skill))) {
        botimport.Print(PL_MESSAGE, "loaded cached skill %f from %s\n", skill, charfile);
        return cached;
    }
    if ((ch = BotReadCharacterFile(charfile, intskill))) {
        botimport.Print(PL_MESSAGE, "loaded skill %d from %s\n", intskill, charfile);
        return BotStoreCharacter(handle, ch);
    }
    botimport.Print(PL_WARNING, "couldn't find skill %d in %s\n", intskill, charfile);
    if (!reload && (cached = BotFindLoadedCharacter(DEFAULT_CHARACTER, skill))) {
        botimport.Print(PL_MESSAGE, "loaded cached default skill %d from %s\n", intskill, charfile);
        return cached;
    }
    if ((ch = BotReadCharacterFile(DEFAULT_CHARACTER, intskill))) {
        botimport.Print(PL_MESSAGE, "loaded default skill %d from %s\n", intskill, charfile);
        return BotStoreCharacter(handle, ch);
    }
    // From here on any skill will do: -1 matches every cached record of the file and, in the read,
    // its first block.
    if (!reload && (cached = BotFindLoadedCharacter(charfile, -1))) {
        botimport.Print(PL_MESSAGE, "loaded cached skill %f from %s\n", botcharacters[cached]->skill, charfile);
        return cached;
    }
    if ((ch = BotReadCharacterFile(charfile, -1))) {
        botimport.Print(PL_MESSAGE, "loaded skill %f from %s\n", ch->skill, charfile);
        return BotStoreCharacter(handle, ch);
    }
    if (!reload && (cached = BotFindLoadedCharacter(DEFAULT_CHARACTER, -1))) {
        botimport.Print(PL_MESSAGE, "loaded cached default skill %f from %s\n", botcharacters[cached]->skill,
                        charfile);
        return cached;
    }
    if ((ch = BotReadCharacterFile(DEFAULT_CHARACTER, -1))) {
        botimport.Print(PL_MESSAGE, "loaded default skill %f from %s\n", ch->skill, charfile);
        return BotStoreCharacter(handle, ch);
    }
    botimport.Print(PL_WARNING, "couldn't load any skill from %s\n", charfile);
    return 0;
}

static void BotFillFromDefaultCharacter(bot_character_t *ch, bot_character_t *def) {
    // Only the served slots 0 .. 79 are filled; slot 80 of the default character is not carried
    // over.
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        if (ch->c[i].type || !def->c[i].type) continue;
        if (def->c[i].type == CT_STRING) {
            // The string is copied because each record frees its own strings; a shared pointer
            // would be freed twice.
            ch->c[i].value.string = BotCopyString(def->c[i].value.string);
            if (!ch->c[i].value.string) continue;
        } else {
            ch->c[i].value = def->c[i].value;
        }
        ch->c[i].type = def->c[i].type;
    }
}

static int BotLoadCharacterAtSkill(const char *charfile, float skill) {
    // The default character is loaded with reload off, so it comes from the cache when it is there
    // even while other characters are read again.
    int defaulthandle = BotLoadCharacterOrFallback(DEFAULT_CHARACTER, skill, 0);
    int handle = BotLoadCharacterOrFallback(charfile, skill, (int)LibVarGetValue("bot_reloadcharacters"));
    // Both handles are equal when the character is the default one or fell back to its cached
    // record, and then there is nothing to fill. Without a default the character is still
    // returned, gaps included.
    if (handle && defaulthandle && handle != defaulthandle)
        BotFillFromDefaultCharacter(botcharacters[handle], botcharacters[defaulthandle]);
    return handle;
}

static void BotLogCharacter(bot_character_t *ch) {
    BotLogPrint("%s", ch->filename);
    // Only the whole part is logged: an interpolated 2.5 appears as 2.
    BotLogPrint("skill %d\n", (int)ch->skill);
    BotLogPrint("{\n");
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        bot_characteristic_t *c = &ch->c[i];
        if (c->type == CT_INTEGER) BotLogPrint(" %4d %d\n", i, c->value.integer);
        else if (c->type == CT_FLOAT) BotLogPrint(" %4d %f\n", i, c->value._float);
        else if (c->type == CT_STRING) BotLogPrint(" %4d %s\n", i, c->value.string);
    }
    BotLogPrint("}\n");
}

// Anchors at one skill (both fell back to the same first block) give the lower anchor's values.
static int BotInterpolateSkills(int handle1, int handle2, float skill) {
    bot_character_t *lo = botcharacters[handle1], *hi = botcharacters[handle2];
    // The anchors must already be stored at this point, or the free handle could be one of theirs.
    int handle = BotFreeCharacterHandle();
    if (!handle) return 0;
    bot_character_t *out = (bot_character_t *)BotGetClearedMemory(sizeof(bot_character_t));
    if (!out) return 0;
    V_strncpyz(out->filename, lo->filename, sizeof(out->filename));
    // The requested skill is stored so that the next load at it finds this record in the cache.
    out->skill = skill;
    // Uses the skills the anchors really have, which differ from those asked for after a fallback.
    // For anchors 1 and 4 and skill 2.5 the scale is 1.5 / 3 = 0.5, so floats 0.2 and 0.8 give
    // 0.5. Equal skills would divide by zero.
    float scale = hi->skill != lo->skill ? (skill - lo->skill) / (hi->skill - lo->skill) : 0;
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
        bot_characteristic_t *a = &lo->c[i], *b = &hi->c[i], *c = &out->c[i];
        // Only floats are blended; integers and strings come from the lower anchor. A float there
        // without a float in the higher anchor leaves the slot empty.
        if (a->type == CT_FLOAT && b->type == CT_FLOAT) {
            c->type = CT_FLOAT;
            c->value._float = a->value._float + (b->value._float - a->value._float) * scale;
        } else if (a->type == CT_INTEGER) {
            c->type = CT_INTEGER;
            c->value.integer = a->value.integer;
        } else if (a->type == CT_STRING) {
            c->value.string = BotCopyString(a->value.string);
            if (c->value.string) c->type = CT_STRING;
        }
    }
    BotLogCharacter(out);
    return BotStoreCharacter(handle, out);
}

int BotLoadCharacter(const char *charfile, float skill) {
    // the cache compares whole names: one that does not fit the record could never be found again
    if (strlen(charfile) >= MAX_CHARACTER_FILENAME) {
        botimport.Print(PL_ERROR, "character file name %s is longer than %d characters\n", charfile,
                        MAX_CHARACTER_FILENAME - 1);
        return 0;
    }
    if (!(skill >= 1)) skill = 1;  // a skill that is no number too
    else if (skill > 5) skill = 5;
    // These skills are the anchors and need no interpolation.
    if (skill == 1 || skill == 4 || skill == 5) return BotLoadCharacterAtSkill(charfile, skill);

    // reloading reads every character again, interpolated ones too
    int handle = LibVarGetValue("bot_reloadcharacters") ? 0 : BotFindLoadedCharacter(charfile, skill);
    if (handle) {
        botimport.Print(PL_MESSAGE, "loaded cached skill %f from %s\n", skill, charfile);
        return handle;
    }
    // A skill of 2.5 lies between anchors 1 and 4, one of 4.6 between 4 and 5.
    float lowskill = skill < 4 ? 1 : 4, highskill = skill < 4 ? 4 : 5;
    int low = BotLoadCharacterAtSkill(charfile, lowskill);
    if (!low) return 0;
    int high = BotLoadCharacterAtSkill(charfile, highskill);
    // Without the higher anchor the lower one is served as it is, under its own skill.
    if (!high) return low;
    // The anchors stay in the table. From an empty one, a load at 2.5 can take five slots: the
    // default and the character at 1, both again at 4, and the blend.
    return BotInterpolateSkills(low, high, skill);
}

void BotFreeCharacter(int character) {
    // A cached handle may have been given to several callers, so in normal running the record
    // stays until shut-down.
    if (!LibVarGetValue("bot_reloadcharacters")) return;
    BotReleaseCharacter(character);
}

void BotShutdownCharacters(void) {
    // Empty slots are skipped here because BotReleaseCharacter would report each of them as
    // invalid.
    for (int i = 1; i <= MAX_CHARACTERS; i++)
        if (botcharacters[i]) BotReleaseCharacter(i);
}

// == characteristics

static bot_characteristic_t *BotCharacteristic(int character, int index) {
    bot_character_t *ch = BotCharacterFromHandle(character);
    if (!ch) return nullptr;
    // The bound is exclusive, unlike the reader's, so slot 80 cannot be reached through a handle.
    if (index < 0 || index >= MAX_CHARACTERISTICS) {
        botimport.Print(PL_ERROR, "characteristic %d does not exist\n", index);
        return nullptr;
    }
    if (!ch->c[index].type) {
        botimport.Print(PL_ERROR, "characteristic %d is not initialized\n", index);
        return nullptr;
    }
    return &ch->c[index];
}

// Integers are converted, strings refused. The 0 of a failure looks the same as a stored 0; only
// the printed error tells them apart.
float CharacteristicFloat(int character, int index) {
    bot_characteristic_t *c = BotCharacteristic(character, index);
    if (!c) return 0;
    if (c->type == CT_INTEGER) return (float)c->value.integer;
    if (c->type == CT_FLOAT) return c->value._float;
    botimport.Print(PL_ERROR, "characteristic %d is not a float\n", index);
    return 0;
}

float CharacteristicBoundedFloat(int character, int index, float min, float max) {
    // A missing characteristic reads as 0 and is then bounded like any other value: between 0.1
    // and 1 it gives 0.1.
    float value = CharacteristicFloat(character, index);
    if (max < min) {
        botimport.Print(PL_ERROR, "cannot bound characteristic %d between %f and %f\n", index, min, max);
        return 0;
    }
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

// Floats from the file may lie outside the integers: they convert to the nearest end.
static int BotTruncate(float f) {
    // The limit is 2 to the 31st, which a float holds exactly while INT_MAX is not representable.
    // Casting a float outside the int range is undefined, so both ends are handled before the
    // cast.
    if (f >= 2147483648.0f) return INT_MAX;
    if (f <= -2147483648.0f) return INT_MIN;
    // A value that is no number fails both comparisons above and differs from itself.
    if (f != f) return 0;
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return (int)f;
}

int CharacteristicInteger(int character, int index) {
    bot_characteristic_t *c = BotCharacteristic(character, index);
    if (!c) return 0;
    if (c->type == CT_INTEGER) return c->value.integer;
    if (c->type == CT_FLOAT) return BotTruncate(c->value._float);
    botimport.Print(PL_ERROR, "characteristic %d is not a integer\n", index);
    return 0;
}

int CharacteristicBoundedInteger(int character, int index, int min, int max) {
    int value = CharacteristicInteger(character, index);
    // Crossed bounds give 0, whatever the value was.
    if (min > max) {
        botimport.Print(PL_ERROR, "cannot bound characteristic %d between %d and %d\n", index, min, max);
        return 0;
    }
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

// On any failure buf is left untouched, so a caller that goes on to read it must have set it
// beforehand.
void CharacteristicString(int character, int index, char *buf, int size) {
    bot_characteristic_t *c = BotCharacteristic(character, index);
    if (!c) return;
    if (c->type != CT_STRING) {
        botimport.Print(PL_ERROR, "characteristic %d is not a string\n", index);
        return;
    }
    if (size < 1) return;  // no room even for the terminator
    V_strncpyz(buf, c->value.string, size);
}
