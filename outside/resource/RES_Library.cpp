// The resource library's two exports over storage built once, on first use,
// from the rows of RES_Data.h.
#include <cstddef>
#include <iterator>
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

void Build(Store& s) {
  for (std::size_t i = 0; i < std::size(kSQ21Blocks); ++i) {
    RES_BuildSQ21(kSQ21Kinds, kSQ21Blocks[i].refEMode, &s.sq21[i]);
  }
  for (std::size_t i = 0; i < kColourCount; ++i) {
    RES_BuildGrid(kColourRows[i], &s.grids[i]);
    RES_BuildClassTable(kColourRows[i], &s.classTables[i]);
  }
  RES_BuildCurveSet(kCurveSetGamma, &s.curveSet);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < kScreenCount; ++i) {
    s.screenOffsets[i] = offset;
    RES_BuildScreen(kScreenRows[i], s.screens + offset);
    offset += RES_ScreenBytes(kScreenRows[i]);
  }
}

const Store& TheStore() {
  static const bool built = (Build(g_store), true);  // thread-safe once
  (void)built;
  return g_store;
}

// Index of the colour row with this number, or -1.
int ColourIndex(DWORD number) {
  for (std::size_t i = 0; i < kColourCount; ++i) {
    if (kColourRows[i].number == number) return static_cast<int>(i);
  }
  return -1;
}

const void* SQ21Block(const Store& s, DWORD id) {
  for (std::size_t i = 0; i < std::size(kSQ21Blocks); ++i) {
    if (kSQ21Blocks[i].id == id) return &s.sq21[i];
  }
  return nullptr;
}

const void* Screen(const Store& s, DWORD id) {
  if (id < RES_ID_SCREEN_BASE) return nullptr;
  for (std::size_t i = 0; i < kScreenCount; ++i) {
    if (kScreenRows[i].number == id - RES_ID_SCREEN_BASE) return s.screens + s.screenOffsets[i];
  }
  return nullptr;
}

const void* Curves(const Store& s, DWORD id) {
  if (id == RES_ID_CURVE_SET) return &s.curveSet;
  if (id < RES_ID_CLASS_TABLE_BASE) return nullptr;
  const int i = ColourIndex(id - RES_ID_CLASS_TABLE_BASE);
  return i < 0 ? nullptr : &s.classTables[i];
}

}  // namespace

TAVO_EXPORT const void* RES_GetBuffer(DWORD type, DWORD id) noexcept {
  const Store& s = TheStore();
  switch (type) {
    case RES_TYPE_SQ21:
      return SQ21Block(s, id);
    case RES_TYPE_GRID: {
      const int i = ColourIndex(id);
      return i < 0 ? nullptr : &s.grids[i];
    }
    case RES_TYPE_SCREEN:
      return Screen(s, id);
    case RES_TYPE_CURVES:
      return Curves(s, id);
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
