/*
 * Makes the page units' tabs and the prompt dialog's procedure known; the three registrations run
 * before their results are joined, so one failure does not keep the others from registering.
 */
#include "driver/ui/UI_PageUnits.h"

#include "driver/ui/events/UI_DocEvents.h"
#include "driver/ui/pages/UI_AccountTab.h"
#include "driver/ui/pages/UI_ColourTab.h"
#include "driver/ui/pages/UI_DeviceOptionsTab.h"
#include "driver/ui/pages/UI_PromptDialog.h"

BOOL UI_RegisterPageUnits() {
  const BOOL account = UI_AccountTabsRegister();
  const BOOL options = UI_DevTab2Register();
  const BOOL colour = UI_ColourTabRegister();
  UI_SetPromptDialogProc(UI_PromptDlgProc);
  return account && options && colour;
}

void UI_UnregisterPageUnits() {
  UI_AccountTabsUnregister();
  UI_DevTab2Unregister();
  UI_ColourTabUnregister();
  UI_SetPromptDialogProc(nullptr);
}
