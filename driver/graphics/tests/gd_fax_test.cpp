// Fax jobs on a fax model: one spooler job per recipient, each with its
// own header and cover page; the cover texts' lines and sizes; the cover
// settings file that ends with the job (only the driver's own).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "driver/common/ji_JobInfo.h"
#include "driver/graphics/gd_Fax.h"
#include "driver/graphics/tests/gd_job_fixture.h"
#include "platform/winfile.h"
#include "platform/winstring.h"

namespace {

using gd_test::Contains;

// Copies at most 127 characters and a terminator, so `to` must have room for 128.
void Put(WCHAR* to, const char16_t* text) { lstrcpynW(to, text, 128); }

// A destination list of the given numbers, each named "Name <number>".
std::vector<BYTE> List(const std::vector<std::u16string>& numbers) {
  // The driver's own function gives the size, header and entries together, so that the list passes
  // as complete; bytes not set below stay zero.
  std::vector<BYTE> b(fax_ListSize(static_cast<DWORD>(numbers.size())), 0);
  FaxListHeader h{};
  std::memcpy(h.tag, FAX_LIST_TAG, sizeof(FAX_LIST_TAG));
  h.count = static_cast<WORD>(numbers.size());
  const char16_t title[] = u"Quarterly figures";
  // sizeof counts the terminator too, so the text ends properly inside the field.
  std::memcpy(h.sender, title, sizeof title);
  std::memcpy(b.data(), &h, sizeof h);
  for (size_t i = 0; i < numbers.size(); ++i) {
    FaxDestination d{};
    Put(d.number, numbers[i].c_str());
    const std::u16string name = u"Name " + numbers[i];
    // The name goes in as 16-bit characters with its terminator: "Name 0111" has 9, so (9 + 1) * 2
    // = 20 bytes.
    std::memcpy(d.reserved, name.c_str(), (name.size() + 1) * 2);
    // The entries lie one after another behind the header: number 0 at FAX_LIST_HEADER_SIZE,
    // number 1 one FAX_ENTRY_SIZE further on.
    std::memcpy(&b[FAX_LIST_HEADER_SIZE + i * FAX_ENTRY_SIZE], &d, sizeof d);
  }
  return b;
}

// Enables a fax model before each test. FaxSettings then writes a whole set of fax settings, and
// it is called before StartDoc, since the job takes its settings at the start. A test that wants
// another value for one of them sets it after FaxSettings, which would overwrite it.
struct FaxJob : gd_test::JobTest {
  void SetUp() override {
    Enable(u"TAVORECFAX.DDD");
    ASSERT_TRUE(P()->faxModel);
  }
  void FaxSettings(LONG recipients, LONG coverOn) {
    Set(376, coverOn);
    Set(377, 1);  // a cover form stored in the printer
    Set(379, 0);
    Set(380, recipients);
    Set(381, 0);
    SetText(1830, u"C:\\Forms\\Cover.frm");
    SetText(1820, u"Sender Ltd");
  }
};

// Draws one page for two recipients. The recorder's calls show how often the page was played, and
// the bytes of the two spooler jobs show who is named in each.
TEST_F(FaxJob, TwoRecipientsGiveTwoSpoolerJobsEachWithItsHeaderAndCover) {
  FaxSettings(2, 1);
  StartDoc();
  const std::vector<BYTE> list = List({u"0111", u"0222"});
  // The list is handed over after the document has started and before its first page.
  ASSERT_EQ(Escape(ESC_SETFAXLIST, list.data(), static_cast<ULONG>(list.size())), 1);
  Page();
  ASSERT_TRUE(EndDoc());
  // The document's own spooler job serves the first recipient and comes back when it is ended; the
  // second recipient's job is found as the printer's last.
  const std::vector<unsigned char> second = gd_test::LastJob(u"rec");
  const std::vector<unsigned char> first = EndSpoolerJob();
  ASSERT_NE(first, second);

  // Each job's header carries its own recipient only.
  EXPECT_EQ(CountOf("ZB_StartJob"), 2);
  EXPECT_EQ(CountOf("ZB_EndJob"), 2);
  const std::string h0 = Header(0), h1 = Header(1);
  EXPECT_NE(h0.find("@FANU=0111"), std::string::npos) << h0;
  EXPECT_EQ(h0.find("0222"), std::string::npos);
  EXPECT_NE(h1.find("@FANU=0222"), std::string::npos) << h1;
  EXPECT_EQ(h1.find("0111"), std::string::npos);

  // Each spooler job holds its cover: the stored form named, then the texts.
  for (const auto& [job, number] : {std::pair{first, "0111"}, std::pair{second, "0222"}}) {
    // The text holds a zero byte, so its length is given: 4 bytes and the 5 of "Cover" make 9. The
    // literal is split because the C would otherwise be read as another hex digit of \x05. Of the
    // form's path, its bare name is what appears.
    EXPECT_TRUE(Contains(job, std::string("Eg\x00\x05" "Cover", 9))) << number;
    EXPECT_TRUE(Contains(job, "ARAK")) << number;
    EXPECT_TRUE(Contains(job, number)) << number;
    EXPECT_TRUE(Contains(job, std::string("Name ") + number)) << number;
    EXPECT_TRUE(Contains(job, "Sender Ltd")) << number;
    for (const char* label : {"FAX", "To:", "Fax:", "From:", "Phone:", "Subject:", "Message:"})
      EXPECT_TRUE(Contains(job, label)) << number << ": the resource file's label " << label;
  }
  EXPECT_FALSE(Contains(first, "0222"));
  EXPECT_FALSE(Contains(second, "0111"));
  // A cover page and the replayed document page in each job.
  EXPECT_EQ(CountOf("ZB_StartPage"), 4);
  EXPECT_EQ(CountOf("ZB_ShowPage"), 4);
  EXPECT_EQ(P()->fax.list, nullptr) << "the list ends with the job";
}

TEST_F(FaxJob, ACoverOnlyJobIsItsHeaderAndTheCoverOfTheFirstRecipient) {
  FaxSettings(2, 1);
  // Turns the job into a cover alone. It has to follow FaxSettings, which sets 381 to 0.
  Set(381, 1);
  StartDoc();
  const std::vector<BYTE> list = List({u"0111", u"0222"});
  ASSERT_EQ(Escape(ESC_SETFAXLIST, list.data(), static_cast<ULONG>(list.size())), 1);
  // Two pages are drawn so that the single page start counted below cannot be one of them in
  // addition to the cover.
  Page();
  Page();
  ASSERT_TRUE(EndDoc());
  const std::vector<unsigned char> job = EndSpoolerJob();
  EXPECT_EQ(CountOf("ZB_StartJob"), 1);
  EXPECT_EQ(CountOf("ZB_StartPage"), 1) << "the cover only, none of the application's pages";
  // The header stays without a recipient although the cover itself names the first one.
  EXPECT_EQ(Header(0).find("@FANU"), std::string::npos) << "no recipients in the header";
  EXPECT_TRUE(Contains(job, "Name 0111"));
  EXPECT_FALSE(Contains(job, "0222"));
}

TEST_F(FaxJob, CoverLabelsAreTheResourceFilesTextsInBothTemplateSets) {
  FaxRecipient r{};
  Put(r.destination.number, u"0111");
  FaxCoverSettings c{};
  c.urgency = 1;
  c.reply = 2;
  FaxSenderInfo s{};
  std::vector<FaxCoverLine> lines(FAX_COVER_MAX_LINES);
  // Looks a text up among the first n lines and gives its x, y and size, or -1 three times if it
  // is missing. The limit matters because `lines` is used again for the second template set and
  // may still hold lines of the first. Of equal texts the first is found.
  auto at = [&](INT n, const std::u16string& text) {
    for (INT i = 0; i < n; ++i)
      if (lines[i].text == text) return std::tuple{lines[i].x, lines[i].y, lines[i].size};
    return std::tuple{SHORT(-1), SHORT(-1), SHORT(-1)};
  };
  INT n = fax_BuildCoverLines(&r, &c, &s, lines.data(), FAX_COVER_MAX_LINES);
  // The title is right-aligned at 1750: half an em of 10 points a byte.
  EXPECT_EQ(at(n, u"FAX"), std::tuple(SHORT(1750 - 52), SHORT(518), SHORT(100)));
  EXPECT_EQ(at(n, u"To:"), std::tuple(SHORT(350), SHORT(680), SHORT(110)));
  EXPECT_EQ(at(n, u"Fax:"), std::tuple(SHORT(350), SHORT(870), SHORT(90))) << "the recipient's, listed first";
  EXPECT_EQ(at(n, u"From:"), std::tuple(SHORT(350), SHORT(1021), SHORT(110)));
  EXPECT_EQ(at(n, u"Phone:"), std::tuple(SHORT(350), SHORT(1335), SHORT(90)));
  EXPECT_EQ(at(n, u"Subject:"), std::tuple(SHORT(350), SHORT(1650), SHORT(100)));
  EXPECT_EQ(at(n, u"Message:"), std::tuple(SHORT(350), SHORT(1744), SHORT(90)));
  EXPECT_EQ(at(n, u"Urgent"), std::tuple(SHORT(1708), SHORT(676), SHORT(120))) << "DDMID 1807 = 1";
  // 9 points x 25.4 / 72 x 7.5 x 10 = 238.1.
  EXPECT_EQ(at(n, u"No reply needed"), std::tuple(SHORT(1750 - 238), SHORT(762), SHORT(90))) << "DDMID 1808 = 2";
  // Template set 1: its own labels, no urgency or reply rows.
  c.templateSet = 1;
  n = fax_BuildCoverLines(&r, &c, &s, lines.data(), FAX_COVER_MAX_LINES);
  for (const char16_t* label : {u"FACSIMILE", u"To", u"Fax number", u"From", u"Phone number", u"Subject", u"Message"})
    EXPECT_NE(std::get<0>(at(n, label)), -1) << std::string(label, label + std::char_traits<char16_t>::length(label));
  for (const char16_t* absent : {u"FAX", u"To:", u"Urgent", u"No reply needed"})
    EXPECT_EQ(std::get<0>(at(n, absent)), -1);
}

// Checks the same open document twice, first as a fax and then as a cover alone, without drawing a
// page.
TEST_F(FaxJob, TheJobInformationNamesAFaxJob) {
  FaxSettings(1, 0);
  Set(1800, 1);
  StartDoc();
  ji_FillJobFields(P());
  ASSERT_NE(P()->jobInfo, nullptr);
  EXPECT_EQ(P()->jobInfo->jobType, 1) << "FAXBRIDGE";
  EXPECT_EQ(P()->jobInfo->storedJobType, 3) << "DELAY with the fax flag";
  Set(381, 1);
  // The fax settings were read when the document started, so a change made afterwards has to be
  // read in again before the job fields are filled.
  fax_ReadSettings(P());
  ji_FillJobFields(P());
  EXPECT_EQ(P()->jobInfo->jobType, 0) << "a cover-only job prints";
  DrvEndDoc(so, ED_ABORTDOC);
}

// Imitates a reset that arrives without the fax settings: a copy of the current record has three
// of them emptied, and fax_KeepSettings must fill them again from the old record.
TEST_F(FaxJob, FaxSettingsAreCarriedIntoAResetRecord) {
  FaxSettings(3, 1);
  SetText(375, u"C:\\Temp\\MQF7.tmp");
  auto fresh = std::make_unique<DrvDevmode>(P()->settings);
  const LONG zero = 0;
  for (const WORD id : {376, 380})
    dm_SetTypedValue(fresh.get(), P()->deviceSettings, id, 2, zero);
  dm_SetTypedValue(fresh.get(), P()->deviceSettings, 375, 6, u"");
  fax_KeepSettings(fresh.get(), &P()->settings);
  EXPECT_EQ(dm_GetEffectiveValue(fresh.get(), P()->deviceSettings, 376), 1);
  EXPECT_EQ(dm_GetEffectiveValue(fresh.get(), P()->deviceSettings, 380), 3);
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  ASSERT_EQ(dm_GetValue(375, fresh.get(), P()->deviceSettings, &type, &size, &v), 0);
  // For a text setting the slot holds the address of the text, not the text itself, so it is
  // turned back into a pointer before the comparison.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(static_cast<ULONG_PTR>(v))), u"C:\\Temp\\MQF7.tmp");
}

TEST_F(FaxJob, AMissingPreparedCoverFileFailsTheJob) {
  FaxSettings(1, 1);
  Set(377, 0);  // the prepared cover file beside the driver, which is not there
  StartDoc();
  const std::vector<BYTE> list = List({u"0111"});
  ASSERT_EQ(Escape(ESC_SETFAXLIST, list.data(), static_cast<ULONG>(list.size())), 1);
  ASSERT_TRUE(DrvStartPage(so));
  RECTL r = {10, 10, 20, 20};
  // The page start succeeds; the missing file shows at the first drawing call.
  EXPECT_FALSE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x0000));
  // The page is still sent to keep the order of calls. Its result is not checked, since the job
  // has failed already and EndDoc must report that.
  DrvSendPage(so);
  EXPECT_FALSE(EndDoc());
  EXPECT_EQ(CountOf("ZB_ShowPage"), 0) << "no page of the failed job is shown";
}

