// The printer's forms related to the database's papers, and the printer's
// DrvPrinterData block ("PrinterData", 5,312 bytes in the chunked store):
// loaded in the current version with its per-user items reconciled with the
// user's record and the policy applied, and written back.
//
// Forms are numbered from 1 in EnumFormsW level-1 order.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "platform/winspool_data.h"

enum : INT {
  FORMS_OK = 1,
  FORMS_BEYOND_COUNT = 2,
  FORMS_NONE = 3,      // no forms or the enumeration failed
  FORMS_BAD_ARG = 10,  // or out of memory
};

// The printer's forms (GlobalFree *forms). Status as above.
INT forms_EnumForms(HANDLE printer, FORM_INFO_1W** forms, DWORD* needed, DWORD* count);
// Form n exists and is built in.
BOOL forms_IsBuiltin(HANDLE printer, DWORD n);
// New copy of form n's name (GlobalFree) into *name.
INT forms_ReadFormName(HANDLE printer, DWORD n, LPWSTR* name);
// New copy of form n's name, or null.
LPWSTR forms_GetName(HANDLE printer, DWORD n);
// Paper codes and form numbers coincide for built-in papers.
WORD forms_PaperToFormIndex(WORD paperCode);
// The database (db, or the printer's own when null) lists the paper code
// among the options of item 8.
BOOL forms_IsPaperListed(HANDLE printer, WORD paperCode, DddDatabase* db);
// Paper code standing for form n: n itself for a listed built-in form, else
// the option of item 8 whose paper record has the form's name. db may be
// null (the printer's database is opened).
INT forms_ResolvePaperCode(HANDLE printer, DWORD n, WORD* paperCode, DddDatabase* db);

// The per-user items travel through the per-user store (ureg_UserStore.h,
// usi_UserSettingInfo.h; the user's record is kind 0), older blocks through
// prndata_Upgrade (devmode_Convert.h).

// Fills dst (5,312 bytes) with the printer's block in the current version,
// or with the defaults ("DummyName") when none can be read or converted;
// then the database's enforced policy. FALSE only when the defaults fail.
BOOL prndata_Load(HANDLE printer, DrvPrinterData* dst, DddDatabase* db);
// Marks the user-mode driver; with rebuild: stores the block as
// "PrinterData" with the per-user defaults in place of the user's items,
// the caller's block keeping the user's values. FALSE when not rebuilding
// or when storing fails (the stored block then is the old one).
BOOL prndata_Refresh(HANDLE printer, DrvPrinterData* pd, BOOL rebuild);
// A hook of the user interface that does nothing.
INT drv_NoOpHook(HANDLE printer, LPCWSTR text);
