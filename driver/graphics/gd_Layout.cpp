// The job layout snapshot (how logical pages go onto sheets) and the
// placement of a logical page in its N-up cell.
#include <cmath>
#include <cstring>
#include <utility>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Defaults.h"
#include "driver/graphics/gd_Pdev.h"
#include "platform/winstring.h"

namespace {

LONG S(DrvPDEV* pdev, WORD id) { return pdev_GetSettingLong(pdev, id); }

// When the flags cannot be read this answers false, so a feature that cannot be confirmed counts
// as absent.
bool featureBit(DrvPDEV* pdev, int n) {
  DWORD words[2] = {};
  if (!ddd_GetFeatureFlags(&pdev->database->model, words)) return false;
  return ddd_TestFeatureBit(words, DDD_FEATURE_BIT(n)) != 0;
}

// Converts device units, 18432 to the inch, into tenths of a millimetre, 254 to the inch. Adding
// 9216, half the divisor, rounds a non-negative length to the nearest tenth: 152391 units give
// 2100. The product is formed in 64 bits because a LONG would overflow above about 8.4 million
// units.
SHORT tenths(LONG device) { return static_cast<SHORT>((LONGLONG{device} * 254 + 9216) / 18432); }

// Fills the geometry from one paper description. The right and bottom margins are taken as what is
// left over, not converted by themselves, so left margin, printable width and right margin add up
// to the width exactly in spite of rounding: 2100 wide, 2016 printable and offset 42 leave 42.
void geometryOf(const PdevPaperInfo& p, bool noMargins, DrvPaperGeometry* g) {
  *g = {};
  g->width = tenths(p.width);
  g->height = tenths(p.height);
  g->printableWidth = tenths(p.right - p.left);
  g->printableHeight = tenths(p.bottom - p.top);
  g->offsetX = tenths(p.left);
  g->offsetY = tenths(p.top);
  // This has to come before the margins are derived below; with zero offsets and a full printable
  // size all four margins then come out as 0.
  if (noMargins) {
    g->offsetX = g->offsetY = 0;
    g->printableWidth = g->width;
    g->printableHeight = g->height;
  }
  g->marginLeft = g->offsetX;
  g->marginTop = g->offsetY;
  g->marginRight = static_cast<SHORT>(g->width - g->printableWidth - g->offsetX);
  g->marginBottom = static_cast<SHORT>(g->height - g->offsetY - g->printableHeight);
  // 256 is the code given to a paper that has no database record.
  g->paperCode = p.record != nullptr ? static_cast<SHORT>(p.record->id) : 256;
}

}  // namespace

// Clamps the setting to 0x3000000 through 0x3010000 and gives the lowest version when there are no
// device settings. The comparison is unsigned, so a negative setting ends at the upper limit, not
// the lower.
DWORD job_GetStreamVersion(DrvPDEV* pdev) {
  if (pdev == nullptr || pdev->deviceSettings == nullptr) return 0x3000000;
  LONG v = dm_GetEffectiveValue(&pdev->settings, pdev->deviceSettings, 8205);
  DWORD d = static_cast<DWORD>(v);
  if (d > 0x3010000) d = 0x3010000;
  if (d < 0x3000000) d = 0x3000000;
  return d;
}

// Compares the setting as stored, without the clamp of job_GetStreamVersion, and answers FALSE for
// every version when there are no device settings.
BOOL job_StreamVersionAtLeast(DrvPDEV* pdev, DWORD v) {
  if (pdev == nullptr || pdev->deviceSettings == nullptr) return FALSE;
  return static_cast<DWORD>(dm_GetEffectiveValue(&pdev->settings, pdev->deviceSettings, 8205)) >= v;
}

