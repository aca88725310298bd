// The sheet manager's side-start decisions: blank sheets inserted before
// chosen sheets, a change of tray or paper that ends the half-filled
// sheet, and the logical page's paper read again after a reset.
#include "driver/graphics/gd_Sheet.h"

#include <cstring>
#include <utility>

#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Replay.h"
#include "driver/graphics/gd_Store.h"
#include "platform/winmem.h"

namespace {

enum : INT { PASS_GIVEN_UP = 0x100 };

LONG S(DrvPDEV* pdev, WORD id) { return pdev_GetSettingLong(pdev, id); }

// A blank side of its own. Pages that are replayed per copy keep it among
// them, so every copy (and the reversed stack) has it in its place.
INT storedBlank(DrvPDEV* pdev, SHORT tray) {
  const DrvJobLayout& l = pdev->layout;
  if (!l.storePerCopy || l.booklet || l.poster) return sheet_Blank(pdev, tray);
  INT r = store_BeginCopyPage(pdev);
  const WORD page = static_cast<WORD>(pdev->sheet.firstStored + pdev->sheet.storedCount);
  r |= sheet_Blank(pdev, tray);
  r |= store_ClosePage(pdev, page);
  return r;
}

bool sameSize(const DrvPaperGeometry& a, const DrvPaperGeometry& b) {
  return a.paperCode == b.paperCode && a.width == b.width && a.height == b.height;
}

// The logical page's paper as the device feeds it: the page setup keeps a
// landscape page's geometry turned.
DrvPaperGeometry fedPaper(const DrvPageSetup& setup) {
  DrvPaperGeometry g = setup.page;
  if (setup.landscape) {
    std::swap(g.width, g.height);
    std::swap(g.printableWidth, g.printableHeight);
    std::swap(g.offsetX, g.offsetY);
  }
  return g;
}

}  // namespace

INT sheet_InsertSheets(DrvPDEV* pdev) {
  DrvJobLayout& l = pdev->layout;
  // A booklet's sheets are made from its stored pages at the end, as are a
  // poster's tiles replayed per copy; a blank side fed now would come out
  // before them (and before the job starts when the header waits).
  if (!l.insertSheets || l.booklet || (l.poster && l.storePerCopy)) return 0;
  INT r = 0;
  const WORD next = static_cast<WORD>(pdev->sheet.sheets + 1);
  for (WORD& before : l.insertBefore) {
    if (before == 0 || before != next) continue;
    r |= sheet_ResetFilter(pdev, FALSE);
    r |= storedBlank(pdev, l.insertTray);
    if (!job_StreamVersionAtLeast(pdev, 0x1010903) && sheet_NeedsBlankBack(pdev, 2))
      r |= storedBlank(pdev, l.insertTray);
    before = 0;
  }
  return r;
}

INT sheet_CheckPaperChange(DrvPDEV* pdev, BOOL* changedOut) {
  *changedOut = FALSE;
  DrvJobLayout& l = pdev->layout;
  DrvPageSetup& setup = pdev->pageSetup;
  if (pdev->sheet.cells != 0) return -1;
  if (l.samePaperAllPages || l.coverMode == 1) {
    SHORT tray = page_SelectSource(pdev);
    if (S(pdev, 4360) == 0 && tray == 7) tray = 4;
    if (tray != setup.source) *changedOut = TRUE;
    setup.source = tray;
  }
  const DrvPaperGeometry fed = fedPaper(setup);
  if (l.customPaper && !sameSize(fed, setup.device)) {
    *changedOut = TRUE;
    if (!pdev->sheet.customKind) {
      const INT fits = setup.device.fitsDevice;
      setup.device = fed;
      setup.device.fitsDevice = fits;
      // Sheets of another size cannot be paired by hand: both sides now go
      // through the device.
      if (l.manualDuplex) {
        l.manualDuplex = 0;
        pdev->sheet.passFlags |= PASS_GIVEN_UP;
      }
    }
  }
  return 0;
}

INT sheet_CoverBack(DrvPDEV* pdev) {
  if (job_StreamVersionAtLeast(pdev, 0x1010903) || !sheet_NeedsBlankBack(pdev, 2)) return 0;
  return sheet_Blank(pdev, pdev->layout.coverTray);
}

void page_ReadPaperAgain(DrvPDEV* pdev) {
  page_ReadPaperGeometry(pdev, &pdev->pageSetup.page, &pdev->sheet.customKind);
  if (pdev->layout.customPaper && pdev->sheet.customKind) page_ReadDevicePaper(pdev, &pdev->pageSetup.device);
}

INT sheet_CoverSheet(DrvPDEV* pdev) {
  // In this order: the back follows its cover.
  INT r = sheet_Blank(pdev, pdev->layout.coverTray);
  r |= sheet_CoverBack(pdev);
  return r;
}

BOOL sheet_ManualDuplexGivenUp(const DrvPDEV* pdev) { return (pdev->sheet.passFlags & PASS_GIVEN_UP) != 0; }

void job_MoveJobHeaders(DrvPDEV* from, DrvPDEV* to) {
  auto* h = static_cast<EscJobHeaders*>(from->jobHeaders);
  if (h == nullptr || to == from) return;
  // Each PDEV has a heap of its own: the block is copied into the new one.
  const SIZE_T data = SIZE_T{h->count} * (h->slotSize + 8);
  auto* kept = static_cast<EscJobHeaders*>(HeapAlloc(to->heap, 0, sizeof(EscJobHeaders) + data));
  if (kept != nullptr) {
    BYTE* copy = reinterpret_cast<BYTE*>(kept + 1);
    std::memcpy(copy, h->slots, data);
    kept->count = h->count;
    kept->slotSize = h->slotSize;
    kept->slots = copy;
    kept->bktpOffsets = reinterpret_cast<DWORD*>(copy + SIZE_T{h->count} * h->slotSize);
    kept->side2Offsets = kept->bktpOffsets + h->count;
    if (to->jobHeaders != nullptr) HeapFree(to->heap, 0, to->jobHeaders);
    to->jobHeaders = kept;
  }
  HeapFree(from->heap, 0, h);
  from->jobHeaders = nullptr;
}
