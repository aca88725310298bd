/*
 * Builds the tooltip texts of the preview's status icons and keeps the tooltip tools in step with
 * the settings. The page handler creates the tools at WM_INITDIALOG and renews them on activation
 * or refresh, then hands the message to the picture control. A renewal loads the preview state,
 * composes each text through a Line object into the session's buffer, and only then moves the
 * tools and sets their texts. The buffer belongs to the sheet state and is shared by its tooltip
 * windows until UI_SummaryBufferFree releases it.
 */
#include "driver/ui/pages/UI_PreviewTips.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/item_Model.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/controls/UI_Tooltip.h"
#include "driver/ui/framework/UI_MsgContext.h"
#include "driver/ui/pages/UI_PictureControl.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/winmem.h"
#include "platform/winpaint.h"
#include "platform/winuser.h"

namespace {

constexpr UINT kItemValueSeparator = 5314;
constexpr UINT kPartSeparator = 5315;
constexpr UINT kStampLabel = 481;
constexpr UINT kAnnotationsLabel = 5122;
constexpr UINT kAnnotationsOn = 5316;

INT Length(LPCWSTR t, INT capacity) { return sys_WideLengthBounded(t, capacity); }

// Appends n characters of text, as many as fit.
void Append(LPWSTR line, INT capacity, LPCWSTR text, INT n) {
  // The loop keeps one place free for the terminator: with capacity 256 and 250 characters
  // present, at most 5 more are added and the zero lands at index 255.
  INT at = Length(line, capacity);
  for (INT i = 0; i < n && text[i] && at + 1 < capacity; ++i) line[at++] = text[i];
  if (at < capacity) line[at] = 0;
}
void Append(LPWSTR line, INT capacity, LPCWSTR text) { Append(line, capacity, text, Length(text, 4096)); }

// A resource string; FALSE when it has no text.
BOOL AppendString(LPWSTR line, INT capacity, UINT id) {
  WCHAR s[UI_PREVIEW_TIP_CHARS] = {};
  // The result counts characters, so a missing string and an empty one both end here with the line
  // untouched.
  if (res_LoadString(id, s, UI_PREVIEW_TIP_CHARS) <= 0) return FALSE;
  Append(line, capacity, s);
  return TRUE;
}

// One line of parts: each part after the first is preceded by string
// 5315; the first failing part empties the line.
class Line {
 public:
  // Clearing the tip first means a line without parts ends as empty text and shown 0, whatever an
  // earlier build left there.
  Line(DddDatabase* db, UI_SummaryTip* tip) : db_(db), tip_(tip) { std::memset(tip, 0, sizeof *tip); }
  Line& Option(bool when, DDMID id, DWORD value, WORD type) {
    // A part whose condition is false is skipped without counting as a failure; after a failure
    // the rest of the chain does nothing.
    if (!when || failed_) return *this;
    WCHAR part[UI_PREVIEW_TIP_CHARS] = {};
    return Part(UI_AppendOptionText(db_, part, UI_PREVIEW_TIP_CHARS, id, value, type), part);
  }
  // label, 5314, then either a text or a resource string
  Line& Labelled(bool when, UINT label, LPCWSTR text, UINT textId) {
    if (!when || failed_) return *this;
    WCHAR part[UI_PREVIEW_TIP_CHARS] = {};
    BOOL ok = AppendString(part, UI_PREVIEW_TIP_CHARS, label);
    WCHAR sep[16] = {};
    // The separator's result is not checked: without that string the label and the text simply
    // join. A missing label or value string does fail the part.
    res_LoadString(kItemValueSeparator, sep, 16);
    Append(part, UI_PREVIEW_TIP_CHARS, sep);
    if (text) Append(part, UI_PREVIEW_TIP_CHARS, text);
    else ok = ok && AppendString(part, UI_PREVIEW_TIP_CHARS, textId);
    return Part(ok, part);
  }
  // Must end each chain, since shown is set only here. A line without parts still returns true,
  // with shown 0.
  bool Done() {
    if (failed_) {
      std::memset(tip_, 0, sizeof *tip_);
      return false;
    }
    tip_->shown = parts_ > 0 ? 1 : 0;
    return true;
  }

 private:
  Line& Part(BOOL ok, LPCWSTR part) {
    if (!ok) {
      failed_ = true;
      return *this;
    }
    // The count is tested before it is raised, so the first part gets no separator and each later
    // one does.
    if (parts_++) AppendString(tip_->text, UI_PREVIEW_TIP_CHARS, kPartSeparator);
    Append(tip_->text, UI_PREVIEW_TIP_CHARS, part);
    return *this;
  }
  DddDatabase* db_;
  UI_SummaryTip* tip_;
  INT parts_ = 0;
  bool failed_ = false;
};

}  // namespace

