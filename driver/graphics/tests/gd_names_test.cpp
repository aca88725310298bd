// The file names the driver makes of driver string 12: the rendering
// library ("?S" -> "zd") and the output library the library writes through
// (the last '?' -> 'I').
#include <string>

#include <gtest/gtest.h>

#include "driver/graphics/gd_Render.h"

namespace {

std::u16string lib(std::u16string s) {
  dcmp_LibraryName(s.data());
  return s;
}
std::u16string out(std::u16string s) {
  dcmp_OutputLibraryName(s.data());
  return s;
}

TEST(LibraryNames, QuestionMarksBecomeTheLibrariesNames) {
  EXPECT_EQ(lib(u"C:\\d\\tavo?S.dll"), u"C:\\d\\tavozd.dll");
  EXPECT_EQ(lib(u"C:\\d\\tavo?s.dll"), u"C:\\d\\tavozd.dll");
  EXPECT_EQ(lib(u"C:\\d\\tavo?X.dll"), u"C:\\d\\tavo?X.dll");
  EXPECT_EQ(lib(u"C:\\d\\tavo.dll"), u"C:\\d\\tavo.dll");
  EXPECT_EQ(lib(u"?S"), u"?S") << "index 0 is never looked at";
  EXPECT_EQ(out(u"C:\\d\\tavo?S.dll"), u"C:\\d\\tavoIS.dll");
  EXPECT_EQ(out(u"C:\\d\\tavo?X.dll"), u"C:\\d\\tavoIX.dll");
  EXPECT_EQ(rc_RoundDiv(2100, 600, 254), 4961);
  EXPECT_EQ(rc_RoundDiv(2970, 600, 254), 7016);
  EXPECT_EQ(rc_RoundDiv(3048, 600, 254), 7200);
  EXPECT_EQ(rc_RoundDiv(9000, 600, 254), 21260);
}

TEST(ClassCodes, EachBitGivesItsCode) {
  EXPECT_EQ(dcmp_ClassCode(0x10000), 253);
  EXPECT_EQ(dcmp_ClassCode(0x200), 254);
  EXPECT_EQ(dcmp_ClassCode(0x4), 255);
  EXPECT_EQ(dcmp_ClassCode(0x100000), 1);
  EXPECT_EQ(dcmp_ClassCode(0x2000), 2);
  EXPECT_EQ(dcmp_ClassCode(0x40), 3);
  EXPECT_EQ(dcmp_ClassCode(0x3), 0);
}

}  // namespace
