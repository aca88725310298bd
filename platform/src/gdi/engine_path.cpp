// The printer-driver engine's paths, clip outlines and transforms.
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/winddi.h"
#include "platform/winerror.h"

namespace {

struct Sub {
  FLONG flags;
  std::vector<POINTFIX> points;
};

// Path::obj has the address that callers hold and that Paths::live uses as its key, so a Path
// stays where it was allocated for its whole life.
struct Path {
  PATHOBJ obj{};  // first: the PATHOBJ handed out is the path
  std::vector<Sub> subs;
  // Index of the sub that PATHOBJ_bEnum hands out next. PATHOBJ_vEnumStart sets it back to 0.
  size_t next = 0;
};

struct Xform {
  XFORML value{};
  ULONG complexity = GX_IDENTITY;
};

// The live map owns the paths, while clips and xforms hold plain copies keyed by the caller's
// object address. The one lock covers all three maps.
struct Paths {
  std::mutex lock;
  std::unordered_map<const PATHOBJ*, std::unique_ptr<Path>> live;
  std::unordered_map<const CLIPOBJ*, std::vector<Sub>> clips;
  std::unordered_map<const XFORMOBJ*, Xform> xforms;
};

Paths& paths() {
  static Paths* p = new Paths;  // outlives static destructors of modules
  return *p;
}

Path* find(Paths& p, const PATHOBJ* o) {
  auto it = p.live.find(o);
  return it == p.live.end() ? nullptr : it->second.get();
}

// The caller holds p.lock. A Bezier sub counts one curve per three points, so 6 points add 2,
// while other subs count one per point.
PATHOBJ* makePath(Paths& p, FLONG flags, std::vector<Sub> subs) {
  auto path = std::make_unique<Path>();
  path->obj.fl = flags;
  path->subs = std::move(subs);
  for (const Sub& s : path->subs)
    path->obj.cCurves += static_cast<ULONG>((s.flags & PD_BEZIERS) ? s.points.size() / 3 : s.points.size());
  // Taken before the move, which leaves the local pointer null.
  PATHOBJ* o = &path->obj;
  p.live[o] = std::move(path);
  return o;
}

}  // namespace

extern "C" {

void PATHOBJ_vGetBounds(PATHOBJ* po, RECTFX* b) {
  if (b == nullptr) return;
  *b = RECTFX{};
  Paths& p = paths();
  std::lock_guard g(p.lock);
  Path* path = find(p, po);
  if (path == nullptr) return;
  bool first = true;
  for (const Sub& s : path->subs)
    for (const POINTFIX& pt : s.points) {
      // The first point seeds the rectangle. Starting from the zeroed one would pull the origin
      // in: (5,5) and (9,7) must give 5,5,9,7.
      if (first) {
        *b = RECTFX{pt.x, pt.y, pt.x, pt.y};
        first = false;
        continue;
      }
      b->xLeft = std::min(b->xLeft, pt.x), b->yTop = std::min(b->yTop, pt.y);
      b->xRight = std::max(b->xRight, pt.x), b->yBottom = std::max(b->yBottom, pt.y);
    }
}

void PATHOBJ_vEnumStart(PATHOBJ* po) {
  Paths& p = paths();
  std::lock_guard g(p.lock);
  if (Path* path = find(p, po)) path->next = 0;
}

// TRUE means that more subs follow, so the last one arrives together with FALSE and the caller has
// to use the data before testing the result. Two subs give TRUE, then FALSE; a third call gives
// FALSE with zeroed data.
BOOL PATHOBJ_bEnum(PATHOBJ* po, PATHDATA* d) {
  if (d == nullptr) return FALSE;
  *d = PATHDATA{};
  Paths& p = paths();
  std::lock_guard g(p.lock);
  Path* path = find(p, po);
  if (path == nullptr || path->next >= path->subs.size()) return FALSE;
  Sub& s = path->subs[path->next++];
  d->flags = s.flags;
  d->count = static_cast<ULONG>(s.points.size());
  // Points into the path's own storage, which ends with EngDeletePath.
  d->pptfx = s.points.data();
  return path->next < path->subs.size();
}

void EngDeletePath(PATHOBJ* po) {
  Paths& p = paths();
  std::lock_guard g(p.lock);
  p.live.erase(po);
}

PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip) {
  if (clip == nullptr || clip->iDComplexity != DC_COMPLEX) return nullptr;
  Paths& p = paths();
  std::lock_guard g(p.lock);
  auto it = p.clips.find(clip);
  if (it == p.clips.end()) return nullptr;
  // Each call builds a separate path from the stored outline. It stays in the live map until the
  // caller passes it to EngDeletePath.
  return makePath(p, 0, it->second);
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* xo, XFORML* out) {
  Paths& p = paths();
  std::lock_guard g(p.lock);
  auto it = p.xforms.find(xo);
  // A transform that was never registered reads as identity.
  const Xform x = it == p.xforms.end() ? Xform{{1, 0, 0, 1, 0, 0}, GX_IDENTITY} : it->second;
  if (out != nullptr) *out = x.value;
  return x.complexity;
}

