// The job and page controller under the document and page entry points,
// and the sheet manager's direct paths: N-up sides drawn straight into one
// library page, blank sides, the job header and the job end.
#include <cstring>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Reader.h"
#include "driver/common/jt_JobTrailer.h"
#include "driver/common/ji_JobInfo.h"
#include "driver/common/fax_Destinations.h"
#include "driver/common/pjl_JobHeader.h"
#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Classify.h"
#include "driver/graphics/gd_Deco.h"
#include "driver/graphics/gd_Deferred.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Fax.h"
#include "driver/graphics/gd_FormFile.h"
#include "driver/graphics/gd_Imposition.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/gd_Replay.h"
#include "driver/graphics/gd_Sheet.h"
#include "driver/graphics/gd_Store.h"
#include "platform/winmem.h"
#include "platform/winstring.h"

namespace {

LONG S(DrvPDEV* pdev, WORD id) { return pdev_GetSettingLong(pdev, id); }
INT& flags(DrvPDEV* pdev) { return pdev->sheet.jobFlags; }
bool has(DrvPDEV* pdev, INT f) { return (pdev->sheet.jobFlags & f) == f; }

WORD openStoredPage(DrvPDEV* pdev) {
  return static_cast<WORD>(pdev->sheet.firstStored + pdev->sheet.storedCount);
}

INT jobData(DrvPDEV* pdev, const BYTE* text, DWORD length, INT kind) {
  DrvChannel* c = pdev->channel;
  auto* block = static_cast<ZB_JobData*>(dcmp_Alloc(c, sizeof(ZB_JobData) + length));
  if (block == nullptr) return -1;
  block->unused = length + 8;
  block->length = length;
  std::memcpy(block + 1, text, length);
  DcmpJobBlock* job = c->job;
  ZB_JobData*& slot = kind != 0 ? job->jobHeader : job->jobTrailer;
  if (slot != nullptr) dcmp_Free(c, slot);
  slot = block;
  return af_JobHeader(pdev->attrFilter, sizeof(ZB_JobData) + length, block, kind);
}

// The values only known once the pages are stored: the sheet the second
// manual-duplex pass starts with (-1 when manual duplex was given up) and
// the booklet's side count for a device that makes the subsets.
INT headerValues(DrvPDEV* pdev, bool* side2, WORD* side2Value, bool* bktp, WORD* bktpValue) {
  const DrvJobLayout& l = pdev->layout;
  *side2 = l.manualDuplex || sheet_ManualDuplexGivenUp(pdev);
  *side2Value = 0;
  if (l.manualDuplex) {
    if (job_CountFirstPass(pdev) != 0) return -1;
    *side2Value = static_cast<WORD>(pdev->sheet.firstPassSheets + 1);
  } else if (*side2) {
    *side2Value = 0xFFFF;
  }
  *bktp = l.deviceSubsets != 0;
  *bktpValue = 0;
  if (*bktp && pdev->sheet.storedCount > 0) {
    const INT sides = imp_BookletSides(0, static_cast<WORD>(pdev->sheet.storedCount - 1), l.coverSimplex);
    *bktpValue = static_cast<WORD>(sides > 0 ? sides : 0);
  }
  return 0;
}

// The user interface's header of this set, patched in place on a copy.
INT sendPreparedHeader(DrvPDEV* pdev, const EscJobHeaders* h, DWORD set) {
  if (set >= h->count) return -1;
  const BYTE* slot = h->slots + SIZE_T{set} * h->slotSize;
  DWORD length = 0;
  std::memcpy(&length, slot, 4);
  if (length > h->slotSize - 4) return -1;
  std::vector<BYTE> text(slot + 4, slot + 4 + length);
  bool side2 = false, bktp = false;
  WORD side2Value = 0, bktpValue = 0;
  if (headerValues(pdev, &side2, &side2Value, &bktp, &bktpValue) != 0) return -1;
  // The offset arrays follow slots of any size: read without alignment.
  DWORD side2At = 0, bktpAt = 0;
  std::memcpy(&side2At, h->side2Offsets + set, 4);
  std::memcpy(&bktpAt, h->bktpOffsets + set, 4);
  DddDatabase* db = pdev->database;
  if (side2 && !jt_PatchSide2(&db->model, &db->base, side2Value, side2At, text.data(), length)) return -1;
  if (bktp && !jt_PatchBktp(&db->model, &db->base, bktpValue, bktpAt, text.data(), length)) return -1;
  return jobData(pdev, text.data(), length, 1);
}

// The header of job `recipient` (one job a fax recipient; else 0).
INT sendHeader(DrvPDEV* pdev, INT recipient) {
  if (pdev->jobHeaders != nullptr)
    return sendPreparedHeader(pdev, static_cast<const EscJobHeaders*>(pdev->jobHeaders), static_cast<DWORD>(recipient));
  DddDatabase* db = pdev->database;
  const INT estimate = pjl_EstimateHeaderSize(&db->model, &db->base);
  if (estimate <= 0) return -1;
  std::vector<BYTE> out(static_cast<size_t>(estimate));
  PjlJobContext ctx{};
  ctx.devmode = &pdev->settingsAtPageStart;
  ctx.printerData = pdev->deviceSettings;
  ctx.documentName = pdev->layout.documentName;
  ctx.printer = pdev->printer;
  bool side2 = false, bktp = false;
  if (headerValues(pdev, &side2, &ctx.side2Value, &bktp, &ctx.bktpValue) != 0) return -1;
  FaxRange range{};
  if (pdev->faxModel && !pdev->fax.coverOnly && pdev->fax.list != nullptr) {
    range.list = pdev->fax.list;
    range.listBytes = pdev->fax.listBytes;
    range.first = static_cast<WORD>(pdev->fax.perRecipient ? recipient : 0);
    range.last = static_cast<WORD>(pdev->fax.perRecipient ? recipient : pdev->fax.recipients - 1);
    ctx.faxRange = &range;
  }
  const DrvPaperGeometry& g = pdev->pageSetup.device.paperCode == 267 ? pdev->pageSetup.page : pdev->pageSetup.device;
  ctx.customPaper = static_cast<WORD>(g.paperCode);
  // When the driver sends every copy itself, the printer must not make them
  // again (on every stream version, as the job information says).
  const SHORT copies = pdev->settingsAtPageStart.pub.dmCopies;
  if (pdev->layout.driverCollate) pdev->settingsAtPageStart.pub.dmCopies = 1;
  const INT n = pjl_WriteJobHeader(&db->model, &db->base, &ctx, out.data(), static_cast<DWORD>(out.size()));
  pdev->settingsAtPageStart.pub.dmCopies = copies;
  if (n < 0) return -1;
  return jobData(pdev, out.data(), static_cast<DWORD>(n), 1);
}

INT sendTrailer(DrvPDEV* pdev) {
  DddDatabase* db = pdev->database;
  BYTE* bytes = nullptr;
  DWORD length = 0, status = 0;
  const INT r = jt_BuildJobTrailer(&db->model, &db->base, pdev->layout.jobAttrHeader ? pdev->jobInfo : nullptr,
                                   &bytes, &length, &status);
  if (r != 0 || bytes == nullptr) return -1;
  const INT s = jobData(pdev, bytes, length, 0);
  GlobalFree(bytes);
  return s;
}

INT startWithHeader(DrvPDEV* pdev, INT recipient = 0) {
  const WORD smoothing = S(pdev, 1316) != 0 ? 2 : 0;
  if (af_StartJob(pdev->attrFilter, 2, 1, 0, smoothing, 0) != 0) return -1;
  INT r = sendHeader(pdev, recipient);
  if (!pdev->layout.formRegistration) {
    LONG res = S(pdev, 386) == 1 ? S(pdev, 14) : S(pdev, 348);
    if (res == 0) res = 200;
    r |= af_SetPatternResolution(pdev->attrFilter, 1, static_cast<SHORT>(res));
  }
  return r;
}

// The page's colour class: its colour mode, or in automatic mode what was
// drawn (colour word 2); the page is not blank.
BYTE pageColourClass(DrvPDEV* pdev) {
  pdev->sheet.blankWord = 2;
  switch (pdev->layout.colourMode) {
    case 2: return 2;
    case 1: return 1;
    default: return pdev->sheet.colourWord == 2 ? 2 : 1;
  }
}

// A blank side: class 3 with a colour mode, else 1; devices from stream
// version 1.2.0 on are told that the sheet is blank.
BYTE blankColourClass(DrvPDEV* pdev, DWORD* blankWord) {
  *blankWord = job_StreamVersionAtLeast(pdev, 0x1020000) ? 0 : 1;
  return pdev->layout.colourMode != 0 ? 3 : 1;
}

// The code the device knows the tray by: its input-tray record's value, 0
// without a record (1 when the device counts trays from 1).
WORD trayCode(DrvPDEV* pdev, SHORT tray) {
  WORD code = 0;
  DddRecord* r = nullptr;
  if (tray > 0 && ddd_ReadRecordById(DDD_READ_FULL, &pdev->database->model, &pdev->database->base,
                                     ddd_fmt::kRecTray, static_cast<WORD>(tray), 0, &r) == DDD_OK) {
    code = r->u.tray.value;
    ddd_FreeRecord(&r, -1);
  }
  pdev->sheet.trayLooked = tray;
  if (code == 0 && S(pdev, 4360) == 0) code = 1;
  return code;
}

INT pageStart(DrvPDEV* pdev, BYTE colourClass, WORD tray, DWORD blankWord) {
  if (!has(pdev, JOB_FIRST_PAGE)) return -1;
  const DrvPaperGeometry& g = pdev->pageSetup.device.paperCode == 267 ? pdev->pageSetup.page : pdev->pageSetup.device;
  const FLOAT mm[2] = {g.width / 10.0f, g.height / 10.0f};
  const BYTE kind = g.paperCode > 0 && g.paperCode < 255 ? static_cast<BYTE>(g.paperCode) : 255;
  pdev->sheet.blankWord = blankWord;
  if (dcmp_BuildPageBlocks(pdev, colourClass, tray, kind, mm, blankWord) != 0) return -1;
  // Attributes never carry over from one library page to the next, also
  // not into a stored page, which replays onto a page of its own.
  af_ResetCache(pdev->attrFilter);
  if (page_StartIsRecorded(pdev)) return page_StartRecord(pdev, colourClass, static_cast<BYTE>(tray), kind, mm);
  INT r = af_StartPage(pdev->attrFilter);
  if (r == 0) ji_AddPage(pdev);
  return r;
}

INT sideDone(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  s.cells = 0;
  ++s.sides;
  ++s.side;
  if (s.side >= pdev->layout.sides) {
    ++s.sheets;
    s.side = 0;
  }
  s.stampPage = 0;
  return 0;
}

void freeJobResources(DrvPDEV* pdev) {
  appesc_Restore(pdev);
  esc_FreeJobRecords(pdev);
  fax_FreeRecipients(pdev);
  if (pdev->blob1 != nullptr) HeapFree(pdev->heap, 0, pdev->blob1);
  pdev->blob1 = nullptr;
  pdev->blobLength = 0;
  ji_Destroy(pdev);
  af_Destroy(pdev->attrFilter);
  pdev->attrFilter = nullptr;
  if (pdev->jobWord != nullptr) GlobalFree(pdev->jobWord);
  pdev->jobWord = nullptr;
  iq_End(pdev);
  clr_Destroy(pdev);
  if (pdev->jobHeaders != nullptr) HeapFree(pdev->heap, 0, pdev->jobHeaders);
  pdev->jobHeaders = nullptr;
  if (pdev->blob1 != nullptr) HeapFree(pdev->heap, 0, pdev->blob1);
  pdev->blob1 = nullptr;
  pdev->blobLength = 0;
  pdev->settingsArrived = 0;
}

INT closeChannel(DrvPDEV* pdev, bool ok) {
  DrvChannel* c = pdev->channel;
  if (c == nullptr || c->mode == CHN_CLOSED) return ok ? 0 : -1;
  const INT r = chn_Close(c);
  return ok && r == 0 ? 0 : -1;
}

}  // namespace

