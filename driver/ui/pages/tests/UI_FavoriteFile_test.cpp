// The saved-set exchange file: the bytes an export writes (checked against
// a file written out by hand from the format, and read back by Python's
// configparser and by the platform's profile functions), the round trip
// through an import, and the files an import refuses without storing
// anything.
#include "driver/ui/pages/UI_FavoriteFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/fav_Favorites.h"
#include "driver/common/pm_PaperMargins.h"
#include "driver/ui/tests/ui_fixture.h"
#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/wininfo.h"
#include "platform/winini.h"
#include "platform/winmem.h"

namespace {

// Exports saved sets to files on the simulated drive C:, imports them again and compares bytes,
// values and stored slots at each end. SetUp stores the default set in slot 1 and fills the
// context that export and import share, while shown_ is a separate copy that the tests change.
// Export tests read the file through its host path, and import tests call Import, which treats
// slots 1 and 5 as used. Refusal tests compare the stored slots before and after to show that
// nothing was added.
constexpr WORD kCapacity = 24;

// Passes 7-bit characters and turns others into question marks, so expected texts built with it
// match the file for plain ASCII names.
std::string Narrow(const std::u16string& t) {
  std::string s;
  for (char16_t c : t) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}

// The context points into the base fixture's printer, database and settings, so it is valid
// between SetUp and TearDown. Changes go to shown_, which leaves the default set as the unchanged
// side of the comparison.
class FavoriteFile : public ui_test::Printer {
 protected:
  void SetUp() override {
    sys_AttachModule(nullptr, nullptr);
    ui_test::Printer::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone. Without this check the
    // lines below would go on with a printer that was not set up.
    if (HasFatalFailure()) return;
    // The default set in slot 1 (a preset) and the index that lists it.
    DWORD preset = 0;
    ASSERT_TRUE(fav_SaveEntry(printer_, 1, r_.dm.get(), u"Standard", u"", &preset));
    WORD index[kCapacity] = {1};
    ASSERT_TRUE(fav_SaveIndex(printer_, index, kCapacity));
    ctx_ = {printer_, db_, r_.dm.get(), r_.pd.get(), kCapacity};
    shown_ = std::make_unique<DrvDevmode>(*r_.dm);
    char root[512] = {};
    ASSERT_GT(tavo_sim_GetSystemRoot(root, sizeof root), 0u);
    host_ = std::string(root) + "/c/favfiles";
    ASSERT_EQ(0, std::system(("mkdir -p '" + host_ + "'").c_str()));
  }
  void TearDown() override {
    ui_test::Printer::TearDown();
    sys_DetachModule();
  }
  std::string Host(const char* file) const { return host_ + "/" + file; }
  // Reads in binary so that the CR LF pairs stay visible to the comparisons. A file that cannot be
  // opened gives an empty string.
  static std::string Bytes(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces the file's contents. The temporary stream closes at the end of the statement, so the
  // bytes are on disk when this returns.
  static void Put(const std::string& hostPath, const std::string& bytes) {
    std::ofstream(hostPath, std::ios::binary) << bytes;
  }
  // A text item's value slot holds a pointer to the characters, so the pointer is copied out of
  // the slot and the text behind it into a string. A null pointer gives an empty string.
  std::u16string Text(DDMID id, DrvDevmode* dm) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void.
    EXPECT_EQ(DM_ST_OK, dm_GetValue(id, dm, r_.pd.get(), &type, &size, &v));
    const WCHAR* t = nullptr;
    std::memcpy(&t, &v, sizeof t);
    return t ? std::u16string(t) : std::u16string();
  }
  DWORD Value(DDMID id, DrvDevmode* dm) { return item_test::Get(id, dm, r_.pd.get()); }
  // Derives the byte size from the type: 1 for type 8, 2 for types 2 and 3, otherwise 4. Text
  // items do not fit here because they pass a pointer, as the password test does with type 6.
  void Set(DDMID id, DrvDevmode* dm, WORD type, DWORD value) {
    ASSERT_EQ(DM_ST_OK, dm_SetValue(id, dm, r_.pd.get(), type, type == 8 ? 1 : type == 2 || type == 3 ? 2 : 4, &value));
  }
  // The set that the export test writes: two copies more than the
  // default, custom margins on with one paper's margins stored in slot 5.
  void MakeShown() {
    // Counted from the default so that the value differs from it whatever the default is.
    shown_->pub.dmCopies = static_cast<SHORT>(shown_->pub.dmCopies + 2);
    Set(387, shown_.get(), 8, 1);
    // Top 60, bottom 61, right 50, left 51, which the file writes in another order as
    // 9=L51,R50,T60,B61.
    PmMargins m{{60, 61, 50, 51}};  // caller order of the orientation: T, B, R, L
    ASSERT_TRUE(fav_SaveMargin(printer_, 5, static_cast<INT>(Value(7, shown_.get())), u"9", &m));
    ASSERT_TRUE(fav_SaveMarginCount(printer_, 5, 1));
  }
  // Slots of the store that hold a set, for "nothing was stored".
  std::vector<WORD> StoredSlots() {
    // Tries to load each slot from 1 to the capacity without asking for name, comment or flag.
    // Because it does not go through the index, it also finds a set that was stored but not
    // listed.
    std::vector<WORD> slots;
    auto dm = std::make_unique<DrvDevmode>();
    for (WORD s = 1; s <= kCapacity; ++s)
      if (fav_LoadEntry(printer_, r_.dm.get(), r_.pd.get(), s, dm.get(), nullptr, 0, nullptr, 0, nullptr, kCapacity))
        slots.push_back(s);
    return slots;
  }
  // Wraps the import with scratch buffers for what a test does not ask for. The slot pointer is
  // handed on unchanged, so a test can preset it and see whether a refused import wrote to it.
  INT Import(const char16_t* path, WORD* slot, std::u16string* name = nullptr, std::u16string* comment = nullptr,
             DrvDevmode* out = nullptr) {
    auto dm = std::make_unique<DrvDevmode>();
    // 32 characters of name and the terminating zero.
    WCHAR n[33] = {}, c[256] = {};
    // Slot 1 holds the default set and slot 5 the margins of MakeShown, so the smallest free slot
    // is 2.
    const WORD used[] = {1, 5};
    INT r = UI_FavImportSet(&ctx_, path, used, 2, out ? out : dm.get(), n, c, slot);
    if (name) *name = n;
    if (comment) *comment = c;
    return r;
  }
  // The header lines an export of this printer's sets begins with.
  std::string HeaderLines() {
    DddRecord* header = nullptr;
    EXPECT_EQ(DDD_OK, ddd_ReadHeader(&db_->model, &header));
    // Packed before the record is freed, since the three parts are read from it.
    DWORD packed = ddd_PackVersion(header->u.header.major, header->u.header.minor, header->u.header.build);
    ddd_FreeRecord(&header, -1);
    // The text ends without a line break, so callers start their next piece with one. The packed
    // version is printed as a signed number, so one with its top bit set appears negative.
    return "[Header]\r\nModel Name=" + Narrow(Text(259, shown_.get())) +
           "\r\nDRVVersion=" + std::to_string(Value(258, shown_.get()) & 0xFFFF) +
           "\r\nDDMVersion=" + std::to_string(Value(257, shown_.get()) & 0xFFFF) +
           "\r\nDDDVersion=" + std::to_string(static_cast<LONG>(packed)) +
           "\r\nFavoriteFileVersion=100\r\nLang=" + std::to_string(GetUserDefaultLangID());
  }
  UI_FavFileContext ctx_{};
  std::unique_ptr<DrvDevmode> shown_;
  std::string host_;
};

TEST_F(FavoriteFile, TheExportWritesOnlyWhatDiffersFromTheDefaultSetInTheExchangeFormat) {
  MakeShown();
  // The 5 names the slot whose stored margins belong to the set. The comment ends in a line break
  // on purpose, to show how a last empty line is written.
  ASSERT_TRUE(UI_FavExportSet(&ctx_, shown_.get(), u"Report", u"Monthly\r\ntotal\r\n", 5, u"C:\\favfiles\\r.ini"));
  // Size is the ANSI length plus one: 7 + 2 + 5 + 2 = 16, so 17. The final line break leaves an
  // empty third line, hence String3= and Num=3.
  const std::string expected = HeaderLines() +
                               "\r\nSel Name=Report\r\n"
                               "[Sel Comment]\r\nSize=17\r\nString1=Monthly\r\nString2=total\r\nString3=\r\nNum=3\r\n"
                               "[387]\r\nData=1\r\n"
                               "[12]\r\nData=" + std::to_string(shown_->pub.dmCopies) + "\r\n"
                               "[Paper Margin]\r\n9=L51,R50,T60,B61\r\n";
  EXPECT_EQ(Bytes(Host("r.ini")), expected);
  EXPECT_EQ(GetFileAttributesW(u"C:\\favfiles\\r.ini.new"), INVALID_FILE_ATTRIBUTES) << "no file left beside it";
}

TEST_F(FavoriteFile, PythonsConfigParserAndTheProfileFunctionsReadTheFile) {
  MakeShown();
  ASSERT_TRUE(UI_FavExportSet(&ctx_, shown_.get(), u"Report", u"one\r\ntwo", 5, u"C:\\favfiles\\p.ini"));
  const std::string script = Host("read.py");
  // The strict parser raises an error on a repeated section or key, which fails the exit code
  // check below. Setting optionxform to str keeps the case of the keys, which the parser would
  // otherwise lower.
  Put(script,
      "import configparser, sys\n"
      "c = configparser.RawConfigParser(strict=True)\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1], encoding='cp1252')\n"
      "for s in c.sections():\n"
      "    print('[' + s + ']' + ';'.join(k + '=' + v for k, v in c.items(s)))\n");
  const std::string out = Host("read.out");
  ASSERT_EQ(0, std::system(("python3 '" + script + "' '" + Host("p.ini") + "' > '" + out + "'").c_str()));
  std::string lines = Bytes(out);
  // The script prints the section name and its first key without a gap and joins the keys with
  // semicolons, so the pattern also checks their order.
  EXPECT_NE(lines.find("[Header]Model Name=" + Narrow(Text(259, shown_.get())) + ";"), std::string::npos) << lines;
  EXPECT_NE(lines.find(";Sel Name=Report\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("[Sel Comment]Size=9;String1=one;String2=two;Num=2\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("[387]Data=1\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("[Paper Margin]9=L51,R50,T60,B61\n"), std::string::npos) << lines;

  WCHAR b[64] = {};
  GetPrivateProfileStringW(u"Paper Margin", u"9", u"", b, 64, u"C:\\favfiles\\p.ini");
  EXPECT_EQ(std::u16string(b), u"L51,R50,T60,B61");
  // The default of -1 comes back as a huge unsigned number, so a missing key cannot pass for the
  // right value.
  EXPECT_EQ(GetPrivateProfileIntW(u"12", u"Data", -1, u"C:\\favfiles\\p.ini"), static_cast<UINT>(shown_->pub.dmCopies));
  EXPECT_EQ(GetPrivateProfileIntW(u"Header", u"FavoriteFileVersion", -1, u"C:\\favfiles\\p.ini"), 100u);
  WCHAR comment[32] = {};
  ASSERT_TRUE(UI_FavReadText(u"Sel Comment", u"C:\\favfiles\\p.ini", comment, 32));
  EXPECT_EQ(std::u16string(comment), u"one\r\ntwo");
}

TEST_F(FavoriteFile, AnExportedSetImportsBackIntoTheSmallestFreeSlot) {
  MakeShown();
  ASSERT_TRUE(UI_FavExportSet(&ctx_, shown_.get(), u"Report", u"a\r\nb\r\nc", 5, u"C:\\favfiles\\t.ini"));
  WORD slot = 0;
  std::u16string name, comment;
  auto out = std::make_unique<DrvDevmode>();
  ASSERT_EQ(UI_FAVFILE_OK, Import(u"C:\\favfiles\\t.ini", &slot, &name, &comment, out.get()));
  EXPECT_EQ(slot, 2) << "1 and 5 are used, 2 is the smallest free slot";
  EXPECT_EQ(name, u"Report");
  EXPECT_EQ(comment, u"a\r\nb\r\nc");
  // out is what the import hands to its caller, and stored is read back from the registry. Both
  // are checked because they are separate results.
  EXPECT_EQ(out->pub.dmCopies, shown_->pub.dmCopies);
  auto stored = std::make_unique<DrvDevmode>();
  WCHAR n[33] = {}, c[256] = {};
  DWORD flag = 0;
  ASSERT_TRUE(fav_LoadEntry(printer_, r_.dm.get(), r_.pd.get(), 2, stored.get(), n, 33, c, 256, &flag, kCapacity));
  EXPECT_EQ(stored->pub.dmCopies, shown_->pub.dmCopies);
  EXPECT_EQ(Value(387, stored.get()), 1u);
  // The set was imported as a user set. The default set in slot 1 was saved with 0.
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(std::u16string(n), u"Report");
  // MakeShown stored the margin under slot 5, so finding it here shows that it travelled through
  // the file into the new slot.
  EXPECT_EQ(fav_LoadMarginCount(printer_, 2), 1u);
  HKEY key = nullptr;
  // The opened key belongs to the test, which closes it after the one query.
  ASSERT_TRUE(fav_OpenMarginKey(printer_, 2, &key));
  PmMargins m{};
  EXPECT_TRUE(pm_QueryKeyMargin(key, u"9", static_cast<INT>(Value(7, stored.get())), &m));
  RegCloseKey(key);
  EXPECT_EQ(m.m[0], 60);
  EXPECT_EQ(m.m[1], 61);
  EXPECT_EQ(m.m[2], 50);
  EXPECT_EQ(m.m[3], 51);
}

TEST_F(FavoriteFile, AnEmptyCommentIsOneEmptyLineAndComesBackEmpty) {
  ASSERT_TRUE(UI_FavExportSet(&ctx_, shown_.get(), u"Plain", u"", 1, u"C:\\favfiles\\e.ini"));
  // An empty text still takes one line: no bytes plus one gives Size=1, with an empty String1 and
  // Num=1.
  EXPECT_EQ(Bytes(Host("e.ini")),
            HeaderLines() + "\r\nSel Name=Plain\r\n[Sel Comment]\r\nSize=1\r\nString1=\r\nNum=1\r\n")
      << "a set equal to the default set has no setting sections";
  WORD slot = 0;
  // Starts non-empty so that an untouched string could not pass the check below.
  std::u16string comment = u"x";
  ASSERT_EQ(UI_FAVFILE_OK, Import(u"C:\\favfiles\\e.ini", &slot, nullptr, &comment));
  EXPECT_EQ(comment, u"");
}

TEST_F(FavoriteFile, BoxPasswordsStayOutOfTheFileAndAreNotTakenFromOne) {
  const WCHAR* pw = u"4711";
  // The item takes the address of the text pointer. The size is in bytes: four characters and the
  // zero at two bytes each make 10.
  ASSERT_EQ(DM_ST_OK, dm_SetValue(436, shown_.get(), r_.pd.get(), 6, 10, &pw));
  shown_->pub.dmCopies = static_cast<SHORT>(shown_->pub.dmCopies + 1);
  ASSERT_TRUE(UI_FavExportSet(&ctx_, shown_.get(), u"Box", u"", 1, u"C:\\favfiles\\b.ini"));
  const std::string file = Bytes(Host("b.ini"));
  EXPECT_EQ(file.find("4711"), std::string::npos) << file;
  EXPECT_EQ(file.find("[436]"), std::string::npos);
  // A file that carries one anyway (an older export) imports without it.
  Put(Host("b.ini"), file + "[436]\r\nSize=5\r\nString1=4711\r\nNum=1\r\n");
  WORD slot = 0;
  auto out = std::make_unique<DrvDevmode>();
  ASSERT_EQ(UI_FAVFILE_OK, Import(u"C:\\favfiles\\b.ini", &slot, nullptr, nullptr, out.get()));
  // Compared with the default set's text and not with an empty one, because the import leaves this
  // item as the default has it.
  EXPECT_EQ(Text(436, out.get()), Text(436, r_.dm.get()));
}

TEST_F(FavoriteFile, AFailedExportSaysSoAndLeavesTheOldFile) {
  Put(Host("old.ini"), "[Header]\r\nSel Name=Old\r\n");
  // Where the new file would be made there is a folder.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\favfiles\\old.ini.new", nullptr));
  EXPECT_FALSE(UI_FavExportSet(&ctx_, shown_.get(), u"New", u"", 1, u"C:\\favfiles\\old.ini"));
  EXPECT_EQ(Bytes(Host("old.ini")), "[Header]\r\nSel Name=Old\r\n");
  // Here the target's own folder is missing, a second way to fail.
  EXPECT_FALSE(UI_FavExportSet(&ctx_, shown_.get(), u"New", u"", 1, u"C:\\nofolder\\x.ini"));
  // The message is allocated for the caller, who releases it with GlobalFree.
  LPWSTR message = UI_FavExportMessage(u"C:\\favfiles\\old.ini");
  ASSERT_NE(message, nullptr);
  EXPECT_NE(std::u16string(message).find(u"C:\\favfiles\\old.ini"), std::u16string::npos);
  GlobalFree(message);
}

TEST_F(FavoriteFile, AnotherModelsFileIsRefusedWithMessage4716AndNothingIsStored) {
  ASSERT_TRUE(UI_FavExportSet(&ctx_, shown_.get(), u"Theirs", u"", 1, u"C:\\favfiles\\m.ini"));
  // Changes the one key in an otherwise good file, so the refusal can have no other cause.
  WritePrivateProfileStringW(u"Header", u"Model Name", u"Other Model 9000", u"C:\\favfiles\\m.ini");
  const std::vector<WORD> before = StoredSlots();
  // 77 lies outside the slots 1 to 24, so finding it afterwards shows that the import did not
  // write the slot.
  WORD slot = 77;
  EXPECT_EQ(UI_FAVFILE_OTHER_MODEL, Import(u"C:\\favfiles\\m.ini", &slot));
  EXPECT_EQ(slot, 77) << "outputs untouched";
  EXPECT_EQ(StoredSlots(), before);
  LPWSTR message = UI_FavImportMessage(u"C:\\favfiles\\m.ini", UI_FAVFILE_OTHER_MODEL);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(std::u16string(message),
            u"The file C:\\favfiles\\m.ini cannot be imported as saved settings.\r\n\r\n"
            u"It holds the settings of another printer model.");
  GlobalFree(message);
}

// Each line of the table spoils a good file in one way.
TEST_F(FavoriteFile, ABadFileIsRefusedWithItsReasonAndChangesNothing) {
  // Two changed settings give the good file a section 12 and a section 387, which the cases below
  // damage.
  shown_->pub.dmCopies = static_cast<SHORT>(shown_->pub.dmCopies + 1);
  Set(387, shown_.get(), 8, 1);
  ASSERT_TRUE(UI_FavExportSet(&ctx_, shown_.get(), u"Good", u"fine", 1, u"C:\\favfiles\\g.ini"));
  const std::string good = Bytes(Host("g.ini"));
  // Works on a fresh copy of the good text and changes the first match, so damage does not add up
  // between cases. A pattern that is not found fails the test instead of quietly leaving a good
  // file.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  const std::string copies = "[12]\r\nData=" + std::to_string(shown_->pub.dmCopies) + "\r\n";
  struct Case {
    const char* what;
    // Empty means that no file is written at all.
    std::string file;
    INT reason;
  };
  // The numbers sit just past a limit where there is one: 65536 is one more than 16 bits hold, and
  // 33 characters are one more than a name may have. Num=2 asks for a String2 that is not there.
  // The margin cases append a bare line, so they rely on the margin section being the last one in
  // the exported file.
  const std::vector<Case> cases = {
      {"no file", "", UI_FAVFILE_UNREADABLE},
      {"unknown key in a setting", replace(copies, copies + "Extra=1\r\n"), UI_FAVFILE_BAD_KEY},
      {"unknown key in the header", replace("Lang=", "Colour=1\r\nLang="), UI_FAVFILE_BAD_KEY},
      {"a section that is no number", good + "[Fonts]\r\nData=1\r\n", UI_FAVFILE_BAD_SECTION},
      {"a setting no file carries", good + "[1]\r\nSize=2\r\nString1=x\r\nNum=1\r\n", UI_FAVFILE_BAD_SECTION},
      {"a number that is not one", replace(copies, "[12]\r\nData=3x\r\n"), UI_FAVFILE_BAD_VALUE},
      {"a 16-bit value out of range", replace("[387]\r\nData=1", "[387]\r\nData=65536"), UI_FAVFILE_BAD_VALUE},
      {"a negative unsigned value", replace("[387]\r\nData=1", "[387]\r\nData=-1"), UI_FAVFILE_BAD_VALUE},
      {"a long value", replace(copies, "[12]\r\nData=" + std::string(80, '1') + "\r\n"), UI_FAVFILE_BAD_VALUE},
      {"a name of 33 characters", replace("Sel Name=Good", "Sel Name=" + std::string(33, 'n')), UI_FAVFILE_BAD_NAME},
      {"an empty name", replace("Sel Name=Good", "Sel Name="), UI_FAVFILE_BAD_NAME},
      {"a version that is no number", replace("DRVVersion=", "DRVVersion=x"), UI_FAVFILE_BAD_HEADER},
      {"a comment longer than its Size", replace("String1=fine", "String1=" + std::string(300, 'c')),
       UI_FAVFILE_BAD_COMMENT},
      {"a comment line missing", replace("Num=1", "Num=2"), UI_FAVFILE_BAD_COMMENT},
      {"a margin without B", good + "9=L5,R5,T5\r\n", UI_FAVFILE_BAD_MARGIN},
      {"a margin of no paper", good + "A4=L5,R5,T5,B5\r\n", UI_FAVFILE_BAD_MARGIN},
      {"a negative margin", good + "9=L-5,R5,T5,B5\r\n", UI_FAVFILE_BAD_MARGIN},
  };
  const std::vector<WORD> before = StoredSlots();
  for (const Case& c : cases) {
    // Removes the previous case's file, so that a case without contents really finds none.
    std::remove(Host("bad.ini").c_str());
    if (!c.file.empty()) Put(Host("bad.ini"), c.file);
    WORD slot = 0;
    EXPECT_EQ(Import(u"C:\\favfiles\\bad.ini", &slot), c.reason) << c.what;
    EXPECT_EQ(StoredSlots(), before) << c.what;
  }
  // The good file itself is taken, and with a margin line too.
  Put(Host("g.ini"), good + "9=L5,R6,T7,B8\r\n");
  WORD slot = 0;
  // The counterpart of the table: the undamaged file passes, so the refusals above come from the
  // damage.
  EXPECT_EQ(Import(u"C:\\favfiles\\g.ini", &slot), UI_FAVFILE_OK);
}

TEST_F(FavoriteFile, TheMultiLineFormAndTheNumberReaders) {
  const char16_t* f = u"C:\\favfiles\\text.ini";
  ASSERT_TRUE(UI_FavWriteText(u"T", u"ab\r\n\r\ncd", f));
  EXPECT_EQ(GetPrivateProfileIntW(u"T", u"Size", 0, f), 9u) << "eight ANSI bytes with the line breaks, and one";
  EXPECT_EQ(GetPrivateProfileIntW(u"T", u"Num", 0, f), 3u);
  WCHAR b[16] = {};
  ASSERT_TRUE(UI_FavReadText(u"T", f, b, 16));
  EXPECT_EQ(std::u16string(b), u"ab\r\n\r\ncd");
  // The text has 8 characters and needs a ninth place for the zero.
  EXPECT_FALSE(UI_FavReadText(u"T", f, b, 8)) << "does not fit the caller's buffer";
  // Even an empty text has Size 1, so 0 marks a section that was not written properly.
  WritePrivateProfileStringW(u"T", u"Size", u"0", f);
  EXPECT_FALSE(UI_FavReadText(u"T", f, b, 16));
  EXPECT_FALSE(UI_FavReadText(u"Missing", f, b, 16));
  INT v = 0;
  // Finds the letter and reads the signed number up to the comma.
  EXPECT_TRUE(UI_FavReadNumberAfter(u"L50,R-7,T60,B0", u'R', u',', &v));
  EXPECT_EQ(v, -7);
  // The last number ends with the string instead of a comma. Its value 0 is a valid result, so
  // success is told by the return value.
  EXPECT_TRUE(UI_FavReadNumberAfter(u"L50,R-7,T60,B0", u'B', u',', &v));
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(UI_FavReadNumberAfter(u"L50,R-7", u'T', u',', &v));
  // The x stands between the digits and the comma, so the number is refused as a whole and not
  // read as 5.
  EXPECT_FALSE(UI_FavReadNumberAfter(u"L5x,R1", u'L', u',', &v));
}

}  // namespace
