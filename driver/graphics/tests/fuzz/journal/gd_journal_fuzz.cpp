// libFuzzer target over the journal interpreter: byte 0 picks the size of
// the interpreter's block (1 to 256 bytes, so that commands cross block
// edges), the rest is the command stretch of a stored page, replayed into
// a stand-in of the rendering library. The sanitizers catch any read
// outside the stretch or the handlers' buffers and any conversion that is
// undefined; the allocator's limit catches a size taken before the stretch
// is seen to hold it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_JournalInterpreter.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "platform/winmem.h"

namespace {

const uint8_t* gStretch = nullptr;
unsigned gSink = 0;

template <typename F>
struct Stub;
template <typename R, typename... A>
struct Stub<R (*)(A...)> {
  static R call(A...) { return R{}; }
};
template <typename F>
void stub(F& slot) {
  slot = &Stub<F>::call;
}

// The library reads every byte of a pattern it is given.
int32_t rasterPattern(ZB_Handle*, const int32_t* at, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                      uint32_t size, const uint8_t* data) {
  gSink += static_cast<unsigned>(at[0] + at[1]);
  for (uint32_t i = 0; i < size; ++i) gSink += data[i];
  return 0;
}

}  // namespace

// The rest of the driver is not linked in: the stored page is the input.
INT chn_ReadBlock(DrvChannel* c, DWORD length, void* buffer) {
  JnlCursor& k = c->cursor;
  if (k.position > static_cast<DWORD>(k.nextStop)) return -1;
  const DWORD avail = static_cast<DWORD>(k.nextStop) - k.position;
  const DWORD n = length < avail ? length : avail;
  if (n > 0) std::memcpy(buffer, gStretch + k.position, n);
  k.position += n;
  return static_cast<INT>(n);
}
void* dcmp_Alloc(DrvChannel* c, SIZE_T bytes) {
  if (c == nullptr || bytes == 0) return nullptr;
  void* b = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
  if (b != nullptr) ++c->liveBlocks;
  return b;
}
void dcmp_Free(DrvChannel* c, void* block) {
  if (c == nullptr || block == nullptr) return;
  GlobalFree(block);
  --c->liveBlocks;
}
void drv_Diagnostic(LPCSTR) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x100000) return 0;
  const DWORD capacity = DWORD{data[0]} + 1;
  std::vector<uint8_t> stretch(data + 1, data + size);
  gStretch = stretch.data();
  static DcmpProcTable procs{};
  static bool bound = [] {
#define STUB(type, member, name) stub(procs.fn.member);
    ZB_BOUND_EXPORTS(STUB)
#undef STUB
    procs.fn.setRasterPattern = rasterPattern;
    return true;
  }();
  (void)bound;
  static DcmpJobBlock job{};
  static ZB_OutputDescriptor output{};
  job.procs = &procs;
  job.output = &output;
  job.handle = reinterpret_cast<ZB_Handle*>(&output);
  auto c = std::make_unique<DrvChannel>();
  c->job = &job;
  c->cursor.state = 1;
  c->cursor.nextStop = static_cast<INT>(stretch.size());
  c->cursor.end = static_cast<DWORD>(stretch.size());
  std::vector<BYTE> block(capacity);
  jnl_Interpret(c.get(), capacity, block.data());
  if (c->liveBlocks != 0) __builtin_trap();  // a handler kept a block
  return 0;
}
