// The rendering library seen through a debug tap: the driver binds this
// module by name in place of tavozd (a model whose driver string 12 names
// it), and every call goes on to tavozd unchanged, except that the job is
// opened on the BMP debug output (a picture and a tag picture of every page
// in the folder the host names) in place of the KORA page stream. So the
// pictures show the very pages that the same driver calls make.
#include <cstring>
#include <mutex>
#include <string>

#include "platform/winload.h"
#include "render/edgesink/ES_Interface.h"
#include "render/imager/ZB_Exports.h"

namespace {

ZB_Handle* tapInitialize(const ZB_InitBlock* init, const ZB_OutputDescriptor* output, const ZB_SinkSpecBlock* sink,
                         const ZB_ColorBlock* colour, const void* reserved, const ZB_ResourceLibrary* resource);
int32_t tapFinalize(ZB_Handle* handle);
// Every call answers failure while no job holds tavozd.
int32_t tapUnbound() { return -1; }

}  // namespace

// One slot an export. The lifecycle calls are the tap's own; the others are
// tavozd's while a job is open.
extern "C" {
#define TAP_SLOT(type, member, name) \
  __attribute__((visibility("hidden"), used)) void* gTap_##member = reinterpret_cast<void*>(&tapUnbound);
ZB_BOUND_EXPORTS(TAP_SLOT)
#undef TAP_SLOT
}

// Every export jumps on through its slot, whatever its arguments: the tap
// needs no copy of each signature.
#define TAP_JUMP(type, member, name)                                                            \
  asm(".text\n.globl " name "\n.type " name ", @function\n" name ":\n\tjmp *gTap_" #member \
      "(%rip)\n.size " name ", .-" name "\n");
ZB_BOUND_EXPORTS(TAP_JUMP)
#undef TAP_JUMP

namespace {

struct Tap {
  std::mutex lock;
  HMODULE real = nullptr;
  int live = 0;
  std::string folder;  // host folder of the pictures, with a trailing slash
  ZB_InitializeFunc initialize = nullptr;
  ZB_FinalizeFunc finalize = nullptr;
};

Tap& tap() {
  static Tap t;
  return t;
}

[[maybe_unused]] const bool gOwnLifecycle = [] {
  gTap_initialize = reinterpret_cast<void*>(&tapInitialize);
  gTap_finalize = reinterpret_cast<void*>(&tapFinalize);
  gTap_errorFinalize = reinterpret_cast<void*>(&tapFinalize);
  return true;
}();

void unbind(Tap& t) {
#define TAP_UNBIND(type, member, name) gTap_##member = reinterpret_cast<void*>(&tapUnbound);
  ZB_BOUND_EXPORTS(TAP_UNBIND)
#undef TAP_UNBIND
  gTap_initialize = reinterpret_cast<void*>(&tapInitialize);
  gTap_finalize = reinterpret_cast<void*>(&tapFinalize);
  gTap_errorFinalize = reinterpret_cast<void*>(&tapFinalize);
  if (t.real != nullptr) FreeLibrary(t.real);
  t.real = nullptr;
  t.initialize = nullptr;
  t.finalize = nullptr;
}

bool bindReal(Tap& t) {
  if (t.real != nullptr) return true;
  t.real = LoadLibraryA("tavozd.dll");
  if (t.real == nullptr) return false;
  bool all = true;
#define TAP_BIND(type, member, name)                          \
  if (void* p = reinterpret_cast<void*>(GetProcAddress(t.real, name))) \
    gTap_##member = p;                                       \
  else                                                       \
    all = false;
  ZB_BOUND_EXPORTS(TAP_BIND)
#undef TAP_BIND
  t.initialize = reinterpret_cast<ZB_InitializeFunc>(gTap_initialize);
  t.finalize = reinterpret_cast<ZB_FinalizeFunc>(gTap_finalize);
  gTap_initialize = reinterpret_cast<void*>(&tapInitialize);
  gTap_finalize = reinterpret_cast<void*>(&tapFinalize);
  gTap_errorFinalize = reinterpret_cast<void*>(&tapFinalize);
  if (!all) unbind(t);
  return all;
}

ZB_Handle* tapInitialize(const ZB_InitBlock* init, const ZB_OutputDescriptor* output, const ZB_SinkSpecBlock* sink,
                         const ZB_ColorBlock* colour, const void* reserved, const ZB_ResourceLibrary* resource) {
  Tap& t = tap();
  std::lock_guard g(t.lock);
  if (init == nullptr || output == nullptr || sink == nullptr || t.folder.empty() ||
      t.folder.size() + 16 > sizeof init->tempPrefix || !bindReal(t))
    return nullptr;
  ZB_InitBlock i = *init;
  std::memcpy(i.tempPrefix, t.folder.c_str(), t.folder.size() + 1);
  // The header and trailer go to a file of their own, dropped by the host.
  ZB_OutputDescriptor o = *output;
  std::memset(o.libraryPath, 0, sizeof o.libraryPath);
  const std::string stream = t.folder + "stream.bin";
  std::memset(o.filePath, 0, sizeof o.filePath);
  std::memcpy(o.filePath, stream.c_str(), stream.size() + 1);
  o.handle = -1;
  ZB_SinkSpecBlock s = *sink;
  s.formatterType = ES_EDGESINK_BMP;
  s.encoderType = ES_ENCODER_NULL;
  s.encoderParam = 0;
  std::memset(s.filterTypes, 0, sizeof s.filterTypes);
  std::memset(s.filterParams, 0, sizeof s.filterParams);
  ZB_Handle* h = t.initialize(&i, &o, &s, colour, reserved, resource);
  if (h != nullptr) ++t.live;
  else if (t.live == 0) unbind(t);
  return h;
}

int32_t tapFinalize(ZB_Handle* handle) {
  Tap& t = tap();
  std::lock_guard g(t.lock);
  if (t.finalize == nullptr || handle == nullptr) return -1;
  // ZB_ErrorFinalize is the same call as ZB_Finalize.
  const int32_t r = t.finalize(handle);
  if (t.live > 0 && --t.live == 0) unbind(t);
  return r;
}

}  // namespace

// The host folder (ending in a slash) the next jobs' pictures go to.
TAVO_EXPORT void ZBTAP_SetPictureFolder(const char* folder) {
  std::lock_guard g(tap().lock);
  tap().folder = folder != nullptr ? folder : "";
}
