// Colour-matching stand-in. A handle holds the device profile; a set
// (Begin, one Param per image, End) looks at every image of a run before
// any is converted: a run with nothing but white needs no matching (End
// answers 1), otherwise its images are matched with the set's intent.
// Pixels are 24-bit in memory order B, G, R.
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/winfile.h"

namespace {

// What the stand-in writes into the caller's parameter record.
struct VekParams {
  uint32_t size;
  uint32_t images;
  uint32_t pixels;
  uint32_t nonWhite;
  uint32_t intent;
};

struct Library {
  cmsHPROFILE device = nullptr;
  cmsHPROFILE source = nullptr;
  cmsHTRANSFORM transform = nullptr;
  cmsUInt32Number intent = INTENT_PERCEPTUAL;
  bool inSet = false;
  VekParams set{};
};

std::mutex gLock;
std::map<uint32_t, Library> gLibraries;
uint32_t gNext = 1;

// A printer-like gamut: narrower red and green, gamma 1.8.
cmsHPROFILE builtInDevice() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.62, 0.33, 1.0}, {0.31, 0.55, 1.0}, {0.155, 0.08, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return p;
}

cmsHPROFILE deviceFrom(const char16_t* dataPath) {
  if (dataPath != nullptr && dataPath[0] != 0) {
    const std::string host = tavo::MapPath(std::u16string_view(dataPath));
    if (cmsHPROFILE p = cmsOpenProfileFromFile(host.c_str(), "r")) {
      if (cmsGetColorSpace(p) == cmsSigRgbData) return p;
      cmsCloseProfile(p);
    }
  }
  return builtInDevice();
}

bool makeTransform(Library& l, cmsUInt32Number intent) {
  if (l.transform != nullptr && l.intent == intent) return true;
  if (l.transform != nullptr) cmsDeleteTransform(l.transform);
  l.intent = intent;
  l.transform = cmsCreateTransform(l.source, TYPE_BGR_8, l.device, TYPE_BGR_8, intent, 0);
  return l.transform != nullptr;
}

Library* find(uint32_t handle) {
  auto it = gLibraries.find(handle);
  return it == gLibraries.end() ? nullptr : &it->second;
}

}  // namespace

// The data path is a Windows path; 0 when no device profile can be made.
TAVO_EXPORT uint32_t VEK_LoadVEK32(const char16_t* dataPath) {
  std::lock_guard<std::mutex> g(gLock);
  Library l;
  l.device = deviceFrom(dataPath);
  l.source = cmsCreate_sRGBProfile();
  if (l.device == nullptr || l.source == nullptr || !makeTransform(l, INTENT_PERCEPTUAL)) {
    if (l.device) cmsCloseProfile(l.device);
    if (l.source) cmsCloseProfile(l.source);
    return 0;
  }
  const uint32_t h = gNext++;
  gLibraries[h] = l;
  return h;
}

TAVO_EXPORT void VEK_FreeVEK32(uint32_t handle) {
  std::lock_guard<std::mutex> g(gLock);
  Library* l = find(handle);
  if (l == nullptr) return;
  if (l->transform) cmsDeleteTransform(l->transform);
  cmsCloseProfile(l->device);
  cmsCloseProfile(l->source);
  gLibraries.erase(handle);
}

// mode: 2 relative colorimetric, 3 saturation, anything else perceptual.
TAVO_EXPORT int32_t VEK_CreateParam_Begin32(uint32_t handle, uint8_t mode, void* params) {
  std::lock_guard<std::mutex> g(gLock);
  Library* l = find(handle);
  if (l == nullptr || params == nullptr || l->inSet) return 1;
  const cmsUInt32Number intent =
      mode == 2 ? INTENT_RELATIVE_COLORIMETRIC : mode == 3 ? INTENT_SATURATION : INTENT_PERCEPTUAL;
  l->set = VekParams{sizeof(VekParams), 0, 0, 0, intent};
  l->inSet = true;
  std::memcpy(params, &l->set, sizeof l->set);
  return 0;
}

TAVO_EXPORT int32_t VEK_CreateParam32(uint32_t handle, const uint8_t* pixels, uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> g(gLock);
  Library* l = find(handle);
  if (l == nullptr || !l->inSet || (pixels == nullptr && width * height != 0)) return 1;
  const uint64_t n = uint64_t{width} * height;
  for (uint64_t i = 0; i < n; ++i)
    if (pixels[3 * i] != 255 || pixels[3 * i + 1] != 255 || pixels[3 * i + 2] != 255) ++l->set.nonWhite;
  ++l->set.images;
  l->set.pixels += static_cast<uint32_t>(n);
  return 0;
}

// 0 convert, 1 leave the images unchanged, 2 no set or no transform.
TAVO_EXPORT int32_t VEK_CreateParam_End32(uint32_t handle, const uint8_t*, void* params) {
  std::lock_guard<std::mutex> g(gLock);
  Library* l = find(handle);
  if (l == nullptr || !l->inSet || params == nullptr) return 2;
  std::memcpy(params, &l->set, sizeof l->set);
  if (l->set.nonWhite == 0) return 1;
  return makeTransform(*l, l->set.intent) ? 0 : 2;
}

TAVO_EXPORT int32_t VEK_ColorConvert32(uint32_t handle, const uint8_t* src, uint8_t* dst, uint32_t width,
                                       uint32_t height) {
  std::lock_guard<std::mutex> g(gLock);
  Library* l = find(handle);
  if (l == nullptr || src == nullptr || dst == nullptr || l->transform == nullptr) return 1;
  const uint64_t n = uint64_t{width} * height;
  for (uint64_t done = 0; done < n;) {
    const cmsUInt32Number step = static_cast<cmsUInt32Number>(std::min<uint64_t>(n - done, 1u << 20));
    cmsDoTransform(l->transform, src + 3 * done, dst + 3 * done, step);
    done += step;
  }
  return 0;
}

// After a set with its last image and record; with the handle alone at the end.
TAVO_EXPORT void VEK_DeleteParam32(uint32_t handle, const uint8_t*, void*) {
  std::lock_guard<std::mutex> g(gLock);
  if (Library* l = find(handle)) {
    l->inSet = false;
    l->set = VekParams{};
  }
}
