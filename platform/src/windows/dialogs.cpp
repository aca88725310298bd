// Dialogs made from templates, modeless and modal, EndDialog and the
// keyboard navigation of IsDialogMessageW.
#include <algorithm>
#include <cstring>

#include "platform/winerror.h"
#include "platform/winnls.h"
#include "windows/dialog_template.h"
#include "windows/resource_internal.h"
#include "windows/window_internal.h"

namespace tavo::win {
namespace {

// Gives null for an ordinal outside the six known ones; CreateDialogFromTemplate then skips the
// item or fails the dialog, depending on DS_NOFAILCREATE.
const char16_t* ordinalClass(WORD ord) {
  switch (ord) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return nullptr;
  }
}

// Base units of a font: the average width of the 52 letters and the
// character height, as the system measures dialog fonts.
bool baseUnits(HFONT font, int* bx, int* by) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  SIZE sz{};
  static const char16_t letters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const bool ok = GetTextMetricsW(dc, &tm) && GetTextExtentPoint32W(dc, letters, 52, &sz) && tm.tmHeight > 0;
  // Dividing by 26, adding 1 and halving rounds the average of 52 letters to the nearest pixel: a
  // width of 390 gives 15, then 16 / 2 = 8 for a true average of 7.5.
  if (ok) {
    *bx = static_cast<int>((sz.cx / 26 + 1) / 2);
    *by = static_cast<int>(tm.tmHeight);
  }
  // The font has to leave the device context before the caller can delete it.
  SelectObject(dc, old);
  DeleteDC(dc);
  // A zero width counts as failure although both outputs were already written, which is why the
  // callers set 8 and 16 again when they get false.
  return ok && *bx > 0;
}

// A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the base
// height. The far edges are converted from x + cx and y + cy, not from the size alone, so controls
// that touch in dialog units also touch in pixels. With bx 7, x 1 and cx 1 the edges are 7 / 4 = 1
// and 14 / 4 = 3, a width of 2.
RECT toPixels(short x, short y, short cx, short cy, int bx, int by) {
  auto mx = [&](int v) { return static_cast<LONG>(v * bx / 4); };
  auto my = [&](int v) { return static_cast<LONG>(v * by / 8); };
  return RECT{mx(x), my(y), mx(x + cx), my(y + cy)};
}

// The list is allocated once and not destroyed, so it stays usable while other statics are torn
// down. Callers hold Lock() while they use it.
std::shared_ptr<std::vector<std::pair<bool, INT_PTR>>>& scriptedResults() {
  static auto* v = new std::shared_ptr<std::vector<std::pair<bool, INT_PTR>>>(
      std::make_shared<std::vector<std::pair<bool, INT_PTR>>>());
  return *v;
}

}  // namespace

void DialogFontBaseUnits(const std::u16string& face, int points, int* bx, int* by) {
  *bx = 8;
  *by = 16;
  LOGFONTW lf{};
  // Converts points to pixels at 96 dpi, with 36 added to round: 8 points give (768 + 36) / 72 =
  // 11. The minus sign asks for a character height, not a cell height.
  lf.lfHeight = -static_cast<LONG>((points * 96 + 36) / 72);
  lf.lfWeight = 400;
  // At most 31 characters are copied, so the zeroed last element of lfFaceName stays as the
  // terminator.
  const size_t n = std::min<size_t>(face.size(), 31);
  std::copy_n(face.data(), n, lf.lfFaceName);
  HFONT f = CreateFontIndirectW(&lf);
  if (!f) return;
  if (!baseUnits(f, bx, by)) {
    *bx = 8;
    *by = 16;
  }
  DeleteObject(f);
}

