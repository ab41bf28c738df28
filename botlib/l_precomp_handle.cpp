// Numbered source handles through which the game modules read their own script files with the
// precompiler: load by name, read plain token records, ask for file and line, free. The table is
// library-wide and outlives set-up and shutdown: a module may go on reading after the library
// comes back.
#include "botlib/l_precomp.h"
#include "botlib/be_interface.h"

#include <string.h>

static precomp_source_t *precomp_sourceFiles[MAX_SOURCEFILES];

static precomp_source_t *Precomp_SourceForHandle(int handle) {
    if (handle < 1 || handle >= MAX_SOURCEFILES) return nullptr;
    return precomp_sourceFiles[handle];
}

int Precomp_LoadSourceHandle(const char *filename) {
    int handle = 1;
    while (handle < MAX_SOURCEFILES && precomp_sourceFiles[handle]) handle++;
    if (handle >= MAX_SOURCEFILES) {
        botimport.Print(PL_ERROR, "Precomp_LoadSourceHandle: no free handle, MAX_SOURCEFILES = %d\n",
                        MAX_SOURCEFILES);
        return 0;
    }
    // the name comes from a module that may come from a downloaded pak
    if (!Precomp_SafePath(filename)) {
        botimport.Print(PL_ERROR, "Precomp_LoadSourceHandle: %s refused: the name leaves the game's folders\n",
                        filename);
        return 0;
    }
    Precomp_SetBaseFolder("");
    precomp_source_t *source = Precomp_LoadSourceFile(filename);
    if (!source) return 0;
    precomp_sourceFiles[handle] = source;
    return handle;
}

int Precomp_FreeSourceHandle(int handle) {
    precomp_source_t *source = Precomp_SourceForHandle(handle);
    if (!source) return 0;
    Precomp_FreeSource(source);
    precomp_sourceFiles[handle] = nullptr;
    return 1;
}

int Precomp_ReadTokenHandle(int handle, precomp_token_t *pc_token) {
    precomp_source_t *source = Precomp_SourceForHandle(handle);
    if (!source) return 0;
    memset(pc_token, 0, sizeof(*pc_token));
    token_t token;
    if (!Precomp_ReadToken(source, &token)) return 0;
    V_strncpyz(pc_token->string, token.string, sizeof(pc_token->string));
    if (token.type == TOKEN_STRING) Lex_StripDoubleQuotes(pc_token->string);
    pc_token->type = token.type;
    pc_token->subtype = token.subtype;
    pc_token->intvalue = (int32_t)token.intvalue;
    pc_token->floatvalue = Precomp_NarrowFloat(token.floatvalue);
    return 1;
}

int Precomp_SourceFileAndLine(int handle, char *filename, int *line) {
    precomp_source_t *source = Precomp_SourceForHandle(handle);
    if (!source) return 0;
    // exactly the name and its terminator: the module's buffer is only known to hold 65 bytes
    memcpy(filename, source->filename, strlen(source->filename) + 1);
    *line = source->scriptstack ? source->scriptstack->line : 0;
    return 1;
}

void Precomp_CheckOpenHandles(void) {
    for (int i = 1; i < MAX_SOURCEFILES; i++) {
        precomp_source_t *source = precomp_sourceFiles[i];
        if (!source) continue;
        botimport.Print(PL_ERROR, "file %s still open in precompiler\n",
                        source->scriptstack ? source->scriptstack->filename : source->filename);
    }
}
