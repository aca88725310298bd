// The rendering library with its BMP debug output: every export the
// graphics driver binds jumps to the same export of tavozd, except that
// ZB_Initialize swaps the driver's page-stream sink for the BMP debug
// output, whose files go to the folder named by ZBDEBUG_FOLDER. A database
// variant (TAVODBG.DDD) names this module, so a test can print the very
// calls of a page once into the KORA stream and once into the debug output.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/winload.h"
#include "render/edgesink/ES_Interface.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Records.h"

extern "C" {
#define ZBDEBUG_SLOT(type, field, name) __attribute__((visibility("hidden"))) void* zbdebug_##field = nullptr;
ZB_BOUND_EXPORTS(ZBDEBUG_SLOT)
#undef ZBDEBUG_SLOT
}

// Each export a jump through its slot: the arguments stay where the caller
// put them, whatever the signature.
#define ZBDEBUG_JUMP(type, field, name)                                                          \
  asm(".text\n.globl " name "\n.type " name ", @function\n" name ":\n\tjmp *zbdebug_" #field \
      "(%rip)\n.size " name ", .-" name "\n");
ZB_BOUND_EXPORTS(ZBDEBUG_JUMP)
#undef ZBDEBUG_JUMP

namespace {

ZB_InitBlock gInit;
ZB_OutputDescriptor gOutput;
ZB_SinkSpecBlock gSink;

ZB_Handle* debugInitialize(const ZB_InitBlock* init, const ZB_OutputDescriptor* output, const ZB_SinkSpecBlock* sink,
                           const ZB_ColorBlock* colour, const void* reserved, const ZB_ResourceLibrary* resource) {
  HMODULE real = LoadLibraryA("tavozd.dll");
  const char* folder = std::getenv("ZBDEBUG_FOLDER");
  if (real == nullptr || folder == nullptr || init == nullptr || output == nullptr || sink == nullptr) return nullptr;
  void* initialize = nullptr;
#define ZBDEBUG_BIND(type, field, name)                                         \
  {                                                                             \
    void* p = reinterpret_cast<void*>(GetProcAddress(real, name));              \
    if (p == nullptr) return nullptr;                                           \
    if (std::strcmp(name, "ZB_Initialize") == 0) initialize = p; else zbdebug_##field = p; \
  }
  ZB_BOUND_EXPORTS(ZBDEBUG_BIND)
#undef ZBDEBUG_BIND
  gInit = *init;
  const std::string prefix = std::string(folder) + "/";
  if (prefix.size() >= sizeof gInit.tempPrefix) return nullptr;
  std::memset(gInit.tempPrefix, 0, sizeof gInit.tempPrefix);
  std::memcpy(gInit.tempPrefix, prefix.c_str(), prefix.size());
  // No stream to send: the output goes to a file of the folder.
  gOutput = *output;
  std::memset(gOutput.libraryPath, 0, sizeof gOutput.libraryPath);
  const std::string file = prefix + "stream.bin";
  std::memset(gOutput.filePath, 0, sizeof gOutput.filePath);
  std::memcpy(gOutput.filePath, file.c_str(), file.size());
  gSink = *sink;
  gSink.formatterType = ES_EDGESINK_BMP;
  gSink.encoderType = ES_ENCODER_NULL;
  gSink.encoderParam = 0;
  std::memset(gSink.filterTypes, 0, sizeof gSink.filterTypes);
  std::memset(gSink.filterParams, 0, sizeof gSink.filterParams);
  return reinterpret_cast<ZB_InitializeFunc>(initialize)(&gInit, &gOutput, &gSink, colour, reserved, resource);
}

struct Install {
  Install() { zbdebug_initialize = reinterpret_cast<void*>(&debugInitialize); }
} gInstall;

}  // namespace
