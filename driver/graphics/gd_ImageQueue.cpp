/*
 * Holds images in a doubly linked list until a flush converts them all and draws them in arrival
 * order. The queue belongs to the PDEV between iq_Begin and iq_End. An entry owns its pixels and
 * clip outline from the moment it is queued until it is drawn or cleared.
 */
#include "driver/graphics/gd_ImageQueue.h"

#include <memory>
#include <new>

#include "driver/graphics/gd_Render.h"
#include "platform/winmem.h"

namespace {

// Three allocators are involved: the path comes from new, the pixels from new[], the entry from
// GlobalAlloc. GlobalFree runs no destructors, so the two members must go first.
void freeEntry(DrvImageEntry* e) {
  delete e->path;
  delete[] e->pixels;
  GlobalFree(e);
}

// The queue must not be empty; the callers test first.
void popFront(DrvImageQueue* q) {
  DrvImageEntry* e = q->first;
  q->first = e->next;
  if (q->first != nullptr) q->first->prev = nullptr;
  else q->last = nullptr;
  --q->count;
  freeEntry(e);
}

}  // namespace

INT iq_Create(DrvImageQueue** out) {
  if (out == nullptr) return -2;
  *out = new (std::nothrow) DrvImageQueue{};
  return *out == nullptr ? -2 : 0;
}

void iq_Clear(DrvImageQueue* q) {
  while (q != nullptr && q->first != nullptr) popFront(q);
}

void iq_Destroy(DrvImageQueue* q) {
  iq_Clear(q);
  delete q;
}

INT iq_Enqueue(DrvImageQueue* q, CLIPOBJ* clip, const RECTL* dst, const DrvImageHeader* desc, BYTE** pixels) {
  if (q == nullptr || dst == nullptr || desc == nullptr || pixels == nullptr || *pixels == nullptr) return -1;
  // GDI passes no clip object when nothing is clipped.
  CLIPOBJ fields{};
  fields.iDComplexity = DC_TRIVIAL;
  if (clip != nullptr) {
    fields.iUniq = clip->iUniq;
    fields.rclBounds = clip->rclBounds;
    fields.iDComplexity = clip->iDComplexity;
    fields.iFComplexity = clip->iFComplexity;
    fields.iMode = clip->iMode;
    fields.fjOptions = clip->fjOptions;
  }
  // Owns the copy until the entry exists, so every early return frees it.
  std::unique_ptr<DrvPathCopy> path;
  if (fields.iDComplexity == DC_COMPLEX) {
    path.reset(new (std::nothrow) DrvPathCopy);
    PATHOBJ* outline = CLIPOBJ_ppoGetPath(clip);
    if (path == nullptr || outline == nullptr) return -1;
    const bool copied = path_Copy(outline, path.get());
    // The outline from CLIPOBJ_ppoGetPath is the caller's to delete, whether or not the copy
    // worked.
    EngDeletePath(outline);
    if (!copied || path->points.empty()) return -1;
  } else if (fields.iDComplexity != DC_TRIVIAL && fields.iDComplexity != DC_RECT) {
    return -1;
  }
  // Entries are zero-filled global blocks.
  auto* e = static_cast<DrvImageEntry*>(GlobalAlloc(GPTR, sizeof(DrvImageEntry)));
  if (e == nullptr) return -2;
  e->dst = *dst;
  e->clip = fields;
  e->path = path.release();
  e->desc = *desc;
  e->desc.palette = nullptr;
  // Ownership moves only here, after the last step that can fail, so a failed call leaves the
  // caller's pointer untouched.
  e->pixels = *pixels;
  *pixels = nullptr;
  e->prev = q->last;
  if (q->last != nullptr) q->last->next = e;
  else q->first = e;
  q->last = e;
  ++q->count;
  return 0;
}

// An entry leaves the queue only after its raster operation, clip, header and data have all been
// accepted, so a failure leaves that entry at the front.
INT iq_EmitAll(DrvPDEV* pdev) {
  auto* q = static_cast<DrvImageQueue*>(pdev->imageQueue);
  DrvAttrFilter* f = pdev->attrFilter;
  while (q != nullptr && q->first != nullptr) {
    DrvImageEntry* e = q->first;
    if (af_SetRopMode(f, 2, 0xCC) != 0) return -1;
    if (clip_ApplyKept(pdev, &e->clip, &e->dst, e->path) != 1) return -1;
    if (af_DrawImage(f, &e->desc) != 0 || af_ImageData(f, e->pixels, e->desc.imageSize) != 0) return -1;
    popFront(q);
  }
  return 0;
}

// Nothing is drawn unless the whole queue converts. Any error code from the conversion reaches the
// caller as -1, and images drawn before a failure stay drawn.
INT iq_Flush(DrvPDEV* pdev, BOOL keepQueueMode) {
  if (pdev == nullptr) return -1;
  auto* q = static_cast<DrvImageQueue*>(pdev->imageQueue);
  INT r = clr_ConvertQueue(pdev, q, keepQueueMode);
  if (r == 0) r = iq_EmitAll(pdev);
  if (r == 0) return 0;
  // The images cannot be drawn: they go, and the caller fails.
  iq_Clear(q);
  return -1;
}

// Ending the old queue first keeps a repeated call from leaking it; on failure the PDEV is left
// with no queue.
INT iq_Begin(DrvPDEV* pdev) {
  iq_End(pdev);
  DrvImageQueue* q = nullptr;
  if (iq_Create(&q) != 0) return -1;
  pdev->imageQueue = q;
  return 0;
}

void iq_End(DrvPDEV* pdev) {
  iq_Destroy(static_cast<DrvImageQueue*>(pdev->imageQueue));
  pdev->imageQueue = nullptr;
}
