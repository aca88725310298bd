// Writes the fuzzer's seed profiles, made with LittleCMS: a display profile
// (colorant matrix and tabulated curves) and input profiles with an A2B0
// lut16 towards XYZ and towards Lab. icc_seed_maker <folder>
#include <lcms2.h>

#include <cmath>
#include <string>

namespace {

// Wraps one shared curve and a set of primaries into an RGB matrix profile. The caller owns the
// handle and must close it.
cmsHPROFILE Display() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsFloat32Number table[300];
    // Dividing by 299 puts the last of the 300 entries at exactly 1.0; entry 150 comes to about
    // 0.22.
    for (int i = 0; i < 300; ++i) table[i] = static_cast<cmsFloat32Number>(std::pow(i / 299.0, 2.2));
    cmsToneCurve* curve = cmsBuildTabulatedToneCurveFloat(nullptr, 300, table);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile keeps its own copy of the curve, and the three array slots name the same one, so
    // it is freed once.
    cmsFreeToneCurve(curve);
    cmsSetProfileVersion(h, 2.1);
    return h;
}

// Called by LittleCMS for each grid node: cargo is the transform that turns the node's RGB into
// the table entry. Returning 0 would stop the sampling.
cmsInt32Number Sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
    return 1;
}

cmsHPROFILE Input(bool lab) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE pcs = lab ? cmsCreateLab2Profile(nullptr) : cmsCreateXYZProfile();
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_16, pcs, lab ? TYPE_Lab_16 : TYPE_XYZ_16,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigInputClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, lab ? cmsSigLabData : cmsSigXYZData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    // Five nodes on each of three axes give 125 entries, left unset until the sampling below fills
    // them.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 5, 3, 3, nullptr);
    cmsStageSampleCLut16bit(clut, Sample, t, 0);
    // The pipeline owns the stage from here, so freeing the pipeline frees it too.
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsWriteTag(h, cmsSigAToB0Tag, lut);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    cmsDeleteTransform(t);
    cmsCloseProfile(pcs);
    cmsCloseProfile(srgb);
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    const struct {
        const char* name;
        cmsHPROFILE profile;
    } seeds[] = {{"display.icc", Display()}, {"input-xyz.icc", Input(false)}, {"input-lab.icc", Input(true)}};
    int rc = 0;
    for (const auto& s : seeds) {
        // A failed save only marks the exit code; the other seeds are still written and every
        // profile is closed.
        if (!cmsSaveProfileToFile(s.profile, (dir + "/" + s.name).c_str())) rc = 1;
        cmsCloseProfile(s.profile);
    }
    return rc;
}
