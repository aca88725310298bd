/*
 * Saves and loads device settings in a file, in the printer data and in the user's store, and
 * checks that the blocks come back byte for byte. The settings are an extension record behind a
 * tagged header, an optional fax list and an optional TMB block. The helpers build these by hand,
 * so that the layout is checked against fixed offsets and not against the code that writes it.
 * Blocks returned by dset_Load are freed with GlobalFree. Further tests damage, shorten or age a
 * record, or make a write fail, and check what a caller still gets.
 */
#include "driver/common/dset_DeviceSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/common/prndata_Chunked.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "driver/common/ureg_UserStore.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/winmem.h"

namespace {

using Bytes = std::vector<BYTE>;

// The seed shifts the pattern, so two extensions with different seeds cannot be mistaken for each
// other.
Bytes Extension(BYTE seed) {
  Bytes e(DRV_EXTENSION_SIZE);
  for (size_t i = 0; i < e.size(); ++i) e[i] = BYTE(i * 5 + seed);
  // The first two bytes are the version 0x5135, low byte first. That is one above 20788 (0x5134),
  // which the upgrade test stores as an older record.
  e[0] = 0x35;
  e[1] = 0x51;
  return e;
}

// The tag takes 16 bytes, seven characters and the terminator as two-byte units, and the number of
// entries follows at 16. One byte of it is filled in, so count must stay below 256.
Bytes FaxList(WORD count) {
  Bytes f(DSET_FAX_HEADER + DSET_FAX_ENTRY * count, 0x11);
  const char* tag = "FBRG001";
  for (int i = 0; i < 8; ++i) f[2 * i] = BYTE(tag[i]), f[2 * i + 1] = 0;
  f[16] = BYTE(count);
  f[17] = 0;
  return f;
}

// Lays out the header as tag at 0, version at 16 and size at 20, with the data from 24 on. size
// may be smaller than the extension, which gives a shortened older record, but not larger, as that
// many bytes are copied from ext.
Bytes NdevValue(DWORD version, const Bytes& ext, DWORD size) {
  Bytes v(DSET_NDEV_HEADER + size);
  const char* tag = "NDEV001";
  for (int i = 0; i < 8; ++i) v[2 * i] = BYTE(tag[i]);
  std::memcpy(&v[16], &version, 4);
  std::memcpy(&v[20], &size, 4);
  std::memcpy(&v[24], ext.data(), size);
  return v;
}

class Dset : public setmodel_test::Store {
 protected:
  void SetUp() override {
    Open("dset");
    dir_ = ddd_test::ScratchDir("dset");
  }
  // The file has to exist before dset_Save, which refuses a missing one. Its three bytes of
  // content must be gone after the save, as the exact file sizes show.
  std::u16string NewFile(const std::string& name) {
    ddd_test::WriteFile(dir_ + "/" + name, Bytes{1, 2, 3});
    return ddd_test::WindowsPath(dir_ + "/" + name);
  }
  std::string dir_;
};

TEST_F(Dset, SettingsFileHoldsTheBlocksInOrder) {
  Bytes ext = Extension(3), fax = FaxList(2), tmb = {9, 8, 7};
  std::u16string path = NewFile("blocks.bin");
  ASSERT_TRUE(dset_Save(nullptr, path.c_str(), 0, nullptr, 0, ext.data(), nullptr, 0));
  EXPECT_EQ(3932u, ddd_test::ReadFile(dir_ + "/blocks.bin").size());  // 24 + 3,888 + 20
  ASSERT_TRUE(dset_Save(nullptr, path.c_str(), 0, fax.data(), WORD(fax.size()), ext.data(), tmb.data(), 3));
  Bytes file = ddd_test::ReadFile(dir_ + "/blocks.bin");
  // The 3932 bytes already include the 20-byte TMB header, which is written even without TMB data.
  // Added are the three TMB bytes and then the fax list.
  ASSERT_EQ(3932u + 3 + fax.size(), file.size());
  EXPECT_EQ(0, std::memcmp(&file[24], ext.data(), ext.size()));
  EXPECT_EQ(0, std::memcmp(&file[3932 + 3], fax.data(), fax.size()));  // the fax list after the TMB block
  Bytes got(DRV_EXTENSION_SIZE);
  BYTE* f = nullptr;
  WORD fn = 0;
  BYTE* t = nullptr;
  DWORD tn = 0;
  ASSERT_TRUE(dset_Load(nullptr, path.c_str(), 0, &f, &fn, got.data(), &t, &tn));
  EXPECT_EQ(ext, got);
  EXPECT_EQ(fax, Bytes(f, f + fn));
  EXPECT_EQ(tmb, Bytes(t, t + tn));
  GlobalFree(f);
  GlobalFree(t);
  std::u16string missing = ddd_test::WindowsPath(dir_ + "/none.bin");
  EXPECT_FALSE(dset_Save(nullptr, missing.c_str(), 0, nullptr, 0, ext.data(), nullptr, 0));
  // Refused inputs: an empty TMB block given, a fax list of the wrong size.
  EXPECT_FALSE(dset_Save(nullptr, path.c_str(), 0, nullptr, 0, ext.data(), tmb.data(), 0));
  EXPECT_FALSE(dset_Save(nullptr, path.c_str(), 0, fax.data(), WORD(fax.size() - 1), ext.data(), nullptr, 0));
  // The refused saves must not have touched the file: it still holds the blocks of the last good
  // save.
  EXPECT_EQ(file, ddd_test::ReadFile(dir_ + "/blocks.bin"));
}

TEST_F(Dset, BrokenFilesAreRefused) {
  Bytes ext = Extension(1);
  std::u16string path = NewFile("broken.bin");
  ASSERT_TRUE(dset_Save(nullptr, path.c_str(), 0, nullptr, 0, ext.data(), nullptr, 0));
  Bytes good = ddd_test::ReadFile(dir_ + "/broken.bin");
  // A row puts one byte into a good file and cuts bytes off its end. A 0x20 at offset 21 turns the
  // size 3888 (0x0F30) into 8240 (0x2030). The row that cuts 20 bytes writes the 'N' already
  // there, so just the missing TMB header counts. 3912 = 24 + 3888 is where that header starts,
  // with its length at 16.
  struct Case { const char* what; size_t at; BYTE value; size_t cut; } cases[] = {
      {"newer version", 16, 0x36, 0},   {"older version in a file", 16, 0x34, 0},
      {"tag", 0, 'X', 0},               {"extension longer than the file", 21, 0x20, 0},
      {"no TMB block", 0, 'N', 20},     {"TMB longer than the file", 3912 + 16, 5, 0},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    b[c.at] = c.value;
    b.resize(b.size() - c.cut);
    ddd_test::WriteFile(dir_ + "/broken.bin", b);
    // The marker bytes show that a failed load leaves the caller's extension untouched.
    Bytes out(DRV_EXTENSION_SIZE, 0xEE);
    EXPECT_FALSE(dset_Load(nullptr, path.c_str(), 0, nullptr, nullptr, out.data(), nullptr, nullptr)) << c.what;
    EXPECT_EQ(Bytes(DRV_EXTENSION_SIZE, 0xEE), out) << c.what;
  }
}

TEST_F(Dset, StoredBlocksInBothSlots) {
  Bytes ext = Extension(7), fax = FaxList(1), tmb = {1, 2, 3, 4};
  for (INT slot : {DSET_SLOT_PRINTERDATA, DSET_SLOT_USER}) {
    ASSERT_TRUE(dset_Save(printer_, nullptr, slot, fax.data(), WORD(fax.size()), ext.data(), tmb.data(), 4)) << slot;
    Bytes got(DRV_EXTENSION_SIZE);
    BYTE* f = nullptr;
    WORD fn = 0;
    BYTE* t = nullptr;
    DWORD tn = 0;
    ASSERT_TRUE(dset_Load(printer_, nullptr, slot, &f, &fn, got.data(), &t, &tn)) << slot;
    EXPECT_EQ(ext, got);
    EXPECT_EQ(fax, Bytes(f, f + fn));
    EXPECT_EQ(tmb, Bytes(t, t + tn));
    GlobalFree(f);
    GlobalFree(t);
  }
  // Without a TMB pointer a missing "TMBInfo" does not matter.
  ASSERT_TRUE(pd_WriteChunked(printer_, "x", 1, u"TMBInfo", u"TMBInfoSize"));
  DeletePrinterDataW(printer_, u"TMBInfoSize");
  Bytes got(DRV_EXTENSION_SIZE);
  EXPECT_TRUE(dset_Load(printer_, nullptr, DSET_SLOT_PRINTERDATA, nullptr, nullptr, got.data(), nullptr, nullptr));
  BYTE* t = nullptr;
  DWORD tn = 0;
  EXPECT_FALSE(dset_Load(printer_, nullptr, DSET_SLOT_PRINTERDATA, nullptr, nullptr, got.data(), &t, &tn));
  EXPECT_EQ(nullptr, t);
  // Bytes after the extension that are no complete fax list: fails only when the list is asked for.
  Bytes cut = NdevValue(DSET_NDEV_VERSION, ext, DRV_EXTENSION_SIZE);
  cut.insert(cut.end(), fax.begin(), fax.end() - 1);
  ASSERT_TRUE(pd_WriteChunked(printer_, cut.data(), DWORD(cut.size()), u"N_Dev", u"N_DevSize"));
  BYTE* f = nullptr;
  WORD fn = 0;
  EXPECT_FALSE(dset_Load(printer_, nullptr, DSET_SLOT_PRINTERDATA, &f, &fn, got.data(), nullptr, nullptr));
  EXPECT_TRUE(dset_Load(printer_, nullptr, DSET_SLOT_PRINTERDATA, nullptr, nullptr, got.data(), nullptr, nullptr));
}

TEST_F(Dset, OlderStoredRecordIsUpgradedFromTheDefaults) {
  Bytes defaults(DRV_EXTENSION_SIZE);
  ASSERT_TRUE(dset_GetDefaultExtension(printer_, defaults.data()));
  Bytes ext = Extension(0x40);
  Bytes old = NdevValue(20788, ext, 100);
  // Written directly under the names the user slot reads, since the record has an older version
  // and just 100 bytes.
  ASSERT_TRUE(ureg_WriteSized(printer_, old.data(), DWORD(old.size()), u"N_Dev", u"N_DevSize"));
  Bytes got(DRV_EXTENSION_SIZE, 0xEE);
  ASSERT_TRUE(dset_Load(printer_, nullptr, DSET_SLOT_USER, nullptr, nullptr, got.data(), nullptr, nullptr));
  // The first 100 bytes come from the stored record, the rest from the model's defaults, and the
  // version at the front must be the current one.
  Bytes want = defaults;
  std::memcpy(want.data(), ext.data(), 100);
  want[0] = 0x35;
  want[1] = 0x51;
  EXPECT_EQ(want, got);
  // The same record in a settings file is refused.
  std::u16string path = NewFile("old.bin");
  Bytes file = old;
  // An empty TMB header completes the file, so that the old version is the one reason left to
  // refuse it.
  Bytes tmbHeader(20, 0);
  const char* tag = "TMBINFO";
  for (int i = 0; i < 8; ++i) tmbHeader[2 * i] = BYTE(tag[i]);
  file.insert(file.end(), tmbHeader.begin(), tmbHeader.end());
  ddd_test::WriteFile(dir_ + "/old.bin", file);
  EXPECT_FALSE(dset_Load(nullptr, path.c_str(), 0, nullptr, nullptr, got.data(), nullptr, nullptr));
}

// A store that fails part-way leaves both values as they were.
TEST_F(Dset, FailedStoreKeepsTheOldBlocks) {
  // The TMB blocks differ in length as well as content, so a new size beside old data would show
  // up too.
  Bytes oldExt = Extension(1), newExt = Extension(2), oldTmb = {1, 1}, newTmb = {2, 2, 2};
  for (INT slot : {DSET_SLOT_PRINTERDATA, DSET_SLOT_USER}) {
    ASSERT_TRUE(dset_Save(printer_, nullptr, slot, nullptr, 0, oldExt.data(), oldTmb.data(), 2));
    // Makes the first write fail, then the second and so on, until a save succeeds because n lies
    // past its last write. After a failed save both blocks must still be the old ones, never one
    // old and one new.
    for (int n = 1; n <= 9; ++n) {
      if (slot == DSET_SLOT_PRINTERDATA) tavo_sim_FailPrinterDataWrite(n, ERROR_ACCESS_DENIED);
      else tavo_sim_FailRegistryWrite(n, TAVO_SIM_STEP_SYNC);
      BOOL saved = dset_Save(printer_, nullptr, slot, nullptr, 0, newExt.data(), newTmb.data(), 3);
      // Both failure counters are switched off before the load and the next save, so that just the
      // save under test is hit.
      tavo_sim_FailPrinterDataWrite(0, 0);
      tavo_sim_FailRegistryWrite(0, 0);
      Bytes ext(DRV_EXTENSION_SIZE);
      BYTE* t = nullptr;
      DWORD tn = 0;
      ASSERT_TRUE(dset_Load(printer_, nullptr, slot, nullptr, nullptr, ext.data(), &t, &tn)) << slot << " " << n;
      Bytes tmb(t, t + tn);
      GlobalFree(t);
      if (saved) {
        EXPECT_EQ(newExt, ext);
        EXPECT_EQ(newTmb, tmb);
        break;  // n is past the last write
      }
      EXPECT_EQ(oldExt, ext) << slot << " " << n;
      EXPECT_EQ(oldTmb, tmb) << slot << " " << n;
    }
  }
}

}  // namespace
