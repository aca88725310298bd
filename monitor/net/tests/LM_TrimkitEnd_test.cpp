// The end of a status-manager request sequence on a port.
#include <gtest/gtest.h>

#include "monitor/net/LM_NetStatus.h"
#include "monitor/tcp/LM_Tcp.h"
#include "monitor/tests/LM_StatusFixture.h"

namespace {

using TrimkitEnd = LM_StatusTest;

TEST_F(TrimkitEnd, ClosesTheSettingsLinkAndReportsTheResult) {
  c->kind |= LM_KIND_NETWORK;  // before the client's notification thread reads it
  ASSERT_NE(LM_BindStatusManager(u"Vantor", c, TRUE), nullptr);
  c->settingsLink = LM_TcpSocket::Create(false);
  ASSERT_NE(c->settingsLink, nullptr);
  manager.clearUpdates(u"Vantor");
  EXPECT_EQ(LM_TrimkitUstatusEnd(u"Vantor", c), 0);
  EXPECT_EQ(c->settingsLink, nullptr);
  EXPECT_EQ(manager.Last(u"Vantor", "RWResult"), std::string(4, '\0'));
  EXPECT_EQ(LM_TrimkitUstatusEnd(u"Other", c), -19);
  EXPECT_EQ(LM_TrimkitUstatusEnd(nullptr, c), -19);
}

TEST_F(TrimkitEnd, PortCloseClosesTheLink) {
  c->settingsLink = LM_TcpSocket::Create(false);
  ASSERT_NE(c->settingsLink, nullptr);
  // The fixture's port destroys the context; the sanitizer sees a leak otherwise.
}

}  // namespace
