// The sheet manager's replay of the per-copy batch: copies made by the
// driver, reverse order and the two passes of manual duplex.
#include <cstring>

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Imposition.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/gd_Replay.h"
#include "driver/graphics/gd_Store.h"

namespace {

enum : INT { PASS_FIRST = 0x1, PASS_SECOND = 0x2, PASS_COUNT = 0x4 };

INT replayWhole(DrvPDEV* pdev, WORD page) {
  if (pdev->layout.poster) return poster_ReplayPage(pdev, page);
  return jnl_ReplayStoredPage(pdev, page, RPL_START, nullptr, RPL_NO_PAGE, pdev->layout.colourMode, -1);
}

// A blank back for a cover sheet on devices before stream version 1.9.3,
// so the cover keeps a whole duplex sheet.
INT coverBack(DrvPDEV* pdev) {
  if (job_StreamVersionAtLeast(pdev, 0x1010903) || !sheet_NeedsBlankBack(pdev, 2)) return 0;
  return sheet_Blank(pdev, pdev->layout.coverTray);
}

INT separator(DrvPDEV* pdev) {
  INT r = sheet_ResetFilter(pdev, FALSE);
  r |= sheet_Blank(pdev, pdev->layout.separatorTray);
  return r;
}

}  // namespace

INT store_BeginCopyPage(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if (!l.storePerCopy || l.booklet || l.poster) return 0;
  if ((s.storeState & STORE_BATCH) == 0 && store_BeginBatch(pdev, s.sides, 80) != 0) return -1;
  const WORD page = static_cast<WORD>(s.firstStored + s.storedCount);
  const INT word = s.colourWord >= 0 && s.colourWord <= 2 ? s.colourWord : 0;
  INT r = store_BeginPage(pdev, page, word, STORE_KEEP_WHOLE | STORE_START);
  r |= store_WriteRecord(pdev, &pdev->pageSetup.page, static_cast<INT>(pdev->pageSetup.landscape), page);
  return r;
}

INT store_BeginPosterPage(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if (!l.poster || l.pagesPerSheet != 1 || (s.storeState & STORE_PAGE_OPEN) != 0) return 0;
  if ((s.storeState & STORE_BATCH) == 0 && store_BeginBatch(pdev, s.sides, l.storePerCopy ? 80 : 1) != 0) return -1;
  const WORD page = static_cast<WORD>(s.firstStored + s.storedCount);
  const INT word = s.colourWord >= 0 && s.colourWord <= 2 ? s.colourWord : 0;
  INT r = store_BeginPage(pdev, page, word, STORE_KEEP_WHOLE | STORE_START | STORE_AXIS);
  r |= store_WriteRecord(pdev, &pdev->pageSetup.page, static_cast<INT>(pdev->pageSetup.landscape), page);
  return r;
}

INT poster_ReplayPage(DrvPDEV* pdev, WORD page) {
  DrvPageSetup setup = pdev->pageSetup;
  INT landscape = 0;
  if (store_ReadRecord(pdev, &setup.page, &landscape, page) != 0) return -1;
  setup.landscape = static_cast<DWORD>(landscape);
  ImpPosterTiles tiles{};
  const SHORT n = pdev->layout.posterColumns;
  if (imp_PosterTileSetup(&setup, n, n, &tiles) != 0) return -1;
  const INT count = n * n;
  INT r = 0;
  for (INT k = 0; k < count; ++k) {
    const INT tile = pdev->layout.reverseOrder ? count - 1 - k : k;
    FLOAT m[6];
    if (imp_PosterTilePlacement(&tiles, tile, m) != 0) {
      r = -1;
      continue;
    }
    r |= jnl_ReplayStoredPage(pdev, page, RPL_START | RPL_AXIS, m, RPL_NO_PAGE, pdev->layout.colourMode, -1);
  }
  if (af_ResetCache(pdev->attrFilter) != 0) r = -1;
  return r;
}

