/*
 * Checks storage of large values in a printer's data, where a block is split into numbered chunks
 * beside a size value, and then the font substitution table and the font list of its editor. The
 * storage tests write a block, make a chosen write fail or remove a piece, and read the result
 * back. The font tests build a default table, store it for a printer, and collect the installed
 * TrueType faces into a list that is released at the end.
 */
#include "driver/common/prndata_Chunked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/common/tests/ddd_fixture.h"
#include "platform/winerror.h"
#include "driver/common/ModuleHelpers.h"
#include "platform/winmem.h"
#include "platform/winreg.h"

namespace {

class Chunked : public ::testing::Test {
 protected:
  void SetUp() override {
    ddd_test::OwnSystemRoot("chunked");
    printer_ = ddd_test::AddPrinter(u"Tavo Chunks", u"Tavo Chunks", u"TAVO.DDD");
    ASSERT_NE(nullptr, printer_);
  }
  // An armed write failure is cleared first so that it cannot reach the next test, and the handle
  // is closed before the printers are removed.
  void TearDown() override {
    tavo_sim_FailPrinterDataWrite(0, 0);
    ClosePrinter(printer_);
    tavo_sim_RemoveAllPrinters();
    tavo_sim_RemoveAllPrinterDrivers();
  }
  bool HasValue(const char16_t* name) {
    DWORD type = 0, needed = 0;
    BYTE b[4];
    // The buffer length of 0 turns the call into a question: ERROR_MORE_DATA means that the value
    // exists and has content.
    DWORD r = GetPrinterDataW(printer_, name, &type, b, 0, &needed);
    return r == ERROR_SUCCESS || r == ERROR_MORE_DATA;
  }
  // Returns an empty vector when the read fails. The block that pd_ReadChunked hands out belongs
  // to the caller and is released with GlobalFree.
  std::vector<BYTE> Read() {
    BYTE* data = nullptr;
    DWORD n = 0;
    if (!pd_ReadChunked(printer_, &data, &n, u"Blob", u"BlobSize")) return {};
    std::vector<BYTE> out(data, data + n);
    GlobalFree(data);
    return out;
  }
  HANDLE printer_ = nullptr;
};

std::vector<BYTE> Pattern(DWORD n, BYTE seed) {
  std::vector<BYTE> b(n);
  for (DWORD i = 0; i < n; ++i) b[i] = BYTE(i * 7 + seed);
  return b;
}

// A chunk holds 768 bytes, so 769 bytes need a second one. The limit is 99 chunks, 99 * 768 =
// 76032 bytes, and one byte more is refused.
TEST_F(Chunked, ChunkCountsAndLimit) {
  struct Case { DWORD n; BOOL ok; DWORD chunks; } cases[] = {
      {768, TRUE, 1}, {769, TRUE, 2}, {76032, TRUE, 99}, {76033, FALSE, 0}, {1, TRUE, 1}};
  for (const Case& c : cases) {
    std::vector<BYTE> blob = Pattern(c.n, BYTE(c.n));
    std::u16string base = u"B";
    // Gives each length its own value names, so no case finds another's chunks: 768 % 26 is 14,
    // which makes "Bo", and 769 makes "Bp".
    base += char16_t(u'a' + c.n % 26);
    const std::u16string size = base + u"Size";
    EXPECT_EQ(c.ok, pd_WriteChunked(printer_, blob.data(), c.n, base.c_str(), size.c_str())) << c.n;
    EXPECT_EQ(c.ok != 0, HasValue(size.c_str())) << c.n;  // refused: nothing written
    if (!c.ok) continue;
    EXPECT_TRUE(HasValue((base + std::u16string(u"1")).c_str()));
    std::u16string last = base + [](DWORD k) { std::u16string s; for (char ch : std::to_string(k)) s += ch; return s; }(c.chunks);
    std::u16string past = base + [](DWORD k) { std::u16string s; for (char ch : std::to_string(k)) s += ch; return s; }(c.chunks + 1);
    // Chunks are numbered from 1 without gaps, so the last expected number must exist and the next
    // one must not.
    EXPECT_TRUE(HasValue(last.c_str())) << c.n;
    EXPECT_FALSE(HasValue(past.c_str())) << c.n;
    BYTE* data = nullptr;
    DWORD n = 0;
    ASSERT_TRUE(pd_ReadChunked(printer_, &data, &n, base.c_str(), size.c_str()));
    EXPECT_EQ(blob, std::vector<BYTE>(data, data + n));
    GlobalFree(data);
  }
}

// A write that fails part-way leaves the stored value as it was.
TEST_F(Chunked, FailedWriteKeepsTheOldValue) {
  // The old block takes three chunks (768 + 768 + 464) and the new one four, so the new value
  // cannot simply be laid over the old names.
  std::vector<BYTE> old = Pattern(2000, 1), fresh = Pattern(3000, 9);
  ASSERT_TRUE(pd_WriteChunked(printer_, old.data(), DWORD(old.size()), u"Blob", u"BlobSize"));
  for (int failAt = 1; failAt <= 4; ++failAt) {  // size, then chunks 1-3
    tavo_sim_FailPrinterDataWrite(failAt, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(pd_WriteChunked(printer_, fresh.data(), DWORD(fresh.size()), u"Blob", u"BlobSize")) << failAt;
    tavo_sim_FailPrinterDataWrite(0, 0);
    EXPECT_EQ(old, Read()) << failAt;
  }
  // Without an earlier value a failed write leaves none.
  tavo_sim_FailPrinterDataWrite(3, ERROR_ACCESS_DENIED);
  // Failing the third write lets the size and the first chunk through, so the size value has to be
  // taken back for the check below to hold.
  EXPECT_FALSE(pd_WriteChunked(printer_, fresh.data(), DWORD(fresh.size()), u"New", u"NewSize"));
  tavo_sim_FailPrinterDataWrite(0, 0);
  EXPECT_FALSE(HasValue(u"NewSize"));
}

TEST_F(Chunked, NamedValues) {
  DWORD n = 0;
  BYTE* buffer = nullptr;
  EXPECT_TRUE(pd_DeleteValue(printer_, PD_PRINTER_DATA));  // never stored
  std::vector<BYTE> block = Pattern(5312, 3);
  ASSERT_TRUE(pd_WriteValue(printer_, block.data(), DWORD(block.size()), PD_PRINTER_DATA));
  EXPECT_FALSE(pd_WriteValue(printer_, block.data(), 0, PD_PRINTER_DATA));
  EXPECT_FALSE(pd_WriteValue(printer_, block.data(), 10, 5));
  // With FALSE the call allocates the buffer and the caller frees it; with TRUE it fills the
  // caller's buffer, whose capacity is the last argument.
  ASSERT_TRUE(pd_ReadValue(printer_, &n, PD_PRINTER_DATA, &buffer, FALSE, 0));
  EXPECT_EQ(block, std::vector<BYTE>(buffer, buffer + n));
  GlobalFree(buffer);
  std::vector<BYTE> small(100);
  BYTE* place = small.data();
  EXPECT_FALSE(pd_ReadValue(printer_, &n, PD_PRINTER_DATA, &place, TRUE, 100));  // too small
  // A missing chunk fails the whole value.
  ASSERT_EQ(ERROR_SUCCESS, DeletePrinterDataW(printer_, u"PrinterData2"));
  // Cleared so that the check after the failed read shows that no partial block is handed out.
  buffer = nullptr;
  EXPECT_FALSE(pd_ReadValue(printer_, &n, PD_PRINTER_DATA, &buffer, FALSE, 0));
  EXPECT_EQ(nullptr, buffer);
  // A stored size of 0 is neither read nor deleted.
  DWORD zero = 0;
  SetPrinterDataW(printer_, u"PaperMarginArraySize", REG_DWORD, reinterpret_cast<BYTE*>(&zero), 4);
  EXPECT_FALSE(pd_ReadValue(printer_, &n, PD_PAPER_MARGINS, &buffer, FALSE, 0));
  // Unlike a value that was never stored, whose deletion succeeds above, a stored size of 0 makes
  // the deletion fail.
  EXPECT_FALSE(pd_DeleteValue(printer_, PD_PAPER_MARGINS));
}

TEST_F(Chunked, DefaultFontSubstitutionTable) {
  // Two bytes are a lone terminator, which is an empty table. The 0 is no size: it selects the
  // check of two known substitutes instead.
  struct Case { const char* file; DWORD bytes; } cases[] = {{"TAVONOFT.DDD", 2}, {"TAVO.DDD", 0}};
  for (const Case& c : cases) {
    std::u16string path = ddd_test::WindowsPath(ddd_test::ModulePath(c.file));
    DddDatabase* db = ddd_OpenFile(path.c_str());
    ASSERT_NE(nullptr, db);
    LPWSTR table = fsub_BuildDefaultTable(db);
    ASSERT_NE(nullptr, table);
    if (c.bytes) {
      EXPECT_EQ(c.bytes, fsub_TableBytes(table));
    } else {
      EXPECT_EQ(std::u16string(u"Tavo Sans"), fsub_FindSubstitute(table, u"Helvetica"));
      EXPECT_EQ(std::u16string(u"Tavo Serif"), fsub_FindSubstitute(table, u"Times New Roman"));
    }
    GlobalFree(table);
    ddd_Close(db);
  }
  // The printer's stored table once saved; the default before.
  LPWSTR loaded = fsub_LoadTable(printer_);
  ASSERT_NE(nullptr, loaded);
  // Loading falls back to the default table without saving it; only fsub_EnsureStored writes it to
  // the printer.
  EXPECT_EQ(nullptr, fsub_ReadStoredTable(printer_));
  DddDatabase* db = ddd_Open(printer_);
  ASSERT_TRUE(fsub_EnsureStored(printer_, db));
  ddd_Close(db);
  LPWSTR stored = fsub_ReadStoredTable(printer_);
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(fsub_TableBytes(loaded), fsub_TableBytes(stored));
  GlobalFree(stored);
  GlobalFree(loaded);
}

TEST(FontSubEditor, ListsEachTrueTypeFaceOnceAndFreesEverything) {
  FsubSession session{};
  session.dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(session.dc, nullptr);
  session.fonts = static_cast<FsubFontList*>(GlobalAlloc(GPTR, sizeof(FsubFontList)));
  session.fonts->ok = TRUE;
  // EnumFontFamiliesW returns what the callback returned last, so 1 means that the enumeration was
  // not broken off.
  EXPECT_EQ(EnumFontFamiliesW(session.dc, nullptr, fsub_EnumFamilyProc, reinterpret_cast<LPARAM>(&session)), 1);
  std::vector<std::u16string> names;
  DWORD bytes = 0;
  for (FsubFontNode* n = session.fonts->head; n != nullptr; n = n->next) {
    names.emplace_back(n->name);
    // The total counts two bytes per character and the terminator: "Arial" adds 12.
    bytes += static_cast<DWORD>((names.back().size() + 1) * 2);
  }
  EXPECT_EQ(session.fonts->count, names.size());
  EXPECT_EQ(session.fonts->nameBytes, bytes);
  EXPECT_TRUE(session.fonts->ok);
  for (const char16_t* want : {u"Arial", u"Arial Bold", u"Arial Bold Italic", u"Courier New Italic"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end());
  // A second pass adds nothing: equal names are kept once.
  const DWORD count = session.fonts->count;
  EnumFontFamiliesW(session.dc, u"Arial", fsub_EnumFaceProc, reinterpret_cast<LPARAM>(&session));
  EXPECT_EQ(session.fonts->count, count);
  // A family that is not TrueType is passed over.
  LOGFONTW raster{};
  // Font type 1 is RASTER_FONTTYPE. The callback must still return 1, or the families after it
  // would not be listed.
  EXPECT_EQ(fsub_EnumFamilyProc(&raster, nullptr, 1, reinterpret_cast<LPARAM>(&session)), 1);
  EXPECT_EQ(session.fonts->count, count);
  session.fonts->table = static_cast<LPWSTR>(GlobalAlloc(GPTR, 8));
  session.fonts->deviceFonts = static_cast<LPWSTR*>(GlobalAlloc(GPTR, 2 * sizeof(LPWSTR)));
  session.fonts->deviceFonts[0] = static_cast<LPWSTR>(GlobalAlloc(GPTR, 8));
  // The count covers a second slot that GPTR left null, so the release also meets an unused slot.
  session.fonts->deviceFontCount = 2;
  fsub_FreeFontLists(&session);  // LeakSanitizer checks the rest
  EXPECT_EQ(session.fonts, nullptr);
  DeleteDC(session.dc);
}

}  // namespace
