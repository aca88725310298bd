/*
 * Picks the icon id for one entry of an option list, with 0 for no icon. An icon function checks
 * its pointers, takes the entry's value from its first two bytes and looks it up in a fixed table
 * whose column depends on the page orientation, or is the first where orientation makes no
 * difference. Settings are read afresh on each call, so an icon follows the current state.
 * UI_IsTallItemControl stands apart and judges by control id alone.
 */
#include "driver/ui/pages/UI_ListIcons.h"

#include <cstring>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"

namespace {

// value -> icon, one id per orientation column (first = portrait); the
// tables end with the value -1.
struct IconRow {
  INT value;
  DWORD icon[2];
};

constexpr IconRow kDuplex[] = {{1, {2354, 2405}}, {2, {2355, 2406}}, {3, {2356, 2407}}, {-1, {0, 0}}};
constexpr IconRow kPagesPerSheet[] = {{1, {2357, 2357}},  {2, {2358, 2359}},  {4, {2360, 2361}}, {8, {2362, 2363}},
                                      {16, {2364, 2365}}, {32, {2366, 2367}}, {-1, {0, 0}}};
constexpr IconRow k264[] = {{0, {0, 0}},       {1, {2369, 2371}}, {2, {2368, 2370}}, {3, {2375, 2375}},
                            {4, {2374, 2374}}, {5, {2373, 2373}}, {6, {2372, 2372}}, {-1, {0, 0}}};
constexpr IconRow kColorMode[] = {{0, {2376, 2376}}, {1, {2377, 2377}}, {2, {2378, 2378}}, {-1, {0, 0}}};
constexpr IconRow kPosterSize[] = {{514, {2379, 2379}}, {771, {2380, 2380}}, {1028, {2381, 2381}}, {-1, {0, 0}}};
constexpr IconRow k291[] = {{0, {2400, 2400}}, {3, {2401, 2401}}, {4, {2402, 2402}},
                            {5, {2403, 2403}}, {6, {2404, 2404}}, {-1, {0, 0}}};

// The copy works whatever the alignment of the entry. The result is 0 to 65535, so it cannot match
// the -1 that ends a table.
INT ValueOf(const void* optionEntry) {
  WORD v = 0;
  std::memcpy(&v, optionEntry, sizeof v);
  return v;
}

// The column counts from 1, and others are turned away before the array is indexed. In kDuplex,
// value 2 and column 2 give 2406.
DWORD Lookup(const IconRow* table, INT value, INT column) {
  if (column != 1 && column != 2) return 0;
  for (const IconRow* r = table; r->value != -1; ++r)
    if (r->value == value) return r->icon[column - 1];
  return 0;
}

// The column by the page orientation (setting 7); another orientation
// gives no icon.
DWORD LookupByOrientation(const IconRow* table, const void* entry, DrvDevmode* dm, DrvPrinterData* pd) {
  INT orientation = 0;
  if (!UI_IconReadSetting(dm, pd, 7, &orientation)) return 0;
  return Lookup(table, ValueOf(entry), orientation);
}

bool Given(const void* entry, DrvDevmode* dm, DrvPrinterData* pd) { return entry && dm && pd; }

}  // namespace

INT UI_IconReadSetting(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, INT* value) {
  if (!dm || !pd || !value) return 0;
  WORD type = 0;
  INT size = 0;
  DmValueSlot slot = 0;
  if (dm_GetValue(id, dm, pd, &type, &size, &slot) != DM_ST_OK) return 0;
  *value = dm_ValueToInt(type, &slot);
  return 1;
}

// Gives 0 when a setting it needs cannot be read, which Lookup turns into no icon.
INT UI_IconDuplexOrientation(DrvDevmode* dm, DrvPrinterData* pd) {
  INT layout = 0, orientation = 0, pages = 0;
  if (!UI_IconReadSetting(dm, pd, 321, &layout) || !UI_IconReadSetting(dm, pd, 7, &orientation)) return 0;
  // For layout 2 the page count is not even read.
  if (layout == 2) return orientation;
  if (!UI_IconReadSetting(dm, pd, 295, &pages)) return 0;
  if (pages == 1 || pages == 4 || pages == 16) return orientation;
  // Reached with counts such as 2, 8 or 32, where the columns swap: 2 pages in orientation 1 give
  // column 2.
  return orientation == 1 ? 2 : 1;
}

DWORD UI_IconDuplex(INT, const void* entry, DrvDevmode* dm, DrvPrinterData* pd) {
  if (!Given(entry, dm, pd)) return 0;
  return Lookup(kDuplex, ValueOf(entry), UI_IconDuplexOrientation(dm, pd));
}

DWORD UI_IconPagesPerSheet(INT, const void* entry, DrvDevmode* dm, DrvPrinterData* pd) {
  return Given(entry, dm, pd) ? LookupByOrientation(kPagesPerSheet, entry, dm, pd) : 0;
}

DWORD UI_Icon264(INT, const void* entry, DrvDevmode* dm, DrvPrinterData* pd) {
  return Given(entry, dm, pd) ? LookupByOrientation(k264, entry, dm, pd) : 0;
}

DWORD UI_IconColorMode(INT, const void* entry, DrvDevmode* dm, DrvPrinterData* pd) {
  // Column 1 is fixed because both columns of this table are equal.
  return Given(entry, dm, pd) ? Lookup(kColorMode, ValueOf(entry), 1) : 0;
}

DWORD UI_IconPosterSize(INT, const void* entry, DrvDevmode* dm, DrvPrinterData* pd) {
  return Given(entry, dm, pd) ? Lookup(kPosterSize, ValueOf(entry), 1) : 0;
}

DWORD UI_Icon291(INT, const void* entry, DrvDevmode* dm, DrvPrinterData* pd) {
  return Given(entry, dm, pd) ? Lookup(k291, ValueOf(entry), 1) : 0;
}

INT UI_IsTallItemControl(INT id) {
  switch (id) {
    case 1012: case 1351: case 1007: case 1615: case 1476:
    case 1018: case 1019: case 1020: case 1079: case 1225: return 1;
    default: return 0;
  }
}
