#include "driver/graphics/gd_Deferred.h"

#include "driver/graphics/gd_Classify.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Replay.h"
#include "driver/graphics/gd_Store.h"

namespace {

bool defers(const DrvJobLayout& l) { return l.colourMode == 0 || l.detectColour; }

bool storeHas(const DrvPDEV* pdev, INT bits) { return (pdev->sheet.storeState & bits) == bits; }

}  // namespace

INT store_BeginDeferredPage(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if (!defers(l) || l.poster || l.booklet || (s.storeState & STORE_PAGE_OPEN) != 0) return 0;
  // Pages kept for the driver's copies stay whole; the others are played
  // as soon as their colour is known.
  if ((s.storeState & STORE_BATCH) == 0 && store_BeginBatch(pdev, s.sides, l.storePerCopy ? 80 : 1) != 0) return -1;
  const WORD page = static_cast<WORD>(s.firstStored + s.storedCount);
  const INT word = s.colourWord >= 0 && s.colourWord <= 2 ? s.colourWord : 0;
  const INT bits = l.storePerCopy ? STORE_KEEP_WHOLE | STORE_START : STORE_START;
  INT r = store_BeginPage(pdev, page, word, bits);
  r |= store_WriteRecord(pdev, &pdev->pageSetup.page, static_cast<INT>(pdev->pageSetup.landscape), page);
  return r;
}

INT store_ReplayDeferred(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  if (!storeHas(pdev, STORE_BATCH | STORE_PAGE_OPEN) || s.storedCount != 0) return -1;
  const WORD page = static_cast<WORD>(s.firstStored);
  INT r = store_EndPage(pdev, page);
  if (r == 0)
    r = jnl_ReplayStoredPage(pdev, page, RPL_START, nullptr, RPL_NO_PAGE, pdev->layout.colourMode, -1);
  // The batch goes also when the replay failed: the page is not played twice.
  if (store_EndBatch(pdev) != 0) r = -1;
  return r;
}

INT store_CheckDeferred(DrvPDEV* pdev) {
  const DrvSheetState& s = pdev->sheet;
  if (!storeHas(pdev, STORE_BATCH | STORE_PAGE_OPEN) || storeHas(pdev, STORE_KEEP_WHOLE)) return 0;
  // Colours still being counted keep the page recorded to its end.
  if (s.colourWord == 0 || s.detection.active) return 0;
  return store_ReplayDeferred(pdev);
}

INT store_FlushDeferred(DrvPDEV* pdev) {
  if (pdev->layout.colourMode != 0) return -1;
  if (!storeHas(pdev, STORE_BATCH | STORE_PAGE_OPEN) || storeHas(pdev, STORE_KEEP_WHOLE)) return 0;
  if (pdev->sheet.colourWord == 0) page_SetColourMode(pdev, 1);
  return store_ReplayDeferred(pdev);
}
