// The fonts the font options offer: the installed TrueType families and the
// device fonts of the database, and the font that a font option's face
// stands for.
#pragma once

#include "driver/common/UI_SheetState.h"
#include "driver/common/ddd_Access.h"
#include "driver/ui/UI_FontList.h"

#define UI_DEVICE_FONT_CHARS 32  // one device-font name slot
#define UI_IDS_DEFAULT_FACE 735  // the face used when the option's is unknown

// Kinds of the font found for an option.
enum : INT {
  UI_FONTKIND_NONE = 0,
  UI_FONTKIND_INSTALLED = 1,  // the option's face is installed
  UI_FONTKIND_DEFAULT = 2,    // unknown face: the default face stands in
  UI_FONTKIND_DEVICE = 3,     // a device font: its TrueType stand-in
  UI_FONTKIND_FALLBACK = 4,   // the stand-in is missing: the default face
};

// The installed TrueType families (enumerated on the desktop's context) and
// the database's device-font names (type-11 records in order, a name equal
// to the one before skipped) in list->names: 32-character slots, an empty
// slot after the last. Null on any failure (nothing kept); UI_FontListFree.
UI_FontList* UI_BuildFontList(DddDatabase* db);
// The number of device-font names of a list.
INT UI_FontListDeviceCount(const UI_FontList* list);
// The LOGFONTW (of the state's font array) that font option `option` of the
// dialog's current settings stands for, with its kind, and for a device
// font its character set (200 counts as 0) and pitch and family from its
// font data (left alone without data). Null with
// kind UI_FONTKIND_NONE when none.
const LOGFONTW* UI_FindFontForOption(HWND dialog, const UI_SheetState* state, WORD option, INT* kind, BYTE* charset,
                                     BYTE* pitchAndFamily);
