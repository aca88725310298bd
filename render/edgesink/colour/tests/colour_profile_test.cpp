// The ICC reader over profiles made with LittleCMS: the matrix and lut
// routes parse to their modes and the transform stays near LittleCMS's own
// transform of the same profile to sRGB; truncated and malformed profiles
// give their error codes and never read outside the bytes given.
#include <lcms2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "render/edgesink/colour/tests/colour_kit.h"
#include "render/imager/tests/lifecycle_blocks.h"

namespace {

using colour_test::Colour;
using Bytes = std::vector<uint8_t>;

Bytes Save(cmsHPROFILE h) {
    cmsUInt32Number n = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(h, nullptr, &n));
    Bytes b(n);
    EXPECT_TRUE(cmsSaveProfileToMem(h, b.data(), &n));
    return b;
}

// A display profile: sRGB primaries, D65 white, tabulated gamma curves.
cmsHPROFILE MatrixProfile(double gamma) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsFloat32Number table[1024];
    for (int i = 0; i < 1024; ++i) table[i] = static_cast<cmsFloat32Number>(std::pow(i / 1023.0, gamma));
    cmsToneCurve* curve = cmsBuildTabulatedToneCurveFloat(nullptr, 1024, table);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsSetProfileVersion(h, 2.1);
    return h;
}

// An input profile with an A2B0 lut16 sampled from the sRGB profile.
cmsHPROFILE LutProfile(bool lab, bool alsoMatrix) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE pcs = lab ? cmsCreateLab2Profile(nullptr) : cmsCreateXYZProfile();
    cmsHTRANSFORM toPcs = cmsCreateTransform(srgb, TYPE_RGB_16, pcs, lab ? TYPE_Lab_16 : TYPE_XYZ_16,
                                             INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE h = alsoMatrix ? MatrixProfile(2.2) : cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigInputClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, lab ? cmsSigLabData : cmsSigXYZData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
            return 1;
        },
        toPcs, 0);
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsWriteTag(h, cmsSigAToB0Tag, lut);
    const cmsCIEXYZ d50 = *cmsD50_XYZ();
    cmsWriteTag(h, cmsSigMediaWhitePointTag, &d50);
    cmsPipelineFree(lut);
    cmsDeleteTransform(toPcs);
    cmsCloseProfile(pcs);
    cmsCloseProfile(srgb);
    return h;
}

// How far our transform lies from LittleCMS's (profile to sRGB, relative
// colorimetric) over a spread of pixels: the largest difference in linear
// light (0..1), and in 8-bit steps along the neutral axis.
struct Difference {
    double linear = 0;
    int neutralSteps = 0;
};

