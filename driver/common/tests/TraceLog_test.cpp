/*
 * Checks the driver's trace log, whose Log value in tavo.cfg decides whether call lines go to a
 * file, to the debugger sink or nowhere. trc_In and trc_Out each write a complete line, while
 * trc_OpenLog and trc_CloseLog bracket several writes. The configuration, the sink and the
 * attached module are process-wide, so the fixture sets them up for each test and undoes them
 * afterwards. A test calls SetLog before it traces, since that writes the value and makes the
 * tracer read it.
 */
#include "driver/common/TraceLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "platform/tavo_sim.h"
#include "platform/winfile.h"
#include "platform/winini.h"

namespace {

namespace fs = std::filesystem;

// The sink is a plain function without a context argument, so the lines are collected in a global.
// Each one is copied into a string of its own.
std::vector<std::u16string> g_debugLines;
void CollectDebugLine(LPCWSTR line) { g_debugLines.emplace_back(line); }

// A machine of its own: the driver sits in C:\drv, the log goes below C:\.
class TraceLog : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TAVO_TEST_TMP");
    root_ = std::string(tmp ? tmp : "/tmp") + "/drvhelp-trc-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(root_);
    ASSERT_TRUE(tavo_sim_SetSystemRoot(root_.c_str()));
    fs::create_directories(root_ + "/c/drv");
    // A module handle the loader does not know: the fallback path is used.
    sys_AttachModule(reinterpret_cast<HMODULE>(0x7e57), u"C:\\drv\\tavoiu.dll");
    g_debugLines.clear();
    trc_SetDebuggerSink(CollectDebugLine);
    trc_Reset();
  }
  void TearDown() override {
    trc_Reset();
    trc_SetDebuggerSink(nullptr);
    sys_DetachModule();
  }
  void SetLog(const char16_t* value) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"DEFAULT", u"Log", value, u"C:\\drv\\tavo.cfg"));
    trc_ReloadConfig();
  }
  // The simulated drive C: is the folder c below the root, so this is C:\DEBUG_LOG\WIN2000 as the
  // host sees it.
  std::string LogHostPath() const { return root_ + "/c/DEBUG_LOG/WIN2000/DDI_PRNUI_TRACE_LOG.txt"; }
  std::string ReadLog() const {
    // Binary mode keeps the line ends as written, and a missing file reads as empty text.
    std::ifstream in(LogHostPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void TraceOneCall() {
    trc_In(u"DrvDeviceCapabilities");
    trc_Out(u"DrvDeviceCapabilities RetValue = 0x%08lX, wCap = %d", 0x10u, 16);
  }
  std::string root_;
};

TEST_F(TraceLog, SwitchValues) {
  const std::string oneCall =
      "IN <<DrvDeviceCapabilities\nOUT>>DrvDeviceCapabilities RetValue = 0x00000010, wCap = 16\n\n";
  // 0x1 switches tracing on, 0x2 adds the entry and exit lines, and the top bit sends them to the
  // debugger instead of the file. A value without the lowercase 0x, without digits, with nine
  // digits or with a bad digit leaves tracing off.
  struct Case {
    const char16_t* value;  // null: no configuration file
    const char* log;        // null: no log folder at all
    size_t debugLines;
  } cases[] = {
      {u"0x3", oneCall.c_str(), 0},
      {u"0x00000003", oneCall.c_str(), 0},
      {u"0x1", nullptr, 0},  // on, but no entry and exit lines
      {u"3", nullptr, 0},
      {u"0x123456789", nullptr, 0},
      {u"0xG1", nullptr, 0},
      {u"0X3", nullptr, 0},
      {u"0x", nullptr, 0},
      {nullptr, nullptr, 0},
      {u"0x80000003", nullptr, 2},  // debugger output, no file
  };
  for (const Case& c : cases) {
    const std::string label = c.value ? std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value)) : "none";
    // Log folder, configuration, collected lines and trace state all go before each row, otherwise
    // the output or setting of one row would show up in the next.
    fs::remove_all(root_ + "/c/DEBUG_LOG");
    fs::remove(root_ + "/c/drv/tavo.cfg");
    g_debugLines.clear();
    trc_Reset();
    if (c.value) SetLog(c.value);
    TraceOneCall();
    if (c.log) {
      EXPECT_EQ(std::string(c.log), ReadLog()) << label;
    } else {
      EXPECT_FALSE(fs::exists(root_ + "/c/DEBUG_LOG")) << label;
    }
    ASSERT_EQ(c.debugLines, g_debugLines.size()) << label;
    if (c.debugLines) {
      EXPECT_EQ(u"IN <<DrvDeviceCapabilities\n", g_debugLines[0]);
      EXPECT_EQ(u"OUT>>DrvDeviceCapabilities RetValue = 0x00000010, wCap = 16\n\n", g_debugLines[1]);
    }
  }
}

