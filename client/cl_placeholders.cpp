// Stand-ins for the client's parts that are not built yet: cinematics draw nothing.
#include "client.h"
#include "keys.h"

// == cinematics
void CIN_CloseAllVideos(void) {}
void SCR_DrawCinematic(void) {}
