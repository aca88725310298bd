// The journal interpreter: a page recorded through the writers and replayed
// makes the same calls as the writers make directly; the block reader, the
// vints and the failures of cut-off or undefined commands.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_JournalInterpreter.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/tests/gd_fixture.h"
#include "driver/graphics/tests/recorder/ZbRecorder.h"
#include "platform/tavo_sim.h"
#include "platform/winload.h"

namespace {

// What the format says a stored page holds, read from the page's bytes on
// its own: stretches of command bytes, each ended by a record or the page.
struct JournalPage {
  // A page read to its end has one more stretch than records, since the bytes after the last
  // record count too, even when there are none.
  std::vector<std::string> stretches;
  // kinds[i] is the record that ended stretches[i].
  std::vector<SHORT> kinds;
};

// Alternates between reading command bytes and reading the record that stops them, until
// chn_NextRecord returns non-zero. A page that cannot be opened comes back with no stretches at
// all, which differs from an empty page with its one empty stretch.
JournalPage ReadPage(DrvChannel* c, WORD page) {
  JournalPage p;
  if (chn_OpenStoredPage(c, page) != 0) return p;
  for (;;) {
    std::string s;
    BYTE b[700];
    // A stretch longer than 700 bytes arrives in several blocks, which are joined here. Zero or a
    // negative count ends it.
    for (INT n; (n = chn_ReadBlock(c, sizeof b, b)) > 0;) s.append(reinterpret_cast<char*>(b), n);
    p.stretches.push_back(s);
    JnlRecordHeader h{};
    if (chn_NextRecord(c, &h) != 0) break;
    p.kinds.push_back(h.kind);
    std::vector<BYTE> data(h.length);
    if (h.length > 0 && chn_ReadRecordData(c, h.length, data.data()) != 0) break;
  }
  return p;
}

// Connects a channel to the recording library, so that a test can follow commands both ways. With
// no page open, the cmd_ writers reach the library at once; between chn_BeginPage and chn_EndPage
// they go into the journal, and jnl_Interpret makes the calls later. Calls() shows what arrived in
// either case.
struct InterpretTest : ::testing::Test {
  void SetUp() override {
    gd_test::OwnSystemRoot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    printer = gd_test::StartedPrinter(u"p");
    ASSERT_NE(printer, nullptr);
    c = chn_Create(nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(chn_OpenSpooler(c, printer), 0);
    // The job's blocks come from dcmp_Alloc, so they count in liveBlocks and TearDown's check
    // covers them too.
    c->job = static_cast<DcmpJobBlock*>(dcmp_Alloc(c, sizeof(DcmpJobBlock)));
    auto* t = static_cast<DcmpProcTable*>(dcmp_Alloc(c, sizeof(DcmpProcTable)));
    t->module = LoadLibraryA("zbreczd.dll");
    ASSERT_NE(t->module, nullptr);
    // The slots are filled by position from the name list and then called through the named
    // members of fn, so the order of kDcmpProcNames has to match the order of those members.
    for (int i = 0; i < DCMP_PROC_COUNT; ++i) t->slot[i] = GetProcAddress(t->module, kDcmpProcNames[i]);
    c->job->procs = t;
    c->job->output = static_cast<ZB_OutputDescriptor*>(dcmp_Alloc(c, sizeof(ZB_OutputDescriptor)));
    count = tavo_proc<ZBREC_CountFn>(t->module, "ZBREC_Count");
    line = tavo_proc<ZBREC_LineFn>(t->module, "ZBREC_Line");
    fail = tavo_proc<ZBREC_FailFn>(t->module, "ZBREC_Fail");
    tavo_proc<ZBREC_ClearFn>(t->module, "ZBREC_Clear")();
    // Static storage keeps the blocks valid after SetUp returns, while the handle made from them
    // is still in use.
    static ZB_InitBlock init{};
    static ZB_OutputDescriptor out{};
    static ZB_SinkSpecBlock sink{};
    static ZB_ResourceLibrary res{};
    c->job->handle = t->fn.initialize(&init, &out, &sink, nullptr, nullptr, &res);
    ASSERT_NE(c->job->handle, nullptr);
    // Moves seen past the call made by the initialization, so a test's first Calls() holds its own
    // calls alone.
    Calls();
    ASSERT_EQ(chn_BeginJournal(c, 0, 116, 2), 0);
  }
  void TearDown() override {
    chn_EndJournal(c);
    // The order matters: dcmp_Close comes before the count of live blocks is checked, and the
    // channel is destroyed last because the count is read from it.
    dcmp_Close(c);
    EXPECT_EQ(c->liveBlocks, 0) << "every block of the job went back";
    chn_Close(c);
    chn_Destroy(c);
    ClosePrinter(printer);
  }
  // Returns the lines recorded since the previous call and moves seen forward, so calling it also
  // discards them. The text up to the first space is cut off; a line without a space stays whole,
  // because npos + 1 is 0.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (int i = seen; i < count(); ++i) {
      char b[512];
      line(i, b, sizeof b);
      out.push_back(std::string(b).substr(std::string(b).find(' ') + 1));
    }
    seen = count();
    return out;
  }
  // Raw command bytes as page `page`, with a show-page record after them.
  void StorePage(WORD page, const std::string& bytes, bool record = true) {
    ASSERT_EQ(chn_BeginPage(c, page), 0);
    ASSERT_EQ(chn_Write(c, static_cast<DWORD>(bytes.size()), bytes.data()), static_cast<INT>(bytes.size()));
    // Without the record, the page ends right after the command bytes, so a reader runs into the
    // page end instead of a record.
    if (record) {
      ASSERT_EQ(chn_AddRecord(c, 1, 0, nullptr), 0);
    }
    ASSERT_EQ(chn_EndPage(c), 0);
  }
  // Interprets the first stretch of a page and ends the read whatever the result was. The -100
  // keeps a page that did not open apart from the interpreter's own results.
  INT Replay(WORD page) {
    if (chn_OpenStoredPage(c, page) != 0) return -100;
    const INT r = jnl_Interpret(c, sizeof block, block);
    jcur_EndRead(&c->cursor);
    return r;
  }
  HANDLE printer = nullptr;
  DrvChannel* c = nullptr;
  ZBREC_CountFn count = nullptr;
  ZBREC_LineFn line = nullptr;
  ZBREC_FailFn fail = nullptr;
  int seen = 0;
  // Smaller than the 3000 byte raster pattern, so replaying that command has to go beyond one
  // block.
  BYTE block[1024];
};

