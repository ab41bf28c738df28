// The map the tests spawn with the test game module: the two rooms of gamemod.h written with the
// map writer, with the entity text of the module's classes.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

// The models entities show, named by config strings GM_CS_MODELS + 1 .. GM_CS_MODELS + GM_MODELS - 1
// that an entity's model index counts from: the mover's inline model "*1" at 1 and the broadcast
// body's mesh model GM_BODY_MODEL at GM_BODY_MODELINDEX. The game does not ship the mesh: a client
// that has none of that name draws the renderer's stand-in for a missing model.
#define GM_CS_MODELS 32
#define GM_MODELS 8
#define GM_BODY_MODELINDEX 2
#define GM_BODY_MODEL "models/vabody.md3"

// What a client shows of the map, by its path in the game folder: the map's textures
// "textures/solid.tga" (walls and ceilings) and "textures/floor.tga" of the flat colours
// gm_wallRgb and gm_floorRgb (under the map's flat lightmap of GM_LIGHT), and the body's mesh GM_BODY_MODEL, a cube of half size GM_BODY_HALF whose shader
// "models/vabody" (in "scripts/vabody.shader") shows its picture of the flat colour gm_bodyRgb as
// it is, unlit.
#define GM_BODY_HALF 16
#define GM_LIGHT 40  // every texel of the map's one lightmap, in each channel
extern const unsigned char gm_wallRgb[3], gm_floorRgb[3], gm_bodyRgb[3];
std::vector<std::pair<std::string, std::string>> GM_ClientFiles(void);

// The file "maps/" GM_MAP_NAME ".bsp" holds.
std::string GM_MapFile(void);

// The bot map: four rooms joined by doorways with the module's items, as a world map and as the
// navigation file of the same rooms without reachabilities (the bot library computes them at the
// first load and writes the file back), with the item configuration and weights its bots use.
#define GM_BOT_MAP_NAME "vabots"
std::string GM_BotMapFile(void);
std::string GM_BotAasFile(const std::string &bsp);
extern const char *const gm_botItemConfig;
extern const char *const gm_botItemWeights;

// Every file the bot map's bots need, by its path in the game folder ('/' between folders): the
// bot map and its navigation, and the bot library's configurations (no weapons, the bot map's
// items and their weights).
std::vector<std::pair<std::string, std::string>> GM_BotFiles(void);
