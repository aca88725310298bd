// The library's clip kept in step with the CLIPOBJ of every drawing call:
// nothing, one rectangle, or (not yet) a clip path.
#include <memory>

#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Render.h"

namespace {

bool contains(const RECTL& outer, const RECTL& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

}  // namespace

// Frees the kept outline but leaves state alone, so callers must set it or rely on the null check
// before a path is compared.
void clip_Free(DrvPDEV* pdev) {
  delete pdev->clip.path;
  pdev->clip.path = nullptr;
}

void clip_Reset(DrvPDEV* pdev) {
  clip_Free(pdev);
  // State 3 means the library's clip is unknown, so the next clip call resets it before anything
  // else. 0 is no clip, 1 a rectangle and 2 a path.
  pdev->clip.state = 3;
  pdev->clip.rect = RECTL{};
}

namespace {

INT setPath(DrvPDEV* pdev, std::unique_ptr<DrvPathCopy> copy) {
  DrvClipState& cs = pdev->clip;
  DrvAttrFilter* f = pdev->attrFilter;
  if (copy->points.empty()) return 0;
  // The same outline as the clip path set: nothing to send.
  if (cs.state == 2 && cs.path != nullptr && *cs.path == *copy) return 1;
  clip_Free(pdev);
  // This also covers state 3, since clip_ApplyKept can arrive here without passing through
  // clip_Apply.
  if (cs.state != 0) {
    if (af_InitClip(f) != 0) return 0;
    cs.state = 0;
  }
  if (path_Enumerate(f, *copy) != 1 || af_SetDrawMode(f, 2) != 0 || af_ClipPath(f) != 0) return 0;
  // The outline is kept only after every library call succeeded; pdev owns it from here until
  // clip_Free.
  cs.path = copy.release();
  cs.state = 2;
  return 1;
}

}  // namespace

// Returns 1 when the library's clip fits the call and 0 on failure, the reverse of the af_
// functions.
INT clip_Apply(DrvPDEV* pdev, CLIPOBJ* clip, const RECTL* bounds) {
  DrvClipState& cs = pdev->clip;
  DrvAttrFilter* f = pdev->attrFilter;
  if (cs.state == 3) {
    if (af_InitClip(f) != 0) return 0;
    cs.state = 0;
  }
  // A rectangle that encloses all of bounds cuts nothing off, so it is treated as no clip. Without
  // bounds the rectangle is always applied.
  if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL ||
      (clip->iDComplexity == DC_RECT && bounds != nullptr && contains(clip->rclBounds, *bounds))) {
    if (cs.state != 0) {
      if (af_InitClip(f) != 0) return 0;
      cs.state = 0;
    }
    return 1;
  }
  if (clip->iDComplexity == DC_RECT) {
    RECTL r = clip->rclBounds;
    rect_Order(&r);
    if (cs.state == 1) {
      if (r.left == cs.rect.left && r.top == cs.rect.top && r.right == cs.rect.right && r.bottom == cs.rect.bottom)
        return 1;
      // Rectangle clips intersect: a smaller one inside needs no reset.
      if (!contains(cs.rect, r)) {
        // After a clip of 10,10 to 50,50, one of 0,0 to 80,80 would still be cut to the smaller
        // area unless the clip is reset first.
        if (af_InitClip(f) != 0) return 0;
        cs.state = 0;
      }
    } else if (cs.state == 2) {
      if (af_InitClip(f) != 0) return 0;
      cs.state = 0;
    }
    if (af_SetRectClip(f, r.left, r.top, r.right, r.bottom) != 0) return 0;
    cs.state = 1;
    cs.rect = r;
    return 1;
  }
  if (clip->iDComplexity != DC_COMPLEX) return 0;
  PATHOBJ* outline = CLIPOBJ_ppoGetPath(clip);
  if (outline == nullptr) return 0;
  auto copy = std::make_unique<DrvPathCopy>();
  const bool copied = path_Copy(outline, copy.get());
  // The path from CLIPOBJ_ppoGetPath belongs to the caller, so it is deleted before the copy's
  // result is checked.
  EngDeletePath(outline);
  if (!copied) return 0;
  return setPath(pdev, std::move(copy));
}

INT clip_ApplyKept(DrvPDEV* pdev, CLIPOBJ* fields, const RECTL* bounds, const DrvPathCopy* outline) {
  if (fields == nullptr || fields->iDComplexity != DC_COMPLEX) return clip_Apply(pdev, fields, bounds);
  if (outline == nullptr) return 0;
  // setPath takes ownership of what it gets, so the caller's outline is duplicated and stays with
  // the caller.
  auto copy = std::make_unique<DrvPathCopy>(*outline);
  return setPath(pdev, std::move(copy));
}
