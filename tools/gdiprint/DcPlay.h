// A document printed as an application prints it: a printer context made
// by CreateDCW on the printer with the application's DEVMODE, StartDocW,
// the document's escapes through ExtEscape, each page between StartPage
// and EndPage drawn with GDI calls at the context's dots per inch, EndDoc
// and DeleteDC. Nothing here calls the driver.
#pragma once

#include <functional>
#include <string>

#include "platform/wingdi_devmode.h"
#include "tools/gdiplay/GdiPlay.h"

struct DcPlayResult {
  bool ok = false;
  std::string error;  // "<GDI call> failed"
  DWORD errorCode = 0;  // its last error
  int jobId = 0;
  LONG dpiX = 0, dpiY = 0;  // the context's LOGPIXELSX, LOGPIXELSY
};

// The document on `printer`; a failed call ends the job (AbortDoc, the
// context deleted), so the spooler keeps nothing of it.
bool DcPlay_Print(const char16_t* printer, const DEVMODEW* devmode, const GdiDocument& doc, DcPlayResult* result);

// Any document: `count` pages, each drawn by `draw` on the context within
// its page (false with the failed call in *error); `before` may change the
// context between pages (ResetDCW; false fails the job), `started` runs
// after StartDocW, `onPage` is told before each page starts.
struct DcPages {
  std::u16string name;
  size_t count = 0;
  std::function<bool(HDC dc, size_t page, std::string* error)> draw;
  std::function<bool(HDC dc, size_t page)> before;
  std::function<void(HDC dc)> started;
  std::function<void(size_t page, size_t pages)> onPage;
};
bool DcPlay_PrintPages(const char16_t* printer, const DEVMODEW* devmode, const DcPages& pages, DcPlayResult* result);

// One page drawn on a context within a page (units as the context's).
bool DcPlay_DrawPage(HDC dc, const GdiPage& page, std::string* error);
