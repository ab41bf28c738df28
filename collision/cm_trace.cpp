// Box and capsule traces. Traces are not built yet: only the frame's work counters exist, and only
// the point queries (collision/cm_test.cpp) count into them.
#include "collision.h"

int c_traces, c_brush_traces, c_patch_traces, c_pointcontents;
