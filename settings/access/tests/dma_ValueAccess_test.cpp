/*
 * Exercises reading and writing single settings by numeric id through dma_GetValue and
 * dma_SetValue. Each test works on its own pair of records, a DrvDevmode and a DrvPrinterData,
 * which the fixture's Get, Set and SetText pass to the calls. Many ids share storage (bits of one
 * DWORD, bytes of one word, members of a font), so tests often write through one id and check
 * through another id or the raw field. Failing calls matter as much as good ones: their status and
 * what they leave in the record are checked too.
 */
#include "settings/access/dma_ValueAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "driver/common/drv_Devmode.h"

namespace {

// Gathers what one dma_GetValue call hands back, so that a test can check one output without
// declaring the others.
struct Read {
  WORD status;
  WORD type;
  INT size;
  DmValueSlot value;
  WORD base;
};

class DmaValueAccess : public ::testing::Test {
 protected:
  std::unique_ptr<DrvDevmode> dm = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvPrinterData> pd = std::make_unique<DrvPrinterData>();

  Read Get(DDMID id) {
    Read r{};
    r.value = 0xAAAAAAAAAAAAAAAAull;  // shows which bytes the read clears
    r.status = dma_GetValue(id, dm.get(), pd.get(), &r.type, &r.size, &r.value, &r.base);
    return r;
  }
  // size defaults to the width of T, so the template argument decides how many bytes are announced
  // and the type code does not. Tests pass size themselves to announce a wrong one.
  template <typename T>
  WORD Set(DDMID id, WORD type, T v, INT size = sizeof(T)) {
    return dma_SetValue(id, dm.get(), pd.get(), type, size, &v);
  }
  WORD SetText(DDMID id, const std::u16string& text, INT size) {
    // Text goes in through two pointers: the value pointer leads to a WCHAR pointer, which leads
    // to the characters.
    const WCHAR* p = text.c_str();
    return dma_SetValue(id, dm.get(), pd.get(), DM_TYPE_TEXT, size, &p);
  }
};

TEST_F(DmaValueAccess, StatusOfUnknownAndMissing) {
  for (DDMID id : {0, 26, 466}) EXPECT_EQ(Get(id).status, DMA_ST_NO_RANGE) << id;
  for (DDMID id : {289, 5122, 4200}) EXPECT_EQ(Get(id).status, DMA_ST_FAILED) << id;
  WORD type, base;
  INT size;
  DmValueSlot v;
  EXPECT_EQ(dma_GetValue(8205, dm.get(), nullptr, &type, &size, &v, &base), DMA_ST_FAILED);
  // The base is reported although the read fails for want of the printer-data record.
  EXPECT_EQ(base, DM_BASE_PRINTERDATA);
  EXPECT_EQ(dma_GetValue(7, dm.get(), pd.get(), &type, &size, &v, nullptr), DMA_ST_FAILED);
  EXPECT_EQ(dma_GetValue(7, dm.get(), pd.get(), nullptr, &size, &v, &base), DMA_ST_FAILED);
  EXPECT_EQ(dma_SetValue(7, dm.get(), pd.get(), DM_TYPE_SHORT, 2, nullptr), DMA_ST_FAILED);
  EXPECT_EQ(Set<SHORT>(26, DM_TYPE_SHORT, 1), DMA_ST_NO_RANGE);
}

TEST_F(DmaValueAccess, NumbersArriveInTheirReportedWidth) {
  dm->priv.i264 = 0x7F;   // BYTE reported as WORD
  dm->pub.dmOrientation = -2;
  pd->i8205 = 0x01020304;
  Read r = Get(264);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.type, DM_TYPE_WORD);
  EXPECT_EQ(r.size, 2);
  EXPECT_EQ(r.value, 0xAAAAAAAAAAAA007Full);  // zero-extended to 16 bits, the rest untouched
  EXPECT_EQ(r.base, DM_BASE_DEVMODE);
  r = Get(7);
  EXPECT_EQ(r.type, DM_TYPE_SHORT);
  // The cast keeps the low 16 bits, 0xFFFE, whatever stands above them.
  EXPECT_EQ(static_cast<SHORT>(r.value), -2);
  r = Get(8205);
  EXPECT_EQ(r.base, DM_BASE_PRINTERDATA);
  EXPECT_EQ(static_cast<DWORD>(r.value), 0x01020304u);
}