// Rebuilds the whole snapshot from the settings. A value out of range sets the result to -1 but
// does not stop the reading, so the remaining fields are still filled in and the caller learns of
// the failure only from the return value.
INT job_ReadLayout(DrvPDEV* pdev) {
  DrvJobLayout& l = pdev->layout;
  // The printer handle, both names, the escape flags, keepFile and escapeValue do not come from
  // the settings read here. They are put aside and restored around the memset; a new field of that
  // kind must join them or it is lost on each reread.
  const HANDLE printer = l.printerHandle;
  WCHAR doc[260], second[260];
  std::memcpy(doc, l.documentName, sizeof doc);
  std::memcpy(second, l.secondName, sizeof second);
  BYTE escapeFlags[8];
  std::memcpy(escapeFlags, l.escapeFlags, sizeof escapeFlags);
  const DWORD keepFile = l.keepFile;
  const ULONGLONG escapeValue = l.escapeValue;
  std::memset(&l, 0, sizeof l);
  std::memcpy(l.escapeFlags, escapeFlags, sizeof escapeFlags);
  l.keepFile = keepFile;
  l.escapeValue = escapeValue;
  l.printerHandle = printer;
  std::memcpy(l.documentName, doc, sizeof doc);
  std::memcpy(l.secondName, second, sizeof second);
  INT r = 0;
  l.version = job_GetStreamVersion(pdev);
  switch (S(pdev, 270)) {
    case 0: l.colourMode = 0; break;
    case 1: l.colourMode = 1; break;
    case 2: l.colourMode = 2; break;
    // Mode 3 leaves the choice to setting 1289: it becomes mode 0 when that is on and mode 2 when
    // it is off.
    case 3: l.colourMode = S(pdev, 1289) != 0 ? 0 : 2; break;
    default: r = -1;
  }
  l.autoColour = S(pdev, 1289) != 0;
  // Relies on colourMode having been decided above, since detection applies to mode 0 only.
  l.detectColour = S(pdev, 4129) == 1 && S(pdev, 5153) == 1 && l.colourMode == 0;
  switch (S(pdev, 16)) {
    case 1: l.sides = 1; break;
    // Both two-sided values give 2 here; page_ReadSetup reads the same setting again to learn
    // which edge the sheet turns on.
    case 2: case 3: l.sides = 2; break;
    default: r = -1;
  }
  const LONG nup = S(pdev, 295);
  // These are the sheet divisions for which page_ReadSetup has a grid. Another value leaves
  // pagesPerSheet at 0 from the memset and fails the result.
  if (nup == 1 || nup == 2 || nup == 4 || nup == 8 || nup == 16 || nup == 32) {
    l.pagesPerSheet = static_cast<WORD>(nup);
  } else {
    r = -1;
  }
  l.skipBlankPages = S(pdev, 1334) != 0;
  const LONG layout = S(pdev, 321);
  if (layout < 0 || layout > 2) r = -1;
  // Poster and booklet are two values of one setting, so they can never both be on.
  l.poster = layout == 1;
  l.booklet = layout == 2;
  if (l.poster) {
    switch (S(pdev, 296)) {
      // The value carries the grid in its two bytes: 514 is 2 * 256 + 2, hence 2 by 2, and 771 is
      // 3 * 256 + 3, hence 3 by 3.
      case 514: l.posterColumns = l.posterRows = 2; break;
      case 771: l.posterColumns = l.posterRows = 3; break;
      case 1028: l.posterColumns = l.posterRows = 4; break;
      default: r = -1;
    }
  }
  if (l.booklet) {
    // Only the low byte counts, so the mode cannot be negative and one upper check is enough.
    const LONG mode = S(pdev, 446) & 0xFF;
    if (mode > 2) r = -1;
    l.subsetMode = mode <= 2 ? mode : 0;
    // The sheet count comes from setting 5158 in mode 1 and from 323 in mode 2; in mode 0 it stays
    // 0.
    if (l.subsetMode != 0) l.subsetSheets = static_cast<SHORT>(l.subsetMode == 1 ? S(pdev, 5158) : S(pdev, 323));
    l.deviceSubsets = featureBit(pdev, 26) && l.subsetMode == 1 && S(pdev, 1328) == 1;
  }
  l.customPaper = S(pdev, 262) == 267;
  l.samePaperAllPages = 1;
  // Several pages on a sheet, or a booklet, overrule both flags set just above, so this line must
  // stay after them.
  if (l.pagesPerSheet > 1 || l.booklet) l.customPaper = l.samePaperAllPages = 0;
  l.graphicsMode1 = S(pdev, 1293) == 1;
  l.graphicsMode2 = S(pdev, 1294) == 1;
  l.formRegistration = S(pdev, 336) == 1;
  l.filterResetPerSheet = S(pdev, 339) == 1;
  // There are two sources for the cover. With feature 38 and setting 404 the mode is 1 or 2 and
  // the tray comes from 407; otherwise setting 332 gives the mode directly and 333 the tray.
  // page_SelectSource later clears mode 1 once the cover has been fed.
  if (featureBit(pdev, 38) && S(pdev, 404) == 1) {
    l.coverMode = S(pdev, 1340) != 0 ? 1 : 2;
    l.coverTray = static_cast<SHORT>(S(pdev, 407));
  } else {
    const LONG c = S(pdev, 332);
    if (c < 0 || c > 2) r = -1;
    l.coverMode = static_cast<DWORD>(c < 0 || c > 2 ? 0 : c);
    l.coverTray = static_cast<SHORT>(S(pdev, 333));
  }
  l.noMargins = S(pdev, 383) == 1;
  l.appMargins = S(pdev, 387) == 1;
  l.copies = static_cast<SHORT>(S(pdev, 12));
  l.collate = S(pdev, 18) == 1;
  // The driver collates only for a copy count other than 1, with collation asked for and feature
  // 16 present. Setting 1344 then blocks it only if 4123 or 4099 is also on.
  l.driverCollate = l.copies != 1 && featureBit(pdev, 16) && l.collate &&
                    (S(pdev, 1344) == 0 || (S(pdev, 4123) == 0 && S(pdev, 4099) == 0));
  l.reverseOrder = S(pdev, 1312) == 1;
  // Needs the escapeValue that was restored after the memset; it is not a setting.
  l.storeByEscape = S(pdev, 1339) != 0 && l.escapeValue != 0;
  l.posterMarks = l.poster && S(pdev, 1285) != 0;
  WCHAR stampName[34], stampText[66];
  // A stamp needs both texts to be non-empty. Then exactly one of the two flags is set, by setting
  // 1288; without a stamp both flags and both arguments stay 0.
  if (pdev_GetSettingText(pdev, 297, stampName, 34) > 0 && pdev_GetSettingText(pdev, 299, stampText, 66) > 0) {
    if (S(pdev, 1288) != 0) l.stampFirstPage = 1;
    else l.stampEveryPage = 1;
    l.stampArg1 = static_cast<DWORD>(S(pdev, 1286));
    l.stampArg2 = static_cast<DWORD>(S(pdev, 1287));
  }
  // Switch and value ids run in parallel: field 2 is switched by 1298 and takes its value from
  // 353. A field switched off holds -1, which keeps it apart from a real value of 0.
  for (int i = 0; i < 6; ++i) {
    const bool on = S(pdev, static_cast<WORD>(1296 + i)) != 0;
    l.coverField[i] = on ? static_cast<SHORT>(S(pdev, static_cast<WORD>(351 + i))) : -1;
    if (on) l.coverFieldsSet = 1;
  }
  l.manualDuplex = l.sides == 2 && featureBit(pdev, 46);
  // Must follow the four flags it combines, manualDuplex just above among them.
  l.storePerCopy = l.driverCollate || l.reverseOrder || l.storeByEscape || l.manualDuplex;
  l.jobAttrHeader = featureBit(pdev, 18);
  l.tonerSave = S(pdev, 1320) == 1;
  const LONG stored = S(pdev, 334);
  // Values outside 1 to 3 quietly mean no stored job and do not fail the result.
  l.storedJobType = stored >= 1 && stored <= 3 ? stored : 0;
  l.slipSheets = S(pdev, 1313) != 0 ? (S(pdev, 441) != 0 ? 2 : 1) : 0;
  l.separatorSheets = featureBit(pdev, 38) && S(pdev, 405) == 1;
  l.separatorTray = static_cast<SHORT>(S(pdev, 408));
  l.insertSheets = featureBit(pdev, 38) && S(pdev, 406) == 1;
  l.insertTray = static_cast<SHORT>(S(pdev, 409));
  // Twenty consecutive ids, 1834 to 1853, are read only when inserts are on; otherwise the list
  // stays zero.
  if (l.insertSheets)
    for (int k = 0; k < 20; ++k) l.insertBefore[k] = static_cast<WORD>(S(pdev, static_cast<WORD>(1834 + k)));
  if (l.version < 0x3000000 || l.version > 0x3010000) r = -1;
  return r;
}

