// Pictures of what the simulated system shows: a bitmap, or a top-level
// window with everything in it, written as an 8-bit RGB PNG file.
#pragma once
#include "platform/wingdi.h"
#include "platform/wintypes.h"

extern "C" {
// Writes the bitmap's pixels (any depth) to path, through a temporary file
// beside it renamed into place, so a failed write leaves no half file.
// FALSE (last error set) for an unknown bitmap or a file that cannot be
// written.
WINAPI_EXPORT BOOL tavo_sim_SaveBitmapPng(HBITMAP bitmap, const char* path);
}
