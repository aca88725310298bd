// The dash position carries across the segments of a subpath and restarts at
// every subpath. Patterns are taken by magnitude (a negative element would
// move backwards and a negative sum never reach a segment's end), and one
// segment is cut into at most kMaxPieces dash elements, so that no pattern
// or length can keep the walk from ending.
#include "render/renderer/IMG_Stroker.h"

#include <cmath>
#include <cstring>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Page.h"
#include "render/renderer/IMG_LineDrawer.h"
#include "render/renderer/IMG_PathBuffer.h"

namespace {

using S = IMG_Stroker;

constexpr int32_t kMaxPieces = 1 << 17;  // beyond any page diagonal at 1 unit a piece

int32_t solidJoin(S* s, const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2) {
    return s->drawer->Join(s->drawer, p0, p1, p2);
}
int32_t solidCap(S* s, const IMG_Point* from, const IMG_Point* at) { return s->drawer->Cap(s->drawer, from, at); }
int32_t solidSegment(S* s, const IMG_Point* from, const IMG_Point* to) {
    return s->drawer->Segment(s->drawer, from, to);
}
int32_t solidBegin(S*) { return 0; }

int32_t dashJoin(S* s, const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2) {
    return s->dashCounter % 2 == 0 ? s->drawer->Join(s->drawer, p0, p1, p2) : 0;
}
int32_t dashCap(S* s, const IMG_Point* from, const IMG_Point* at) {
    return s->dashCounter % 2 == 0 ? s->drawer->Cap(s->drawer, from, at) : 0;
}
int32_t dashBegin(S* s) {
    s->dashIndex = s->dashCounter = 0;
    s->dashDone = s->dashFraction = 0;
    s->offsetApplied = 0;
    return 0;
}

float elementDevice(S* s, int32_t i, const IMG_Point* p0, const IMG_Point* p1) {
    float d = s->dashes[i];
    if (s->userUnits == 1) s->drawer->DeviceLength(s->drawer, p0, p1, &d);
    return d;
}

void applyOffset(S* s, const IMG_Point* p0, const IMG_Point* p1) {
    float rest = s->dashOffset;
    s->drawer->DeviceLength(s->drawer, p0, p1, &rest);
    // Whole turns of the pattern change nothing: only the remainder is walked.
    float cycle = 0;
    for (int32_t i = 0; i < s->dashCount; ++i) cycle += elementDevice(s, i, p0, p1);
    if (cycle > 0 && std::isfinite(rest)) rest = std::fmod(rest, 2 * cycle);
    if (!(rest > 0) || !std::isfinite(rest) || !(cycle > 0)) {
        s->offsetApplied = 1;
        return;
    }
    while (rest > 0) {
        int32_t i = s->dashIndex;
        for (; i < s->dashCount; ++i) {
            const float d = elementDevice(s, i, p0, p1);
            if (d > rest) {
                s->dashIndex = i;
                s->dashDone = rest;
                s->dashFraction = rest / d;
                rest = 0;
                break;
            }
            if (d == rest) {
                s->dashIndex = i + 1;
                ++s->dashCounter;
                s->dashDone = 0;
                rest = 0;
                break;
            }
            rest -= d;
            ++s->dashCounter;
        }
        if (i >= s->dashCount) s->dashIndex = 0;
    }
    if (s->dashIndex >= s->dashCount) s->dashIndex = 0;
    s->offsetApplied = 1;
}

int32_t dashSegment(S* s, const IMG_Point* p0, const IMG_Point* p1) {
    float sum = 0;
    for (int32_t i = 0; i < s->dashCount; ++i) sum += s->dashes[i];
    if (!(sum > 0)) return 0;
    IMG_Point dir{p1->x - p0->x, p1->y - p0->y};
    const float len = IMG_Vec_Length(&dir);
    if (!(len > 1e-4f) || !std::isfinite(len)) return 0;
    dir.x /= len;
    dir.y /= len;
    if (s->offsetApplied == 0 && s->dashOffset > 0) applyOffset(s, p0, p1);
    s->offsetApplied = 1;
    IMG_LineDrawer* dr = s->drawer;
    const IMG_GraphicsContext* gc = s->graphicsContext;
    const float lw = gc->strokeWidth;
    IMG_Point b = *p0;
    float travelled = 0;
    int32_t pieces = 0;
    while (len >= travelled) {
        for (int32_t i = s->dashIndex; i < s->dashCount; ++i) {
            if (++pieces > kMaxPieces) return 0;
            const bool inDash = s->dashCounter % 2 == 0;
            int32_t rc = 0;
            if (inDash && s->dashDone <= 0) {
                const IMG_Point behind{b.x + 2 * dir.x, b.y + 2 * dir.y};
                if ((rc = s->Cap(s, &behind, &b)) != 0) return rc;
            }
            float e;
            if (s->userUnits == 1) e = elementDevice(s, i, p0, p1);
            else if (gc->capStyle != 0) e = (i % 2 == 0 ? s->dashes[i] - 1 : s->dashes[i] + 1) * lw;
            else e = s->dashes[i] * lw;
            float r = e * (1 - s->dashFraction);
            if (travelled + r >= len) {
                r = len - travelled;
                const IMG_Point start = b;
                b = {b.x + dir.x * r, b.y + dir.y * r};
                if (inDash && r > 0 && (rc = dr->Segment(dr, &start, &b)) != 0) return rc;
                if (r <= 0) {
                    s->dashDone = 0;
                    s->dashIndex = i + 1 >= s->dashCount ? 0 : i + 1;
                    ++s->dashCounter;
                    s->dashFraction = 0;
                } else {
                    s->dashDone += r;
                    s->dashIndex = i;
                    if (e != 0) s->dashFraction += r / e;
                }
                return 0;
            }
            if (!inDash) {
                if (s->dashes[i] > 0 && r < 2) r = 2;
                b = {b.x + dir.x * r, b.y + dir.y * r};
            } else if (r < 1) {
                s->dashDone = s->dashFraction = 0;
                const IMG_Point behind{b.x - dir.x, b.y - dir.y};
                if ((rc = s->Cap(s, &behind, &b)) != 0) return rc;
                if (dr->deviceWidth <= 2) {
                    rc = dr->deviceWidth < 1.5f ? dr->Segment(dr, &b, &b) : dr->Segment(dr, &behind, &b);
                    if (rc != 0) return rc;
                }
                if (s->dashes[i] > 0) {
                    r = 1;
                    b = {b.x + dir.x, b.y + dir.y};
                }
            } else {
                const IMG_Point start = b;
                b = {b.x + dir.x * r, b.y + dir.y * r};
                if ((rc = dr->Segment(dr, &start, &b)) != 0) return rc;
                if ((rc = s->Cap(s, &start, &b)) != 0) return rc;
            }
            s->dashDone = 0;
            s->dashIndex = i + 1;
            ++s->dashCounter;
            travelled += r;
            s->dashFraction = 0;
        }
        s->dashIndex = 0;
        s->dashDone = 0;
        s->dashFraction = 0;
    }
    return 0;
}

S* create(IMG_Context* context, IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc, IMG_Path* path,
          IMG_LineDrawer* drawer) {
    if (context == nullptr || pmif == nullptr || gc == nullptr || path == nullptr || drawer == nullptr) return nullptr;
    if (!std::isfinite(gc->lineUnit)) return nullptr;
    const int32_t count = gc->dashes != nullptr ? gc->dashCount : 0;
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(gc->dashes[i])) return nullptr;
    auto* s = static_cast<S*>(IMG_Memory_Alloc(context->memory, sizeof(S)));
    if (s == nullptr) return nullptr;
    std::memset(s, 0, sizeof *s);
    if (count > 0) {
        const auto bytes = static_cast<uint32_t>(sizeof(float) * static_cast<uint32_t>(count));
        s->dashes = static_cast<float*>(IMG_Memory_Alloc(context->memory, bytes));
        if (s->dashes == nullptr) {
            IMG_Memory_Free(context->memory, s);
            return nullptr;
        }
        for (int32_t i = 0; i < count; ++i) s->dashes[i] = std::fabs(gc->dashes[i]);
    }
    s->context = context;
    s->pmInterface = pmif;
    s->graphicsContext = gc;
    s->path = path;
    s->drawer = drawer;
    s->dashCount = count;
    s->lineStyle = static_cast<int32_t>(gc->lineStyle);
    s->dashOffset = gc->lineUnit;
    return s;
}

}  // namespace