BOOL job_PageBegun(DrvPDEV* pdev) { return has(pdev, JOB_BEGUN | JOB_FIRST_PAGE); }

INT job_StartWithHeader(DrvPDEV* pdev, INT recipient) { return startWithHeader(pdev, recipient); }

INT job_SendEnd(DrvPDEV* pdev) {
  ji_FillJobFields(pdev);
  INT r = sendTrailer(pdev);
  r |= af_EndJob(pdev->attrFilter);
  return r;
}

INT job_WriteRaw(DrvPDEV* pdev, DWORD length, const void* bytes) {
  if (!has(pdev, JOB_BEGUN | JOB_FIRST_PAGE) || pdev->channel == nullptr) return -1;
  return chn_Write(pdev->channel, length, bytes) < 0 ? -1 : 0;
}

INT job_PageStart(DrvPDEV* pdev, BYTE colourClass, WORD trayCode, DWORD blankWord) {
  return pageStart(pdev, colourClass, trayCode, blankWord);
}

INT sheet_ResetFilter(DrvPDEV* pdev, BOOL force) {
  const DrvJobLayout& l = pdev->layout;
  if (force || l.filterResetPerSheet) {
    af_ResetPatternResolution(pdev->attrFilter);
    af_SetLayout(pdev->attrFilter, l.poster || l.booklet || l.reverseOrder || l.manualDuplex ? 1 : 0);
  }
  return af_ResetCache(pdev->attrFilter);
}