// Picks the tray for the side about to be printed, going by sheet.sides, the sides counted so far.
// It also changes the layout as it goes: it records firstSource and coverSimplex at side 0 and
// ends cover mode 1 after the cover, so it is not a plain query and its calls must follow the
// order of the sides.
SHORT page_SelectSource(DrvPDEV* pdev) {
  DrvJobLayout& l = pdev->layout;
  LONG tray;
  // Feature 4 decides which setting leads. With it, 13 is used unless it is 15, which passes the
  // choice to 265; without it, 265 is used unless it is 258, which passes it to 13. Either way, a
  // tray taken from 13 cancels cover mode 1.
  if (featureBit(pdev, 4)) {
    tray = S(pdev, 13);
    if (tray == 15) tray = S(pdev, 265);
    else if (l.coverMode == 1) l.coverMode = 0;
  } else {
    tray = S(pdev, 265);
    if (tray == 258) {
      tray = S(pdev, 13);
      if (l.coverMode == 1) l.coverMode = 0;
    }
  }
  const WORD sides = pdev->sheet.sides;
  if (sides == 0) {
    l.firstSource = static_cast<SHORT>(tray);
    // Settled once, at the first side, because the second side of the cover sheet depends on it
    // below.
    if (l.coverMode == 1 && !page_TrayAllowsDuplex(pdev, &pdev->pageSetup.device, l.coverTray)) l.coverSimplex = 1;
  }
  // Booklets and sheets with several pages stay on the tray chosen at side 0 throughout. perSheet
  // is read from the page setup, so it must have been filled in before this call.
  if (l.booklet || pdev->pageSetup.perSheet > 1) return l.firstSource;
  if (l.coverMode == 1) {
    // The front cover comes from the cover tray: its first side, and on a
    // duplex sheet its back unless that tray feeds one side only.
    if (sides == 0 || (sides == 1 && l.sides == 2 && !l.coverSimplex)) return l.coverTray;
    // The cover is done; clearing the mode makes later sides fall through to the ordinary tray.
    l.coverMode = 0;
  }
  return static_cast<SHORT>(tray);
}

// Reads pageSetup.landscape, which the caller must have set already. For a landscape page the
// sizes and offsets are swapped but the four margin fields are not: they stay as geometryOf made
// them, and placeTransform allows for that.
void page_ReadPaperGeometry(DrvPDEV* pdev, DrvPaperGeometry* page, INT* customOut) {
  PdevPaperInfo doc = pdev->documentPaper;
  if (doc.landscape) {
    // Geometry in tenths is kept portrait; the landscape flag turns it.
    const PdevPaperInfo o = doc;
    doc.width = o.height, doc.height = o.width;
    doc.left = o.width - o.bottom, doc.top = o.left;
    doc.right = o.width - o.top, doc.bottom = o.right;
  }
  geometryOf(doc, pdev->layout.noMargins, page);
  if (pdev->pageSetup.landscape) {
    std::swap(page->width, page->height);
    std::swap(page->printableWidth, page->printableHeight);
    std::swap(page->offsetX, page->offsetY);
  }
  // A user-defined paper's record holds the smallest and largest size.
  const DddRecord* r = pdev->documentPaper.record;
  *customOut = r != nullptr && (r->u.paper.pairs[0].width != r->u.paper.pairs[1].width ||
                                r->u.paper.pairs[0].length != r->u.paper.pairs[1].length);
}

void page_ReadDevicePaper(DrvPDEV* pdev, DrvPaperGeometry* device) {
  // Saved because geometryOf clears the whole structure. The old value is what remains when the
  // paper has no record of the needed type or the database format is below 512.
  INT fits = device->fitsDevice;
  geometryOf(pdev->outputPaper, pdev->layout.noMargins, device);
  // Whether the duplex unit takes the paper: the paper record's extent
  // kind (0 never, 2 within its two extent sizes, else always).
  const DddRecord* r = pdev->outputPaper.record;
  if (r != nullptr && r->type == ddd_fmt::kRecPaper && pdev->database != nullptr &&
      pdev->database->model.formatVersion >= 512) {
    const DddPaperBody& b = r->u.paper;
    if (b.byteValue2 == 0) fits = 0;
    else if (b.byteValue2 == 2)
      fits = device->width >= b.pairs[6].width && device->width <= b.pairs[7].width &&
             device->height >= b.pairs[6].length && device->height <= b.pairs[7].length;
    else fits = 1;
  }
  device->fitsDevice = fits;
  const LONG out = S(pdev, 262);
  // The setting replaces the record's paper code, except for 0 and 267, where the code from the
  // record stands.
  if (out != 267 && out != 0) device->paperCode = static_cast<SHORT>(out);
}

