// The sheet manager's replay of the per-copy batch: copies made by the
// driver, reverse order and the two passes of manual duplex.
#include <cstring>
#include <vector>

#include "driver/common/ddd_Reader.h"
#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Imposition.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/gd_Deco.h"
#include "driver/graphics/gd_Replay.h"
#include "driver/graphics/gd_Sheet.h"
#include "driver/graphics/gd_Store.h"

namespace {

// These bits share sheet.passFlags with 0x100, which gd_Sheet.cpp sets when manual duplex is given
// up. PASS_FIRST plays the backs, PASS_SECOND the fronts, and PASS_COUNT only adds up sides. The
// booklet functions test the same bits as plain numbers, so a value changed here has to change
// there too.
enum : INT { PASS_FIRST = 0x1, PASS_SECOND = 0x2, PASS_COUNT = 0x4 };

// Plays one page of the per-copy batch. store_BeginCopyPage makes a record of the page start
// alone, so RPL_START is the only flag needed; the rest of the page runs as stored commands.
INT replayWhole(DrvPDEV* pdev, WORD page) {
  if (pdev->layout.poster) return poster_ReplayPage(pdev, page);
  return jnl_ReplayStoredPage(pdev, page, RPL_START, nullptr, RPL_NO_PAGE, pdev->layout.colourMode, -1);
}

INT separator(DrvPDEV* pdev) {
  INT r = sheet_ResetFilter(pdev, FALSE);
  r |= sheet_Blank(pdev, pdev->layout.separatorTray);
  return r;
}

}  // namespace

// Opens storage for the next page, and the batch first if none is open. The new page's number
// follows the pages already stored. Its geometry and orientation are written beside it, so that a
// later replay does not depend on the current page setup.
INT store_BeginCopyPage(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if (!l.storePerCopy || l.booklet || l.poster) return 0;
  if ((s.storeState & STORE_BATCH) == 0 && store_BeginBatch(pdev, s.sides, 80) != 0) return -1;
  const WORD page = static_cast<WORD>(s.firstStored + s.storedCount);
  // A colour word outside 0 to 2 is stored as 0.
  const INT word = s.colourWord >= 0 && s.colourWord <= 2 ? s.colourWord : 0;
  INT r = store_BeginPage(pdev, page, word, STORE_KEEP_WHOLE | STORE_START);
  r |= store_WriteRecord(pdev, &pdev->pageSetup.page, static_cast<INT>(pdev->pageSetup.landscape), page);
  return r;
}

INT store_BeginPosterPage(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  // A page that is already open is left alone, so a second call for the same page does no harm.
  if (!l.poster || l.pagesPerSheet != 1 || (s.storeState & STORE_PAGE_OPEN) != 0) return 0;
  if ((s.storeState & STORE_BATCH) == 0 && store_BeginBatch(pdev, s.sides, l.storePerCopy ? 80 : 1) != 0) return -1;
  const WORD page = static_cast<WORD>(s.firstStored + s.storedCount);
  const INT word = s.colourWord >= 0 && s.colourWord <= 2 ? s.colourWord : 0;
  INT r = store_BeginPage(pdev, page, word, STORE_KEEP_WHOLE | STORE_START | STORE_AXIS);
  r |= store_WriteRecord(pdev, &pdev->pageSetup.page, static_cast<INT>(pdev->pageSetup.landscape), page);
  return r;
}

// Plays one stored page n x n times, each time under the placement of another tile. The geometry
// comes from the page's own record and goes into a local copy of the setup, so the PDEV's current
// page setup is not replaced by it.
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
    // In reverse order the tiles run from the last: for n = 2 they are 3, 2, 1, 0.
    const INT tile = pdev->layout.reverseOrder ? count - 1 - k : k;
    FLOAT m[6];
    if (imp_PosterTilePlacement(&tiles, tile, m) != 0) {
      // A tile without a placement is skipped and the failure remembered, so the remaining tiles
      // still print.
      r = -1;
      continue;
    }
    // The stored page holds its show and end commands (and the marks)
    // itself: only the page start and the axis records are taken here.
    r |= jnl_ReplayStoredPage(pdev, page, RPL_START | RPL_AXIS, m, RPL_NO_PAGE, pdev->layout.colourMode, -1);
  }
  if (af_ResetCache(pdev->attrFilter) != 0) r = -1;
  return r;
}