INT job_LoadSettings(DrvPDEV* pdev, HANDLE printer) {
  std::memset(&pdev->layout, 0, sizeof pdev->layout);
  pdev->layout.printerHandle = printer;
  INT r = job_ReadLayout(pdev);
  std::memset(&pdev->pageSetup, 0, sizeof pdev->pageSetup);
  std::memset(&pdev->sheet, 0, sizeof pdev->sheet);
  pdev->layout.printerHandle = printer;
  pdev->layout.jobId = 0;
  if (pdev->channel == nullptr) {
    pdev->channel = chn_Create(res_GetModule());
    if (pdev->channel == nullptr) return -1;
    jst_SetRegistryBase(&pdev->channel->store, pdev->registryBase);
  }
  return r;
}

INT job_Begin(DrvPDEV* pdev, LPCWSTR documentName, LPCWSTR secondName) {
  if (has(pdev, JOB_ABORTED)) return -1;
  INT r = 0;
  // The filter is always made: a mode word of 0 (form registration, or a
  // database whose key 6 holds 0, as the sample's does) would leave the job
  // without one and fail every document.
  af_Destroy(pdev->attrFilter);
  pdev->attrFilter = af_Create(pdev, 1);
  if (pdev->attrFilter == nullptr) r = -1;
  if (clr_Setup(pdev) != 0) r = -1;
  pdev->jobWord = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 4);
  if (iq_Begin(pdev) != 0) r = -1;
  if (pdev->jobWord == nullptr) r = -1;
  pdev->jobWords[0] = pdev->jobWords[1] = 0;
  flags(pdev) = JOB_BEGUN;
  pdev->sheet.storeState = 0;
  pdev->sheet.passFlags = 0;
  lstrcpynW(pdev->layout.documentName, documentName ? documentName : u"", 260);
  lstrcpynW(pdev->layout.secondName, secondName ? secondName : u"", 260);
  if (ji_Create(pdev) != 0) r = -1;
  if (pdev->faxModel && fax_ReadSettings(pdev) != 0) r = -1;
  if (r == 0) r = chn_OpenSpooler(pdev->channel, pdev->layout.printerHandle);
  return r;
}

