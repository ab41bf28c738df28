// Characters: a bot's numbered characteristics (integers, floats, strings) read from a character
// file for one skill, gaps filled from the default character, skills between the defined ones
// interpolated; loaded characters are cached in a table of handles.
#pragma once

#include "botlib/botlib.h"

#define MAX_CHARACTERS 64       // handles 1 .. 64
#define MAX_CHARACTERISTICS 80  // served: 0 .. 79; a file may also fill slot 80
#define MAX_CHARACTER_FILENAME 64
#define DEFAULT_CHARACTER "bots/default_c.c"

#define CT_INTEGER 1
#define CT_FLOAT 2
#define CT_STRING 3

typedef struct bot_characteristic_s {
    char type;  // 0 empty, CT_*
    union {
        float _float;
        int integer;
        char *string;  // owned by the character
    } value;
} bot_characteristic_t;

typedef struct bot_character_s {
    char filename[MAX_CHARACTER_FILENAME];  // the file read (the default one when it stood in)
    float skill;  // of the block read, or the requested skill of an interpolation
    bot_characteristic_t c[MAX_CHARACTERISTICS + 1];
} bot_character_t;

int BotLoadCharacter(const char *charfile, float skill);  // handle, 0 when none
void BotFreeCharacter(int character);  // only while "bot_reloadcharacters" is set
float CharacteristicFloat(int character, int index);
float CharacteristicBoundedFloat(int character, int index, float min, float max);
int CharacteristicInteger(int character, int index);
int CharacteristicBoundedInteger(int character, int index, int min, int max);
void CharacteristicString(int character, int index, char *buf, int size);
// Skill -1 reads the first block; none when the file or the block cannot be read.
bot_character_t *BotReadCharacterFile(const char *charfile, int skill);
// BotShutdownCharacters, which releases every handle, is declared in be_interface.h.
