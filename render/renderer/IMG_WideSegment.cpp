// Slanted bodies are cut at the two side corners into a top triangle, a
// middle parallelogram and a bottom triangle; each band is a trapezoid, or a
// span when it holds a single row centre, so thin slivers are not widened
// into visible seams.
#include "render/renderer/IMG_WideSegment.h"

#include <cmath>
#include <utility>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/IMG_Path.h"

namespace {

constexpr float kEps = 1e-4f;

int32_t lastRowOf(float v) { return IMG_TruncClamp(static_cast<double>(v) - 0.5); }

int32_t destroySegment(IMG_WideSegment* s) {
    IMG_Memory_Free(s->context->memory, s);
    return 0;
}

int32_t nothing(IMG_WideSegment*) { return 0; }

// A box holding no row centre keeps the row that holds most of it, so a thin
// vertical or horizontal segment is never lost.
int32_t box(IMG_PageManagerInterface* pmif, float x0, float top, float x1, float bottom) {
    if (x1 < x0) std::swap(x0, x1);
    IMG_Rect r{IMG_RowOf(top), lastRowOf(bottom), x0, x1};
    if (r.lastRow < r.firstRow) {
        if (bottom < top) return 0;
        r.firstRow = r.lastRow = IMG_TruncClamp(std::floor((static_cast<double>(top) + bottom) / 2));
    }
    return pmif->fillRectangle(pmif, &r, 1, 1);
}

// Band from yTop to yBottom with boundaries through pl and pr.
[[gnu::always_inline]] inline void band(IMG_Band& out, float yTop, float yBottom, IMG_Point pl, float sl, IMG_Point pr,
                                        float sr, int32_t widen, bool oneRowIsTrapezoid) {
    const int32_t first = IMG_RowOf(yTop);
    const int32_t last = lastRowOf(yBottom);
    if (last < first) {
        out.kind = 0;
        return;
    }
    const float xl = pl.x + (static_cast<float>(first) - pl.y + 0.5f) * sl;
    const float xr = pr.x + (static_cast<float>(first) - pr.y + 0.5f) * sr;
    IMG_Band_Set(&out, first, last, xl, xr, sl, sr, widen, oneRowIsTrapezoid);
}

int32_t fillSegment(IMG_WideSegment* s, IMG_PageManagerInterface* pmif) {
    IMG_Point p0 = s->p0;
    IMG_Point p1 = s->p1;
    const float w = s->width;
    if (!IMG_AllFinite(p0.x, p0.y, p1.x, p1.y, w)) return -1;
    const float h = w / 2;
    if (std::fabs(p0.x - p1.x) <= kEps)
        return box(pmif, p0.x - h, IMG_MinF(p0.y, p1.y), p0.x + h, IMG_MaxF(p0.y, p1.y));
    if (std::fabs(p0.y - p1.y) <= kEps)
        return box(pmif, IMG_MinF(p0.x, p1.x), p0.y - h, IMG_MaxF(p0.x, p1.x), p0.y + h);
    if (w <= 1) {
        const IMG_Line line{p0.x, p0.y, p1.x, p1.y};
        return pmif->drawLine(pmif, &line);
    }
    if (p1.y < p0.y) std::swap(p0, p1);
    // |d.x| is above kEps here, so the direction has a length.
    const IMG_Point d{p1.x - p0.x, p1.y - p0.y};
    IMG_Point n = d.x >= 0 ? IMG_Point{d.y, -d.x} : IMG_Point{-d.y, d.x};
    const float len = IMG_SqrtF(n.x * n.x + n.y * n.y);
    n.x = n.x / len * h;
    n.y = n.y / len * h;
    // A part that rounds away is taken as nothing: n.x is then 0 exactly
    // when flatX holds, n.y when flatY does.
    const bool flatX = std::fabs(2 * n.x) < kEps;
    const bool flatY = std::fabs(2 * n.y) < kEps;
    if (flatX) n.x = 0;
    if (flatY) n.y = 0;
    const IMG_Point t{p0.x + n.x, p0.y + n.y};
    const IMG_Point b{p1.x - n.x, p1.y - n.y};
    const IMG_Point side0{p0.x - n.x, p0.y - n.y};
    const IMG_Point side1{p1.x + n.x, p1.y + n.y};
    if (flatX || flatY) {
        if (flatX && flatY) {
            const IMG_Line line{p0.x, p0.y, p1.x, p1.y};
            return pmif->drawLine(pmif, &line);
        }
        // Nearly axis-parallel: the box of the four corners.
        const float xs[4] = {t.x, b.x, side0.x, side1.x};
        const float ys[4] = {t.y, b.y, side0.y, side1.y};
        float x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
        for (int k = 1; k < 4; ++k) {
            x0 = IMG_MinF(x0, xs[k]);
            x1 = IMG_MaxF(x1, xs[k]);
            y0 = IMG_MinF(y0, ys[k]);
            y1 = IMG_MaxF(y1, ys[k]);
        }
        return box(pmif, x0, y0, x1, y1);
    }
    const IMG_Point l = side0.x <= side1.x ? side0 : side1;
    const IMG_Point r = side0.x <= side1.x ? side1 : side0;
    const float sl = (l.x - t.x) / (l.y - t.y);
    const float sr = (r.x - t.x) / (r.y - t.y);
    // The calls, their order and the stop at the first failure are as band
    // by band.
    IMG_Band bands[3];
    band(bands[0], t.y, IMG_MinF(l.y, r.y), t, sl, t, sr, s->widen, false);
    if (r.y <= l.y) band(bands[1], r.y, l.y, t, sl, r, sl, s->widen, true);
    else band(bands[1], l.y, r.y, l, sr, t, sr, s->widen, true);
    band(bands[2], IMG_MaxF(l.y, r.y), b.y, l, sr, r, sl, s->widen, false);
    int32_t rc = 0;
    if ((rc = IMG_Band_Send(pmif, &bands[0])) != 0) return rc;
    if ((rc = IMG_Band_Send(pmif, &bands[1])) != 0) return rc;
    return IMG_Band_Send(pmif, &bands[2]);
}

int32_t segmentToPath(IMG_WideSegment* s, IMG_Path* path, void*, uint8_t transform) {
    const IMG_Point d{s->p1.x - s->p0.x, s->p1.y - s->p0.y};
    IMG_Point n{-d.y, d.x};
    IMG_Vec_Normalize(&n);
    IMG_Vec_Scale(&n, s->width / 2);
    const IMG_Point pts[4] = {{s->p0.x + n.x, s->p0.y + n.y},
                              {s->p1.x + n.x, s->p1.y + n.y},
                              {s->p1.x - n.x, s->p1.y - n.y},
                              {s->p0.x - n.x, s->p0.y - n.y}};
    if (IMG_Path_MoveTo(path, pts, 1, transform) != 0) return -1;
    if (IMG_Path_LineTo(path, pts + 1, 3, transform) != 0) return -1;
    return IMG_Path_Close(path);
}

}  // namespace

void IMG_WideSegment_Init(IMG_WideSegment* s, IMG_Context* context, float width, IMG_Point p0, IMG_Point p1) {
    s->Destroy = nothing;
    s->Unused1 = nothing;
    s->Fill = fillSegment;
    s->Unused3 = nothing;
    s->AddToPath = segmentToPath;
    s->context = context;
    s->width = width;
    s->p0 = p0;
    s->p1 = p1;
    s->widen = 0;
}

IMG_WideSegment* IMG_WideSegment_Create(IMG_Context* context, float width, IMG_Point p0, IMG_Point p1) {
    if (context == nullptr) return nullptr;
    auto* s = static_cast<IMG_WideSegment*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_WideSegment)));
    if (s == nullptr) return nullptr;
    IMG_WideSegment_Init(s, context, width, p0, p1);
    s->Destroy = destroySegment;
    return s;
}
