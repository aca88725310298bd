// Replaced by the library's exports.
#include "platform/wintypes.h"
TAVO_EXPORT int ZB_Placeholder() { return 0; }