BOOL UI_AppendOptionText(DddDatabase* db, LPWSTR line, INT capacity, DDMID id, DWORD value, WORD valueType) {
  if (!db || !line || capacity <= 0) return FALSE;
  if (valueType != 1 && valueType != 3 && valueType != 8) return FALSE;
  // Both sides of the comparison are cut to the same width, so higher bits do not matter: with
  // valueType 8, 0x0105 and 0x05 match.
  const DWORD wanted = valueType == 3 ? (value & 0xFFFF) : valueType == 8 ? (value & 0xFF) : value;
  BYTE kind = 0;
  WORD count = 0;
  LPCWSTR itemName = nullptr;
  DddRecord* item = nullptr;
  INT error = 0;
  if (!ddd_GetItemInfo(db, id, &kind, &count, &itemName, &item, &error)) return FALSE;
  BOOL found = FALSE;
  WCHAR optionName[UI_PREVIEW_TIP_CHARS] = {};
  // Options are numbered from 1. An option that cannot be fetched is passed over, and the first
  // match ends the search.
  for (WORD n = 1; n <= count && !found; ++n) {
    DddRecord* info = nullptr;
    if (!ddd_GetOptionInfo(db, id, n, &info, &error)) continue;
    const void* v = nullptr;
    LPCWSTR name = nullptr;
    WORD type = 0;
    // Options of value type 6 or 9 are never compared as numbers, so they cannot match.
    if (ddd_ReadOptionInfo(info, &v, &name, &type, nullptr) && v && type != 6 && type != 9) {
      DWORD have = dm_ValueToDword(type, v);
      if (valueType == 3) have &= 0xFFFF;
      if (valueType == 8) have &= 0xFF;
      if (have == wanted) {
        found = TRUE;
        // The display name is the text before its last carriage return.
        INT len = name ? Length(name, UI_PREVIEW_TIP_CHARS - 1) : 0, cut = len;
        // Each later carriage return overwrites cut, so the last one wins: for A\rB\rC it ends at
        // 3 and A\rB is copied. Without one, cut stays at the full length.
        for (INT i = 0; i < len; ++i)
          if (name[i] == u'\r') cut = i;
        if (name) std::memcpy(optionName, name, static_cast<size_t>(cut) * sizeof(WCHAR));
      }
    }
    ddd_ReleaseRecord(info);
  }
  if (found) {
    // The text is composed apart and appended in one go, so line is touched only after a match. An
    // option without a name leaves just the item name and the separator.
    WCHAR out[UI_PREVIEW_TIP_CHARS] = {};
    if (itemName) Append(out, UI_PREVIEW_TIP_CHARS, itemName);
    AppendString(out, UI_PREVIEW_TIP_CHARS, kItemValueSeparator);
    Append(out, UI_PREVIEW_TIP_CHARS, optionName);
    Append(line, capacity, out);
  }
  // Reached with and without a match, so the item record is released on both paths.
  ddd_ReleaseRecord(item);
  return found;
}

// The last argument of each Option call must suit the width of its field: 3 for WORD, 1 for DWORD
// and 8 for BYTE fields. The conditions keep settings at their neutral value out of the text, so a
// tip may end up with no parts and stay hidden.
BOOL UI_BuildPreviewTipsFrom(DddDatabase* db, const UI_PreviewState* s, BOOL modelClass2, UI_SummaryBuffer* b) {
  if (!db || !s || !b) return FALSE;
  UI_SummaryTip* t = b->tips;
  if (!Line(db, &t[0]).Option(true, 7, s->orientation, 3).Option(s->option437 != 0, 437, s->option437, 8).Done())
    return FALSE;
  if (!Line(db, &t[1]).Option(!modelClass2, 18, s->collate, 1).Done()) return FALSE;
  if (!Line(db, &t[2])
           .Option(s->option1313 != 0, 1313, s->option1313, 1)
           .Option(s->banner != 0, 332, s->banner, 8)
           .Option(s->option458 == 1, 458, 1, 8)
           .Done())
    return FALSE;
  if (!Line(db, &t[3])
           .Labelled(s->stampName[0] != 0, kStampLabel, s->stampName, 0)
           .Labelled(s->annotations != 0, kAnnotationsLabel, nullptr, kAnnotationsOn)
           .Option(s->option339 == 1, 339, 1, 8)
           .Done())
    return FALSE;
  // Only staple positions 9 and 10 and punch position 5 are named here; other positions add no
  // part.
  if (!Line(db, &t[4])
           .Option(s->staplePosition == 9 || s->staplePosition == 10, 320, s->staplePosition, 3)
           .Option(s->punchPosition == 5, 341, 5, 3)
           .Option(s->option1330 != 0, 1330, s->option1330, 1)
           .Done())
    return FALSE;
  return Line(db, &t[5]).Option(s->option448 != 0, 448, s->option448, 8).Done() ? TRUE : FALSE;
}

// Cells run down a column of four, then start the next: cell 3 is at (2, 96), cell 4 at (36, 0)
// and cell 5 at (36, 32).
RECT UI_PreviewTipCell(INT n) {
  const LONG left = (n / 4) * 34 + 2, top = (n % 4) * 32;
  return RECT{left, top, left + 32, top + 32};
}

