// The display as GDI describes it: device capabilities, the system colours
// and their brushes, and the system parameters dialogs ask for.
#include <cstring>

#include "gdi/gdi_objects.h"
#include "gdi/printer_dc.h"
#include "platform/winerror.h"

namespace {

using namespace tavo::gdi;

// The simulated screen has a fixed size in pixels; changing the DPI alters its reported size in
// millimetres, not its resolution.
const LONG kWidth = 1024, kHeight = 768;
int gDpi = 96;  // guarded by Lock()

// The default scheme's colours, by COLOR_* index.
const COLORREF kSysColors[COLOR_MENUBAR + 1] = {
    RGB(200, 200, 200),  // COLOR_SCROLLBAR
    RGB(0, 0, 0),        // COLOR_BACKGROUND
    RGB(153, 180, 209),  // COLOR_ACTIVECAPTION
    RGB(191, 205, 219),  // COLOR_INACTIVECAPTION
    RGB(240, 240, 240),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(100, 100, 100),  // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(0, 0, 0),        // COLOR_CAPTIONTEXT
    RGB(180, 180, 180),  // COLOR_ACTIVEBORDER
    RGB(244, 247, 252),  // COLOR_INACTIVEBORDER
    RGB(171, 171, 171),  // COLOR_APPWORKSPACE
    RGB(0, 120, 215),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(240, 240, 240),  // COLOR_BTNFACE
    RGB(160, 160, 160),  // COLOR_BTNSHADOW
    RGB(109, 109, 109),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(0, 0, 0),        // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(105, 105, 105),  // COLOR_3DDKSHADOW
    RGB(227, 227, 227),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(0, 0, 0),        // 25: unused
    RGB(0, 102, 204),    // COLOR_HOTLIGHT
    RGB(185, 209, 234),  // COLOR_GRADIENTACTIVECAPTION
    RGB(215, 228, 242),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(0, 120, 215),    // COLOR_MENUHILIGHT
    RGB(240, 240, 240),  // COLOR_MENUBAR
};

// One brush per colour index, made on first request by SysColorBrushLocked and kept from then on,
// so repeated calls return the same handle. Read and written under Lock().
Brush* gSysBrushes[COLOR_MENUBAR + 1] = {};

// Fills in the one face used for captions, menus and messages. It reads gDpi, so the caller must
// hold Lock().
void MessageFont(LOGFONTW* lf, int points) {
  std::memset(lf, 0, sizeof *lf);
  // Points become pixels at 72 to the inch, with 36 added to round to nearest before the division
  // cuts the fraction: 9 points at 96 DPI is (864 + 36) / 72, cut to 12. The negative sign asks
  // for character height and not cell height.
  lf->lfHeight = -(points * gDpi + 36) / 72;
  lf->lfWeight = FW_NORMAL;
  lf->lfCharSet = DEFAULT_CHARSET;
  const char name[] = "Segoe UI";
  // The characters are widened one at a time, and the terminator comes from the memset above.
  for (size_t i = 0; name[i] != 0; ++i) lf->lfFaceName[i] = static_cast<WCHAR>(name[i]);
}

}  // namespace

// For callers that already hold Lock(). An index out of range gives 0, which cannot be told from
// black.
COLORREF tavo::gdi::SysColorLocked(int index) {
  return index >= 0 && index <= COLOR_MENUBAR ? kSysColors[index] : 0;
}

// Expects Lock() to be held. Index 25 is a gap in the COLOR_* numbering: it has a place in the
// colour table but no brush, so it gives null like an index out of range.
tavo::gdi::Brush* tavo::gdi::SysColorBrushLocked(int index) {
  if (index < 0 || index > COLOR_MENUBAR || index == 25) return nullptr;
  if (gSysBrushes[index] == nullptr) {
    auto* b = new Brush;
    b->stock = true;
    b->colour = kSysColors[index];
    AddLive(b);
    gSysBrushes[index] = b;
  }
  return gSysBrushes[index];
}

