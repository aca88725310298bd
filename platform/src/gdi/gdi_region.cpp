// Regions as sets of non-overlapping rectangles, and the context's clip
// region made of them: what drawing on a memory context tests pixel by
// pixel and what a printer context hands to its driver as the CLIPOBJ.
#include <algorithm>
#include <utility>
#include <vector>

#include "gdi/gdi_objects.h"
#include "platform/winerror.h"

namespace tavo::gdi {

namespace {

// An inverted rectangle counts as empty too; Cut relies on that to report rectangles that do not
// meet.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Rectangles that do not meet give an inverted result: 0 to 10 cut with 20 to 30 gives left 20,
// right 10. Callers must test it with Empty before use.
RECT Cut(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// a without b: up to four bands, top, bottom, left, right.
void Subtract(const RECT& a, const RECT& b, std::vector<RECT>* out) {
  const RECT i = Cut(a, b);
  if (Empty(i)) {
    out->push_back(a);
    return;
  }
  // The top and bottom bands take a's full width and the side bands just the height of the
  // overlap, so no two parts share a pixel. Taking {2,3,5,6} from {0,0,10,10} leaves {0,0,10,3},
  // {0,6,10,10}, {0,3,2,6} and {5,3,10,6}.
  const RECT parts[4] = {{a.left, a.top, a.right, i.top},
                         {a.left, i.bottom, a.right, a.bottom},
                         {a.left, i.top, i.left, i.bottom},
                         {i.right, i.top, a.right, i.bottom}};
  for (const RECT& p : parts)
    if (!Empty(p)) out->push_back(p);
}

std::vector<RECT> Minus(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  std::vector<RECT> left = a;
  // Each rectangle of b cuts what the ones before it left over, so the order of b changes how the
  // result is split but not its area.
  for (const RECT& cut : b) {
    std::vector<RECT> next;
    for (const RECT& r : left) Subtract(r, cut, &next);
    left = std::move(next);
  }
  return left;
}

std::vector<RECT> And(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  std::vector<RECT> out;
  for (const RECT& x : a)
    for (const RECT& y : b)
      if (const RECT i = Cut(x, y); !Empty(i)) out.push_back(i);
  return out;
}

// Keeps a whole and adds what b has outside it; joining the lists as they are would store shared
// pixels twice.
std::vector<RECT> Or(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  std::vector<RECT> out = a;
  const std::vector<RECT> rest = Minus(b, a);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::vector<RECT> Combine(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
  switch (mode) {
    case RGN_AND: return And(a, b);
    case RGN_OR: return Or(a, b);
    case RGN_XOR: return Or(Minus(a, b), Minus(b, a));
    case RGN_DIFF: return Minus(a, b);
    default: return a;  // RGN_COPY
  }
}

RECT Bounds(const std::vector<RECT>& rects) {
  if (rects.empty()) return RECT{};
  RECT b = rects[0];
  for (const RECT& r : rects)
    b = RECT{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
             std::max(b.bottom, r.bottom)};
  return b;
}

int KindOf(const std::vector<RECT>& rects) {
  return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

Region* RegionOf(HRGN handle) {
  Region* r = Live<Region>(handle, kRegion);
  if (r == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return r;
}

// The context's clip as rectangles; `whole` when there is none.
std::vector<RECT> ClipOf(const Dc* dc, const RECT& whole) {
  if (!dc->s.clipped) return {whole};
  if (!dc->s.complex) return Empty(dc->s.clip) ? std::vector<RECT>{} : std::vector<RECT>{dc->s.clip};
  return And(dc->s.region, {dc->s.clip});
}

// Size and bounds are read before the list is moved away. An empty list still sets clipped, with a
// zero rectangle, so nothing can be drawn, unlike an unclipped context, which has no such limit.
int SetClip(Dc* dc, std::vector<RECT> rects) {
  dc->s.clipped = true;
  dc->s.clip = Bounds(rects);
  dc->s.complex = rects.size() > 1;
  dc->s.region = dc->s.complex ? std::move(rects) : std::vector<RECT>{};
  return dc->s.complex ? COMPLEXREGION : Empty(dc->s.clip) ? NULLREGION : SIMPLEREGION;
}

// Far enough to stand for "no clip" in region arithmetic.
constexpr RECT kEverything{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27};

RECT LogicalRect(const Dc* dc, int left, int top, int right, int bottom) {
  const POINT a = ToDevice(dc, left, top), b = ToDevice(dc, right, bottom);
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

bool InClipLocked(const Dc* dc, LONG x, LONG y) {
  if (!dc->s.clipped) return true;
  const RECT& c = dc->s.clip;
  // The bounds settle a simple clip and turn away outside points before the list is searched. Left
  // and top edges are inside, right and bottom ones outside.
  if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) return false;
  if (!dc->s.complex) return true;
  for (const RECT& r : dc->s.region)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

// The bounds serve twice: as the whole area when there is no clip, and as the final cut for a clip
// that reaches past them.
std::vector<RECT> ClipRectsLocked(const Dc* dc, const RECT& bounds) { return And(ClipOf(dc, bounds), {bounds}); }

}  // namespace tavo::gdi

using namespace tavo::gdi;

extern "C" {

// Corners may come in either order. A rectangle without area still gives a valid handle, to a
// region with no rectangles.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* r = new Region;
  const RECT rect{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (!Empty(rect)) r->rects.push_back(rect);
  AddLive(r);
  return reinterpret_cast<HRGN>(static_cast<Object*>(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The lock is left to CreateRectRgn: std::mutex is not recursive, so taking it here as well
  // would deadlock.
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode) {
  std::lock_guard<std::mutex> hold(Lock());
  Region* d = RegionOf(destination);
  Region* x = RegionOf(a);
  // RGN_COPY uses one source, so b is not looked up and may be null; x takes its place to pass the
  // null check below.
  Region* y = mode == RGN_COPY ? x : RegionOf(b);
  if (d == nullptr || x == nullptr || y == nullptr || mode < RGN_AND || mode > RGN_COPY) {
    if (mode < RGN_AND || mode > RGN_COPY) SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Combine builds a new list before the assignment, so the destination may also be one of the
  // sources.
  d->rects = Combine(x->rects, y->rects, mode);
  return KindOf(d->rects);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  std::lock_guard<std::mutex> hold(Lock());
  Region* r = RegionOf(region);
  if (r == nullptr) return 0;
  for (RECT& e : r->rects) e = RECT{e.left + dx, e.top + dy, e.right + dx, e.bottom + dy};
  return KindOf(r->rects);
}

int GetRgnBox(HRGN region, RECT* box) {
  std::lock_guard<std::mutex> hold(Lock());
  Region* r = RegionOf(region);
  if (r == nullptr || box == nullptr) return 0;
  *box = Bounds(r->rects);
  return KindOf(r->rects);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  std::lock_guard<std::mutex> hold(Lock());
  Region* r = RegionOf(region);
  if (r == nullptr) return FALSE;
  for (const RECT& e : r->rects)
    if (x >= e.left && x < e.right && y >= e.top && y < e.bottom) return TRUE;
  return FALSE;
}

int ExtSelectClipRgn(HDC hdc, HRGN region, int mode) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  if (dc == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (mode < RGN_AND || mode > RGN_COPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (region == nullptr) {
    if (mode != RGN_COPY) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // A null region with RGN_COPY removes the clip, which differs from selecting an empty region:
    // that one blocks all drawing.
    dc->s.clipped = dc->s.complex = false;
    dc->s.region.clear();
    return SIMPLEREGION;
  }
  Region* r = RegionOf(region);
  if (r == nullptr) return 0;
  if (mode == RGN_COPY) return SetClip(dc, r->rects);
  // Without a clip the combination starts from kEverything, so RGN_DIFF has an area to cut from.
  // The rectangles are copied into the context, so later changes to the region leave the clip
  // alone.
  return SetClip(dc, Combine(ClipOf(dc, kEverything), r->rects, mode));
}

int SelectClipRgn(HDC hdc, HRGN region) { return ExtSelectClipRgn(hdc, region, RGN_COPY); }

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  if (dc == nullptr) return 0;
  return SetClip(dc, And(ClipOf(dc, kEverything), {LogicalRect(dc, left, top, right, bottom)}));
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  if (dc == nullptr) return 0;
  // Cutting a hole in a simple clip can leave up to four rectangles, which makes the clip complex.
  return SetClip(dc, Minus(ClipOf(dc, kEverything), {LogicalRect(dc, left, top, right, bottom)}));
}

}  // extern "C"
