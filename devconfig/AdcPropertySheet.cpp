/*
 * Builds a wizard-style property sheet from pages that each run on a heap copy of their dialog
 * template. AddPage creates a page's handle at once and takes the page over, and Run hands the
 * collected handles to PropertySheetA. When a page opens, PageProcedure ties its window to its
 * object, and later messages go through the shared dialog procedure. A page change is answered by
 * looking up the target's template id and returning the address of its template copy, so the pages
 * and their copies must stay alive until Run returns.
 */
#include "devconfig/AdcPropertySheet.h"

#include <cstring>

#include "platform/wingdi.h"
#include "platform/wingdi_font.h"
#include "platform/winpaint.h"

AdcPropertyPage::AdcPropertyPage(int templateId, const AdcResourceModule* r, AdcPropertySheet* sheet, int kind,
                                 int back, int next)
    : AdcDialog(templateId, r), sheet_(sheet), kind_(kind), back_(back), next_(next) {}

AdcPropertyPage::~AdcPropertyPage() {
  if (titleFont_) DeleteObject(titleFont_);
  std::free(copy_);
}

HPROPSHEETPAGE AdcPropertyPage::CreatePage() {
  HRSRC r = resources_->Find(RT_DIALOG, templateId_);
  const DLGTEMPLATE* t = resources_->DialogTemplate(templateId_);
  if (!r || !t) return nullptr;
  // A DLGTEMPLATE is just the header; the controls follow it in the resource, so the copy takes
  // the whole resource size.
  DWORD size = SizeofResource(resources_->module, r);
  copy_ = static_cast<DLGTEMPLATE*>(std::malloc(size));
  if (!copy_) return nullptr;
  std::memcpy(copy_, t, size);
  page_.dwSize = sizeof page_;
  page_.dwFlags = PSP_DLGINDIRECT;
  page_.hInstance = resources_->module;
  // The page refers to the copy and does not hold it, so copy_ is freed no earlier than the
  // destructor.
  page_.pResource = reinterpret_cast<LPCDLGTEMPLATEA>(copy_);
  page_.pfnDlgProc = &AdcPropertyPage::PageProcedure;
  page_.lParam = reinterpret_cast<LPARAM>(this);
  return CreatePropertySheetPageA(&page_);
}

INT_PTR AdcPropertyPage::OnNotify(int, NMHDR* header) {
  if (!header) return 0;
  HWND sheet = GetParent(window_);
  switch (header->code) {
    case PSN_WIZNEXT:
      sheet_->SetPageResult(window_, next_);
      return 1;
    case PSN_WIZBACK:
      sheet_->SetPageResult(window_, back_);
      return 1;
    case PSN_SETACTIVE: {
      LPARAM buttons = kind_ == 0 ? PSWIZB_NEXT : kind_ == 1 ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK | PSWIZB_FINISH;
      // Posted, not sent: the sheet is still switching pages while it handles PSN_SETACTIVE and
      // would not update the buttons properly.
      PostMessageW(sheet, PSM_SETWIZBUTTONS, 0, buttons);
      return 1;
    }
    default:
      return 0;
  }
}

INT_PTR CALLBACK AdcPropertyPage::PageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_INITDIALOG) return AdcDialog::Procedure(window, message, wParam, lParam);
  // For a property page, lParam of WM_INITDIALOG points to the page description, whose own lParam
  // holds the object that CreatePage stored.
  auto* page = reinterpret_cast<AdcPropertyPage*>(reinterpret_cast<const PROPSHEETPAGEA*>(lParam)->lParam);
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
  page->window_ = window;
  if (HWND title = GetDlgItem(window, page->titleId_)) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      LOGFONTW font = metrics.lfMessageFont;
      font.lfWeight = 700;
      std::memcpy(font.lfFaceName, u"MS Shell Dlg", sizeof u"MS Shell Dlg");
      HDC dc = GetDC(window);
      // A negative height asks for the character height in pixels: 9 points at 96 dots per inch
      // give -(96 * 9) / 72 = -12.
      font.lfHeight = -(GetDeviceCaps(dc, LOGPIXELSY) * page->titlePoints_) / 72;
      ReleaseDC(window, dc);
      page->titleFont_ = CreateFontIndirectW(&font);
      if (page->titleFont_) SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(page->titleFont_), TRUE);
    }
  }
  if (page->resources_->language == ADC_LANG_HEBREW) {
    HWND sheet = GetParent(window);
    SetWindowLongW(sheet, GWL_EXSTYLE, GetWindowLongW(sheet, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
  }
  INT_PTR r = page->OnMessage(message, wParam, lParam);
  return r ? r : page->OnInitDialog(wParam);
}

AdcPropertySheet::AdcPropertySheet(const AdcResourceModule* r) : resources_(r) {
  header_.dwSize = sizeof header_;
  header_.dwFlags = PSH_WIZARD;
  header_.hInstance = r->module;
  header_.phpage = handles_;
}

AdcPropertySheet::~AdcPropertySheet() {
  for (UINT i = 0; i < count_; ++i) delete pages_[i];
}

// Takes ownership in both outcomes, so the caller must not delete the page. The limit of 100 is
// the size of both arrays, which share one index.
bool AdcPropertySheet::AddPage(AdcPropertyPage* page) {
  HPROPSHEETPAGE h = count_ < 100 ? page->CreatePage() : nullptr;
  if (!h) {
    delete page;
    return false;
  }
  handles_[count_] = h;
  pages_[count_++] = page;
  return true;
}

INT_PTR AdcPropertySheet::Run(HWND owner, UINT startPage) {
  header_.hwndParent = owner;
  header_.nPages = count_;
  header_.nStartPage = startPage;
  return PropertySheetA(&header_);
}

void AdcPropertySheet::SetIcon(int iconId) {
  header_.dwFlags |= PSH_USEICONID;
  header_.pszIcon = MAKEINTRESOURCEA(iconId);
}

void AdcPropertySheet::SetPageResult(HWND page, int templateId) {
  AdcPropertyPage* target = FindPage(templateId);
  // With no such page the result is 0, which leaves the sheet to its default move.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, target ? reinterpret_cast<LONG_PTR>(target->TemplateCopy()) : 0);
}

AdcPropertyPage* AdcPropertySheet::FindPage(int templateId) {
  for (UINT i = 0; i < count_; ++i)
    if (pages_[i]->TemplateId() == templateId) return pages_[i];
  return nullptr;
}
