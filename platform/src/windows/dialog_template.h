// Internal: a dialog template read into plain records.
#pragma once
#include <string>
#include <vector>

#include "platform/winuser.h"

namespace tavo::win {

struct DialogItemSpec {
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  DWORD id = 0;
  std::u16string className;
  WORD classOrdinal = 0;  // 0x80..0x85 when the class is given by ordinal
  std::u16string title;
  WORD titleOrdinal = 0;
  bool titleIsOrdinal = false;  // a resource id (icons and bitmaps of statics)
  const BYTE* extra = nullptr;  // the creation data with its leading size word
};

struct DialogSpec {
  bool extended = false;
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  WORD count = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::u16string className;
  WORD classOrdinal = 0;
  std::u16string title;
  bool hasFont = false;
  WORD points = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charset = 0;
  std::u16string face;
  std::vector<DialogItemSpec> items;
};

// False when the template does not fit in `size` bytes (truncated, or a
// count that runs past the end).
bool ParseDialogTemplate(const void* tmpl, size_t size, DialogSpec* out);

// Bytes readable from a template pointer: to the end of its resource, of
// its global or process-heap block; unbounded for other memory.
size_t TemplateLimit(const void* p);

// Makes the dialog of a template (modal: the state says so before
// WM_INITDIALOG); null with the last error on failure.
// asPage: a property-sheet page, made a hidden child control of the sheet
// whatever the template's frame styles say.
HWND CreateDialogFromTemplate(HINSTANCE instance, const void* tmpl, HWND parent, DLGPROC proc, LPARAM param,
                              bool ansiProc, bool modal, bool asPage = false);

// Base units of a dialog font (face, points); the system font's 8 x 16 when
// it cannot be measured.
void DialogFontBaseUnits(const std::u16string& face, int points, int* bx, int* by);

}  // namespace tavo::win
