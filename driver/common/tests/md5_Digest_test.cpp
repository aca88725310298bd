/*
 * Compares MD5 digests of known inputs with their published values, once with the input fed whole
 * and once cut into pieces. Both ways go through init, update and final on the same context, so
 * init must clear whatever the digest before it left behind.
 */
#include "driver/common/md5_Digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Hex(const BYTE d[16]) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  // High half of the byte first, so 0xd4 becomes "d4".
  for (int i = 0; i < 16; ++i) s += {k[d[i] >> 4], k[d[i] & 15]};
  return s;
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, Rfc1321TestSuite) {
  struct Case { const char* input; const char* digest; } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    BYTE d[16];
    Md5Context ctx;
    md5_Init(&ctx);
    md5_Update(&ctx, c.input, DWORD(std::strlen(c.input)));
    md5_Final(&ctx, d);
    EXPECT_EQ(c.digest, Hex(d)) << c.input;
    // Fed in pieces of every size the digest is the same.
    for (DWORD step = 1; step < 70; step += 13) {
      md5_Init(&ctx);
      // The last piece is shortened to what remains: 80 bytes in steps of 14 are five pieces of 14
      // and one of 10. The empty input gets no update call here, so init and final alone must give
      // its digest.
      for (DWORD at = 0, n = DWORD(std::strlen(c.input)); at < n; at += step)
        md5_Update(&ctx, c.input + at, at + step <= n ? step : n - at);
      md5_Final(&ctx, d);
      EXPECT_EQ(c.digest, Hex(d)) << c.input << " step " << step;
    }
  }
}

}  // namespace
