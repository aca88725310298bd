// The resource file as the driver loads it: by its file name beside the
// driver, its strings by id and its glyph set of character set 128.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "outside/resfile/RF_TestResources.h"
#include "platform/winddi.h"
#include "outside/resfile/RF_TestResources.h"
#include "platform/winload.h"

namespace {

using LoadStringFn = INT (*)(UINT, LPWSTR, INT);
using FindFn = const void* (*)(INT, INT, ULONG*);

// Checks the string export and the glyph set of the loaded resource module. SetUp loads the module
// and resolves its two exports into typed pointers, and a failed assertion there keeps the test
// body from running, so the bodies call load and find unchecked. The string tests vary the buffer
// and its capacity; the glyph test copies header, runs and handles out of the raw bytes and
// rebuilds a character-to-code map from them.
struct ResFile : ::testing::Test {
  void SetUp() override {
    module = LoadLibraryExW(u"C:\\Program Files\\Tavo\\tavoir.tvr", nullptr, 0);
    ASSERT_NE(module, nullptr);
    load = tavo_proc<LoadStringFn>(module, "TavoResLoadStringW");
    find = tavo_proc<FindFn>(module, "TavoResFindResource");
    ASSERT_NE(load, nullptr);
    ASSERT_NE(find, nullptr);
  }
  void TearDown() override {
    // Runs after a failed SetUp too, so module can still be null here.
    if (module != nullptr) FreeLibrary(module);
  }
  HMODULE module = nullptr;
  LoadStringFn load = nullptr;
  FindFn find = nullptr;
};

TEST_F(ResFile, StringsAreCopiedCutAndTerminated) {
  WCHAR b[64];
  ASSERT_EQ(load(1776, b, 64), 3);
  EXPECT_EQ(std::u16string(b), u"To:");
  EXPECT_EQ(load(1776, nullptr, 0), 3) << "capacity 0 asks for the length";
  // Filled without a terminator, so the comparison with "To" holds only if load itself writes the
  // 0 into small[2]: capacity 3 is two characters plus terminator.
  WCHAR small[3] = {u'x', u'x', u'x'};
  EXPECT_EQ(load(1776, small, 3), 2);
  EXPECT_EQ(std::u16string(small), u"To");
  b[0] = u'x';
  EXPECT_EQ(load(9999, b, 64), 0) << "no string 9999";
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(load(1776, b, -1), 0);
  EXPECT_EQ(load(1776, nullptr, 4), 0);
  // Capacity 1 has room for the terminator alone, hence zero characters copied.
  EXPECT_EQ(load(1776, b, 1), 0);
  EXPECT_EQ(b[0], 0);
}

// The strings of the resource scripts' string tables come through the same
// export as the table's.
TEST_F(ResFile, StringTablesOfTheScriptsAnswerToo) {
  WCHAR b[64];
  ASSERT_EQ(load(RF_IDS_TEST_TITLE, b, 64), 17);
  EXPECT_EQ(std::u16string(b), u"Window layer test");
  EXPECT_EQ(load(RF_IDS_TEST_TITLE, nullptr, 0), 17);
  WCHAR small[4];
  EXPECT_EQ(load(RF_IDS_TEST_TITLE, small, 4), 3);
  EXPECT_EQ(std::u16string(small), u"Win");
}

TEST_F(ResFile, TheGlyphSetOfCharacterSet128MapsCharactersToTheirShiftJisCodes) {
  ULONG size = 0;
  EXPECT_EQ(find(6, 261, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(find(5, 260, &size), nullptr);
  const auto* raw = static_cast<const BYTE*>(find(6, 260, &size));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw, find(6, 260, &size)) << "the same bytes every time";
  FD_GLYPHSET head;
  ASSERT_GE(size, offsetof(FD_GLYPHSET, awcrun));
  // Only the fixed part before awcrun is copied; memcpy also spares raw any alignment requirement.
  std::memcpy(&head, raw, offsetof(FD_GLYPHSET, awcrun));
  EXPECT_EQ(head.cjThis, size);
  const size_t runsEnd = offsetof(FD_GLYPHSET, awcrun) + head.cRuns * sizeof(WCRUN);
  ASSERT_LE(runsEnd, size);

  // Walk the runs as the driver's reader does: handles behind the run table.
  std::u16string chars;
  std::basic_string<HGLYPH> codes;
  // The handle arrays lie packed in run order, so a run's handles are found only by adding up the
  // sizes of those before it; phg is null and gives no position.
  size_t at = runsEnd;
  ULONG glyphs = 0;
  for (ULONG r = 0; r < head.cRuns; ++r) {
    WCRUN run;
    std::memcpy(&run, raw + offsetof(FD_GLYPHSET, awcrun) + r * sizeof(WCRUN), sizeof run);
    EXPECT_EQ(run.phg, nullptr);
    ASSERT_LE(at + run.cGlyphs * sizeof(HGLYPH), size);
    if (!chars.empty()) {
      ASSERT_GT(run.wcLow, chars.back()) << "runs in character order, apart";
    }
    for (USHORT i = 0; i < run.cGlyphs; ++i) {
      HGLYPH hg;
      std::memcpy(&hg, raw + at + i * sizeof(HGLYPH), sizeof hg);
      // chars and codes grow in step: the index of a character in one is the index of its handle
      // in the other, which the lookup below relies on.
      chars.push_back(static_cast<char16_t>(run.wcLow + i));
      codes.push_back(hg);
    }
    at += run.cGlyphs * sizeof(HGLYPH);
    glyphs += run.cGlyphs;
  }
  EXPECT_EQ(at, size) << "nothing behind the last run's handles";
  EXPECT_EQ(glyphs, head.cGlyphsSupported);
  EXPECT_EQ(chars.front(), 0);
  EXPECT_EQ(chars.back(), 0xFFE5) << "the full-width yen sign is the last character";
  EXPECT_GT(glyphs, 256u) << "double-byte characters as well";
  auto code = [&](char16_t c) -> long {
    const size_t i = chars.find(c);
    return i == std::u16string::npos ? -1 : static_cast<long>(codes[i]);
  };
  EXPECT_EQ(code(u'A'), 0x41);
  EXPECT_EQ(code(u'\uFF61'), 0xA1) << "half-width katakana: one byte";
  EXPECT_EQ(code(u'\uFF65'), 0xA5) << "the default character";
  EXPECT_EQ(code(u'\u3042'), 0x82A0);
  EXPECT_EQ(code(u'\u3000'), 0x8140);
  EXPECT_EQ(code(u'\u00E9'), -1) << "not in code page 932";
}

}  // namespace
