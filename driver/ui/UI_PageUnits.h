// The page units whose dialogs the sheets show: each makes its tabs and
// dialogs known to the dialog registry when the library is loaded, and
// forgets them when it is unloaded.
#pragma once

#include "platform/wintypes.h"

// Registers every page unit's dialogs; FALSE when one could not be (the
// others stay registered: a sheet without one of its tabs is not shown).
BOOL UI_RegisterPageUnits();
void UI_UnregisterPageUnits();
