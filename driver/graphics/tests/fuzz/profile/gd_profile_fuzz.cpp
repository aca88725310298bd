// libFuzzer target over the colour profile reader: any bytes are written to
// a profile file of this process and read into a transform; when it reads,
// pixels go through it. The sanitizers catch any read outside the tags or
// the transform's tables; the allocator's limit catches a tag whose
// claimed size is taken before the file is seen to hold it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/graphics/gd_ColourTransform.h"

namespace {

const std::string& Path() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/gd_profile_fuzz-" + std::to_string(getpid()) + ".icc";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(Path().c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) {
    std::remove(Path().c_str());
    return 0;
  }
  ClrTransform t{};
  icc_CheckProfileHeader(Path().c_str());
  if (clr_ReadIccProfile(&t, Path().c_str()) == 0) {
    BYTE pixels[3 * 9] = {0, 0, 0, 255, 255, 255, 1, 128, 254, 255, 0, 0, 0, 255, 0, 0, 0, 255, 17, 34, 51,
                          250, 5, 120, 99, 99, 99};
    clr_ApplyTransform(&t, pixels, pixels, 9);
  }
  clr_ReleaseTransform(&t);
  // Removed at once: libFuzzer may end the process without running exit handlers.
  std::remove(Path().c_str());
  return 0;
}
