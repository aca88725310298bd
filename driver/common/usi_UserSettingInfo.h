// Packing of the user-setting-information block (UserSettingInfo) from and
// into a printer-data block, and its defaults.
#pragma once

#include "driver/common/drv_Devmode.h"
#include "driver/common/drv_UserSettingInfo.h"

// Clears *out, sets version 3 and the section sizes 354 / 548, reads every
// item of the header and both sections from pd and puts the model name of
// the printer's database (may be missing: empty) at offset 8. FALSE when an
// item cannot be read.
BOOL usi_FromPrinterData(HANDLE printer, DrvPrinterData* pd, UserSettingInfo* out);
// Writes the sections back into pd: part 1 only section 2, parts 2 and 3
// only section 1, any other part both. FALSE at the first failed write
// (pd then keeps what it held before the call).
BOOL usi_ToPrinterData(HANDLE printer, DrvPrinterData* pd, const UserSettingInfo* record, INT part);
// Empty texts except 5150 and 5174 (resource string 5052, at most 33
// characters); 5165, 5178, 5146, 5183 zero; 5169, 5171, 5173 one.
BOOL ureg_DefaultUserSettingInfo(HANDLE printer, UserSettingInfo* record);