INT job_SetJobId(DrvPDEV* pdev, DWORD jobId) {
  pdev->jobId = jobId;
  pdev->jobIdHigh = 0;
  return 0;
}

INT page_Ensure(DrvPDEV* pdev) {
  if (!has(pdev, JOB_BEGUN) || has(pdev, JOB_ABORTED)) return -1;
  if (!has(pdev, JOB_PAGE_OPEN)) return page_Open(pdev);
  // A page that cannot be played out is lost: the job fails rather than
  // print without it.
  if (store_CheckDeferred(pdev) != 0) {
    job_Abort(pdev);
    return -1;
  }
  return 0;
}

INT page_Begin(DrvPDEV* pdev) {
  if (has(pdev, JOB_ABORTED) || !has(pdev, JOB_BEGUN)) return -1;
  flags(pdev) |= JOB_FIRST_PAGE;
  appesc_Apply(pdev);
  INT r = page_ReadSetup(pdev);
  std::memcpy(&pdev->settingsAtPageStart, &pdev->settings, sizeof pdev->settings);
  if (r == 0 && pdev->faxModel) r = fax_ReadSettings(pdev);
  const bool perRecipient = pdev->faxModel && pdev->fax.perRecipient;
  if (r == 0 && perRecipient) {
    // Every recipient gets the stored document in a job of its own.
    pdev->fax.savedDevice = pdev->pageSetup.device;
    pdev->fax.saved = 1;
    pdev->layout.storePerCopy = 1;
  }
  if (r == 0) {
    r = sheet_ResetFilter(pdev, TRUE);
    // A registered form is written whole at the job end, its header with it.
    if (pdev->layout.formRegistration) {
      pdev->layout.storePerCopy = 1;
    } else if (r == 0 && !pdev->layout.manualDuplex && !pdev->layout.deviceSubsets && !perRecipient) {
      // Manual duplex, device subsets and faxes sent one job a recipient
      // count stored pages in the header: it comes at the end.
      r = startWithHeader(pdev);
      if (r == 0 && pdev->faxModel && pdev->fax.coverOn) r = fax_CoverPage(pdev, 0);
      if (r == 0 && pdev->faxModel && pdev->fax.coverOnly) ++pdev->sheet.logicalPages;
    }
    // A blank cover needs the job started: with the header at the end it
    // comes there, before the stored pages.
    if (r == 0 && !pdev->layout.formRegistration && pdev->layout.coverMode == 2 && !pdev->layout.storePerCopy &&
        !pdev->layout.deviceSubsets) {
      r = sheet_Blank(pdev, pdev->layout.coverTray);
      if (r == 0) r = sheet_CoverBack(pdev);
    }
  }
  if (r != 0) job_Abort(pdev);
  return r;
}

