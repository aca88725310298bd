// The stamp settings of a set of document settings and their stored form
// (StampRecord of the user's stamp store), and the check that reconciles a
// saved set's stamp with the stored stamp of the same name after the set
// was applied.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "driver/common/stamp_Stamps.h"
#include "platform/wintypes.h"

// Resource texts of the check: the stored stamp differs (OK stores the
// set's, Cancel takes the stored one), a new name is stored, a name that
// cannot be stored switches the stamp off.
#define UI_IDS_STAMP_DIFFERS 429
#define UI_IDS_STAMP_STORED 430
#define UI_IDS_STAMP_OFF 431

// Where the check works: the owner of its messages, the printer whose
// user stamps are meant, its database and the settings of the set.
struct UI_StampContext {
  HWND owner;
  HANDLE printer;
  DddDatabase* db;
  DrvDevmode* dm;
  DrvPrinterData* pd;
};

// The nine stamp settings (297, 299, 301, 1287, 302, 303, 1288, 300, 304,
// read in this order) in a zeroed record. 0 when one cannot be read.
BOOL UI_StampRecordFromSettings(const UI_StampContext* ctx, StampRecord* out);

enum : INT {
  UI_STAMPLOAD_MODE_OFF = 0,      // the default stamp with name and text empty: no stamp
  UI_STAMPLOAD_MODE_USER = 1,     // the user stamp of that name
  UI_STAMPLOAD_MODE_BUILTIN = 2,  // the built-in stamp of that name, else the default stamp
};
// Writes a stamp's nine fields into the settings. 0 written, -1 a write
// failed, -3 no such stamp.
INT UI_StampLoadIntoSettings(const UI_StampContext* ctx, LPCWSTR name, INT mode);

// The check: 1 when the set has no stamp, its stamp is the stored one, or
// the user settled the difference; 0 when a store call failed or the
// message was not answered (the settings keep the set's stamp). A setting
// that cannot be read ends it with 1 and changes nothing.
BOOL UI_StampCheckSettings(const UI_StampContext* ctx);
