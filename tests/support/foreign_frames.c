/* Stands for code that is not the engine's own C++: compiled without unwind data, so a C++
 * exception thrown through these frames cannot be unwound (std::terminate). */
#include "foreign_frames.h"

static volatile int foreign_depth;

int Foreign_CallBack(int (*callback)(void *arg), void *arg) {
    int result;
    foreign_depth++;
    result = callback(arg);
    foreign_depth--;
    return result + 1;
}

int Foreign_Depth(void) { return foreign_depth; }

void Foreign_ResetDepth(void) { foreign_depth = 0; }
