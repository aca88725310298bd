/*
 * Exercises the data kept beside a DEVMODE: a fixed-size extension, an optional extra block and a
 * list of fax recipients, written by UI_SaveOutOfDevmode and read back by UI_LoadOutOfDevmode. The
 * arguments pick the place: a printer with a null path means the printer's stored values, a path
 * with a null printer means a file. UI_LoadJobExtension and UI_LoadSheetBlock sit above these and
 * take the path from option 374, falling back to the store when the file is not the library's own.
 * The last test damages a file and expects the caller's buffers to stay whole.
 */
#include "driver/ui/UI_OutOfDevmode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/tests/ui_fixture.h"
#include "platform/winfile.h"
#include "platform/winmem.h"

namespace {

const WCHAR kNdevTag[8] = u"NDEV001";
const WCHAR kTmbTag[8] = u"TMBINFO";

// Every byte of the entry has the same value, so checking its first or last byte tells which entry
// landed where. The caller owns the block and releases it with GlobalFree.
BYTE* Entry(BYTE fill) {
  auto* e = static_cast<BYTE*>(GlobalAlloc(GPTR, UI_FAX_ENTRY));
  std::memset(e, fill, UI_FAX_ENTRY);
  return e;
}

// The payloads go first because the nodes holding their addresses go with the list. Reading
// n->next after GlobalFree is fine: the payload was released, not the node.
void FreeEntries(UI_FaxList* fax) {
  for (UI_ListNode* n = fax->entries ? fax->entries->head : nullptr; n; n = n->next) GlobalFree(n->payload);
  UI_ListDestroy(&fax->entries);
}

TEST(UiFaxList, FlattensOldestFirstAndParsesBackNewestFirst) {
  UI_FaxList fax{};
  fax.entries = UI_ListCreate();
  // Ten bytes are the four UTF-16 characters and their terminator.
  std::memcpy(fax.header1, u"From", 10);
  for (BYTE f : {1, 2, 3}) ASSERT_TRUE(UI_ListPush(fax.entries, 0, 0, Entry(f)));
  std::vector<BYTE> record(UI_FAX_RECORD_HEADER + 3 * UI_FAX_ENTRY);
  EXPECT_FALSE(UI_FaxListFlatten(4, &fax, record.data()));  // the list holds three
  ASSERT_TRUE(UI_FaxListFlatten(3, &fax, record.data()));
  EXPECT_EQ(0, std::memcmp(record.data(), u"FBRG001", 16));
  EXPECT_EQ(3, record[16]);
  EXPECT_EQ(1, record[UI_FAX_RECORD_HEADER]);
  EXPECT_EQ(2, record[UI_FAX_RECORD_HEADER + UI_FAX_ENTRY]);
  // With a 1442-byte header and 742-byte entries this is index 1442 + 1484 + 741 = 3667, the last
  // byte of the 3668-byte record.
  EXPECT_EQ(3, record[UI_FAX_RECORD_HEADER + 2 * UI_FAX_ENTRY + UI_FAX_ENTRY - 1]);

  UI_FaxList back{};
  back.entries = UI_ListCreate();
  EXPECT_FALSE(UI_FaxListParse(record.data(), DWORD(record.size() - 1), &back));  // not 1442 + 742 n
  EXPECT_EQ(0, back.entries->count);
  ASSERT_TRUE(UI_FaxListParse(record.data(), DWORD(record.size()), &back));
  EXPECT_EQ(std::u16string(u"From"), back.header1);
  ASSERT_EQ(3, back.entries->count);
  // The newest entry is again 3 and position 0 is again 1, so the order of the original list
  // survives the round trip.
  EXPECT_EQ(3, static_cast<BYTE*>(UI_ListFirst(back.entries, nullptr))[0]);
  EXPECT_EQ(1, static_cast<BYTE*>(UI_ListGetAt(back.entries, 0))[0]);
  FreeEntries(&fax);
  FreeEntries(&back);
}

class UiBlock : public ui_test::Printer {};

TEST_F(UiBlock, PrinterDataCopyIsSixChunksAndLoadsBackWithoutExtraBlock) {
  std::vector<BYTE> ext(DRV_EXTENSION_SIZE);
  // Seven is odd, so any 256 neighbouring bytes all differ and a copy shifted by a few bytes would
  // not compare equal.
  for (size_t i = 0; i < ext.size(); ++i) ext[i] = BYTE(i * 7);
  ASSERT_TRUE(UI_SaveOutOfDevmode(printer_, nullptr, 2, nullptr, ext.data(), nullptr, 0));
  std::vector<BYTE> size = Data(u"N_DevSize");
  ASSERT_EQ(4u, size.size());
  DWORD n = 0;
  std::memcpy(&n, size.data(), 4);
  // The 3912 bytes are a 24-byte header and the 3888-byte extension. Cut into chunks of 768, five
  // full ones take 3840 and the sixth holds the remaining 72.
  EXPECT_EQ(3912u, n);
  EXPECT_EQ(768u, Data(u"N_Dev5").size());
  EXPECT_EQ(72u, Data(u"N_Dev6").size());
  EXPECT_TRUE(Data(u"N_Dev7").empty());
  std::vector<BYTE> first = Data(u"N_Dev1");
  ASSERT_GE(first.size(), 24u);
  EXPECT_EQ(0, std::memcmp(first.data(), kNdevTag, 16));
  std::vector<BYTE> tmb = Data(u"TMBInfo1");
  ASSERT_EQ(20u, tmb.size());  // an empty extra block is its bare header
  EXPECT_EQ(0, std::memcmp(tmb.data(), kTmbTag, 16));

  std::vector<BYTE> loaded(DRV_EXTENSION_SIZE);
  // The pointer and the size start at values a load would not leave behind, so the checks prove
  // that both outputs are reset when there is no extra block.
  BYTE* extra = reinterpret_cast<BYTE*>(1);
  DWORD extraSize = 99;
  ASSERT_TRUE(UI_LoadOutOfDevmode(printer_, nullptr, 2, nullptr, loaded.data(), &extra, &extraSize));
  EXPECT_EQ(nullptr, extra);
  EXPECT_EQ(0u, extraSize);
  ext[0] = BYTE(DRV_PRIVATE_VERSION & 0xFF);  // the first word is set to the current version
  ext[1] = BYTE(DRV_PRIVATE_VERSION >> 8);
  EXPECT_EQ(ext, loaded);
}

TEST_F(UiBlock, FileKeepsExtensionExtraAndRecipients) {
  WCHAR path[UI_TEMP_PATH_CHARS];
  ASSERT_TRUE(UI_MakeOwnTempFile(path));
  std::vector<BYTE> ext(DRV_EXTENSION_SIZE, 0x11);
  const BYTE extraIn[5] = {1, 2, 3, 4, 5};
  UI_FaxList fax{};
  fax.entries = UI_ListCreate();
  ASSERT_TRUE(UI_ListPush(fax.entries, 0, 0, Entry(0x42)));
  ASSERT_TRUE(UI_SaveOutOfDevmode(nullptr, path, 0, &fax, ext.data(), extraIn, 5));
  FreeEntries(&fax);

  UI_FaxList back{};
  back.entries = UI_ListCreate();
  std::vector<BYTE> loaded(DRV_EXTENSION_SIZE);
  BYTE* extra = nullptr;
  DWORD extraSize = 0;
  ASSERT_TRUE(UI_LoadOutOfDevmode(nullptr, path, 0, &back, loaded.data(), &extra, &extraSize));
  ASSERT_EQ(5u, extraSize);
  EXPECT_EQ(0, std::memcmp(extra, extraIn, 5));
  // The load allocated the extra block, so the caller has to free it.
  GlobalFree(extra);
  ASSERT_EQ(1, back.entries->count);
  EXPECT_EQ(0x42, static_cast<BYTE*>(UI_ListGetAt(back.entries, 0))[741]);
  FreeEntries(&back);
  DeleteFileW(path);
}

TEST_F(UiBlock, OnlyTheLibrarysOwnTemporaryFilesCount) {
  WCHAR path[UI_TEMP_PATH_CHARS];
  ASSERT_TRUE(UI_MakeOwnTempFile(path));
  EXPECT_TRUE(UI_IsOwnTempFile(path));
  const std::u16string own = path;
  // Adding 1 keeps the trailing backslash, so names can be appended directly.
  const std::u16string dir = own.substr(0, own.find_last_of(u'\\') + 1);
  // Most of these stay close to an accepted path and change one thing: a step to the parent
  // folder, a second extension, a subfolder, another prefix, or a blank before the extension. The
  // others are a file elsewhere, a pipe and an empty path.
  for (const std::u16string& other :
       {std::u16string(u"C:\\Windows\\win.ini"), std::u16string(u"\\\\.\\pipe\\MQF1.tmp"), dir + u"..\\MQF1.tmp",
        dir + u"MQF1.tmp.exe", dir + u"x\\MQF1.tmp", dir + u"ABC1.tmp", dir + u"MQF1 .tmp", std::u16string()})
    EXPECT_FALSE(UI_IsOwnTempFile(other.c_str())) << std::string(other.begin(), other.end());
  // Folder, prefix and extension are right here; the 200 digits make the name too long to be
  // accepted.
  EXPECT_FALSE(UI_IsOwnTempFile((dir + u"MQF" + std::u16string(200, u'1') + u".tmp").c_str()));
  DeleteFileW(path);
}

}  // namespace

