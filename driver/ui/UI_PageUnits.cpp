#include "driver/ui/UI_PageUnits.h"

#include "driver/ui/pages/UI_AccountTab.h"
#include "driver/ui/pages/UI_DeviceOptionsTab.h"

BOOL UI_RegisterPageUnits() {
  const BOOL account = UI_AccountTabsRegister();
  const BOOL options = UI_DevTab2Register();
  return account && options;
}

void UI_UnregisterPageUnits() {
  UI_AccountTabsUnregister();
  UI_DevTab2Unregister();
}
