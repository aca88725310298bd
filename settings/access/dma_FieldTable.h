// Setting identifiers and their field tables: which record, offset, stored
// and reported value type and capacity each DDMID has, the masks of the
// two-state items, and the map from the public identifiers (DMAID) of the
// DMA_* calls to DDMIDs.
//
// The tables are expanded at compile time from dma_FieldTable.def and
// dma_IdMap.def, the only transcriptions; the expansion checks them (even
// spacing, no duplicate, every entry inside a range of its base, the entry
// count). Both the settings-access library and the driver core library use
// this header; the lookup functions below are the access library's.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/wintypes.h"

struct DrvDevmode;
struct DrvPrinterData;

using DDMID = WORD;  // setting identifier
using DMAID = WORD;  // public identifier of the DMA_* calls

// Value types (16-bit codes; there is no 7).
enum DmValueType : WORD {
  DM_TYPE_INT = 1,      // signed 32-bit
  DM_TYPE_SHORT = 2,    // signed 16-bit
  DM_TYPE_WORD = 3,     // unsigned 16-bit
  DM_TYPE_LONG = 4,     // signed 32-bit
  DM_TYPE_DWORD = 5,    // unsigned 32-bit
  DM_TYPE_TEXT = 6,     // wide text of fixed capacity; the value is a reference
  DM_TYPE_BYTE = 8,     // unsigned 8-bit
  DM_TYPE_LOGFONT = 9,  // LOGFONTW, 92 bytes; the value is a reference
  DM_TYPE_MEMBER = 10,  // DWORD member of a compound value (a LOGFONTW member)
};

// Records a DDMID can live in.
enum DmBase : WORD {
  DM_BASE_DEVMODE = 0,      // DrvDevmode from its first byte
  DM_BASE_EXTENSION = 1,    // DrvDevmode extension, offsets from byte 1568
  DM_BASE_PRINTERDATA = 2,  // DrvPrinterData
};

// Value slot of dma_GetValue: numbers in the low bytes, or an offset/address.
using DmValueSlot = ULONGLONG;

struct DmaField {
  DDMID id;            // setting identifier
  WORD storedType;     // DmValueType as stored
  WORD reportedType;   // DmValueType reported and accepted; 0 = storedType
  ULONGLONG offset;    // bytes from the base
  DWORD capacity;      // bytes, texts and fonts only, else 0
};

struct DmaFieldRange {
  WORD base;               // DmBase of every entry
  DDMID first;             // first identifier of the range
  DDMID last;              // last identifier (inclusive)
  const DmaField* fields;  // entries in identifier order (ranges have holes)
  WORD count;              // entries in fields
};

struct DmaBitMask {
  DDMID id;    // two-state item
  DWORD mask;  // its single bit in the flag word
};

struct DmaIdPair {
  DMAID dmaId;
  DDMID ddmId;
};

struct DmaIdMapRow {
  const DmaIdPair* pairs;  // in DMAID order
  WORD count;
  DMAID first;  // range of the row (inclusive); ids without a pair map to 0
  DMAID last;
};

