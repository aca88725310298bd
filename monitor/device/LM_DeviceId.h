// The IEEE 1284 device-ID read as the port writer calls it.
#pragma once
#include "monitor/core/LM_Monitor.h"

// Reads the device ID and its status block into the context; FALSE when it
// could not be read.
BOOL LM_ReadDeviceId(LM_PortContext* context);
