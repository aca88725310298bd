// Placeholder until the spooler publication (LM_Publish, with the status
// derivation) lands: the queue is not updated.
#include "monitor/status/LM_Publish.h"

#include "platform/winerror.h"

BOOL LM_UpdateQueue(LM_PortContext*, BOOL) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
