/*
 * Turns the stored settings and the paper records into what the user reads: a scaling percentage
 * and a one-line paper summary. Option values are read as integers from the settings pair, and
 * paper sizes come from the database record or, for a user-defined paper, from the two options of
 * its slot. UI_FormatPaperSummary asks UI_GetScalePercent, which goes on to UI_ComputeFitScale
 * when neither a zoom setting nor a missing output paper settles the answer. Nothing is kept
 * between calls, so a result holds for the settings at that moment. The capability mode and the
 * icon helper stand apart from this chain.
 */
#include "driver/ui/framework/UI_PaperSummary.h"

#include <algorithm>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_TextUtils.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/winstring.h"
#include "platform/winuser.h"

namespace {

// Brings an option of any stored type to INT, so callers compare plain numbers. *out is written
// only after a successful read.
bool ReadInt(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, INT* out) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) return false;
  *out = dm_ValueToInt(type, &v);
  return true;
}

// Ties a database record to a scope, so that UI_ComputeFitScale gives both records back on each of
// its early returns.
struct Paper {
  DddRecord* record = nullptr;
  ~Paper() { ddd_FreeRecord(&record, -1); }
};

// The paper's own size: a user-defined paper's slot, else its record's.
bool OwnSize(DrvDevmode* dm, DrvPrinterData* pd, const DddRecord* paper, WORD code, DddDimPair* size) {
  // A user-defined paper is measured from the settings alone; its record is not consulted here and
  // may be null.
  if (item_IsCustomPaperCode(code)) return UI_GetCustomPaperSize(dm, pd, code, &size->width, &size->length, 0);
  return paper && ddd_GetPaperSize(paper, size) == DDD_OK;
}

}  // namespace

BOOL UI_GetCustomPaperSize(DrvDevmode* dm, DrvPrinterData* pd, WORD code, WORD* width, WORD* length, INT) {
  if (!dm || !pd || !width || !length) return 0;
  DDMID w = 0, l = 0;
  DmValueSlot c = code;
  // The code goes in as a typed value, and the ids of the two options holding that slot's width
  // and length come back.
  if (!item_FindCustomPaperSlot(&c, DM_TYPE_WORD, &w, &l, nullptr, nullptr)) return 0;
  // Both values are read before either output is written, so a failure on the length leaves the
  // width alone too.
  INT wv = 0, lv = 0;
  if (!ReadInt(dm, pd, w, &wv) || !ReadInt(dm, pd, l, &lv)) return 0;
  *width = WORD(wv);
  *length = WORD(lv);
  return 1;
}

BOOL UI_GetPrintableSize(DrvDevmode* dm, DrvPrinterData* pd, const DddRecord* paper, WORD code, INT hint,
                         WORD* width, WORD* length) {
  if (!paper || !width || !length) return 0;
  DddDimPair size{};
  // For an ordinary paper pair 5 is the printable size itself; for a user-defined one it serves
  // further down as the lower bound.
  if (!item_IsCustomPaperCode(code)) {
    if (ddd_GetPaperSlot5Dims(paper, &size) != DDD_OK) return 0;
    *width = size.width;
    *length = size.length;
    return 1;
  }
  WORD w = 0, l = 0;
  if (!UI_GetCustomPaperSize(dm, pd, code, &w, &l, hint)) return 0;
  // Signed 32-bit values let margins wider than the paper go below zero, where the last clamp
  // catches them; a WORD would wrap to a huge size. A width of 1000 with margins of 50 and 60
  // becomes 890.
  LONG pw = w, pl = l;
  DddDimPair first{}, second{};
  if (ddd_GetPaperExtra(paper, &first, &second) == DDD_OK) {
    pw -= LONG(first.width) + second.width;
    pl -= LONG(first.length) + second.length;
  }
  // A bound the record lacks is left out. The lower bound is applied after the upper one and so
  // wins if the two conflict.
  DddDimPair most{}, least{};
  if (ddd_GetPaperSlot6Dims(paper, &most) == DDD_OK) {
    pw = std::min<LONG>(pw, most.width);
    pl = std::min<LONG>(pl, most.length);
  }
  if (ddd_GetPaperSlot5Dims(paper, &least) == DDD_OK) {
    pw = std::max<LONG>(pw, least.width);
    pl = std::max<LONG>(pl, least.length);
  }
  *width = WORD(std::max<LONG>(pw, 0));
  *length = WORD(std::max<LONG>(pl, 0));
  return 1;
}

