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

extern "C" {
// Paints the top-level window and every visible window in it, parents
// before children, onto its surface (each erased with WM_ERASEBKGND, the
// dialog background where nothing erased it, then WM_PAINT), and writes
// the surface to path as tavo_sim_SaveBitmapPng does. FALSE for an unknown
// window or a failed write.
WINAPI_EXPORT BOOL tavo_sim_SaveWindowPng(HWND window, const char* path);
// The same picture as a new 32 bpp bitmap the caller deletes; null for an
// unknown window.
WINAPI_EXPORT HBITMAP tavo_sim_PictureOfWindow(HWND window);
}
