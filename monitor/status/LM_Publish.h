// Spooler publication as the port writer calls it.
#pragma once
#include "monitor/core/LM_Monitor.h"

// Brings the spooler's queue up to date with the printer; finish asks to
// finish the jobs the printer reported done. FALSE when nothing was done.
BOOL LM_UpdateQueue(LM_PortContext* context, BOOL finish);
