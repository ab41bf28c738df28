// Box and capsule traces. The collision model is not built yet: only the frame's work counters
// exist, and nothing counts into them.
#include "collision.h"

int c_traces, c_brush_traces, c_patch_traces, c_pointcontents;
