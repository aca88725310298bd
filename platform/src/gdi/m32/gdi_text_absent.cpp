// GDI text of the 32-bit build, which draws no text: every call fails as
// GDI does when no display driver is present. Contexts and bitmaps work;
// they simply hold no font.
#include "gdi/gdi_objects.h"
#include "gdi/gdi_text_internal.h"
#include "platform/tavo_sim_font.h"
#include "platform/winerror.h"
#include "platform/wingdi_font.h"

namespace {
// Each failing call names here the value its own signature uses for failure, so the error code is
// set in one place and cannot be forgotten.
template <class T>
T Refuse(T value) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return value;
}
}  // namespace

// A constant answer is right here: the root is ignored, so it never changes and nothing tied to a
// generation goes stale.
unsigned tavo::gdi::FontRootGeneration() { return 0; }
// The Locked lookups for fonts answer "none" without touching the last error; only the calls that
// would measure, draw or create go through Refuse.
tavo::gdi::Object* tavo::gdi::StockFontLocked() { return nullptr; }
tavo::gdi::Object* tavo::gdi::GuiFontLocked() { return nullptr; }
void tavo::gdi::FreeFontLocked(Object*) {}
bool tavo::gdi::FontLogfontLocked(const Object*, LOGFONTW*) { return false; }
bool tavo::gdi::TextExtentLocked(Dc*, const WCHAR*, int, SIZE*) { return Refuse(false); }
bool tavo::gdi::DrawTextRunLocked(Dc*, int, int, const WCHAR*, int, const INT*) { return Refuse(false); }
bool tavo::gdi::FontMetricsLocked(Dc*, LONG*, LONG*, bool*) { return Refuse(false); }

extern "C" {
void tavo_sim_SetFontRoot(const char*) {}
BOOL tavo_sim_FontFile(const char*, LONG, BYTE, char*, DWORD) { return Refuse(FALSE); }
// The type is spelled out because a bare nullptr would deduce std::nullptr_t instead of HFONT.
HFONT CreateFontIndirectA(const LOGFONTA*) { return Refuse<HFONT>(nullptr); }
HFONT CreateFontIndirectW(const LOGFONTW*) { return Refuse<HFONT>(nullptr); }
BOOL GetTextMetricsA(HDC, TEXTMETRICA*) { return Refuse(FALSE); }
BOOL GetTextMetricsW(HDC, TEXTMETRICW*) { return Refuse(FALSE); }
UINT GetOutlineTextMetricsA(HDC, UINT, OUTLINETEXTMETRICA*) { return Refuse(0u); }
BOOL GetTextExtentPoint32A(HDC, LPCSTR, int, SIZE*) { return Refuse(FALSE); }
BOOL GetTextExtentPoint32W(HDC, LPCWSTR, int, SIZE*) { return Refuse(FALSE); }
// The glyph calls fail with GDI_ERROR, not 0, because 0 is not their failure value.
DWORD GetGlyphOutlineA(HDC, UINT, UINT, GLYPHMETRICS*, DWORD, LPVOID, const MAT2*) { return Refuse(GDI_ERROR); }
DWORD GetGlyphOutlineW(HDC, UINT, UINT, GLYPHMETRICS*, DWORD, LPVOID, const MAT2*) { return Refuse(GDI_ERROR); }
BOOL TextOutA(HDC, int, int, LPCSTR, int) { return Refuse(FALSE); }
BOOL TextOutW(HDC, int, int, LPCWSTR, int) { return Refuse(FALSE); }
// The callback is never called, so the caller sees an enumeration that found no family.
int EnumFontFamiliesExW(HDC, LOGFONTW*, FONTENUMPROCW, LPARAM, DWORD) { return Refuse(0); }
int EnumFontFamiliesW(HDC, LPCWSTR, FONTENUMPROCW, LPARAM) { return Refuse(0); }
}
