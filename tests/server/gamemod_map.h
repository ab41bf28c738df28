// The map the tests spawn with the test game module: the two rooms of gamemod.h written with the
// map writer, with the entity text of the module's classes.
#pragma once

#include <string>

#define GM_MAP_NAME "varooms"
#define GM_MAP_MESSAGE "two rooms for vagame"

// Entity blocks in the order the module numbers them (info_null is not one of its classes).
#define GM_MAP_ENTITIES                                                     \
    "{\n\"classname\" \"worldspawn\"\n\"message\" \"" GM_MAP_MESSAGE "\"\n}\n" \
    "{\n\"classname\" \"va_mover\"\n\"model\" \"*1\"\n}\n"                   \
    "{\n\"classname\" \"va_broadcast\"\n}\n"                                \
    "{\n\"classname\" \"info_null\"\n\"targetname\" \"nothing\"\n}\n"        \
    "{\n\"angle\" \"90\"\n\"classname\" \"va_single\"\n}\n"                  \
    "{\n\"classname\" \"va_far\"\n}\n"

// The file "maps/" GM_MAP_NAME ".bsp" holds.
std::string GM_MapFile(void);
