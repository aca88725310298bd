// A sheet's session over a test printer, as the sheet's start makes it: the
// state (the printer, its database, changes allowed, the dialog table of the
// refs) and one instance holding the database's defaults. Shared by the
// framework's, the pages' and the device tabs' fixtures.
#pragma once

#include <gtest/gtest.h>

#include "driver/common/ddd_Access.h"
#include "driver/common/item_Defaults.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/controls/UI_TrayTooltips.h"
#include "platform/winmem.h"

namespace ui_test {

// Fails the test (fatally) when a part cannot be made; what was made is
// left in *state and *instance for CloseSession.
inline void OpenSession(HANDLE printer, const char16_t* printerName, const UI_DialogRef* const* refs, INT count,
                        UI_SheetState** state, UI_SheetInstance** instance) {
  UI_SheetState* st = *state = static_cast<UI_SheetState*>(GlobalAlloc(GPTR, sizeof(UI_SheetState)));
  ASSERT_NE(nullptr, st);
  st->printer = printer;
  st->db = ddd_Open(printer);
  ASSERT_NE(nullptr, st->db);
  st->changesAllowed = 1;
  st->dialogTable = UI_DialogTableCreate(refs, count);
  ASSERT_NE(nullptr, st->dialogTable);
  UI_SettingsSet set{};
  ASSERT_TRUE(UI_SettingsSetInit(&set));
  const bool defaults = item_SetAllDefaults(st->db, set.dm, set.pd, printerName) != FALSE;
  if (defaults) *instance = UI_InstanceCreate(nullptr, st, &set, nullptr);
  UI_SettingsSetFree(&set);
  ASSERT_TRUE(defaults);
  ASSERT_NE(nullptr, *instance);
}

inline void CloseSession(UI_SheetState** state, UI_SheetInstance** instance) {
  if (*instance) UI_InstanceDestroy(instance);
  if (UI_SheetState* st = *state) {
    UI_DialogTableFree(st->dialogTable);
    UI_TrayTooltipsFree(st);
    if (st->db) ddd_Close(st->db);
    GlobalFree(st);
    *state = nullptr;
  }
}

}  // namespace ui_test