INT page_Open(DrvPDEV* pdev) {
  if (has(pdev, JOB_ABORTED) || !has(pdev, JOB_BEGUN) || has(pdev, JOB_PAGE_OPEN)) return -1;
  INT r = 0;
  if (!has(pdev, JOB_FIRST_PAGE)) {
    if (page_Begin(pdev) != 0 || has(pdev, JOB_ABORTED)) return -1;
  }
  if (has(pdev, JOB_REREAD_PAPER)) page_ReadPaperAgain(pdev);
  // A cover-only fax prints none of the application's pages.
  if (pdev->faxModel && pdev->fax.coverOnly) return 0;
  if (!has(pdev, JOB_SIDE_BEGUN)) r = sheet_BeginPage(pdev);
  if (r == 0) {
    flags(pdev) |= JOB_PAGE_OPEN;
    // The stamp the user interface draws takes a cell of its own: the side's
    // cell frames leave it out.
    if (job_StampActive(pdev)) pdev->sheet.stampPage = 1;
    FLOAT m[6] = {1, 0, 0, 1, 0, 0};
    // A page whose axis is stored gets the identity: its placement comes at replay.
    if ((pdev->sheet.storeState & (STORE_BATCH | STORE_PAGE_OPEN | STORE_AXIS)) !=
        (STORE_BATCH | STORE_PAGE_OPEN | STORE_AXIS))
      r = imp_CellMatrix(pdev, m);
    if (r == 0) r = page_SetAxis(pdev, m);
    if (r == 0 && pdev->layout.graphicsMode1 != -1 && pdev->layout.graphicsMode2 != -1) {
      r = af_SetGraphicsMode(pdev->attrFilter, pdev->layout.graphicsMode1, pdev->layout.graphicsMode2);
      if (r == 0) r = af_AdjustStroke(pdev->attrFilter, 0);
    }
  }
  if (r != 0) job_Abort(pdev);
  return r;
}