// The path in setting 375 decides: a file directly in the temporary directory, named MQF... with
// the extension .tmp, is removed. The four foreign paths each miss part of that, and for them the
// job must succeed as well.
TEST_F(FaxJob, OnlyTheDriversOwnCoverFileIsDeletedAtTheJobEnd) {
  WCHAR temp[261];
  // The path comes with its closing backslash, so file names can be appended as they are.
  ASSERT_GT(GetTempPathW(261, temp), 0u);
  auto make = [](const std::u16string& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    WriteFile(f, "x", 1, &n, nullptr);
    CloseHandle(f);
    return true;
  };
  auto exists = [](const std::u16string& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    CloseHandle(f);
    return true;
  };
  const std::u16string own = std::u16string(temp) + u"MQF1A2.tmp";
  // In turn: another name altogether, the right prefix with another extension, a directory below
  // the temporary one, and a directory elsewhere.
  const std::u16string foreign[] = {std::u16string(temp) + u"report.doc", std::u16string(temp) + u"MQF12.doc",
                                    std::u16string(temp) + u"sub\\MQF1.tmp", u"C:\\Users\\Public\\MQF1.tmp"};
  ASSERT_TRUE(make(own));
  CreateDirectoryW((std::u16string(temp) + u"sub").c_str(), nullptr);
  for (const auto& path : foreign) {
    // The path outside the temporary directory may not be writable. Then there is no file to look
    // for, and the job's success is what remains to be checked.
    const bool made = make(path);
    SetText(375, path.c_str());
    FaxSettings(1, 0);
    StartDoc();
    Page();
    EXPECT_TRUE(EndDoc()) << "a file that is not the driver's is left alone, not a failure";
    EndSpoolerJob();
    if (made) {
      EXPECT_TRUE(exists(path)) << "a file the driver did not make is kept";
    }
  }

  // The steps are those of the loop, so the path alone makes the difference.
  SetText(375, own.c_str());
  FaxSettings(1, 0);
  StartDoc();
  Page();
  EXPECT_TRUE(EndDoc());
  EndSpoolerJob();
  EXPECT_FALSE(exists(own)) << "the driver's own settings file goes with the job";
}

