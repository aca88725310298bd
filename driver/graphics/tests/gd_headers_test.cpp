// The job headers the user interface delivers by escape: the job sends
// the delivered header instead of writing its own, and the block goes with
// the job.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/graphics/tests/gd_job_fixture.h"

namespace {

struct DeliveredHeaders : gd_test::JobTest {
  void SetUp() override { Enable(u"TAVOREC.DDD"); }
};

TEST_F(DeliveredHeaders, TheJobSendsTheDeliveredHeaderAndReleasesTheBlock) {
  const std::string text = "\x1b%-12345X@PJL COMMENT DELIVERED\n@PJL ENTER LANGUAGE=KORA\n";
  const DWORD S = 256, length = static_cast<DWORD>(text.size());
  std::vector<BYTE> b(20 + S + 8, 0);
  const DWORD head[5] = {1, S, 20, 20 + S, 24 + S};
  std::memcpy(b.data(), head, 20);
  std::memcpy(&b[20], &length, 4);
  std::memcpy(&b[24], text.data(), text.size());
  StartDoc();
  ASSERT_EQ(Escape(ESC_SETJOBHEADERS, b.data(), static_cast<ULONG>(b.size())), 1);
  Page();
  ASSERT_TRUE(EndDoc());
  EXPECT_EQ(Header(0), text);
  EXPECT_EQ(P()->jobHeaders, nullptr) << "released with the job";
  EndSpoolerJob();

  // The next document writes its own header again.
  StartDoc();
  Page();
  ASSERT_TRUE(EndDoc());
  EXPECT_EQ(Header(1).find("DELIVERED"), std::string::npos);
  EXPECT_NE(Header(1).find("@PJL"), std::string::npos);
}

}  // namespace