// An accepted type must come with its own width, or the answer is DMA_ST_SIZE. A type that is
// neither the stored nor the reported one gives DMA_ST_TYPE, even with a matching size of 4.
TEST_F(DmaValueAccess, TypeAndSizeRulesOfWriting) {
  struct Case {
    WORD type;
    INT size;
    WORD status;
  };
  // 264 is a BYTE reported as WORD.
  const Case cases[] = {{DM_TYPE_BYTE, 1, 0}, {DM_TYPE_WORD, 2, 0}, {DM_TYPE_WORD, 1, DMA_ST_SIZE},
                        {DM_TYPE_DWORD, 4, DMA_ST_TYPE}, {DM_TYPE_BYTE, 2, DMA_ST_SIZE}};
  for (const Case& c : cases) {
    dm->priv.i264 = 0;
    // Four bytes wide, so that the largest size in the table stays inside the variable. Its low
    // byte is 9, which BYTE and WORD writes both pick up.
    DWORD v = 9;
    EXPECT_EQ(dma_SetValue(264, dm.get(), pd.get(), c.type, c.size, &v), c.status) << c.type << "/" << c.size;
    EXPECT_EQ(dm->priv.i264, c.status == 0 ? 9 : 0);
  }
}

TEST_F(DmaValueAccess, TextLengthRules) {
  // Item 1 (dmDeviceName) has a capacity of 64 bytes.
  ASSERT_EQ(SetText(1, u"abc", 8), 0);
  Read r = Get(1);
  // Three characters and the NUL: (3 + 1) * 2 = 8 bytes in use, not the capacity.
  EXPECT_EQ(r.size, 8);
  EXPECT_EQ(r.value, 0u);  // offset of dmDeviceName
  // The announced 6 bytes leave no room for the NUL of "abc".
  EXPECT_EQ(SetText(1, u"abc", 6), DMA_ST_TOO_LONG);
  // The announced size alone is over the capacity of 64; the text itself would fit.
  EXPECT_EQ(SetText(1, u"a", 66), DMA_ST_TOO_LONG);
  EXPECT_EQ(SetText(1, std::u16string(32, u'x'), 64), DMA_ST_TOO_LONG);  // no room for the NUL
  EXPECT_EQ(SetText(1, std::u16string(31, u'x'), 64), 0);
  // A field filled without NUL reads as capacity + 2.
  for (WCHAR& c : dm->pub.dmDeviceName) c = u'y';
  EXPECT_EQ(Get(1).size, 66);
  const WCHAR* none = nullptr;
  // The value pointer is valid here, but the text pointer it leads to is null.
  EXPECT_EQ(dma_SetValue(1, dm.get(), pd.get(), DM_TYPE_TEXT, 8, &none), DMA_ST_FAILED);
}

TEST_F(DmaValueAccess, ShorterTextClearsTheOldTail) {
  ASSERT_EQ(SetText(5150, u"longer secret", 66), 0);
  ASSERT_EQ(SetText(5150, u"ab", 66), 0);
  const BYTE* field = reinterpret_cast<const BYTE*>(pd->i5150);
  // "ab" with its NUL takes (2 + 1) * 2 = 6 bytes, so everything from byte 6 on must be zero and
  // nothing of the longer text stays in the record.
  for (int k = 6; k < 66; ++k) EXPECT_EQ(field[k], 0) << k;
}

TEST_F(DmaValueAccess, FontIsCopiedWholeAndNeedsItsFullSize) {
  LOGFONTW font{};
  font.lfHeight = -12;
  // Four characters and the NUL: 5 * 2 = 10 bytes.
  std::memcpy(font.lfFaceName, u"Sans", 10);
  const LOGFONTW* p = &font;
  // Sizes on either side of the font's 92 bytes fail differently: 93 is too long, 60 is a wrong
  // size.
  EXPECT_EQ(dma_SetValue(304, dm.get(), pd.get(), DM_TYPE_LOGFONT, 93, &p), DMA_ST_TOO_LONG);
  EXPECT_EQ(dma_SetValue(304, dm.get(), pd.get(), DM_TYPE_LOGFONT, 60, &p), DMA_ST_SIZE);
  ASSERT_EQ(dma_SetValue(304, dm.get(), pd.get(), DM_TYPE_LOGFONT, 92, &p), 0);
  EXPECT_EQ(std::memcmp(&dm->priv.i304, &font, 92), 0);
  Read r = Get(304);
  EXPECT_EQ(r.size, 92);
  // As with texts, the slot receives the offset in the record and not the font's bytes.
  EXPECT_EQ(r.value, 588u);
  EXPECT_EQ(static_cast<INT>(Get(306).value), -12);  // lfHeight member
}

