/*
 * Checks the helpers shared by the driver libraries against fixed expectations: the country table,
 * the message formatter, the font substitution table, module paths and resource strings, text
 * conversions and printer queries. The formatter and the resource file meet in one test, which
 * parses the stored messages and compares their placeholders with the argument counts listed for
 * them. The attached module and its resource file are process-wide state, so the tests that use
 * them call sys_AttachModule first and sys_DetachModule last. The spooler test builds its own
 * simulated printer and installs the driver halfway through, because it needs both the failing and
 * the working query.
 */
#include "driver/common/ModuleHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/winstring.h"

#include <unistd.h>

#include "platform/tavo_sim.h"
#include "platform/tavo_sim_store.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"
#include "platform/winnls.h"

namespace {

TEST(ModuleHelpers, CountryTable) {
  struct Case {
    DWORD code;
    BOOL known;
    BYTE region, flag;
  } cases[] = {{44, TRUE, 0, 0}, {852, TRUE, 2, 1}, {86, TRUE, 2, 1}, {1, TRUE, 4, 0},
               {55, TRUE, 3, 0}, {81, TRUE, 1, 0},  {420, TRUE, 0, 0}, {999, FALSE, 0, 0}};
  for (const Case& c : cases) {
    // Both outputs start at 9, a value no row expects, so the row for 999 passes only if the
    // lookup writes 0 to both even though it returns FALSE.
    BYTE region = 9, flag = 9;
    EXPECT_EQ(c.known, sys_LookupCountry(c.code, &region, &flag)) << c.code;
    EXPECT_EQ(c.region, region) << c.code;
    EXPECT_EQ(c.flag, flag) << c.code;
  }
}

TEST(ModuleHelpers, FormatterTable) {
  struct Case {
    const char16_t* format;
    std::u16string expected;
    INT capacity;
    // The rows need different argument lists, and a call fixes its arguments when it is compiled,
    // so each row brings the function that makes its call.
    std::u16string (*run)(const char16_t*, INT);
  };
  auto withAB = [](const char16_t* f, INT cap) {
    WCHAR out[64];
    fmt_FormatMessage(out, cap, f, u"A", u"B");
    return std::u16string(out);
  };
  auto withA5 = [](const char16_t* f, INT cap) {
    WCHAR out[64];
    fmt_FormatMessage(out, cap, f, u"A", 5);
    return std::u16string(out);
  };
  auto withA = [](const char16_t* f, INT cap) {
    WCHAR out[64];
    fmt_FormatMessage(out, cap, f, u"A");
    return std::u16string(out);
  };
  auto none = [](const char16_t* f, INT cap) {
    WCHAR out[64];
    fmt_FormatMessage(out, cap, f);
    return std::u16string(out);
  };
  // The unary plus converts a captureless lambda to the plain function pointer that run holds; a
  // lambda with captures would not convert. A number in a placeholder picks the argument, so
  // "%2s-%1s" with A and B gives "B-A", while placeholders without numbers take the arguments in
  // turn. In "%S%d" with A and 5, %S prints nothing, yet %d still takes the second argument. A
  // placeholder without a matching argument stays in the output as written, as "%3d" does.
  const Case cases[] = {
      {u"%2s-%1s", u"B-A", 64, +withAB},
      {u"%1s %1s", u"A A", 64, +withA},
      {u"%S%d", u"5", 64, +withA5},
      {u"100%%", u"100%", 64, +none},
      {u"%3d", u"%3d", 64, +none},
      {u"%s=%d!", u"A=5!", 64, +withA5},
      {u"50% off", u"50% off", 64, +none},
      // Kind mismatch: the number is not read as a text.
      {u"%2s", u"%2s", 64, +withA5},
      // More placeholders than arguments passed: nothing past them is read.
      {u"%s %s %s %s", u"A B %s %s", 64, +withAB},
      {u"%1s%2s%3s%4s%5s%6s%7s%8s%9s", u"AB%3s%4s%5s%6s%7s%8s%9s", 64, +withAB},
      // Capacity 5: pieces of 3 ("abc"), 4 ("A") no, the 4-character text
      // "defg" does not fit, the last piece of 1 still does.
      {u"abc%2sx", u"abcx", 5, +[](const char16_t* f, INT cap) {
         WCHAR out[64];
         fmt_FormatMessage(out, cap, f, u"A", u"defg");
         return std::u16string(out);
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.run(c.format, c.capacity)) << std::string(c.format, c.format + 1);
}

TEST(ModuleHelpers, FormatterPieceLimitAndSizeQuery) {
  // 19 placeholders at most; the rest of the format is literal text.
  std::u16string format;
  for (int i = 0; i < 21; ++i) format += u"%d";
  FmtPiece pieces[FMT_MAX_PIECES];
  INT args = 0;
  // Of the 21 placeholders 19 become pieces of their own. The last two stay together as one
  // literal, the four characters "%d%d", which makes 19 + 1 = 20 pieces.
  EXPECT_EQ(20, fmt_ParsePlaceholders(format.c_str(), pieces, &args));
  EXPECT_EQ(19, args);
  EXPECT_EQ(FMT_LITERAL, pieces[19].kind);
  EXPECT_EQ(4, pieces[19].length);

  // Ten arguments bound every number; capacity 0 only sizes.
  const FmtArg list[1] = {fmt_Arg(12345)};
  // The 12 is 5 digits, 5 characters for " and " and 2 for the %d that has no argument, so the
  // size does not count the terminator.
  EXPECT_EQ(12, fmt_FormatMessageV(nullptr, 0, u"%d and %d", list, 1));  // "12345 and %d"
  // Capacity 1 has room for the terminator alone. The x fill shows that it really is written, and
  // the length returned is 0.
  WCHAR out[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(0, fmt_FormatMessageV(out, 1, u"%d", list, 1));
  EXPECT_EQ(0, out[0]);
}

TEST(ModuleHelpers, FontSubstitution) {
  LPWSTR t1 = fsub_SetSubstitute(nullptr, u"A", u"B");
  ASSERT_NE(nullptr, t1);
  // The table is a run of face and substitute pairs, each string with its own zero, closed by one
  // more zero. fsub_TableLength counts that last zero too: 2 + 2 + 1 = 5.
  EXPECT_EQ(std::u16string(u"A\0B\0\0", 5), std::u16string(t1, fsub_TableLength(t1)));
  LPWSTR t2 = fsub_SetSubstitute(t1, u"Face", u"Other");
  // Setting a face that is already there replaces its substitute in place: the pair stays first
  // and keeps the spelling "A", although the call passes "a".
  LPWSTR t3 = fsub_SetSubstitute(t2, u"a", u"Cc");  // face names compare without case
  EXPECT_EQ(std::u16string(u"A\0Cc\0Face\0Other\0\0", 17), std::u16string(t3, fsub_TableLength(t3)));
  EXPECT_EQ(std::u16string(u"Other"), fsub_FindSubstitute(t3, u"FACE"));
  EXPECT_EQ(nullptr, fsub_FindSubstitute(t3, u"Missing"));
  // A null substitute removes the pair. For a face that is not in the table the result has the
  // same content as the input.
  LPWSTR t4 = fsub_SetSubstitute(t3, u"A", nullptr);
  EXPECT_EQ(std::u16string(u"Face\0Other\0\0", 12), std::u16string(t4, fsub_TableLength(t4)));
  LPWSTR t5 = fsub_SetSubstitute(t4, u"Missing", nullptr);
  EXPECT_EQ(std::u16string(t4, fsub_TableLength(t4)), std::u16string(t5, fsub_TableLength(t5)));
  // Every call returned a table of its own and left the one passed in valid, so all five have to
  // be freed.
  for (LPWSTR t : {t1, t2, t3, t4, t5}) sys_GlobalFreeSafe(t);
}

TEST(ModuleHelpers, ModuleDirectoryAndResourceFile) {
  sys_AttachModule(nullptr, nullptr);  // null module: the program's own path
  WCHAR dir[MAX_PATH];
  // The size is given in bytes: MAX_PATH is 260 characters of 2 bytes, so 520 is accepted and 518,
  // one character short, is refused.
  EXPECT_FALSE(sys_GetModuleDirectory(dir, 518));
  ASSERT_TRUE(sys_GetModuleDirectory(dir, 520));
  const std::u16string d(dir);
  ASSERT_FALSE(d.empty());
  // The directory ends in a backslash, so a file name can be appended directly.
  EXPECT_EQ(u'\\', d.back());
  // The resource file beside it: the strings the driver libraries ask for.
  ASSERT_NE(nullptr, res_GetModule());
  EXPECT_EQ(res_GetModule(), res_GetModule()) << "loaded once";
  const UINT asked[] = {1,   2,   4,   5,   6,   16,  17,  18,  265, 300, 301, 302,  305,  306,  389,  426,  700,
                        701, 703, 704, 705, 706, 707, 708, 709, 710, 711, 712, 713,  714,  715,  716,  724,  725,
                        1790, 1791, 1792, 1793, 1812, 4733, 5052, 5146, 5149, 5156, 5158, 5173, 5174, 9247};
  WCHAR text[512];
  for (UINT id : asked) EXPECT_GT(res_LoadString(id, text, 512), 0) << id;
  for (UINT id = 1770; id <= 1789; ++id) EXPECT_GT(res_LoadString(id, text, 512), 0) << "fax cover label " << id;
  for (UINT id = 1794; id <= 1811; ++id) EXPECT_GT(res_LoadString(id, text, 512), 0) << "built-in stamp " << id;
  ASSERT_EQ(4, res_LoadString(17, text, 512));
  EXPECT_EQ(std::u16string(u"1033"), std::u16string(text)) << "the texts' language";
  ASSERT_GT(res_LoadString(18, text, 512), 0);
  EXPECT_NE(std::u16string(u"0"), std::u16string(text)) << "emboldening on every system";
  // A cut string stays terminated; an id the file does not have is empty.
  WCHAR small[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(3, res_LoadString(1776, small, 4));
  EXPECT_EQ(std::u16string(u"To:"), std::u16string(small));
  // String 1776 is the three characters "To:". Four units hold it with its terminator, three leave
  // room for two characters, and the result is the number copied without the terminator.
  EXPECT_EQ(2, res_LoadString(1776, small, 3));
  EXPECT_EQ(std::u16string(u"To"), std::u16string(small));
  text[0] = u'x';
  EXPECT_EQ(0, res_LoadString(9999, text, 8));
  EXPECT_EQ(0, text[0]);
  sys_DetachModule();
  EXPECT_EQ(nullptr, res_GetModule()) << "detached: no resource file";
  EXPECT_EQ(0, res_LoadString(1, text, 8));
  EXPECT_EQ(0, text[0]);
  EXPECT_EQ(nullptr, sys_GetModuleHandle());
}

TEST(ModuleHelpers, ResourceMessagesTakeTheArgumentsTheirCallersPass) {
  sys_AttachModule(nullptr, nullptr);
  // Each message's placeholders are numbered 1 .. n, n the arguments given.
  const struct { UINT id; INT args; } cases[] = {
      {700, 3}, {701, 3}, {703, 2}, {704, 4}, {705, 4}, {706, 2}, {707, 2}, {708, 2}, {709, 4}, {710, 2},
      {711, 1}, {712, 1}, {713, 1}, {714, 1}, {715, 3}, {716, 3}, {724, 2}, {725, 3}, {4733, 2}, {9247, 2},
      {5174, 3}, {16, 0}, {265, 0}, {300, 0}, {301, 0}, {302, 0}, {305, 0}, {306, 0}, {389, 0}, {426, 0},
  };
  for (const auto& c : cases) {
    WCHAR text[1024];
    ASSERT_GT(res_LoadString(c.id, text, 1024), 0) << c.id;
    FmtPiece pieces[FMT_MAX_PIECES];
    INT placeholders = -1;
    const INT n = fmt_ParsePlaceholders(text, pieces, &placeholders);
    EXPECT_EQ(placeholders, c.args) << c.id;
    // Comparing counts alone would accept a message that uses one number twice and skips another,
    // so each number is ticked off. argNumber counts from 0 and must be below args before it may
    // index this vector; literal pieces are passed over.
    std::vector<bool> used(c.args, false);
    for (INT i = 0; i < n; ++i) {
      if (pieces[i].kind == FMT_LITERAL) continue;
      ASSERT_LT(pieces[i].argNumber, c.args) << c.id;
      used[pieces[i].argNumber] = true;
    }
    for (INT a = 0; a < c.args; ++a) EXPECT_TRUE(used[a]) << c.id << " argument " << a + 1;
  }
  // The custom paper names of the device capabilities: name (width x length mm).
  WCHAR format[128], out[64];
  ASSERT_GT(res_LoadString(5174, format, 128), 0);
  fmt_FormatMessage(out, 64, format, static_cast<LPCWSTR>(u"Card"), 100, 150);
  EXPECT_EQ(std::u16string(out), u"Card (100 x 150 mm)");
  sys_DetachModule();
}

TEST(ModuleHelpers, Utf8AndCodePageSizes) {
  const char16_t text[] = u"A\u00e9\u20ac\U0001F600";  // 1 + 2 + 3 + 4 bytes
  // The text takes 10 bytes and the terminator one more. A null buffer with capacity 0 asks for
  // the size; a capacity of 10, a null buffer with a nonzero capacity and a negative capacity all
  // give 0.
  EXPECT_EQ(11, sys_WideToUtf8(text, nullptr, 0));
  char out[16];
  EXPECT_EQ(0, sys_WideToUtf8(text, out, 10));
  EXPECT_EQ(0, sys_WideToUtf8(text, nullptr, 4));
  EXPECT_EQ(0, sys_WideToUtf8(text, out, -1));
  ASSERT_EQ(11, sys_WideToUtf8(text, out, 16));
  EXPECT_EQ(std::string("A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), std::string(out));

  // Code page 932: a double-byte character counts once; a lone lead byte
  // before the terminator ends the text.
  WCHAR wide[8];
  // The result counts characters without the terminator: "a" and one two-byte character make 2.
  // The opposite direction below does count it, so U+3042 needs 2 + 1 = 3 bytes.
  EXPECT_EQ(2, sys_MultiByteToWideCounted(932, wide, "a\x82\xa0", 8));
  EXPECT_EQ(1, sys_MultiByteToWideCounted(932, wide, "a\x82", 8));
  EXPECT_EQ(u'a', wide[0]);
  EXPECT_EQ(0, wide[1]);
  EXPECT_EQ(3, sys_WideToCodePageBytes(932, u"\u3042", nullptr, 0));
  EXPECT_EQ(CP_UTF8, sys_CheckCodePage(CP_UTF8));
  // A code page the system does not know is replaced by the current ANSI code page.
  EXPECT_EQ(GetACP(), sys_CheckCodePage(12345));
}

TEST(ModuleHelpers, SpoolerWrappers) {
  // The process id keeps printer and driver names apart when several test runs share one simulated
  // spooler.
  const std::u16string name = u"drvhelp-" + tavo::ToUtf16(std::to_string(getpid()));
  const std::u16string driver = name + u"-driver";
  ASSERT_TRUE(tavo_sim_AddPrinter(name.c_str(), u"LPT1:", driver.c_str()));
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.c_str(), &printer, nullptr));
  LPBYTE info = sys_GetPrinterInfo(printer, 2);
  ASSERT_NE(nullptr, info);
  // pPrinterName points into the block that info holds, so the name must be compared before the
  // block is freed.
  EXPECT_EQ(name, std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(info)->pPrinterName));
  sys_GlobalFreeSafe(info);
  EXPECT_EQ(nullptr, sys_GetPrinterInfo(printer, 77));        // no such level
  // This must run before the driver is added below: the same query first has to return null and
  // then, once the driver is installed, a block that the caller frees.
  EXPECT_EQ(nullptr, sys_GetPrinterDriverInfo(printer, 2));   // driver not installed
  TAVO_SIM_DRIVER d = {};
  d.name = driver.c_str();
  d.version = 3;
  ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
  LPBYTE drv = sys_GetPrinterDriverInfo(printer, 2);
  ASSERT_NE(nullptr, drv);
  EXPECT_EQ(driver, std::u16string(reinterpret_cast<DRIVER_INFO_2W*>(drv)->pName));
  sys_GlobalFreeSafe(drv);
  ClosePrinter(printer);
}

}  // namespace
