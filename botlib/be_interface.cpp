// The library's entry state: its copy of the import record. The export table and the top-level
// operations join it here.
#include "botlib/be_interface.h"

botlib_import_t botimport;