extern "C" {

// Zero or a negative value restores 96. This keeps gDpi positive, which GetDeviceCaps needs
// because it divides by it. Fonts already handed out keep their old height.
void tavo_sim_SetDisplayDpi(int dpi) {
  std::lock_guard<std::mutex> hold(Lock());
  gDpi = dpi > 0 ? dpi : 96;
}

int GetDeviceCaps(HDC hdc, int index) {
  // Printer contexts are answered by PrinterCaps before Lock() is taken here; what follows
  // describes the display.
  if (IsPrinterDc(hdc)) return PrinterCaps(hdc, index);
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  if (dc == nullptr) return 0;
  // A memory context takes its depth from the selected bitmap, so with a 1-bit bitmap it reports 1
  // bit and 2 colours.
  bool mono = dc->memory && dc->s.bitmap != nullptr && dc->s.bitmap->bits == 1;
  switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Millimetres from pixels at 25.4 to the inch, scaled by ten to stay in integers: 1024 * 254 /
    // 960 gives 270 at 96 DPI, and the height gives 203.
    case HORZSIZE: return kWidth * 254 / (gDpi * 10);
    case VERTSIZE: return kHeight * 254 / (gDpi * 10);
    case HORZRES: return kWidth;
    case VERTRES: return kHeight;
    case BITSPIXEL: return mono ? 1 : 32;
    case PLANES: return 1;
    // GDI reports -1 when a device has more colours than an 8-bit palette could hold.
    case NUMCOLORS: return mono ? 2 : -1;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DIBTODEV | RC_STRETCHDIB;
    case LOGPIXELSX:
    case LOGPIXELSY: return gDpi;
    case SIZEPALETTE: return 0;
    case COLORRES: return 24;
    default: return 0;
  }
}

DWORD GetSysColor(int index) {
  std::lock_guard<std::mutex> hold(Lock());
  return SysColorLocked(index);
}

HBRUSH GetSysColorBrush(int index) {
  std::lock_guard<std::mutex> hold(Lock());
  return reinterpret_cast<HBRUSH>(SysColorBrushLocked(index));
}

BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT) {
  std::lock_guard<std::mutex> hold(Lock());
  // All the actions handled below write through data, so null is refused once here.
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (action) {
    case SPI_GETNONCLIENTMETRICS: {
      auto* m = static_cast<NONCLIENTMETRICSW*>(data);
      UINT size = m->cbSize;
      // Two sizes are accepted, the full structure and the older one that lacks the final int. A
      // param of 0 is let through; any other value must agree with cbSize.
      if ((size != sizeof *m && size != sizeof *m - sizeof(int)) || (param != 0 && param != size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      // The answer is built in a local of full size and then cut to the caller's size, so the
      // short form is never written past its end.
      NONCLIENTMETRICSW n{};
      n.cbSize = size;
      n.iBorderWidth = 1;
      n.iScrollWidth = n.iScrollHeight = 17;
      n.iCaptionWidth = n.iCaptionHeight = 22;
      n.iSmCaptionWidth = n.iSmCaptionHeight = 22;
      n.iMenuWidth = n.iMenuHeight = 19;
      MessageFont(&n.lfCaptionFont, 9);
      MessageFont(&n.lfSmCaptionFont, 9);
      MessageFont(&n.lfMenuFont, 9);
      MessageFont(&n.lfStatusFont, 9);
      MessageFont(&n.lfMessageFont, 9);
      std::memcpy(m, &n, size);
      return TRUE;
    }
    case SPI_GETICONTITLELOGFONT:
      if (param != 0 && param != sizeof(LOGFONTW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      MessageFont(static_cast<LOGFONTW*>(data), 9);
      return TRUE;
    // The whole screen less its bottom 40 rows, which gives 0, 0, 1024, 728.
    case SPI_GETWORKAREA:
      *static_cast<RECT*>(data) = RECT{0, 0, kWidth, kHeight - 40};
      return TRUE;
    case SPI_GETHIGHCONTRAST: {
      auto* h = static_cast<HIGHCONTRASTW*>(data);
      if (h->cbSize != sizeof *h) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      // With no flags set, high contrast reads as off.
      h->dwFlags = 0;
      h->lpszDefaultScheme = nullptr;
      return TRUE;
    }
    case SPI_GETKEYBOARDCUES:
      *static_cast<BOOL*>(data) = FALSE;
      return TRUE;
    // Unknown actions fail with an error and leave the caller's data untouched.
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

}  // extern "C"
