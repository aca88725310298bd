// Background snapshots of the picture controls: one record per control,
// holding a copy of what the dialog painted behind it, which the pictures
// drawn over background code 0 start from.
#pragma once

#include "platform/wintypes.h"
#include "platform/wingdi.h"

struct UI_PictureRecord {
  INT controlId;    // the picture control
  HDC memoryDc;     // holds the snapshot
  HBITMAP bitmap;   // the snapshot, of the control's client size
  INT requested;    // 1: the next UI_InvalidatePicture renews the background through the dialog
  INT stale;        // 1: a renewal was issued; the next erase brings the fresh background
};

// Appends a record for the control (its id; its dialog is its parent). 1,
// 0 for a missing argument or no memory. The record owns dc and bitmap.
INT UI_RegisterPictureControl(HWND control, HDC memoryDc, HBITMAP bitmap, INT requested, INT stale);
// The record of the control in its dialog, null when none.
UI_PictureRecord* UI_FindPictureControl(HWND control);
// Removes the first record of the control id in the dialog, deleting its
// DC and bitmap.
void UI_UnregisterPictureControl(HWND dialog, INT controlId);
// Removes every record of the dialog (when the dialog goes away).
void UI_UnregisterPictureControls(HWND dialog);
