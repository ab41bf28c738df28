// Input start-up, shutdown and the per-frame poll of mouse and joystick. Not built yet: no input
// device is opened, so no key, mouse or joystick event is ever queued.
#include "win_local.h"

void IN_Init(void) {}

void IN_Shutdown(void) {}

void IN_Frame(void) {}

void IN_Activate(bool) {}

void IN_MouseButtons(int) {}