TEST_F(DmaValueAccess, BitItems) {
  dm->priv.i260 = 0xFFFFFFFF;
  // Only the first byte of the value counts: 0x100 clears.
  EXPECT_EQ(Set<DWORD>(1281, DM_TYPE_INT, 0x100), 0);
  EXPECT_EQ(dm->priv.i260, 0xFFFFFFFEu);
  // The fill shows the width: the low four bytes were written, the upper four were not.
  EXPECT_EQ(Get(1281).value, 0xAAAAAAAA00000000ull);
  EXPECT_EQ(Set<DWORD>(1281, DM_TYPE_INT, 1, 99), 0);  // size ignored
  EXPECT_EQ(dm->priv.i260, 0xFFFFFFFFu);
  // A one-byte value at the end of its allocation is read no further.
  for (BYTE b : {BYTE(0), BYTE(1)}) {
    // An allocation of exactly one byte lets a memory checker report any read behind it.
    auto one = std::make_unique<BYTE[]>(1);
    one[0] = b;
    EXPECT_EQ(dma_SetValue(1281, dm.get(), pd.get(), DM_TYPE_INT, 1, one.get()), 0);
    EXPECT_EQ(dm->priv.i260, b ? 0xFFFFFFFFu : 0xFFFFFFFEu);
  }
  EXPECT_EQ(Set<BYTE>(1281, DM_TYPE_INT, 0, 0), DMA_ST_SIZE);  // nothing given, nothing written
  EXPECT_EQ(dm->priv.i260, 0xFFFFFFFFu);
  // 1284 is stored inverted and reported as DWORD.
  dm->priv.i260 = 0;
  Read r = Get(1284);
  EXPECT_EQ(r.type, DM_TYPE_DWORD);
  EXPECT_EQ(static_cast<DWORD>(r.value), 1u);
  EXPECT_EQ(Set<DWORD>(1284, DM_TYPE_DWORD, 0), 0);
  // For the ids used here the bit number is the id minus 1281: 1284 gives bit 3, and 1296 below
  // gives bit 15.
  EXPECT_EQ(dm->priv.i260, 1u << 3);
  EXPECT_EQ(static_cast<DWORD>(Get(1284).value), 0u);
  EXPECT_EQ(Set<DWORD>(1284, DM_TYPE_INT, 1), 0);
  EXPECT_EQ(dm->priv.i260, 0u);
  // A bit reported as BYTE: one byte wide.
  EXPECT_EQ(Set<BYTE>(1296, DM_TYPE_BYTE, 1), 0);
  EXPECT_EQ(dm->priv.i260, 1u << 15);
  r = Get(1296);
  EXPECT_EQ(r.size, 1);
  EXPECT_EQ(r.type, DM_TYPE_BYTE);
  // Printer-data flags.
  EXPECT_EQ(Set<INT>(4609 + 31, DM_TYPE_INT, 1), 0);
  EXPECT_EQ(pd->flags4609, 0x80000000u);
}

TEST_F(DmaValueAccess, PackedResolution) {
  // The high word goes to dmPrintQuality and the low word to dmYResolution: 0x02580190 holds 600
  // and 400.
  ASSERT_EQ(Set<DWORD>(14, DM_TYPE_DWORD, (600u << 16) + 400u), 0);
  EXPECT_EQ(dm->pub.dmPrintQuality, 600);
  EXPECT_EQ(dm->pub.dmYResolution, 400);
  EXPECT_EQ(static_cast<DWORD>(Get(14).value), (600u << 16) + 400u);
}

TEST_F(DmaValueAccess, BytesInsideAWord) {
  dm->priv.i392_394 = 0x11223344;
  // Each item keeps its byte at its place in the word and does not shift it down, so 393 reads
  // 0x3300 and not 0x33.
  EXPECT_EQ(static_cast<DWORD>(Get(392).value), 0x44u);
  EXPECT_EQ(static_cast<DWORD>(Get(393).value), 0x3300u);
  EXPECT_EQ(static_cast<DWORD>(Get(394).value), 0x220000u);
  EXPECT_EQ(Set<DWORD>(393, DM_TYPE_DWORD, 0xAB00), 0);
  EXPECT_EQ(Set<DWORD>(394, DM_TYPE_DWORD, 0xCD0000), 0);
  EXPECT_EQ(Set<DWORD>(392, DM_TYPE_DWORD, 0xEF), 0);
  // The top byte 0x11 belongs to none of the three items and must survive the writes.
  EXPECT_EQ(dm->priv.i392_394, 0x11CDABEFu);
}

TEST_F(DmaValueAccess, CoupledEscapementAndOrientation) {
  ASSERT_EQ(Set<LONG>(311, DM_TYPE_MEMBER, 900), 0);
  EXPECT_EQ(dm->priv.i304.lfEscapement, 900);
  EXPECT_EQ(dm->priv.i304.lfOrientation, 900);
  EXPECT_EQ(static_cast<LONG>(Get(311).value), 900);
  ASSERT_EQ(Set<LONG>(309, DM_TYPE_MEMBER, 450), 0);
  // Writing 309 moved the escapement to 450 while the orientation stayed 900. Item 311 stands for
  // both and can be read only while they agree.
  EXPECT_EQ(Get(311).status, DMA_ST_FAILED);
  ASSERT_EQ(Set<LONG>(364, DM_TYPE_MEMBER, 300), 0);
  EXPECT_EQ(dm->priv.i357.lfOrientation, 300);
  ASSERT_EQ(Set<LONG>(363, DM_TYPE_MEMBER, 5), 0);
  EXPECT_EQ(static_cast<LONG>(Get(364).value), 300);  // reads the escapement whatever 363 holds
}