// Fills the page setup and resets the sheet counters. The layout is read first because margins,
// pages per sheet, poster and booklet all feed into what follows. As in job_ReadLayout, a bad
// value turns the result to -1 while the reading goes on.
INT page_ReadSetup(DrvPDEV* pdev) {
  INT r = job_ReadLayout(pdev);
  // Whatever route the layout came by (DEVMODE, escapes), the printer is
  // told that a booklet's sheets are two-sided; the sheet manager already
  // lays them out two sides a sheet (and never as a manual duplex job).
  if (!dm_SyncBookletDuplex(&pdev->settings, pdev->deviceSettings)) r = -1;
  DrvPageSetup& s = pdev->pageSetup;
  // The application's margins and paper code are not among the settings read here, so they are
  // carried over the memset.
  SHORT appMargins[4];
  std::memcpy(appMargins, s.appMargins, sizeof appMargins);
  const SHORT appPaperCode = s.appPaperCode;
  std::memset(&s, 0, sizeof s);
  std::memcpy(s.appMargins, appMargins, sizeof appMargins);
  s.appPaperCode = appPaperCode;
  LONG dpi = S(pdev, 20);
  if (dpi <= 0) dpi = 600;
  s.dpiX = s.dpiY = static_cast<WORD>(dpi);
  const LONG orient = S(pdev, 7);
  if (orient != 1 && orient != 2) r = -1;
  // Must be set before page_ReadPaperGeometry, which swaps the page's axes by it.
  s.landscape = orient == 2;
  page_ReadPaperGeometry(pdev, &s.page, &pdev->sheet.customKind);
  page_ReadDevicePaper(pdev, &s.device);
  // The numbering changes on the way: setting 2 becomes edge 2, but setting 3 becomes edge 1.
  switch (S(pdev, 16)) {
    case 1: s.duplexEdge = 0; break;
    case 2: s.duplexEdge = 2; break;
    case 3: s.duplexEdge = 1; break;
    default: r = -1;
  }
  const LONG rot = S(pdev, 437);
  if (rot < 0 || rot > 3) r = -1;
  // Despite its name this holds a choice from 0 to 3, not a flag; placeTransform turns landscape
  // pages for 1, upright pages for 2 and both for 3.
  s.rotate180 = static_cast<BYTE>(rot >= 0 && rot <= 3 ? rot : 0);
  // Eight binding positions fold into four edges, 0 meaning no binding.
  switch (S(pdev, 267)) {
    case 0: s.bindEdge = 0; break;
    case 1: case 3: s.bindEdge = 1; break;
    case 2: case 7: s.bindEdge = 2; break;
    case 5: case 6: s.bindEdge = 3; break;
    case 4: case 8: s.bindEdge = 4; break;
    default: r = -1;
  }
  const LONG shift = S(pdev, 459);
  s.shift = shift == 1 ? 1 : shift == 2 ? 2 : 0;
  if (s.shift == 1) {
    s.shiftX = static_cast<SHORT>(S(pdev, 460));
    s.shiftY = static_cast<SHORT>(S(pdev, 461));
  }
  s.zoomOn = S(pdev, 1281) != 0;
  // With zoom off the percentage is 100, so the range check below can fail only for a zoom that is
  // in use. A negative setting becomes a large WORD and is caught by the upper limit.
  s.zoomPercent = s.zoomOn ? static_cast<WORD>(S(pdev, 263)) : 100;
  if (s.zoomPercent < 25 || s.zoomPercent > 400) r = -1;
  s.fitToPaper = s.zoomOn ? 0 : S(pdev, 1283) != 0;
  const LONG order = S(pdev, 264);
  if (order < 0 || order > 6) r = -1;
  s.order = static_cast<DWORD>(order);
  s.perSheet = pdev->layout.pagesPerSheet;
  if (s.bindEdge != 0) {
    s.bindFront = static_cast<SHORT>(S(pdev, 268));
    s.bindBack = static_cast<SHORT>(S(pdev, 269));
  }
  // A booklet is bound on the left (0) or the right (1) and nowhere else.
  if (pdev->layout.booklet && S(pdev, 322) != 0 && S(pdev, 322) != 1) r = -1;
  // Posters and booklets are placed as one cell per page without N-up order, binding or duplex
  // edge. These fields are cleared only after they were read, so a bad value in them still fails
  // the result.
  if (pdev->layout.poster || pdev->layout.booklet) {
    s.duplexEdge = 0;
    s.bindEdge = 0;
    s.order = 0;
    s.perSheet = 1;
  }
  // In an N-up cell the scale comes from the cell's size, so a zoom would count twice.
  if (s.perSheet != 1) {
    s.zoomOn = 0;
    s.zoomPercent = 100;
  }
  // These grids have twice as many rows as columns, so a cell of an upright sheet lies across: A4
  // split in two gives cells 210 mm wide and 148.5 mm high, and the page must be turned to fill
  // them.
  s.rotated = s.perSheet == 2 || s.perSheet == 8 || s.perSheet == 32;
  switch (s.perSheet) {
    case 2: s.columns = 1, s.rows = 2; break;
    case 4: s.columns = 2, s.rows = 2; break;
    case 8: s.columns = 2, s.rows = 4; break;
    case 16: s.columns = 4, s.rows = 4; break;
    case 32: s.columns = 4, s.rows = 8; break;
    default: s.columns = 1, s.rows = 1;
  }
  // 0 in setting 294 means the page has the same orientation as the job.
  const LONG pageOrient = S(pdev, 294) != 0 ? S(pdev, 294) : orient;
  s.pageLandscape = pageOrient == 2;
  // The turn of the grid and that of the page cancel out: an upright page two to a sheet gives 0 ^
  // 1 = 1, a landscape one 1 ^ 1 = 0.
  s.sheetLandscape = s.pageLandscape ^ s.rotated;
  // Called this late because it needs the device geometry and the final perSheet.
  s.source = page_SelectSource(pdev);
  // From here on source 7 counts as tray 4, which imp_FeedRotation and backTurns treat as the
  // manual tray.
  if (S(pdev, 4360) == 0 && s.source == 7) s.source = 4;
  const LONG align = S(pdev, 382);
  // Limited to 0 to 4 because cellAlign uses the value as an index into tables of five entries.
  s.cellAlign = align >= 1 && align <= 4 ? static_cast<DWORD>(align) : 0;
  if (pdev->layout.poster) s.cellAlign = 0;
  DrvSheetState& st = pdev->sheet;
  st.sheets = st.sides = st.logicalPages = st.cells = 0;
  st.side = 0;
  st.firstStored = 0;
  st.storedCount = 0;
  return r;
}

// ---- Placement ----------------------------------------------------------------------

namespace {

// m then n: the point goes through m first.
void then(FLOAT m[6], const FLOAT n[6]) {
  const FLOAT r[6] = {
      m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3], m[2] * n[0] + m[3] * n[2],
      m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5],
  };
  std::memcpy(m, r, sizeof r);
}

// An inch is 254 tenths, so 2540 tenths at 600 dpi are 6000 dots. The fraction is kept, so
// rounding errors do not pile up through the matrices.
FLOAT dots(LONG tenthsMm, WORD dpi) { return static_cast<FLOAT>(tenthsMm) * dpi / 254.0f; }

// The page setup converted to dots, as a working copy. bindingMargins and placeTransform move its
// sheet rectangle and imp_BookletHalfMatrix replaces much of it, all without touching the stored
// setup.
struct Spec {
  FLOAT pageWidth, pageHeight, pageLeft, pageBottom, pageRight, pageTop;
  FLOAT sheetWidth, sheetHeight, sheetLeft, sheetBottom, sheetRight, sheetTop;
  BYTE rotate180;
  DWORD zoomOn;
  WORD zoomPercent;
  DWORD landscape;
  DWORD pageLandscape, duplexEdge, order;
  SHORT perSheet;
  DWORD rotated;
  WORD columns, rows;
  DWORD sheetLandscape;
  INT cellAlign;
  FLOAT marginLeft, marginRight, marginTop, marginBottom;
  DWORD bindEdge;
  FLOAT bindFront, bindBack;
  DWORD bindShrink;
  DWORD shift;
  FLOAT shiftX, shiftY;
};

