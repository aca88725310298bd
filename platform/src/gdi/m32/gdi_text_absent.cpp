// GDI text of the 32-bit build, which draws no text: every call fails as
// GDI does when no display driver is present.
#include "gdi/gdi_text_internal.h"
#include "platform/tavo_sim_font.h"
#include "platform/winerror.h"
#include "platform/wingdi_font.h"

namespace {
template <class T>
T Refuse(T value) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return value;
}
}  // namespace

unsigned tavo::gdi::FontRootGeneration() { return 0; }

extern "C" {
void tavo_sim_SetFontRoot(const char*) {}
BOOL tavo_sim_FontFile(const char*, LONG, BYTE, char*, DWORD) { return Refuse(FALSE); }
DWORD tavo_sim_GdiObjectCount() { return 0; }
HDC CreateDCA(LPCSTR, LPCSTR, LPCSTR, const void*) { return Refuse<HDC>(nullptr); }
HDC CreateCompatibleDC(HDC) { return Refuse<HDC>(nullptr); }
BOOL DeleteDC(HDC) { return Refuse(FALSE); }
int SetMapMode(HDC, int) { return Refuse(0); }
HGDIOBJ SelectObject(HDC, HGDIOBJ) { return Refuse<HGDIOBJ>(nullptr); }
BOOL DeleteObject(HGDIOBJ) { return Refuse(FALSE); }
HFONT CreateFontIndirectA(const LOGFONTA*) { return Refuse<HFONT>(nullptr); }
HFONT CreateFontIndirectW(const LOGFONTW*) { return Refuse<HFONT>(nullptr); }
COLORREF SetTextColor(HDC, COLORREF) { return Refuse<COLORREF>(CLR_INVALID); }
BOOL GetTextMetricsA(HDC, TEXTMETRICA*) { return Refuse(FALSE); }
BOOL GetTextMetricsW(HDC, TEXTMETRICW*) { return Refuse(FALSE); }
UINT GetOutlineTextMetricsA(HDC, UINT, OUTLINETEXTMETRICA*) { return Refuse(0u); }
BOOL GetTextExtentPoint32A(HDC, LPCSTR, int, SIZE*) { return Refuse(FALSE); }
BOOL GetTextExtentPoint32W(HDC, LPCWSTR, int, SIZE*) { return Refuse(FALSE); }
DWORD GetGlyphOutlineA(HDC, UINT, UINT, GLYPHMETRICS*, DWORD, LPVOID, const MAT2*) { return Refuse(GDI_ERROR); }
DWORD GetGlyphOutlineW(HDC, UINT, UINT, GLYPHMETRICS*, DWORD, LPVOID, const MAT2*) { return Refuse(GDI_ERROR); }
HBITMAP CreateDIBSection(HDC, const BITMAPINFO*, UINT, void** bits, HANDLE, DWORD) {
  if (bits != nullptr) *bits = nullptr;
  return Refuse<HBITMAP>(nullptr);
}
BOOL TextOutA(HDC, int, int, LPCSTR, int) { return Refuse(FALSE); }
BOOL TextOutW(HDC, int, int, LPCWSTR, int) { return Refuse(FALSE); }
int EnumFontFamiliesExW(HDC, LOGFONTW*, FONTENUMPROCW, LPARAM, DWORD) { return Refuse(0); }
int EnumFontFamiliesW(HDC, LPCWSTR, FONTENUMPROCW, LPARAM) { return Refuse(0); }
}