// The page is closed before it is played, and the batch ends after the last tile, as the replay
// needs the batch open.
INT poster_PageEnd(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const WORD page = static_cast<WORD>(s.firstStored + s.storedCount);
  INT r = store_ClosePage(pdev, page);
  r |= poster_ReplayPage(pdev, page);
  r |= store_EndBatch(pdev);
  return r;
}

namespace {

// Booklet choices gathered once per replay from the job layout and the settings. The gutter and
// arg stay 0 unless DDMID 1291 is set.
struct BookletParams {
  INT binding;       // 1 left, 2 right
  INT outerFirst;
  INT coverSimplex;
  INT subsetMode;    // 0 none, 1 device's sheet count, 2 user's
  WORD subsetSheets;
  FLOAT gutter;      // dots
  DWORD arg;
};

// Subsets of the user's sheet count over the whole per-copy batch: each
// 4 x sheets pages, the cover printed alone taking two fewer. Pairs of
// first and last page into out (n of them, taken from the last with
// reverse); the count, or -1.
INT userSubsets(const DrvSheetState& s, WORD sheets, INT coverSimplex, bool reverse, std::vector<WORD>* out) {
  // A sheet folded once carries four pages. Example for 2 sheets with the cover printed alone, and
  // 14 pages stored from 0: b = 8, n = (14 + 2 + 7) / 8 = 2, and the pairs are 0-5 and 6-13.
  const INT b = 4 * sheets;
  if (b <= 0 || s.storedCount == 0) return -1;
  // The cover's subset holds two pages fewer: counted as if it held all.
  INT n = (s.storedCount + (coverSimplex ? 2 : 0) + b - 1) / b;
  if (n < 1) n = 1;
  const INT last = s.firstStored + s.storedCount - 1;
  for (INT k = 0; k < n; ++k) {
    const INT i = reverse ? n - 1 - k : k;
    INT j = s.firstStored + i * b;
    // The subsets after the cover's start two pages earlier, because that one is two pages short.
    if (j != 0 && coverSimplex) j -= 2;
    INT end = j + b - 1;
    if (coverSimplex && j == 0) end = b - 3;
    // The last subset ends with the batch's last page.
    if (i == n - 1) end = last;
    if (end < j) return -1;
    out->push_back(static_cast<WORD>(j));
    out->push_back(static_cast<WORD>(end));
  }
  return n;
}

LONG S(DrvPDEV* pdev, WORD id) { return pdev_GetSettingLong(pdev, id); }

bool featureBit(DrvPDEV* pdev, int n) {
  if (pdev->database == nullptr) return false;
  DWORD words[2] = {};
  if (!ddd_GetFeatureFlags(&pdev->database->model, words)) return false;
  return ddd_TestFeatureBit(words, DDD_FEATURE_BIT(n)) != 0;
}

BookletParams bookletParams(DrvPDEV* pdev) {
  BookletParams b{};
  const DrvJobLayout& l = pdev->layout;
  b.binding = S(pdev, 322) == 1 ? 2 : 1;
  b.outerFirst = l.bookletOuterFirst;
  b.coverSimplex = l.coverSimplex;
  b.subsetMode = l.subsetMode;
  b.subsetSheets = static_cast<WORD>(l.subsetSheets > 0 ? l.subsetSheets : 0);
  if (S(pdev, 1291) != 0) {
    // Tenths of a millimetre to dots, 254 tenths to the inch: 50 at 600 dpi gives 50 x 600 / 254,
    // about 118 dots.
    b.gutter = static_cast<FLOAT>(S(pdev, 324)) * pdev->pageSetup.dpiX / 254.0f;
    b.arg = static_cast<DWORD>(S(pdev, 1292));
  }
  return b;
}

// Builds the placement from the geometry stored with this page, since pages of one booklet may
// differ in size or orientation. Fails when the page's record cannot be read.
INT halfMatrix(DrvPDEV* pdev, const BookletParams& b, WORD page, INT rightHalf, FLOAT m[6]) {
  DrvPageSetup setup = pdev->pageSetup;
  INT landscape = 0;
  if (store_ReadRecord(pdev, &setup.page, &landscape, page) != 0) return -1;
  setup.landscape = static_cast<DWORD>(landscape);
  return imp_BookletHalfMatrix(m, &setup, rightHalf, b.binding == 2, page & 1, b.gutter, b.arg);
}

}  // namespace

