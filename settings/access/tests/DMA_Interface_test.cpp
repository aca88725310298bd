/*
 * Exercises the DMA_ calls through a handle assembled by hand from two records. A test typically
 * writes through a setter, looks at the field in dm or pd directly, and then reads it back through
 * the getter, which tells a fault in storing from one in reporting. To ask for a size, the tests
 * pass a null buffer with length 0 and expect DMA_ERR_BUFFER together with the number of bytes
 * needed. Steps inside a test build on what earlier steps left in the records, so their order
 * matters, while the fixture gives every test fresh records.
 */
#include "settings/access/DMA_Interface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/common/TextEncoder.h"
#include "driver/common/drv_Devmode.h"
#include "driver/common/drv_UserSettingInfo.h"

namespace {

// A device-data handle as the device-data library lays it out: only the
// driver name and the two record pointers matter here.
class DmaInterface : public ::testing::Test {
 protected:
  // Both records are value-initialised, so a field that a test never sets reads as zero;
  // SetUserSettingInfoVersions relies on this for i8203.
  std::unique_ptr<DrvDevmode> dm = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvPrinterData> pd = std::make_unique<DrvPrinterData>();
  // Aligned to 8 because h() hands this block out as a DdmAccessHandle. It holds copies of the raw
  // pointers, while dm and pd keep the ownership.
  alignas(8) BYTE image[936] = {};