INT sheet_BeginPage(DrvPDEV* pdev) {
  if (has(pdev, JOB_SIDE_BEGUN) || has(pdev, JOB_PAGE_OPEN)) return -1;
  INT r = sheet_InsertSheets(pdev);
  flags(pdev) |= JOB_SIDE_BEGUN;
  BOOL changed = FALSE;
  r |= sheet_CheckPaperChange(pdev, &changed);
  if (changed) {
    // Another tray or paper: the half-filled sheet ends first.
    r |= sheet_FillBackSide(pdev, sheet_NeedsBlankBack(pdev, 0));
    flags(pdev) |= JOB_SIDE_BEGUN;
  }
  const DrvJobLayout& l = pdev->layout;
  sheet_ResetColourMode(pdev);
  const INT stored = l.poster ? store_BeginPosterPage(pdev)
                     : l.booklet ? store_BeginBookletPage(pdev)
                     : l.colourMode == 0 || l.detectColour ? store_BeginDeferredPage(pdev)
                                 : store_BeginCopyPage(pdev);
  if (stored != 0 || r != 0) return -1;
  const BYTE colourClass = pageColourClass(pdev);
  return pageStart(pdev, colourClass, trayCode(pdev, pdev->pageSetup.source), 2);
}

INT sheet_End(DrvPDEV* pdev) {
  if (has(pdev, JOB_PAGE_OPEN)) return -1;
  // A poster's marks go into its stored page ahead of the show and end, so
  // that every tile carries them.
  INT r = pdev->layout.poster ? deco_PosterMarks(pdev) : 0;
  r |= deco_CellFrames(pdev);
  if (!pdev->layout.formRegistration) r |= page_Show(pdev);
  r |= page_EndCmd(pdev);
  if ((pdev->sheet.storeState & STORE_PAGE_OPEN) != 0) {
    if (pdev->layout.storePerCopy) r |= store_ClosePage(pdev, openStoredPage(pdev));
    else if (pdev->layout.booklet) r |= booklet_PageEnd(pdev);
    else if (pdev->layout.poster) r |= poster_PageEnd(pdev);
    else if (pdev->layout.colourMode == 0 || pdev->layout.detectColour) r |= store_FlushDeferred(pdev);
  }
  sideDone(pdev);
  flags(pdev) &= ~JOB_SIDE_BEGUN;
  return r;
}

INT sheet_EndPage(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  if (!has(pdev, JOB_PAGE_OPEN)) {
    if (pdev->layout.skipBlankPages) return 0;
    if (page_Ensure(pdev) != 0) return -1;
  }
  flags(pdev) &= ~(JOB_PAGE_OPEN | JOB_REREAD_PAPER);
  ++s.logicalPages;
  ++s.cells;
  if (s.cells >= pdev->layout.pagesPerSheet) return sheet_End(pdev);
  return 0;
}

INT sheet_Blank(DrvPDEV* pdev, SHORT tray) {
  flags(pdev) |= JOB_SIDE_BEGUN;
  DWORD blankWord = 0;
  const BYTE colourClass = blankColourClass(pdev, &blankWord);
  INT r = pageStart(pdev, colourClass, trayCode(pdev, tray), blankWord);
  const FLOAT identity[6] = {1, 0, 0, 1, 0, 0};
  if (r == 0) r = page_SetAxis(pdev, identity);
  if (r == 0) r = page_Show(pdev);
  if (r == 0) r = page_EndCmd(pdev);
  if (r == 0) sideDone(pdev);
  flags(pdev) &= ~JOB_SIDE_BEGUN;
  return r;
}