// Works in a fixed order: parse, measure the font, create the hidden frame, attach the dialog
// state, create the items, send WM_INITDIALOG, set the focus, show. Messages sent on the way run
// window procedures that may destroy the dialog, so IsWindow is asked again before each item and
// after WM_INITDIALOG.
HWND CreateDialogFromTemplate(HINSTANCE instance, const void* tmpl, HWND parent, DLGPROC proc, LPARAM param,
                              bool ansiProc, bool modal, bool asPage) {
  if (!tmpl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DialogSpec spec;
  if (!ParseDialogTemplate(tmpl, TemplateLimit(tmpl), &spec)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (asPage) {
    // A page lives inside the sheet, so frame and popup styles go. Dropping WS_VISIBLE also keeps
    // the ShowWindow at the end from running for a page.
    spec.style &= ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | WS_THICKFRAME);
    spec.style |= WS_CHILD | DS_CONTROL | DS_3DLOOK;
    spec.exStyle |= WS_EX_CONTROLPARENT;
  }
  EnsureSystemClasses();
  auto state = std::make_unique<DialogState>();
  state->proc = proc;
  state->ansiProc = ansiProc;
  state->modal = modal;
  // Without a font, or with a point size of 0x7FFF, no font is made, WM_SETFONT is not sent, and
  // the base units keep the values DialogState starts with.
  if (spec.hasFont && spec.points != 0x7FFF) {
    LOGFONTW lf{};
    lf.lfHeight = -static_cast<LONG>((spec.points * 96 + 36) / 72);
    lf.lfWeight = spec.weight ? spec.weight : 400;
    lf.lfItalic = spec.italic;
    lf.lfCharSet = spec.charset;
    const size_t n = std::min<size_t>(spec.face.size(), 31);
    std::copy_n(spec.face.data(), n, lf.lfFaceName);
    lf.lfFaceName[n] = 0;
    state->font = CreateFontIndirectW(&lf);
    // Marks the font as made here for this dialog; it stays false when creation failed and there
    // is nothing to own.
    state->ownFont = state->font != nullptr;
    if (state->font && !baseUnits(state->font, &state->baseX, &state->baseY)) {
      state->baseX = 8;
      state->baseY = 16;
    }
  }
  const int bx = state->baseX, by = state->baseY;
  RECT rc = toPixels(spec.x, spec.y, spec.cx, spec.cy, bx, by);
  const char16_t* cls = spec.classOrdinal ? MAKEINTRESOURCEW(spec.classOrdinal)
                        : spec.className.empty() ? u"#32770"
                                                 : spec.className.c_str();
  // Child dialogs keep their coordinates, which already count from the parent's client area. For
  // the others all four edges move by the same offset, so the size does not change.
  if (!(spec.style & WS_CHILD) && parent) {
    // Top-level dialogs sit relative to their owner's client area.
    POINT o{0, 0};
    ClientToScreen(parent, &o);
    rc.left += o.x;
    rc.right += o.x;
    rc.top += o.y;
    rc.bottom += o.y;
  }
  // WS_VISIBLE is held back so the dialog does not appear before its items exist and WM_INITDIALOG
  // has run; spec.style still has the bit for the end of this method.
  HWND dlg = CreateWindowExW(spec.exStyle, cls, spec.title.c_str(), spec.style & ~WS_VISIBLE, rc.left, rc.top,
                             rc.right - rc.left, rc.bottom - rc.top, parent, nullptr, instance, nullptr);
  if (!dlg) return nullptr;
  {
    auto w = Find(dlg);
    std::lock_guard g(Lock());
    HFONT font = state->font;
    // The state is attached only after CreateWindowExW has returned. Messages handled during
    // creation therefore find no dialog state, and an EndDialog called from them fails.
    w->dialog = std::move(state);
    (void)font;
    // A template may name a class of its own with fewer extra window bytes, so the procedure is
    // stored only where the slot fits.
    if (w->extra.size() >= DWLP_DLGPROC + sizeof(LONG_PTR)) {
      const LONG_PTR v = reinterpret_cast<LONG_PTR>(proc);
      std::memcpy(w->extra.data() + DWLP_DLGPROC, &v, sizeof v);
    }
  }
  HFONT font = nullptr;
  // The window is looked up again because state was moved into it above and can no longer be read
  // here.
  if (auto w = Find(dlg)) font = w->dialog->font;
  if (font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (const DialogItemSpec& it : spec.items) {
    if (!IsWindow(dlg)) return nullptr;
    const char16_t* icls = it.classOrdinal ? ordinalClass(it.classOrdinal) : it.className.c_str();
    // With DS_NOFAILCREATE an item that cannot be made is left out and the dialog goes on;
    // otherwise the half-built dialog is destroyed along with the items it already has.
    if (!icls) {
      if (!(spec.style & DS_NOFAILCREATE)) {
        DestroyWindow(dlg);
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
      }
      continue;
    }
    // An ordinal title travels as 0xFFFF followed by the id. DefWindowProcW recognises the 0xFFFF
    // in WM_NCCREATE and does not store it as window text.
    WCHAR ordTitle[3] = {0xFFFF, it.titleOrdinal, 0};
    const char16_t* title = it.titleIsOrdinal ? ordTitle : it.title.c_str();
    RECT r = toPixels(it.x, it.y, it.cx, it.cy, bx, by);
    HWND c = CreateWindowExW(it.exStyle | WS_EX_NOPARENTNOTIFY, icls, title, it.style | WS_CHILD, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, dlg,
                             reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(static_cast<WORD>(it.id))), instance,
                             const_cast<BYTE*>(it.extra));
    if (!c) {
      if (spec.style & DS_NOFAILCREATE) continue;
      // The error is saved first because DestroyWindow may change it; a zero is replaced so that
      // the caller gets a reason.
      const DWORD err = GetLastError();
      DestroyWindow(dlg);
      SetLastError(err ? err : ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  const LRESULT init = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!IsWindow(dlg)) return nullptr;
  if (init) {
    // Asked again rather than reusing first, since WM_INITDIALOG may have disabled, hidden or
    // destroyed that control. A zero answer to WM_INITDIALOG means the dialog procedure chose the
    // focus itself, so it is left alone.
    HWND f = GetNextDlgTabItem(dlg, nullptr, FALSE);
    if (f) SetFocus(f);
  }
  if (spec.style & WS_VISIBLE) ShowWindow(dlg, SW_SHOW);
  return dlg;
}

// Takes the oldest queued result, so several dialogs in a row get theirs in the order of queuing.
// With nothing queued it returns false and leaves *result untouched.
bool TakeScriptedDialogResult(INT_PTR* result) {
  std::lock_guard g(Lock());
  auto& v = *scriptedResults();
  if (v.empty()) return false;
  *result = v.front().second;
  v.erase(v.begin());
  return true;
}

void QueueScriptedDialogResult(INT_PTR result) {
  std::lock_guard g(Lock());
  scriptedResults()->push_back({true, result});
}

// Returns -1 when the dialog cannot be made, otherwise the value given to EndDialog. The owner is
// the root window of parent, so a control passed as parent still yields a top-level owner.
INT_PTR RunModalDialog(HINSTANCE instance, const void* tmpl, HWND parent, DLGPROC proc, LPARAM param, bool ansi) {
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  HWND dlg = CreateDialogFromTemplate(instance, tmpl, owner, proc, param, ansi, true);
  if (!dlg) return -1;
  INT_PTR scripted;
  // A scripted result is taken only after the dialog exists and WM_INITDIALOG has run, so the
  // dialog procedure still does its setup. A failed creation leaves the queue as it was.
  if (TakeScriptedDialogResult(&scripted)) EndDialog(dlg, scripted);
  ShowWindow(dlg, SW_SHOW);
  RunModalLoop(dlg, nullptr, 0);
  INT_PTR result = 0;
  // EndDialog only records the result in the dialog state, so it has to be read before
  // DestroyWindow below. If the window is already gone, the result is 0.
  if (auto w = Find(dlg)) {
    std::lock_guard g(Lock());
    result = w->dialog ? w->dialog->result : 0;
  }
  DestroyWindow(dlg);
  return result;
}

}  // namespace tavo::win

using namespace tavo::win;

extern "C" {

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  return CreateDialogFromTemplate(instance, tmpl, parent, proc, param, false, false);
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  return CreateDialogFromTemplate(instance, tmpl, parent, proc, param, true, false);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  HRSRC r = FindResourceW(instance, name, RT_DIALOG);
  if (!r) return nullptr;
  // If the resource cannot be loaded, the null pointer ends in ERROR_INVALID_PARAMETER inside
  // CreateDialogFromTemplate.
  return CreateDialogIndirectParamW(instance, static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(instance, r))),
                                    parent, proc, param);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  return RunModalDialog(instance, tmpl, parent, proc, param, false);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  return RunModalDialog(instance, tmpl, parent, proc, param, true);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  HRSRC r = FindResourceW(instance, name, RT_DIALOG);
  if (!r) return -1;
  return RunModalDialog(instance, LockResource(LoadResource(instance, r)), parent, proc, param, false);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  // RT_DIALOG is a small integer in pointer form, not a text, so the cast to the narrow type
  // changes nothing in it.
  HRSRC r = FindResourceA(instance, name, reinterpret_cast<LPCSTR>(RT_DIALOG));
  if (!r) return -1;
  return RunModalDialog(instance, LockResource(LoadResource(instance, r)), parent, proc, param, true);
}

