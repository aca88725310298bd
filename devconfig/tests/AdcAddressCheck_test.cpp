// The wizard's field checks, case by case, values worked out from the rules.
#include <gtest/gtest.h>

#include "devconfig/AdcAddressCheck.h"

namespace {

// Each row pairs a text with the result wanted: 0 for an address a host can have, 4104 for a
// refusal. The text is printed on a mismatch, which names the failing row.
TEST(AdcAddressCheck, HostAddresses) {
  struct Case {
    const char* text;
    int result;
  } cases[] = {
      {"192.168.1.20", 0},
      {"127.0.0.2", 0},
      {"10.0.0.1", 0},
      {"223.255.255.254", 0},
      {"192.168.1.255", 4104},    // the subnet's broadcast
      {"255.255.255.255", 4104},  // everyone
      {"192.168.1.0", 4104},      // a network, no host
      {"0.1.2.3", 4104},
      {"224.0.0.1", 4104},        // multicast
      {"192.168.1", 4104},
      {"192.168.1.2.3", 4104},
      {"192.168.1.256", 4104},
      {"192.168..2", 4104},
      {"192.168.1.2 ", 4104},
      {"1922.168.1.2", 4104},
      {"", 4104},
      {"0000000000000000000000000001.1.1.1", 4104},  // over 31 characters
  };
  for (const Case& c : cases) EXPECT_EQ(AdcCheckHostAddress(c.text), c.result) << c.text;
  EXPECT_EQ(AdcCheckHostAddress(nullptr), 4104);
}

// An empty octet is valid while it is being edited, yet joining refuses it, as the case with an
// empty second part shows.
TEST(AdcAddressCheck, OctetEditsAndJoin) {
  for (const char* good : {"", "0", "7", "255", "099"}) EXPECT_TRUE(AdcOctetTextValid(good)) << good;
  for (const char* bad : {"256", "1000", "-1", "1a", " 1"}) EXPECT_FALSE(AdcOctetTextValid(bad)) << bad;
  const char* octets[4] = {"192", "168", "1", "255"};
  char out[16];
  ASSERT_TRUE(AdcIpv4Join(octets, out));
  EXPECT_STREQ(out, "192.168.1.255");  // a broadcast address is a good search address
  // Leading zeros are dropped and the digits read as decimal: 010 gives 10, not the octal 8.
  const char* leading[4] = {"010", "0", "00", "1"};
  ASSERT_TRUE(AdcIpv4Join(leading, out));
  EXPECT_STREQ(out, "10.0.0.1");
  const char* empty[4] = {"192", "", "1", "2"};
  EXPECT_FALSE(AdcIpv4Join(empty, out));
  int parts[4];
  ASSERT_TRUE(AdcIpv4Split("255.255.255.255", parts));
  EXPECT_EQ(parts[0] + parts[1] + parts[2] + parts[3], 4 * 255);
  EXPECT_FALSE(AdcIpv4Split("1.2.3", parts));
  // Four good parts are not enough; a trailing dot spoils the address.
  EXPECT_FALSE(AdcIpv4Split("1.2.3.4.", parts));
}

TEST(AdcAddressCheck, IpxAddresses) {
  // 8 digits of network, the colon, 12 digits of node and the terminator make 22.
  char out[22];
  EXPECT_EQ(AdcJoinIpxAddress("0000ABCD", "00112233445F", out), 0);
  EXPECT_STREQ(out, "0000ABCD:00112233445F");
  struct Case {
    const char* network;
    const char* node;
  } bad[] = {
      {"000ABCD", "00112233445F"},     // network of 7
      {"0000ABCDE", "00112233445F"},   // of 9
      {"0000ABCD", "00112233445"},     // node of 11
      {"0000ABCG", "00112233445F"},    // not hexadecimal
      {"", ""},
  };
  for (const Case& c : bad) EXPECT_EQ(AdcJoinIpxAddress(c.network, c.node, out), 4104) << c.network << ":" << c.node;
  EXPECT_TRUE(AdcHexTextValid("09afAF"));
  // The x is no hexadecimal digit, so a C-style prefix is refused.
  EXPECT_FALSE(AdcHexTextValid("0x1"));
}

// The limit is 32 characters, tested on both sides. In the literals \x1f ends before the l, which
// is no hexadecimal digit, so the control character stands alone in the middle of the name.
TEST(AdcAddressCheck, CommunityNames) {
  struct Case {
    const char* name;
    int result;
  } cases[] = {
      {"", 0},
      {"public", 0},
      {"morvik 2 ~!", 0},
      {"01234567890123456789012345678901", 0},    // 32
      {"012345678901234567890123456789012", 4106},  // 33
      {"pub\x1flic", 4106},                        // a control character
      {"pub\tlic", 4106},
      {"pub\x7f", 4106},
      {"\xb1\xb2", 0},                             // single-byte katakana
      {"\xa0", 4106},
      {"\xe0", 4106},
  };
  for (const Case& c : cases) EXPECT_EQ(AdcCheckCommunity(c.name), c.result) << c.name;
  // Null is refused although the empty name is accepted.
  EXPECT_EQ(AdcCheckCommunity(nullptr), 4106);
}

}  // namespace