INT store_BeginBookletPage(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if (!l.booklet || l.poster || l.pagesPerSheet != 1) return 0;
  if ((s.storeState & STORE_BATCH) == 0) {
    if (store_BeginBatch(pdev, s.sides, 80) != 0) return -1;
    // Decided once, when the batch opens, so every page and subset of that batch is laid out in
    // the same order.
    pdev->layout.bookletOuterFirst = featureBit(pdev, 10) ? 0 : 1;
  }
  const WORD page = static_cast<WORD>(s.firstStored + s.storedCount);
  const INT word = s.colourWord >= 0 && s.colourWord <= 2 ? s.colourWord : 0;
  // Show and end are made records as well, unlike for a poster: two pages share one library page,
  // so the replay has to be able to hold back the first page's show and end.
  INT r = store_BeginPage(pdev, page, word, STORE_KEEP_WHOLE | STORE_START | STORE_SHOW | STORE_END | STORE_AXIS);
  r |= store_WriteRecord(pdev, &pdev->pageSetup.page, static_cast<INT>(pdev->pageSetup.landscape), page);
  return r;
}

// Imposes pages first to last as one folded section and plays it side by side. Each side takes its
// left and right page from imp_BookletPageAt; either may be a blank slot. A failing side is noted
// and the rest go on.
INT booklet_ReplaySheets(DrvPDEV* pdev, WORD first, WORD last) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if (last < first || !job_PageBegun(pdev)) return -1;
  if (s.storedCount == 0) return 0;
  const BookletParams b = bookletParams(pdev);
  const INT sides = imp_BookletSides(first, last, b.coverSimplex);
  if (sides <= 0) return -1;
  if (l.manualDuplex) {
    s.firstPassSheets = static_cast<SHORT>(s.firstPassSheets + sides);
    // The counting run needs just the number of sides, so it leaves before anything is played.
    if (s.passFlags & 0x4) return 0;
  }
  // Reverse output flips the sheet order, so the flag is inverted.
  const INT orderFlag = l.reverseOrder ? !b.outerFirst : b.outerFirst;
  INT r = 0;
  for (INT e = 0; e < sides; ++e) {
    INT side = e;
    if (l.manualDuplex) {
      // Lists the odd sides first, then the even ones. For 4 sides the order is 1, 3, 0, 2 from
      // tray 4 and 3, 1, 0, 2 from other trays.
      if (e >= sides / 2) side = (e - sides / 2) * 2;
      else side = pdev->pageSetup.source == 4 ? 2 * e + 1 : sides - 2 * e - 1;
      const bool even = (side & 1) == 0;
      // The first pass keeps the odd sides of that list, the second the even ones.
      if (((s.passFlags & 0x1) && even) || ((s.passFlags & 0x2) && !even)) continue;
    }
    s.side = static_cast<SHORT>(side & 1);
    const INT left = imp_BookletPageAt(first, last, static_cast<WORD>(side), b.binding, 0, orderFlag, b.coverSimplex);
    const INT right = imp_BookletPageAt(first, last, static_cast<WORD>(side), b.binding, 1, orderFlag, b.coverSimplex);
    SHORT tray = -1;
    // The cover tray serves the side holding page 0, and also the side holding page 1 when the
    // cover is printed on both sides. Other sides keep the recorded tray.
    if (l.coverMode == 1 && (left == 0 || right == 0 || (!b.coverSimplex && (left == 1 || right == 1)))) {
      tray = l.coverTray;
    }
    if (left == IMP_BLANK_SLOT && right == IMP_BLANK_SLOT) {
      if (!orderFlag) r |= sheet_Blank(pdev, -1);
      continue;
    }
    FLOAT m[6];
    // A lone page has no partner to finish the library page, so all four records act in one
    // replay.
    if (left == IMP_BLANK_SLOT || right == IMP_BLANK_SLOT) {
      const bool isRight = left == IMP_BLANK_SLOT;
      const WORD page = static_cast<WORD>(isRight ? right : left);
      if (halfMatrix(pdev, b, page, isRight, m) != 0) {
        r = -1;
        continue;
      }
      r |= jnl_ReplayStoredPage(pdev, page, RPL_START | RPL_SHOW | RPL_END | RPL_AXIS, m, RPL_NO_PAGE, l.colourMode,
                                tray);
      continue;
    }
    // The higher page opens the library page, the other closes it.
    const bool rightHigher = right > left;
    const WORD hi = static_cast<WORD>(rightHigher ? right : left), lo = static_cast<WORD>(rightHigher ? left : right);
    FLOAT mh[6], ml[6];
    if (halfMatrix(pdev, b, hi, rightHigher, mh) != 0 || halfMatrix(pdev, b, lo, !rightHigher, ml) != 0) {
      r = -1;
      continue;
    }
    // Each call names the other page as partner, so the colour class covers both halves of the
    // side.
    r |= jnl_ReplayStoredPage(pdev, hi, RPL_START | RPL_AXIS, mh, lo, l.colourMode, tray);
    r |= jnl_ReplayStoredPage(pdev, lo, RPL_SHOW | RPL_END | RPL_AXIS, ml, hi, l.colourMode, tray);
  }
  if (af_ResetCache(pdev->attrFilter) != 0) r = -1;
  return r;
}

