/*
 * Checks the field table and its lookups: which identifiers resolve, where each field lies, and
 * how bit masks and public identifiers lead to it. Some tests compare chosen entries with literal
 * values, while others walk the whole table and test general rules, so a slip can be caught where
 * no literal covers it. A change to the table may need matching changes here: the counts per range
 * when entries are added or removed, and overlayOwner when fields are meant to share bytes.
 */
#include "settings/access/dma_FieldTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "driver/common/drv_Devmode.h"
#include "settings/access/dma_ValueAccess.h"

namespace {

struct Records {
  DrvDevmode dm{};
  DrvPrinterData pd{};
};

// Drops the field details and keeps the status, for tests that only ask whether an identifier
// resolves.
WORD Find(DDMID id, DrvDevmode* dm, DrvPrinterData* pd) {
  DmaFieldInfo info{};
  return dma_FindField(id, dm, pd, &info);
}

// Tells two kinds of miss apart: DMA_ST_NO_RANGE outside the ranges and DMA_ST_FAILED for a gap
// inside one. The identifiers sit at the edges, for example 25 is present and 26 lies outside, so
// an off-by-one in a bound shows.
TEST(DmaFieldTable, LookupStatusByIdentifier) {
  Records r;
  // Outside every range.
  for (DDMID id : {0, 26, 256, 466, 1280, 1377, 1792, 1863, 4096, 4363, 4608, 4641, 5120, 5201, 5632, 8213, 0xFFFF})
    EXPECT_EQ(Find(id, &r.dm, &r.pd), DMA_ST_NO_RANGE) << id;
  // Inside a range, without an entry.
  std::vector<DDMID> holes = {289, 290, 337, 347, 378, 5122, 5124, 5128, 5133, 5139, 5140, 5151, 5199, 5200};
  // The two long gaps are added by loop; the second lies between the bit items ending at 4160 and
  // the entries that resume at 4353.
  for (DDMID id = 415; id <= 434; ++id) holes.push_back(id);
  for (DDMID id = 4161; id <= 4352; ++id) holes.push_back(id);
  for (DDMID id : holes) EXPECT_EQ(Find(id, &r.dm, &r.pd), DMA_ST_FAILED) << id;
  // Present.
  for (DDMID id : {1, 25, 257, 303, 465, 1281, 1376, 1793, 1862, 4097, 4362, 4609, 4640, 5121, 5198, 5633, 8212})
    EXPECT_EQ(Find(id, &r.dm, &r.pd), DMA_ST_OK) << id;
}

TEST(DmaFieldTable, MissingRecordOfTheBase) {
  Records r;
  EXPECT_EQ(Find(5121, &r.dm, nullptr), DMA_ST_FAILED);
  EXPECT_EQ(Find(4097, &r.dm, nullptr), DMA_ST_FAILED);
  EXPECT_EQ(Find(7, nullptr, &r.pd), DMA_ST_FAILED);
  EXPECT_EQ(Find(1858, nullptr, &r.pd), DMA_ST_FAILED);
  DmaFieldInfo info{};
  // Succeeds without printer data because only the record holding the item is needed. Extension
  // items live behind dm, so their address is dm + 1568 plus the field offset.
  ASSERT_EQ(dma_FindField(1858, &r.dm, nullptr, &info), DMA_ST_OK);
  EXPECT_EQ(info.base, DM_BASE_EXTENSION);
  EXPECT_EQ(info.address, reinterpret_cast<BYTE*>(&r.dm) + 1568 + 3732);
}

// Entry counts per range: the item model's counts plus the fields that are
// not items (20, 21, 304, 309, 310, 312-319, 329, 362-372, 442, 1295,
// 5633-5654, 6190-6219).
TEST(DmaFieldTable, EntryCountsPerRange) {
  const WORD expected[12] = {45, 46, 47, 28, 18, 96, 70, 74, 32, 71, 179, 25};
  size_t total = 0;
  for (size_t r = 0; r < kDmaFieldRanges.size(); ++r) {
    EXPECT_EQ(kDmaFieldRanges[r].count, expected[r]) << "row " << r;
    total += kDmaFieldRanges[r].count;
  }
  // The loop visits only rows that exist, so the total is what reveals a row missing from the end.
  EXPECT_EQ(total, 731u);
}

// No two fields of one record share bytes, except the overlays the layout
// defines. A slip in the transcription (offset, type, capacity) shows here.
TEST(DmaFieldTable, FieldsDoNotOverlapExceptDefinedOverlays) {
  // Maps fields that may share bytes to one representative; an overlap is accepted only when both
  // sides have the same one. For 397 it gives 392 + 5 / 3 * 3 = 395, so 395 to 397 may share a
  // word, but not with 394, which maps to 392.
  auto overlayOwner = [](DDMID id) -> DDMID {
    if (id == 298) return 297;
    if (id >= 305 && id <= 319) return 304;
    if (id >= 358 && id <= 372) return 357;
    if (id == 14 || id == 20 || id == 21) return 14;
    if (id >= 392 && id <= 403) return 392 + (id - 392) / 3 * 3;
    if (id >= 1281 && id <= 1312) return 260;
    if (id >= 1313 && id <= 1344) return 261;
    if (id >= 1345 && id <= 1376) return 462;
    if (id >= 4097 && id <= 4128) return 4097;
    if (id >= 4129 && id <= 4160) return 4129;
    if (id >= 4609 && id <= 4640) return 4609;
    return id;
  };
  // Indexed by row.base, so the order must follow the base values: the devmode, its extension, the
  // printer data.
  const ULONGLONG recordSize[3] = {DRV_DEVMODE_SHORT_SIZE, DRV_EXTENSION_SIZE, DRV_PRINTERDATA_SIZE};
  struct Span {
    ULONGLONG begin, end;
    DDMID id;
  };
  // Offsets count from their own base, so equal offsets under different bases are no overlap and
  // each base is checked separately.
  std::map<int, std::vector<Span>> byBase;
  for (const DmaFieldRange& row : kDmaFieldRanges) {
    for (WORD k = 0; k < row.count; ++k) {
      const DmaField& f = row.fields[k];
      // For texts and fonts dma_GetTypeSize gives 8 whatever the field holds, so their real extent
      // has to come from the capacity.
      ULONGLONG bytes = (f.storedType == DM_TYPE_TEXT || f.storedType == DM_TYPE_LOGFONT)
                            ? f.capacity
                            : static_cast<ULONGLONG>(dma_GetTypeSize(f.storedType));
      // The stored type is 4 bytes wide, but the two halves lie apart at 90 and 96. Counting 4
      // bytes from 90 would claim bytes that belong to other fields.
      if (f.id == 14) bytes = 2;  // its other half is dmYResolution (21)
      EXPECT_LE(f.offset + bytes, recordSize[row.base]) << f.id;
      byBase[row.base].push_back({f.offset, f.offset + bytes, f.id});
    }
  }
  for (auto& [base, spans] : byBase) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // With spans sorted by start, the inner loop can stop at the first one that begins at or after
    // the end of span i, because no later one can overlap it. Ends are exclusive, so adjacent
    // fields pass.
    for (size_t i = 0; i < spans.size(); ++i)
      for (size_t j = i + 1; j < spans.size() && spans[j].begin < spans[i].end; ++j) {
        DDMID a = overlayOwner(spans[i].id), b = overlayOwner(spans[j].id);
        EXPECT_EQ(a, b)
            << "fields " << spans[i].id << " and " << spans[j].id << " overlap";
      }
  }
}

