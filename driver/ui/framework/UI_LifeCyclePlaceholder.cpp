// Placeholders of the page and dialog life cycle, the owner-drawn rows and
// the control kinds, which the slot tables and the dispatcher name. Each
// answers "not handled" (1) or has no handler, so a dialog dispatches and
// falls through to the system's default handling. The control-kind and
// life-cycle units replace this file (delete it when they land).
#include "driver/ui/framework/UI_Dispatch.h"

#define UI_NOT_HANDLED_SLOT(name) \
  INT_PTR name(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*) { return 1; }
UI_NOT_HANDLED_SLOT(UI_SlotInitPage)
UI_NOT_HANDLED_SLOT(UI_SlotInitSheetPage)
UI_NOT_HANDLED_SLOT(UI_SlotInitModal)
UI_NOT_HANDLED_SLOT(UI_SlotSetActive)
UI_NOT_HANDLED_SLOT(UI_SlotKillActive)
UI_NOT_HANDLED_SLOT(UI_SlotReset)
UI_NOT_HANDLED_SLOT(UI_SlotApply)
UI_NOT_HANDLED_SLOT(UI_SlotHelp)
UI_NOT_HANDLED_SLOT(UI_SlotMeasureItem)
UI_NOT_HANDLED_SLOT(UI_SlotEraseBackground)
UI_NOT_HANDLED_SLOT(UI_SlotShowDeferredWarning)
#undef UI_NOT_HANDLED_SLOT

UI_ControlHandler UI_GetKindHandler(WORD) { return nullptr; }
