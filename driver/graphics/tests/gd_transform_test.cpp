// Colour transforms: white point and gamma against the values worked out
// by hand, and the profile reader against profiles LittleCMS writes (an
// sRGB display profile and an sRGB scanner table must both come out as
// nearly the identity, since the output encoding is sRGB).
#include <lcms2.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/graphics/gd_ColourTransform.h"

namespace {

std::string scratch(const std::string& name) {
  const char* tmp = std::getenv("TAVO_TEST_TMP");
  const std::string dir = std::string(tmp ? tmp : "/tmp") + "/gdtransform-" + std::to_string(getpid());
  std::system(("mkdir -p '" + dir + "'").c_str());
  return dir + "/" + name;
}

std::vector<BYTE> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::string srgbDisplayProfile() {
  const std::string path = scratch("srgb.icc");
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(p, 2.1);
  EXPECT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
  cmsCloseProfile(p);
  return path;
}

cmsInt32Number toLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) {
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), in, out, 1);
  return TRUE;
}

// A scanner profile whose A2B0 table (lut16, Lab) holds sRGB.
std::string srgbScannerProfile() {
  const std::string path = scratch("scanner.icc");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_LabV2_16, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigInputClass);
  cmsSetColorSpace(p, cmsSigRgbData);
  cmsSetPCS(p, cmsSigLabData);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
  cmsStageSampleCLut16bit(grid, toLab, t, 0);
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, grid);
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  EXPECT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
  cmsPipelineFree(lut);
  cmsCloseProfile(p);
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return path;
}

double linear(int v) {
  const double x = v / 255.0;
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

// How far a transform is from the identity over a set of colours: the
// largest difference of a gray in levels, and of any channel of any colour
// in linear light (the adaptation to D65 of these transforms is close to,
// not exactly, the inverse of the one the profile maker used).
struct Distance {
  int gray = 0;
  double colour = 0;
};
Distance fromIdentity(const ClrTransform& t) {
  Distance d;
  for (int v = 0; v < 256; v += 5) {
    const BYTE in[3] = {static_cast<BYTE>(v), static_cast<BYTE>(v), static_cast<BYTE>(v)};
    BYTE out[3];
    clr_ApplyTransform(&t, in, out, 1);
    for (int i = 0; i < 3; ++i) d.gray = std::max(d.gray, std::abs(out[i] - v));
  }
  for (int b = 0; b < 256; b += 17)
    for (int g = 0; g < 256; g += 51)
      for (int r = 0; r < 256; r += 15) {
        const BYTE in[3] = {static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r)};
        BYTE out[3];
        clr_ApplyTransform(&t, in, out, 1);
        for (int i = 0; i < 3; ++i) d.colour = std::max(d.colour, std::abs(linear(out[i]) - linear(in[i])));
      }
  return d;
}

TEST(ColourTransform, TablesAndCurves) {
  EXPECT_EQ(clr_SrgbEncode(0), 0);
  EXPECT_EQ(clr_SrgbEncode(4095), 255);
  EXPECT_EQ(clr_GammaEntry(10, 100), 25700) << "gamma 1.0 is exactly 257 i";
  EXPECT_EQ(clr_GammaEntry(22, 255), 65535);
  EXPECT_EQ(clr_GammaEntry(22, 0), 0);
  WORD curve[256];
  const WORD gamma22 = 0x0233;
  clr_CurveFromTrc(&gamma22, 1, curve);
  EXPECT_EQ(curve[255], 65535);
  EXPECT_EQ(curve[0], 0);
  clr_CurveFromTrc(nullptr, 0, curve);
  EXPECT_EQ(curve[128], 128 * 257) << "no entries: the identity";
  const WORD three[3] = {0, 1000, 65535};
  clr_CurveFromTrc(three, 3, curve);
  EXPECT_EQ(curve[0], 0);
  EXPECT_EQ(curve[255], 65535);
  EXPECT_NEAR(curve[128], 1000 + (65535 - 1000) * (128 * 2 / 255.0 - 1), 1);
}