// Splits the batch into sections and plays each as a booklet of its own: by the device's sheet
// count, by the user's count, or as one section when neither applies.
INT booklet_ReplaySubsets(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if (s.storedCount == 0) return 0;
  const BookletParams b = bookletParams(pdev);
  bool reverse = l.reverseOrder != 0;
  // The first pass of manual duplex takes the sections from the last, except from tray 4, matching
  // the order of sides inside a section.
  if (l.manualDuplex && (s.passFlags & 0x1) && pdev->pageSetup.source != 4) reverse = true;
  const WORD first = static_cast<WORD>(s.firstStored);
  const WORD last = static_cast<WORD>(s.firstStored + s.storedCount - 1);
  if (b.subsetMode == 1 && b.subsetSheets > 0) {
    // Called twice: without a buffer it returns the number of pairs, then it fills them. A pair is
    // two WORDs, hence 4 bytes each.
    const INT m = imp_BookletSubsets(s.storedCount, reverse, b.subsetSheets, nullptr);
    if (m <= 0 || m > 0x4000) return -1;
    WORD* pairs = static_cast<WORD*>(dcmp_Alloc(pdev->channel, SIZE_T(m) * 4));
    if (pairs == nullptr) return -1;
    imp_BookletSubsets(s.storedCount, reverse, b.subsetSheets, pairs);
    INT r = 0;
    for (INT i = 0; i < m; ++i)
      r |= booklet_ReplaySheets(pdev, static_cast<WORD>(first + pairs[2 * i]), static_cast<WORD>(first + pairs[2 * i + 1]));
    dcmp_Free(pdev->channel, pairs);
    return r;
  }
  if (b.subsetMode == 2 && l.storePerCopy && b.subsetSheets > 0) {
    std::vector<WORD> pairs;
    if (userSubsets(s, b.subsetSheets, b.coverSimplex, reverse, &pairs) < 0) return -1;
    INT r = 0;
    // These pairs are already absolute page numbers, while those of the device's subsets are
    // offsets from the first stored page.
    for (size_t i = 0; i < pairs.size(); i += 2) r |= booklet_ReplaySheets(pdev, pairs[i], pairs[i + 1]);
    return r;
  }
  return booklet_ReplaySheets(pdev, first, last);
}

INT booklet_Replay(DrvPDEV* pdev) {
  const DrvJobLayout& l = pdev->layout;
  if (!l.booklet || l.pagesPerSheet != 1 || (pdev->sheet.storeState & STORE_BATCH) == 0) return 0;
  return booklet_ReplaySubsets(pdev);
}

