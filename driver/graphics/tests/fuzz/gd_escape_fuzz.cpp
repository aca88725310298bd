// libFuzzer target over the escape entry point: any bytes become one or
// more escape calls on a PDEV of its own, with their input record and an
// output buffer of the size the bytes ask for. The sanitizers catch any
// read or write outside the buffers.
//   per call: u16 code pick, u16 output size, u16 input length, input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/graphics/gd_Escape.h"
#include "platform/winmem.h"

namespace {

DrvPDEV* gPdev = nullptr;

const ULONG kCodes[] = {ESC_QUERYESCSUPPORT, ESC_SETCOPYCOUNT,    ESC_GETTECHNOLOGY, ESC_APPDATA,
                        ESC_GETDEVMODE,      ESC_SETDEVMODE,      ESC_GETFAXMODE,    ESC_GETSHEETNUMBER,
                        ESC_SETDOCEVENTMODE, ESC_SETDOCNAME,      ESC_SETJOBHEADERS, ESC_GETJOBSTATE,
                        ESC_SETEXTBLOCK,     ESC_PUTBLOB,         ESC_GETBLOB,       ESC_PUTBLOB2,
                        4209,                20481,               0x5100};

WORD word(const uint8_t*& p, size_t& n) {
  if (n < 2) {
    n = 0;
    return 0;
  }
  const WORD v = static_cast<WORD>(p[0] | p[1] << 8);
  p += 2;
  n -= 2;
  return v;
}

}  // namespace

// The rest of the driver is not linked in: the PDEV is this target's own.
BOOL pdev_IsValid(const void* p) { return p != nullptr && p == gPdev; }
DWORD ddd_GetMaxCopies(DddDatabase*) { return 999; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pdev = std::make_unique<DrvPDEV>();
  pdev->heap = HeapCreate(0, 0, 0);
  if (pdev->heap == nullptr) return 0;
  gPdev = pdev.get();
  const uint8_t* p = data;
  size_t n = size;
  for (int calls = 0; calls < 8 && n >= 6; ++calls) {
    const ULONG code = kCodes[word(p, n) % (sizeof kCodes / sizeof kCodes[0])];
    const WORD outSize = word(p, n);
    WORD inSize = word(p, n);
    if (inSize > n) inSize = static_cast<WORD>(n);
    // Exact-size copies, so a read past the record is caught.
    std::vector<uint8_t> in(p, p + inSize);
    std::vector<uint8_t> out(outSize);
    p += inSize;
    n -= inSize;
    ddi_Escape(pdev.get(), code, inSize, inSize ? in.data() : nullptr, outSize, outSize ? out.data() : nullptr);
  }
  HeapDestroy(pdev->heap);
  gPdev = nullptr;
  return 0;
}
