// ExtCreatePen: cosmetic and geometric pens with their end caps, joins and
// dash styles. Drawing on memory contexts uses their width, colour and
// line style as CreatePen's; printer contexts hand all of it to the driver.
#include <mutex>

#include "gdi/gdi_objects.h"
#include "platform/winerror.h"

using namespace tavo::gdi;

extern "C" {

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD count, const DWORD* styles) {
  const DWORD type = style & PS_TYPE_MASK, line = style & PS_STYLE_MASK;
  const DWORD cap = style & PS_ENDCAP_MASK, join = style & PS_JOIN_MASK;
  const bool geometric = type == PS_GEOMETRIC;
  bool ok = brush != nullptr && (type == PS_COSMETIC || geometric) && line <= PS_ALTERNATE &&
            cap <= PS_ENDCAP_FLAT && join <= PS_JOIN_MITER &&
            (style & ~(PS_TYPE_MASK | PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK)) == 0;
  // Cosmetic pens are one pixel wide and solid-coloured; alternate dots
  // and insideframe are theirs and geometric pens' only.
  ok = ok && (geometric || (width == 1 && brush->lbStyle == BS_SOLID));
  ok = ok && !(geometric && line == PS_ALTERNATE) && !(!geometric && line == PS_INSIDEFRAME);
  ok = ok && (brush->lbStyle == BS_SOLID || brush->lbStyle == BS_NULL) && width <= 0x7FFFFFF;
  if (ok && line == PS_USERSTYLE) {
    ok = count >= 1 && count <= 16 && styles != nullptr;
    DWORD sum = 0;
    for (DWORD i = 0; ok && i < count; ++i) ok = styles[i] <= 0x7FFFFFF && (sum += styles[i]) <= 0x7FFFFFF;
    ok = ok && sum > 0;
  } else if (ok) {
    ok = count == 0 && styles == nullptr;
  }
  if (!ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(Lock());
  auto* pen = new Pen;
  pen->extended = true;
  pen->extStyle = style;
  pen->style = brush->lbStyle == BS_NULL ? PS_NULL
               : line == PS_USERSTYLE || line == PS_ALTERNATE ? PS_SOLID
                                                               : static_cast<int>(line);
  pen->width = width == 0 ? 1 : static_cast<int>(width);
  pen->colour = brush->lbColor & 0xFFFFFF;
  if (line == PS_USERSTYLE) pen->dashes.assign(styles, styles + count);
  AddLive(pen);
  return reinterpret_cast<HPEN>(static_cast<Object*>(pen));
}

}  // extern "C"