void buildSpec(Spec* s, const DrvPageSetup& p) {
  const WORD dx = p.dpiX, dy = p.dpiY;
  const DrvPaperGeometry& g = p.page;
  s->pageWidth = dots(g.width, dx);
  s->pageHeight = dots(g.height, dy);
  s->pageLeft = dots(g.offsetX, dx);
  s->pageTop = dots(g.offsetY, dy);
  s->pageRight = s->pageLeft + dots(g.printableWidth, dx);
  s->pageBottom = s->pageTop + dots(g.printableHeight, dy);
  s->marginLeft = dots(g.marginLeft, dx);
  s->marginRight = dots(g.marginRight, dx);
  s->marginTop = dots(g.marginTop, dy);
  s->marginBottom = dots(g.marginBottom, dy);
  const DrvPaperGeometry& d = p.device;
  s->sheetWidth = dots(d.width, dx);
  s->sheetHeight = dots(d.height, dy);
  s->sheetLeft = dots(d.offsetX, dx);
  s->sheetTop = dots(d.offsetY, dy);
  s->sheetRight = s->sheetLeft + dots(d.printableWidth, dx);
  s->sheetBottom = s->sheetTop + dots(d.printableHeight, dy);
  s->rotate180 = p.rotate180;
  s->zoomOn = p.zoomOn;
  s->zoomPercent = p.zoomPercent;
  s->landscape = p.landscape;
  s->pageLandscape = p.pageLandscape;
  s->duplexEdge = p.duplexEdge;
  s->order = p.order;
  s->perSheet = static_cast<SHORT>(p.perSheet);
  s->rotated = p.rotated;
  s->columns = static_cast<WORD>(p.columns);
  s->rows = static_cast<WORD>(p.rows);
  s->sheetLandscape = p.sheetLandscape;
  s->cellAlign = static_cast<INT>(p.cellAlign);
  s->bindEdge = p.bindEdge;
  // Binding widths are scaled by the horizontal resolution even where they end up on a vertical
  // distance; page_ReadSetup gives both axes the same dpi, which makes this hold.
  s->bindFront = dots(p.bindFront, dx);
  s->bindBack = dots(p.bindBack, dx);
  // Fit to paper decides how binding makes room: nonzero shrinks the printable rectangle, zero
  // moves it whole.
  s->bindShrink = p.fitToPaper;
  s->shift = p.shift;
  s->shiftX = dots(p.shiftX, dx);
  s->shiftY = dots(p.shiftY, dx);
}

// The binding margin is a least distance from the paper's edge: the
// printable rectangle moves only where it lies closer.
void bindingMargins(Spec& s, int side) {
  int index;
  switch (s.bindEdge) {
    case 1: index = 0; break;
    case 2: index = 3; break;
    case 3: index = 1; break;
    case 4: index = 2; break;
    default: return;
  }
  FLOAT m = s.bindFront;
  // On the back of a duplex sheet the back width applies. The margin changes to the opposite side
  // only if the turn mirrors that axis: edge 2 swaps left and right, edge 1 swaps top and bottom.
  if (side == 2 && s.duplexEdge != 0) {
    m = s.bindBack;
    if ((s.duplexEdge == 2 && (s.bindEdge == 1 || s.bindEdge == 2)) ||
        (s.duplexEdge == 1 && (s.bindEdge == 3 || s.bindEdge == 4)))
      index = 3 - index;
  }
  const bool move = s.bindShrink == 0;
  switch (index) {
    case 0:
      // With a binding of 300, a left edge at 100 and a right edge at 4900, the left goes to 300;
      // the right goes to 5100 when moving and stays at 4900 when shrinking.
      if (m > s.sheetLeft) {
        const FLOAT d = m - s.sheetLeft;
        s.sheetLeft = m;
        if (move) s.sheetRight += d;
      }
      break;
    case 1: {
      // The shortfall at the far edge: with height 7000, bottom at 6900 and a binding of 300 the
      // gap is 100, so g is 200 and the bottom goes up to 6700.
      const FLOAT g = m - s.sheetHeight + s.sheetBottom;
      if (g > 0) {
        s.sheetBottom -= g;
        if (move) s.sheetTop -= g;
      }
      break;
    }
    case 2:
      if (m > s.sheetTop) {
        const FLOAT d = m - s.sheetTop;
        s.sheetTop = m;
        if (move) s.sheetBottom += d;
      }
      break;
    default: {
      const FLOAT g = m - s.sheetWidth + s.sheetRight;
      if (g > 0) {
        s.sheetRight -= g;
        if (move) s.sheetLeft -= g;
      }
    }
  }
}

// Rows count up from the sheet's bottom edge here (the page matrix turns
// them over at its end), so reading order is traversal 4 on an upright
// sheet and 1 across. Orders the settings do not offer for the grid (0 for
// two pages, 0-2 for more), the default among them, read as text reads:
// as order 1 and 3.
int traversal(const Spec& s) {
  const int n = s.perSheet;
  int o = static_cast<int>(s.order);
  if (n == 2 && o == 0) o = 1;
  if (n > 2 && o < 3) o = 3;
  const bool L = s.sheetLandscape != 0;
  // With a single cell every traversal ends at column 0, row 0, so the value does not matter.
  if (n == 1) return 4;
  if (n == 2) {
    const bool o134 = o == 1 || o == 3 || o == 4;
    // Two pages stand in one column, so only the direction counts: 1 starts at row 0, 5 at row 1.
    // The default order, taken as 1, therefore starts at row 0 on a sheet that lies across and at
    // row 1 on an upright one.
    return (L && o134) || (!L && !o134) ? 1 : 5;
  }
  if (L) {
    switch (o) { case 3: return 1; case 4: return 0; case 5: return 5; case 6: return 4; default: return 0; }
  }
  switch (o) { case 3: return 4; case 4: return 5; case 5: return 6; case 6: return 7; default: return 0; }
}

