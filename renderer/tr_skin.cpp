// Skins: a model's surface names mapped to shaders, read from ".skin" files (one "surface,shader"
// entry a line), or one shader for every surface when the name is not a skin file. Handles index
// the skin table; skin 0 is the default skin. Main thread only.
#include "tr_local.h"

#define SKIN_TOKEN_CHARS 1024

// The next token of a skin file: white space and comments are skipped, and so are commas, which
// separate tokens as blanks do; a quoted token runs to its closing quote; a plain one ends before
// white space or a comma. A plain token too long for the buffer comes back empty.
static const char *R_SkinToken(const char **data_p) {
    static char token[SKIN_TOKEN_CHARS];
    token[0] = 0;
    const char *data = *data_p;
    if (!data) return token;

    int c;
    for (;;) {
        while ((c = (signed char)*data) <= ' ' || c == ',') {
            if (!c) {
                *data_p = data;
                return token;
            }
            data++;
        }
        if (c == '/' && data[1] == '/') {
            while (*data && *data != '\n') data++;
        } else if (c == '/' && data[1] == '*') {
            data += 2;
            while (*data && !(data[0] == '*' && data[1] == '/')) data++;
            if (*data) data += 2;
        } else {
            break;
        }
    }

    int len = 0;
    if (c == '"') {
        data++;
        while (*data && *data != '"') {
            if (len < SKIN_TOKEN_CHARS - 1) token[len++] = *data;
            data++;
        }
        if (*data) data++;
        token[len] = 0;
        *data_p = data;
        return token;
    }

    while ((c = (signed char)*data) > ' ' && c != ',') {
        if (len < SKIN_TOKEN_CHARS) token[len] = (char)c;
        len++;
        data++;
    }
    token[len < SKIN_TOKEN_CHARS ? len : 0] = 0;
    *data_p = data;
    return token;
}

// One kept entry of a skin file, its shader found once the file is let go.
typedef struct {
    char surface[MAX_VPATH];
    char shaderName[MAX_VPATH];
} skinEntry_t;

// The entries of a file's text, at most MAX_SKIN_SURFACES of them; model tags are not surfaces.
static int R_ReadSkinEntries(const char *text, skinEntry_t *entries) {
    int count = 0;
    const char *text_p = text;
    while (text_p && *text_p) {
        const char *token = R_SkinToken(&text_p);
        if (!token[0]) break;
        char surface[MAX_VPATH];
        V_strncpyz(surface, token, sizeof(surface));
        V_strlwr(surface);
        bool tag = strstr(token, "tag_") != NULL;
        if (text_p && *text_p == ',') text_p++;
        if (tag) continue;
        token = R_SkinToken(&text_p);
        if (count < MAX_SKIN_SURFACES) {
            V_strncpyz(entries[count].surface, surface, sizeof(entries[count].surface));
            V_strncpyz(entries[count].shaderName, token, sizeof(entries[count].shaderName));
            count++;
        }
    }
    return count;
}

static skinSurface_t *R_NewSkinSurface(const char *name, shader_t *sh) {
    skinSurface_t *surf = (skinSurface_t *)ri.Hunk_Alloc(sizeof(skinSurface_t), h_low);
    V_strncpyz(surf->name, name, sizeof(surf->name));
    surf->shader = sh;
    return surf;
}

static bool R_IsSkinFileName(const char *name) {
    size_t len = strlen(name);
    return len >= 5 && !strcmp(name + len - 5, ".skin");
}

refHandle_t RE_RegisterSkin(const char *name) {
    if (!name || !name[0]) {
        Com_Printf("Empty name passed to RE_RegisterSkin\n");
        return 0;
    }
    if (strlen(name) >= MAX_VPATH) {
        Com_Printf("Skin name exceeds MAX_VPATH\n");
        return 0;
    }

    refHandle_t hSkin;
    for (hSkin = 1; hSkin < tr.skinCount; hSkin++) {
        skin_t *skin = tr.skinTable[hSkin];
        if (!V_stricmp(skin->name, name)) return skin->surfaceCount ? hSkin : 0;
    }
    if (tr.skinCount >= MAX_SKINS) {
        ri.Printf(PRINT_WARNING, "WARNING: RE_RegisterSkin( '%s' ) MAX_SKINS hit\n", name);
        return 0;
    }

    // the handle stays taken even when the file gives nothing: the name is not read again
    tr.skinCount++;
    skin_t *skin = (skin_t *)ri.Hunk_Alloc(sizeof(skin_t), h_low);
    tr.skinTable[hSkin] = skin;
    V_strncpyz(skin->name, name, sizeof(skin->name));
    skin->surfaceCount = 0;
    R_SyncRenderThread();

    if (!R_IsSkinFileName(name)) {
        skin->surfaceList[0] = R_NewSkinSurface("", R_FindShader(name, LIGHTMAP_NONE, 1));
        skin->surfaceCount = 1;
        return hSkin;
    }

    char *text = NULL;
    ri.FS_ReadFile(name, (void **)&text);
    if (!text) return 0;
    skinEntry_t entries[MAX_SKIN_SURFACES];
    int count = R_ReadSkinEntries(text, entries);
    // the file goes back before any shader is made: a script's error must not keep it
    ri.FS_FreeFile(text);

    for (int i = 0; i < count; i++) {
        skin->surfaceList[i] = R_NewSkinSurface(entries[i].surface, R_FindShader(entries[i].shaderName, LIGHTMAP_NONE, 1));
        skin->surfaceCount = i + 1;
    }
    return skin->surfaceCount ? hSkin : 0;
}

skin_t *R_GetSkinByHandle(refHandle_t hSkin) {
    if (hSkin < 1 || hSkin >= tr.skinCount) return tr.skinTable[0];
    return tr.skinTable[hSkin];
}

void R_InitSkinTable(void) {
    tr.skinCount = 1;
    skin_t *skin = (skin_t *)ri.Hunk_Alloc(sizeof(skin_t), h_low);
    tr.skinTable[0] = skin;
    V_strncpyz(skin->name, "<default skin>", sizeof(skin->name));
    skin->surfaceList[0] = R_NewSkinSurface("", tr.defaultShader);
    skin->surfaceCount = 1;
}

void R_SkinList_f(void) {
    ri.Printf(PRINT_ALL, "------------------\n");
    for (int i = 0; i < tr.skinCount; i++) {
        const skin_t *skin = tr.skinTable[i];
        ri.Printf(PRINT_ALL, "%3i:%s\n", i, skin->name);
        for (int j = 0; j < skin->surfaceCount; j++) {
            ri.Printf(PRINT_ALL, "       %s = %s\n", skin->surfaceList[j]->name, skin->surfaceList[j]->shader->name);
        }
    }
    ri.Printf(PRINT_ALL, "------------------\n");
}
