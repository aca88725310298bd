// The 32-bit build writes no pictures (Debian has no 32-bit libpng by default).
#include "platform/tavo_sim_picture.h"
#include "platform/winerror.h"

extern "C" BOOL tavo_sim_SaveBitmapPng(HBITMAP, const char*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
