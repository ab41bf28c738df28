/* A C library stand-in that calls back into the engine, built without unwind data. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Calls callback(arg) and returns its result plus one. */
int Foreign_CallBack(int (*callback)(void *arg), void *arg);
int Foreign_Depth(void); /* frames entered and not left */
void Foreign_ResetDepth(void);

#ifdef __cplusplus
}
#endif