// ---- Expansion of the transcriptions ----------------------------------------
namespace dma_detail {

struct Spec {
  WORD base, first, last, stored, reported;
  LONGLONG offset, step, offLast;
  DWORD capacity;
  bool bits;
};

inline constexpr Spec kSpecs[] = {
#define DMA_SPAN(b, f, l, t, r, o1, o2, c) \
  {b, f, l, t, r, o1, ((l) == (f) ? 0 : ((o2) - (o1)) / ((l) - (f))), o2, c, false},
#define DMA_STEP(b, f, l, t, r, o, s, c) {b, f, l, t, r, o, s, (o) + (s) * ((l) - (f)), c, false},
#define DMA_BITS(b, f, l, w, r) {b, f, l, 1, r, w, 0, w, 0, true},
#include "settings/access/dma_FieldTable.def"
};

struct RangeSpec {
  WORD row, base, first, last;
};
inline constexpr RangeSpec kRangeSpecs[] = {
#define DMA_RANGE(row, b, f, l) {row, b, f, l},
#include "settings/access/dma_FieldTable.def"
};

struct MapSpec {
  WORD row, first, last, ddmFirst, ddmLast;
};
inline constexpr MapSpec kMapSpecs[] = {
#define DMA_MAP(row, f, l, d1, d2) {row, f, l, d1, d2},
#include "settings/access/dma_IdMap.def"
};
inline constexpr RangeSpec kMapRowSpecs[] = {
#define DMA_MAPROW(row, f, l) {row, 0, f, l},
#include "settings/access/dma_IdMap.def"
};

constexpr std::size_t CountIds(bool bitsOnly) {
  std::size_t n = 0;
  for (const Spec& s : kSpecs)
    if (!bitsOnly || s.bits) n += s.last - s.first + 1u;
  return n;
}

constexpr int BaseOfRange(WORD id) {
  for (const RangeSpec& r : kRangeSpecs)
    if (id >= r.first && id <= r.last) return r.base;
  return -1;
}

// Every line is well formed: evenly spaced, first <= last, inside a range of
// its own base.
constexpr bool SpecsValid() {
  for (const Spec& s : kSpecs) {
    if (s.first > s.last) return false;
    if (s.offset + s.step * (s.last - s.first) != s.offLast) return false;
    for (unsigned id = s.first; id <= s.last; ++id)
      if (BaseOfRange(static_cast<WORD>(id)) != s.base) return false;
  }
  for (std::size_t i = 0; i < std::size(kRangeSpecs); ++i)
    if (kRangeSpecs[i].row != i) return false;
  return true;
}
static_assert(SpecsValid(), "field table line malformed or outside its range");

inline constexpr std::size_t kFieldCount = CountIds(false);
inline constexpr std::size_t kBitCount = CountIds(true);
static_assert(kFieldCount == 731, "the field table holds 731 entries");
static_assert(kBitCount == 96 + 64 + 32, "bit items: 96 + 64 + 32");

constexpr std::array<DmaField, kFieldCount> MakeFields() {
  std::array<DmaField, kFieldCount> a{};
  std::size_t i = 0;
  for (const Spec& s : kSpecs)
    for (unsigned id = s.first; id <= s.last; ++id)
      a[i++] = DmaField{static_cast<DDMID>(id), s.stored, s.reported,
                        static_cast<ULONGLONG>(s.offset + s.step * (id - s.first)),
                        s.capacity};
  std::sort(a.begin(), a.end(), [](const DmaField& x, const DmaField& y) { return x.id < y.id; });
  return a;
}

// The lowest identifier sharing a flag word numbers its bits.
constexpr WORD BitGroupFirst(const Spec& bit) {
  WORD first = bit.first;
  for (const Spec& s : kSpecs)
    if (s.bits && s.base == bit.base && s.offset == bit.offset && s.first < first) first = s.first;
  return first;
}

constexpr std::array<DmaBitMask, kBitCount> MakeBitMasks() {
  std::array<DmaBitMask, kBitCount> a{};
  std::size_t i = 0;
  for (const Spec& s : kSpecs) {
    if (!s.bits) continue;
    WORD groupFirst = BitGroupFirst(s);
    for (unsigned id = s.first; id <= s.last; ++id)
      a[i++] = DmaBitMask{static_cast<DDMID>(id), 1u << ((id - groupFirst) % 32)};
  }
  std::sort(a.begin(), a.end(), [](const DmaBitMask& x, const DmaBitMask& y) { return x.id < y.id; });
  return a;
}

constexpr bool NoDuplicates(const std::array<DmaField, kFieldCount>& a) {
  for (std::size_t i = 1; i < a.size(); ++i)
    if (a[i].id == a[i - 1].id) return false;
  return true;
}

constexpr std::size_t CountPairs() {
  std::size_t n = 0;
  for (const MapSpec& m : kMapSpecs) n += m.last - m.first + 1u;
  return n;
}
inline constexpr std::size_t kPairCount = CountPairs();

constexpr bool MapValid() {
  for (const MapSpec& m : kMapSpecs) {
    if (m.first > m.last || m.last - m.first != m.ddmLast - m.ddmFirst) return false;
    const RangeSpec& row = kMapRowSpecs[m.row];
    if (m.first < row.first || m.last > row.last) return false;
  }
  for (std::size_t i = 0; i < std::size(kMapRowSpecs); ++i)
    if (kMapRowSpecs[i].row != i) return false;
  return true;
}
static_assert(MapValid(), "identifier map line malformed or outside its row");

// Pairs in row order, each row's pairs in DMAID order.
constexpr std::array<DmaIdPair, kPairCount> MakePairs() {
  std::array<DmaIdPair, kPairCount> a{};
  std::size_t i = 0;
  for (const RangeSpec& row : kMapRowSpecs) {
    std::size_t start = i;
    for (const MapSpec& m : kMapSpecs) {
      if (m.row != row.row) continue;
      for (unsigned id = m.first; id <= m.last; ++id)
        a[i++] = DmaIdPair{static_cast<DMAID>(id), static_cast<DDMID>(m.ddmFirst + (id - m.first))};
    }
    std::sort(a.begin() + start, a.begin() + i,
              [](const DmaIdPair& x, const DmaIdPair& y) { return x.dmaId < y.dmaId; });
  }
  return a;
}

}  // namespace dma_detail