IMG_Stroker* IMG_Stroker_CreateSolid(IMG_Context* context, IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc,
                                     IMG_Path* path, IMG_LineDrawer* drawer) {
    S* s = create(context, pmif, gc, path, drawer);
    if (s == nullptr) return nullptr;
    s->Join = solidJoin;
    s->Cap = solidCap;
    s->Segment = solidSegment;
    s->BeginSubpath = solidBegin;
    return s;
}

IMG_Stroker* IMG_Stroker_CreateDashed(IMG_Context* context, IMG_PageManagerInterface* pmif, IMG_GraphicsContext* gc,
                                      IMG_Path* path, IMG_LineDrawer* drawer) {
    S* s = create(context, pmif, gc, path, drawer);
    if (s == nullptr) return nullptr;
    s->userUnits = s->lineStyle >= 2 && s->lineStyle <= 5 ? 0 : 1;
    if (s->lineStyle != 0 && s->lineStyle != 1 && s->lineStyle != 6)
        for (int32_t i = 0; i < s->dashCount; ++i) s->dashes[i] *= 3;
    s->Join = dashJoin;
    s->Cap = dashCap;
    s->Segment = dashSegment;
    s->BeginSubpath = dashBegin;
    return s;
}

int32_t IMG_Stroker_Destroy(IMG_Stroker* s) {
    if (s == nullptr) return 0;
    if (s->dashes != nullptr) IMG_Memory_Free(s->context->memory, s->dashes);
    IMG_Memory_Free(s->context->memory, s);
    return 0;
}

