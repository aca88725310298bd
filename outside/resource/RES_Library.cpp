// The resource library's two exports over storage built from the rows of
// RES_Data.h block by block, each when first asked for: a job asks for a few
// of the colour grids, and building all of them cost more than its page.
#include <cstddef>
#include <iterator>
#include <mutex>
#include <type_traits>

#include "RES_Data.h"
#include "RES_Generate.h"
#include "RES_Tables.h"

namespace {

constexpr bool AllScreenRowsValid() {
  for (const RES_ScreenRow& row : kScreenRows) {
    if (!RES_ScreenRowValid(row)) return false;
  }
  return true;
}
static_assert(AllScreenRowsValid(), "a screen row the generator cannot build");

constexpr std::size_t kColourCount = std::size(kColourRows);
constexpr std::size_t kScreenCount = std::size(kScreenRows);

struct Store {
  RES_SQ21Parameters sq21[std::size(kSQ21Blocks)];
  RES_GridTable grids[kColourCount];
  RES_ClassTable classTables[kColourCount];
  RES_CurveSet curveSet;
  alignas(4) uint8_t screens[RES_AllScreenBytes()];
  std::size_t screenOffsets[kScreenCount];
};

Store g_store;  // large: static storage, never the stack

struct Once {
  std::once_flag sq21[std::size(kSQ21Blocks)];
  std::once_flag colour[kColourCount];
  std::once_flag curveSet;
  std::once_flag screens[kScreenCount];
};
Once g_once;

constexpr std::size_t ScreenOffset(std::size_t index) {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < index; ++i) offset += RES_ScreenBytes(kScreenRows[i]);
  return offset;
}

const RES_SQ21Parameters& SQ21At(std::size_t i) {
  std::call_once(g_once.sq21[i], [i] { RES_BuildSQ21(kSQ21Kinds, kSQ21Blocks[i].refEMode, &g_store.sq21[i]); });
  return g_store.sq21[i];
}

// A colour row's grid and class table are built together.
void BuildColour(std::size_t i) {
  std::call_once(g_once.colour[i], [i] {
    RES_BuildGrid(kColourRows[i], &g_store.grids[i]);
    RES_BuildClassTable(kColourRows[i], &g_store.classTables[i]);
  });
}

const RES_CurveSet& CurveSet() {
  std::call_once(g_once.curveSet, [] { RES_BuildCurveSet(kCurveSetGamma, &g_store.curveSet); });
  return g_store.curveSet;
}

const uint8_t* ScreenAt(std::size_t i) {
  std::call_once(g_once.screens[i], [i] {
    g_store.screenOffsets[i] = ScreenOffset(i);
    RES_BuildScreen(kScreenRows[i], g_store.screens + g_store.screenOffsets[i]);
  });
  return g_store.screens + g_store.screenOffsets[i];
}

// Index of the colour row with this number, or -1.
int ColourIndex(DWORD number) {
  for (std::size_t i = 0; i < kColourCount; ++i) {
    if (kColourRows[i].number == number) return static_cast<int>(i);
  }
  return -1;
}

const void* SQ21Block(DWORD id) {
  for (std::size_t i = 0; i < std::size(kSQ21Blocks); ++i) {
    if (kSQ21Blocks[i].id == id) return &SQ21At(i);
  }
  return nullptr;
}

const void* Screen(DWORD id) {
  if (id < RES_ID_SCREEN_BASE) return nullptr;
  for (std::size_t i = 0; i < kScreenCount; ++i) {
    if (kScreenRows[i].number == id - RES_ID_SCREEN_BASE) return ScreenAt(i);
  }
  return nullptr;
}

const void* Curves(DWORD id) {
  if (id == RES_ID_CURVE_SET) return &CurveSet();
  if (id < RES_ID_CLASS_TABLE_BASE) return nullptr;
  const int i = ColourIndex(id - RES_ID_CLASS_TABLE_BASE);
  if (i < 0) return nullptr;
  BuildColour(static_cast<std::size_t>(i));
  return &g_store.classTables[i];
}

}  // namespace

TAVO_EXPORT const void* RES_GetBuffer(DWORD type, DWORD id) noexcept {
  switch (type) {
    case RES_TYPE_SQ21:
      return SQ21Block(id);
    case RES_TYPE_GRID: {
      const int i = ColourIndex(id);
      if (i < 0) return nullptr;
      BuildColour(static_cast<std::size_t>(i));
      return &g_store.grids[i];
    }
    case RES_TYPE_SCREEN:
      return Screen(id);
    case RES_TYPE_CURVES:
      return Curves(id);
    default:
      return nullptr;
  }
}

TAVO_EXPORT WORD RES_GetNumber(DWORD type, DWORD id) noexcept {
  if (type != RES_TYPE_SQ21) return 0;
  for (const RES_BudgetRow& row : kSQ21Budgets) {
    if (row.configValue == id) return row.budget;
  }
  return 0;
}

// The exports must keep the types callers resolve them as.
static_assert(std::is_convertible_v<decltype(&RES_GetBuffer), RES_GetBufferFn>);
static_assert(std::is_convertible_v<decltype(&RES_GetNumber), RES_GetNumberFn>);