// Every field entry, sorted by identifier.
inline constexpr std::array<DmaField, dma_detail::kFieldCount> kDmaFields = dma_detail::MakeFields();
static_assert(dma_detail::NoDuplicates(kDmaFields), "an identifier is listed twice");

// Masks of the two-state items (1281-1376, 4097-4160, 4609-4640), by identifier.
inline constexpr std::array<DmaBitMask, dma_detail::kBitCount> kDmaBitMasks = dma_detail::MakeBitMasks();

inline constexpr std::size_t kDmaFieldRangeCount = std::size(dma_detail::kRangeSpecs);  // 12

namespace dma_detail {
constexpr std::array<DmaFieldRange, kDmaFieldRangeCount> MakeRanges() {
  std::array<DmaFieldRange, kDmaFieldRangeCount> a{};
  for (std::size_t r = 0; r < kDmaFieldRangeCount; ++r) {
    const RangeSpec& s = kRangeSpecs[r];
    std::size_t begin = 0;
    while (begin < kDmaFields.size() && kDmaFields[begin].id < s.first) ++begin;
    std::size_t end = begin;
    while (end < kDmaFields.size() && kDmaFields[end].id <= s.last) ++end;
    a[r] = DmaFieldRange{s.base, s.first, s.last, kDmaFields.data() + begin,
                         static_cast<WORD>(end - begin)};
  }
  return a;
}
}  // namespace dma_detail

// The twelve identifier ranges in lookup order; a row's base is also the
// storage kind the core library enumerates by.
inline constexpr std::array<DmaFieldRange, kDmaFieldRangeCount> kDmaFieldRanges = dma_detail::MakeRanges();

// Public identifier map: pairs, and fourteen rows over them. Rows 0-12 are
// also the core library's map of old private-format ids; row 13 names the
// encoded texts of the DMA_* string calls.
inline constexpr std::array<DmaIdPair, dma_detail::kPairCount> kDmaIdPairs = dma_detail::MakePairs();
inline constexpr std::size_t kDmaIdMapRowCount = std::size(dma_detail::kMapRowSpecs);  // 14
inline constexpr std::size_t kDmaOldIdRowCount = 13;

namespace dma_detail {
constexpr std::array<DmaIdMapRow, kDmaIdMapRowCount> MakeMapRows() {
  std::array<DmaIdMapRow, kDmaIdMapRowCount> a{};
  std::size_t start = 0;
  for (std::size_t r = 0; r < kDmaIdMapRowCount; ++r) {
    std::size_t n = 0;
    for (const MapSpec& m : kMapSpecs)
      if (m.row == r) n += m.last - m.first + 1u;
    a[r] = DmaIdMapRow{kDmaIdPairs.data() + start, static_cast<WORD>(n), kMapRowSpecs[r].first,
                       kMapRowSpecs[r].last};
    start += n;
  }
  return a;
}
}  // namespace dma_detail

inline constexpr std::array<DmaIdMapRow, kDmaIdMapRowCount> kDmaIdMap = dma_detail::MakeMapRows();

// Compile-time lookups (null / -1 when absent), for layout checks.
// Entry of id by value; its id is 0 when the table has none.
constexpr DmaField dma_FieldEntry(DDMID id) {
  for (const DmaField& f : kDmaFields)
    if (f.id == id) return f;
  return DmaField{};
}
constexpr int dma_FieldBase(DDMID id) { return dma_detail::BaseOfRange(id); }

// ---- Lookups of the settings-access library ---------------------------------

// Everything dma_FindField learns about an identifier.
struct DmaFieldInfo {
  WORD storedType;        // DmValueType as stored
  WORD reportedType;      // 0 = none
  INT storedSize;         // dma_GetTypeSize(storedType)
  DWORD capacity;         // bytes, texts and fonts
  BYTE* address;          // base record + offset
  ULONGLONG offset;       // from the base
  WORD base;              // DmBase
  const DmaField* field;  // the table entry
};

// Byte size of a value of the type (table above); -1 for any other code.
INT dma_GetTypeSize(WORD type);

// Status 0 found (all of *info filled); 1 the identifier lies in no range;
// 16 no entry in its range, the record of its base is null, or its type has
// no size. info->base is set whenever a range matched. info must be non-null.
WORD dma_FindField(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, DmaFieldInfo* info);

// The bit of a two-state item in its flag word; FALSE for any other id.
BOOL dma_GetBitMask(DDMID id, DWORD* mask);

// DMAID -> DDMID; 0 when no row holds the id or its row has no pair for it.
DDMID dma_MapDMAID(DMAID id);
