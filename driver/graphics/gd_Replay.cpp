// Replay of a stored page: the interpreter runs the command bytes between
// the structural records, which the replay acts on by its flags.
#include "driver/graphics/gd_Replay.h"

#include <cstring>
#include <initializer_list>

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Classify.h"
#include "driver/graphics/gd_JournalInterpreter.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/gd_Store.h"

namespace {

// Size of the work buffer that jnl_ReplayPage allocates once per page and lends to every
// jnl_Interpret call.
constexpr DWORD kBlock = 1024;
// Exact length of a page start record, and also the size of the buffer that receives the other
// records: a longer record fails the replay before anything is read.
constexpr WORD kStartRecord = 56;

// Acts on a page start record: puts the recorded device paper and sheet state back into the PDEV,
// rebuilds the library's page blocks from them, then starts the page. The blocks have to be ready
// before af_StartPage. Fields are copied with memcpy because the record is plain bytes without
// guaranteed alignment.
INT replayStart(DrvPDEV* pdev, const BYTE* body, BYTE colourClass, SHORT trayOverride) {
  DrvSheetState& s = pdev->sheet;
  std::memcpy(&pdev->pageSetup.device, body + 12, sizeof(DrvPaperGeometry));
  std::memcpy(&s.trayLooked, body + 44, 2);
  std::memcpy(&s.blankWord, body + 48, 4);
  // For booklets booklet_ReplaySheets has already set the side from the imposition; the recorded
  // side belongs to the page as it was stored and would overwrite it.
  if (!pdev->layout.booklet) std::memcpy(&s.side, body + 52, 2);
  WORD tray = body[1];
  if (trayOverride != -1) tray = static_cast<WORD>(trayOverride);
  FLOAT mm[2];
  std::memcpy(mm, body + 4, 8);
  if (dcmp_BuildPageBlocks(pdev, colourClass, tray, body[2], mm, s.blankWord) != 0) return -1;
  af_ResetCache(pdev->attrFilter);
  const INT r = af_StartPage(pdev->attrFilter);
  // Counted only after a successful start, so a page that failed to start does not enter the job
  // information.
  if (r == 0) ji_AddPage(pdev);
  return r;
}

}  // namespace

// Out must not overlap s or p, since both are still read after the first results are written.
// Example: s = (2, 0, 0, 2, 10, 0) and p = (0.5, 0, 0, 0.5, 100, 0) give a scale of 0.5 x 2 = 1
// and dx = 0.5 x 10 + 100 = 105.
void rpl_Combine(const FLOAT s[6], const FLOAT p[6], FLOAT out[6]) {
  out[0] = p[0] * s[0] + p[2] * s[1];
  out[1] = p[1] * s[0] + p[3] * s[1];
  out[2] = p[0] * s[2] + p[2] * s[3];
  out[3] = p[1] * s[2] + p[3] * s[3];
  out[4] = p[0] * s[4] + p[2] * s[5] + p[4];
  out[5] = p[1] * s[4] + p[3] * s[5] + p[5];
}

