// Automatic colour from the drawing objects of a page, and the path of a
// registered form's file kept inside the driver's forms folder.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "driver/graphics/gd_Classify.h"
#include "driver/graphics/gd_FormFile.h"

namespace {

std::unique_ptr<DrvPDEV> OpenPage(INT colourMode, DWORD autoColour, INT detect, SHORT level) {
  auto pdev = std::make_unique<DrvPDEV>();
  pdev->layout.colourMode = colourMode;
  pdev->layout.autoColour = autoColour;
  pdev->layout.detectColour = detect;
  pdev->layout.detectLevel = level;
  pdev->sheet.jobFlags = JOB_BEGUN | JOB_FIRST_PAGE | JOB_PAGE_OPEN;
  sheet_ResetColourMode(pdev.get());
  clr_ResetDetection(pdev.get());
  return pdev;
}

TEST(AutoColour, TheFirstColourObjectMakesTheColourPageAndEndsClassification) {
  auto pdev = OpenPage(0, 0, 0, 0);
  DrvPDEV* p = pdev.get();
  ASSERT_EQ(clr_ClassifyColour(p, 0x646164), 0);
  EXPECT_EQ(p->sheet.objectVerdict, CLR_VERDICT_COLOUR) << "strict: (100, 97, 100) is not gray";
  EXPECT_EQ(p->sheet.colourWord, 2);
  ASSERT_EQ(clr_ClassifyColour(p, 0x808080), 0);
  EXPECT_EQ(p->sheet.objectVerdict, CLR_VERDICT_NONE) << "a decided page classifies nothing more";
  EXPECT_EQ(p->sheet.colourWord, 2);

  // With near gray allowed, (100, 103, 97) leaves the page undecided;
  // (200, 203, 197) does not.
  pdev = OpenPage(0, 1, 0, 0);
  p = pdev.get();
  const BYTE nearGray[3] = {97, 103, 100};
  ASSERT_EQ(clr_ClassifyPixels(p, nearGray, 1), 0);
  EXPECT_EQ(p->sheet.objectVerdict, CLR_VERDICT_NEAR_GRAY);
  EXPECT_EQ(p->sheet.colourWord, 0);
  const BYTE notNear[3] = {197, 203, 200};
  ASSERT_EQ(clr_ClassifyPixels(p, notNear, 1), 0);
  EXPECT_EQ(p->sheet.colourWord, 2);

  // An indexed image whose red entry no pixel uses is gray.
  pdev = OpenPage(0, 0, 0, 0);
  p = pdev.get();
  const BYTE palette[6] = {40, 40, 40, 0, 0, 255};
  const BYTE grayPixels[2] = {0x00, 0x00};
  ASSERT_EQ(clr_ClassifyIndexedImage(p, grayPixels, 9, 1, palette, 2, 1), 0);
  EXPECT_EQ(p->sheet.objectVerdict, CLR_VERDICT_GRAY);
  EXPECT_EQ(p->sheet.colourWord, 0);
  EXPECT_EQ(clr_ClassifyIndexedImage(p, grayPixels, 2, 1, palette, 2, 2), -1)
      << "a depth that cannot be classified fails the drawing call while the page is undecided";

  // A fixed colour mode decides the page before anything is drawn.
  pdev = OpenPage(1, 0, 0, 0);
  p = pdev.get();
  ASSERT_EQ(clr_ClassifyColour(p, 0x0000FF), 0);
  EXPECT_EQ(p->sheet.objectVerdict, CLR_VERDICT_NONE);
  EXPECT_EQ(p->sheet.colourWord, 1);
  INT v = 0;
  EXPECT_EQ(clr_ClassifyObject(nullptr, &p->sheet.detection, p, grayPixels, 1, 1, nullptr, 0, 4, 24), -1);
  EXPECT_EQ(clr_ClassifyObject(&v, &p->sheet.detection, p, nullptr, 1, 1, nullptr, 0, 4, 24), 0);
  EXPECT_EQ(v, CLR_VERDICT_NONE);
}

// An application drawing at its own origin (escape 4211) leaves every
// sheet to be decided by what it draws.
TEST(AutoColour, TheApplicationsOriginModeStartsEverySheetUndecided) {
  auto pdev = OpenPage(1, 0, 0, 0);
  DrvPDEV* p = pdev.get();
  EXPECT_EQ(p->sheet.colourWord, 1);
  p->appEscape.originMode = 1;
  p->appEscape.applied = 1;
  sheet_ResetColourMode(p);
  EXPECT_EQ(p->sheet.colourWord, 0);
  p->appEscape.applied = 0;
  sheet_ResetColourMode(p);
  EXPECT_EQ(p->sheet.colourWord, 1) << "taken back at the job's end";
}

TEST(AutoColour, DetectedColoursAreCountedAfterThePageIsDecided) {
  auto pdev = OpenPage(0, 0, 1, 3);
  DrvPDEV* p = pdev.get();
  ASSERT_TRUE(p->sheet.detection.active);
  // White does not count; the red decides the page and the set goes on.
  const BYTE pixels[12] = {255, 255, 255, 0, 0, 255, 0, 255, 0, 0, 0, 255};
  ASSERT_EQ(clr_ClassifyPixels(p, pixels, 4), 0);
  EXPECT_EQ(p->sheet.colourWord, 2);
  ASSERT_EQ(clr_ClassifyColour(p, 0x808080), 0);
  EXPECT_EQ(p->sheet.detection.count, 3);
  BYTE code = 0;
  cu_PageCode(&p->sheet.detection, 2, &code);
  EXPECT_EQ(code, 2 + 16 * 3);
  ASSERT_EQ(clr_ClassifyColour(p, 0x123456), 0);
  EXPECT_FALSE(p->sheet.detection.active) << "the fourth colour switches the set off";

  // Two half pages merge their sets; an overflowed one leaves no count.
  DrvColorUsage a, b;
  cu_Init(&a, 1, 5, 0);
  cu_Init(&b, 1, 5, 0);
  cu_Add(&a, 0x0000FF);
  cu_Add(&b, 0x0000FF);
  cu_Add(&b, 0x00FF00);
  ASSERT_EQ(cu_AddSet(&a, &b), 0);
  EXPECT_EQ(a.count, 2);
  b.active = 0;
  ASSERT_EQ(cu_AddSet(&a, &b), 0);
  EXPECT_FALSE(a.active);

  // One-bit rows take both palette entries; other depths are refused.
  DrvColorUsage set;
  cu_Init(&set, 1, 5, 1);
  const BYTE pal[6] = {255, 255, 255, 0, 0, 0};
  const BYTE bits[2] = {0x80, 0x00};
  ASSERT_EQ(cu_AddBitmap(&set, bits, 9, 1, 1, TRUE, pal, 2), 0);
  EXPECT_EQ(set.count, 2) << "white mode 1 counts white";
  EXPECT_EQ(cu_AddBitmap(&set, bits, 1, 1, 2, TRUE, pal, 2), -1);
  EXPECT_EQ(clr_ReuseVerdict(CLR_VERDICT_COLOUR, nullptr, 0, 0, 4, 24, TRUE), 1);
  EXPECT_EQ(clr_ReuseVerdict(CLR_VERDICT_NONE, pixels, 1, 1, 4, 24, TRUE), 2) << "white: strict gray";
  EXPECT_EQ(clr_ReuseVerdict(CLR_VERDICT_NONE, nullptr, 0, 0, 11, 8, TRUE), -1);
}

// Folders below the forms folder and plain names pass; anything that
// would leave it, or that the file system would read otherwise, is refused.
TEST(FormFile, PathsStayInsideTheFormsFolder) {
  WCHAR path[260], dir[260];
  ASSERT_EQ(form_CheckedPath(u"C:\\Forms\\", u"Office\\Letters\\", u"FORM1", path, dir), 0);
  EXPECT_EQ(std::u16string(path), u"C:\\Forms\\Office\\Letters\\FORM1.xfd");
  EXPECT_EQ(std::u16string(dir), u"C:\\Forms\\Office\\Letters\\");
  ASSERT_EQ(form_CheckedPath(u"C:\\Forms", u"a/b\u00A5c", u"F", path, dir), 0);
  EXPECT_EQ(std::u16string(path), u"C:\\Forms\\a\\b\\c\\F.xfd") << "slash and yen sign separate too";
  ASSERT_EQ(form_CheckedPath(u"C:\\Forms\\", u"", u"F", path, dir), 0);
  EXPECT_EQ(std::u16string(path), u"C:\\Forms\\F.xfd");

  const std::u16string longName(250, u'n');
  struct Case {
    const char16_t* folder;
    const char16_t* name;
    const char* why;
  };
  const Case refused[] = {
      {u"..", u"F", "steps out"},
      {u"a\\..\\..\\b", u"F", "steps out further down"},
      {u"a\\.\\b", u"F", "a dot component"},
      {u"C:\\Windows", u"F", "absolute with a drive"},
      {u"C:Windows", u"F", "drive-relative"},
      {u"\\Windows", u"F", "root of the drive"},
      {u"\\\\server\\share", u"F", "UNC"},
      {u"/etc", u"F", "slash root"},
      {u"a\\\\b", u"F", "empty component"},
      {u".. ", u"F", "trailing space the system drops"},
      {u"...", u"F", "trailing dots the system drops"},
      {u"a", u"..\\F", "name with a separator"},
      {u"a", u"x/y", "name with a slash"},
      {u"a", u"x\u00A5y", "name with a yen sign"},
      {u"a", u"..", "name steps out"},
      {u"a", u"", "empty name"},
      {u"a", u"F:x", "a stream or drive in the name"},
      {u"a", u"F*", "a wildcard"},
      {u"a\tb", u"F", "a control character"},
      {u"a", longName.c_str(), "too long for a path"},
  };
  for (const Case& c : refused)
    EXPECT_EQ(form_CheckedPath(u"C:\\Forms\\", c.folder, c.name, path, dir), -1) << c.why;
}

}  // namespace
