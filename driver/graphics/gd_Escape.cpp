// DrvEscape: the standard escapes and the private escapes of the driver's
// own user interface (the application escapes are gd_AppEscape.cpp). Every
// record that comes in is checked against its buffer before anything is
// copied or kept: the private codes are open to any application that
// holds the printer DC.
#include "driver/graphics/gd_Escape.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "driver/common/TextEncoder.h"
#include "driver/common/ddd_Access.h"
#include "driver/graphics/gd_Deco.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Fax.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winstring.h"

namespace {

// Widths of the placeholders patched later: the @BKTP text's shortest
// form, and the IWASIDE2START line.
constexpr DWORD kBktpWidth = 20;
constexpr DWORD kSide2Width = 28;
// The longest payload ESC_APPDATA accepts. With the 4-byte length word in front of it, the record
// comes to at most 65536 bytes.
constexpr ULONG kMaxBlock = 0xFFFC;

// Copies the bytes out instead of casting the pointer, because fields in a caller's buffer need
// not be aligned. The caller must already know that 4 bytes are there.
DWORD u32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

// Feeds only the support query in ddi_Escape. Keep it in step with dispatch: a code handled there
// but not listed here is reported as unsupported, and a code listed only here is announced but
// answered with 0.
bool isPrivate(ULONG code) {
  switch (code) {
    case ESC_GETSTAMPPLAN: case ESC_GETDEVMODE: case ESC_STAMPMODE: case ESC_SETSTAMPORIGIN:
    case ESC_SETDEVMODE: case ESC_GETFAXCOVER: case ESC_SETFAXCOVER: case ESC_COVERMODE:
    case ESC_GETFAXMODE: case ESC_GETSHEETNUMBER: case ESC_SETSETTINGSBLOCK: case ESC_SETPAGEINFO:
    case ESC_SETDOCEVENTMODE: case ESC_SETSTAMPSTATE: case ESC_SETDOCNAME: case ESC_SETFAXLIST:
    case ESC_SETJOBHEADERS: case ESC_GETAPPSTATE: case ESC_SETAPPSTATE: case ESC_GETJOBSTATE:
    case ESC_SETJOBOPTION: case ESC_SETEXTBLOCK: case ESC_PUTBLOB: case ESC_GETBLOB: case ESC_PUTBLOB2:
    case ESC_SETJOBVALUE: case ESC_SETMEASURESYSTEM:
      return true;
    default:
      return false;
  }
}

// The flag is set and cleared by ESC_SETSTAMPSTATE. While it is set, the escapes that replace
// settings, fax data, document name or job headers return 1 without storing anything, so the
// sender cannot tell a blocked call from a stored one.
bool blocked(DrvPDEV* pdev) { return (pdev->layout.escapeFlags[4] & ESC_FLAG_BLOCKED) != 0; }
// All three bits must be set together; a job that has begun but has no side under way does not
// count.
bool sideBegun(DrvPDEV* pdev) {
  const INT f = JOB_BEGUN | JOB_FIRST_PAGE | JOB_SIDE_BEGUN;
  return (pdev->sheet.jobFlags & f) == f;
}

// An empty input still gets a one-byte block, so a null result means only that the allocation
// failed, and a kept empty block stays distinguishable from none.
void* heapCopy(DrvPDEV* pdev, const void* bytes, SIZE_T n) {
  void* p = HeapAlloc(pdev->heap, 0, n == 0 ? 1 : n);
  if (p != nullptr && n > 0) std::memcpy(p, bytes, n);
  return p;
}

// Takes the pointer by reference and clears it, so freeing the same slot again does nothing.
void heapFree(DrvPDEV* pdev, void*& p) {
  if (p != nullptr) HeapFree(pdev->heap, 0, p);
  p = nullptr;
}

// The count is read as signed and brought into 1..maximum: with a maximum of 99, -5 becomes 1 and
// 150 becomes 99. A maximum of 0 leaves the stored count alone. Either way the count now in force
// is written back if there is room for it.
INT setCopyCount(DrvPDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (in == nullptr || inSize < 4) return -1;
  LONG count;
  std::memcpy(&count, in, 4);
  const DWORD maximum = ddd_GetMaxCopies(pdev->database);
  if (maximum != 0) {
    if (count < 1) count = 1;
    pdev->copyCount = static_cast<DWORD>(count) < maximum ? static_cast<DWORD>(count) : maximum;
  }
  if (out != nullptr && outSize >= 4) std::memcpy(out, &pdev->copyCount, 4);
  return 1;
}

// Replaces a kept block. The old one is released before the copy is made, so a failed allocation
// leaves the slot null and the length 0, not the earlier contents. The length is set only after
// the copy succeeds, which keeps the pair consistent for getBlob.
INT putBlock(DrvPDEV* pdev, void*& slot, DWORD* length, ULONG inSize, const void* in) {
  if (inSize > 0 && in == nullptr) return -1;
  heapFree(pdev, slot);
  if (length != nullptr) *length = 0;
  slot = heapCopy(pdev, in, inSize);
  if (slot == nullptr) return -1;
  if (length != nullptr) *length = inSize;
  return 1;
}

// Read in two calls: selector 0 gives the length, selector 1 the bytes. The second call must pass
// exactly that length as its output size; a larger buffer is refused too.
INT getBlob(DrvPDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (in == nullptr || inSize < 2 || out == nullptr) return -1;
  WORD what;
  std::memcpy(&what, in, 2);
  if (what == 0 && outSize >= 4) {
    std::memcpy(out, &pdev->blobLength, 4);
    return 1;
  }
  if (what == 1 && pdev->blob1 != nullptr && outSize == pdev->blobLength) {
    std::memcpy(out, pdev->blob1, pdev->blobLength);
    return 1;
  }
  return -1;
}

// Keeps the array as one allocation, the EscJobHeaders followed by its data, so a single HeapFree
// releases everything. The earlier array is freed only once the new one is complete; a refused
// block or failed allocation leaves it in place.
INT setJobHeaders(DrvPDEV* pdev, ULONG inSize, const void* in) {
  const BYTE* b = static_cast<const BYTE*>(in);
  if (in == nullptr || esc_CheckJobHeaders(b, inSize) != 0) return -1;
  const DWORD n = u32(b), s = u32(b + 4);
  // Each header takes its slot plus two DWORD offsets. With n = 2 and s = 100 the data is 216
  // bytes: slots at 0 and 100, the first offset array at 200, the second at 208. The 20-byte head
  // is not kept.
  const SIZE_T data = SIZE_T{n} * (s + 8);
  auto* kept = static_cast<EscJobHeaders*>(HeapAlloc(pdev->heap, 0, sizeof(EscJobHeaders) + data));
  if (kept == nullptr) return -1;
  BYTE* copy = reinterpret_cast<BYTE*>(kept + 1);
  std::memcpy(copy, b + 20, data);
  kept->count = n;
  kept->slotSize = s;
  kept->slots = copy;
  kept->bktpOffsets = reinterpret_cast<DWORD*>(copy + SIZE_T{n} * s);
  kept->side2Offsets = kept->bktpOffsets + n;
  heapFree(pdev, pdev->jobHeaders);
  pdev->jobHeaders = kept;
  return 1;
}

INT setDocName(DrvPDEV* pdev, ULONG inSize, const void* in) {
  if (in == nullptr || inSize < 2) return -1;
  // Bounded by the input and by the name's room, whatever terminates it.
  const ULONG chars = inSize / 2 < 259 ? inSize / 2 : 259;
  // The size is in bytes: 600 bytes would be 300 characters and are cut to 259, and an odd last
  // byte is dropped. The terminator is written here because the input need not carry one.
  WCHAR name[260];
  std::memcpy(name, in, chars * 2);
  name[chars] = 0;
  // An empty name is refused, so the document name already in the layout survives.
  if (name[0] == 0) return -1;
  lstrcpynW(pdev->layout.documentName, name, 260);
  return 1;
}

// ---- Stamps -----------------------------------------------------------------------

FLOAT toDots(LONG device, LONG dpi) { return static_cast<FLOAT>(units_ToDots(device, dpi)); }

// Works out what is to be stamped on the page and side in question, and the two rectangles, in
// dots, to place it by. Until a side has begun, the answer is an all-zero record with result 1, so
// callers must look at the flags and not only at the result.
INT stampInfo(DrvPDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (out == nullptr || outSize != sizeof(StampPlanRecord)) return -1;
  DWORD words[3] = {};
  FLOAT rect[8] = {};
  const DrvSheetState& s = pdev->sheet;
  const DrvJobLayout& l = pdev->layout;
  if (sideBegun(pdev)) {
    const WORD per = l.pagesPerSheet;
    if (per == 0) return -1;
    // Only the presence of a 4-byte input matters; its value is not read. Without it the question
    // is about the next page, with it about the pages already counted.
    const bool withN = in != nullptr && inSize == 4;
    DWORD page, side;
    if (!withN) {
      // With 4 pages per sheet and 3 counted, the next page is 4 and 4 % 4 = 0: it completes the
      // side, so words[0] is 1 and the side number is one above the finished sides.
      page = s.logicalPages + 1u;
      const DWORD d = page % per;
      side = d == 0 ? s.sides + 1u : s.sides;
      words[1] = 1;
      words[0] = d == 0;
    } else {
      // Here a remainder means a partly filled side: 3 pages of 4 give words[0] = 1, while 4 pages
      // give 0 because the side is already full.
      page = s.logicalPages;
      const DWORD d = page % per;
      side = d != 0 ? s.sides + 1u : s.sides;
      words[1] = 0;
      words[0] = d != 0;
    }
    // A non-zero stampArg1 limits the page stamp to page 1; the same value limits the side stamp
    // below to side 1.
    if (!l.stampFirstPage || (l.stampArg1 != 0 && page != 1)) words[1] = 0;
    words[2] = words[0];
    // The cover fields depend only on the side being due, not on the stamp switches: words[0] may
    // be cleared here while words[2] still carries the field set.
    if (words[0] == 1) {
      if (!l.stampEveryPage || (l.stampArg1 != 0 && side != 1)) words[0] = 0;
      words[2] = static_cast<DWORD>(l.coverFieldsSet);
    }
    if (!withN && (s.jobFlags & JOB_PAGE_OPEN) == 0 && l.skipBlankPages) words[0] = words[1] = words[2] = 0;
    const LONG dpi = pdev_Dpi(pdev);
    const PdevPaperInfo& d = pdev->documentPaper;
    rect[0] = toDots(d.left, dpi), rect[1] = toDots(d.top, dpi);
    rect[2] = toDots(d.right, dpi), rect[3] = toDots(d.bottom, dpi);
    if (words[1] != 0) {
      const DrvPaperGeometry& g = pdev->pageSetup.page;
      // Each value is the margin less the offset on the same axis. In landscape the edges turn
      // with the page, so the left inset comes from the bottom margin and the top inset from the
      // right one.
      LONG m[4];  // left, top, right, bottom inwards, tenths of a millimetre
      if (!pdev->pageSetup.landscape) {
        m[0] = g.marginLeft - g.offsetX, m[1] = g.marginTop - g.offsetY;
        m[2] = g.marginRight - g.offsetX, m[3] = g.marginBottom - g.offsetY;
      } else {
        m[0] = g.marginBottom - g.offsetY, m[1] = g.marginRight - g.offsetX;
        m[2] = g.marginTop - g.offsetY, m[3] = g.marginLeft - g.offsetX;
      }
      // There are 254 tenths of a millimetre to the inch: an inset of 50 at 600 dpi moves the edge
      // by 50 * 600 / 254, about 118 dots. Left and top are added and right and bottom subtracted,
      // so positive insets shrink the area.
      rect[0] += m[0] * dpi / 254.0f, rect[1] += m[1] * dpi / 254.0f;
      rect[2] -= m[2] * dpi / 254.0f, rect[3] -= m[3] * dpi / 254.0f;
    }
    const PdevPaperInfo& o = pdev->outputPaper;
    rect[4] = toDots(o.left, dpi), rect[5] = toDots(o.top, dpi);
    rect[6] = toDots(o.right, dpi), rect[7] = toDots(o.bottom, dpi);
    // For this orientation x and y change places in both corners, which turns the page rectangle.
    if (deco_OriginOrientation(pdev) == 1) {
      std::swap(rect[4], rect[5]);
      std::swap(rect[6], rect[7]);
    }
  }
  StampPlanRecord plan{};
  plan.ownPage = words[0];
  plan.thisPage = words[1];
  plan.coverPage = words[2];
  std::memcpy(plan.area, rect, sizeof plan.area);
  std::memcpy(plan.page, rect + 4, sizeof plan.page);
  std::memcpy(out, &plan, sizeof plan);
  return 1;
}

// ---- Fax cover record (20486 / 20487) -----------------------------------------------

struct CoverPart {
  DWORD offset;
  DWORD length;
  BYTE* EscCoverRecord::*slot;
};
#define COVER_PART(field, slot) {offsetof(FaxCoverRecord, field), sizeof(FaxCoverRecord::field), &EscCoverRecord::slot}
// Pairs each part's place in the incoming record with the pointer that keeps it; storing, reading,
// moving and freeing all walk this table. Its order matters: getCoverRecord indexes a parallel
// list of field numbers, and setCoverRecord reports a failure of the last entry differently.
const CoverPart kCoverParts[] = {
    COVER_PART(user, part128), COVER_PART(sender, part64), COVER_PART(document, part522),
    COVER_PART(date, part22),  COVER_PART(time, part12),
};
#undef COVER_PART
static_assert(sizeof(FaxCoverRecord::user) == 128 && sizeof(FaxCoverRecord::document) == 522);

// The parts are separate allocations and must go before the record that points to them.
void freeCover(DrvPDEV* pdev) {
  auto* r = static_cast<EscCoverRecord*>(pdev->coverRecord);
  if (r == nullptr) return;
  for (const CoverPart& p : kCoverParts) {
    void* part = r->*p.slot;
    heapFree(pdev, part);
  }
  HeapFree(pdev->heap, 0, r);
  pdev->coverRecord = nullptr;
}

// The device-settings text that replaces the record's 64-byte part, or
// null for the record's own bytes.
bool coverSenderText(DrvPDEV* pdev, WCHAR text[33]) {
  // Setting 5163 selects one of two parallel groups of settings. Without the feature a single
  // non-zero switch picks the text; with it, a value of 1 in the first switch picks 5174, and only
  // otherwise does a 7 in the second pick the group's own text. For example 5163 = 0, 5164 = 0 and
  // 5127 = 7 give 5121.
  const bool feature = ddd_HasFeature(&pdev->database->model, DDD_FEATURE_BIT(25)) != FALSE;
  const bool first = pdev_GetSettingLong(pdev, 5163) != 0;
  WORD id = 0;
  if (!feature) {
    if (first) id = pdev_GetSettingLong(pdev, 5178) != 0 ? 5150 : 0;
    else id = pdev_GetSettingLong(pdev, 5127) != 0 ? 5121 : 0;
  } else if (first) {
    id = pdev_GetSettingLong(pdev, 5165) == 1 ? 5174 : pdev_GetSettingLong(pdev, 5178) == 7 ? 5150 : 0;
  } else {
    id = pdev_GetSettingLong(pdev, 5164) == 1 ? 5174 : pdev_GetSettingLong(pdev, 5127) == 7 ? 5121 : 0;
  }
  return id != 0 && pdev_GetSettingText(pdev, id, text, 33) >= 0;
}

INT setCoverRecord(DrvPDEV* pdev, ULONG inSize, const void* in) {
  if (blocked(pdev)) return 1;
  if (in == nullptr || inSize != ESC_COVER_RECORD_SIZE) return -1;
  const BYTE* b = static_cast<const BYTE*>(in);
  // Each accepted call replaces the whole record, so parts missing from the new one do not linger
  // from the old.
  freeCover(pdev);
  auto* r = static_cast<EscCoverRecord*>(HeapAlloc(pdev->heap, HEAP_ZERO_MEMORY, sizeof(EscCoverRecord)));
  if (r == nullptr) return -1;
  pdev->coverRecord = r;
  INT result = 1;
  const size_t last = sizeof kCoverParts / sizeof kCoverParts[0] - 1;
  for (size_t i = 0; i <= last; ++i) {
    const CoverPart& p = kCoverParts[i];
    const BYTE* src = b + p.offset;
    bool present;
    // Presence is judged differently by part: the sender by its first two characters, the document
    // by any non-zero byte, the others by their first character. An absent part keeps its null
    // pointer, and an absent sender is not replaced by the settings text either.
    if (p.offset == offsetof(FaxCoverRecord, sender)) present = u32(src) != 0;
    else if (p.offset == offsetof(FaxCoverRecord, document)) present = std::any_of(src, src + p.length, [](BYTE v) { return v != 0; });
    else present = (src[0] | src[1]) != 0;
    if (!present) continue;
    BYTE sender[sizeof(FaxCoverRecord::sender)];
    if (p.offset == offsetof(FaxCoverRecord, sender)) {
      WCHAR text[33];
      if (coverSenderText(pdev, text)) {
        std::memset(sender, 0, sizeof sender);
        std::memcpy(sender, text, sizeof text - 2);
        src = sender;
      }
    }
    r->*p.slot = static_cast<BYTE*>(heapCopy(pdev, src, p.length));
    // A failed part does not end the loop: the other parts are still tried and the record stays
    // with what could be copied. The result is 255 for an earlier part, and -1 if the last one
    // fails, whatever happened before.
    if (r->*p.slot == nullptr) result = i == last ? -1 : 255;
  }
  return result;
}

INT getCoverRecord(DrvPDEV* pdev, ULONG outSize, void* out) {
  if (out == nullptr || outSize != ESC_COVER_RECORD_SIZE) return -1;
  BYTE* b = static_cast<BYTE*>(out);
  std::memset(b, 0, ESC_COVER_RECORD_SIZE);
  const auto* r = static_cast<const EscCoverRecord*>(pdev->coverRecord);
  const DrvJobLayout& l = pdev->layout;
  // Without a kept record the call fails, yet the buffer has been zeroed and given the present
  // side count. With a record the count sent is one higher.
  if (r == nullptr) {
    const WORD sides = pdev->sheet.sides;
    std::memcpy(b + offsetof(FaxCoverRecord, pageCount), &sides, 2);
    return -1;
  }
  const DWORD set = static_cast<DWORD>(l.coverFieldsSet);
  std::memcpy(b + offsetof(FaxCoverRecord, present), &set, 4);
  static_assert(sizeof l.coverField == sizeof(FaxCoverRecord::position));
  std::memcpy(b + offsetof(FaxCoverRecord, position), l.coverField, sizeof(FaxCoverRecord::position));
  // The parts go out only for the fields switched on; the document name
  // is the record's own.
  const int field[5] = {0, 1, 2, 4, 5};
  // Entry i of the table is governed by coverField[field[i]], where -1 means switched off: the
  // date, entry 3, looks at coverField[4]. Field 3 has no part in the table.
  for (size_t i = 0; i < sizeof kCoverParts / sizeof kCoverParts[0]; ++i) {
    const CoverPart& p = kCoverParts[i];
    const BYTE* part = r->*p.slot;
    if (l.coverField[field[i]] == -1 || part == nullptr) continue;
    // The name's place holds 520 bytes; the part's last two stay out.
    std::memcpy(b + p.offset, part, p.offset == offsetof(FaxCoverRecord, document) ? p.length - 2 : p.length);
  }
  const WORD next = static_cast<WORD>(pdev->sheet.sides + 1);
  std::memcpy(b + offsetof(FaxCoverRecord, pageCount), &next, 2);
  return 1;
}

// ---- Others --------------------------------------------------------------------------

INT setStampOrigin(DrvPDEV* pdev, ULONG inSize, const void* in) {
  // A missing or wrongly sized record is answered with 1 and changes nothing.
  if (in == nullptr || inSize != sizeof(StampOriginRecord)) return 1;
  StampOriginRecord origin;
  std::memcpy(&origin, in, sizeof origin);
  const LONG xy[2] = {origin.x, origin.y};
  if ((pdev->sheet.jobFlags & JOB_PAGE_OPEN) == 0 && page_Open(pdev) != 0) return -1;
  // Queued images were drawn under the old axis.
  if (iq_Flush(pdev, TRUE) != 0) return -1;
  FLOAT m[6];
  // The sender draws every tile at tile 0's place and names where it must
  // go: the drawing moves by the origin in its own coordinates, turned with
  // the page by the matrix's linear part (x' = a x + c y + e, y' = b x + d y + f).
  if (deco_OriginMatrix(pdev, m, 0, 0, deco_OriginOrientation(pdev)) != 0) return -1;
  const FLOAT ox = static_cast<FLOAT>(xy[0]), oy = static_cast<FLOAT>(xy[1]);
  // For a quarter turn with a = 0, b = 1, c = -1, d = 0, e = 100, f = 0 and an origin of (10, 20),
  // e becomes 100 - 20 = 80 and f becomes 10.
  m[4] += m[0] * ox + m[2] * oy;
  m[5] += m[1] * ox + m[3] * oy;
  if (af_SetAxis(pdev->attrFilter, m) != 0 || af_InitClip(pdev->attrFilter) != 0) return -1;
  // The library has no clip now: the next drawing sends its own again.
  clip_Reset(pdev);
  return 1;
}

INT measureSystem(DrvPDEV* pdev, ULONG inSize, const void* in) {
  if (in == nullptr || inSize < 1) return -1;
  const BYTE v = *static_cast<const BYTE*>(in);
  // Read before the override is set, so that the comparison below is with the region in force
  // until now. The output paper is worked out again only if it was derived and the value is a
  // changed 1 or 2; other values are passed on without that step.
  const INT before = sys_GetPaperRegion(ddd_HasFeature(&pdev->database->model, DDD_FEATURE_BIT(22)));
  sys_SetMeasureOverride(v);
  if (pdev->outputPaper.derived && (v == 1 || v == 2) && v != before)
    return pdev_OutputPaperFromDefault(pdev) ? 1 : -1;
  return 1;
}

// The old state is written out before the new one is set, so one call can both save and switch. An
// input that is not exactly 4 bytes makes it a pure query. Setting either mode clears the other,
// and any value but 1 means off.
INT stampEscape(DrvPDEV* pdev, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (out != nullptr && outSize >= 4) {
    const DWORD v = code == ESC_STAMPMODE ? static_cast<DWORD>(job_StampActive(pdev)) : pdev->sheet.stampWord;
    std::memcpy(out, &v, 4);
  }
  if (in == nullptr || inSize != 4) return 1;
  const DWORD v = u32(static_cast<const BYTE*>(in));
  const INT r = code == ESC_STAMPMODE ? job_SetStampMode(pdev, v == 1 ? 1 : 0, 0)
                                      : job_SetStampMode(pdev, 0, v == 1 ? 1 : 0);
  return r == 0 ? 1 : -1;
}

// Relies on ddi_Escape having validated the PDEV and refused null buffers with a size; a null
// pointer therefore arrives with size 0. An unknown code gives 0. Failure is mostly -1, but some
// escapes answer 0 or -4, and callers may depend on which.
INT dispatch(DrvPDEV* pdev, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out) {
  switch (code) {
    case ESC_SETCOPYCOUNT: return setCopyCount(pdev, inSize, in, outSize, out);
    case ESC_GETTECHNOLOGY:
      if (in == nullptr) return 0;
      // The text goes out with its terminator, 5 bytes, hence more than 4 are required.
      if (out == nullptr || outSize <= 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      std::memcpy(out, "KORA", 5);
      return 1;
    case ESC_APPCONTROL: return appesc_Control(pdev, inSize, in, outSize, out);
    case ESC_APPBITMAP: return appesc_Image(pdev, inSize, in);
    case ESC_APPMODE: return appesc_Origin(pdev, inSize, in);
    case ESC_APPQUERY: return appesc_Override(pdev, inSize, in, outSize, out);
    case ESC_GETSTAMPPLAN: return stampInfo(pdev, inSize, in, outSize, out);
    case ESC_STAMPMODE:
    case ESC_COVERMODE: return stampEscape(pdev, code, inSize, in, outSize, out);
    case ESC_SETSTAMPORIGIN: return setStampOrigin(pdev, inSize, in);
    case ESC_GETFAXCOVER: return getCoverRecord(pdev, outSize, out);
    case ESC_SETFAXCOVER: return setCoverRecord(pdev, inSize, in);
    case ESC_SETSETTINGSBLOCK:
      if (blocked(pdev)) return 1;
      if (in == nullptr || inSize != sizeof(DrvPrinterData) || pdev->deviceSettings == nullptr) return -1;
      std::memcpy(pdev->deviceSettings, in, sizeof(DrvPrinterData));
      return 1;
    case ESC_SETPAGEINFO: {
      if (in == nullptr || inSize != sizeof(PageMarginRecord)) return -1;
      PageMarginRecord m;
      std::memcpy(&m, in, sizeof m);
      pdev->pageSetup.appPaperCode = static_cast<SHORT>(m.paper);
      // The kept order is left, right, top, bottom, each narrowed to a SHORT.
      const SHORT margins[4] = {static_cast<SHORT>(m.left), static_cast<SHORT>(m.right), static_cast<SHORT>(m.top),
                                static_cast<SHORT>(m.bottom)};
      static_assert(sizeof pdev->pageSetup.appMargins == sizeof margins);
      std::memcpy(pdev->pageSetup.appMargins, margins, sizeof margins);
      return 1;
    }
    case ESC_SETSTAMPSTATE: {
      if (in == nullptr || inSize < 2) return -1;
      WORD v;
      std::memcpy(&v, in, 2);
      BYTE& flag = pdev->layout.escapeFlags[4];
      if (v == 0) {
        // Blocking takes effect only before the job begins or once its first page is flagged. In
        // between the request is ignored, still with result 1, as is any value other than 0 and 1.
        if ((pdev->sheet.jobFlags & JOB_BEGUN) == 0 || (pdev->sheet.jobFlags & JOB_FIRST_PAGE) != 0)
          flag |= ESC_FLAG_BLOCKED;
      } else if (v == 1) {
        flag = static_cast<BYTE>((flag & ~ESC_FLAG_BLOCKED) | 0x1);
      }
      return 1;
    }
    case ESC_SETFAXLIST:
      if (blocked(pdev)) return 1;
      if (in == nullptr || inSize == 0) return 0;
      return job_SetFaxList(pdev, inSize, in) == 0 ? 1 : -1;
    case ESC_GETAPPSTATE: {
      if (out == nullptr || outSize != sizeof(AppEscapeRecord)) return -1;
      // Zeroed first, so whatever is not filled in below goes out as 0. ESC_SETAPPSTATE takes the
      // same record back, which lets a caller save and restore the state.
      AppEscapeRecord r{};
      const AppEscapeState& a = pdev->appEscape;
      r.mode = a.mode;
      r.firstSwitch = a.originMode;
      static_assert(sizeof a.originOrientation == sizeof r.secondSwitch);
      std::memcpy(&r.secondSwitch, &a.originOrientation, sizeof r.secondSwitch);
      std::memcpy(out, &r, sizeof r);
      return 1;
    }
    case ESC_SETAPPSTATE: {
      if (in == nullptr || inSize != sizeof(AppEscapeRecord)) return -1;
      AppEscapeRecord r;
      std::memcpy(&r, in, sizeof r);
      AppEscapeState& a = pdev->appEscape;
      a.mode = r.mode;
      a.originMode = r.firstSwitch;
      std::memcpy(&a.originOrientation, &r.secondSwitch, sizeof r.secondSwitch);
      return 1;
    }
    case ESC_SETJOBOPTION:
      if (in == nullptr || inSize != 4) return -1;
      pdev->layout.keepFile = u32(static_cast<const BYTE*>(in));
      return 1;
    case ESC_SETJOBVALUE:
      if (in == nullptr || inSize != 8) return -1;
      std::memcpy(&pdev->layout.escapeValue, in, 8);
      return 1;
    case ESC_SETMEASURESYSTEM: return measureSystem(pdev, inSize, in);
    case ESC_APPDATA: {
      if (in == nullptr || inSize < 4) return -4;
      const DWORD length = u32(static_cast<const BYTE*>(in));
      // The size was checked to be at least 4, so the subtraction cannot wrap. An input of 12
      // bytes may announce up to 8 bytes of payload; 9 is refused.
      if (length > kMaxBlock || length > inSize - 4) return -4;
      // A length of 1 to 3 discards the kept block and returns -1, while 0 goes on to store an
      // empty block. The slot is the one ESC_PUTBLOB fills and ESC_GETBLOB reads.
      if (length >= 1 && length <= 3) {
        heapFree(pdev, pdev->blob1);
        pdev->blobLength = 0;
        return -1;
      }
      return putBlock(pdev, pdev->blob1, &pdev->blobLength, length, static_cast<const BYTE*>(in) + 4);
    }
    case ESC_GETDEVMODE:
      if (out == nullptr || outSize != sizeof(DrvDevmode)) return -1;
      std::memcpy(out, &pdev->settings, sizeof(DrvDevmode));
      return 1;
    case ESC_SETDEVMODE:
      if (blocked(pdev)) return 1;
      if (in == nullptr || inSize != sizeof(DrvDevmode)) return -1;
      std::memcpy(&pdev->settings, in, sizeof(DrvDevmode));
      return 1;
    case ESC_GETFAXMODE:
      if (out == nullptr || outSize < 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      std::memcpy(out, &pdev->faxModel, 4);
      return 1;
    case ESC_GETSHEETNUMBER: {
      if (out == nullptr || outSize < 4) return -1;
      const DWORD sides = pdev->sheet.sides;
      std::memcpy(out, &sides, 4);
      return 1;
    }
    case ESC_SETDOCEVENTMODE: pdev->settingsArrived = 1; return 1;
    case ESC_SETDOCNAME:
      if (blocked(pdev)) return 1;
      return setDocName(pdev, inSize, in);
    case ESC_SETJOBHEADERS:
      if (blocked(pdev)) return 1;
      return setJobHeaders(pdev, inSize, in);
    case ESC_GETJOBSTATE: {
      if (out == nullptr || outSize != 4) return -1;
      const bool begun = (pdev->sheet.jobFlags & JOB_BEGUN) != 0;
      DWORD v;
      INT r = 1;
      // ESC_SETDOCEVENTMODE reverses the meaning: after it the value is 1 while the job has not
      // begun, and the call succeeds either way. Without it the value is 1 once the job has begun;
      // before that it is 0, written out even though the result is -1.
      if (pdev->settingsArrived) {
        v = begun ? 0 : 1;
      } else {
        v = begun ? 1 : 0;
        if (!begun) r = -1;
      }
      std::memcpy(out, &v, 4);
      return r;
    }
    case ESC_SETEXTBLOCK:
      if (in == nullptr || inSize != sizeof pdev->escapeBlock20524) return -1;
      std::memcpy(pdev->escapeBlock20524, in, inSize);
      return 1;
    case ESC_PUTBLOB: return putBlock(pdev, pdev->blob1, &pdev->blobLength, inSize, in);
    case ESC_GETBLOB: return getBlob(pdev, inSize, in, outSize, out);
    case ESC_PUTBLOB2: return putBlock(pdev, pdev->blob2, nullptr, inSize, in);
    default: return 0;
  }
}

}  // namespace

INT esc_CheckJobHeaders(const BYTE* b, ULONG size) {
  if (b == nullptr || size < 20) return -1;
  const ULONGLONG n = u32(b), s = u32(b + 4);
  // A slot opens with a 4-byte length word, so a smaller slot could not even hold that.
  if (n == 0 || s < 4) return -1;
  // In 64 bits: the head is outside input and its products may not fit 32.
  const ULONGLONG total = 20 + n * (s + 8);
  if (total > size || total > 0x7FFFFFFFu) return -1;
  JobHeaderBlockHead head;
  std::memcpy(&head, b, sizeof head);
  // The offsets stated in the head must equal those computed from count and slot size. That is why
  // setJobHeaders can place its pointers from these two numbers alone.
  if (head.firstSlot != PJL_BLOCK_FIRST_SLOT || head.bktpOffsets != esc_BktpOffsets(DWORD(n), DWORD(s)) ||
      head.side2Offsets != esc_Side2Offsets(DWORD(n), DWORD(s)))
    return -1;
  for (ULONGLONG k = 0; k < n; ++k) {
    const BYTE* slot = b + 20 + k * s;
    const DWORD length = u32(slot);
    if (length > s - 4) return -1;
    const DWORD bktp = u32(b + 20 + n * s + 4 * k);
    const DWORD side2 = u32(b + 20 + n * s + 4 * n + 4 * k);
    // The patches write these widths in place: they must lie in the header.
    if (bktp != 0 && (bktp > length || length - bktp < kBktpWidth)) return -1;
    if (side2 != 0 && (side2 > length || length - side2 < kSide2Width)) return -1;
  }
  return 0;
}

void esc_FreeJobRecords(DrvPDEV* pdev) {
  heapFree(pdev, pdev->jobHeaders);
  freeCover(pdev);
}

// The two PDEVs must differ, since the target's records are freed first. Blocks belong to the heap
// they came from, so they are copied into the target's heap and the originals freed at the end.
// That happens even if a copy failed: the record is then lost, not left behind.
void esc_MoveJobRecords(DrvPDEV* from, DrvPDEV* to) {
  esc_FreeJobRecords(to);
  if (const auto* h = static_cast<const EscJobHeaders*>(from->jobHeaders)) {
    const SIZE_T data = SIZE_T{h->count} * (h->slotSize + 8);
    auto* kept = static_cast<EscJobHeaders*>(HeapAlloc(to->heap, 0, sizeof(EscJobHeaders) + data));
    if (kept != nullptr) {
      BYTE* copy = reinterpret_cast<BYTE*>(kept + 1);
      std::memcpy(copy, h->slots, data);
      *kept = *h;
      // The structure copied above still points into the source's block, which is about to be
      // freed; all three pointers must be set again to the new data.
      kept->slots = copy;
      kept->bktpOffsets = reinterpret_cast<DWORD*>(copy + SIZE_T{h->count} * h->slotSize);
      kept->side2Offsets = kept->bktpOffsets + h->count;
      to->jobHeaders = kept;
    }
  }
  if (const auto* r = static_cast<const EscCoverRecord*>(from->coverRecord)) {
    // Zeroed, so a part that was absent or could not be copied reads as not given.
    auto* n = static_cast<EscCoverRecord*>(HeapAlloc(to->heap, HEAP_ZERO_MEMORY, sizeof(EscCoverRecord)));
    if (n != nullptr) {
      for (const CoverPart& p : kCoverParts)
        if (r->*p.slot != nullptr) n->*p.slot = static_cast<BYTE*>(heapCopy(to, r->*p.slot, p.length));
      to->coverRecord = n;
    }
  }
  esc_FreeJobRecords(from);
}

BOOL job_StampActive(DrvPDEV* pdev) {
  return pdev->sheet.stampMode != 0 && (pdev->layout.stampEveryPage || pdev->layout.stampFirstPage);
}

// With the stamp mode off, the second word is the answer by itself. With it on, a stamp enabled
// only through stampFirstPage gives 0 unless the word is set, whereas stampEveryPage gives 1.
DWORD job_StampLayer(DrvPDEV* pdev) {
  const DrvJobLayout& l = pdev->layout;
  if (pdev->sheet.stampMode == 0) return pdev->sheet.stampWord;
  if (!l.stampEveryPage && !l.stampFirstPage) return 0;
  return pdev->sheet.stampWord != 0 ? 1 : static_cast<DWORD>(l.stampEveryPage != 0);
}

DWORD job_StampArg(DrvPDEV* pdev) { return job_StampActive(pdev) ? pdev->layout.stampArg2 : 0; }

// Refused until a side has begun, and mode 1 also needs one of the stamp switches. Both checks
// come before the writes, so a refusal leaves mode and word as they were.
INT job_SetStampMode(DrvPDEV* pdev, DWORD mode, DWORD word) {
  if (!sideBegun(pdev)) return -1;
  if (mode == 1 && !pdev->layout.stampEveryPage && !pdev->layout.stampFirstPage) return -1;
  pdev->sheet.stampMode = mode == 1 ? 1 : 0;
  pdev->sheet.stampWord = word;
  return 0;
}

INT ddi_Escape(void* p, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out) {
  // Answered before the PDEV is checked, so support can be asked without a valid one. The
  // application escapes that need the PDEV for their answer then report 0.
  if (code == ESC_QUERYESCSUPPORT) {
    if (in == nullptr || inSize < 2) return -1;
    WORD queried;
    std::memcpy(&queried, in, 2);
    if (queried == ESC_SETCOPYCOUNT) return 999;
    if (queried == ESC_GETTECHNOLOGY) return 4209;
    if (queried >= ESC_APPCONTROL && queried <= ESC_APPQUERY) {
      if (queried == ESC_APPCONTROL) return 1;
      return pdev_IsValid(p) ? appesc_Supported(static_cast<DrvPDEV*>(p), queried) : 0;
    }
    if (queried == ESC_APPDATA) return pdev_IsValid(p) ? appesc_Supported(static_cast<DrvPDEV*>(p), queried) : 0;
    return isPrivate(queried) ? 1 : 0;
  }
  if (!pdev_IsValid(p)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((in == nullptr && inSize != 0) || (out == nullptr && outSize != 0)) return -1;
  return dispatch(static_cast<DrvPDEV*>(p), code, inSize, in, outSize, out);
}