BOOL UI_ComputeFitScale(DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, WORD source, WORD target, INT hint,
                        INT* percent) {
  if (!db || !dm || !pd || !percent) return 0;
  INT own = 0, position = 0, marginOn = 0, margin = 0, layout = 0, grid = 0;
  // The margin width and the poster grid are read only when they will be used, so a failure to
  // read them cannot spoil a calculation that does not need them.
  if (!ReadInt(dm, pd, 383, &own) || !ReadInt(dm, pd, 267, &position) || !ReadInt(dm, pd, 1283, &marginOn) ||
      (marginOn && !ReadInt(dm, pd, 268, &margin)) || !ReadInt(dm, pd, 321, &layout) ||
      (layout == 1 && !ReadInt(dm, pd, 296, &grid)))
    return 0;
  Paper from, to;
  if (ddd_ReadRecordById(DDD_READ_FULL, &db->model, &db->base, 10, source, 0, &from.record) != DDD_OK ||
      ddd_ReadRecordById(DDD_READ_FULL, &db->model, &db->base, 10, target, 0, &to.record) != DDD_OK)
    return 0;
  DddDimPair s{}, t{}, toOwn{};
  if (own == 1) {
    if (!OwnSize(dm, pd, from.record, source, &s) || !OwnSize(dm, pd, to.record, target, &t)) return 0;
  } else if (!UI_GetPrintableSize(dm, pd, from.record, source, hint, &s.width, &s.length) ||
             !UI_GetPrintableSize(dm, pd, to.record, target, hint, &t.width, &t.length)) {
    return 0;
  }
  // The target's full size is needed here because the new printable length is measured from the
  // paper edge, not from the already reduced size.
  if (marginOn && position != 0) {
    if (!OwnSize(dm, pd, to.record, target, &toOwn)) return 0;
    DddDimPair first{}, second{};
    // With own sizes (383 = 1) both margin blocks stay zero, so any positive binding margin
    // shortens the target by its full width.
    if (own != 1) ddd_GetPaperExtra(to.record, &first, &second);
    // The paper's margin on the binding side, and the one opposite it.
    switch (position) {
      case 1: case 3:
        // The binding margin replaces the paper's margin on that side and is not added to it. With
        // a width of 2100, paper margins of 50 and 50 and a binding margin of 100, the target is
        // 2100 - 50 - 100 = 1950. The other three sides work alike.
        if (first.width < margin) t.width = WORD(toOwn.width - second.width - margin);
        break;
      case 2: case 7:
        if (second.width < margin) t.width = WORD(toOwn.width - first.width - margin);
        break;
      case 4: case 8:
        if (first.length < margin) t.length = WORD(toOwn.length - second.length - margin);
        break;
      case 5: case 6:
        if (second.length < margin) t.length = WORD(toOwn.length - first.length - margin);
        break;
      default: break;
    }
  }
  if (layout == 1) {
    // The low byte multiplies the width and the next byte the length: a grid of 0x0203 gives three
    // times the width and twice the length.
    t.width = WORD(t.width * (grid & 0xFF));
    t.length = WORD(t.length * ((grid >> 8) & 0xFF));
  }
  // Both source sides are divisors below.
  if (s.width == 0 || s.length == 0) return 0;
  // The ratio is taken in tenths of a percent, then rounded half up: 2100 onto 2970 gives 707, and
  // (707 + 5) / 10 = 71. The smaller ratio is used so that neither side overruns the target.
  const LONG x = (LONG(t.width) * 1000 / s.width + 5) / 10;
  const LONG y = (LONG(t.length) * 1000 / s.length + 5) / 10;
  *percent = INT(std::min(x, y));
  return 1;
}

BOOL UI_GetScalePercent(const UI_MsgContext* context, INT* percent) {
  if (!context || !percent) return 0;
  INT zoomOn = 0, paper = 0, output = 0;
  if (!ReadInt(context->dm, context->pd, 1281, &zoomOn) || !ReadInt(context->dm, context->pd, 8, &paper) ||
      !ReadInt(context->dm, context->pd, 262, &output))
    return 0;
  // A set zoom wins over the paper choice, even when no output paper is selected.
  if (zoomOn) return ReadInt(context->dm, context->pd, 263, percent) ? 1 : 0;
  if (output == 267) {
    *percent = 100;
    return 1;
  }
  return UI_ComputeFitScale(context->db, context->dm, context->pd, WORD(paper), WORD(output), 0, percent);
}