// Every written operation once, in the integer and the real form.
void DrawEverything(DrvChannel* c, const std::vector<BYTE>& pattern) {
  const FLOAT axis[6] = {1, 0, 0, 1, 10, 20};
  cmd_SetAxis(c, axis);
  cmd_SetRectClip(c, -5, 6, 700, 800);
  cmd_SetRectClipR(c, 1.75f, 2.5f, 300.9f, 400.1f);
  cmd_ClipPath(c);
  cmd_InitClip(c);
  cmd_SetLineWidth(c, 3);
  cmd_SetLineWidthR(c, 2.5f);
  cmd_SetLineCap(c, 2);
  cmd_SetLineJoin(c, 1);
  cmd_SetMiterLimit(c, 0xF6);
  cmd_SetMiterLimitR(c, 4.5f);
  const WORD dashes[3] = {4, 2, 1};
  cmd_SetLineType(c, 6, 1, 3, dashes);
  const FLOAT rdashes[2] = {1.5f, 0.5f};
  cmd_SetLineTypeR(c, 6, 0.25f, 2, rdashes);
  cmd_SetLineType(c, 2, 0, 0, dashes);
  cmd_AdjustStroke(c, 1);
  cmd_SetFillMode(c, 2);
  cmd_SetDrawMode(c, 3);
  cmd_SetRopMode(c, 1, 0xCC);
  cmd_SetSolidColor(c, 2, 4, 0x102030);
  cmd_SetSolidColor(c, 2, 3, 0x77);
  cmd_SetBackground(c, 2, 4, 1, 0x405060);
  cmd_SetHatchPattern(c, 1, 2, 2, 4, 0xABCDEF, 0x13);
  cmd_SetHatchPatternR(c, 1.9f, 2.2f, 2, 3, 0x44, 0x02);
  // Ten pixels at one bit each need two bytes a row, so three rows make these six bytes.
  const BYTE rows[6] = {0xFF, 0xC0, 0x00, 0x00, 0xAA, 0x80};
  cmd_SetMaskPattern(c, 3, 4, 2, 4, 0x010203, 10, 3, rows);
  cmd_SetMaskPatternR(c, 3.5f, 4.5f, 2, 3, 0x09, 10, 3, rows);
  cmd_SetRasterPattern(c, 0, 0, 2, 4, 8, 1000, 1, 0, static_cast<DWORD>(pattern.size()), pattern.data());
  cmd_InitPath(c);
  cmd_MovePoint(c, -7, 8);
  cmd_MovePointR(c, 7.25f, -8.5f);
  const SHORT pts[4] = {1, 2, -3, 4};
  cmd_AddLinePath(c, 2, pts);
  const FLOAT rpts[4] = {1.5f, 2.5f, 3.5f, 4.5f};
  cmd_AddLinePathR(c, 2, rpts);
  const FLOAT bez[6] = {1, 2, 3, 4, 5, 6};
  cmd_AddBezierPath(c, 1, bez);
  cmd_ClosePath(c);
  cmd_DrawPath(c);
  cmd_DrawRect(c, 1, 2, 3, 4);
  cmd_DrawRectR(c, 1.5f, 2.5f, 3.5f, 4.5f);
  const FLOAT arc[6] = {10, 20, 5, 6, 0, 90};
  cmd_DrawEllipseArc(c, arc);
  cmd_SetPatternResolution(c, 1, 300);
  cmd_SetGraphicsMode(c, 1, 0);
  DrvMaskHeader m{};
  m.width = m.height = 8;
  m.a = m.d = 1;
  // 8 by 8 bits are 8 bytes, the amount the cmd_ImageData after the mask header delivers.
  m.maskSize = 8;
  cmd_DrawImageMask(c, &m);
  const BYTE maskBits[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  cmd_ImageData(c, maskBits, 8);
  DrvImageHeader i{};
  i.a = i.d = 1;
  i.width = i.height = 4;
  i.mask = 1;
  i.image = 2;
  i.colorSpace = 8;
  i.colorDepth = 1;
  i.paletteEntries = 2;
  // Two palette entries of three bytes each.
  i.paletteByteSize = 6;
  const BYTE palette[6] = {0, 0, 0, 255, 255, 255};
  i.palette = palette;
  // The four announced bytes arrive in two cmd_ImageData calls of two, so the data of one image
  // may be split over several commands.
  i.imageSize = 4;
  cmd_DrawImage(c, &i);
  const BYTE imageRows[4] = {0x10, 0x20, 0x30, 0x40};
  cmd_ImageData(c, imageRows, 2);
  cmd_ImageData(c, imageRows + 2, 2);
  // Bytes 4 to 7 hold the total size, low byte first: 12, the length of the whole array.
  BYTE glyph[12] = {1, 2, 3, 4, 12, 0, 0, 0, 9, 9, 9, 9};
  cmd_DrawDataFont(c, 5.0f, 6.0f, 42, glyph);
  cmd_ShowPage(c);
  cmd_EndPage(c);
}

TEST_F(InterpretTest, AReplayedPageMakesTheCallsOfTheDirectOne) {
  std::vector<BYTE> pattern(3000);
  for (size_t k = 0; k < pattern.size(); ++k) pattern[k] = static_cast<BYTE>(k * 7);
  // No page is open yet, so these calls go straight to the library and give the reference for the
  // replay.
  DrawEverything(c, pattern);
  const std::vector<std::string> direct = Calls();
  // Guards the comparison below, which two empty lists would also pass.
  ASSERT_GT(direct.size(), 40u);

  ASSERT_EQ(chn_BeginPage(c, 0), 0);
  DrawEverything(c, pattern);
  ASSERT_EQ(chn_AddRecord(c, 3, 0, nullptr), 0);
  ASSERT_EQ(chn_EndPage(c), 0);
  EXPECT_TRUE(Calls().empty()) << "recording calls nothing";
  const JournalPage read = ReadPage(c, 0);
  // The commands before the record, and the empty stretch between the record and the page end.
  ASSERT_EQ(read.stretches.size(), 2u);
  EXPECT_EQ(read.kinds, std::vector<SHORT>{3});
  EXPECT_EQ(read.stretches[0].substr(0, 2), "Aa");
  EXPECT_TRUE(read.stretches[1].empty());
  EXPECT_NE(read.stretches[0].find("AP"), std::string::npos);

  // The job and its tables are already allocated, so the replay is measured against this count and
  // not against zero.
  const INT live = c->liveBlocks;
  ASSERT_EQ(chn_OpenStoredPage(c, 0), 0);
  ASSERT_EQ(jnl_Interpret(c, sizeof block, block), 0) << dcmp_LastDiagnostic();
  EXPECT_EQ(Calls(), direct);
  EXPECT_EQ(c->liveBlocks, live) << "the handlers free what they took";
  JnlRecordHeader h{};
  ASSERT_EQ(chn_NextRecord(c, &h), 0) << "the interpreter stops at the record";
  EXPECT_EQ(h.kind, 3);
  EXPECT_EQ(jnl_Interpret(c, sizeof block, block), 0) << "an empty stretch";
  EXPECT_TRUE(Calls().empty());
  // This 3 is the return value that reports the page end; the 3 checked above was the kind of the
  // record.
  EXPECT_EQ(chn_NextRecord(c, &h), 3) << "the page end";
}

TEST_F(InterpretTest, StretchesThatEndEarlyAndUndefinedOpcodes) {
  struct Case {
    std::string bytes;
    INT result;
    std::vector<std::string> calls;
  };
  // Explicit lengths keep the zero bytes, at which a plain literal would be cut. Zeros between
  // commands are passed over. A stretch that ends after the first byte of an opcode returns 0, one
  // that ends inside the operands returns -3, and the calls made before that point stand: BAAE
  // still gives ZB_InitPath.
  const std::vector<Case> cases = {
      {"", 0, {}},
      {std::string("\0BA\0\0BD", 7), 0, {"ZB_InitPath", "ZB_DrawPath"}},
      {"BAA", 0, {"ZB_InitPath"}},
      {std::string("BAAE", 4), -3, {"ZB_InitPath"}},
      {"AZ", -3, {}},
      {"GA", -3, {}},
      {std::string("CG\0\1\0\2\0\3", 8), -3, {}},
      {"AQ", -4, {}},
      {"B0", -4, {}},
      {std::string("C,\0\3\1\2\3\4", 8), 0, {}},
  };
  WORD page = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.bytes));
    StorePage(page, k.bytes);
    EXPECT_EQ(Replay(page), k.result);
    EXPECT_EQ(Calls(), k.calls);
    ++page;
  }
  EXPECT_STREQ(dcmp_LastDiagnostic(), "BC Command");
  // A call the library fails is the operation's failure.
  StorePage(page, "BDBA");
  // The failure is armed by name before the replay, and ZB_DrawPath is the first call of this
  // page.
  fail("ZB_DrawPath");
  EXPECT_EQ(Replay(page), -4);
}