namespace {

// The tray or output bin can take a sheet's second side: its record's
// second-side byte, which databases before format 512 do not carry. A tray
// the database has no record of (the automatic and manual trays of the
// sample) has no byte that forbids it.
bool allowsSecondSide(DrvPDEV* pdev, WORD value, WORD type) {
  if (pdev->database->model.formatVersion < 512) return true;
  DddRecord* r = nullptr;
  const WORD st =
      ddd_ReadRecordById(DDD_READ_FULL, &pdev->database->model, &pdev->database->base, type, value, 0, &r);
  if (st == DDD_NOT_FOUND) return true;
  if (st != DDD_OK) return false;
  const bool ok = (r->type != ddd_fmt::kRecTray && r->type != ddd_fmt::kRecSource) || r->u.tray.byteValue != 0;
  ddd_FreeRecord(&r, -1);
  return ok;
}

// The manual tray feeds a second side only of a media type whose flag
// record (the one DDMID 388 names) says so; a type without a record passes.
bool mediaAllowsSecondSide(DrvPDEV* pdev) {
  if (pdev->database->model.formatVersion < 512) return true;
  const LONG media = S(pdev, 388);
  if (media <= 0 || media > 0xFFFF) return true;
  DddRecord* r = nullptr;
  const WORD st = ddd_ReadRecordById(DDD_READ_FULL, &pdev->database->model, &pdev->database->base,
                                     ddd_fmt::kRecFlag, static_cast<WORD>(media), 0, &r);
  if (st != DDD_OK) return true;
  const bool ok = r->u.flag.flag != 0;
  ddd_FreeRecord(&r, -1);
  return ok;
}

}  // namespace

BOOL page_TrayAllowsDuplex(DrvPDEV* pdev, const DrvPaperGeometry* devicePaper, SHORT tray) {
  const DrvPaperGeometry& device = *devicePaper;
  bool ok = true;
  if (tray == 7) ok = device.fitsDevice != 0;
  else if (tray != 0) ok = allowsSecondSide(pdev, static_cast<WORD>(tray), ddd_fmt::kRecTray) &&
                           (tray != 4 || (device.fitsDevice != 0 && mediaAllowsSecondSide(pdev)));
  const LONG bin = S(pdev, 266);
  if (ok && bin != 0) ok = allowsSecondSide(pdev, static_cast<WORD>(bin), ddd_fmt::kRecSource);
  return ok;
}

BOOL sheet_NeedsBlankBack(DrvPDEV* pdev, INT kind) {
  const DrvJobLayout& l = pdev->layout;
  if (l.sides != 2) return FALSE;
  if (kind == 2) return page_TrayAllowsDuplex(pdev, &pdev->pageSetup.device, l.coverTray);
  if (pdev->sheet.side != 1 || l.booklet ||
      !page_TrayAllowsDuplex(pdev, &pdev->pageSetup.device, pdev->pageSetup.source))
    return FALSE;
  if (l.reverseOrder || l.manualDuplex) return TRUE;
  return kind == 1 && l.driverCollate && !job_StreamVersionAtLeast(pdev, 0x1010903);
}

INT sheet_FillBackSide(DrvPDEV* pdev, BOOL force) {
  if (pdev->sheet.side == 0) return 0;
  const DrvJobLayout& l = pdev->layout;
  INT r = 0;
  // The blank back is stored with the pages, so replayed sheets stay paired.
  if (l.storePerCopy && (pdev->sheet.storeState & STORE_BATCH) == 0) return -1;
  if (l.storePerCopy) r |= store_BeginCopyPage(pdev);
  const WORD page = openStoredPage(pdev);
  if (l.manualDuplex || l.reverseOrder || force) r |= sheet_Blank(pdev, pdev->pageSetup.source);
  else sideDone(pdev);
  if (l.storePerCopy) r |= store_ClosePage(pdev, page);
  return r;
}