BOOL UI_FormatPaperSummary(const UI_MsgContext* context, LPWSTR out, INT capacity) {
  if (!context || !out || capacity <= 0) return 0;
  INT edge = 0, layout = 0, output = 0;
  if (!ReadInt(context->dm, context->pd, 295, &edge) || !ReadInt(context->dm, context->pd, 321, &layout) ||
      !ReadInt(context->dm, context->pd, 262, &output))
    return 0;
  // Fetches the display name of an option's current item, without its note and its bracketed
  // suffix. A name without a bracket also succeeds, since UI_TrimParenSuffix answers 1 for it.
  auto entryText = [&](WORD option, WCHAR* text, INT n) {
    LPCWSTR t = nullptr;
    if (!UI_CtxGetOptionItemText(context, option, &t) || !t) return false;
    lstrcpynW(text, t, n);
    for (INT i = 0; text[i]; ++i)
      if (text[i] == u'\r') text[i] = 0;  // a note after a carriage return is not part of the name
    return UI_TrimParenSuffix(text) != 0;
  };
  WCHAR paper[256], piece[256];
  if (!entryText(8, paper, 256)) return 0;
  // The line is put together here first, so out stays untouched if a later string or the
  // percentage fails.
  WCHAR line[768] = {};
  UI_StrCatBounded(line, paper, 768);
  if (output != 267) {
    WCHAR separator[8];
    if (res_LoadString(UI_IDS_SUMMARY_OUTPUT, separator, 8) <= 0 || !entryText(262, piece, 256)) return 0;
    UI_StrCatBounded(line, separator, 768);
    UI_StrCatBounded(line, piece, 768);
  }
  WCHAR tail[64] = {};
  // A missing percentage fails the whole summary; it does not fall back to the plain ending.
  if (edge == 1 && layout != 2) {
    WCHAR format[16];
    INT percent = 0;
    if (res_LoadString(UI_IDS_SUMMARY_SCALED, format, 16) <= 0 || !UI_GetScalePercent(context, &percent)) return 0;
    fmt_FormatMessage(tail, 64, format, percent);
  } else if (res_LoadString(UI_IDS_SUMMARY_PLAIN, tail, 16) <= 0) {
    return 0;
  }
  UI_StrCatBounded(line, tail, 768);
  // out must already hold a terminated text, because the line is appended to it. A line that does
  // not fit is cut and still answers 1.
  return UI_StrCatBounded(out, line, capacity);
}

BOOL UI_GetCapabilityMode(const UI_SheetState* state, INT* mode) {
  if (!state || !mode) return 0;
  // The first capability is a precondition for the second: bit 38 alone still gives mode 0.
  if (!UI_StateHasCapability(state, 0x8000000)) *mode = 0;
  else *mode = UI_StateHasCapability(state, DDD_FEATURE_BIT(38)) ? 2 : 1;
  return 1;
}

void* UI_SetIconForControl(const UI_MsgContext* context, UINT message, WPARAM, const NMHDR* nmhdr,
                           const UI_ControlEntry* entry, UI_IconCallback callback) {
  if (!context || !entry || !callback) return nullptr;
  // nmhdr is looked at only for WM_NOTIFY, so other messages may come with null.
  const bool activation = message == WM_NOTIFY && nmhdr && nmhdr->code == UINT(PSN_SETACTIVE);
  if (!activation && message != UIM_REFRESH) return nullptr;
  INT icon = 0;
  // The changed-id list is not consulted, so each refresh sets the icon again from the current
  // binding.
  const WORD option = WORD(UI_CtlGetCurrentBinding(context->dialog, entry));
  if (callback(context, option, entry->controlId, &icon) != 0) return nullptr;
  // LoadIconW returns a shared icon, which must not be destroyed when another replaces it.
  HICON h = LoadIconW(res_GetModule(), MAKEINTRESOURCEW(icon));
  HWND control = GetDlgItem(context->dialog, entry->controlId);
  if (h && control) SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(h), 0);
  return nullptr;
}