TEST_F(InterpretTest, VintsAndBlocksAcrossTheirEdges) {
  // In the first byte 0x80 says that another byte follows, 0x40 is the sign and the low six bits
  // are the value; the next byte adds seven bits below them. So 41 is -1, 81 00 is 1 * 128 + 0 =
  // 128, and C0 05 is -5. The 3F is left over for the failing read.
  StorePage(0, std::string("\x41\x81\x00\xC0\x05\x3F", 6), false);
  ASSERT_EQ(chn_OpenStoredPage(c, 0), 0);
  BYTE small[2];
  // The reader starts with nothing unread in its block, so the first read fetches from the
  // channel. Blocks of two split the bytes as 41 81, 00 C0, 05 3F, which puts both two-byte vints
  // across an edge.
  JnlReader r{small, 2, 2, c, 2, 0};
  LONG v = 0;
  EXPECT_EQ(jnl_ReadVarInt(&r, &v), 1);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(jnl_ReadVarInt(&r, &v), 2) << "across a block edge";
  EXPECT_EQ(v, 128);
  EXPECT_EQ(jnl_ReadVarInt(&r, &v), 2);
  EXPECT_EQ(v, -5);
  WORD w;
  EXPECT_EQ(jnl_ReadU16(&r, &w), -1) << "one byte left";
  // The call itself returns -1; the reason stays in the reader's error field.
  EXPECT_EQ(r.error, -2);
  jcur_EndRead(&c->cursor);

  // Bytes longer than the block go straight into their destination.
  std::string big(2500, 0);
  // Each byte is its own offset modulo 256, so data taken from a wrong place shows in the
  // comparison.
  for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<char>(k);
  StorePage(1, big, false);
  ASSERT_EQ(chn_OpenStoredPage(c, 1), 0);
  BYTE buf[16];
  JnlReader r2{buf, 16, 16, c, 16, 0};
  BYTE b;
  ASSERT_EQ(jnl_ReadU8(&r2, &b), 0);
  std::string got(2000, 0);
  ASSERT_EQ(jnl_ReadBytes(&r2, got.data(), 2000), 0);
  EXPECT_EQ(got, big.substr(1, 2000));
  ASSERT_EQ(jnl_ReadU8(&r2, &b), 0) << "the next read refills";
  // One byte and then 2000 were taken, so this is offset 2001, stored as 2001 - 7 * 256 = 209.
  EXPECT_EQ(b, static_cast<BYTE>(2001));
  std::string rest(600, 0);
  // After 2002 of the 2500 bytes only 498 are left, fewer than the 600 asked for.
  EXPECT_EQ(jnl_ReadBytes(&r2, rest.data(), 600), -1);
  EXPECT_EQ(r2.error, -2);
}