// Builds the matrix that carries the page into one cell, and also hands back the fit scale E and
// the cell's rectangle. cell counts from 1. The page's corner is first brought to the origin,
// turned a quarter where the page orientation differs from the job's, then scaled and moved to the
// cell.
void cellPlacement(FLOAT K[6], const Spec& s, int cell, FLOAT s0, FLOAT* E, FLOAT rect[4]) {
  if (s.pageLandscape == 0 && s.landscape == 1) {
    const FLOAT o[6] = {0, 1, -1, 0, s.pageBottom, -s.pageRight};
    std::memcpy(K, o, sizeof o);
  } else if (s.pageLandscape == 1 && s.landscape == 0) {
    const FLOAT o[6] = {0, -1, 1, 0, -s.pageTop, s.pageLeft};
    std::memcpy(K, o, sizeof o);
  } else {
    const FLOAT o[6] = {1, 0, 0, 1, -s.pageLeft, -s.pageBottom};
    std::memcpy(K, o, sizeof o);
  }
  // The offsets are scaled too, because the zoom follows the move to the origin.
  for (int k = 0; k < 6; ++k) K[k] *= s0;
  const int t = traversal(s);
  const int cols = s.columns, rows = s.rows;
  // Cells beyond the grid start again at its first: cell 5 of a 2 by 2 grid has index 0.
  const int i = (cell - 1) % (cols * rows);
  int x = 0, y = 0;
  // Even codes fill row by row, odd ones column by column; 4 to 7 start at the last row, and 2, 3,
  // 6 and 7 at the last column. Four pages with code 4: cell 2 has i = 1, so x = 1 and y = 2 - 1 -
  // 0 = 1, the right cell of the upper row.
  switch (t) {
    case 0: y = i / cols, x = i % cols; break;
    case 1: y = i % rows, x = i / rows; break;
    case 2: y = i / cols, x = cols - 1 - i % cols; break;
    case 3: y = i % rows, x = cols - 1 - i / rows; break;
    case 4: y = rows - 1 - i / cols, x = i % cols; break;
    case 5: y = rows - 1 - i % rows, x = i / rows; break;
    case 6: y = rows - 1 - i / cols, x = cols - 1 - i % cols; break;
    default: y = rows - 1 - i % rows, x = cols - 1 - i / rows;
  }
  const FLOAT cw = (s.sheetRight - s.sheetLeft) / cols, ch = (s.sheetBottom - s.sheetTop) / rows;
  const FLOAT x0 = s.sheetLeft + x * cw, x1 = x0 + cw, y0 = s.sheetTop + y * ch, y1 = y0 + ch;
  // With zoom the scale is already in s0, so no fitting is added.
  if (s.zoomOn) {
    *E = 1;
  } else {
    // The smaller of the two ratios lets the page fit both ways. a and b are the page's height and
    // width as if upright. For upright A4 two to a sheet at 600 dpi without margins, the cell is
    // about 4960 by 3507 and the page 4960 by 7015: 4960 / 7015 and 3507 / 4960 both give 0.707.
    const FLOAT hExt = std::fabs(s.pageBottom - s.pageTop), wExt = std::fabs(s.pageRight - s.pageLeft);
    const FLOAT a = s.landscape ? wExt : hExt, b = s.landscape ? hExt : wExt;
    const bool same = s.pageLandscape == s.sheetLandscape;
    const FLOAT p = same ? std::fabs(y1 - y0) : std::fabs(x1 - x0), q = same ? std::fabs(x1 - x0) : std::fabs(y1 - y0);
    *E = std::fmin(p / a, q / b);
  }
  // After the move to the origin an upright page reaches from y = 0 downwards, so it hangs from
  // the cell's upper edge y1. On a sheet that lies across, the quarter turn makes those values
  // positive x, and the page starts at x0, y0.
  if (s.sheetLandscape) {
    const FLOAT c[6] = {0, *E, -*E, 0, x0, y0};
    then(K, c);
  } else {
    const FLOAT c[6] = {*E, 0, 0, *E, x0, y1};
    then(K, c);
  }
  rect[0] = x0, rect[1] = y0, rect[2] = x1, rect[3] = y1;
}

// Yields a pure shift that spends the room left over in the cell. Alignment 0 keeps the corner
// where cellPlacement put the page, 1 to 3 choose the other corners and 4 the centre.
void cellAlign(FLOAT A[6], const Spec& s, FLOAT s0, FLOAT E, int side) {
  const FLOAT id[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(A, id, sizeof id);
  int b = s.cellAlign;
  const bool f = s.sheetLandscape == 0;
  // The back of a duplex sheet needs the mirrored corner: edge 2 mirrors across the sheet's x axis
  // direction and edge 1 its y direction, whichever way the sheet lies. The centre is its own
  // mirror and would run past the four-entry table.
  if (side == 2 && s.duplexEdge != 0 && b != 4) {
    if ((s.duplexEdge == 2 && f) || (s.duplexEdge == 1 && !f)) {
      static constexpr int swap[4] = {1, 0, 3, 2};
      b = swap[b];
    } else {
      b = 3 - b;
    }
  }
  int kx = 0, ky = 0;
  if (f) {
    // On an upright sheet the page hangs from the upper edge, so the vertical shift is negative
    // here and positive in the tables for a sheet lying across.
    static constexpr int fx[5] = {0, 1, 1, 0, 1}, fy[5] = {0, 0, -1, -1, -1};
    kx = fx[b], ky = fy[b];
  } else {
    static constexpr int gx[5] = {0, 0, 1, 1, 1}, gy[5] = {0, 1, 1, 0, 1};
    kx = gx[b], ky = gy[b];
  }
  FLOAT l, h;
  if (s.landscape) {
    l = s.pageBottom - s.pageTop, h = s.pageRight - s.pageLeft;
  } else {
    l = s.pageRight - s.pageLeft, h = s.pageBottom - s.pageTop;
  }
  // Cell size less the scaled page, with the page's sides exchanged in a turned grid. A zoomed
  // page can be larger than the sheet: 4960 dots at 200% in a 4960 cell leave -4960, and centring
  // moves it by -2480 so that it overhangs equally on both sides.
  const FLOAT rx = (s.sheetRight - s.sheetLeft) / s.columns - s0 * (s.rotated ? h : l) * E;
  const FLOAT ry = (s.sheetBottom - s.sheetTop) / s.rows - s0 * (s.rotated ? l : h) * E;
  A[4] = kx * rx * (b == 4 ? 0.5f : 1.0f);
  A[5] = ky * ry * (b == 4 ? 0.5f : 1.0f);
}

// Joins the steps that place a page on the sheet. Spec comes by value because binding and shift
// move its sheet rectangle, and both must be done before cellPlacement divides that rectangle into
// cells. cell and side count from 1.
void placeTransform(FLOAT M[6], Spec s, int cell, int side) {
  const FLOAT d = s.landscape ? s.marginBottom : s.marginLeft;
  const FLOAT e = s.landscape ? s.marginLeft : s.marginTop;
  const FLOAT T[6] = {1, 0, 0, 1, d - s.pageLeft, s.pageHeight - s.pageBottom - e};
  std::memcpy(M, T, sizeof T);
  if (s.bindEdge != 0) bindingMargins(s, side);
  // Comes after binding, so the least distance is measured before the shift. Where the grid turns
  // the sheet the shift turns with it: 100 by 50 moves the rectangle by -50 in x and 100 in y.
  if (s.shift == 1) {
    bool f = s.pageLandscape == 0;
    if (s.perSheet == 2 || s.perSheet == 8 || s.perSheet == 32) f = !f;
    if (f) {
      s.sheetLeft += s.shiftX, s.sheetRight += s.shiftX;
      s.sheetTop += s.shiftY, s.sheetBottom += s.shiftY;
    } else {
      s.sheetLeft -= s.shiftY, s.sheetRight -= s.shiftY;
      s.sheetTop += s.shiftX, s.sheetBottom += s.shiftX;
    }
  }
  if ((s.rotate180 == 1 && s.landscape) || (s.rotate180 == 2 && !s.landscape) || s.rotate180 == 3) {
    // A half turn about the middle of the printable area, x becoming left + right - x, so the area
    // maps onto itself.
    const FLOAT R[6] = {-1, 0, 0, -1, s.pageRight + s.pageLeft, s.pageTop + s.pageBottom};
    then(M, R);
  }
  const FLOAT s0 = s.zoomOn ? s.zoomPercent / 100.0f : 1.0f;
  FLOAT K[6], E = 1, rect[4];
  cellPlacement(K, s, cell, s0, &E, rect);
  then(M, K);
  FLOAT A[6];
  cellAlign(A, s, s0, E, side);
  then(M, A);
}

void pixelCorrect(FLOAT m[6]) {
  if (m[1] == 0 && m[2] == 0) {
    if (m[0] < 0 && m[3] < 0) m[4] -= 1, m[5] -= 1;
    else if (m[0] > 0 && m[3] < 0) m[4] -= 1;
    else if (m[0] < 0 && m[3] > 0) m[5] -= 1;
  } else if (m[0] == 0 && m[3] == 0) {
    if (m[1] > 0 && m[2] < 0) m[4] -= 1;
    else if (m[1] < 0 && m[2] > 0) m[5] -= 1;
    else if (m[1] > 0 && m[2] > 0) m[4] -= 1, m[5] -= 1;
  }
}

}  // namespace