// The same with the rendering library itself: each recipient's spooler job
// holds its own page stream, whose job header names that recipient.
struct FaxPrint : FaxJob {
  // Replaces FaxJob's SetUp instead of adding to it, so that one PDEV is enabled, on the other
  // database.
  void SetUp() override {
    Enable(u"TAVOFAX.DDD");
    ASSERT_TRUE(P()->faxModel);
  }
};

TEST_F(FaxPrint, EachRecipientsJobHoldsItsOwnPageStream) {
  FaxSettings(2, 1);
  StartDoc();
  const std::vector<BYTE> list = List({u"0111", u"0222"});
  ASSERT_EQ(Escape(ESC_SETFAXLIST, list.data(), static_cast<ULONG>(list.size())), 1);
  Page();
  ASSERT_TRUE(EndDoc());
  const std::vector<unsigned char> second = gd_test::LastJob(u"rec");
  const std::vector<unsigned char> first = EndSpoolerJob();
  for (const auto& [job, mine, other] :
       {std::tuple{first, "@FANU=0111", "0222"}, std::tuple{second, "@FANU=0222", "0111"}}) {
    // The escape sequence that opens and closes a PJL job; finding it shows that the job carries a
    // stream of its own.
    EXPECT_TRUE(Contains(job, "\x1b%-12345X")) << mine;
    EXPECT_TRUE(Contains(job, mine)) << "the recipient's own header";
    EXPECT_FALSE(Contains(job, other)) << mine;
    // Either form of the end mark is accepted, the PJL command or the other one.
    EXPECT_TRUE(Contains(job, "@PJL EOJ") || Contains(job, "@EOJO")) << "a whole job: " << mine;
    for (const char* label : {"To:", "From:", "Subject:"})
      EXPECT_TRUE(Contains(job, label)) << mine << ": the cover's label " << label;
  }
}