TEST(DmaFieldTable, SpotEntriesAgainstTheLayout) {
  struct Case {
    DDMID id;
    WORD stored, reported;
    ULONGLONG offset;
    DWORD capacity;
  };
  // A reported type of 0 means that the stored type is reported, and a capacity of 0 marks a
  // number. Item 264, for example, is stored as a BYTE (8) at offset 300 and reported as a WORD
  // (3).
  const Case cases[] = {
      {1, 6, 0, 0, 64},       {14, 5, 0, 90, 0},      {19, 6, 0, 102, 64},   {25, 5, 0, 200, 0},
      {264, 8, 3, 300, 0},    {273, 5, 0, 324, 0},    {285, 2, 0, 350, 0},   {298, 6, 0, 382, 66},
      {307, 10, 0, 604, 0},   {311, 10, 0, 596, 0},   {329, 6, 0, 693, 49},  {360, 10, 0, 832, 0},
      {364, 10, 0, 824, 0},   {375, 6, 0, 1188, 258}, {389, 3, 0, 314, 0},   {391, 8, 3, 352, 0},
      {397, 5, 0, 360, 0},    {436, 6, 0, 1472, 10},  {465, 8, 0, 1540, 0},  {1284, 1, 5, 288, 0},
      {1302, 1, 8, 288, 0},   {1332, 1, 3, 292, 0},   {1361, 1, 0, 1516, 0}, {1818, 6, 0, 1300, 42},
      {1833, 6, 0, 2894, 258}, {1862, 8, 0, 3808, 0}, {4362, 8, 0, 4460, 0}, {5137, 3, 0, 1188, 0},
      {5161, 6, 0, 3120, 34}, {5173, 1, 0, 4000, 0},  {5647, 6, 0, 1036, 30}, {5908, 3, 0, 3768, 0},
      {5948, 6, 0, 3772, 64}, {6219, 3, 0, 1756, 0},  {6410, 6, 0, 2934, 50}, {8212, 6, 0, 4492, 66},
  };
  for (const Case& c : cases) {
    DmaField f = dma_FieldEntry(c.id);
    // Stops at the first identifier without its entry, since the comparisons after it would say
    // nothing useful.
    ASSERT_EQ(f.id, c.id);
    EXPECT_EQ(f.storedType, c.stored) << c.id;
    EXPECT_EQ(f.reportedType, c.reported) << c.id;
    EXPECT_EQ(f.offset, c.offset) << c.id;
    EXPECT_EQ(f.capacity, c.capacity) << c.id;
  }
}