// Closes the page just finished and, with the user's subsets, prints the section once it is full.
// With per-copy storage it does nothing, because job_ReplayCopies plays the whole batch later.
INT booklet_PageEnd(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if (!l.booklet || l.pagesPerSheet != 1 || l.storePerCopy) return 0;
  INT r = store_ClosePage(pdev, static_cast<WORD>(s.firstStored + s.storedCount));
  const BookletParams b = bookletParams(pdev);
  if (b.subsetMode == 2 && s.storedCount > 0 &&
      imp_BookletSubsetFull(static_cast<WORD>(s.firstStored), static_cast<WORD>(s.firstStored + s.storedCount - 1),
                            b.subsetSheets, b.coverSimplex) == 1) {
    // Each subset goes out the moment it is complete.
    r |= booklet_Replay(pdev);
    // Ends the batch so that the next page opens a new one for the next section.
    r |= store_EndBatch(pdev);
  }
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
    // With pages 0 to 5 stored, a = 3 and the backs come as 5, 3, 1, or as 1, 3, 5 from tray 4.
    for (INT n = first; n < a; ++n) r |= replayWhole(pdev, static_cast<WORD>(tray4 ? 2 * n + 1 : last - 2 * n));
  } else if (s.passFlags & PASS_SECOND) {
    const INT count = last - a + 1;
    // The fronts go upwards; in the same example they are 0, 2, 4.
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
    // The counter is an INT so that it can fall below a first page of 0; a WORD would wrap to
    // 65535 and the loop would not end.
    for (INT p = last; p >= first; --p) r |= replayWhole(pdev, static_cast<WORD>(p));
  } else {
    for (INT p = first; p <= last; ++p) r |= replayWhole(pdev, static_cast<WORD>(p));
  }
  return r;
}

// Plays the whole batch once per copy, and for manual duplex once per pass. All copies of the
// first pass come out before the second begins, so the stack is turned over once. Fails when no
// batch is open.
INT job_ReplayCopies(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if ((s.storeState & STORE_BATCH) == 0) return -1;
  const INT copies = l.driverCollate && l.copies > 1 ? l.copies : 1;
  const INT passes = l.manualDuplex ? 2 : 1;
  const DWORD previous = af_SetCacheEnabled(pdev->attrFilter, 0);
  INT r = 0;
  for (INT pass = 0; pass < passes; ++pass) {
    // Replaces the two pass bits alone and keeps the others, among them the mark that manual
    // duplex was given up.
    s.passFlags = (s.passFlags & ~(PASS_FIRST | PASS_SECOND)) | (pass == 0 ? PASS_FIRST : PASS_SECOND);
    for (INT copy = 0; copy < copies; ++copy) {
      if (l.reverseOrder) {
        if (l.separatorSheets) {
          r |= separator(pdev);
          r |= sheet_CoverBack(pdev);
        }
      } else if (l.coverMode == 2) {
        r |= sheet_CoverSheet(pdev);
      }
      r |= l.booklet ? booklet_Replay(pdev) : job_ReplayInOrder(pdev);
      if (l.reverseOrder) {
        // With reverse output the cover sheet is fed after its copy and the separator before it,
        // the mirror of normal order.
        if (l.coverMode == 2) r |= sheet_CoverSheet(pdev);
      } else if (l.separatorSheets) {
        r |= separator(pdev);
      }
    }
  }
  s.passFlags &= ~(PASS_FIRST | PASS_SECOND);
  af_SetCacheEnabled(pdev->attrFilter, previous);
  return r;
}

// Runs the replay in counting mode, before any printing, to learn how many sheets the first pass
// will feed. Without manual duplex it leaves the fields as they are.
INT job_CountFirstPass(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if (!l.manualDuplex) return 0;
  s.passFlags = PASS_COUNT;
  s.firstPassSheets = 0;
  const INT r = l.booklet ? booklet_Replay(pdev) : job_ReplayInOrder(pdev);
  const INT copies = l.driverCollate && l.copies > 1 ? l.copies : 1;
  // Sides were added up for one copy, two to a sheet: 6 sides and 2 copies give 2 x (6 / 2) = 6
  // sheets.
  s.firstPassSheets = static_cast<SHORT>(copies * (s.firstPassSheets / 2));
  s.passFlags = 0;
  return r;
}
