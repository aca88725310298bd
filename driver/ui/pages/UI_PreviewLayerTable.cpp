#include "driver/ui/pages/UI_PreviewLayerTable.h"

#include <array>

namespace {

// The sheet an entry of the frame groups (2-125) or of the order marks
// (170-201) is drawn on, from its orientation digit and pages per sheet:
// 1, 4 and 16 pages keep the orientation, 2, 8 and 32 turn it.
constexpr bool FramesOnLandscape(UINT e) {
  UINT pages = 0, landscapeDigit = 0;
  if (e < 6) pages = 1, landscapeDigit = (e - 2) / 2;                 // digits O, T
  else if (e < 22) pages = 2, landscapeDigit = (e - 6) / 8;           // O, P, R, T
  else if (e < 118) pages = 4u << ((e - 22) / 32), landscapeDigit = (e - 22) / 16 % 2;  // start, O, P(4), R, T
  else if (e < 126) pages = 32, landscapeDigit = (e - 118) / 4;       // O, R, T
  else pages = 32, landscapeDigit = (e - 170) / 16;                   // O, P(4), R, T
  const bool keeps = pages == 1 || pages == 4 || pages == 16;
  return keeps ? landscapeDigit == 1 : landscapeDigit == 0;
}

struct Table {
  std::array<UI_LayerChoice, UI_LAYER_TABLE_SIZE> e{};
  std::array<BYTE, UI_LAYER_TABLE_SIZE> given{};
  bool twice = false;
  constexpr void Put(UINT n, DWORD bitmap, UINT x, UINT y) {
    if (given[n]) twice = true;
    given[n] = 1;
    e[n] = UI_LayerChoice{bitmap, static_cast<BYTE>(x), static_cast<BYTE>(y), 1};
  }
};

constexpr Table Build() {
  Table t;
#define UI_LAYER(n, bitmap, x, y) t.Put(n, bitmap, x, y);
#define UI_LAYER_FRAMES(first, last)                                     \
  for (UINT n = first; n <= last; ++n) {                                 \
    if (FramesOnLandscape(n)) t.Put(n, 7000 + n, 96, 36);                \
    else t.Put(n, 7000 + n, 104, 24);                                    \
  }
#define UI_LAYER_RUN(first, last, bitmap, x, y) \
  for (UINT n = first; n <= last; ++n) t.Put(n, (bitmap) + (n - (first)), x, y);
#include "driver/ui/pages/UI_PreviewLayerTable.def"
#undef UI_LAYER
#undef UI_LAYER_FRAMES
#undef UI_LAYER_RUN
  return t;
}

constexpr Table kTable = Build();

constexpr bool EveryEntryOnce() {
  if (kTable.twice) return false;
  for (BYTE g : kTable.given)
    if (!g) return false;
  return true;
}
static_assert(EveryEntryOnce(), "every entry 0-711 is given exactly once");
static_assert(kTable.e[1].bitmap == 7001 && kTable.e[1].x == 87 && kTable.e[1].y == 27);
// Portrait, 2 pages: a landscape sheet.
static_assert(kTable.e[6].x == 96 && kTable.e[6].y == 36 && kTable.e[2].x == 104);

}  // namespace

const UI_LayerChoice* UI_PreviewLayerAt(UINT entry) {
  return entry < UI_LAYER_TABLE_SIZE ? &kTable.e[entry] : nullptr;
}