// Writing item 267 also derives i325 from the code: 1 and 3 give 3, 2 and 7 give 4, 4 and 8 give
// 2, 5 and 6 give 1, and 0 gives 0.
TEST_F(DmaValueAccess, FinishingCodeSetsUserPosition) {
  const std::pair<WORD, WORD> cases[] = {{0, 0}, {1, 3}, {3, 3}, {2, 4}, {7, 4}, {4, 2}, {8, 2}, {5, 1}, {6, 1}};
  for (const auto& [code, position] : cases) {
    // 99 is none of the expected positions, so a write that leaves i325 alone is noticed.
    dm->priv.i325 = 99;
    EXPECT_EQ(Set<BYTE>(267, DM_TYPE_BYTE, static_cast<BYTE>(code)), 0) << code;
    EXPECT_EQ(dm->priv.i325, position) << code;
  }
  dm->priv.i325 = 99;
  EXPECT_EQ(Set<WORD>(267, DM_TYPE_WORD, 9), DMA_ST_FAILED);
  EXPECT_EQ(dm->priv.i267, 9);  // the item itself stays written
  EXPECT_EQ(dm->priv.i325, 99);
}

TEST_F(DmaValueAccess, StapleAndPunchSetUserChoice) {
  // orientation and edge go into the record before the write because the choice can depend on
  // them. Code 1 of item 320 with orientation 1 gives 0x0303 at edge 1, 0x0202 at edge 2 and
  // status 16 at edge 3.
  struct Case {
    DDMID item;
    BYTE code;
    SHORT orientation;
    BYTE edge;
    WORD status;
    WORD choice;  // 0xFFFF: unchanged
  };
  const Case cases[] = {
      {320, 1, 1, 1, 0, 0x0303},   {320, 1, 1, 2, 0, 0x0202},   {320, 1, 2, 8, 0, 0x0303},
      {320, 2, 2, 1, 0, 0x0203},   {320, 8, 1, 16, 0, 0x0203},  {320, 9, 7, 0, 0, 0x0606},
      {320, 10, 0, 99, 0, 0x0707}, {320, 0, 3, 3, 0, 0x0000},   {320, 1, 3, 1, 16, 0xFFFF},
      {320, 1, 1, 3, 16, 0xFFFF},  {320, 11, 1, 1, 16, 0xFFFF}, {341, 3, 1, 4, 0, 0x0404},
      {341, 4, 2, 4, 0, 0x0404},   {341, 5, 9, 9, 0, 0x0606},   {341, 6, 1, 1, 16, 0xFFFF},
  };
  for (const Case& c : cases) {
    dm->priv.i326 = dm->priv.i344 = 0xFFFF;
    dm->pub.dmOrientation = c.orientation;
    dm->priv.i295 = c.edge;
    EXPECT_EQ(Set<BYTE>(c.item, DM_TYPE_BYTE, c.code), c.status) << c.item << " code " << int(c.code);
    WORD choice = c.item == 320 ? dm->priv.i326 : dm->priv.i344;
    EXPECT_EQ(choice, c.choice) << c.item << " code " << int(c.code);
    // The code is stored even in the rows that end with status 16; only the choice stays as it
    // was.
    EXPECT_EQ(c.item == 320 ? dm->priv.i320 : dm->priv.i341, c.code);
  }
}

TEST_F(DmaValueAccess, ExtensionAndPrinterDataRoundTrip) {
  ASSERT_EQ(Set<WORD>(1793, DM_TYPE_WORD, DRV_PRIVATE_VERSION), 0);
  EXPECT_EQ(dm->ext.i1793, DRV_PRIVATE_VERSION);
  ASSERT_EQ(SetText(5939, u"Slot 10", 64), 0);
  EXPECT_EQ(std::u16string(pd->userPapers10[0].name), u"Slot 10");
  Read r = Get(5939);
  EXPECT_EQ(r.base, DM_BASE_PRINTERDATA);
  EXPECT_EQ(r.value, 3160u);
  // The added 14 selects the record, while the word inside it stays 4.
  ASSERT_EQ(Set<WORD>(6205 + 14, DM_TYPE_WORD, 77), 0);
  EXPECT_EQ(pd->records6145[14].w[4], 77);
}

}  // namespace
