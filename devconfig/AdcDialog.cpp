/*
 * Finds dialog templates and strings in the module's resources by language, and runs modal dialogs
 * and message boxes from them. AdcDialog::Create passes the object along as the init parameter;
 * Procedure stores it in the window and routes later messages to its virtual handlers. OnMessage
 * is asked first, and a nonzero answer keeps the message from the narrower handler. Strings go
 * into fixed stack buffers, so long texts are cut.
 */
#include "devconfig/AdcDialog.h"

#include <cstring>

#include "platform/wininfo.h"
#include "platform/winnls.h"

namespace {

constexpr int kMaxString = 511;

}  // namespace

AdcResourceModule::AdcResourceModule(HMODULE m, LANGID l) : module(m), language(l) {}

HRSRC AdcResourceModule::Find(LPCWSTR type, int id) const {
  LPCWSTR name = MAKEINTRESOURCEW(id);
  if (HRSRC r = FindResourceExW(module, type, name, language)) return r;
  // The low ten bits are the primary language: 1037 & 0x3ff is 13, Hebrew without a sublanguage.
  if (HRSRC r = FindResourceExW(module, type, name, static_cast<WORD>(language & 0x3ff))) return r;
  return FindResourceA(module, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(type));
}

const DLGTEMPLATE* AdcResourceModule::DialogTemplate(int id) const {
  HRSRC r = Find(RT_DIALOG, id);
  HGLOBAL data = r ? LoadResource(module, r) : nullptr;
  return data ? static_cast<const DLGTEMPLATE*>(LockResource(data)) : nullptr;
}

// A string block holds 16 counted texts; the block of id is id / 16 + 1.
void AdcResourceModule::String(int id, WCHAR* out, int cap) const {
  if (cap <= 0) return;
  out[0] = 0;
  // Id 4102 lies in block 4102 / 16 + 1 = 257, at index 4102 % 16 = 6.
  HRSRC r = Find(RT_STRING, id / 16 + 1);
  HGLOBAL data = r ? LoadResource(module, r) : nullptr;
  if (!data) return;
  const auto* p = static_cast<const WCHAR*>(LockResource(data));
  const WCHAR* end = p + SizeofResource(module, r) / sizeof(WCHAR);
  // Each text is a length word followed by that many characters with no terminator, so a step is 1
  // + *p; an unused id takes just a zero length. The end check stops the walk when the lengths run
  // past the block.
  for (int i = 0; i < id % 16 && p < end; ++i) p += 1 + *p;
  if (p >= end) return;
  int n = *p++;
  // The length is cut to what the resource holds, then to 511, then to the caller's buffer less
  // its terminator.
  if (p + n > end) n = static_cast<int>(end - p);
  if (n > kMaxString) n = kMaxString;
  if (n > cap - 1) n = cap - 1;
  std::memcpy(out, p, n * sizeof(WCHAR));
  out[n] = 0;
}

int AdcMessageBox(const AdcResourceModule* r, HWND owner, int textId, int captionId, UINT style) {
  WCHAR text[kMaxString + 1], caption[kMaxString + 1];
  r->String(textId, text, kMaxString + 1);
  r->String(captionId, caption, kMaxString + 1);
  return MessageBoxW(owner, text, caption, style);
}

int AdcMessageBoxFormat(const AdcResourceModule* r, HWND owner, int formatId, int captionId, UINT style,
                        const char* argument) {
  if (!argument) return 0;
  WCHAR format[1024], caption[kMaxString + 1];
  r->String(formatId, format, kMaxString + 1);
  r->String(captionId, caption, kMaxString + 1);
  char formatA[1024] = {}, captionA[kMaxString + 1] = {};
  // In a double-byte code page 511 characters take up to 1022 bytes, which with the terminator is
  // just the 1023 passed here.
  WideCharToMultiByte(CP_ACP, 0, format, -1, formatA, sizeof formatA - 1, nullptr, nullptr);
  WideCharToMultiByte(CP_ACP, 0, caption, -1, captionA, sizeof captionA - 1, nullptr, nullptr);
  // Only the first "%s" takes the argument; any other "%" is shown as it is,
  // so a string table can never make the box read what it was not given.
  char text[kMaxString + 1];
  size_t n = 0;
  bool used = false;
  for (const char* p = formatA; *p && n < kMaxString; ++p) {
    if (!used && p[0] == '%' && p[1] == 's') {
      // The argument is copied as it is, so a "%s" inside it is not replaced again. Both loops
      // stop at 511 bytes, which leaves room for the terminator.
      for (const char* a = argument; *a && n < kMaxString; ++a) text[n++] = *a;
      used = true;
      ++p;
      continue;
    }
    text[n++] = *p;
  }
  text[n] = 0;
  return MessageBoxA(owner, text, captionA, style);
}

int AdcErrorMessage(const AdcResourceModule* r, HWND owner, int textId) {
  return AdcMessageBox(r, owner, textId, ADC_IDS_ERROR, MB_SETFOREGROUND | MB_ICONHAND);
}

int AdcWarning(const AdcResourceModule* r, HWND owner, int textId) {
  UINT style = MB_SETFOREGROUND | MB_ICONEXCLAMATION;
  if (r->language == ADC_LANG_HEBREW) style |= MB_RTLREADING | MB_RIGHT;
  return AdcMessageBox(r, owner, textId, ADC_IDS_WARNING, style);
}

INT_PTR AdcDialog::Create(const AdcResourceModule* resources, HWND owner) {
  resources_ = resources;
  const DLGTEMPLATE* t = resources->DialogTemplate(templateId_);
  if (!t) return 0;
  // Blocks until EndDialog is called; the window keeps this object's address, so the object must
  // live that long.
  return DialogBoxIndirectParamW(resources->module, t, owner, &AdcDialog::Procedure, reinterpret_cast<LPARAM>(this));
}

INT_PTR AdcDialog::OnMessage(UINT, WPARAM, LPARAM) { return 0; }
INT_PTR AdcDialog::OnInitDialog(WPARAM) { return 0; }
INT_PTR AdcDialog::OnDestroy() { return 0; }
INT_PTR AdcDialog::OnNotify(int, NMHDR*) { return 0; }

INT_PTR AdcDialog::OnCommand(int id, HWND, int) {
  if (id != IDOK && id != IDCANCEL) return 0;
  EndDialog(window_, id);
  return 1;
}

INT_PTR CALLBACK AdcDialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  AdcDialog* self;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<AdcDialog*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, lParam);
  } else {
    self = reinterpret_cast<AdcDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  }
  // Messages such as WM_SETFONT can arrive before WM_INITDIALOG, when no object is stored yet; 0
  // leaves them to the default handling.
  if (!self) return 0;
  switch (message) {
    case WM_INITDIALOG: {
      self->window_ = window;
      INT_PTR r = self->OnMessage(message, wParam, lParam);
      return r ? r : self->OnInitDialog(wParam);
    }
    case WM_DESTROY: {
      INT_PTR r = self->OnMessage(message, wParam, lParam);
      if (!r) r = self->OnDestroy();
      // Cleared last, because the handlers may still need window_, for example to kill a timer.
      self->window_ = nullptr;
      return r;
    }
    case WM_NOTIFY: {
      INT_PTR r = self->OnMessage(message, wParam, lParam);
      return r ? r : self->OnNotify(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam));
    }
    case WM_COMMAND: {
      INT_PTR r = self->OnMessage(message, wParam, lParam);
      return r ? r
               : self->OnCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
    }
    default:
      return self->OnMessage(message, wParam, lParam);
  }
}
