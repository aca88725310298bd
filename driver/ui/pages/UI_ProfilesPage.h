// The colour profiles page (dialog 27, template 507): the check of a
// colour profile the user picks or the settings name.
#pragma once

#include "platform/wintypes.h"

// 1 when the file at path is an RGB display or scanner profile with an
// XYZ or Lab connection space; else 0, after telling the user in a warning
// (caption 265): string 381 and the file name when the file cannot be
// opened, string 388 for any other failure. Strings come from module (null:
// the resource file).
INT UI_ProfileCheckFile(HWND owner, HMODULE module, LPCWSTR path);