double Linear(uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

Difference Compare(cmsHPROFILE h, const CST_ProfileRecord& record) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(h, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    Difference d;
    for (int r = 0; r < 256; r += 17) {
        for (int g = 0; g < 256; g += 17) {
            for (int b = 0; b < 256; b += 17) {
                const uint8_t rgb[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
                uint8_t want[3];
                cmsDoTransform(t, rgb, want, 1);
                const uint8_t bgr[3] = {uint8_t(b), uint8_t(g), uint8_t(r)};
                uint8_t got[3];
                CST_ProfileTransform(&record, bgr, got, 1);
                for (int c = 0; c < 3; ++c) {
                    const uint8_t ours = got[2 - c];
                    d.linear = std::max(d.linear, std::abs(Linear(ours) - Linear(want[c])));
                    if (r == g && g == b) d.neutralSteps = std::max(d.neutralSteps, std::abs(ours - want[c]));
                }
            }
        }
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    return d;
}

class Profiles : public Colour {
protected:
    int32_t Parse(const Bytes& b) {
        record->path = nullptr;
        return CST_ParseProfile(b.data(), b.size(), record.get(), memory);
    }
    std::unique_ptr<CST_ProfileRecord> record = std::make_unique<CST_ProfileRecord>();
};

// Tolerances. The reader adapts the connection-space white to D65 by von
// Kries in its own cone space where LittleCMS uses Bradford; the two differ
// by up to about 5% of full scale in linear light at saturated primaries
// (which the sRGB encoding shows as up to 60 steps near black) and agree
// within a step on the neutral axis. The lut route also re-interpolates the profile's grid.
constexpr double kLinearTolerance = 0.06;
constexpr int kMatrixNeutralSteps = 2;
constexpr int kLutNeutralSteps = 2;

TEST_F(Profiles, MatrixProfileParsesToModeZeroNearLittleCms) {
    cmsHPROFILE h = MatrixProfile(2.2);
    const Bytes b = Save(h);
    ASSERT_EQ(Parse(b), 0);
    EXPECT_EQ(record->mode, 0);
    const Difference d = Compare(h, *record);
    EXPECT_LE(d.linear, kLinearTolerance);
    EXPECT_LE(d.neutralSteps, kMatrixNeutralSteps);
    cmsCloseProfile(h);
}

TEST_F(Profiles, LutProfilesParseToModeOneNearLittleCms) {
    for (bool lab : {false, true}) {
        SCOPED_TRACE(lab ? "Lab" : "XYZ");
        cmsHPROFILE h = LutProfile(lab, false);
        const Bytes b = Save(h);
        ASSERT_EQ(Parse(b), 0);
        EXPECT_EQ(record->mode, 1);
        const Difference d = Compare(h, *record);
        EXPECT_LE(d.linear, kLinearTolerance);
        EXPECT_LE(d.neutralSteps, kLutNeutralSteps);
        cmsCloseProfile(h);
    }
    // An input profile with a lut and the colorant tags takes the lut.
    cmsHPROFILE both = LutProfile(false, true);
    ASSERT_EQ(Parse(Save(both)), 0);
    EXPECT_EQ(record->mode, 1);
    cmsCloseProfile(both);
}

Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
void Poke(Bytes& b, size_t at, const Bytes& v) { std::copy(v.begin(), v.end(), b.begin() + at); }
void Poke(Bytes& b, size_t at, const char* sig) { std::memcpy(&b[at], sig, 4); }

// Offset of the tag table entry of `sig`, or 0.
size_t Entry(const Bytes& b, const char* sig) {
    const uint32_t n = uint32_t{b[128]} << 24 | uint32_t{b[129]} << 16 | uint32_t{b[130]} << 8 | b[131];
    for (uint32_t i = 0; i < n; ++i) {
        if (std::memcmp(&b[132 + 12 * i], sig, 4) == 0) return 132 + 12 * i;
    }
    return 0;
}

// A version 4 display profile whose tone curves are "para" elements of one
// ICC function type (0-4; LittleCMS numbers them 1-5).
cmsHPROFILE ParametricProfile(int type, const double* parameters) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, type + 1, parameters);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsSetProfileVersion(h, 4.3);
    return h;
}

TEST_F(Profiles, ParametricCurvesOfEveryTypeAreRead) {
    // Parameters g a b c d e f; types 1, 2 and 4 have a stretch where the
    // power's base is negative or the curve jumps at d, which is where a
    // wrong branch shows.
    const struct {
        int type;
        double p[7];
    } cases[] = {
        {0, {2.0}},
        {1, {2.2, 1.5, -0.5}},
        {2, {1.8, 1.25, -0.25, 0.1}},
        {3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}},
        {4, {2.0, 0.8, 0.1, 0.5, 0.2, -0.05, 0.02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        cmsHPROFILE h = ParametricProfile(c.type, c.p);
        const Bytes b = Save(h);
        ASSERT_NE(Entry(b, "rTRC"), 0u);
        ASSERT_EQ(Parse(b), 0);
        EXPECT_EQ(record->mode, 0);
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, c.type + 1, c.p);
        for (int i = 0; i < 256; ++i) {
            const double want = std::clamp(double(cmsEvalToneCurveFloat(curve, float(i / 255.0))), 0.0, 1.0) * 65535;
            for (int j = 0; j < 3; ++j) ASSERT_NEAR(record->curves[j][i], want, 3.0) << i;
        }
        cmsFreeToneCurve(curve);
        const Difference d = Compare(h, *record);
        EXPECT_LE(d.linear, kLinearTolerance);
        EXPECT_LE(d.neutralSteps, kMatrixNeutralSteps);
        cmsCloseProfile(h);
    }
    // Entries worked out by hand from the ICC formulas at 0, 10, 51, 128,
    // 200, 255 for the type-4 curve above (it jumps at x = d = 0.2).
    cmsHPROFILE h = ParametricProfile(4, cases[4].p);
    ASSERT_EQ(Parse(Save(h)), 0);
    cmsCloseProfile(h);
    const int at[] = {0, 10, 51, 128, 200, 255}, want[] = {1310, 2595, 1153, 13210, 31403, 49807};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(record->curves[0][at[i]], want[i], 1) << at[i];
}

TEST_F(Profiles, WhiteOfAnXyzLutStaysNeutral) {
    // The connection-space white is D50 with Z = 0.8249: the lut's white
    // comes out with three equal components (0.8294 would take 0.5% off
    // blue, some 430 steps).
    cmsHPROFILE h = LutProfile(false, false);
    ASSERT_EQ(Parse(Save(h)), 0);
    cmsCloseProfile(h);
    const uint16_t* white = record->grid[16 * 289 + 16 * 17 + 16];
    EXPECT_GT(white[0], 65000);
    EXPECT_LE(std::abs(white[0] - white[2]), 60);
    EXPECT_LE(std::abs(white[1] - white[2]), 60);
}

TEST_F(Profiles, LargeMatrixCoefficientsDoNotOverflow) {
    // A profile may scale by 4 or more: 65535 x 4.0 in 16.16 needs more than
    // 32 bits. White stays white (clamped), it does not wrap to black.
    for (int i = 0; i < 256; ++i) record->curves[0][i] = record->curves[1][i] = record->curves[2][i] = i * 257;
    const int32_t m[9] = {4 << 16, 0, 0, 0, 4 << 16, 0, 0, 0, 4 << 16};
    std::memcpy(record->matrix, m, sizeof m);
    record->mode = 0;
    const uint8_t in[3] = {255, 255, 255};
    uint8_t out[3];
    CST_ProfileTransform(record.get(), in, out, 1);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[2], 255);
}

