// Profile headers written from the ICC layout: class at 12, colour space
// at 16, connection space at 20, signature at 36.
#include "driver/common/icc_ProfileHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "driver/common/tests/ddd_fixture.h"

namespace {

// Every string must supply at least four characters, since memcpy takes four bytes from each and
// copies no terminator. 132 bytes is the shortest length the cases show being accepted: one byte
// less gives -3.
std::vector<BYTE> Header(const char* cls, const char* space, const char* pcs, const char* sig) {
  std::vector<BYTE> h(132, 0);
  std::memcpy(&h[12], cls, 4);
  std::memcpy(&h[16], space, 4);
  std::memcpy(&h[20], pcs, 4);
  std::memcpy(&h[36], sig, 4);
  return h;
}

TEST(IccProfileHeader, ClassSpacesAndSignature) {
  const std::string dir = ddd_test::ScratchDir("icc");
  struct Case { const char* name; std::vector<BYTE> bytes; INT result; } cases[] = {
      {"display, XYZ", Header("mntr", "RGB ", "XYZ ", "acsp"), 0},
      {"scanner, Lab", Header("scnr", "RGB ", "Lab ", "acsp"), 0},
      {"printer", Header("prtr", "RGB ", "XYZ ", "acsp"), -6},
      {"CMYK", Header("mntr", "CMYK", "XYZ ", "acsp"), -6},
      {"connection space", Header("mntr", "RGB ", "Luv ", "acsp"), -7},
      {"signature", Header("mntr", "RGB ", "XYZ ", "acsq"), -5},
      {"131 bytes", std::vector<BYTE>(131, 0), -3},
      {"empty", {}, -3},
  };
  // The 131-byte file is all zeros, so its signature is wrong too; -3 rather than -5 shows that
  // the length is judged before the signature.
  for (const Case& c : cases) {
    const std::string path = dir + "/p.icc";
    ddd_test::WriteFile(path, c.bytes);
    EXPECT_EQ(c.result, icc_CheckProfileHeader(path.c_str())) << c.name;
  }
  // A null path and a file that cannot be opened have codes of their own, apart from the -3 of a
  // file that is too short.
  EXPECT_EQ(-1, icc_CheckProfileHeader(nullptr));
  EXPECT_EQ(-2, icc_CheckProfileHeader((dir + "/missing.icc").c_str()));
}

}  // namespace
