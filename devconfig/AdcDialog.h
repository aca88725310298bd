// The small dialog framework of tavoadc: a resource module that finds its
// templates and strings in the UI language, message boxes from its string
// table, and a dialog base class with one shared dialog procedure.
#pragma once
#include "platform/windows.h"
#include "platform/winuser.h"

constexpr LANGID ADC_LANG_HEBREW = 1037;
// Captions and messages of the string table.
constexpr int ADC_IDS_WARNING = 4001;
constexpr int ADC_IDS_ERROR = 4002;
constexpr int ADC_IDS_INTERNAL = 4003;
constexpr int ADC_IDS_NO_MEMORY = 4004;
constexpr int ADC_IDS_NO_NETWORK = 4005;
constexpr int ADC_IDS_NO_STATUS = 4006;
constexpr int ADC_IDS_SELECTED_FAILED = 4101;
constexpr int ADC_IDS_ADDRESS_FAILED = 4102;
constexpr int ADC_IDS_NOT_FOUND = 4103;
// Templates.
constexpr int ADC_DLG_SEARCH = 3102;
constexpr int ADC_DLG_RETRIEVE = 3103;

class AdcResourceModule {
 public:
  // module: the library's own (null: the process).
  AdcResourceModule(HMODULE module, LANGID language);
  virtual ~AdcResourceModule() = default;

  // The resource in the UI language, else its primary language with the
  // neutral sublanguage, else the one the system chooses; null when none.
  HRSRC Find(LPCWSTR type, int id) const;
  // The template of a dialog, or null.
  const DLGTEMPLATE* DialogTemplate(int id) const;
  // The string (at most 511 characters; empty when missing) as UTF-16.
  void String(int id, WCHAR* out, int cap) const;

  HMODULE module;
  LANGID language;
};

// MessageBoxW with the text and caption from the string table.
int AdcMessageBox(const AdcResourceModule* r, HWND owner, int textId, int captionId, UINT style);
// MessageBoxA with the format string's "%s" replaced by argument; 0 and no
// box without an argument.
int AdcMessageBoxFormat(const AdcResourceModule* r, HWND owner, int formatId, int captionId, UINT style,
                        const char* argument);
// Caption 4002, MB_SETFOREGROUND | MB_ICONHAND.
int AdcErrorMessage(const AdcResourceModule* r, HWND owner, int textId);
// Caption 4001, MB_SETFOREGROUND | MB_ICONEXCLAMATION (right to left in 1037).
int AdcWarning(const AdcResourceModule* r, HWND owner, int textId);

class AdcDialog {
 public:
  AdcDialog(int templateId, const AdcResourceModule* resources) : templateId_(templateId), resources_(resources) {}
  virtual ~AdcDialog() = default;
  // Runs the dialog modally from its template in the UI language; its
  // result, or 0 when the template is missing.
  virtual INT_PTR Create(const AdcResourceModule* resources, HWND owner);
  virtual INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  virtual INT_PTR OnInitDialog(WPARAM wParam);
  virtual INT_PTR OnDestroy();
  // IDOK and IDCANCEL end the dialog with their id.
  virtual INT_PTR OnCommand(int id, HWND control, int code);
  virtual INT_PTR OnNotify(int id, NMHDR* header);

  HWND Window() const { return window_; }
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  int templateId_;
  const AdcResourceModule* resources_;
  HWND window_ = nullptr;
};
