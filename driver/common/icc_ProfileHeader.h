// The check of a colour profile a user or the database names, before it
// is used: its 132-byte ICC header.
#pragma once

#include "platform/wintypes.h"

// 0 usable; -1 no path; -2 cannot open; -3 fewer than 132 bytes; -4 close
// failed; -5 no "acsp"; -6 colour space not "RGB " or class neither "mntr"
// nor "scnr"; -7 connection space neither "XYZ " nor "Lab ".
INT icc_CheckProfileHeader(LPCSTR path);