BOOL UI_BuildPreviewTips(HWND dialog, DrvDevmode* dm, UI_SummaryBuffer* buffer) {
  UI_PreviewState state;
  // A status other than UI_PVS_OK gives up before the buffer is touched, so the old texts remain.
  if (!dialog || !buffer || UI_LoadPreviewState(dm, dialog, &state) != UI_PVS_OK) return FALSE;
  DddDatabase* db = UI_GetDriverData(dialog);
  const BOOL modelClass2 = db && ddd_GetModelClass(&db->model) == 2;
  return UI_BuildPreviewTipsFrom(db, &state, modelClass2, buffer);
}

namespace {

UI_SummaryBuffer* BufferOf(UI_SheetState* state) {
  return static_cast<UI_SummaryBuffer*>(UI_StateGetSummaryBuffer(state));
}

// Picks which of the sheet state's two tooltip windows to use: 1 for a tab dialog, 0 for any other
// kind.
INT KindSlot(const UI_MsgContext* context) { return UI_CtxGetDialogKind(context) == UI_DLGKIND_TAB ? 1 : 0; }

}  // namespace

BOOL UI_PreviewTipsCreate(UI_MsgContext* context) {
  HWND dialog = UI_CtxGetHwnd(context);
  UI_SheetState* state = UI_GetState(dialog);
  if (!state) return FALSE;
  UI_SummaryBuffer* buffer = BufferOf(state);
  if (!buffer) {
    buffer = static_cast<UI_SummaryBuffer*>(GlobalAlloc(GPTR, sizeof(UI_SummaryBuffer)));
    if (!buffer) return FALSE;
    // Stored in the state at once, so the buffer is kept for the next call even when the tooltip
    // window cannot be made.
    UI_StateSetSummaryBuffer(state, buffer);
  }
  const INT kind = KindSlot(context);
  HWND tip = UI_StateGetTooltipWnd(state, kind);
  if (!tip) {
    tip = UI_TooltipCreate(dialog, UI_PREVIEW_TIP_CHARS);
    if (!tip) return FALSE;
    UI_StateSetTooltipWnd(state, kind, tip);
  }
  for (INT n = 0; n < UI_PREVIEW_TIPS; ++n)
    UI_TooltipAdd(dialog, tip, UI_PREVIEW_TIP_TOOL_BASE + n, TTF_SUBCLASS, buffer->tips[n].text);
  return TRUE;
}

BOOL UI_PreviewTipsUpdate(UI_MsgContext* context, INT controlId) {
  HWND dialog = UI_CtxGetHwnd(context);
  UI_SheetState* state = UI_GetState(dialog);
  UI_SummaryBuffer* buffer = BufferOf(state);
  HWND tip = UI_StateGetTooltipWnd(state, KindSlot(context));
  HWND control = dialog ? GetDlgItem(dialog, controlId) : nullptr;
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  if (!buffer || !tip || !control || !UI_GetSettings(dialog, &dm, &pd)) return FALSE;
  // Builds before anything moves, so a failure leaves the tools with their earlier cells and
  // texts.
  if (!UI_BuildPreviewTips(dialog, dm, buffer)) return FALSE;
  RECT at{};
  GetWindowRect(control, &at);
  // A RECT is passed as two points, turning both corners from screen into dialog coordinates.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&at), 2);
  for (INT n = 0; n < UI_PREVIEW_TIPS; ++n) {
    // An empty rectangle contains no point, so the mouse cannot bring up a tip that is not shown.
    RECT cell{0, 0, 0, 0};
    if (buffer->tips[n].shown) {
      cell = UI_PreviewTipCell(n);
      OffsetRect(&cell, at.left, at.top);
    }
    UI_TooltipSetRect(dialog, tip, UI_PREVIEW_TIP_TOOL_BASE + n, TTF_SUBCLASS, &cell);
    UI_TooltipSetText(dialog, tip, UI_PREVIEW_TIP_TOOL_BASE + n, TTF_SUBCLASS, buffer->tips[n].text);
  }
  return TRUE;
}

INT UI_PreviewTipsHandler(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const UI_ControlEntry* entry, const void* handlerData) {
  if (message == WM_INITDIALOG) {
    // The results of creating and updating are dropped: a page without tooltips still gets its
    // picture handled below.
    UI_PreviewTipsCreate(context);
  } else if (entry && (message == UIM_REFRESH ||
                       (message == WM_NOTIFY && lParam &&
                        reinterpret_cast<const NMHDR*>(lParam)->code == static_cast<UINT>(PSN_SETACTIVE)))) {
    UI_PreviewTipsUpdate(context, entry->controlId);
  }
  return UI_PictureControlHandler(context, message, wParam, lParam, entry, handlerData);
}

BOOL UI_SummaryBufferFree(UI_SheetState* state) {
  // Clearing the pointer after the free makes a second call harmless.
  if (state && state->summary) {
    GlobalFree(state->summary);
    state->summary = nullptr;
  }
  return TRUE;
}
