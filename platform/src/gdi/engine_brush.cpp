// The printer-driver engine's brush realisations, colour translation and
// the blt fallbacks.
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/winddi.h"
#include "platform/winerror.h"

namespace {

// One brush's recorded source and its realised bytes. The pointers are borrowed, while block is
// owned here and is what pvRbrush points into once realisation succeeds.
struct BrushData {
  PFN_DrvRealizeBrush realize = nullptr;
  SURFOBJ* target = nullptr;
  SURFOBJ* pattern = nullptr;
  SURFOBJ* mask = nullptr;
  XLATEOBJ* xlate = nullptr;
  ULONG hatch = 0;
  std::unique_ptr<BYTE[]> block;
  // Set while the driver's callback runs, so a nested or concurrent request for the same brush
  // gets null instead of starting a second realisation.
  bool realising = false;
};

struct Brushes {
  std::mutex lock;
  std::unordered_map<const BRUSHOBJ*, BrushData> data;
  LONG fallbacks = 0;
};

Brushes& brushes() {
  static Brushes* b = new Brushes;  // outlives static destructors of modules
  return *b;
}

constexpr ULONG kMaxRealisation = 64u << 20;

// Counts the call before looking at dst, so a null destination is counted too, then fails with an
// error chosen by the surface type.
BOOL fallback(SURFOBJ* dst) {
  Brushes& b = brushes();
  {
    std::lock_guard g(b.lock);
    ++b.fallbacks;
  }
  if (dst == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SetLastError(dst->iType == STYPE_DEVICE ? ERROR_INVALID_FUNCTION : ERROR_NOT_SUPPORTED);
  return FALSE;
}

}  // namespace

extern "C" {

// Hands the driver a zero-filled block owned by the brush's entry; a second call frees the first.
// pvRbrush stays untouched here, because BRUSHOBJ_pvGetRbrush publishes the block only after the
// callback reports success.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG size) {
  if (brush == nullptr || size == 0 || size > kMaxRealisation) {
    SetLastError(size > kMaxRealisation ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Brushes& b = brushes();
  std::lock_guard g(b.lock);
  BrushData& d = b.data[brush];
  d.block.reset(new (std::nothrow) BYTE[size]());
  if (!d.block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return d.block.get();
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush) {
  if (brush == nullptr) return nullptr;
  if (brush->pvRbrush != nullptr) return brush->pvRbrush;
  Brushes& b = brushes();
  // The callback works from this snapshot, since the entry may be erased once the lock is dropped.
  BrushData copy;
  {
    std::lock_guard g(b.lock);
    auto it = b.data.find(brush);
    if (it == b.data.end() || it->second.realize == nullptr || it->second.realising) return nullptr;
    it->second.realising = true;
    copy.realize = it->second.realize;
    copy.target = it->second.target;
    copy.pattern = it->second.pattern;
    copy.mask = it->second.mask;
    copy.xlate = it->second.xlate;
    copy.hatch = it->second.hatch;
  }
  // The driver allocates through BRUSHOBJ_pvAllocRbrush: no lock held here.
  const BOOL ok = copy.realize(brush, copy.target, copy.pattern, copy.mask, copy.xlate, copy.hatch);
  std::lock_guard g(b.lock);
  // Looked up afresh because the brush may have been released during the callback, which would
  // leave the earlier iterator dangling.
  auto it = b.data.find(brush);
  if (it == b.data.end()) return nullptr;
  it->second.realising = false;
  // A callback that succeeds without allocating publishes nothing, and after a failure the next
  // request runs the callback again.
  if (ok && it->second.block) brush->pvRbrush = it->second.block.get();
  return brush->pvRbrush;
}

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush) { return brush == nullptr ? 0xFFFFFFFFu : brush->iSolidColor; }

ULONG XLATEOBJ_iXlate(XLATEOBJ* x, ULONG color) {
  if (x == nullptr || (x->flXlate & XO_TRIVIAL)) return color;
  // An index past the table yields 0 instead of reading beyond it.
  if (x->flXlate & XO_TABLE) return x->pulXlate != nullptr && color < x->cEntries ? x->pulXlate[color] : 0;
  if (x->iSrcType == PAL_BITFIELDS) {
    // The source is read as 5-6-5 and each channel is scaled to 0-255 with rounding: red 16 gives
    // (4080 + 15) / 31 = 132.
    const ULONG r = (color >> 11) & 0x1F, g = (color >> 5) & 0x3F, bl = color & 0x1F;
    const ULONG rgb = ((r * 255 + 15) / 31) << 16 | ((g * 255 + 31) / 63) << 8 | ((bl * 255 + 15) / 31);
    return x->iDstType == PAL_BGR ? (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16 : rgb;
  }
  // Swaps the outer bytes and keeps the middle one: 0x112233 becomes 0x332211.
  if ((x->iSrcType == PAL_RGB && x->iDstType == PAL_BGR) || (x->iSrcType == PAL_BGR && x->iDstType == PAL_RGB))
    return (color >> 16 & 0xFF) | (color & 0xFF00) | (color & 0xFF) << 16;
  return color & 0xFFFFFF;
}

BOOL EngBitBlt(SURFOBJ* dst, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*,
               ROP4) {
  return fallback(dst);
}

BOOL EngStretchBltROP(SURFOBJ* dst, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*,
                      ULONG, BRUSHOBJ*, ROP4) {
  return fallback(dst);
}

void tavo_sim_EngBrushSource(BRUSHOBJ* brush, PFN_DrvRealizeBrush realize, SURFOBJ* target, SURFOBJ* pattern,
                             SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch) {
  if (brush == nullptr) return;
  Brushes& b = brushes();
  std::lock_guard g(b.lock);
  BrushData& d = b.data[brush];
  d.realize = realize;
  d.target = target;
  d.pattern = pattern;
  d.mask = mask;
  d.xlate = xlate;
  d.hatch = hatch;
  // The old block and the pointer into it go together, so the next BRUSHOBJ_pvGetRbrush realises
  // from the new source.
  d.block.reset();
  brush->pvRbrush = nullptr;
}

void tavo_sim_EngBrushRelease(BRUSHOBJ* brush) {
  Brushes& b = brushes();
  std::lock_guard g(b.lock);
  b.data.erase(brush);
  if (brush != nullptr) brush->pvRbrush = nullptr;
}

LONG tavo_sim_EngFallbackCalls() {
  Brushes& b = brushes();
  std::lock_guard g(b.lock);
  return b.fallbacks;
}

}  // extern "C"