namespace {

// Builds the matrix from page dots, counted from the printable corner, to device dots. cell runs
// from 0 to 31 and side is 0 or 1; anything else, or a null pointer, returns -1 and leaves M
// alone.
INT pageMatrix(FLOAT M[6], const DrvPageSetup* setup, INT cell, INT side, bool turnBack) {
  if (M == nullptr || setup == nullptr || cell < 0 || cell > 31 || side < 0 || side > 1) return -1;
  Spec s{};
  buildSpec(&s, *setup);
  FLOAT P[6];
  placeTransform(P, s, cell + 1, side + 1);
  // Placement works with y counting up, so y is turned over before it and back after it: on a page
  // 7000 high, y = 100 enters as 6900. The second turn uses the sheet's height, since the point is
  // on the sheet by then.
  FLOAT tail[6] = {1, 0, 0, -1, 0, s.pageHeight};
  then(tail, P);
  const FLOAT flipSheet[6] = {1, 0, 0, -1, 0, s.sheetHeight};
  then(tail, flipSheet);
  pixelCorrect(tail);
  // Joined in front of everything else, so coordinates counted from the printable corner become
  // coordinates on the whole page first.
  const FLOAT head[6] = {1, 0, 0, 1, s.pageLeft, s.pageTop};
  std::memcpy(M, head, sizeof head);
  then(M, tail);
  if (turnBack) {
    // Half a turn about the middle of the device paper; it comes last because it acts on finished
    // device coordinates.
    const FLOAT half[6] = {-1, 0, 0, -1, dots(setup->device.width, setup->dpiX), dots(setup->device.height, setup->dpiY)};
    then(M, half);
  }
  return 0;
}

// Gives a cell's rectangle in device dots. It goes straight to cellPlacement, so binding and shift
// do not enter; the zoom argument of 1 affects only K, which is dropped here.
INT cellRect(LONG rect[4], const DrvPageSetup* setup, INT cell, INT side, bool turnBack) {
  if (rect == nullptr || setup == nullptr || cell < 0 || cell > 31 || side < 0 || side > 1) return -1;
  Spec s{};
  buildSpec(&s, *setup);
  FLOAT K[6], E = 1, r[4];
  cellPlacement(K, s, cell + 1, 1, &E, r);
  // Sheet coordinates count from the bottom; the device's from the top.
  FLOAT d[4] = {r[0], s.sheetHeight - r[3], r[2], s.sheetHeight - r[1]};
  if (turnBack) {
    const FLOAT w = s.sheetWidth, h = s.sheetHeight;
    // The half turn swaps opposite edges, so they are exchanged to keep left below right: on a
    // sheet 5000 wide, 0 to 2500 becomes 2500 to 5000.
    const FLOAT t[4] = {w - d[2], h - d[3], w - d[0], h - d[1]};
    std::memcpy(d, t, sizeof t);
  }
  for (int k = 0; k < 4; ++k) rect[k] = static_cast<LONG>(d[k]);
  return 0;
}

// The back side of a sheet is turned half so that it comes out upright
// after the sheet went round the duplex path: which edge it went round by,
// and how the tray feeds that paper, decide.
bool backTurns(DrvPDEV* pdev, const DrvPageSetup* setup, INT side) {
  if (setup == nullptr || (side & 1) == 0) return false;
  // When the device paper's code is 267, the page's own code is used to look up the feed.
  const SHORT paper = setup->device.paperCode == 267 ? setup->page.paperCode : setup->device.paperCode;
  const LONG feed = imp_FeedRotation(pdev, setup->source, paper);
  const DWORD edge = setup->duplexEdge;
  // For manual duplex from tray 4 the rule is reversed: the edge that turns at feed 0 is 1 instead
  // of 2.
  if (pdev->layout.manualDuplex && setup->source == 4) return (edge == 1 && feed == 0) || (edge == 2 && feed == 1);
  return (edge == 2 && feed == 0) || (edge == 1 && feed == 1);
}

}  // namespace

// Works without a device, so the feed rotation is taken as 0: the back turns for duplex edge 2
// only, just as backTurns decides for that feed outside manual duplex.
INT imp_PageMatrixPlain(FLOAT M[6], const DrvPageSetup* setup, INT cell, INT side) {
  return pageMatrix(M, setup, cell, side, setup != nullptr && side == 1 && setup->duplexEdge == 2);
}