// Writes the low `bytes` bytes of v, highest first, so BigEndian(42, 4) is 00 00 00 2A.
std::string BigEndian(DWORD v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
  return s;
}
// Copies the bits of the float instead of converting its value: 1.0f becomes 3F 80 00 00.
std::string Float(FLOAT f) {
  DWORD bits;
  std::memcpy(&bits, &f, 4);
  return BigEndian(bits, 4);
}

// Records whose sizes claim more than the stretch holds. The next
// allocation is armed to fail: a handler that took a block of the claimed
// size first would report the library's failure (-4); cut-off data is -3.
TEST_F(InterpretTest, SizesTheStretchCannotHoldAreRefusedBeforeAnythingIsTaken) {
  const std::string point(4, '\0'), tail(10, 'x');
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string glyphHead = "\1\2\3\4" + std::string("\xFF\xFF\xFF\x00", 4);  // total 0xFFFFFF, little-endian
  // Ten bytes of tail follow each head, far less than it claims. Read as signed 32-bit numbers,
  // 0xF0000000 is negative while 0x7FFFFFF0 is a large positive value, so a size check has to hold
  // for both.
  const Case cases[] = {
      {"raster pattern", "AP" + point + std::string("\2\3\x08\x03\xE8\x00\x01\x01", 8) + BigEndian(0xF0000000u, 4) + tail},
      {"mask pattern", "AO" + point + std::string("\2\3\x11\1\xFF\xFF\xFF\xFF", 8) + tail},
      {"image mask", "Cp" + Float(1) + Float(2) + std::string("\0\x08\0\x08\1", 5) + std::string(24, '\0') +
                         BigEndian(0x7FFFFFF0u, 4) + tail},
      {"image", "Cq" + std::string(32, '\0') + std::string("\0\x04\0\x04\0\2\4\0\x08\0", 10) +
                    BigEndian(0x7FFFFFF0u, 4) + tail},
      {"data font", "DE" + Float(5) + Float(6) + BigEndian(42, 4) + glyphHead + tail},
  };
  WORD page = 0;
  for (const Case& k : cases) {
    StorePage(page, k.bytes);
    ASSERT_EQ(chn_OpenStoredPage(c, page), 0);
    // Armed after the page is stored and opened, so that an allocation made by those steps does
    // not use up the failure. The check that follows is an EXPECT, which lets the test go on to
    // disarm it.
    tavo_sim_FailAllocAfter(1);
    EXPECT_EQ(jnl_Interpret(c, sizeof block, block), -3) << k.name;
    tavo_sim_FailAllocAfter(0);
    jcur_EndRead(&c->cursor);
    EXPECT_TRUE(Calls().empty()) << k.name;
    ++page;
  }
  // What the stretch does hold is still taken.
  StorePage(page, "AP" + point + std::string("\2\3\x08\0\2\0\1\1", 8) + BigEndian(3, 4) + "abc");
  EXPECT_EQ(Replay(page), 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{"ZB_SetRasterPattern 2 3 2x1 3"});
}

