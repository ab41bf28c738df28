// Stand-ins for the client's parts that are not built yet: cinematics draw nothing and video
// capture never records.
#include "client.h"
#include "keys.h"

// == cinematics and video capture
void CIN_CloseAllVideos(void) {}
void SCR_DrawCinematic(void) {}
bool CL_VideoRecording(void) { return false; }
void CL_WriteAVIAudioFrame(const byte *, int) {}