TEST_F(Profiles, MalformedProfilesGiveTheirCodes) {
    cmsHPROFILE lutProfile = LutProfile(false, false), matrix = MatrixProfile(2.2);
    const double srgb[7] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsHPROFILE parametric = ParametricProfile(3, srgb);
    const Bytes good = Save(lutProfile), goodMatrix = Save(matrix), goodParametric = Save(parametric);
    cmsCloseProfile(lutProfile);
    cmsCloseProfile(matrix);
    cmsCloseProfile(parametric);
    struct Case {
        const char* what;
        const Bytes* base;
        void (*spoil)(Bytes&);
        int32_t code;
    } cases[] = {
        {"no signature", &good, [](Bytes& b) { Poke(b, 36, "acsq"); }, CST_PROFILE_SIGNATURE},
        {"CMYK data", &good, [](Bytes& b) { Poke(b, 16, "CMYK"); }, CST_PROFILE_UNUSABLE},
        {"other connection space", &good, [](Bytes& b) { Poke(b, 20, "Luv "); }, CST_PROFILE_CONNECTION},
        {"printer class", &good, [](Bytes& b) { Poke(b, 12, "prtr"); }, CST_PROFILE_UNUSABLE},
        {"display with Lab", &goodMatrix, [](Bytes& b) { Poke(b, 20, "Lab "); }, CST_PROFILE_UNUSABLE},
        {"huge tag count", &good, [](Bytes& b) { Poke(b, 128, Be32(0x10000000)); }, CST_PROFILE_READ},
        {"tag table past the end", &good, [](Bytes& b) { Poke(b, 128, Be32(4000)); }, CST_PROFILE_READ},
        {"lut past the end",
         &good, [](Bytes& b) { Poke(b, Entry(b, "A2B0") + 4, Be32(uint32_t(b.size()) - 40)); }, CST_PROFILE_READ},
        {"lut grid larger than its tag",
         &good,
         [](Bytes& b) {
             const size_t e = Entry(b, "A2B0");
             const uint32_t at = uint32_t{b[e + 4]} << 24 | uint32_t{b[e + 5]} << 16 | uint32_t{b[e + 6]} << 8 | b[e + 7];
             b[at + 10] = 40;
         },
         CST_PROFILE_READ},
        {"lut of one grid point",
         &good,
         [](Bytes& b) {
             const size_t e = Entry(b, "A2B0");
             const uint32_t at = uint32_t{b[e + 4]} << 24 | uint32_t{b[e + 5]} << 16 | uint32_t{b[e + 6]} << 8 | b[e + 7];
             b[at + 10] = 1;
         },
         CST_PROFILE_UNUSABLE},
        {"curve count larger than its tag",
         &goodMatrix,
         [](Bytes& b) {
             const size_t e = Entry(b, "rTRC");
             const uint32_t at = uint32_t{b[e + 4]} << 24 | uint32_t{b[e + 5]} << 16 | uint32_t{b[e + 6]} << 8 | b[e + 7];
             Poke(b, at + 8, Be32(0x7FFFFFFF));
         },
         CST_PROFILE_UNUSABLE},
        {"parametric curve of an unknown type",
         &goodParametric,
         [](Bytes& b) {
             const size_t e = Entry(b, "gTRC");
             const uint32_t at = uint32_t{b[e + 4]} << 24 | uint32_t{b[e + 5]} << 16 | uint32_t{b[e + 6]} << 8 | b[e + 7];
             b[at + 9] = 5;
         },
         CST_PROFILE_UNUSABLE},
        {"parametric curve cut short",
         &goodParametric,
         [](Bytes& b) {
             const size_t e = Entry(b, "bTRC");
             Poke(b, e + 8, Be32(12 + 4 * 4));
         },
         CST_PROFILE_UNUSABLE},
        {"no white point", &goodMatrix, [](Bytes& b) { Poke(b, Entry(b, "wtpt"), "xxxx"); }, CST_PROFILE_UNUSABLE},
    };
    for (const Case& c : cases) {
        Bytes b = *c.base;
        c.spoil(b);
        EXPECT_EQ(Parse(b), c.code) << c.what;
        EXPECT_EQ(record->mode, -1) << c.what;
    }
    // Cut anywhere: a read error where the cut takes bytes the reader needs,
    // never a read past the end (ASan watches).
    for (const Bytes* base : {&good, &goodMatrix}) {
        const uint32_t tags = uint32_t{(*base)[130]} << 8 | (*base)[131];
        for (size_t n = 0; n < base->size(); n += 7) {
            const Bytes cut(base->begin(), base->begin() + static_cast<std::ptrdiff_t>(n));
            const int32_t code = Parse(cut);
            if (n < 132 + 12 * tags) {
                EXPECT_EQ(code, CST_PROFILE_READ) << n;
            } else {
                EXPECT_TRUE(code == 0 || code == CST_PROFILE_READ || code == CST_PROFILE_UNUSABLE) << n << " " << code;
            }
        }
    }
    EXPECT_EQ(CST_ParseProfile(good.data(), good.size(), nullptr, memory), CST_PROFILE_NO_RECORD);
}