INT imp_PageMatrix(DrvPDEV* pdev, FLOAT M[6], const DrvPageSetup* setup, INT cell, INT side) {
  if (pdev == nullptr) return -1;
  return pageMatrix(M, setup, cell, side, backTurns(pdev, setup, side));
}

// Answers 0 or 1 for the manual tray, tray 4, and the value of setting 1350 for the others;
// backTurns compares the result with 0 and 1.
LONG imp_FeedRotation(DrvPDEV* pdev, SHORT tray, SHORT paperCode) {
  if (tray != 4) return S(pdev, 1350);
  // The manual tray: the code its record gives the paper. Without a record
  // nothing asks for a turn.
  DddRecord* r = nullptr;
  if (pdev->database == nullptr ||
      ddd_ReadRecordById(DDD_READ_FULL, &pdev->database->model, &pdev->database->base, ddd_fmt::kRecTray, 4, 0,
                         &r) != DDD_OK)
    return 0;
  WORD code = 0;
  const DddTrayBody& t = r->u.tray;
  // Papers and codes are parallel lists, so the index must stay below both counts. The first match
  // wins, and a paper not listed leaves code at 0.
  for (WORD i = 0; i < t.papers.count && i < t.states.count; ++i)
    if (t.papers.ids[i] == static_cast<WORD>(paperCode)) {
      code = t.states.ids[i];
      break;
    }
  // t points into the record, so the code had to be copied out before this.
  ddd_FreeRecord(&r, -1);
  switch (code) {
    case 1: return 0;
    case 2: return 1;
    // No match or another code leaves it to the low byte of setting 438: 1 means no turn, anything
    // else a turn.
    default: return (S(pdev, 438) & 0xFF) != 1 ? 1 : 0;
  }
}

INT imp_CellRect(LONG rect[4], const DrvPageSetup* setup, INT cell, INT side) {
  return cellRect(rect, setup, cell, side, setup != nullptr && side == 1 && setup->duplexEdge == 2);
}

// Takes the side from the sheet being printed and, unlike imp_CellRect, lets the tray's feed
// decide the turn.
INT imp_CurrentCellRect(DrvPDEV* pdev, LONG rect[4], const DrvPageSetup* setup, INT cell) {
  if (pdev == nullptr) return -1;
  const INT side = pdev->sheet.side & 1;
  return cellRect(rect, setup, cell, side, backTurns(pdev, setup, side));
}

INT imp_CellMatrix(DrvPDEV* pdev, FLOAT m[6]) {
  const INT cells = pdev->sheet.cells;
  // The remainder keeps the index within what pageMatrix accepts. Since each grid size divides 32,
  // the cell stays right: count 37 becomes 5, and in a grid of four both give the second cell.
  return imp_PageMatrix(pdev, m, &pdev->pageSetup, cells % 32, pdev->sheet.side & 1);
}

// Places one booklet page on half of the device paper. It rewrites the Spec so that the paper lies
// across and the half is its sheet, runs the usual placement, then turns the result back onto the
// paper. gutter is in dots, as it is added to a length in dots.
INT imp_BookletHalfMatrix(FLOAT M[6], const DrvPageSetup* setup, INT rightHalf, INT rightBinding, INT oddPage,
                          FLOAT gutter, DWORD bookletArg) {
  if (M == nullptr || setup == nullptr) return -1;
  Spec s{};
  buildSpec(&s, *setup);
  const WORD dx = setup->dpiX, dy = setup->dpiY;
  const DrvPaperGeometry& d = setup->device;
  const FLOAT devW = dots(d.width, dx), devH = dots(d.height, dy);
  // The half sheet lies across the device paper.
  s.sheetWidth = devH;
  s.sheetHeight = devW;
  const FLOAT top = dots(d.offsetY, dy), bottom = top + dots(d.printableHeight, dy);
  const FLOAT middle = (top + bottom) / 2;
  s.sheetLeft = rightHalf ? middle : top;
  s.sheetRight = rightHalf ? bottom : middle;
  s.sheetTop = dots(d.offsetX, dx);
  s.sheetBottom = s.sheetTop + dots(d.printableWidth, dx);
  // The N-up, zoom and duplex fields are made neutral: the half is one cell and the page is fitted
  // to it. With no duplex edge the side passed to placeTransform has no effect, so odd pages are
  // mirrored further down.
  s.zoomOn = 0;
  s.perSheet = 1;
  s.columns = s.rows = 1;
  s.order = 0;
  s.duplexEdge = 0;
  s.rotated = 0;
  s.sheetLandscape = s.pageLandscape != 0 ? 1 : 0;
  // The fold is treated as a binding edge half a sheet from the outside. With 7000 dots across and
  // a gutter of 100, the right half starts no earlier than 3600 and the left half ends no later
  // than 3400.
  s.bindEdge = rightHalf ? 1 : 2;
  s.bindFront = s.bindBack = devH / 2 + gutter;
  s.bindShrink = bookletArg;
  s.shift = setup->shift;
  INT align = setup->cellAlign <= 4 ? static_cast<INT>(setup->cellAlign) : 4;
  // The same corner mirroring that cellAlign does for duplex backs; the centre, 4, stays and would
  // lie outside these tables.
  if (oddPage && align < 4) {
    static const INT landscapeMirror[4] = {3, 2, 1, 0}, portraitMirror[4] = {1, 0, 3, 2};
    align = setup->landscape ? landscapeMirror[align] : portraitMirror[align];
  }
  s.cellAlign = align;
  FLOAT P[6];
  placeTransform(P, s, 1, 1);
  if (rightBinding) {
    // The sheet is still lying across here, so the half turn uses devH as its width and devW as
    // its height.
    const FLOAT R[6] = {-1, 0, 0, -1, devH, devW};
    then(P, R);
  }
  // A quarter turn brings the result onto the device paper: x becomes the distance along devH, and
  // y is counted back from devW.
  const FLOAT turn[6] = {0, 1, -1, 0, devW, 0};
  then(P, turn);
  FLOAT tail[6] = {1, 0, 0, -1, 0, s.pageHeight};
  then(tail, P);
  // Uses devH because s.sheetHeight now holds the paper's width.
  const FLOAT flipDevice[6] = {1, 0, 0, -1, 0, devH};
  then(tail, flipDevice);
  pixelCorrect(tail);
  const FLOAT head[6] = {1, 0, 0, 1, s.pageLeft, s.pageTop};
  std::memcpy(M, head, sizeof head);
  then(M, tail);
  return 0;
}
