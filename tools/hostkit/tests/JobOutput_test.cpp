// The job's way out: files replaced whole, links followed, devices and FIFOs
// written as they are; what a stopped run registered goes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tools/hostkit/JobOutput.h"
#include "tools/hostkit/LeftOvers.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class JobOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TAVO_TEST_TMP");
    dir_ = std::string(tmp ? tmp : "/tmp") + "/hostkit-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  bool Put(const std::string& path, const std::string& text, std::string* error) {
    JobOutput out;
    return out.Open(path, error) && out.Write(std::vector<uint8_t>(text.begin(), text.end()), error) &&
           out.Commit(error);
  }
  std::string dir_;
};

// A new file and an existing one get the whole job and nothing beside
// them; an existing file keeps its mode; a link is followed and stays a link.
TEST_F(JobOutputTest, FilesAreReplacedWholeAndLinksFollowed) {
  std::string error;
  const std::string file = dir_ + "/job.prn";
  ASSERT_TRUE(Put(file, "first", &error)) << error;
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(Put(file, "second", &error)) << error;
  EXPECT_EQ(readText(file), "second");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fs::create_directories(dir_ + "/real");
  fs::create_symlink("real/target.prn", dir_ + "/link.prn");  // dangling until written
  ASSERT_TRUE(Put(dir_ + "/link.prn", "through", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ + "/link.prn"));
  EXPECT_EQ(readText(dir_ + "/real/target.prn"), "through");
  ASSERT_TRUE(Put(dir_ + "/link.prn", "again", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ + "/link.prn"));
  EXPECT_EQ(readText(dir_ + "/real/target.prn"), "again");
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"job.prn", "link.prn", "real"}));
  EXPECT_EQ(namesIn(dir_ + "/real"), (std::vector<std::string>{"target.prn"}));
}

// A FIFO's reader gets every byte and the FIFO stays one; a device is
// written in place and stays a device, a full one failing with its cause.
TEST_F(JobOutputTest, FifosAndDevicesAreWrittenAsTheyAre) {
  const std::string fifo = dir_ + "/printer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = readText(fifo); });
  const std::string job(100000, 'j');
  std::string error;
  EXPECT_TRUE(Put(fifo, job, &error)) << error;
  reader.join();
  EXPECT_EQ(got.size(), job.size());
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"printer"}));

  EXPECT_TRUE(Put("/dev/null", job, &error)) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  if (fs::is_character_file("/dev/full")) {
    EXPECT_FALSE(Put("/dev/full", job, &error));
    EXPECT_EQ(error, "cannot write the job file /dev/full: No space left on device");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

// What cannot be written says why and leaves nothing; an aborted job leaves
// the old file as it was.
TEST_F(JobOutputTest, FailuresSayWhyAndLeaveTheOldFile) {
  std::string error;
  EXPECT_FALSE(Put(dir_ + "/nowhere/job.prn", "x", &error));
  EXPECT_EQ(error, "cannot write the job file " + dir_ + "/nowhere/job.prn: No such file or directory");
  EXPECT_FALSE(Put(dir_, "x", &error));
  EXPECT_EQ(error, "cannot write the job file " + dir_ + ": Is a directory");
  const std::string file = dir_ + "/job.prn";
  ASSERT_TRUE(Put(file, "old", &error)) << error;
  {
    JobOutput out;
    ASSERT_TRUE(out.Open(file, &error)) << error;
    ASSERT_TRUE(out.Write({'n', 'e', 'w'}, &error)) << error;
    EXPECT_EQ(namesIn(dir_).size(), 2u) << "the temporary file beside it";
  }
  EXPECT_EQ(readText(file), "old");
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"job.prn"}));
}

// A stop runs the undos of what is still being made, newest first; what
// was kept stays.
TEST_F(JobOutputTest, AStopRemovesWhatIsStillBeingMade) {
  std::string error;
  JobOutput out;
  ASSERT_TRUE(out.Open(dir_ + "/job.prn", &error)) << error;
  fs::create_directories(dir_ + "/pictures");
  std::ofstream(dir_ + "/pictures/page-001.png") << "p";
  LeftOver folder(LeftOvers_AddFolder(dir_ + "/pictures"));
  std::ofstream(dir_ + "/kept.png") << "k";
  LeftOver kept(LeftOvers_AddFile(dir_ + "/kept.png"));
  kept.Keep();
  std::vector<int> order;
  LeftOver first(LeftOvers_Add([&] { order.push_back(1); }));
  LeftOver second(LeftOvers_Add([&] { order.push_back(2); }));
  EXPECT_EQ(LeftOvers_UndoAll(), 4u);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"kept.png"}));
}

}  // namespace