// Does not destroy the window. It marks the state as ended, stores the result and wakes the
// waiting loops; RunModalDialog then reads the result and destroys the dialog. A modeless dialog
// stays visible, and its owner has to destroy it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto w = FindOrFail(dialog);
  if (!w) return FALSE;
  bool modal;
  {
    std::lock_guard g(Lock());
    if (!w->dialog) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    w->dialog->ended = true;
    w->dialog->result = result;
    modal = w->dialog->modal;
  }
  if (modal) ShowWindow(dialog, SW_HIDE);
  QueueChanged().notify_all();
  return TRUE;
}

// TRUE means the message has been dealt with, including ordinary ones that are translated and
// dispatched at the end, so the caller must not dispatch it again. FALSE means it belongs neither
// to the dialog nor to a child of it.
BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    // The control with the key says which keys it wants for itself. A key aimed at the dialog
    // window has no control to ask and counts as wanting none.
    const LRESULT code = msg->hwnd != dialog ? SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam,
                                                            reinterpret_cast<LPARAM>(msg))
                                             : 0;
    if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
      switch (msg->wParam) {
        case VK_TAB:
          if (!(code & DLGC_WANTTAB)) {
            // Returning before TranslateMessage also keeps a WM_CHAR for the tab from being posted
            // to the control. Enter and Escape below work the same way.
            SendMessageW(dialog, WM_NEXTDLGCTL, 0, 0);
            return TRUE;
          }
          break;
        case VK_RETURN: {
          const LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
          // The low word is an id only when the high word is DC_HASDEFID; in any other case Enter
          // acts as IDOK. The command is sent even if no control has that id, with a null handle
          // in lParam.
          const int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
          SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
          return TRUE;
        }
        case VK_ESCAPE:
          SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                       reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
          return TRUE;
        default:
          break;
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

}  // extern "C"
