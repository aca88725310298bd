// Simulation controls of the GDI text area (wingdi_font.h). Default root:
// "/usr/share/fonts/truetype", where the Debian packages fonts-liberation2
// and fonts-dejavu-core put their files ("Nimbus Sans", a face with CFF
// outlines, comes from fonts-urw-base35 beside it).
#pragma once
#include "platform/wintypes.h"

extern "C" {
// Folder the face table's file names are relative to; null restores the
// default. Fonts already created keep their files.
WINAPI_EXPORT void tavo_sim_SetFontRoot(const char* root);
// Path of the file a logical font with this face name, weight and italic
// flag would use (the default face when the name is unknown), in buffer;
// FALSE when it does not fit or the file is missing.
WINAPI_EXPORT BOOL tavo_sim_FontFile(const char* faceName, LONG weight, BYTE italic, char* buffer,
                                     DWORD size);
// Live device contexts and GDI objects, for leak checks in tests.
WINAPI_EXPORT DWORD tavo_sim_GdiObjectCount();
}
