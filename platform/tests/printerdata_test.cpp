/*
 * Exercises the simulated spooler through the Win32 printing calls: printer data, driver
 * information, printer levels and device modes, and paper forms. The fixture builds a fresh system
 * root with one printer and one driver and keeps an all-access handle that the tests work through.
 * Variable-sized results are mostly read in two calls, one that fails but reports the size and one
 * with a buffer of that size. Tests of persistence write, call the fixture's restart and read
 * again, so what they then see has come back from the stored registry. Injected write failures and
 * the ANSI code page are simulator-wide state, which TearDown puts back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/tavo_sim.h"
#include "platform/tavo_sim_info.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "sim_root.h"

namespace {

constexpr const char16_t* kPrinter = u"Tavo KORA C300";

// The handle in printer belongs to the fixture: SetUp opens it, restart replaces it and TearDown
// closes it. A test that opens a second handle closes that one itself, before any restart.
class PrinterData : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is replaced before the registry is reloaded, so the reload reads the new store and
    // not values that an earlier test left in memory.
    FreshSystemRoot("printerdata");
    tavo_sim_ReloadRegistry();
    tavo_sim_RemoveAllPrinters();
    tavo_sim_RemoveAllPrinterDrivers();
    ASSERT_TRUE(tavo_sim_AddPrinter(kPrinter, u"IP_10.0.0.5", u"Tavo KORA Driver"));
    TAVO_SIM_DRIVER d{};
    d.name = u"Tavo KORA Driver";
    d.version = 3;
    // A list of strings ended by an empty one: the written final NUL ends the second name and the
    // literal's own NUL ends the list.
    d.dependentFiles = u"TAVOJDM.DLL\0TAVO.TBL\0";
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
    printer = open(PRINTER_ALL_ACCESS);
    ASSERT_NE(printer, nullptr);
  }
  void TearDown() override {
    // The handle is still null if an assertion in SetUp failed before the open.
    if (printer) ClosePrinter(printer);
    tavo_sim_FailRegistryWrite(0, 0);
    tavo_sim_FailPrinterDataWrite(0, 0);
    tavo_sim_SetAnsiCodePage(1252);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed open is
  // recorded and the null handle goes back to the caller.
  static HANDLE open(DWORD access) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(kPrinter, &h, &defaults));
    return h;
  }
  // A process restart: the registry is read again and the spooler set up anew.
  void restart() {
    // The old handle is closed while its printer still exists. Adding the printer again under the
    // same name is what ties it to the data kept in the registry.
    ClosePrinter(printer);
    tavo_sim_ReloadRegistry();
    tavo_sim_RemoveAllPrinters();
    ASSERT_TRUE(tavo_sim_AddPrinter(kPrinter, u"IP_10.0.0.5", u"Tavo KORA Driver"));
    printer = open(PRINTER_ALL_ACCESS);
  }
  // Returns the spooler's error code instead of asserting, so that tests can also expect a
  // failure. The stored type is not checked here.
  DWORD getDword(const char16_t* name, DWORD* v) {
    DWORD type = 0, needed = 0;
    return GetPrinterDataW(printer, name, &type, reinterpret_cast<BYTE*>(v), 4, &needed);
  }
  // Asks for the size with an empty buffer, then reads exactly that many bytes. Any first answer
  // other than ERROR_MORE_DATA gives an empty vector, so a missing value and one without data look
  // alike to the caller.
  std::vector<BYTE> get(const char16_t* name, DWORD* type = nullptr) {
    DWORD needed = 0;
    if (GetPrinterDataW(printer, name, type, nullptr, 0, &needed) != ERROR_MORE_DATA) return {};
    std::vector<BYTE> out(needed);
    EXPECT_EQ(GetPrinterDataW(printer, name, type, out.data(), needed, &needed), ERROR_SUCCESS);
    return out;
  }
  HANDLE printer = nullptr;
};

// A blob in the chunked layout the driver core writes: size value, then
// 768-byte chunks; everything comes back after a restart.
TEST_F(PrinterData, ChunkedBlobSurvivesARestart) {
  // 5312 bytes are six full chunks of 768 (4608 bytes) and a last one of 704, so the short final
  // chunk is covered too.
  std::vector<BYTE> block(5312);
  // The pattern contains zero bytes, so a value cut at a NUL like a string would show up in the
  // comparison.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i * 7);
  DWORD n = static_cast<DWORD>(block.size());
  ASSERT_EQ(SetPrinterDataW(printer, u"PrinterDataSize", REG_DWORD, reinterpret_cast<BYTE*>(&n), 4), ERROR_SUCCESS);
  // Chunk k starts at (k - 1) * 768. For k = 7 that is 4608 and 704 bytes remain; for k = 8 it is
  // 5376, past the end, and the loop stops. The number is appended as a single digit, so this
  // naming holds for at most nine chunks.
  for (DWORD k = 1; (k - 1) * 768 < n; ++k) {
    std::u16string name = u"PrinterData" + std::u16string(1, u'0' + k);
    DWORD len = std::min<DWORD>(768, n - (k - 1) * 768);
    ASSERT_EQ(SetPrinterDataW(printer, name.c_str(), REG_BINARY, block.data() + (k - 1) * 768, len), ERROR_SUCCESS);
  }
  const char16_t text[] = u"KORA";
  // Sizes are in bytes even for strings: four characters and the NUL, two bytes each, make 10.
  ASSERT_EQ(SetPrinterDataW(printer, u"SPLUserModePrinterDriver", REG_SZ, reinterpret_cast<const BYTE*>(text), 10),
            ERROR_SUCCESS);
  restart();

  DWORD size = 0, type = 0;
  ASSERT_EQ(getDword(u"PrinterDataSize", &size), ERROR_SUCCESS);
  ASSERT_EQ(size, 5312u);
  std::vector<BYTE> back;
  for (DWORD k = 1; k <= 7; ++k) {
    auto chunk = get((u"PrinterData" + std::u16string(1, u'0' + k)).c_str(), &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(chunk.size(), k < 7 ? 768u : 5312u - 6 * 768);
    back.insert(back.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(back, block);
  auto s = get(u"SPLUserModePrinterDriver", &type);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(s.size(), 10u);
  // The block ended in chunk 7, so an eighth value must not exist.
  EXPECT_EQ(get(u"PrinterData8").size(), 0u);
}

TEST_F(PrinterData, SizesAndErrorsFollowTheSpooler) {
  BYTE data[980] = {1};
  ASSERT_EQ(SetPrinterDataW(printer, u"UserSettingInfo1", REG_BINARY, data, sizeof data), ERROR_SUCCESS);
  BYTE small[100];
  DWORD needed = 0, type = 0;
  // A buffer that is too small reports the full size of the value, not the part that would have
  // fitted.
  EXPECT_EQ(GetPrinterDataW(printer, u"UserSettingInfo1", &type, small, sizeof small, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(needed, 980u);
  // Asking again in lower case gives ERROR_MORE_DATA rather than ERROR_FILE_NOT_FOUND, which shows
  // that value names are matched without regard to case.
  EXPECT_EQ(GetPrinterDataW(printer, u"usersettinginfo1", &type, nullptr, 0, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(GetPrinterDataW(printer, u"Missing", &type, small, sizeof small, &needed), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetPrinterDataW(reinterpret_cast<HANDLE>(0x1234), u"x", &type, small, 4, &needed), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DeletePrinterDataW(printer, u"UserSettingInfo1"), ERROR_SUCCESS);
  // Deleting is not idempotent: the second call reports that the value is gone.
  EXPECT_EQ(DeletePrinterDataW(printer, u"UserSettingInfo1"), ERROR_FILE_NOT_FOUND);

  // Changes need administer access; reading does not.
  HANDLE user = open(PRINTER_ACCESS_USE);
  DWORD v = 5;
  EXPECT_EQ(SetPrinterDataW(user, u"PRNID", REG_BINARY, reinterpret_cast<BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
  ASSERT_EQ(SetPrinterDataW(printer, u"PRNID", REG_BINARY, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  // The value was written through the other handle, so this also shows that both handles see the
  // same data.
  EXPECT_EQ(GetPrinterDataW(user, u"PRNID", &type, small, 4, &needed), ERROR_SUCCESS);
  EXPECT_EQ(DeletePrinterDataW(user, u"PRNID"), ERROR_ACCESS_DENIED);
  ClosePrinter(user);
}

TEST_F(PrinterData, InterruptedWritesLeaveTheOldValue) {
  DWORD v = 1;
  ASSERT_EQ(SetPrinterDataW(printer, u"N_DevSize", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  // Fails the write at each of its four steps in turn. The value is checked twice, before the
  // restart for what the running spooler holds and after it for what was stored.
  for (int step : {TAVO_SIM_STEP_CREATE, TAVO_SIM_STEP_WRITE, TAVO_SIM_STEP_SYNC, TAVO_SIM_STEP_RENAME}) {
    SCOPED_TRACE(step);
    // The count says which coming write fails, so 1 means the very next one. The restart further
    // down relies on the failure having been used up by then.
    tavo_sim_FailRegistryWrite(1, step);
    DWORD nv = 2;
    EXPECT_NE(SetPrinterDataW(printer, u"N_DevSize", REG_DWORD, reinterpret_cast<BYTE*>(&nv), 4), ERROR_SUCCESS);
    // The return code matters as much as the value: v still holds 1 from the last read, so a
    // failed read alone would not change it.
    EXPECT_EQ(getDword(u"N_DevSize", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    restart();
    EXPECT_EQ(getDword(u"N_DevSize", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
  }
  // Injected spooler failures: the second change fails with the given error.
  tavo_sim_FailPrinterDataWrite(2, ERROR_DISK_FULL);
  DWORD a = 3;
  EXPECT_EQ(SetPrinterDataW(printer, u"A", REG_DWORD, reinterpret_cast<BYTE*>(&a), 4), ERROR_SUCCESS);
  EXPECT_EQ(SetPrinterDataW(printer, u"B", REG_DWORD, reinterpret_cast<BYTE*>(&a), 4), ERROR_DISK_FULL);
  // The refused change must not leave an empty or partial value behind.
  EXPECT_EQ(getDword(u"B", &v), ERROR_FILE_NOT_FOUND);
}

TEST_F(PrinterData, EnumerationKeepsCreationOrder) {
  const char16_t* names[] = {u"PRNID", u"FontSubTableSize", u"FontSubTable1", u"A"};
  for (DWORD i = 0; i < 4; ++i)
    ASSERT_EQ(SetPrinterDataW(printer, names[i], REG_DWORD, reinterpret_cast<BYTE*>(&i), 4), ERROR_SUCCESS);
  BYTE blob[40] = {};
  // Writing A again with another type and size replaces it in place: the loop below still finds it
  // at index 3, and index 4 is past the end.
  ASSERT_EQ(SetPrinterDataW(printer, u"A", REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  DWORD nameNeeded = 0, dataNeeded = 0, type = 0;
  // With both buffers empty the call reports the largest name and the largest data among all
  // values, not those of index 0. The two maxima come from different values: the name from
  // FontSubTableSize (17 characters of 2 bytes, 34) and the data from A (40).
  EXPECT_EQ(EnumPrinterDataW(printer, 0, nullptr, 0, &nameNeeded, &type, nullptr, 0, &dataNeeded), ERROR_MORE_DATA);
  EXPECT_EQ(nameNeeded, 34u);  // "FontSubTableSize" with its NUL, in bytes
  EXPECT_EQ(dataNeeded, 40u);
  for (DWORD i = 0; i < 4; ++i) {
    WCHAR name[32];
    BYTE data[64];
    // The name buffer's size is given in bytes, like the sizes reported back, so sizeof is right
    // here and a count of characters would be half of it.
    ASSERT_EQ(EnumPrinterDataW(printer, i, name, sizeof name, &nameNeeded, &type, data, sizeof data, &dataNeeded),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), names[i]);
  }
  WCHAR tiny[2];
  BYTE data[64];
  // With real buffers the sizes are those of the value at the index: 34 for the name as before,
  // but 4 for its DWORD and not the maximum of 40.
  EXPECT_EQ(EnumPrinterDataW(printer, 1, tiny, sizeof tiny, &nameNeeded, &type, data, sizeof data, &dataNeeded),
            ERROR_MORE_DATA);
  EXPECT_EQ(nameNeeded, 34u);
  EXPECT_EQ(dataNeeded, 4u);
  // The index is checked before the buffers: the name buffer is still too small, yet the answer is
  // the end of the list.
  EXPECT_EQ(EnumPrinterDataW(printer, 4, tiny, sizeof tiny, &nameNeeded, &type, data, sizeof data, &dataNeeded),
            ERROR_NO_MORE_ITEMS);

  BYTE one = 1;
  ASSERT_EQ(SetPrinterDataExW(printer, u"DsDriver", u"printDuplexSupported", REG_BINARY, &one, 1), ERROR_SUCCESS);
  ASSERT_EQ(SetPrinterDataExW(printer, u"DsDriver", u"printStaplingSupported", REG_BINARY, &one, 1), ERROR_SUCCESS);
  DWORD needed = 0, count = 0;
  EXPECT_EQ(EnumPrinterDataExW(printer, u"DsDriver", nullptr, 0, &needed, &count), ERROR_MORE_DATA);
  std::vector<BYTE> buf(needed);
  ASSERT_EQ(EnumPrinterDataExW(printer, u"DsDriver", buf.data(), needed, &needed, &count), ERROR_SUCCESS);
  ASSERT_EQ(count, 2u);
  // The buffer starts with an array of count records whose pointers lead to the names and data, so
  // the records are usable only as long as buf lives.
  auto* v = reinterpret_cast<PRINTER_ENUM_VALUESW*>(buf.data());
  EXPECT_EQ(std::u16string(v[1].pValueName), u"printStaplingSupported");
  EXPECT_EQ(v[1].cbData, 1u);
  EXPECT_EQ(v[1].pData[0], 1);
  // The Ex form with the driver-data key is the plain one.
  DWORD t = 0, x = 0;
  EXPECT_EQ(GetPrinterDataExW(printer, u"PrinterDriverData", u"PRNID", &t, reinterpret_cast<BYTE*>(&x), 4, &needed),
            ERROR_SUCCESS);
  // Values under DsDriver are kept apart from the driver data, so the plain form does not find
  // them.
  EXPECT_EQ(GetPrinterDataW(printer, u"printDuplexSupported", &t, blob, 4, &needed), ERROR_FILE_NOT_FOUND);
}

TEST_F(PrinterData, AnsiFormsConvertStrings) {
  ASSERT_TRUE(tavo_sim_SetAnsiCodePage(932));
  const char sjis[] = "\x88\xF3\x8D\xFC";  // two double-byte characters
  // The size is 5 bytes, two double-byte characters and the NUL. The spooler keeps the string as
  // UTF-16, where the same text takes 3 units or 6 bytes.
  ASSERT_EQ(SetPrinterDataA(printer, "Label", REG_SZ, reinterpret_cast<const BYTE*>(sjis), sizeof sjis), ERROR_SUCCESS);
  DWORD type = 0;
  auto wide = get(u"Label", &type);
  ASSERT_EQ(wide.size(), 6u);  // two characters and the NUL
  char back[8];
  DWORD needed = 0;
  EXPECT_EQ(GetPrinterDataA(printer, "Label", &type, reinterpret_cast<BYTE*>(back), 2, &needed), ERROR_MORE_DATA);
  // The size is that of the converted string in code page 932, 5 bytes, and not the 6 bytes
  // stored.
  EXPECT_EQ(needed, 5u);
  ASSERT_EQ(GetPrinterDataA(printer, "Label", &type, reinterpret_cast<BYTE*>(back), sizeof back, &needed),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

TEST_F(PrinterData, DriverInformationGivesWindowsPaths) {
  DWORD needed = 0;
  // A null environment stands for the native one, which the record below names as Windows x64.
  EXPECT_FALSE(GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 3, buf.data(), needed, &needed));
  auto* d = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
  EXPECT_EQ(d->cVersion, 3u);
  EXPECT_EQ(std::u16string(d->pName), u"Tavo KORA Driver");
  EXPECT_EQ(std::u16string(d->pEnvironment), u"Windows x64");
  // SetUp gave only a name, a version and the dependent files, so the driver, configuration and
  // data file names come from the simulator.
  EXPECT_EQ(std::u16string(d->pDriverPath), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\TAVOIM.DLL");
  EXPECT_EQ(std::u16string(d->pConfigFile), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\TAVOIU.DLL");
  EXPECT_EQ(std::u16string(d->pDefaultDataType), u"RAW");
  EXPECT_EQ(d->pHelpFile, nullptr);
  EXPECT_EQ(std::u16string(d->pDependentFiles), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\TAVOJDM.DLL");
  // Steps over the first string and its NUL to the second. The directory is put before each name
  // in the list, and the list must still end with an empty string.
  LPWSTR second = d->pDependentFiles + std::char_traits<char16_t>::length(d->pDependentFiles) + 1;
  EXPECT_EQ(std::u16string(second), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\TAVO.TBL");
  EXPECT_EQ(second[std::char_traits<char16_t>::length(second) + 1], 0);

  DWORD n2 = 0;
  EXPECT_FALSE(GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &n2));
  // Level 3 carries more than level 2, so for the same driver it needs the larger buffer.
  EXPECT_LT(n2, needed);
  EXPECT_FALSE(GetPrinterDriverW(printer, const_cast<LPWSTR>(u"Windows NT x86"), 2, nullptr, 0, &n2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));

  DWORD na = 0;
  EXPECT_FALSE(GetPrinterDriverA(printer, nullptr, 3, nullptr, 0, &na));
  std::vector<BYTE> abuf(na);
  ASSERT_TRUE(GetPrinterDriverA(printer, nullptr, 3, abuf.data(), na, &na));
  auto* a = reinterpret_cast<DRIVER_INFO_3A*>(abuf.data());
  EXPECT_EQ(a->cVersion, 3u);
  EXPECT_STREQ(a->pDataFile, "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\TAVO.DDD");
  EXPECT_STREQ(a->pDependentFiles + std::strlen(a->pDependentFiles) + 1,
               "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\TAVO.TBL");

  char dir[MAX_PATH];
  ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), sizeof dir, &na));
  EXPECT_STREQ(dir, "C:\\Windows\\System32\\spool\\drivers\\x64");
  // The ANSI form counts bytes including the NUL. The directory has no version part; that is added
  // only in the paths of the files.
  EXPECT_EQ(na, std::strlen(dir) + 1);

  // The printer and its handle stay valid without the driver; only the lookup of the driver fails.
  tavo_sim_RemoveAllPrinterDrivers();
  EXPECT_FALSE(GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &n2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
}

TEST_F(PrinterData, PrinterLevelsAndDeviceModes) {
  struct Case {
    DWORD level;
    // Size of the fixed record in a 64-bit build. Level 4, for example, has two pointers and a
    // DWORD, 20 bytes padded to 24. The strings come on top, hence the check for at least this
    // size.
    DWORD size;
  } cases[] = {{1, 32}, {2, 136}, {4, 24}, {5, 32}, {8, 8}, {9, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(printer, c.level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_GE(needed, c.size);
    std::vector<BYTE> buf(needed);
    EXPECT_TRUE(GetPrinterW(printer, c.level, buf.data(), needed, &needed));
  }
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterW(printer, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));

  // A default device mode with a private part, set by level 2, read by 2 and 8.
  std::vector<BYTE> dm(sizeof(DEVMODEW) + 1348, 0xAB);
  // Only the public part is cleared. The 1348 bytes behind it keep 0xAB, so that the private part
  // can be recognised when it is read back.
  auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
  std::memset(pub, 0, sizeof(DEVMODEW));
  pub->dmSize = sizeof(DEVMODEW);
  pub->dmDriverExtra = 1348;
  pub->dmPaperSize = 9;
  std::vector<BYTE> info(4096);
  ASSERT_TRUE(GetPrinterW(printer, 2, info.data(), 4096, &needed));
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
  EXPECT_EQ(std::u16string(p2->pPrinterName), kPrinter);
  EXPECT_EQ(std::u16string(p2->pPortName), u"IP_10.0.0.5");
  EXPECT_EQ(p2->pDevMode, nullptr);
  // The record just read is edited and handed back, so the fields that are not under test keep
  // their present values.
  p2->pDevMode = pub;
  p2->pComment = const_cast<LPWSTR>(u"second floor");
  HANDLE user = open(PRINTER_ACCESS_USE);
  // The same record is tried with the weaker handle first, so the refusal can only come from the
  // access and not from the contents.
  EXPECT_FALSE(SetPrinterW(user, 2, info.data(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(SetPrinterW(printer, 2, info.data(), 0));
  // The user's own device mode needs no administer access.
  pub->dmPaperSize = 1;
  PRINTER_INFO_9W p9{pub};
  ASSERT_TRUE(SetPrinterW(user, 9, reinterpret_cast<BYTE*>(&p9), 0));
  ClosePrinter(user);
  restart();

  ASSERT_TRUE(GetPrinterW(printer, 2, info.data(), 4096, &needed));
  p2 = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
  ASSERT_NE(p2->pDevMode, nullptr);
  // The device mode is a structure of its own inside the byte buffer and must start on an 8-byte
  // boundary there, whatever is packed beside it.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p2->pDevMode) % 8, 0u);
  // pub was changed to 1 after the level 2 call, so reading 9 shows that the spooler took a copy
  // and that the user's device mode did not replace the printer's default.
  EXPECT_EQ(p2->pDevMode->dmPaperSize, 9);
  // The last private byte, index 1347 of 1348, shows that the driver's part was stored in full.
  EXPECT_EQ(reinterpret_cast<BYTE*>(p2->pDevMode)[sizeof(DEVMODEW) + 1347], 0xAB);
  ASSERT_TRUE(GetPrinterW(printer, 9, info.data(), 4096, &needed));
  // Comes to 8 + dm.size(): the record's single pointer, followed by the device mode with its
  // private part.
  EXPECT_EQ(needed, 8u + 8u + dm.size() - 8u);
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_9W*>(info.data())->pDevMode->dmPaperSize, 1);
  // A device mode too short to be one is refused.
  pub->dmSize = 10;
  PRINTER_INFO_8W p8{pub};
  EXPECT_FALSE(SetPrinterW(printer, 8, reinterpret_cast<BYTE*>(&p8), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(PrinterData, BuiltinFormsHaveTheirTrueSizesAndPaperCodes) {
  DWORD needed = 0, count = 0;
  EXPECT_FALSE(EnumFormsW(printer, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumFormsW(printer, 1, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 47u);
  auto* forms = reinterpret_cast<FORM_INFO_1W*>(buf.data());
  struct Case {
    DWORD code;
    const char16_t* name;
    // Inch sizes are exact in this unit: Letter is 8.5 inches wide, 8.5 * 25400 = 215900.
    LONG cx, cy;  // 0.001 mm
  } cases[] = {
      {1, u"Letter", 215900, 279400},       {3, u"Tabloid", 279400, 431800},
      {5, u"Legal", 215900, 355600},        {7, u"Executive", 184150, 266700},
      {8, u"A3", 297000, 420000},           {9, u"A4", 210000, 297000},
      {11, u"A5", 148000, 210000},          {12, u"B4 (JIS)", 257000, 364000},
      {13, u"B5 (JIS)", 182000, 257000},    {20, u"Envelope #10", 104775, 241300},
      {27, u"Envelope DL", 110000, 220000}, {28, u"Envelope C5", 162000, 229000},
      {37, u"Envelope Monarch", 98425, 190500}, {43, u"Japanese Postcard", 100000, 148000},
  };
  for (const Case& c : cases) {
    // The built-in forms are listed in the order of their paper codes, which start at 1, so A4
    // with code 9 is at index 8. A form inserted or left out would shift all those after it.
    const FORM_INFO_1W& f = forms[c.code - 1];
    SCOPED_TRACE(c.code);
    EXPECT_EQ(std::u16string(f.pName), c.name);
    EXPECT_EQ(f.Flags, static_cast<DWORD>(FORM_BUILTIN));
    EXPECT_EQ(f.Size.cx, c.cx);
    EXPECT_EQ(f.Size.cy, c.cy);
    EXPECT_EQ(f.ImageableArea.right, c.cx);
    EXPECT_EQ(f.ImageableArea.bottom, c.cy);
  }
  // The second element is only room for the name, which is stored in the same buffer behind the
  // record.
  FORM_INFO_1W one[2];
  ASSERT_TRUE(GetFormW(printer, u"a4", 1, reinterpret_cast<BYTE*>(one), sizeof one, &needed));
  EXPECT_EQ(one[0].Size.cy, 297000);
}

TEST_F(PrinterData, UserFormsAreAddedChangedAndKept) {
  FORM_INFO_1W f{FORM_USER, const_cast<LPWSTR>(u"User Defined Paper 1"), {100000, 150000}, {0, 0, 100000, 150000}};
  ASSERT_TRUE(AddFormW(printer, 1, reinterpret_cast<BYTE*>(&f)));
  EXPECT_FALSE(AddFormW(printer, 1, reinterpret_cast<BYTE*>(&f)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  FORM_INFO_1W bad = f;
  bad.pName = const_cast<LPWSTR>(u"Bad");
  // One unit beyond the paper's width of 100000 is enough to be refused.
  bad.ImageableArea.right = 100001;
  EXPECT_FALSE(AddFormW(printer, 1, reinterpret_cast<BYTE*>(&bad)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_SIZE));
  f.Size = {120000, 160000};
  f.ImageableArea = {1000, 2000, 119000, 158000};
  // The form is found although the case of its name differs.
  ASSERT_TRUE(SetFormW(printer, u"USER DEFINED PAPER 1", 1, reinterpret_cast<BYTE*>(&f)));
  // Built-in forms are read-only even for a handle with full access, and the error differs from
  // that for an unknown name.
  EXPECT_FALSE(SetFormW(printer, u"Letter", 1, reinterpret_cast<BYTE*>(&f)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(SetFormW(printer, u"Nope", 1, reinterpret_cast<BYTE*>(&f)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
  restart();

  DWORD needed = 0, count = 0;
  std::vector<BYTE> buf(16384);
  ASSERT_TRUE(EnumFormsW(printer, 1, buf.data(), 16384, &needed, &count));
  ASSERT_EQ(count, 48u);
  // User forms follow the 47 built-in ones, so the only one is at index 47.
  auto* last = reinterpret_cast<FORM_INFO_1W*>(buf.data()) + 47;
  EXPECT_EQ(std::u16string(last->pName), u"User Defined Paper 1");
  EXPECT_EQ(last->Flags, static_cast<DWORD>(FORM_USER));
  EXPECT_EQ(last->Size.cx, 120000);
  EXPECT_EQ(last->ImageableArea.top, 2000);
  EXPECT_FALSE(DeleteFormW(printer, u"A4"));
  ASSERT_TRUE(DeleteFormW(printer, u"User Defined Paper 1"));
  EXPECT_FALSE(GetFormW(printer, u"User Defined Paper 1", 1, buf.data(), 16384, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
}

}  // namespace