  void SetUp() override { Attach(dm.get(), pd.get()); }
  // May be called again inside a test to swap a record or to pass null for a missing one. The name
  // copied here is the one UserSettingInfoSizeAndContent expects in usi.name.
  void Attach(DrvDevmode* d, DrvPrinterData* p) {
    std::memcpy(image + DMA_HANDLE_DEVMODE_OFFSET, &d, sizeof(d));
    std::memcpy(image + DMA_HANDLE_PRINTERDATA_OFFSET, &p, sizeof(p));
    std::strcpy(reinterpret_cast<char*>(image + DMA_HANDLE_DRIVERNAME_OFFSET), "Tavo Colour 5000");
  }
  DdmAccessHandle* h() { return reinterpret_cast<DdmAccessHandle*>(image); }
};

// Reads back an encoded text with our own decoder.
std::string Decode(const WCHAR* field) {
  // The stored form is Base64 text, one ASCII character per WCHAR, so narrowing each one loses
  // nothing.
  std::string b64;
  for (int k = 0; field[k]; ++k) b64 += static_cast<char>(field[k]);
  BYTE plain[64] = {};
  INT n = 0;
  EXPECT_EQ(enc_Base64Unscramble(b64.c_str(), static_cast<INT>(b64.size()), plain, &n, sizeof(plain)), ENC_OK);
  return std::string(reinterpret_cast<char*>(plain), static_cast<size_t>(n));
}

TEST_F(DmaInterface, ValueCallsRefuseOtherKinds) {
  INT v = 7;
  // An unknown identifier, a text item and a font item each give their own status, so a caller can
  // tell which call would have been the right one.
  EXPECT_EQ(DMA_GetValue(h(), 0x1440, &v), DMA_ERR_UNMAPPED);
  EXPECT_EQ(DMA_GetValue(h(), 0x0001, &v), DMA_ERR_IS_TEXT);
  EXPECT_EQ(DMA_GetValue(h(), 0x0130, &v), DMA_ERR_IS_FONT);  // item 304
  EXPECT_EQ(DMA_SetValue(h(), 0x0001, 1), DMA_ERR_IS_TEXT);
  EXPECT_EQ(DMA_GetValue(h(), 0x0007, nullptr), DMA_ERR_FAILED);
  EXPECT_EQ(DMA_GetValue(nullptr, 0x0007, &v), DMA_ERR_FAILED);
  // The handle itself stays usable and only its printer-data pointer becomes null, so the failure
  // below comes from the missing record.
  Attach(dm.get(), nullptr);
  EXPECT_EQ(DMA_GetValue(h(), 0x0403, &v), DMA_ERR_FAILED);  // printer-data item, no record
}

TEST_F(DmaInterface, ValueRoundTrip) {
  // Starting at -1 exposes upper bytes that the getter leaves alone: 7 written to the low WORD
  // only would read as 0xFFFF0007.
  INT v = -1;
  ASSERT_EQ(DMA_SetValue(h(), 0x0108, 0x12345607), DMA_OK);  // item 264, a BYTE
  EXPECT_EQ(dm->priv.i264, 0x07);
  ASSERT_EQ(DMA_GetValue(h(), 0x0108, &v), DMA_OK);
  EXPECT_EQ(v, 7);  // only the reported WORD arrives; the rest of v is cleared
  ASSERT_EQ(DMA_SetValue(h(), 0x01CF, 1), DMA_OK);  // item 4129, a printer-data bit
  // Comparing with exactly 1 also shows that the other 31 bits of the word stayed clear.
  EXPECT_EQ(pd->flags4129, 1u);
}

TEST_F(DmaInterface, EncodedTextsAreStoredAsScrambledBase64) {
  const char* text = "123456789012";  // 12 characters
  // The length includes the NUL, so the 12 characters are passed as 13, and 14 is already over the
  // limit of this item.
  EXPECT_EQ(DMA_SetStringData(h(), 0x9001, text, 14), DMA_ERR_TOO_LONG);
  ASSERT_EQ(DMA_SetStringData(h(), 0x9001, text, 13), DMA_OK);
  // Twelve bytes encode to 12 / 3 * 4 = 16 characters. With the NUL included there would be 13
  // bytes and 20 characters, so the NUL is not encoded.
  EXPECT_EQ(std::u16string(pd->i5159).size(), 16u);
  EXPECT_EQ(Decode(pd->i5159), text);
  // A buffer longer than its NUL still counts only up to the NUL.
  ASSERT_EQ(DMA_SetStringData(h(), 0x9005, "twenty characters!!!", 21), DMA_OK);
  // Twenty bytes take seven groups of up to three, and 7 * 4 = 28.
  EXPECT_EQ(std::u16string(dm->ext.i1858).size(), 28u);
  EXPECT_EQ(Decode(dm->ext.i1858), "twenty characters!!!");
  // An unterminated text is read no further than the given length.
  char unterminated[13];
  std::memset(unterminated, 'x', sizeof(unterminated));
  EXPECT_EQ(DMA_SetStringData(h(), 0x9002, unterminated, 13), DMA_ERR_TOO_LONG);
  // An empty text replaces the earlier value with an empty field instead of an encoded one.
  ASSERT_EQ(DMA_SetStringData(h(), 0x9001, "", 1), DMA_OK);
  EXPECT_EQ(pd->i5159[0], 0);

  DWORD length = 0;
  EXPECT_EQ(DMA_GetStringData(h(), 0x9005, nullptr, &length), DMA_ERR_BUFFER);
  // 21 stands for 20 plain characters and a NUL, not for the 28 characters stored.
  EXPECT_EQ(length, 21u);
  char buffer[64];
  length = sizeof(buffer);
  // The buffer is large enough, so the refusal concerns the item: this encoded text can be written
  // but not read back.
  EXPECT_EQ(DMA_GetStringData(h(), 0x9005, buffer, &length), DMA_ERR_FAILED);
}

TEST_F(DmaInterface, PlainTextLimitsAndRoundTrip) {
  // Item 1 has room for 32 characters.
  std::string t32(32, 'a'), t33(33, 'b');
  // The length decides here: 33 exceeds the room, while 32 is accepted although none of those 32
  // characters is a NUL.
  EXPECT_EQ(DMA_SetStringData(h(), 0x0001, t33.c_str(), 33), DMA_ERR_TOO_LONG);
  ASSERT_EQ(DMA_SetStringData(h(), 0x0001, t32.c_str(), 32), DMA_OK);
  ASSERT_EQ(DMA_SetStringData(h(), 0x0001, "Office \xE9", 9), DMA_OK);  // Latin-1 e-acute
  EXPECT_EQ(std::u16string(dm->pub.dmDeviceName), u"Office \u00E9");

  DWORD length = 0;
  ASSERT_EQ(DMA_GetStringData(h(), 0x0001, nullptr, &length), DMA_ERR_BUFFER);
  EXPECT_EQ(length, 32u);
  char buffer[40] = {};
  // Room for the whole field is required, not just for the text in it: 31 is refused although the
  // text needs only 9 bytes. Unlike the size query, this refusal leaves length as it was.
  length = 31;
  EXPECT_EQ(DMA_GetStringData(h(), 0x0001, buffer, &length), DMA_ERR_BUFFER);
  EXPECT_EQ(length, 31u);
  length = 32;
  ASSERT_EQ(DMA_GetStringData(h(), 0x0001, buffer, &length), DMA_OK);
  EXPECT_STREQ(buffer, "Office \xE9");
  // A null buffer counts as a size query only together with length 0; with 5 it is an error.
  length = 5;
  EXPECT_EQ(DMA_GetStringData(h(), 0x0001, nullptr, &length), DMA_ERR_FAILED);
  EXPECT_EQ(DMA_GetStringData(h(), 0x0007, buffer, &length), DMA_ERR_WRONG_KIND);
  EXPECT_EQ(DMA_SetStringData(h(), 0x0130, "x", 2), DMA_ERR_IS_FONT);
}

TEST_F(DmaInterface, RawTextItemKeepsItsBytes) {
  // DMAID 0x149 is item 329, 49 raw bytes.
  BYTE raw[49];
  // The values run from 200 to 248, with no zero and no ASCII among them, so a character
  // conversion or a stop at a NUL would show in the comparison.
  for (int k = 0; k < 49; ++k) raw[k] = static_cast<BYTE>(200 + k);
  EXPECT_EQ(DMA_SetStringData(h(), 0x0149, reinterpret_cast<const char*>(raw), 50), DMA_ERR_TOO_LONG);
  ASSERT_EQ(DMA_SetStringData(h(), 0x0149, reinterpret_cast<const char*>(raw), 49), DMA_OK);
  EXPECT_EQ(std::memcmp(dm->priv.i329, raw, 49), 0);
  // A shorter source is copied as far as it goes, the rest cleared.
  ASSERT_EQ(DMA_SetStringData(h(), 0x0149, "ab", 3), DMA_OK);
  EXPECT_EQ(dm->priv.i329[0], 'a');
  // This byte held 203 after the first write, so zero proves that the rest was cleared.
  EXPECT_EQ(dm->priv.i329[3], 0);
  DWORD length = 0;
  ASSERT_EQ(DMA_GetStringData(h(), 0x0149, nullptr, &length), DMA_ERR_BUFFER);
  EXPECT_EQ(length, 49u);
}

TEST_F(DmaInterface, LogFontExchange) {
  DWORD size = 0;
  EXPECT_EQ(DMA_GetLogFontData(h(), 0x0130, nullptr, &size), DMA_ERR_BUFFER);
  EXPECT_EQ(size, 60u);
  LOGFONTA in{};
  // Too large for 16 bits on purpose: -70000 + 65536 = -4464, the height expected both in the
  // record and in the font read back.
  in.lfHeight = -70000;
  in.lfWeight = 700;
  in.lfItalic = 1;
  in.lfPitchAndFamily = 0x22;
  std::strcpy(in.lfFaceName, "Serif \xE9");
  // The size must be exactly 60, and the two misses differ: 61 is too long, 59 a general failure.
  EXPECT_EQ(DMA_SetLogFontData(h(), 0x0130, &in, 61), DMA_ERR_TOO_LONG);
  EXPECT_EQ(DMA_SetLogFontData(h(), 0x0130, &in, 59), DMA_ERR_FAILED);
  EXPECT_EQ(DMA_SetLogFontData(h(), 0x0001, &in, 60), DMA_ERR_IS_TEXT);
  EXPECT_EQ(DMA_SetLogFontData(h(), 0x0007, &in, 60), DMA_ERR_WRONG_KIND);
  ASSERT_EQ(DMA_SetLogFontData(h(), 0x0130, &in, 60), DMA_OK);
  EXPECT_EQ(dm->priv.i304.lfHeight, -4464);
  EXPECT_EQ(dm->priv.i304.lfWeight, 700);
  EXPECT_EQ(std::u16string(dm->priv.i304.lfFaceName), u"Serif \u00E9");

  LOGFONTA out{};
  size = 59;
  EXPECT_EQ(DMA_GetLogFontData(h(), 0x0130, &out, &size), DMA_ERR_BUFFER);
  size = 60;
  ASSERT_EQ(DMA_GetLogFontData(h(), 0x0130, &out, &size), DMA_OK);
  EXPECT_EQ(out.lfHeight, -4464);
  EXPECT_EQ(out.lfItalic, 1);
  EXPECT_EQ(out.lfPitchAndFamily, 0x22);
  EXPECT_STREQ(out.lfFaceName, "Serif \xE9");
}

TEST_F(DmaInterface, UserSettingInfoSizeAndContent) {
  DWORD length = 0;
  EXPECT_EQ(DMA_GetUserSettingInfo(h(), nullptr, &length), DMA_ERR_BUFFER);
  EXPECT_EQ(length, 980u);
  length = 1;
  EXPECT_EQ(DMA_GetUserSettingInfo(h(), nullptr, &length), DMA_ERR_FAILED);
  // Not initialised, so the checks below depend on the call having filled the block.
  UserSettingInfo usi;
  length = 979;
  EXPECT_EQ(DMA_GetUserSettingInfo(h(), reinterpret_cast<WORD*>(&usi), &length), DMA_ERR_BUFFER);

  pd->i8203 = DRV_DRIVER_VERSION;
  pd->i5137 = 42;
  pd->i5173 = -3;
  pd->i5183 = 9;
  std::memcpy(pd->i5147, u"Dept", 10);
  length = 980;
  ASSERT_EQ(DMA_GetUserSettingInfo(h(), reinterpret_cast<WORD*>(&usi), &length), DMA_OK);
  EXPECT_EQ(usi.version, 3);
  EXPECT_EQ(std::u16string(usi.name), u"Tavo Colour 5000");
  EXPECT_EQ(usi.section1Size, 0);
  EXPECT_EQ(usi.i8203, DRV_DRIVER_VERSION);
  EXPECT_EQ(usi.i5137, 42);
  EXPECT_EQ(usi.i5173, -3);
  EXPECT_EQ(usi.i5183, 9);
  EXPECT_EQ(std::u16string(usi.i5147), u"Dept");
}

TEST_F(DmaInterface, SetUserSettingInfoVersions) {
  pd->i5171 = 5;
  std::memcpy(pd->i5184, u"kept", 10);
  UserSettingInfo usi{};
  DWORD length = 980;
  // Starting from a block the library filled means that later edits change only the items under
  // test.
  ASSERT_EQ(DMA_GetUserSettingInfo(h(), reinterpret_cast<WORD*>(&usi), &length), DMA_OK);

  // A snapshot of the whole record lets one comparison show that a refused block wrote nothing at
  // all.
  DrvPrinterData before = *pd;
  usi.version = 4;
  EXPECT_EQ(DMA_SetUserSettingInfo(h(), reinterpret_cast<WORD*>(&usi)), DMA_ERR_FAILED);
  EXPECT_EQ(std::memcmp(&before, pd.get(), sizeof(before)), 0);

  usi.version = 3;
  usi.i5146 = 11;
  usi.i5171 = 12;
  std::memcpy(usi.i5129, u"Sales", 12);
  usi.i8203 = 0x1111;  // header items are not written back
  ASSERT_EQ(DMA_SetUserSettingInfo(h(), reinterpret_cast<WORD*>(&usi)), DMA_OK);
  EXPECT_EQ(pd->i5146, 11);
  EXPECT_EQ(pd->i5171, 12);
  EXPECT_EQ(std::u16string(pd->i5129), u"Sales");
  EXPECT_EQ(pd->i8203, 0);

  // A text without room for its NUL fails the whole block; nothing changes.
  before = *pd;
  // A valid change next to the bad text: if items were written before every text had been checked,
  // 99 would show up in the record.
  usi.i5146 = 99;
  for (WCHAR& c : usi.i5184) c = u'z';
  EXPECT_EQ(DMA_SetUserSettingInfo(h(), reinterpret_cast<WORD*>(&usi)), DMA_ERR_FAILED);
  EXPECT_EQ(std::memcmp(&before, pd.get(), sizeof(before)), 0);

  // Version 2 is 556 bytes long: nothing beyond them is read, and the items
  // it does not carry keep their values.
  std::vector<BYTE> v2(USI_V2_SIZE);
  std::memcpy(v2.data(), &usi, USI_V2_SIZE);
  WORD two = 2;
  std::memcpy(v2.data(), &two, 2);
  WORD section1Value = 21;
  // Version 2 has this item at the same offset as the current struct, so offsetof works for it.
  std::memcpy(v2.data() + offsetof(UserSettingInfo, i5146), &section1Value, 2);
  ASSERT_EQ(DMA_SetUserSettingInfo(h(), reinterpret_cast<WORD*>(v2.data())), DMA_OK);
  EXPECT_EQ(pd->i5146, 21);
  EXPECT_EQ(pd->i5171, 12);
  EXPECT_EQ(std::u16string(pd->i5184), u"kept");

  // Version 1: its own layout, 484 bytes.
  std::vector<BYTE> v1(USI_V1_SIZE);
  WORD one = 1, v1Item5146 = 33;
  std::memcpy(v1.data(), &one, 2);
  // Version 1 puts i5146 at 224 and i5129 at 164, so literal offsets are needed. The vector starts
  // zeroed, which leaves its other items zero or empty.
  std::memcpy(v1.data() + 224, &v1Item5146, 2);
  std::memcpy(v1.data() + 164, u"Legal", 12);
  ASSERT_EQ(DMA_SetUserSettingInfo(h(), reinterpret_cast<WORD*>(v1.data())), DMA_OK);
  EXPECT_EQ(pd->i5146, 33);
  EXPECT_EQ(std::u16string(pd->i5129), u"Legal");
  // Still 12 from the version 3 block, since neither older version touched it.
  EXPECT_EQ(pd->i5171, 12);

  EXPECT_EQ(DMA_SetUserSettingInfo(h(), nullptr), DMA_ERR_FAILED);
}

}  // namespace