INT page_End(DrvPDEV* pdev) {
  if (has(pdev, JOB_ABORTED)) return -1;
  // A cover-only fax: the first page end begins the job (header and cover).
  if (pdev->faxModel && pdev->fax.coverOnly) return has(pdev, JOB_FIRST_PAGE) ? 0 : page_Begin(pdev);
  const INT r = sheet_EndPage(pdev);
  if (r != 0) job_Abort(pdev);
  return r;
}

INT job_End(DrvPDEV* pdev) {
  if (has(pdev, JOB_ABORTED) || !has(pdev, JOB_BEGUN)) return -1;
  INT r = 0;
  if (has(pdev, JOB_PAGE_OPEN)) r |= sheet_EndPage(pdev);
  if (has(pdev, JOB_SIDE_BEGUN)) r |= sheet_End(pdev);
  if (has(pdev, JOB_PAGE_OPEN) || has(pdev, JOB_SIDE_BEGUN)) r = -1;
  if (r == 0 && sheet_NeedsBlankBack(pdev, 1)) r |= sheet_FillBackSide(pdev, TRUE);
  const bool batch = pdev->sheet.logicalPages > 0 && (pdev->sheet.storeState & STORE_BATCH) != 0;
  if (batch && pdev->layout.formRegistration) {
    r |= job_WriteForm(pdev);
  } else if (batch && pdev->faxModel && pdev->fax.perRecipient) {
    r |= fax_ReplayPerRecipient(pdev);
  } else if (batch) {
    if (pdev->layout.manualDuplex || pdev->layout.deviceSubsets || sheet_ManualDuplexGivenUp(pdev))
      r |= startWithHeader(pdev);
    if (pdev->layout.deviceSubsets && pdev->layout.coverMode == 2 && !pdev->layout.storePerCopy)
      r |= sheet_CoverSheet(pdev);
    if (pdev->layout.storePerCopy) r |= job_ReplayCopies(pdev);
    else if (pdev->layout.booklet) r |= booklet_Replay(pdev);
    else r = -1;
    r |= job_SendEnd(pdev);
  } else if (pdev->sheet.logicalPages > 0) {
    if (pdev->layout.separatorSheets) {
      r |= sheet_ResetFilter(pdev, FALSE);
      r |= sheet_Blank(pdev, pdev->layout.separatorTray);
    }
    r |= job_SendEnd(pdev);
  }
  if ((pdev->sheet.storeState & STORE_BATCH) != 0) {
    store_ClosePage(pdev, openStoredPage(pdev));
    r |= store_EndBatch(pdev);
  }
  if (pdev->faxModel && fax_DeleteCoverFile(pdev) != 0) r = -1;
  r |= closeChannel(pdev, r == 0);
  freeJobResources(pdev);
  flags(pdev) &= ~(JOB_BEGUN | JOB_FIRST_PAGE);
  return r;
}

INT job_Abort(DrvPDEV* pdev) {
  if (has(pdev, JOB_ABORTED) || !has(pdev, JOB_BEGUN)) return -1;
  flags(pdev) |= JOB_ABORTED;
  // Stored pages of an aborted job are discarded with their file.
  DrvChannel* c = pdev->channel;
  if (c != nullptr && chn_IsJournalOpen(c) == 1) {
    if (c->mode == CHN_JOURNAL) {
      c->fill = 0;
      c->mode = CHN_SPOOLER;
    }
    chn_EndJournal(c);
    jcur_Init(&c->cursor, &c->store);
  }
  pdev->sheet.storeState = 0;
  const INT r = closeChannel(pdev, false);
  freeJobResources(pdev);
  flags(pdev) &= ~(JOB_BEGUN | JOB_FIRST_PAGE);
  return r;
}

INT job_Cleanup(DrvPDEV* pdev) {
  pdev->layout.printerHandle = nullptr;
  pdev->sheet.jobFlags = 0;
  pdev->sheet.storeState = 0;
  pdev->sheet.passFlags = 0;
  INT r = 0;
  if (pdev->channel != nullptr) {
    r = dcmp_Close(pdev->channel);
    chn_Destroy(pdev->channel);
    pdev->channel = nullptr;
  }
  freeJobResources(pdev);
  return r;
}
