// The common property-sheet UI: one handler, its pages in one sheet, and
// the results the pages hand back through CPSFUNC_SET_RESULT.
#include <vector>

#include "platform/compstui.h"
#include "platform/winerror.h"

namespace {

// State of one sheet, kept on the stack of CommonPropertySheetUIW. Its address is the
// hComPropSheet the handler gets, so that handle is good only until the call returns.
struct Host {
  PFNPROPSHEETUI handler = nullptr;
  PROPSHEETUI_INFO info{};
  std::vector<HPROPSHEETPAGE> pages;
  HPROPSHEETPAGE start = nullptr;
  bool showing = false;
};

LONG_PTR CALLBACK ComPropSheet(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  auto* h = static_cast<Host*>(hComPropSheet);
  if (!h) return 0;
  switch (function) {
    case CPSFUNC_ADD_HPROPSHEETPAGE: {
      auto page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
      // No page may join while the sheet is up: phpage points into the vector, and push_back could
      // move its storage.
      if (!page || h->showing) return 0;
      h->pages.push_back(page);
      return reinterpret_cast<LONG_PTR>(page);
    }
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
      if (h->showing) return 0;
      HPROPSHEETPAGE page = CreatePropertySheetPageW(reinterpret_cast<const PROPSHEETPAGEW*>(lParam1));
      if (page) h->pages.push_back(page);
      return reinterpret_cast<LONG_PTR>(page);
    }
    case CPSFUNC_GET_PAGECOUNT:
      return static_cast<LONG_PTR>(h->pages.size());
    case CPSFUNC_SET_HSTARTPAGE:
      // Not checked against the pages here; a handle that matches none leaves the first page as
      // the start.
      h->start = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
      return 1;
    case CPSFUNC_SET_RESULT: {
      // The handler hears of it with the handle the result came with.
      SETRESULT_INFO sr{};
      sr.cbSize = sizeof sr;
      sr.hSetResult = reinterpret_cast<HANDLE>(lParam1);
      sr.Result = lParam2;
      // The same info record serves every reason, so this overwrites Reason in the middle of
      // PropertySheetW. The host does not store the result itself: the handler has to put it into
      // info.Result.
      h->info.Reason = PROPSHEETUI_REASON_SET_RESULT;
      return h->handler(&h->info, reinterpret_cast<LPARAM>(&sr));
    }
    default:
      return 0;
  }
}

}  // namespace

TAVO_EXPORT LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI handler, LPARAM lParam, LPDWORD result) {
  if (!handler) return ERR_CPSUI_INVALID_PDATA;
  Host h;
  h.handler = handler;
  h.info.cbSize = sizeof h.info;
  h.info.Version = PROPSHEETUI_INFO_VERSION;
  h.info.hComPropSheet = &h;
  h.info.pfnComPropSheet = ComPropSheet;
  h.info.lParamInit = lParam;
  h.info.Reason = PROPSHEETUI_REASON_INIT;
  // Zero or less is a failed start. No sheet has taken over the pages added so far, so they are
  // destroyed here, and the handler gets no DESTROY call.
  if (handler(&h.info, 0) <= 0) {
    for (auto* p : h.pages) DestroyPropertySheetPage(p);
    if (result) *result = CPSUI_CANCEL;
    return ERR_CPSUI_GETLASTERROR;
  }
  WCHAR title[260] = u"";
  PROPSHEETUI_INFO_HEADER hdr{};
  hdr.cbSize = sizeof hdr;
  // The handler may write into this buffer or point pTitle at its own text, which must then last
  // until the sheet closes.
  hdr.pTitle = title;
  hdr.hWndParent = owner;
  h.info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  handler(&h.info, reinterpret_cast<LPARAM>(&hdr));
  LONG ret;
  if (h.pages.empty()) {
    // DESTROY is still sent below in this case.
    ret = ERR_CPSUI_NO_PROPSHEETPAGE;
  } else {
    PROPSHEETHEADERW ps{};
    ps.dwSize = sizeof ps;
    ps.dwFlags = ((hdr.Flags & PSUIHDRF_NOAPPLYNOW) ? PSH_NOAPPLYNOW : 0) |
                 ((hdr.Flags & PSUIHDRF_PROPTITLE) ? PSH_PROPTITLE : 0);
    ps.hwndParent = owner;
    ps.hInstance = hdr.hInst;
    ps.pszCaption = hdr.pTitle;
    ps.nPages = static_cast<UINT>(h.pages.size());
    ps.phpage = h.pages.data();
    for (size_t i = 0; i < h.pages.size(); ++i)
      if (h.pages[i] == h.start) ps.nStartPage = static_cast<UINT>(i);
    h.showing = true;
    const INT_PTR r = PropertySheetW(&ps);
    h.showing = false;
    // PropertySheetW's value only tells failure. The answer is info.Result, so Apply followed by
    // Cancel still returns what the handler stored on Apply.
    ret = r < 0 ? ERR_CPSUI_CREATEPROPPAGE_FAILED : static_cast<LONG>(h.info.Result);
  }
  // Read before the DESTROY call, in which the handler can still change info.Result.
  const ULONG_PTR outcome = h.info.Result;
  h.info.Reason = PROPSHEETUI_REASON_DESTROY;
  handler(&h.info, outcome == CPSUI_OK ? TRUE : FALSE);
  if (result) *result = static_cast<DWORD>(outcome);
  return ret;
}
