/*
 * Builds complete job headers from a sample database and compares the text, the reported offsets
 * and the error codes. A test opens the database, often with extra records or keys, changes
 * settings and the job context, and then reads the header as one string, in which a failure shows
 * as "error N". The context works both ways: it brings in names and values, and it takes back the
 * offsets of lines that may be patched later. Further tests call the line filter, the text
 * writers, the user name lookup and the size calculations directly.
 */
#include "driver/common/pjl_JobHeader.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/common/tests/pjl_fixture.h"
#include "platform/winerror.h"
#include "platform/winnls.h"
#include "platform/winreg.h"

namespace {

using pjl_test::Job;

// The first @PJL follows the exit sequence with no newline between them. The date has the month
// first: this is 2 January 2024, 03:04:05, and the time expectations further down count from it.
const std::string kStart =
    "\x1b%-12345X@PJL COMMENT DATE=01/02/2024\n@PJL COMMENT TIME=03:04:05\n@PJL COMMENT DNAME=doc\n";
const std::string kSampleRecords =
    "@PJL SET RESOLUTION=600\n@PJL SET COPIES=1\n@PJL SET DUPLEX=OFF\n@PJL SET RENDERMODE=COLOR\n"
    "@PJL ENTER LANGUAGE=KORA\n";

// An expansion record: the helper attributes (job owner always).
const char* kExpand = "jobattr 20 ddmid=0 keyword=\"%EXPAND\"\nend";

TEST_F(Job, SampleSimplexHeaderIsGolden) {
  Open();
  ctx_.side2Offset = 0;
  EXPECT_EQ(kStart + kSampleRecords, Header());
  // A simplex job has no side 2 line, so its offset stays 0, which stands for nothing to patch.
  EXPECT_EQ(0u, ctx_.side2Offset);
  EXPECT_EQ(0u, ctx_.bktpOffset);
}

TEST_F(Job, DuplexWritesTheSide2LineAtItsOffset) {
  Open();
  Set(16, 2);
  // The number is right-aligned in five columns, so the smallest and the largest WORD give lines
  // of the same 29 bytes. A later patch depends on that fixed width.
  const struct {
    WORD value;
    const char* line;
  } cases[] = {{0, "@PJL SET IWASIDE2START=    0\n"}, {12, "@PJL SET IWASIDE2START=   12\n"},
               {0xFFFF, "@PJL SET IWASIDE2START=65535\n"}};
  for (const auto& c : cases) {
    ctx_.side2Value = c.value;
    ctx_.side2Offset = 0;
    std::string h = Header();
    ASSERT_EQ(0, h.find(kStart)) << h;
    // The side 2 line comes straight after the comment lines, so its offset equals their length.
    EXPECT_EQ(kStart.size(), ctx_.side2Offset);
    EXPECT_EQ(c.line, h.substr(ctx_.side2Offset, 29));
    EXPECT_NE(std::string::npos, h.find("@PJL SET DUPLEX=ON\n"));
    EXPECT_EQ(std::string::npos, h.find("DUPLEX=OFF"));
  }
}

TEST_F(Job, Utf8ModeNeedsAJobModeRecord) {
  // This key value asks for UTF-8 text, which must be announced by a job mode record; without one
  // the header fails with -610.
  Open({"key 39 [0x00008000]"});
  EXPECT_EQ("error -610", Header());

  Open({"key 39 [0x00008000]", "jobattr 9 ddmid=0 keyword=\"@PJL JOB MODE=\" text=\"PRINT\"\nend"});
  ctx_.documentName = u"\u00C4pfel";
  std::string h = Header();
  // The job mode and the code set have to come before the first comment, because the document name
  // after them is already in UTF-8.
  EXPECT_EQ(0, h.find("\x1b%-12345X@PJL JOB MODE=PRINT\n@PJL SET STRINGCODESET=UTF8\n@PJL COMMENT DATE=")) << h;
  EXPECT_NE(std::string::npos, h.find("DNAME=\xC3\x84pfel\n"));
  EXPECT_EQ(h.find("JOB MODE"), h.rfind("JOB MODE"));  // once
}

// The base estimate is 2048 + 1036 = 3084 bytes, and the keys add to it or replace parts of it.
// With key 24 at 3 and key 25 at 100, the fax lines add 300 and 21 bytes; with key 24 at 0 the
// keys are refused.
TEST_F(Job, EstimateCountsTheOptionalParts) {
  const struct {
    const char* lines;
    INT expected;
  } cases[] = {
      {"", 2048 + 1036},
      {"key 26 0x00040000", 2048 + 9 + 20 + 84 + 66 + 178 + 55 + 663},  // JOBATTR form
      {"key 26 0x04000004", 2048 + 1036 + 23 + 18},                       // @BKTP, N-up
      {"key 23 1\nkey 24 3\nkey 25 100", 2048 + 1036 + 300 + 21},         // fax lines
      {"key 23 1\nkey 24 0\nkey 25 100", PJL_ERR_KEYS},
      {"key 2 0", PJL_ERR_KEYS},
  };
  for (const auto& c : cases) {
    if (*c.lines) Open({c.lines});
    else Open();
    EXPECT_EQ(c.expected, pjl_EstimateHeaderSize(&db_->model, &db_->base)) << c.lines;
  }
}

TEST_F(Job, AHeaderLargerThanTheCapacityFailsWithoutOverrun) {
  Open();
  const std::string full = Header();
  // Five bytes cannot take even the 9-byte exit sequence, and the second capacity is one byte
  // short. The exact size must pass, as the next check shows.
  for (DWORD cap : {DWORD(5), DWORD(full.size() - 1)}) EXPECT_EQ("error -320", Header(cap)) << cap;
  EXPECT_EQ(full, Header(static_cast<DWORD>(full.size())));
  // Names are not bounded by the estimate: a long one is refused, not written past the end.
  std::u16string longName(5000, u'a');
  // The context holds a bare pointer, so the string has to outlive the Header call.
  ctx_.documentName = longName.c_str();
  EXPECT_EQ("error -320", Header());
}

TEST_F(Job, HostileTextsCannotAddPjlLines) {
  Open({"jobattr 10 ddmid=5121 keyword=\"@PJL SET USERTEXT=\"\nend",
        "jobattr 11 ddmid=329 keyword=\"@PJL SET NOTE=\"\nend", kExpand, "key 26 0x00200000"});
  const char16_t* evil = u"x\r\n@PJL SET EVIL=1\"\x1b";
  SetText(5121, evil);
  SetText(329, evil);
  Set(5127, 1);  // job owner from DDMID 5121 through the helper
  tavo_sim_SetComputerName(u"host\n@PJL SET EVIL=2");
  ctx_.documentName = u"d\n@PJL SET EVIL=3";
  std::string h = Header();
  // An ASSERT, because the loop below cuts off the first 9 bytes unchecked.
  ASSERT_EQ(0, h.find("\x1b%-12345X")) << h;
  // The hostile texts stay inert inside their own lines.
  for (const std::string& line : Job::Lines(h.substr(9))) {
    EXPECT_NE(0, line.rfind("@PJL SET EVIL", 0)) << line;
    EXPECT_EQ(std::string::npos, line.find_first_of("\r\"\x1b")) << line;
  }
  // Each unwanted character becomes one space: two after x for CR and LF, two at the end for the
  // quote and the escape.
  EXPECT_NE(std::string::npos, h.find("@PJL SET USERTEXT=x  @PJL SET EVIL=1  \n"));
  EXPECT_NE(std::string::npos, h.find("@JOHN=host @PJL SET EVIL=2\n"));
  EXPECT_EQ(std::string::npos, h.find("DNAME"));
  // The one-time text is written once and then cleared.
  EXPECT_NE(std::string::npos, h.find("@PJL SET NOTE=x"));
  EXPECT_EQ(std::string::npos, Header().find("@PJL SET NOTE="));
}

// What a printer would take for more than the text of one line: a second
// exit sequence, a CR, FF, an opened quote, and in UTF-8 the Unicode line
// ends; in 932 a lead byte that would swallow the line end after it.
void ExpectOnlyInertLines(const std::string& h, UINT codePage) {
  ASSERT_EQ(0u, h.find("\x1b%-12345X")) << h;
  // The search starts at 1 to pass over the escape character that opens the header.
  EXPECT_EQ(std::string::npos, h.find_first_of("\x1b\r\f\"", 1)) << h;
  if (codePage == CP_UTF8) {
    for (const char* sep : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) EXPECT_EQ(std::string::npos, h.find(sep)) << h;
  }
  if (codePage == 932)
    for (size_t i = 0; i < h.size(); ++i)
      if (IsDBCSLeadByteEx(932, static_cast<BYTE>(h[i]))) {
        // A lead byte at the very end has no partner, and the read in the next line would go past
        // the text.
        ASSERT_LT(i + 1, h.size());
        // Steps over the trail byte, which could otherwise be taken for a lead byte itself.
        EXPECT_TRUE(pjl_IsTrailByte(932, static_cast<BYTE>(h[++i]))) << "lone lead byte at " << i - 1 << ": " << h;
      }
  // Starts behind the exit sequence so that the first line is checked from its @PJL on. A last
  // line without a newline is checked too.
  for (size_t at = 9; at < h.size();) {
    size_t end = h.find('\n', at);
    if (end == std::string::npos) end = h.size();
    const std::string line = h.substr(at, end - at);
    EXPECT_NE(0, line.rfind("@PJL SET EVIL", 0)) << line;
    EXPECT_EQ(std::string::npos, line.find("LANGUAGE=PCL")) << line;
    at = end + 1;
  }
}

TEST(LineFilter, WorksOnCharactersOfTheCodePage) {
  // Control characters, quotes, line ends and bytes without a character become one space each,
  // while broken multibyte sequences vanish. In the last case the cut C3 goes, LF becomes a space,
  // the overlong form and the surrogate go, x stays and the cut end goes, which leaves " x".
  const struct {
    UINT cp;
    std::string in, out;
  } cases[] = {
      {1252, "Caf\xE9\n@PJL SET EVIL=1", "Caf\xE9 @PJL SET EVIL=1"},  // no lead bytes in 1252
      {1252, "x\xE9\x1b%-1\r\"\x7F", "x\xE9 %-1   "},
      {1252, "\x80\x85\x81", "\x80\x85 "},  // euro and ellipsis are letters; 0x81 is no character
      {28591, "\x85\xE9", " \xE9"},           // here 0x85 is the C1 line end
      {932, "\x93\xFA\n", "\x93\xFA "},       // a pair, then its own line end
      {932, "\x93\n@PJL", " @PJL"},             // a lead byte before a control byte is no character
      {932, "\x93\x1b%", " %"},
      {932, "ab\x82", "ab"},                      // cut after a lead byte
      {932, "\x82\x7F\x82\xA0\xB1", " \x82\xA0\xB1"},
      {CP_UTF8, "a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9", "a b c "},
      {CP_UTF8, "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {CP_UTF8, "\xC3\n\xC0\x8A\xED\xA0\x80x\xE2\x80", " x"},  // cut, overlong LF, surrogate, cut
  };
  for (const auto& c : cases) {
    std::string b = c.in;
    // The filter works in place and returns the new length; the bytes behind it are leftovers and
    // have to be cut off.
    b.resize(static_cast<size_t>(pjl_FilterLineBytes(c.cp, b.data(), static_cast<INT>(b.size()))));
    EXPECT_EQ(c.out, b) << c.cp << " " << c.in;
  }
  EXPECT_EQ(0, pjl_FilterLineBytes(CP_UTF8, nullptr, 4));
}

// Every value from outside, in ANSI (1252 and 932) and UTF-8 mode: the
// document name of the comment line and of the name records, a text
// setting, the user name the helper cuts to 24 bytes, the computer name.
TEST_F(Job, HostileTextsCannotAddPjlLinesInEitherTextMode) {
  const char16_t* names[] = {u"Caf\u00E9\n@PJL SET EVIL=1", u"x\u00E9\x1b%-12345X@PJL ENTER LANGUAGE=PCL",
                             u"x\u0085@PJL SET EVIL=1", u"x\u2028@PJL SET EVIL=1", u"x\u2029@PJL SET EVIL=1",
                             u"\u65E5\u672C\r@PJL SET EVIL=1", u"a\"b"};
  const struct {
    UINT acp;
    bool utf8;
  } modes[] = {{1252, false}, {932, false}, {1252, true}, {932, true}};
  for (const auto& m : modes) {
    ASSERT_TRUE(tavo_sim_SetAnsiCodePage(m.acp));
    std::vector<std::string> lines = {"key 26 0x00200002", kExpand,
                                      "jobattr 21 ddmid=5121 keyword=\"@PJL SET USERTEXT=\"\nend",
                                      "jobattr 22 ddmid=0x9026 keyword=\"@PJL SET DOC=\"\nend"};
    if (m.utf8) {
      lines.push_back("key 39 [0x00008000]");
      lines.push_back("jobattr 9 ddmid=0 keyword=\"@PJL JOB MODE=\" text=\"PRINT\"\nend");
    }
    Open(lines);
    // The code page the header bytes must be read in: UTF-8 mode overrides the ANSI page.
    const UINT cp = m.utf8 ? CP_UTF8 : m.acp;
    Set(5127, 1);  // job owner from DDMID 5121 through the helper
    // 1 + 12 * 2 bytes in 932: the helper's cut at 24 leaves a lead byte.
    SetText(5121, u"a\u3042\u3042\u3042\u3042\u3042\u3042\u3042\u3042\u3042\u3042\u3042\u3042\n@");
    tavo_sim_SetComputerName(u"h\u00E9\x1b%-12345X@PJL SET EVIL=3");
    for (const char16_t* name : names) {
      ctx_.documentName = name;
      const std::string h = Header();
      // The checks run inside a helper, so without this trace a failure would not tell which mode
      // and header it belongs to.
      SCOPED_TRACE(testing::Message() << m.acp << (m.utf8 ? " UTF-8 " : " ANSI ") << h);
      ExpectOnlyInertLines(h, cp);
    }
    // A quote cannot open a value; the rest of the name stays.
    const std::string h = Header();
    // The context still holds the last name of the list, a"b, and both the comment line and the
    // name record must show it as "a b".
    EXPECT_NE(std::string::npos, h.find("\n@PJL COMMENT DNAME=a b\n")) << h;
    EXPECT_NE(std::string::npos, h.find("\n@PJL SET DOC=a b\n")) << h;
    if (m.acp == 932 && !m.utf8) {
      // The letter a and eleven pairs make 23 bytes. Byte 24 is the first half of the twelfth pair
      // and is dropped, as it would otherwise swallow the newline.
      std::string owner = ":a";
      for (int i = 0; i < 11; ++i) owner += "\x82\xA0";
      EXPECT_NE(std::string::npos, h.find(owner + "\n")) << h;
    }
  }
  // The simulated code page outlives the test, and later ANSI checks count on one byte for an
  // accented letter.
  tavo_sim_SetAnsiCodePage(1252);
}

TEST_F(Job, JobAttrFormKeepsQuotedValuesClosed) {
  Open({"key 26 0x00040000", "drop 15 all",
        "jobattr 1 ddmid=5121 keyword=\"@PJL SET JOBATTR=\" text=\"@JOUS=\"\nend"});
  // In this form the value stands between quotes, so a quote inside it would end it early. Quote
  // and newline both become spaces.
  SetText(5121, u"a\"b\nc");
  std::string h = Header();
  EXPECT_NE(std::string::npos, h.find("@PJL SET JOBATTR=\"@JOUS=a b c\"\n")) << h;
}

TEST_F(Job, JobOwnerUnderTheSystemAccountIsTheRealOwner) {
  Open({"jobattr 12 ddmid=8193 keyword=\"@PJL SET USERNAME=\"\nend"});
  // Another user's logon name must never become the job owner.
  HKEY k = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                                           0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
  // The size is in bytes with the terminator: five characters of two bytes.
  RegSetValueExW(k, u"DefaultUserName", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"dave"), 10);
  RegCloseKey(k);
  // The account name is used when it is a plain user. The system account, in any case of letters,
  // gives way to the job owner from the context, and without one the result is UnknownUser. A
  // missing account, a blank one or one with a quote ends there too.
  const struct {
    const char16_t* account;
    const char16_t* jobOwner;
    const char* written;
  } cases[] = {{u"alice", u"carol", "alice"},
               {u"SYSTEM", u"carol", "carol"},
               {u"System", nullptr, "UnknownUser"},
               {nullptr, nullptr, "UnknownUser"},
               {u"bob\"x", nullptr, "UnknownUser"},
               {u"   ", nullptr, "UnknownUser"}};
  for (const auto& c : cases) {
    tavo_sim_SetUserName(c.account);
    ctx_.jobOwner = c.jobOwner;
    EXPECT_NE(std::string::npos, Header().find(std::string("@PJL SET USERNAME=") + c.written + "\n"))
        << c.written;
  }
  WCHAR name[64];
  DWORD size = 64;
  tavo_sim_SetUserName(u"SYSTEM");
  ASSERT_TRUE(sys_GetJobUserName(name, &size));
  EXPECT_EQ(std::u16string(u"UnknownUser"), name);
  size = 3;
  EXPECT_FALSE(sys_GetJobUserName(name, &size));
  // A buffer that is too small fails and reports the size needed: 11 letters and the terminator.
  EXPECT_EQ(12u, size);
}

TEST_F(Job, RecordSelectionAndRestrictedMode) {
  Open();
  // This setting picks between two records for the same keyword, so one value must show up and the
  // other must be gone.
  Set(270, 1);
  std::string h = Header();
  EXPECT_NE(std::string::npos, h.find("RENDERMODE=GRAYSCALE\n"));
  EXPECT_EQ(std::string::npos, h.find("RENDERMODE=COLOR"));
  // Restricted: only records with flags bit 0 (resolution, copies, language).
  Set(336, 1);
  EXPECT_EQ(kStart + "@PJL SET RESOLUTION=600\n@PJL SET COPIES=1\n@PJL ENTER LANGUAGE=KORA\n", Header());
}

TEST_F(Job, ConditionsCompareOperandWithSetting) {
  // Operand R against the current value V = 1 (simplex).
  const struct {
    // The second number picks the comparison: 1 is equal, 3 is R > V, 5 is R < V, and 0 is refused
    // with -160. The operand type must suit the setting, so word gives -420 where short works. A
    // join of 2 means or, 0 means and, and 3 stands on the last condition: 2 = 1 or 1 = 1 holds,
    // so the line is written.
    const char* cond;
    const char* expected;  // the header's error, or "yes" / "no" for the line
  } cases[] = {{"when 0 1 16 word:1 join=3", "error -420"},
               {"when 0 0 16 short:1 join=3", "error -160"},
               {"when 0 3 16 short:0 join=3", "no"},   // R > V
               {"when 0 5 16 short:0 join=3", "yes"},  // R < V
               {"when 0 1 16 short:2 join=2\nwhen 0 1 16 short:1 join=3", "yes"},  // alternatives
               {"when 0 1 16 short:1 join=0\nwhen 0 1 16 short:2 join=3", "no"}};  // both must hold
  for (const auto& c : cases) {
    Open({std::string("jobattr 13 ddmid=0 keyword=\"@PJL SET X=\" text=\"1\"\n") + c.cond + "\nend"});
    std::string h = Header();
    // The first letter of the expectation tells an error text from yes and no.
    if (c.expected[0] == 'e') {
      EXPECT_EQ(c.expected, h) << c.cond;
    } else {
      EXPECT_EQ(c.expected[0] == 'y', h.find("@PJL SET X=1\n") != std::string::npos) << c.cond << h;
    }
  }
}

TEST_F(Job, OptionTexts) {
  Open({"jobattr 14 ddmid=435 keyword=\"@PJL SET CODE=\"\nend",
        "jobattr 15 ddmid=1834 keyword=\"@PJL SET LIST=\"\nend",
        "jobattr 16 ddmid=0x8010 keyword=\"@PJL SET AT=\"\nend",
        "jobattr 17 ddmid=0x9026 keyword=\"@PJL SET DOC=\"\nend"});
  // Leading zeros are dropped, so 0012 is written as 12, and 000 further down leaves an empty
  // value.
  SetText(435, u"0012");  // 4 characters at most
  // The list is written in ascending order whatever order the settings have: 250, 3 and 17 become
  // 3:17:250.
  Set(1834, 250);
  Set(1835, 3);
  Set(1836, 17);
  Set(1837, 1);  // below 2: left out
  Set(451, 2);   // 02:00 has passed at 03:04: tomorrow
  Set(452, 0);
  ctx_.documentName = u"report";
  std::string h = Header();
  for (const char* line : {"@PJL SET CODE=12\n", "@PJL SET LIST=3:17:250\n", "@PJL SET AT=2024:01:03:02:00\n",
                           "@PJL SET DOC=report\n"})
    EXPECT_NE(std::string::npos, h.find(line)) << line << h;
  SetText(435, u"000");
  // 05:00 is still ahead at 03:04, so the date stays the 2nd.
  Set(451, 5);
  ctx_.documentName = u"a name longer than twelve";  // over 12 bytes without feature bit 1
  h = Header();
  for (const char* line : {"@PJL SET CODE=\n", "@PJL SET AT=2024:01:02:05:00\n"})
    EXPECT_NE(std::string::npos, h.find(line)) << line << h;
  EXPECT_EQ(std::string::npos, h.find("@PJL SET DOC="));
  // With feature bit 1 the limit is 24 bytes, and a longer name is cut there instead of being left
  // out.
  Open({"key 26 0x00000002", "jobattr 17 ddmid=0x9026 keyword=\"@PJL SET DOC=\"\nend"});
  ctx_.documentName = u"a name longer than twenty-four bytes";
  EXPECT_NE(std::string::npos, Header().find("@PJL SET DOC=a name longer than twent\n"));
}

TEST_F(Job, PaperAndFeedEdgeTexts) {
  Open({"jobattr 18 ddmid=410 keyword=\"@PJL SET PAPER=\"\nend",
        "jobattr 19 ddmid=438 keyword=\"@PJL SET EDGE=\"\nend"});
  // Both lines are searched as one text, so the edge line must directly follow the paper line. A
  // paper code without a name makes the whole header fail instead of dropping the line.
  const struct {
    LONG paper, edge;
    const char* expected;
  } cases[] = {{9, 2, "@PJL SET PAPER=A4\n@PJL SET EDGE=LEF\n"},
               {258, 0, "@PJL SET PAPER=16KAI\n@PJL SET EDGE=SEF\n"},
               {999, 0, "error -610"},
               {262, 0, "error -610"}};  // user-defined paper without a printer form
  for (const auto& c : cases) {
    Set(410, c.paper);
    Set(438, c.edge);
    std::string h = Header();
    if (c.expected[0] == 'e') {
      EXPECT_EQ(c.expected, h) << c.paper;
    } else {
      EXPECT_NE(std::string::npos, h.find(c.expected)) << h;
    }
  }
}

TEST_F(Job, BookletPlaceholderAndHelperAttributes) {
  Open({"key 26 0x04000004", kExpand});
  Set(321, 2);
  Set(446, 1);
  Set(1328, 1);
  // Value 0 means not yet known: the header gets 20 spaces and a newline as a placeholder and
  // reports where it starts, for a later patch.
  ctx_.bktpValue = 0;
  std::string h = Header();
  ASSERT_NE(0u, ctx_.bktpOffset) << h;
  EXPECT_EQ(std::string(20, ' ') + "\n", h.substr(ctx_.bktpOffset, 21));
  EXPECT_NE(std::string::npos, h.find("@JONU=1\n"));  // booklet layout: N-up code 1
  EXPECT_NE(std::string::npos, h.find("@JOAU=1:0:0:"));
  ctx_.bktpValue = 7;
  // Cleared first, because with a known value the line is written at once and the offset must stay
  // 0.
  ctx_.bktpOffset = 0;
  h = Header();
  EXPECT_NE(std::string::npos, h.find("\n@BKTP=7\n"));
  EXPECT_EQ(0u, ctx_.bktpOffset);
}

TEST_F(Job, MissingHelperLibraryFails) {
  // The expansion record needs the helper library that key 20 names, and a failed load stops the
  // whole header.
  Open({"key 20 \"nosuchhelper.dll\"", kExpand});
  EXPECT_EQ("error -510", Header());
}

TEST_F(Job, TextWritersAndLineSafety) {
  BYTE b[16] = {};
  EXPECT_EQ(9, pjl_PutUel(b, 16));
  // Ten bytes are compared: the nine of the sequence and the zero after them.
  EXPECT_EQ(0, std::memcmp(b, "\x1b%-12345X", 10));
  EXPECT_EQ(PJL_ERR_COPY, pjl_PutUel(b, 8));
  EXPECT_EQ(PJL_ERR_COPY_NULL, pjl_GetLineEnd(nullptr, 4));
  // Each accented letter takes two bytes in UTF-8 and one in the ANSI page, so the same three
  // characters return 5 here and 3 below.
  EXPECT_EQ(5, pjl_PutText(PJL_MODE_UTF8, u"\u00E9t\u00E9", b, 16));
  EXPECT_EQ(0, std::memcmp(b, "\xC3\xA9t\xC3\xA9", 6));
  EXPECT_EQ(3, pjl_PutText(PJL_MODE_ANSI, u"\u00E9t\u00E9", b, 16));
  EXPECT_EQ(5, pjl_PutPair(PJL_MODE_ANSI, u"A=", u"bcd", b, 16));
  for (WCHAR c : {WCHAR(0), WCHAR(9), WCHAR(10), WCHAR(13), WCHAR(0x1B), WCHAR(0x7F), WCHAR(0x85), WCHAR('"'),
                  WCHAR(0x2028)})
    EXPECT_FALSE(pjl_IsSafeLineChar(c)) << int(c);
  for (WCHAR c : {WCHAR(' '), WCHAR('@'), WCHAR('='), WCHAR(0xE9), WCHAR(0x3042)}) EXPECT_TRUE(pjl_IsSafeLineChar(c));
}

TEST(JobHeaderBlock, SizeOfTheBlock) {
  // 20 bytes for the block and, for each of the two headers, 3084 bytes plus 8 make 6204.
  EXPECT_EQ(20u + 2 * (3084 + 8), pjl_BlockSize(2, 3084));
  EXPECT_EQ(0u, pjl_BlockSize(0, 3084));
  // The product passes 32 bits and would wrap to a small size, so the result is 0, as it is for no
  // headers at all.
  EXPECT_EQ(0u, pjl_BlockSize(0x10000, 0x10000));
}

}  // namespace