PATHOBJ* tavo_sim_EngCreatePath(FLONG flags) {
  Paths& p = paths();
  std::lock_guard g(p.lock);
  return makePath(p, flags, {});
}

BOOL tavo_sim_EngPathAdd(PATHOBJ* po, FLONG pdFlags, const POINTFIX* points, ULONG count) {
  // A null pointer is accepted with a count of 0, which appends an empty sub.
  if (count > 0 && points == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Paths& p = paths();
  std::lock_guard g(p.lock);
  Path* path = find(p, po);
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  path->subs.push_back(Sub{pdFlags, std::vector<POINTFIX>(points, points + count)});
  path->obj.cCurves += (pdFlags & PD_BEZIERS) ? count / 3 : count;
  if (pdFlags & PD_BEZIERS) path->obj.fl |= PO_BEZIERS;
  return TRUE;
}

BOOL tavo_sim_EngSetClipPath(CLIPOBJ* clip, PATHOBJ* outline) {
  Paths& p = paths();
  std::lock_guard g(p.lock);
  Path* path = find(p, outline);
  if (clip == nullptr || path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A copy, so the outline may be changed or deleted afterwards without touching the clip. A
  // second call replaces the first.
  p.clips[clip] = path->subs;
  return TRUE;
}

// Entries are keyed by address, so one left behind would apply to a later CLIPOBJ at the same
// address.
void tavo_sim_EngForgetClip(CLIPOBJ* clip) {
  Paths& p = paths();
  std::lock_guard g(p.lock);
  p.clips.erase(clip);
}

void tavo_sim_EngSetXform(XFORMOBJ* xo, const XFORML* v) {
  if (xo == nullptr || v == nullptr) return;
  Xform x;
  x.value = *v;
  // Tested from the most general down: a scale of 2 with an offset of 5 is GX_SCALE, and GX_OFFSET
  // needs a unit scale.
  if (v->eM12 != 0 || v->eM21 != 0)
    x.complexity = GX_GENERAL;
  else if (v->eM11 != 1 || v->eM22 != 1)
    x.complexity = GX_SCALE;
  else if (v->eDx != 0 || v->eDy != 0)
    x.complexity = GX_OFFSET;
  Paths& p = paths();
  std::lock_guard g(p.lock);
  p.xforms[xo] = x;
}

void tavo_sim_EngForgetXform(XFORMOBJ* xo) {
  Paths& p = paths();
  std::lock_guard g(p.lock);
  p.xforms.erase(xo);
}

LONG tavo_sim_EngLivePaths() {
  Paths& p = paths();
  std::lock_guard g(p.lock);
  return static_cast<LONG>(p.live.size());
}

}  // extern "C"
