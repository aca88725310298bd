/*
 * Fits the columns of a tray row to a control in stages. Text widths are first gathered per
 * column, starting from UI_MeasuredTextsInit, since each addition folds into the figures already
 * there. They then become three candidate widths per column, from which UI_DistributeColumns picks
 * or blends the final ones.
 */
#include "driver/ui/controls/UI_TrayColumns.h"

#include <algorithm>

#include "driver/ui/controls/UI_Metrics.h"

void UI_MeasuredTextsInit(UI_MeasuredTexts* m) {
  if (!m) return;
  m->narrowest = 9999;
  m->widest = 0;
  m->sum = 0;
  m->count = 0;
}

void UI_MeasuredTextsAdd(UI_MeasuredTexts* m, INT width) {
  if (!m) return;
  m->narrowest = std::min(m->narrowest, width);
  m->widest = std::max(m->widest, width);
  m->sum += width;
  m->count += 1;
}

namespace {
INT Average(const UI_MeasuredTexts& m) { return m.count > 0 ? m.sum / m.count : 0; }
// The upper limit wins over the floor: with W 400, a floor of 100 and a measured 260 give 200.
INT Cap(INT floor, INT measured, INT W) { return std::min(std::max(floor, measured), W / 2); }
}  // namespace

void UI_TrayColumnCandidates(INT W, INT dpiX, INT combo, const UI_MeasuredTexts t[UI_TRAY_COLUMNS],
                             INT table[UI_TRAY_COLUMNS][UI_TRAY_CANDIDATES]) {
  const INT pad0 = combo ? UI_MulDiv(20, dpiX, 96) : 0;
  const INT pad1 = UI_MulDiv(14, dpiX, 96);
  const INT pad3 = combo ? 16 : 0;
  table[0][0] = Cap(W / 4, t[0].widest, W) + pad0;
  table[0][1] = Cap(W / 5, t[0].widest, W) + pad0;
  table[0][2] = Cap(W / 6, Average(t[0]), W) + pad0;
  table[1][0] = Cap(W / 4, t[1].widest, W) + pad1;
  table[1][1] = Cap(W / 6, Average(t[1]), W) + pad1;
  table[1][2] = Cap(W / 8, t[1].narrowest, W) + pad1;
  // This column takes room only in the wide candidate and gives way first when space is short.
  table[2][0] = std::min(std::max(t[2].widest, 0), W / 6);
  table[2][1] = 0;
  table[2][2] = 0;
  table[3][0] = Cap(W / 4, t[3].widest, W) + pad3;
  table[3][1] = Cap(W / 6, Average(t[3]), W) + pad3;
  table[3][2] = Cap(W / 8, t[3].narrowest, W) + pad3;
}

BOOL UI_DistributeColumns(INT W, const INT* table, INT columns, INT candidates, INT* widths) {
  if (!table || !widths || columns <= 0 || candidates <= 0) return 0;
  auto at = [&](INT c, INT k) { return table[c * candidates + k]; };
  auto total = [&](INT k) {
    INT s = 0;
    for (INT c = 0; c < columns; ++c) s += at(c, k);
    return s;
  };
  INT fit = -1;
  for (INT k = 0; k < candidates && fit < 0; ++k)
    if (total(k) <= W) fit = k;
  if (fit == 0) {
    const INT t = total(0);
    // Each column is rounded by itself, so the sum can miss W by a few pixels.
    for (INT c = 0; c < columns; ++c) widths[c] = t > 0 ? UI_MulDiv(at(c, 0), W, t) : at(c, 0);
  } else if (fit > 0) {
    // The candidate before did not fit, so tp > W >= tf and the divisor is positive. With W 400
    // and totals of 500 and 300, each column lands halfway between its two widths.
    const INT tf = total(fit), tp = total(fit - 1);
    for (INT c = 0; c < columns; ++c)
      widths[c] = at(c, fit) + UI_MulDiv(at(c, fit - 1) - at(c, fit), W - tf, tp - tf);
  } else {
    const INT last = candidates - 1;
    const INT before = total(candidates > 1 ? last - 1 : last);
    for (INT c = 0; c < columns; ++c) widths[c] = before > 0 ? UI_MulDiv(at(c, last), W, before) : at(c, last);
  }
  return 1;
}