TEST(ColourTransform, WhitePointAndGamma) {
  ClrTransform t{};
  const BYTE white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
  BYTE out[3];
  // 5000 and 9300 keep white white through the near-white corners.
  for (int wp : {5000, 9300}) {
    ASSERT_EQ(clr_BuildWhitePoint(&t, wp, 22), 0);
    EXPECT_TRUE(t.nearWhite);
    clr_ApplyTransform(&t, white, out, 1);
    EXPECT_EQ(out[0], 255) << wp;
    EXPECT_EQ(out[1], 255) << wp;
    EXPECT_EQ(out[2], 255) << wp;
    clr_ApplyTransform(&t, black, out, 1);
    EXPECT_EQ(out[0] + out[1] + out[2], 0) << wp;
  }
  // 9300 is bluer than 5000 for a light gray.
  const BYTE gray[3] = {200, 200, 200};
  BYTE cool[3], warm[3];
  clr_BuildWhitePoint(&t, 9300, 22);
  clr_ApplyTransform(&t, gray, cool, 1);
  clr_BuildWhitePoint(&t, 5000, 22);
  clr_ApplyTransform(&t, gray, warm, 1);
  EXPECT_GT(cool[0] - cool[2], warm[0] - warm[2]) << "byte 0 is blue, byte 2 red";
  // 6500 with gamma 2.2 is close to sRGB itself.
  ASSERT_EQ(clr_BuildWhitePoint(&t, 6500, 22), 0);
  EXPECT_FALSE(t.nearWhite);
  EXPECT_LE(fromIdentity(t).gray, 10) << "gamma 2.2 against the sRGB curve";
  EXPECT_LT(fromIdentity(t).colour, 0.03);
  // Values outside the tables: unusable, and applying copies.
  EXPECT_EQ(clr_BuildWhitePoint(&t, 7000, 22), -1);
  EXPECT_EQ(t.mode, CLR_MODE_UNUSABLE);
  EXPECT_EQ(clr_BuildWhitePoint(&t, 6500, 20), -1);
  const BYTE some[3] = {1, 2, 3};
  clr_ApplyTransform(&t, some, out, 1);
  EXPECT_EQ(out[2], 3);
  clr_ApplyTransform(nullptr, some, out, 1);
  EXPECT_EQ(out[0], 1);
}

TEST(ColourTransform, ProfilesReadIntoAMatrixOrAGrid) {
  ClrTransform t{};
  const std::string display = srgbDisplayProfile();
  ASSERT_EQ(clr_ReadIccProfile(&t, display.c_str()), 0);
  EXPECT_EQ(t.mode, CLR_MODE_MATRIX);
  Distance d = fromIdentity(t);
  EXPECT_LE(d.gray, 2) << "sRGB to sRGB";
  EXPECT_LT(d.colour, 0.06);
  const std::string scanner = srgbScannerProfile();
  ASSERT_EQ(clr_ReadIccProfile(&t, scanner.c_str()), 0);
  EXPECT_EQ(t.mode, CLR_MODE_GRID);
  ASSERT_NE(t.grid, nullptr);
  d = fromIdentity(t);
  EXPECT_LE(d.gray, 3) << "through the Lab table and the 17-point grid";
  EXPECT_LT(d.colour, 0.06);
  clr_ReleaseTransform(&t);
  EXPECT_EQ(t.grid, nullptr);
  EXPECT_EQ(t.mode, CLR_MODE_UNUSABLE);
}