// Calls the layout functions directly with records filled by hand, so it needs neither a PDEV nor
// a printer.
TEST(FaxCover, LinesOfTheTemplates) {
  FaxRecipient r{};
  Put(r.destination.number, u"");
  FaxCoverSettings c{};
  FaxSenderInfo s{};
  std::vector<FaxCoverLine> lines(FAX_COVER_MAX_LINES);

  // A comment of 100 characters: 40 bytes a line, three lines 40 apart.
  std::u16string comment(100, u'c');
  lstrcpynW(c.comment, comment.c_str(), 209);
  r.destination.kind = 1;  // an address: no number rows
  INT n = fax_BuildCoverLines(&r, &c, &s, lines.data(), FAX_COVER_MAX_LINES);
  std::vector<SHORT> ys;
  // The lines are recognised by their first letter, which the comment's filling of c makes
  // unmistakable.
  for (INT i = 0; i < n; ++i)
    if (lines[i].text[0] == u'c') ys.push_back(lines[i].y);
  EXPECT_EQ(ys, (std::vector<SHORT>{1101, 1141, 1181}));
  c.comment[0] = 0;

  // A 60-byte number is shrunk to fit 107 mm.
  r.destination.kind = 0;
  Put(r.destination.number, std::u16string(60, u'9').c_str());
  n = fax_BuildCoverLines(&r, &c, &s, lines.data(), FAX_COVER_MAX_LINES);
  SHORT size = 0;
  for (INT i = 0; i < n; ++i)
    if (lines[i].text[0] == u'9') size = lines[i].size;
  // At half an em a byte, 60 bytes are 30 em. 107 mm / 30 = 3.567 mm, which is 10.11 points, so
  // 101 in tenths.
  EXPECT_EQ(size, 101);

  // One cover for all: the recipient's own rows stay out.
  Put(r.destination.number, u"0333");
  const char16_t second[] = u"Dept";
  // The second text starts FAX_DEST_TEXT_CHARS characters into the field; the factor 2 turns that
  // into bytes.
  std::memcpy(r.destination.reserved + FAX_DEST_TEXT_CHARS * 2, second, sizeof second);
  lstrcpynW(c.allRecipients, u"All", 29);
  // With 0 the number and the department appear and the text for all stays out; with 1 it is the
  // other way round.
  for (const SHORT one : {0, 1}) {
    c.oneCover = one;
    n = fax_BuildCoverLines(&r, &c, &s, lines.data(), FAX_COVER_MAX_LINES);
    bool number = false, dept = false, all = false;
    for (INT i = 0; i < n; ++i) {
      const std::u16string t(lines[i].text);
      number |= t == u"0333";
      dept |= t == u"Dept";
      all |= t == u"All";
    }
    EXPECT_EQ(number, one == 0);
    EXPECT_EQ(dept, one == 0);
    EXPECT_EQ(all, one == 1);
  }

  // The size: 19, then per line its font, size and text commands.
  FaxCoverLine two[2] = {};
  two[0].size = two[1].size = 90;
  two[0].font = two[1].font = 1;
  lstrcpynW(two[0].text, u"abc", 129);
  lstrcpynW(two[1].text, u"de", 129);
  // With a count of 0 the two filled lines add nothing, which leaves the fixed 19 bytes; with both
  // the sum is 104.
  EXPECT_EQ(fax_CoverSize(two, 0), 19u);
  EXPECT_EQ(fax_CoverSize(two, 2), 19u + 4 + 26 + 15 + 15 + 15 + 10);

  char name[256];
  EXPECT_EQ(fax_CoverFormName(u"", name, 256), 0) << "an empty form path writes no form command";
  // The directories and the last extension are removed, the earlier dot stays, and the result is
  // the length of the name: "Cover.v2" has 8 characters.
  EXPECT_EQ(fax_CoverFormName(u"C:\\Forms\\Cover.v2.frm", name, 256), 8);
  EXPECT_STREQ(name, "Cover.v2");
}

}  // namespace