namespace {

struct Walk {
    IMG_Point start, second, current, previous, beforePrevious;
    bool hasSecond, hasPrevious, hasBeforePrevious;
    int32_t state;  // 0 none, 1 started, 2 drawing
};

void open(Walk& w, const IMG_Point& p) {
    w.start = w.current = p;
    w.hasSecond = w.hasPrevious = w.hasBeforePrevious = false;
    w.state = 1;
}

int32_t linePoint(S* s, Walk& w, const IMG_Point& p) {
    if (p.x == w.current.x && p.y == w.current.y) return 0;
    if (w.hasPrevious) {
        w.beforePrevious = w.previous;
        w.hasBeforePrevious = true;
    }
    w.previous = w.current;
    w.hasPrevious = true;
    w.current = p;
    if (!w.hasSecond) {
        w.second = p;
        w.hasSecond = true;
    }
    w.state = 2;
    int32_t rc = 0;
    if (w.hasBeforePrevious && (rc = s->Join(s, &w.beforePrevious, &w.previous, &w.current)) != 0) return rc;
    return s->Segment(s, &w.previous, &w.current);
}

int32_t capsAtEnd(S* s, Walk& w) {
    IMG_Point left{w.current.x - 10, w.current.y};
    int32_t rc = s->Cap(s, w.hasPrevious ? &w.previous : &left, &w.current);
    if (rc != 0) return rc;
    left = {w.start.x - 10, w.start.y};
    return s->Cap(s, w.hasSecond ? &w.second : &left, &w.start);
}

}  // namespace

int32_t IMG_Stroker_StrokePath(IMG_Stroker* s, IMG_PathBuffer* buffer) {
    if (s == nullptr || buffer == nullptr) return -1;
    Walk w{};
    IMG_PathBuffer_Rewind(buffer);
    IMG_Point* pts = nullptr;
    int32_t rc = 0;
    for (IMG_PathRecord* r = IMG_PathBuffer_Next(buffer, &pts); r != nullptr; r = IMG_PathBuffer_Next(buffer, &pts)) {
        for (uint32_t k = 0; k < r->count; ++k)
            if (!std::isfinite(pts[k].x) || !std::isfinite(pts[k].y)) return -1;
        switch (r->opcode) {
            case IMG_PATH_START:
            case IMG_PATH_CONTINUE: {
                uint32_t k = 0;
                if (r->opcode == IMG_PATH_START || w.state == 0) {
                    if (r->count == 0) break;
                    if (r->opcode == IMG_PATH_START && (rc = s->BeginSubpath(s)) != 0) return rc;
                    open(w, pts[0]);
                    k = 1;
                }
                for (; k < r->count; ++k)
                    if ((rc = linePoint(s, w, pts[k])) != 0) return rc;
                break;
            }
            case IMG_PATH_END:
                if (w.state != 0 && (rc = capsAtEnd(s, w)) != 0) return rc;
                w.state = 0;
                break;
            case IMG_PATH_CLOSE:
                if (w.state == 2) {
                    if (w.current.x == w.start.x && w.current.y == w.start.y) {
                        if ((rc = s->Join(s, &w.previous, &w.current, &w.second)) != 0) return rc;
                    } else {
                        if ((rc = s->Join(s, &w.previous, &w.current, &w.start)) != 0) return rc;
                        if ((rc = s->Segment(s, &w.current, &w.start)) != 0) return rc;
                        if ((rc = s->Join(s, &w.current, &w.start, &w.second)) != 0) return rc;
                    }
                }
                w.state = 0;
                break;
            default:
                return -1;
        }
    }
    if (w.state == 2) return capsAtEnd(s, w);
    return 0;
}