TEST(ColourTransform, BadProfilesAreRefused) {
  const std::vector<BYTE> good = readAll(srgbDisplayProfile());
  ASSERT_GT(good.size(), 132u);
  struct Case {
    const char* name;
    size_t offset;  // where 4 bytes are replaced, or the length to cut to
    const char* bytes;
    INT header, reader;
  };
  const Case cases[] = {
      {"signature", 36, "acsq", -5, -5},
      {"colour space", 16, "CMYK", -6, -6},
      {"class", 12, "prtr", -6, -6},
      {"connection space", 20, "Luv ", -7, -7},
      // Accepted as a file a user may pick, but a display profile in Lab
      // cannot be read into a transform.
      {"display in Lab", 20, "Lab ", 0, -6},
      {"short", 100, nullptr, -3, -3},
      // A header whose tag table runs past the end of the file.
      {"tags cut off", 140, nullptr, 0, -3},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = good;
    if (c.bytes != nullptr) std::copy(c.bytes, c.bytes + 4, bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
    else bytes.resize(c.offset);
    const std::string path = scratch("bad.icc");
    writeAll(path, bytes);
    EXPECT_EQ(icc_CheckProfileHeader(path.c_str()), c.header) << c.name;
    ClrTransform t{};
    EXPECT_EQ(clr_ReadIccProfile(&t, path.c_str()), c.reader) << c.name;
    EXPECT_EQ(t.mode, CLR_MODE_UNUSABLE) << c.name;
  }
  EXPECT_EQ(icc_CheckProfileHeader(nullptr), -1);
  EXPECT_EQ(icc_CheckProfileHeader(scratch("missing.icc").c_str()), -2);
  ClrTransform t{};
  EXPECT_EQ(clr_ReadIccProfile(&t, scratch("missing.icc").c_str()), -2);
  EXPECT_EQ(clr_ReadIccProfile(nullptr, "x"), -1);
  // No tags to build from.
  std::vector<BYTE> bare(good.begin(), good.begin() + 132);
  bare[128] = bare[129] = bare[130] = bare[131] = 0;
  writeAll(scratch("bare.icc"), bare);
  EXPECT_EQ(clr_ReadIccProfile(&t, scratch("bare.icc").c_str()), -7);
}

// A 144-byte display profile whose one tag, rTRC, claims 0xF0000000 bytes:
// refused as cut off without the reader taking what the tag claims (the
// peak of the process's resident memory stays where it was).
TEST(ColourTransform, ATagClaimingMoreThanTheFileIsNotAllocated) {
  std::vector<BYTE> bytes(144, 0);
  auto put32 = [&](size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<BYTE>(v >> (24 - 8 * i));
  };
  auto put4 = [&](size_t at, const char* sig) { std::copy(sig, sig + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at)); };
  put32(0, 144);
  put4(12, "mntr");
  put4(16, "RGB ");
  put4(20, "XYZ ");
  put4(36, "acsp");
  put32(128, 1);
  put4(132, "rTRC");
  put32(136, 132);
  put32(140, 0xF0000000u);
  const std::string path = scratch("huge-tag.icc");
  writeAll(path, bytes);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  ClrTransform t{};
  EXPECT_EQ(clr_ReadIccProfile(&t, path.c_str()), -3);
  EXPECT_EQ(t.mode, CLR_MODE_UNUSABLE);
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "kilobytes taken for a tag the file does not hold";
  // The same tag at an offset past the end of the file.
  put32(136, 0xFFFFFFF0u);
  put32(140, 16);
  writeAll(path, bytes);
  EXPECT_EQ(clr_ReadIccProfile(&t, path.c_str()), -3);
}

// A white point of zeros (or one that makes the adaptation overflow) leaves
// no transform to build, whether from the primaries or from a table: the
// profile is refused as unusable instead of giving a matrix of NaN.
TEST(ColourTransform, AWhitePointThatGivesNoNumbersIsRefused) {
  auto be32At = [](const std::vector<BYTE>& b, size_t at) {
    return DWORD{b[at]} << 24 | DWORD{b[at + 1]} << 16 | DWORD{b[at + 2]} << 8 | b[at + 3];
  };
  struct Case {
    const char* name;
    std::string path;
    BYTE fill;  // every byte of the white point's three numbers
  };
  const Case cases[] = {
      {"display, zeros", srgbDisplayProfile(), 0x00},
      {"scanner, zeros", srgbScannerProfile(), 0x00},
      {"display, extreme", srgbDisplayProfile(), 0x80},
  };
  for (const Case& k : cases) {
    std::vector<BYTE> bytes = readAll(k.path);
    ASSERT_GT(bytes.size(), 132u);
    const DWORD count = be32At(bytes, 128);
    bool found = false;
    for (DWORD i = 0; i < count && 132 + 12 * i + 12 <= bytes.size(); ++i) {
      const size_t e = 132 + 12 * i;
      if (std::memcmp(&bytes[e], "wtpt", 4) != 0) continue;
      const DWORD offset = be32At(bytes, e + 4);
      ASSERT_LE(offset + 20, bytes.size());
      std::fill(bytes.begin() + offset + 8, bytes.begin() + offset + 20, k.fill);
      found = true;
    }
    ASSERT_TRUE(found) << k.name;
    const std::string path = scratch("white.icc");
    writeAll(path, bytes);
    ClrTransform t{};
    EXPECT_EQ(clr_ReadIccProfile(&t, path.c_str()), -7) << k.name;
    EXPECT_EQ(t.mode, CLR_MODE_UNUSABLE) << k.name;
  }
}

}  // namespace
