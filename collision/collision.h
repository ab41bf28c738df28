// The collision model's services as the rest of the engine calls them.
#pragma once

#include "../common/common.h"

// Work counters of the current frame, printed and zeroed by the frame loop with com_showtrace.
extern int c_traces, c_brush_traces, c_patch_traces, c_pointcontents;
