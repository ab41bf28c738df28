// Shader script text: every "scripts/*.shader" file of the search path joined into one hunk block
// (last listed first, comments and spare blanks squeezed out), and an index of the shader names
// in it, so that a shader's definition is found without reading the whole text.
#include "tr_local.h"

#include <stdint.h>

static char *s_shaderText;
static const char **shaderTextHashTable[MAX_SHADERTEXT_HASH];

// A shader whose braces never close would swallow the rest of the text, and every shader after
// it, as its body. Such a shader and what follows it in its file are cut off with a warning, so
// that the file's other shaders and the other files still load. Returns the file's new end.
static char *R_CutUnclosedShader(char *start, char *end, const char *fileName) {
    const char *p = start;
    char *nameStart = NULL;  // the name of the entry being read, if it has one
    char *openedAt = NULL;   // its first brace
    char name[MAX_VPATH] = "";
    int depth = 0;
    for (;;) {
        char *before = (char *)p;
        const char *token = Com_ParseExt(&p, true);
        if (!token[0]) break;
        if (token[1] == 0 && token[0] == '{') {
            if (depth++ == 0) openedAt = before;
        } else if (token[1] == 0 && token[0] == '}') {
            if (depth > 0 && --depth == 0) nameStart = NULL;
        } else if (depth == 0) {
            nameStart = before;
            V_strncpyz(name, token, sizeof(name));
        }
    }
    if (depth == 0) return end;
    char *cut = nameStart ? nameStart : openedAt;
    ri.Printf(PRINT_WARNING, "WARNING: no concluding '}' in shader %s in %s: it is left out\n",
              nameStart ? name : "{", fileName);
    *cut = 0;
    return cut;
}

// The index: a null-ended array per name bucket of positions just before a shader's name. Each
// file but the last of the list gives its first shader; the last file, first in the text, is
// read to the end of the text and so gives every shader in text order.
static void R_IndexShaderText(char **fileStart, int numFiles) {
    static int sizes[MAX_SHADERTEXT_HASH];
    memset(sizes, 0, sizeof(sizes));
    memset(shaderTextHashTable, 0, sizeof(shaderTextHashTable));
    int size = 0;
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) {
            const char **hashMem = (const char **)ri.Hunk_Alloc(
                size * (int)sizeof(char *) + MAX_SHADERTEXT_HASH * (int)sizeof(char *), h_low);
            for (int i = 0; i < MAX_SHADERTEXT_HASH; i++) {
                shaderTextHashTable[i] = hashMem;
                hashMem += sizes[i] + 1;
                sizes[i] = 0;
            }
        }
        for (int i = 0; i < numFiles; i++) {
            const char *p = fileStart[i];
            for (;;) {
                const char *oldp = p;
                const char *token = Com_ParseExt(&p, true);
                if (!token[0]) break;
                int hash = R_ShaderNameHash(token, MAX_SHADERTEXT_HASH);
                if (pass == 0) {
                    size++;
                } else {
                    shaderTextHashTable[hash][sizes[hash]] = oldp;
                }
                sizes[hash]++;
                Com_SkipBracedSection(&p);
                if (i < numFiles - 1 && (!p || p > fileStart[i + 1])) break;
            }
        }
    }
}

void R_LoadShaderScripts(void) {
    s_shaderText = NULL;
    memset(shaderTextHashTable, 0, sizeof(shaderTextHashTable));

    int numFiles = 0;
    char **shaderFiles = ri.FS_ListFiles("scripts", ".shader", &numFiles);
    if (!shaderFiles || !numFiles) {
        ri.Printf(PRINT_WARNING, "WARNING: no shader files found\n");
        if (shaderFiles) ri.FS_FreeFileList(shaderFiles);
        return;
    }
    if (numFiles > MAX_SHADER_FILES) numFiles = MAX_SHADER_FILES;

    static char *buffers[MAX_SHADER_FILES];
    static int lengths[MAX_SHADER_FILES];
    static char names[MAX_SHADER_FILES][MAX_VPATH];
    int64_t sum = 0;
    for (int i = 0; i < numFiles; i++) {
        Com_sprintf(names[i], sizeof(names[i]), "scripts/%s", shaderFiles[i]);
        ri.Printf(PRINT_ALL, "...loading '%s'\n", names[i]);
        lengths[i] = ri.FS_ReadFile(names[i], (void **)&buffers[i]);
        if (!buffers[i]) {
            // what was read goes back first, in the order the temporary memory needs
            for (int j = i - 1; j >= 0; j--) ri.FS_FreeFile(buffers[j]);
            ri.FS_FreeFileList(shaderFiles);
            ri.Error(ERR_DROP, "Couldn't load %s", names[i]);
        }
        sum += lengths[i];
    }
    ri.FS_FreeFileList(shaderFiles);
    // a newline and the end mark per file
    int64_t total = sum + 2 * (int64_t)numFiles;
    if (total > INT32_MAX / 2) {
        for (int j = numFiles - 1; j >= 0; j--) ri.FS_FreeFile(buffers[j]);
        ri.Error(ERR_DROP, "Shader scripts of %lld bytes are too large", (long long)total);
    }

    s_shaderText = (char *)ri.Hunk_Alloc((int)total, h_low);
    char *textEnd = s_shaderText;
    static char *fileStart[MAX_SHADER_FILES];
    for (int i = numFiles - 1; i >= 0; i--) {
        *textEnd++ = '\n';
        fileStart[i] = textEnd;
        // a script is text: it ends at its first zero byte
        const char *zero = (const char *)memchr(buffers[i], 0, (size_t)lengths[i]);
        size_t length = zero ? (size_t)(zero - buffers[i]) : (size_t)lengths[i];
        memcpy(textEnd, buffers[i], length);
        textEnd[length] = 0;
        ri.FS_FreeFile(buffers[i]);
        textEnd += Com_Compress(textEnd);
        textEnd = R_CutUnclosedShader(fileStart[i], textEnd, names[i]);
    }

    R_IndexShaderText(fileStart, numFiles);
}

// The first definition found wins: the bucket in index order, then the whole text.
const char *R_FindShaderInShaderText(const char *shaderName) {
    if (!s_shaderText) return NULL;
    int hash = R_ShaderNameHash(shaderName, MAX_SHADERTEXT_HASH);
    if (shaderTextHashTable[hash]) {
        for (int i = 0; shaderTextHashTable[hash][i]; i++) {
            const char *p = shaderTextHashTable[hash][i];
            const char *token = Com_ParseExt(&p, true);
            if (!V_stricmp(token, shaderName)) return p;
        }
    }
    const char *p = s_shaderText;
    for (;;) {
        const char *token = Com_ParseExt(&p, true);
        if (!token[0]) return NULL;
        if (!V_stricmp(token, shaderName)) return p;
        Com_SkipBracedSection(&p);
    }
}