TEST(DmaFieldTable, BitMasksAreSingleDistinctBits) {
  std::map<std::pair<int, ULONGLONG>, DWORD> used;
  // Starts at 1 and ends when the increment wraps round to 0, so the whole identifier range is
  // tried and not just the known bit items.
  for (DDMID id = 1; id != 0; ++id) {
    DWORD mask = 0;
    if (!dma_GetBitMask(id, &mask)) continue;
    // A single bit leaves nothing here, as in 16 & 15 = 0, while a mask of 3 would leave 3 & 2 =
    // 2.
    EXPECT_EQ(mask & (mask - 1), 0u) << id;
    DmaField f = dma_FieldEntry(id);
    // The base belongs in the key because words in different records may have the same offset.
    auto key = std::make_pair(dma_FieldBase(id), f.offset);
    EXPECT_EQ(used[key] & mask, 0u) << id;
    used[key] |= mask;
  }
  EXPECT_EQ(used.size(), 6u);
  // Together with the check for repeated bits, a full word means that each of its 32 bits belongs
  // to exactly one item.
  for (const auto& [key, bits] : used) EXPECT_EQ(bits, 0xFFFFFFFFu);
  DWORD mask = 0;
  // Bits count up from the first item of the word: 1349 - 1345 = 4 and 1361 - 1345 = 16.
  ASSERT_TRUE(dma_GetBitMask(1349, &mask));
  EXPECT_EQ(mask, 1u << 4);
  ASSERT_TRUE(dma_GetBitMask(1361, &mask));
  EXPECT_EQ(mask, 1u << 16);
  // Item 260 is the whole word that holds the bits of 1281 to 1312, so it has no mask of its own.
  EXPECT_FALSE(dma_GetBitMask(260, &mask));
}

// Often both numbers agree, as 0x0101 is 257, but the map cannot be replaced by a cast: 0x0121 is
// 289, a gap in the table, and leads to 1832. A result of 0 means that there is no mapping.
TEST(DmaFieldTable, PublicIdentifierMap) {
  const std::pair<DMAID, DDMID> cases[] = {
      {0x0001, 1},    {0x0019, 25},   {0x0101, 257},  {0x0121, 1832}, {0x0123, 291},  {0x0151, 1829},
      {0x015B, 1831}, {0x017A, 1830}, {0x01B2, 1853}, {0x1008, 455},  {0x1009, 458},  {0x01CF, 4129},
      {0x01D0, 1296}, {0x0200, 1347}, {0x03C2, 0},    {0x03CA, 1349}, {0x0228, 1858}, {0x032A, 4362},
      {0x0402, 1333}, {0x040D, 456},  {0x041F, 457},  {0x044E, 5198}, {0x0510, 0},    {0x0596, 5899},
      {0x05A0, 0},    {0x0614, 8212}, {0x9005, 1858}, {0x9008, 5185}, {0x1440, 0},    {0x0000, 0},
  };
  for (const auto& [dma, ddm] : cases) EXPECT_EQ(dma_MapDMAID(dma), ddm) << std::hex << dma;
  // Every mapped identifier exists in the field table.
  for (const DmaIdPair& p : kDmaIdPairs) EXPECT_EQ(dma_FieldEntry(p.ddmId).id, p.ddmId) << p.dmaId;
}

// Types 6 and 9 give 8, the width of a value slot and not the length of the text or font. Unknown
// types give -1, which dma_GetValue and dma_SetValue test for before they use the size.
TEST(DmaFieldTable, TypeSizes) {
  const std::pair<WORD, INT> cases[] = {{1, 4}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {6, 8},
                                        {7, -1}, {8, 1}, {9, 8}, {10, 4}, {0, -1}, {11, -1}};
  for (const auto& [type, size] : cases) EXPECT_EQ(dma_GetTypeSize(type), size) << type;
}

}  // namespace