INT jnl_ReplayPage(DrvPDEV* pdev, WORD page, INT flags, BYTE colourClass, const FLOAT* placement,
                   SHORT trayOverride) {
  DrvChannel* c = pdev->channel;
  if (c == nullptr || chn_IsJournalOpen(c) != 1 || chn_OpenStoredPage(c, page) != 0) return -1;
  const DWORD previous = af_SetCacheEnabled(pdev->attrFilter, 0);
  auto* block = static_cast<BYTE*>(dcmp_Alloc(c, kBlock));
  INT r = block == nullptr ? -1 : 0;
  while (r == 0) {
    // Runs command bytes up to the next structural record, which is then read and handled below.
    if (jnl_Interpret(c, kBlock, block) != 0) {
      r = -1;
      break;
    }
    JnlRecordHeader h{};
    const INT n = chn_NextRecord(c, &h);
    if (n == 3) break;  // the page end closed the cursor
    BYTE body[kStartRecord];
    if (n != 0 || h.length > sizeof body || chn_ReadRecordData(c, h.length, body) != 0) {
      r = -1;
      break;
    }
    switch (h.kind) {
      case JNL_REC_PAGE_START:
        if (h.length != kStartRecord) r = -1;
        else if (flags & RPL_START) r = replayStart(pdev, body, colourClass, trayOverride);
        // A record whose flag is not set is still read and passed over, so the cursor stays in
        // step with the page.
        break;
      case JNL_REC_SHOW:
        if (flags & RPL_SHOW) r = af_ShowPage(pdev->attrFilter);
        break;
      case JNL_REC_END:
        if (flags & RPL_END) r = af_EndPage(pdev->attrFilter);
        break;
      case JNL_REC_AXIS:
        if (h.length != 24) {
          r = -1;
        } else if (flags & RPL_AXIS) {
          FLOAT stored[6], m[6];
          std::memcpy(stored, body, 24);
          static const FLOAT identity[6] = {1, 0, 0, 1, 0, 0};
          rpl_Combine(stored, placement != nullptr ? placement : identity, m);
          r = af_SetAxis(pdev->attrFilter, m);
        }
        break;
      default:
        r = -1;
    }
  }
  // Reached with the cursor still open when the loop stopped on an error.
  if (c->cursor.state == 1) jcur_EndRead(&c->cursor);
  dcmp_Free(c, block);
  af_SetCacheEnabled(pdev->attrFilter, previous);
  return r;
}

// Works out the colour class for one side from the records of the page and its partner. Both pages
// of a booklet side share one library page, so their colour usage is merged before the class is
// chosen.
INT store_ReplayClass(DrvPDEV* pdev, BYTE* classOut, WORD page, WORD partner, INT colourMode) {
  DrvChannel* c = pdev->channel;
  const bool havePage = (page & RPL_NO_PAGE) == 0, havePartner = (partner & RPL_NO_PAGE) == 0;
  if (!havePage && !havePartner) {
    *classOut = colourMode != 0 ? 3 : 1;
    pdev->sheet.colourWord = 1;
    pdev->sheet.detectedCount = 0;
    return 0;
  }
  INT word = 1;
  DrvColorUsage colours{};
  bool first = true;
  for (WORD p : {page, partner}) {
    if ((p & RPL_NO_PAGE) != 0) continue;
    JnlPageRecord rec{};
    if (chn_GetPageRecord(c, p, sizeof rec, &rec) != 0) return -1;
    // One page with word 2 is enough to give the whole side word 2.
    if (rec.colourWord == 2) word = 2;
    DrvColorUsage stored;
    std::memcpy(&stored, rec.detection, sizeof stored);
    if (first) colours = stored;
    else if (cu_AddSet(&colours, &stored) != 0) return -1;
    first = false;
  }
  pdev->sheet.colourWord = word;
  pdev->sheet.detectedCount = colours.active ? colours.count : 0;
  // With a fixed colour mode the page keeps the class it was recorded with
  // (black and white stays 1, colour 2), so a replayed page prints as the
  // direct one would.
  if (colourMode == 1) *classOut = 1;
  else if (colourMode == 2) *classOut = 2;
  else cu_PageCode(&colours, word == 2 ? 2 : 1, classOut);
  return 0;
}

// Without an open batch there is nothing to replay, which counts as success. A page paired with
// itself is refused. The class is settled before the replay because the page start record needs it
// for the page blocks.
INT jnl_ReplayStoredPage(DrvPDEV* pdev, WORD page, INT flags, const FLOAT* placement, WORD partner, INT colourMode,
                         SHORT trayOverride) {
  if ((pdev->sheet.storeState & STORE_BATCH) == 0) return 0;
  if (!job_PageBegun(pdev) || page == partner) return -1;
  BYTE colourClass = 1;
  if (store_ReplayClass(pdev, &colourClass, page, partner, colourMode) != 0) return -1;
  return jnl_ReplayPage(pdev, page, flags, colourClass, placement, trayOverride);
}