TEST_F(Profiles, FilesAreCheckedReadAndLoadedIntoTheObject) {
    const std::string dir = lctest::ScratchDir();
    auto write = [&](const std::string& name, const Bytes& b) {
        std::ofstream(dir + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                         static_cast<std::streamsize>(b.size()));
        return dir + name;
    };
    cmsHPROFILE matrix = MatrixProfile(1.8);
    Bytes displayLab = Save(matrix);
    Poke(displayLab, 20, "Lab ");
    const std::string good = write("display.icc", Save(matrix));
    const std::string lab = write("display-lab.icc", displayLab);
    cmsCloseProfile(matrix);

    // A display profile with Lab passes the check and fails the read.
    record->path = lab.c_str();
    EXPECT_EQ(CST_CheckProfile(record.get()), 0);
    EXPECT_EQ(CST_ReadProfile(memory, record.get()), CST_PROFILE_UNUSABLE);
    const std::string missing = dir + "none.icc";
    record->path = missing.c_str();
    EXPECT_EQ(CST_CheckProfile(record.get()), CST_PROFILE_OPEN);
    EXPECT_EQ(CST_CheckProfile(nullptr), CST_PROFILE_NO_RECORD);

    // Profile 1 failing does not stop profile 2; its flag goes from every class.
    lctest::SetText(block->profilePath1, sizeof block->profilePath1, missing);
    lctest::SetText(block->profilePath2, sizeof block->profilePath2, good);
    block->outputClass = CST_OUT_RGB0;
    SetFlags(CST_ADJUST | CST_PROFILE1 | CST_PROFILE2 | CST_NO_CURVES);
    Make();
    for (uint32_t f : object->classFlags) EXPECT_EQ(f & (CST_PROFILE1 | CST_PROFILE2), CST_PROFILE2);
    ASSERT_NE(object->kept.profile[1], nullptr);
    EXPECT_EQ(object->kept.profile[1]->mode, 0);
    // The line form takes profile 2, the pixel form profile 1 (gone here).
    std::array<uint8_t, 4> line = {40, 80, 120, 0};
    CST_PlaneLine desc{4, 4, 1, {line.data(), line.data() + 1, line.data() + 2, line.data() + 3}};
    CST_ConvertLine(object, &desc, &desc, 0);
    EXPECT_NE(line, (std::array<uint8_t, 4>{40, 80, 120, 0}));
    EXPECT_EQ(Pixel(40, 80, 120), (std::array<uint8_t, 4>{40, 80, 120, 0}));
    EXPECT_EQ(CST_EndJob(object), 0);
    EXPECT_EQ(object->kept.profile[1], nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
