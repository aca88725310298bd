// The command writers' direct calls, through a rendering job bound to the
// recording stand-in of the library: argument forms as the library takes
// them, images whose data come in pieces, and the journal bytes of the
// same operations.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/tests/gd_fixture.h"
#include "driver/graphics/tests/recorder/ZbRecorder.h"
#include "platform/winload.h"

namespace {

// Each test calls cmd_ writers on a channel and compares the log that the loaded recorder module
// keeps of the library calls they caused. SetUp opens the channel on a started printer and builds
// the job block by hand: procedure table first, then the output descriptor, then the handle that
// initialize returns. Calls() hands out only the log lines added since it was last asked, so the
// checks in a test depend on their order. The journal test switches the same channel to recording
// and reads the page bytes back instead; the Hypot test needs no channel.
struct CallsTest : ::testing::Test {
  void SetUp() override {
    gd_test::OwnSystemRoot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    printer = gd_test::StartedPrinter(u"p");
    ASSERT_NE(printer, nullptr);
    c = chn_Create(nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(chn_OpenSpooler(c, printer), 0);
    c->job = static_cast<DcmpJobBlock*>(dcmp_Alloc(c, sizeof(DcmpJobBlock)));
    auto* t = static_cast<DcmpProcTable*>(dcmp_Alloc(c, sizeof(DcmpProcTable)));
    t->module = LoadLibraryA("zbreczd.dll");
    ASSERT_NE(t->module, nullptr);
    // The table is filled by index and then called through the named members of fn, so the order
    // of kDcmpProcNames has to match the order of those members.
    for (int i = 0; i < DCMP_PROC_COUNT; ++i) {
      t->slot[i] = GetProcAddress(t->module, kDcmpProcNames[i]);
      ASSERT_NE(t->slot[i], nullptr) << kDcmpProcNames[i];
    }
    c->job->procs = t;
    c->job->output = static_cast<ZB_OutputDescriptor*>(dcmp_Alloc(c, sizeof(ZB_OutputDescriptor)));
    count = tavo_proc<ZBREC_CountFn>(t->module, "ZBREC_Count");
    line = tavo_proc<ZBREC_LineFn>(t->module, "ZBREC_Line");
    tavo_proc<ZBREC_ClearFn>(t->module, "ZBREC_Clear")();
    // Static, so the blocks handed to initialize stay valid after SetUp returns.
    static ZB_InitBlock init{};
    static ZB_OutputDescriptor out{};
    static ZB_SinkSpecBlock sink{};
    static ZB_ResourceLibrary res{};
    c->job->handle = t->fn.initialize(&init, &out, &sink, nullptr, nullptr, &res);
    ASSERT_NE(c->job->handle, nullptr);
  }
  void TearDown() override {
    // The job is closed while the channel still exists, because its blocks are counted in
    // c->liveBlocks; the channel can be destroyed only after that count is read.
    dcmp_Close(c);
    EXPECT_EQ(c->liveBlocks, 0) << "every block of the job went back";
    chn_Close(c);
    chn_Destroy(c);
    ClosePrinter(printer);
  }
  // The calls since the last look, without job numbers.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (int i = seen; i < count(); ++i) {
      char b[512];
      line(i, b, sizeof b);
      // Cuts through the first space, so "1 ZB_AddLinePath 2" becomes "ZB_AddLinePath 2". A line
      // without a space stays whole, as npos + 1 wraps to 0.
      out.push_back(std::string(b).substr(std::string(b).find(' ') + 1));
    }
    seen = count();
    return out;
  }
  HANDLE printer = nullptr;
  DrvChannel* c = nullptr;
  ZBREC_CountFn count = nullptr;
  ZBREC_LineFn line = nullptr;
  int seen = 1;  // after ZB_Initialize
};

TEST_F(CallsTest, IntegerArgumentsReachTheLibraryAsItTakesThem) {
  const WORD dashes[3] = {4, 2, 1};
  // The writer takes the offset before the dash count; the log shows them the other way round, as
  // 3 and then offset=1.
  ASSERT_EQ(cmd_SetLineType(c, 6, 1, 3, dashes), 0);
  ASSERT_EQ(cmd_AddBezierPath(c, 0, nullptr), 0);
  EXPECT_EQ(cmd_SetSolidColor(c, 2, 5, 0), -1);
  const SHORT pts[4] = {1, 2, 3, 4};
  ASSERT_EQ(cmd_AddLinePath(c, 2, pts), 0);
  ASSERT_EQ(cmd_SetRectClip(c, 1, 2, 3, 4), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ZB_SetLineType 6 3 offset=1 dashes=4,2,1",
                                               "ZB_AddLinePath 2",
                                               "ZB_SetRectangleClip 1 1 2 3 4"}))
      << "a Bezier path without segments and a colour space 5 call nothing";
}

