// Stored pages: the journal window of a batch of pages kept for later,
// each page's record, and the structural records (page start, show page,
// end page, axis) that stand in for direct calls while a page is recorded.
#include <cstring>

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Classify.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/gd_Store.h"

namespace {

// True only when all the bits asked for are set, so a mask such as STORE_BATCH | STORE_PAGE_OPEN |
// STORE_SHOW fails if one of them is missing.
bool has(const DrvPDEV* pdev, INT bits) { return (pdev->sheet.storeState & bits) == bits; }

}  // namespace

INT store_BeginBatch(DrvPDEV* pdev, WORD firstPage, WORD capacity) {
  DrvSheetState& s = pdev->sheet;
  // Batches do not nest: the state has to be 0, which store_EndBatch restores.
  if (!job_PageBegun(pdev) || s.storeState != 0 || pdev->channel == nullptr) return -1;
  s.storeState = STORE_BATCH;
  s.firstStored = static_cast<SHORT>(firstPage);
  s.storedCount = 0;
  if (chn_BeginJournal(pdev->channel, firstPage, sizeof(JnlPageRecord), capacity) != 0) {
    s.storeState = 0;
    return -1;
  }
  return 0;
}

INT store_BeginPage(DrvPDEV* pdev, WORD page, INT colourWord, INT bits) {
  DrvSheetState& s = pdev->sheet;
  // The state must equal STORE_BATCH exactly, so no page is open. The mask 0x3E admits the five
  // option bits and refuses 0x1 and 0x8000, which are set only here and in store_BeginBatch.
  if (s.storeState != STORE_BATCH || bits == 0 || (bits & ~0x3E) != 0) return -1;
  // Pages are stored in unbroken order: with firstStored 5 and two pages stored, only page 7 is
  // accepted. The cast undoes the signed storage, so a first page of 40000 still compares equal.
  if (page != static_cast<WORD>(s.firstStored + s.storedCount)) return -1;
  s.storeState = bits | STORE_BATCH | STORE_PAGE_OPEN;
  INT r = 0;
  // A bad colour word is reported but does not stop the page from opening; store_EndPage is still
  // needed to clear the open bit.
  if (colourWord >= 0 && colourWord <= 2) s.colourWord = colourWord;
  else r = -1;
  clr_ResetDetection(pdev);
  if (chn_BeginPage(pdev->channel, page) != 0) r = -1;
  return r;
}

INT store_WriteRecord(DrvPDEV* pdev, const DrvPaperGeometry* geometry, INT landscape, WORD page) {
  JnlPageRecord rec{};
  // The record is read before it is changed, because store_EndPage fills the colour word and
  // detection of the same record.
  if (chn_GetPageRecord(pdev->channel, page, sizeof rec, &rec) != 0) return -1;
  rec.geometry = *geometry;
  rec.landscape = landscape;
  return chn_PutPageRecord(pdev->channel, page, sizeof rec, &rec);
}

INT store_ReadRecord(DrvPDEV* pdev, DrvPaperGeometry* geometry, INT* landscape, WORD page) {
  JnlPageRecord rec{};
  if (chn_GetPageRecord(pdev->channel, page, sizeof rec, &rec) != 0) return -1;
  *geometry = rec.geometry;
  *landscape = rec.landscape;
  return 0;
}

INT store_EndPage(DrvPDEV* pdev, WORD page) {
  DrvSheetState& s = pdev->sheet;
  if (s.storeState < STORE_BATCH || s.storeState > (STORE_BATCH | 0x3F) || !has(pdev, STORE_BATCH | STORE_PAGE_OPEN))
    return -1;
  JnlPageRecord rec{};
  // Reading first keeps the geometry from store_WriteRecord. Results are gathered in r, so the
  // journal page is ended and the state reset even after an error.
  INT r = chn_GetPageRecord(pdev->channel, page, sizeof rec, &rec);
  rec.colourWord = s.colourWord;
  std::memcpy(rec.detection, &s.detection, sizeof rec.detection);
  r |= chn_PutPageRecord(pdev->channel, page, sizeof rec, &rec);
  r |= chn_EndPage(pdev->channel);
  // Drops the open bit and the options, for example 0x803D to 0x8000, the value store_BeginPage
  // requires.
  s.storeState &= ~0x3F;
  ++s.storedCount;
  return r == 0 ? 0 : -1;
}

INT store_ClosePage(DrvPDEV* pdev, WORD page) {
  return has(pdev, STORE_BATCH | STORE_PAGE_OPEN) ? store_EndPage(pdev, page) : 0;
}

INT store_EndBatch(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  if (!has(pdev, STORE_BATCH)) return 0;
  // A page still open refuses the end and leaves the batch as it was.
  if (has(pdev, STORE_PAGE_OPEN)) return -1;
  const INT r = chn_EndJournal(pdev->channel);
  s.storeState = 0;
  return r;
}

INT page_SetAxis(DrvPDEV* pdev, const FLOAT m[6]) {
  if ((pdev->sheet.jobFlags & (JOB_BEGUN | JOB_FIRST_PAGE | JOB_SIDE_BEGUN)) !=
      (JOB_BEGUN | JOB_FIRST_PAGE | JOB_SIDE_BEGUN))
    return -1;
  if (has(pdev, STORE_BATCH | STORE_PAGE_OPEN | STORE_AXIS)) {
    // The 24 bytes are the six FLOATs of the matrix.
    if (chn_AddRecord(pdev->channel, JNL_REC_AXIS, 24, m) != 0) return -1;
    return af_NoteAxis(pdev->attrFilter, m);
  }
  return af_SetAxis(pdev->attrFilter, m);
}

INT page_Show(DrvPDEV* pdev) {
  if (has(pdev, STORE_BATCH | STORE_PAGE_OPEN | STORE_SHOW))
    return chn_AddRecord(pdev->channel, JNL_REC_SHOW, 0, nullptr);
  return af_ShowPage(pdev->attrFilter);
}

INT page_EndCmd(DrvPDEV* pdev) {
  if (has(pdev, STORE_BATCH | STORE_PAGE_OPEN | STORE_END))
    return chn_AddRecord(pdev->channel, JNL_REC_END, 0, nullptr);
  return af_EndPage(pdev->attrFilter);
}

BOOL page_StartIsRecorded(const DrvPDEV* pdev) { return has(pdev, STORE_BATCH | STORE_PAGE_OPEN | STORE_START); }

INT page_StartRecord(DrvPDEV* pdev, BYTE colourClass, BYTE trayCode, BYTE paperKind, const FLOAT sizeMm[2]) {
  // Fixed layout: codes at 0 to 2, size at 4, geometry at 12 to 43, tray at 44, blank word at 48,
  // side at 52. Zero filling gives the gaps at 3, 46 and 54 a definite value.
  BYTE body[56] = {};
  body[0] = colourClass;
  body[1] = trayCode;
  body[2] = paperKind;
  std::memcpy(body + 4, sizeMm, 8);
  std::memcpy(body + 12, &pdev->pageSetup.device, sizeof(DrvPaperGeometry));
  std::memcpy(body + 44, &pdev->sheet.trayLooked, 2);
  std::memcpy(body + 48, &pdev->sheet.blankWord, 4);
  std::memcpy(body + 52, &pdev->sheet.side, 2);
  return chn_AddRecord(pdev->channel, JNL_REC_PAGE_START, sizeof body, body);
}
