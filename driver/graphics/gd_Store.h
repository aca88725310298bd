// Stored pages in the page journal and the structural records of a
// recorded page.
#pragma once

#include "driver/graphics/gd_Types.h"

// storeState bits.
enum : INT {
  STORE_BATCH = 0x8000,
  STORE_PAGE_OPEN = 0x1,
  STORE_KEEP_WHOLE = 0x2,
  STORE_START = 0x4,
  STORE_SHOW = 0x8,
  STORE_END = 0x10,
  STORE_AXIS = 0x20,
};

// Kinds of the structural records.
enum : SHORT { JNL_REC_PAGE_START = 0, JNL_REC_SHOW = 1, JNL_REC_END = 2, JNL_REC_AXIS = 3 };

struct JnlPageRecord {
  DrvPaperGeometry geometry;
  INT landscape;
  BYTE detection[76];  // the page's DrvColorUsage
  INT colourWord;
};
static_assert(sizeof(JnlPageRecord) == 116);

INT store_BeginBatch(DrvPDEV* pdev, WORD firstPage, WORD capacity);
INT store_BeginPage(DrvPDEV* pdev, WORD page, INT colourWord, INT bits);
INT store_WriteRecord(DrvPDEV* pdev, const DrvPaperGeometry* geometry, INT landscape, WORD page);
INT store_ReadRecord(DrvPDEV* pdev, DrvPaperGeometry* geometry, INT* landscape, WORD page);
INT store_EndPage(DrvPDEV* pdev, WORD page);
INT store_ClosePage(DrvPDEV* pdev, WORD page);
INT store_EndBatch(DrvPDEV* pdev);

// Structure calls of the page flow: a record while a stored page asks for
// it, else the direct call through the attribute filter.
INT page_SetAxis(DrvPDEV* pdev, const FLOAT m[6]);
INT page_Show(DrvPDEV* pdev);
INT page_EndCmd(DrvPDEV* pdev);
BOOL page_StartIsRecorded(const DrvPDEV* pdev);
// The 56-byte page-start record of the page blocks just built.
INT page_StartRecord(DrvPDEV* pdev, BYTE colourClass, BYTE trayCode, BYTE paperKind, const FLOAT sizeMm[2]);
