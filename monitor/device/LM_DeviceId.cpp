// Placeholder until the device-ID reader (LM_DeviceId, with the status
// block) lands: the device ID cannot be read yet.
#include "monitor/device/LM_DeviceId.h"

#include "platform/winerror.h"

BOOL LM_ReadDeviceId(LM_PortContext*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
