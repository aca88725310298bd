// Property pages and the property sheet of the search wizard, over the
// dialog base: a page runs from a heap copy of its template in the UI
// language and shares the dialog procedure after its first message.
#pragma once
#include <cstdlib>

#include "devconfig/AdcDialog.h"
#include "platform/prsht.h"

class AdcPropertySheet;

class AdcPropertyPage : public AdcDialog {
 public:
  // kind: 0 first (Next), 1 middle (Back, Next), 2 last (Back, Finish).
  AdcPropertyPage(int templateId, const AdcResourceModule* r, AdcPropertySheet* sheet, int kind, int back, int next);
  ~AdcPropertyPage() override;
  // The page handle, or null when the template is missing.
  virtual HPROPSHEETPAGE CreatePage();
  INT_PTR OnNotify(int id, NMHDR* header) override;
  int TemplateId() const { return templateId_; }
  const DLGTEMPLATE* TemplateCopy() const { return copy_; }
  static INT_PTR CALLBACK PageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  AdcPropertySheet* sheet_;
  int kind_, back_, next_;
  int titleId_ = 2103;
  int titlePoints_ = 9;
  HFONT titleFont_ = nullptr;
  PROPSHEETPAGEA page_{};
  DLGTEMPLATE* copy_ = nullptr;
};

class AdcPropertySheet {
 public:
  explicit AdcPropertySheet(const AdcResourceModule* r);
  virtual ~AdcPropertySheet();
  // False when the page could not be added (the page is deleted then).
  virtual bool AddPage(AdcPropertyPage* page);
  virtual INT_PTR Run(HWND owner, UINT startPage);
  virtual void SetIcon(int iconId);
  // The answer to a page change: the template of the page with that id.
  virtual void SetPageResult(HWND page, int templateId);
  virtual AdcPropertyPage* FindPage(int templateId);

 protected:
  const AdcResourceModule* resources_;
  PROPSHEETHEADERA header_{};
  HPROPSHEETPAGE handles_[100] = {};
  AdcPropertyPage* pages_[100] = {};
  UINT count_ = 0;
};