INT poster_PageEnd(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const WORD page = static_cast<WORD>(s.firstStored + s.storedCount);
  INT r = store_ClosePage(pdev, page);
  r |= poster_ReplayPage(pdev, page);
  r |= store_EndBatch(pdev);
  return r;
}

INT job_ReplayManualDuplex(WORD first, WORD last, DrvPDEV* pdev, INT flags) {
  DrvSheetState& s = pdev->sheet;
  if (s.passFlags & PASS_COUNT) {
    s.firstPassSheets = static_cast<SHORT>(s.firstPassSheets + s.storedCount);
    return 0;
  }
  (void)flags;
  const INT a = s.storedCount / 2;
  INT r = 0;
  if (s.passFlags & PASS_FIRST) {
    // The backs, from the last unless the tray feeds them face down (tray 4).
    const bool tray4 = pdev->pageSetup.source == 4;
    for (INT n = first; n < a; ++n) r |= replayWhole(pdev, static_cast<WORD>(tray4 ? 2 * n + 1 : last - 2 * n));
  } else if (s.passFlags & PASS_SECOND) {
    const INT count = last - a + 1;
    for (INT k = 0; k < count; ++k) r |= replayWhole(pdev, static_cast<WORD>(first + 2 * k));
  }
  return r;
}

INT job_ReplayInOrder(DrvPDEV* pdev) {
  const DrvSheetState& s = pdev->sheet;
  if (s.storedCount == 0) return 0;
  const WORD first = static_cast<WORD>(s.firstStored);
  const WORD last = static_cast<WORD>(s.firstStored + s.storedCount - 1);
  if (pdev->layout.manualDuplex) return job_ReplayManualDuplex(first, last, pdev, 0);
  INT r = 0;
  if (pdev->layout.reverseOrder) {
    for (INT p = last; p >= first; --p) r |= replayWhole(pdev, static_cast<WORD>(p));
  } else {
    for (INT p = first; p <= last; ++p) r |= replayWhole(pdev, static_cast<WORD>(p));
  }
  return r;
}

INT job_ReplayCopies(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if ((s.storeState & STORE_BATCH) == 0) return -1;
  const INT copies = l.driverCollate && l.copies > 1 ? l.copies : 1;
  const INT passes = l.manualDuplex ? 2 : 1;
  const DWORD previous = af_SetCacheEnabled(pdev->attrFilter, 0);
  INT r = 0;
  for (INT pass = 0; pass < passes; ++pass) {
    s.passFlags = (s.passFlags & ~(PASS_FIRST | PASS_SECOND)) | (pass == 0 ? PASS_FIRST : PASS_SECOND);
    for (INT copy = 0; copy < copies; ++copy) {
      if (l.reverseOrder) {
        if (l.separatorSheets) r |= separator(pdev) | coverBack(pdev);
      } else if (l.coverMode == 2) {
        r |= sheet_Blank(pdev, l.coverTray) | coverBack(pdev);
      }
      r |= job_ReplayInOrder(pdev);
      if (l.reverseOrder) {
        if (l.coverMode == 2) r |= sheet_Blank(pdev, l.coverTray) | coverBack(pdev);
      } else if (l.separatorSheets) {
        r |= separator(pdev);
      }
    }
  }
  s.passFlags &= ~(PASS_FIRST | PASS_SECOND);
  af_SetCacheEnabled(pdev->attrFilter, previous);
  return r;
}

INT job_CountFirstPass(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if (!l.manualDuplex) return 0;
  s.passFlags = PASS_COUNT;
  s.firstPassSheets = 0;
  const INT r = job_ReplayInOrder(pdev);
  const INT copies = l.driverCollate && l.copies > 1 ? l.copies : 1;
  s.firstPassSheets = static_cast<SHORT>(copies * (s.firstPassSheets / 2));
  s.passFlags = 0;
  return r;
}