TEST_F(TraceLog, LineLengthLimits) {
  SetLog(u"0x3");
  // Both limits come to 514 characters with prefix and line ends: 5 + 507 + 2 for an exit line and
  // 5 + 508 + 1 for an entry line. A longer line is refused whole and leaves nothing in the log.
  const std::u16string t507(507, u'x'), t508(508, u'y');
  EXPECT_TRUE(trc_Out(u"%s", t507.c_str()));
  EXPECT_FALSE(trc_Out(u"%s", t508.c_str()));
  EXPECT_TRUE(trc_In(t508.c_str()));
  EXPECT_FALSE(trc_In((t508 + u"z").c_str()));
  // A name is never taken as a format.
  EXPECT_TRUE(trc_In(u"%s%n%d"));
  const std::string log = ReadLog();
  EXPECT_EQ("OUT>>" + std::string(507, 'x') + "\n\n" + "IN <<" + std::string(508, 'y') + "\nIN <<%s%n%d\n", log);
}

TEST_F(TraceLog, NestedOpenKeepsOneHandle) {
  SetLog(u"0x3");
  ASSERT_TRUE(trc_OpenLog());
  ASSERT_TRUE(trc_OpenLog());
  EXPECT_TRUE(trc_Printf(u"a=%d b=%-3s| c=%04X", -5, u"z", 0xabu));
  // Opens are counted: the first close leaves the file open for the next line, the second one
  // closes it, and a third has nothing to close and returns FALSE.
  EXPECT_TRUE(trc_CloseLog());
  EXPECT_TRUE(trc_WriteLine(u"second"));
  EXPECT_TRUE(trc_CloseLog());
  EXPECT_FALSE(trc_CloseLog());
  EXPECT_EQ("a=-5 b=z  | c=00AB\nsecond\n", ReadLog());
}

#ifdef FILE_FLAG_OPEN_REPARSE_POINT
// As a constant the answer can be tested at run time, so the tests that depend on it still compile
// everywhere and report themselves as skipped.
constexpr bool kPlatformNoFollow = true;
#else
constexpr bool kPlatformNoFollow = false;
#endif

TEST_F(TraceLog, PlantedLinksAreNotFollowed) {
  if (!kPlatformNoFollow) GTEST_SKIP() << "platform CreateFileW lacks FILE_FLAG_OPEN_REPARSE_POINT";
  const std::string victim = root_ + "/victim.txt";
  std::ofstream(victim) << "keep";
  // A link in place of the log file.
  fs::create_directories(root_ + "/c/DEBUG_LOG/WIN2000");
  fs::create_symlink(victim, LogHostPath());
  SetLog(u"0x3");
  TraceOneCall();
  // A link in place of a folder of the log.
  trc_Reset();
  // remove_all deletes the link itself and not its target, so victim.txt survives this step and
  // can still be checked at the end.
  fs::remove_all(root_ + "/c/DEBUG_LOG");
  fs::create_directories(root_ + "/elsewhere");
  fs::create_directory_symlink(root_ + "/elsewhere", root_ + "/c/DEBUG_LOG");
  SetLog(u"0x3");
  TraceOneCall();
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("keep", content);
  // An empty folder shows that not even the WIN2000 subfolder was made through the link.
  EXPECT_TRUE(fs::is_empty(root_ + "/elsewhere"));
}

TEST_F(TraceLog, CreatedFileIsOwnerOnly) {
  if (!kPlatformNoFollow) GTEST_SKIP() << "platform CreateFileW creates files without owner-only rights";
  SetLog(u"0x3");
  TraceOneCall();
  struct stat st = {};
  ASSERT_EQ(0, stat(LogHostPath().c_str(), &st));
  // The mask 077 covers the rights of group and others; the owner's own bits are not checked.
  EXPECT_EQ(0u, st.st_mode & 077);
}

}  // namespace