// Stored real coordinates beyond the integer the library takes stand at
// its ends; NaN stands at 0.
TEST_F(InterpretTest, RealCoordinatesOutOfRangeStandAtTheEnds) {
  // Converting a float outside the range of the integer type, or NaN, is undefined in C++, so the
  // bounds have to be tested before the cast. The last value is in range and loses its fraction:
  // 100.75 becomes 100.
  StorePage(0, "Ab" + Float(1.57e11f) + Float(-2.1e32f) + Float(std::nanf("")) + Float(100.75f));
  EXPECT_EQ(Replay(0), 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{"ZB_SetRectangleClip 1 2147483647 -2147483648 0 100"});
}

// A record's data is read within its page: the bytes after a page's last
// record are the next page's, and a read that reaches them fails.
TEST_F(InterpretTest, RecordDataEndsWithItsPage) {
  // Both pages are written before either is read, so that page 0 has the bytes of page 1 behind
  // it.
  for (WORD page = 0; page < 2; ++page) {
    ASSERT_EQ(chn_BeginPage(c, page), 0);
    ASSERT_EQ(chn_Write(c, 2, page == 0 ? "ab" : "cd"), 2);
    ASSERT_EQ(chn_AddRecord(c, 5, 4, page == 0 ? "WXYZ" : "PQRS"), 0);
    ASSERT_EQ(chn_EndPage(c), 0);
  }
  for (WORD page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    ASSERT_EQ(chn_OpenStoredPage(c, page), 0);
    BYTE b[8] = {};
    // Asks for eight bytes and gets two, because a block stops at the record.
    ASSERT_EQ(chn_ReadBlock(c, sizeof b, b), 2);
    JnlRecordHeader h{};
    ASSERT_EQ(chn_NextRecord(c, &h), 0);
    ASSERT_EQ(h.length, 4);
    EXPECT_EQ(chn_ReadRecordData(c, 5, b), -1) << "one byte past the page's end";
    EXPECT_EQ(chn_ReadRecordData(c, 8, b), -1);
    // The two refused reads took nothing: the four bytes are still there from their start.
    ASSERT_EQ(chn_ReadRecordData(c, 4, b), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), page == 0 ? "WXYZ" : "PQRS");
    EXPECT_EQ(chn_ReadRecordData(c, 1, b), -1) << "nothing is left of the page";
    jcur_EndRead(&c->cursor);
  }
}

}  // namespace
