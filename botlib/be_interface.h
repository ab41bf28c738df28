// The library's private copy of the host's import record, shared by every module of the library.
// Until the export table is built, whoever starts the library (the tests) fills it directly.
#pragma once

#include "botlib/botlib.h"

extern botlib_import_t botimport;