namespace {

TEST_F(UiBlock, A374PathFromOutsideIsIgnoredAndTheStoreLoads) {
  std::vector<BYTE> stored(DRV_EXTENSION_SIZE, 0x22), foreign(DRV_EXTENSION_SIZE, 0x33);
  ASSERT_TRUE(UI_SaveOutOfDevmode(printer_, nullptr, 2, nullptr, stored.data(), nullptr, 0));
  // A well-formed block file outside the library's folder.
  const std::string outside = ddd_test::ScratchDir("ui-outside") + "/block.tmp";
  ddd_test::WriteFile(outside, {});
  const std::u16string outsideW = ddd_test::WindowsPath(outside);
  ASSERT_TRUE(UI_SaveOutOfDevmode(nullptr, outsideW.c_str(), 0, nullptr, foreign.data(), nullptr, 0));
  const std::vector<BYTE> before = ddd_test::ReadFile(outside);

  DrvDevmode* dm = r_.dm.get();
  // With option 439 at 0 the loads below are expected to fall back to the copy saved under 2
  // above.
  dm_SetTypedValue(dm, r_.pd.get(), 439, 8, 0);
  dm_SetTypedValue(dm, r_.pd.get(), 374, 6, outsideW.c_str());
  ASSERT_TRUE(UI_LoadJobExtension(printer_, dm, r_.pd.get()));
  // Byte 100 tells the sources apart, 0x22 for the store and 0x33 for the file. The first two
  // bytes would not do, since a load sets them to the current version.
  EXPECT_EQ(0x22, reinterpret_cast<BYTE*>(&dm->ext)[100]);
  BYTE* extra = nullptr;
  DWORD extraSize = 0;
  ASSERT_TRUE(UI_LoadSheetBlock(printer_, dm, r_.pd.get(), &extra, &extraSize));
  EXPECT_EQ(0x22, reinterpret_cast<BYTE*>(&dm->ext)[100]);
  EXPECT_EQ(std::u16string(), reinterpret_cast<LPCWSTR>(dm_GetTypedValue(dm, r_.pd.get(), 374, 6)));
  // Neither load may have changed the file they passed over.
  EXPECT_EQ(before, ddd_test::ReadFile(outside));

  // The library's own file is what a job reads first.
  WCHAR own[UI_TEMP_PATH_CHARS];
  ASSERT_TRUE(UI_MakeOwnTempFile(own));
  ASSERT_TRUE(UI_SaveOutOfDevmode(nullptr, own, 0, nullptr, foreign.data(), nullptr, 0));
  dm_SetTypedValue(dm, r_.pd.get(), 374, 6, own);
  ASSERT_TRUE(UI_LoadJobExtension(printer_, dm, r_.pd.get()));
  EXPECT_EQ(0x33, reinterpret_cast<BYTE*>(&dm->ext)[100]);
  DeleteFileW(own);
}

}  // namespace

