// The library shutdown's report of the game modules' source handles still open. The sources stay
// open: a module may still be reading them after the library comes back.
#include "botlib/l_precomp.h"
#include "botlib/be_interface.h"

void Precomp_CheckOpenHandles(void) {
    for (int i = 1; i < MAX_SOURCEFILES; i++) {
        precomp_source_t *source = Precomp_SourceForHandle(i);
        if (!source) continue;
        botimport.Print(PL_ERROR, "file %s still open in precompiler\n",
                        source->scriptstack ? source->scriptstack->filename : source->filename);
    }
}
