#include "driver/ui/UI_Session.h"

// Placeholder of the property-sheet session: it needs the window layer's
// property sheets and the dialog registry, and answers failure until then.
LONG_PTR UI_SheetCallback(PROPSHEETUI_INFO*, LPARAM, INT) { return -1; }