TEST_F(CallsTest, ImageDataInPiecesCallTheLibraryOnceComplete) {
  DrvImageHeader h{};
  h.a = h.d = 1;
  h.width = 4;
  h.height = 4;
  h.mask = 2;
  // The announced data are 16 mask bytes plus 48 image bytes, 64 in all.
  h.maskSize = 16;
  h.image = 2;
  h.colorSpace = 4;
  h.imageSize = 48;
  ASSERT_EQ(cmd_DrawImage(c, &h), 0);
  std::vector<BYTE> data(64, 7);
  ASSERT_EQ(cmd_ImageData(c, data.data(), 10), 0);
  ASSERT_EQ(cmd_ImageData(c, data.data() + 10, 30), 0);
  EXPECT_TRUE(Calls().empty());
  // 10 + 30 + 24 = 64 completes the image, and only now is the call made.
  ASSERT_EQ(cmd_ImageData(c, data.data() + 40, 24), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ZB_DrawImage 0 0 4x4 scale=1,1 mask=1 space=4 depth=0 palette=0 "
                                               "bytes=48 first=7,7,7"}));
  EXPECT_EQ(cmd_ImageData(c, data.data(), 1), -1) << "no image is waiting for more";
  // A mask without data goes at once.
  DrvMaskHeader m{};
  m.width = m.height = 8;
  ASSERT_EQ(cmd_DrawImageMask(c, &m), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ZB_DrawImageMask 0 0 8x8 scale=0,0 polarity=0 bytes=0"}));
  // Too much data drops the image.
  ASSERT_EQ(cmd_DrawImage(c, &h), 0);
  // One byte over the announced 64. The refusal also ends the wait, so the next cmd_DrawImage
  // starts afresh.
  EXPECT_EQ(cmd_ImageData(c, data.data(), 65), -1);
  EXPECT_TRUE(Calls().empty());
  // Data that come whole go from the caller's bytes, the mask split off their front.
  ASSERT_EQ(cmd_DrawImage(c, &h), 0);
  std::vector<BYTE> whole(64, 9);
  // Mask bytes are 1 and image bytes 9, so first=9,9,9 proves that the image begins at offset 16.
  // The uniform 7s above could not show that.
  std::fill_n(whole.begin(), 16, BYTE{1});
  ASSERT_EQ(cmd_ImageData(c, whole.data(), 64), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ZB_DrawImage 0 0 4x4 scale=1,1 mask=1 space=4 depth=0 palette=0 "
                                               "bytes=48 first=9,9,9"}));
}

TEST_F(CallsTest, JobStartFailingSkipsTheSmoothingMode) {
  // The failure hits one call only: the second cmd_StartJob succeeds without any reset.
  tavo_proc<ZBREC_FailFn>(c->job->procs->module, "ZBREC_Fail")("ZB_StartJob");
  EXPECT_EQ(cmd_StartJob(c, 0x90, 2, 0), -1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ZB_StartJob pattern=2"}));
  ASSERT_EQ(cmd_StartJob(c, 0x90, 2, 0), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ZB_StartJob pattern=2", "ZB_SetRasterSmoothingMode 2 0"}));
}

// The journal form of the same writers (the channel recording a page).
TEST_F(CallsTest, JournalBytesOfPatternsLineTypesAndPages) {
  ASSERT_EQ(chn_BeginJournal(c, 0, 116, 1), 0);
  ASSERT_EQ(chn_BeginPage(c, 0), 0);
  const WORD none[1] = {0};
  ASSERT_EQ(cmd_SetLineType(c, 2, 0, 0, none), 0);
  // The background writes no bytes of its own here. It is kept and appended to each mask pattern,
  // as the closing 02 04 10 20 30 shows.
  ASSERT_EQ(cmd_SetBackground(c, 2, 4, 1, 0x102030), 0);
  // A row of 10 pixels takes two bytes, so three rows make 6.
  const BYTE rows[6] = {0xFF, 0xC0, 0x00, 0x00, 0xAA, 0x80};
  ASSERT_EQ(cmd_SetMaskPattern(c, 1, 2, 2, 3, 0x55, 10, 3, rows), 0);
  ASSERT_EQ(cmd_SetMaskPatternR(c, 1.0f, 2.0f, 2, 3, 0x55, 10, 3, rows), 0);
  ASSERT_EQ(cmd_StartPage(c), 0);
  ASSERT_EQ(chn_EndPage(c), 0);
  ASSERT_EQ(chn_OpenStoredPage(c, 0), 0);
  std::string b(4096, 0);
  b.resize(static_cast<size_t>(chn_ReadBlock(c, 4096, b.data())));
  EXPECT_EQ(b.substr(0, 3), "AH\x02") << "a plain line type is its byte alone";
  // Opcode 2, x and y 4, then 2 + 1 + 1, width and height 4, rows 6, background 2 + 3: 25 bytes.
  // The 16-bit numbers have their high byte first, so 10 is 00 0A.
  const std::string pm = b.substr(3, 2 + 4 + 2 + 1 + 1 + 4 + 6 + 2 + 3);
  // The explicit lengths are needed because the literals contain zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(pm, std::string("AO\x00\x01\x00\x02\x02\x03\x55\x01\x00\x0A\x00\x03", 14) +
                    std::string(reinterpret_cast<const char*>(rows), 6) + std::string("\x02\x04\x10\x20\x30", 5));
  // x and y take four bytes each instead of two, hence 4 more: 29. The common part starts at 2 + 8
  // = 10 here and at 2 + 4 = 6 in the short form.
  const std::string pmr = b.substr(3 + pm.size(), pm.size() + 4);
  EXPECT_EQ(pmr.substr(0, 2), "Ao");
  EXPECT_EQ(pmr.substr(10), pm.substr(6)) << "the real form differs in x and y only";
  // 3 + 25 + 29 = 57, where the page start follows the patterns.
  const size_t pn = 3 + pm.size() + pmr.size();
  EXPECT_EQ(b.substr(pn, 2), "Ec");
  EXPECT_EQ(b.size() - pn - 2, 620u) << "page parameters, output descriptor, page record";
  EXPECT_EQ(chn_EndJournal(c), 0);
  EXPECT_TRUE(Calls().empty()) << "recording calls nothing";
}

TEST(Hypot, SmallestIntegerNotBelowTheLength) {
  EXPECT_EQ(af_Hypot(3, 4), 5);
  EXPECT_EQ(af_Hypot(0, -7), 7);
  EXPECT_EQ(af_Hypot(1, 1), 2);
  // The root of 101 is about 10.05; rounding to nearest would give 10, so this case proves
  // rounding up.
  EXPECT_EQ(af_Hypot(10, 1), 11);
}

}  // namespace
