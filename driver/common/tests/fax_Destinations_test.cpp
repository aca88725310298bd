/*
 * Formats fax destinations as job-language lines and checks how lists of them are validated,
 * stored and expanded into job headers. The helpers build a destination, a dialling setup and a
 * list laid out as one header followed by fixed-size entries, and Line turns success or failure of
 * the formatter into one comparable string. The same list layout then travels three ways: from
 * memory, from printer data in the store, and through a FaxRange hung on the job context, which
 * the header builder reads when it runs.
 */
#include "driver/common/fax_Destinations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/TextEncoder.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/common/tests/pjl_fixture.h"
#include "platform/winmem.h"

namespace {

// Clears the whole field and copies at most chars - 1 characters, so the result is terminated and
// longer text is cut silently.
void Put(WCHAR* field, size_t chars, const char16_t* text) {
  std::memset(field, 0, chars * sizeof(WCHAR));
  for (size_t i = 0; text[i] && i + 1 < chars; ++i) field[i] = text[i];
}

// Kind 0 is a dialled number; kind 1, used further down, is an address written in quotes. Fields
// not set here are zero and add nothing optional to the line.
FaxDestination Number(const char16_t* number, WORD prefixKind, WORD resolution) {
  FaxDestination e{};
  e.kind = 0;
  Put(e.number, 129, number);
  e.prefixKind = prefixKind;
  e.resolution = resolution;
  return e;
}

FaxDialling Dialling() {
  FaxDialling d{};
  // prefixKind 2 puts this "9" in front of the number and writes flag1 as the last digit of {21}.
  // Kind 0 uses neither and gives {20}.
  Put(d.prefix1, 6, u"9");
  d.flag1 = 1;
  return d;
}

std::string Line(INT form, const FaxDestination& e, BOOL jobAttr = FALSE, INT* infoOut = nullptr,
                 INT capacity = FAX_LINE_CAPACITY) {
  FaxDialling d = Dialling();
  char line[FAX_LINE_CAPACITY] = {};
  // A value the tests do not expect, so a failure that leaves info unset shows up as "fail 99".
  INT info = 99;
  BOOL ok = fax_FormatDestinationAttr(form, &e, &d, capacity, jobAttr, line, &info);
  if (infoOut) *infoOut = info;
  return ok ? std::string(line) : "fail " + std::to_string(info);
}

std::vector<BYTE> List(const std::vector<FaxDestination>& entries) {
  // Works for up to 86 entries. Beyond that fax_ListSize returns 0 and there would be no room for
  // the copies below.
  std::vector<BYTE> b(fax_ListSize(static_cast<DWORD>(entries.size())));
  FaxListHeader h{};
  Put(h.tag, 8, FAX_LIST_TAG);
  h.count = static_cast<WORD>(entries.size());
  std::memcpy(b.data(), &h, sizeof h);
  for (size_t i = 0; i < entries.size(); ++i)
    std::memcpy(b.data() + FAX_LIST_HEADER_SIZE + FAX_ENTRY_SIZE * i, &entries[i], FAX_ENTRY_SIZE);
  return b;
}

TEST(FaxLine, PlainAndJobAttrForms) {
  // Prefix 9 and 0123 give 90123. Resolutions 0, 1 and 2 are written as 0, 2 and 4 after the 3, so
  // 1 becomes {32}.
  FaxDestination e = Number(u"0123", 2, 1);
  EXPECT_EQ("@FANU=90123{21}{32}\r\n", Line(1, e));
  EXPECT_EQ("@PJL SET JOBATTR=\"@FANU=90123{21}{32}\"\r\n", Line(1, e, TRUE));
  FaxDestination a{};
  a.kind = 1;
  Put(a.number, 129, u"fax@example.org");
  EXPECT_EQ("@FANU='fax@example.org'\r\n", Line(1, a));

  // extraKind 2 puts a {1...} field first: the 1, code 12 as 0012, flag 1, then the groups 1 and
  // 23 as 0001 and 0023, together 10012100010023.
  e.extraKind = 2;
  e.field1Code = 12;
  e.field1Flag = 1;
  Put(e.field1Groups, 60, u"1,23");
  Put(e.field5Text, 21, u"Sales");
  EXPECT_EQ("@FANU=90123{10012100010023}{21}{32}{5Sales}\r\n", Line(1, e));
  e.prefixKind = 0;  // no prefix: flag of DDMID 5145 (0)
  // One past the highest resolution, which fails the whole line instead of dropping the field.
  e.resolution = 3;
  EXPECT_EQ("fail -2", Line(1, e));
}

// A group of one or two digits is padded to four. Empty text and one trailing comma are accepted;
// an empty group before or between commas, a third digit or any other character fails.
TEST(FaxLine, DigitGroups) {
  const struct {
    const char16_t* groups;
    const char* expected;  // null: fails
  } cases[] = {{u"1,23", "00010023"}, {u"", ""},       {u"7,", "0007"},  {u"1,,2", nullptr},
               {u"123", nullptr},     {u",1", nullptr}, {u"1}", nullptr}, {u"a", nullptr}};
  for (const auto& c : cases) {
    char out[81];
    BOOL ok = fax_FormatDigitGroups(c.groups, out);
    EXPECT_EQ(c.expected != nullptr, ok != FALSE);
    if (c.expected && ok) {
      EXPECT_STREQ(c.expected, out);
    }
  }
  std::u16string many;
  // Twenty groups would fill the 80 characters that out holds besides its terminator, so the 21st
  // has to be refused.
  for (int i = 0; i < 21; ++i) many += u"1,";
  char out[81];
  EXPECT_FALSE(fax_FormatDigitGroups(many.c_str(), out));  // 84 characters
}

// Form 2 writes the text of field 6 scrambled in base64. The test cuts it out of the line and
// decodes it, and also checks that the plain word is nowhere in the line. The code of field 4
// stays readable as 0007.
TEST(FaxLine, ScrambledFieldsDecodeBack) {
  FaxDestination e = Number(u"5", 0, 0);
  e.extraKind = 1;
  e.field4Code = 7;
  Put(e.field4Text, 9, u"pw");
  Put(e.field6Text, 21, u"secret");
  std::string line = Line(2, e);
  ASSERT_EQ(0, line.rfind("@FAEN=5{40007", 0)) << line;
  size_t f6 = line.find("{6");
  ASSERT_NE(std::string::npos, f6);
  // Base64 uses no braces, so the first closing brace after "{6" ends the field; the 2 skips that
  // opening.
  std::string b64 = line.substr(f6 + 2, line.find('}', f6) - f6 - 2);
  BYTE plain[32] = {};
  INT n = 0;
  ASSERT_EQ(ENC_OK, enc_Base64Unscramble(b64.c_str(), static_cast<INT>(b64.size()), plain, &n, sizeof plain));
  EXPECT_EQ("secret", std::string(reinterpret_cast<char*>(plain), n));
  EXPECT_EQ(std::string::npos, line.find("secret"));
}

TEST(FaxLine, LimitsAndCapacity) {
  // 126 characters fit the 129-character field, so Put does not cut them and the -1 comes from the
  // formatter's own limit.
  std::u16string longNumber(126, u'1');
  INT info = 0;
  EXPECT_EQ("fail -1", Line(1, Number(longNumber.c_str(), 0, 0), FALSE, &info));
  FaxDestination e = Number(u"1", 0, 0);
  Put(e.field5Text, 21, u"aaaaaaaaaaaaaaaaaaaa");
  Put(e.field6Text, 21, u"bbbbbbbbbbbbbbbbbbbb");
  EXPECT_NE(std::string::npos, Line(1, e).find("{6bbbb"));  // 46 characters: within the limit
  // Too little room reports 0, which keeps it apart from the negative codes for bad fields.
  EXPECT_EQ("fail 0", Line(1, Number(u"1", 0, 0), FALSE, &info, 10));
  FaxDialling d = Dialling();
  // Without a buffer the call succeeds and returns a length in info: the number takes 1, {20} and
  // {30} take 4 each and the two text fields 23 each, 55 in all. The keyword and the line end are
  // not counted.
  EXPECT_TRUE(fax_FormatDestinationAttr(1, &e, &d, 0, FALSE, nullptr, &info));
  EXPECT_EQ(1 + 4 + 4 + 23 + 23, info);
}

// Braces, quotes, CR and LF each turn into one space, so a value can neither close its field nor
// begin a new line. The rest, "@PJL" included, stays as text inside the field.
TEST(FaxLine, HostileFieldsStayInTheirField) {
  FaxDestination e = Number(u"1}{9\r\n@PJL SET EVIL=1", 0, 0);
  Put(e.field5Text, 21, u"x}{6y\"");
  std::string line = Line(1, e);
  EXPECT_EQ("@FANU=1  9  @PJL SET EVIL=1{20}{30}{5x  6y }\r\n", line);
  FaxDestination a{};
  a.kind = 1;
  Put(a.number, 129, u"a'\n@PJL");
  EXPECT_EQ("@FANU='a  @PJL'\r\n", Line(1, a));
}

TEST(FaxList, LoadRefusesBadAndOversizedLists) {
  std::vector<BYTE> ok = List({Number(u"1", 0, 0), Number(u"2", 0, 1)});
  WORD count = 0;
  // The loader hands out a block of its own, to be released with fax_FreeSendList; ok is used
  // again after that release.
  FaxListHeader* l = fax_LoadSendList(nullptr, static_cast<DWORD>(ok.size()), ok.data(), &count);
  ASSERT_NE(nullptr, l);
  EXPECT_EQ(2, count);
  FaxDestination e{};
  EXPECT_TRUE(fax_GetDestination(l, 1, &e));
  EXPECT_EQ(1, e.resolution);
  // Indexes start at 0, so an index equal to the count is already outside the list.
  EXPECT_FALSE(fax_GetDestination(l, 2, &e));
  fax_FreeSendList(l);

  // The size has to agree with the header's count of 2; a single missing byte is enough for a
  // refusal.
  std::vector<BYTE> cut(ok.begin(), ok.end() - 1);
  EXPECT_EQ(nullptr, fax_LoadSendList(nullptr, static_cast<DWORD>(cut.size()), cut.data(), &count));
  std::vector<BYTE> untagged = ok;
  untagged[0] = 'X';
  EXPECT_EQ(nullptr, fax_LoadSendList(nullptr, static_cast<DWORD>(untagged.size()), untagged.data(), &count));

  // 86 destinations fit a 16-bit length; 87 would be 65,996 bytes and are refused.
  EXPECT_EQ(65254u, fax_ListSize(86));
  EXPECT_EQ(0u, fax_ListSize(87));
  // Here the buffer really is as large as its count says, so the 16-bit limit is what refuses it.
  // Byte 16 is the low byte of the count, right after the tag of eight 2-byte characters.
  std::vector<BYTE> big(FAX_LIST_HEADER_SIZE + FAX_ENTRY_SIZE * 87);
  std::memcpy(big.data(), ok.data(), 16);
  big[16] = 87;
  EXPECT_FALSE(fax_IsValidList(big.data(), static_cast<DWORD>(big.size())));
  EXPECT_EQ(nullptr, fax_LoadSendList(nullptr, static_cast<DWORD>(big.size()), big.data(), &count));
}

class FaxStore : public setmodel_test::Store {};

TEST_F(FaxStore, ReadsTheListFromPrinterData) {
  Open("fax-store");
  std::vector<BYTE> list = List({Number(u"1", 0, 0), Number(u"2", 0, 0)});
  ASSERT_TRUE(pd_WriteChunked(printer_, list.data(), static_cast<DWORD>(list.size()), u"FaxSendList",
                              u"FaxSendListSize"));
  WORD count = 0;
  // With no list passed in, the loader takes it from the printer's data.
  FaxListHeader* l = fax_LoadSendList(printer_, 0, nullptr, &count);
  ASSERT_NE(nullptr, l);
  EXPECT_EQ(2, count);
  EXPECT_EQ(0, std::memcmp(l, list.data(), list.size()));
  fax_FreeSendList(l);
  // A stored list too large for its 16-bit length is not read.
  std::vector<BYTE> big(70000, 0);
  // 18 bytes cover the tag and the count, so the block starts like a genuine list and differs in
  // its size.
  std::memcpy(big.data(), list.data(), 18);
  ASSERT_TRUE(pd_WriteChunked(printer_, big.data(), static_cast<DWORD>(big.size()), u"FaxSendList",
                              u"FaxSendListSize"));
  BYTE* raw = nullptr;
  DWORD size = 0;
  EXPECT_FALSE(fax_ReadSendList(printer_, &raw, &size));
  EXPECT_EQ(nullptr, raw);
}

class FaxHeader : public pjl_test::Job {};

TEST_F(FaxHeader, OneLinePerDestinationInTheRange) {
  Open({"key 23 1", "key 24 4", "key 25 200", "jobattr 20 ddmid=0 keyword=\"%EXPAND\"\nend"});
  std::vector<BYTE> list = List({Number(u"11", 0, 0), Number(u"22", 0, 1), Number(u"33", 0, 2)});
  FaxRange range{0, 2, reinterpret_cast<const FaxListHeader*>(list.data()), static_cast<DWORD>(list.size())};
  // The context keeps a pointer to range, and range points into list. Changes to either one below
  // therefore reach the next Header() call, and both must outlive it.
  ctx_.faxRange = &range;
  // The job's own destination count, which has to equal the count in the list before lines are
  // written.
  Set(380, 3);
  std::string h = Header();
  EXPECT_NE(std::string::npos, h.find("@FANU=11{20}{30}\r\n@FANU=22{20}{32}\r\n@FANU=33{20}{34}\r\n")) << h;
  range.first = range.last = 1;
  h = Header();
  EXPECT_NE(std::string::npos, h.find("\n@FANU=22{20}{32}\r\n"));
  // The first and the last match are the same, so there is exactly one destination line.
  EXPECT_EQ(h.find("@FANU"), h.rfind("@FANU"));
  // A count that differs from the job's writes no lines; a range past it fails.
  Set(380, 2);
  EXPECT_EQ(std::string::npos, Header().find("@FANU"));
  range.last = 2;
  EXPECT_EQ("error -610", Header());
  Set(380, 3);
  // Low byte of the resolution in the third entry. That entry lies in the range 0 to 2, and one
  // bad destination fails the whole header.
  list[FAX_LIST_HEADER_SIZE + FAX_ENTRY_SIZE * 2 + 510] = 3;  // resolution kind 3
  range.first = 0;
  EXPECT_EQ("error -610", Header());
}

TEST_F(FaxHeader, HeaderBlockHoldsOneHeaderPerDestination) {
  Open({"key 23 1", "key 24 4", "key 25 200", "jobattr 20 ddmid=0 keyword=\"%EXPAND\"\nend"});
  std::vector<BYTE> list = List({Number(u"11", 0, 0), Number(u"22", 0, 1), Number(u"33", 0, 2)});
  FaxRange range{0, 0, reinterpret_cast<const FaxListHeader*>(list.data()), static_cast<DWORD>(list.size())};
  ctx_.faxRange = &range;
  Set(380, 3);
  // With 0 each destination gets its own header, although the range passed in covers just the
  // first one.
  Set(379, 0);
  Set(16, 2);
  BYTE* block = nullptr;
  DWORD size = 0;
  ASSERT_EQ(0, pjl_BuildHeaderBlock(&db_->model, &db_->base, &ctx_, 1, &block, &size));
  const DWORD S = static_cast<DWORD>(pjl_EstimateHeaderSize(&db_->model, &db_->base));
  // The block takes 20 bytes in front, then S bytes of header room and 8 bytes of bookkeeping for
  // each of the three destinations.
  EXPECT_EQ(20 + 3 * (S + 8), size);
  const char* numbers[] = {"@FANU=11{", "@FANU=22{", "@FANU=33{"};
  for (DWORD k = 0; k < 3; ++k) {
    const BYTE* h = nullptr;
    DWORD len = 0, bktp = 1, side2 = 0;
    ASSERT_TRUE(pjl_GetBlockHeader(block, size, k, &h, &len, &bktp, &side2));
    std::string text(reinterpret_cast<const char*>(h), len);
    EXPECT_EQ(text.find("@FANU"), text.rfind("@FANU"));
    EXPECT_NE(std::string::npos, text.find(numbers[k])) << text;
    EXPECT_EQ("@PJL SET IWASIDE2START=    0\n", text.substr(side2, 29));
    EXPECT_EQ(0u, bktp);
  }
  EXPECT_FALSE(pjl_GetBlockHeader(block, size, 3, nullptr, nullptr, nullptr, nullptr));
  // The size passed in must match the block exactly, even when the header asked for lies well
  // inside it.
  EXPECT_FALSE(pjl_GetBlockHeader(block, size - 1, 0, nullptr, nullptr, nullptr, nullptr));
  // A received block whose offsets point outside the header is refused.
  std::vector<BYTE> bad(block, block + size);
  const DWORD len0 = bad[20] | (bad[21] << 8);
  // The first length sits at byte 20; the first side-2 offset follows after three header slots of
  // S bytes and 12 more bytes.
  const DWORD side2At = 20 + 3 * S + 12;
  // Ten bytes before the end is still inside the header, but the 29-character side-2 line would
  // run past it.
  bad[side2At] = static_cast<BYTE>(len0 - 10);
  bad[side2At + 1] = static_cast<BYTE>((len0 - 10) >> 8);
  EXPECT_FALSE(pjl_GetBlockHeader(bad.data(), size, 0, nullptr, nullptr, nullptr, nullptr));
  bad = std::vector<BYTE>(block, block + size);
  bad[20] = 0xFF;
  bad[21] = 0xFF;  // length beyond the slot
  EXPECT_FALSE(pjl_GetBlockHeader(bad.data(), size, 0, nullptr, nullptr, nullptr, nullptr));
  // The caller owns the block. It is freed here because the next build overwrites the pointer.
  GlobalFree(block);

  Set(379, 1);  // one header for all destinations
  ASSERT_EQ(0, pjl_BuildHeaderBlock(&db_->model, &db_->base, &ctx_, 1, &block, &size));
  EXPECT_EQ(20 + S + 8, size);
  const BYTE* h = nullptr;
  DWORD len = 0;
  ASSERT_TRUE(pjl_GetBlockHeader(block, size, 0, &h, &len, nullptr, nullptr));
  EXPECT_NE(std::string::npos, std::string(reinterpret_cast<const char*>(h), len).find("@FANU=33{"));
  GlobalFree(block);
}

}  // namespace