namespace {

// A load either accepts the whole record or leaves the extension buffer alone and clears the extra
// outputs.
TEST_F(UiBlock, OversizedOrCutRecordsAreRefusedWholesale) {
  WCHAR path[UI_TEMP_PATH_CHARS];
  ASSERT_TRUE(UI_MakeOwnTempFile(path));
  std::vector<BYTE> ext(DRV_EXTENSION_SIZE, 0x44);
  ASSERT_TRUE(UI_SaveOutOfDevmode(nullptr, path, 0, nullptr, ext.data(), nullptr, 0));
  // Grow the extension's size field past 3888 and give the bytes it claims.
  {
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    std::vector<BYTE> b(8000);
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(f, b.data(), DWORD(b.size()), &got, nullptr));
    CloseHandle(f);
    b.resize(got);
    const DWORD big = DRV_EXTENSION_SIZE + 1;
    // The size field sits at offset 20 and the data starts at 24. It now claims 3889 bytes, and
    // the byte inserted below makes the file really hold them, so the refusal comes from the size
    // limit and not from missing data.
    std::memcpy(&b[20], &big, 4);
    b.insert(b.begin() + 24 + DRV_EXTENSION_SIZE, 0x66);
    f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    ASSERT_TRUE(WriteFile(f, b.data(), DWORD(b.size()), &got, nullptr));
    CloseHandle(f);
  }
  // The 0x99 fill would reveal a load that copies first and checks afterwards.
  std::vector<BYTE> loaded(DRV_EXTENSION_SIZE, 0x99);
  BYTE* extra = nullptr;
  DWORD extraSize = 7;
  EXPECT_FALSE(UI_LoadOutOfDevmode(nullptr, path, 0, nullptr, loaded.data(), &extra, &extraSize));
  EXPECT_EQ(nullptr, extra);
  EXPECT_EQ(0u, extraSize);
  EXPECT_EQ(std::vector<BYTE>(DRV_EXTENSION_SIZE, 0x99), loaded);  // nothing partial

  // A file shorter than a record header.
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(f, "NDEV", 4, &put, nullptr));
  CloseHandle(f);
  EXPECT_FALSE(UI_LoadOutOfDevmode(nullptr, path, 0, nullptr, loaded.data(), &extra, &extraSize));
  DeleteFileW(path);
}

}  // namespace
