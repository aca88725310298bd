// A command filter that records every slot call with its argument bytes and
// frees what the slot owns, for the raster-operation reduction tests; and a
// small imager context to allocate from.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "render/imager/IMG_CommandFilter.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/tests/imager_chain_fixture.h"

namespace roptest {

// Stands at the end of a filter chain and turns calls into a slot number plus a string of raw
// argument bytes. MakeRecorder fills the function table; a slot lambda packs arguments with put
// and putBytes, releases buffers handed over to it with drop, then ends in rec, which appends a
// Call to the test's vector and picks the return code. Packing has to come before releasing, since
// the bytes are read from those same buffers. Tests refer to the slot numbers directly, for
// example 7 for drawRectangle, 13 for drawImageMask, 14 for drawImage and 46 for setRopMode.
struct Call {
    int slot;
    std::string bytes;
    bool operator==(const Call&) const = default;
};

// front has to stay the first member, because self casts the filter pointer back to the Recorder
// that contains it. The vector belongs to the test and must outlive the filter.
struct Recorder {
    IMG_CommandFilter front;
    std::vector<Call>* calls;
    int failSlot;  // this slot answers -1 (still owning its buffers); -1 none
};

inline Recorder* self(IMG_Filter f) { return reinterpret_cast<Recorder*>(f); }
// Copies the object as it lies in memory, padding included, so T has to be trivially copyable, and
// equal strings mean equal bytes rather than equal fields.
template <class T>
void put(std::string& s, const T& v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}
// A leading byte tells a present buffer from a null one, so the two stay distinct even at length
// zero: null gives 0, an empty buffer gives 1.
inline void putBytes(std::string& s, const void* p, size_t n) {
    put(s, static_cast<uint8_t>(p != nullptr));
    if (p != nullptr) s.append(static_cast<const char*>(p), n);
}
// Releases through the filter's own context, so buffers passed to an owning slot have to come from
// that context's memory, as those of HeapCopy do.
inline void drop(IMG_Filter f, void* p) {
    if (p != nullptr) IMG_Memory_Free(f->context->memory, p);
}
// The call is stored before the failure check, so a refused call still shows up in the vector.
inline int32_t rec(IMG_Filter f, int slot, std::string bytes) {
    self(f)->calls->push_back({slot, std::move(bytes)});
    return self(f)->failSlot == slot ? -1 : 0;
}

inline IMG_CommandFilter* MakeRecorder(IMG_Context* context, std::vector<Call>* calls) {
    // This is raw memory and no constructor runs, so calls and failSlot have no value until they
    // are set below.
    auto* r = static_cast<Recorder*>(IMG_Memory_Alloc(context->memory, sizeof(Recorder)));
    IMG_CommandFilter* f = &r->front;
    IMG_CommandFilter_Init(f, context, 0, nullptr);
    r->calls = calls;
    r->failSlot = -1;
    // Destruction is not recorded. It frees the Recorder as one block, front included, and leaves
    // the vector alone.
    f->destroy = [](IMG_Filter s) {
        IMG_Memory_Free(s->context->memory, s);
        return 0;
    };
    f->flush = [](IMG_Filter s) { return rec(s, 1, {}); };
    f->showPage = [](IMG_Filter s) { return rec(s, 2, {}); };
    f->endPage = [](IMG_Filter s) { return rec(s, 3, {}); };
    f->setColorParameter = [](IMG_Filter s, CST_ColorObject*) { return rec(s, 4, {}); };
    f->drawLine = [](IMG_Filter s, uint16_t n, IMG_Point* p) {
        std::string b;
        put(b, n);
        // A point is counted as 8 bytes, so two points add 16 after the count and the presence
        // byte.
        putBytes(b, p, 8u * n);
        drop(s, p);
        return rec(s, 5, b);
    };
    f->drawScanline = [](IMG_Filter s, uint16_t n, IMG_Point* p, uint16_t* w) {
        std::string b;
        put(b, n);
        putBytes(b, p, 8u * n);
        putBytes(b, w, 2u * n);
        drop(s, p);
        drop(s, w);
        return rec(s, 6, b);
    };
    f->drawRectangle = [](IMG_Filter s, IMG_Point a, IMG_Point c, uint8_t flag) {
        std::string b;
        put(b, a);
        put(b, c);
        put(b, flag);
        return rec(s, 7, b);
    };
    // rows, per and h hold one value per block, x and w one for each of nr; with nr 3 and blocks 2
    // that is 4, 4, 8, 12 and 12 bytes. owns decides whether the five arrays are released here,
    // and is itself part of the bytes.
    f->drawRectangleSet = [](IMG_Filter s, uint16_t nr, uint16_t blocks, float top, uint16_t* rows, uint16_t* per,
                             float* h, float* x, float* w, uint8_t owns) {
        std::string b;
        put(b, nr);
        put(b, blocks);
        put(b, top);
        putBytes(b, rows, 2u * blocks);
        putBytes(b, per, 2u * blocks);
        putBytes(b, h, 4u * blocks);
        putBytes(b, x, 4u * nr);
        putBytes(b, w, 4u * nr);
        put(b, owns);
        if (owns != 0)
            for (void* p : {static_cast<void*>(rows), static_cast<void*>(per), static_cast<void*>(h),
                            static_cast<void*>(x), static_cast<void*>(w)})
                drop(s, p);
        return rec(s, 8, b);
    };
    f->drawEllipse = [](IMG_Filter s, IMG_Point c, float rx, float ry, float a0, float a1, int32_t k) {
        std::string b;
        put(b, c);
        put(b, rx);
        put(b, ry);
        put(b, a0);
        put(b, a1);
        put(b, k);
        return rec(s, 9, b);
    };
    f->drawCircle = [](IMG_Filter s, IMG_Point c, float r, float a0, float a1, int32_t k) {
        std::string b;
        put(b, c);
        put(b, r);
        put(b, a0);
        put(b, a1);
        put(b, k);
        return rec(s, 10, b);
    };
    // Each of the n curves takes 24 bytes, which is three points, and the first point comes
    // separately as start. The array is released here, unlike the one addBezierPath gets.
    f->drawBezier = [](IMG_Filter s, IMG_Point start, IMG_Point* p, uint16_t n) {
        std::string b;
        put(b, start);
        put(b, n);
        putBytes(b, p, 24u * n);
        drop(s, p);
        return rec(s, 11, b);
    };
    f->drawRoundRectangle = [](IMG_Filter s, IMG_Point a, IMG_Point c, float rx, float ry) {
        std::string b;
        put(b, a);
        put(b, c);
        put(b, rx);
        put(b, ry);
        return rec(s, 12, b);
    };
    f->drawImageMask = [](IMG_Filter s, IMG_ImageMaskRecord* r, const uint8_t* d) {
        std::string b;
        put(b, *r);
        putBytes(b, d, r->dataSize);
        return rec(s, 13, b);
    };
    f->drawImage = [](IMG_Filter s, IMG_ImageRecord* r, const uint8_t* m, const uint8_t* pal, const uint8_t* px,
                      const char* path) {
        std::string b;
        put(b, *r);
        putBytes(b, m, r->maskSize);
        putBytes(b, pal, r->paletteByteSize);
        putBytes(b, px, r->imageSize);
        // The path counts only as present or absent; its text is not recorded.
        put(b, static_cast<uint8_t>(path != nullptr));
        return rec(s, 14, b);
    };
    // The font slots keep no arguments, so calls that differ only in those compare equal.
    f->drawFont = [](IMG_Filter s, IMG_Point, const uint8_t*) { return rec(s, 15, {}); };
    f->setLogFont = [](IMG_Filter s, IMG_FontRecord*) { return rec(s, 16, {}); };
    f->drawCodeFont = [](IMG_Filter s, double*, const IMG_TextString*, uint32_t, const double*) {
        return rec(s, 17, {});
    };
    f->drawDataFont = [](IMG_Filter s, double*, const IMG_GlyphRef*) { return rec(s, 18, {}); };
    f->startFontRegister = [](IMG_Filter s) { return rec(s, 19, {}); };
    f->endFontRegister = [](IMG_Filter s) { return rec(s, 20, {}); };
    // Both output arguments stay as the caller set them, even when the answer is 0.
    f->getFontRegister = [](IMG_Filter s, RND_FontRegisterRecord**, int32_t*) { return rec(s, 21, {}); };
    f->initPath = [](IMG_Filter s) { return rec(s, 22, {}); };
    f->movePoint = [](IMG_Filter s, IMG_Point p) {
        std::string b;
        put(b, p);
        return rec(s, 23, b);
    };
    f->addRectanglePath = [](IMG_Filter s, IMG_Point p) {
        std::string b;
        put(b, p);
        return rec(s, 24, b);
    };
    // The points are borrowed: they are packed but not released, unlike those of drawLine.
    f->addLinePath = [](IMG_Filter s, const IMG_Point* p, uint16_t n) {
        std::string b;
        put(b, n);
        putBytes(b, p, 8u * n);
        return rec(s, 25, b);
    };
    f->addEllipsePath = [](IMG_Filter s, IMG_Point c, float rx, float ry, float a0, float a1, int32_t k) {
        std::string b;
        put(b, c);
        put(b, rx);
        put(b, ry);
        put(b, a0);
        put(b, a1);
        put(b, k);
        return rec(s, 26, b);
    };
    f->addCirclePath = [](IMG_Filter s, IMG_Point c, float r, float a0, float a1, int32_t k) {
        std::string b;
        put(b, c);
        put(b, r);
        put(b, a0);
        put(b, a1);
        put(b, k);
        return rec(s, 27, b);
    };
    f->addBezierPath = [](IMG_Filter s, const IMG_Point* p, uint16_t n) {
        std::string b;
        put(b, n);
        putBytes(b, p, 24u * n);
        return rec(s, 28, b);
    };
    f->addRoundRectanglePath = [](IMG_Filter s, IMG_Point a, IMG_Point c, float rx, float ry) {
        std::string b;
        put(b, a);
        put(b, c);
        put(b, rx);
        put(b, ry);
        return rec(s, 29, b);
    };
    f->closePath = [](IMG_Filter s) { return rec(s, 30, {}); };
    f->drawPath = [](IMG_Filter s) { return rec(s, 31, {}); };
    f->initClip = [](IMG_Filter s) { return rec(s, 32, {}); };
    f->setRectangleClip = [](IMG_Filter s, uint32_t mode, IMG_Point a, IMG_Point c) {
        std::string b;
        put(b, mode);
        put(b, a);
        put(b, c);
        return rec(s, 33, b);
    };
    f->setClipRegion = [](IMG_Filter s, uint32_t, uint16_t, const float*) { return rec(s, 34, {}); };
    f->clipPath = [](IMG_Filter s, uint32_t mode) {
        std::string b;
        put(b, mode);
        return rec(s, 35, b);
    };
    f->offsetClip = [](IMG_Filter s, float, float) { return rec(s, 36, {}); };
    f->saveClip = [](IMG_Filter s) { return rec(s, 37, {}); };
    f->restoreClip = [](IMG_Filter s) { return rec(s, 38, {}); };
    f->startClip = [](IMG_Filter s) { return rec(s, 39, {}); };
    f->endClip = [](IMG_Filter s) { return rec(s, 40, {}); };
    f->setSolidColor = [](IMG_Filter s, uint32_t t, int32_t space, const uint8_t* c) {
        std::string b;
        put(b, t);
        put(b, space);
        // Colour space 1 has one component byte and any other is read as three, so c must point to
        // at least that many.
        b.append(reinterpret_cast<const char*>(c), space == 1 ? 1 : 3);
        return rec(s, 41, b);
    };
    f->setHatchPattern = [](IMG_Filter s, uint32_t t, IMG_HatchRecord* r) {
        std::string b;
        put(b, t);
        // Packed before the stamp below, so the bytes show the identifier that came in, not 77.
        put(b, *r);
        r->patternId = 77;  // the page stamps its own identifier
        return rec(s, 42, b);
    };
    f->setMaskPattern = [](IMG_Filter s, uint32_t t, IMG_MaskPatternRecord* r, const uint8_t* d) {
        std::string b;
        put(b, t);
        // The flag is cleared in a copy, so the same pattern compares equal whether or not its
        // bits are handed over. The record itself keeps the flag, which still decides the release
        // below.
        IMG_MaskPatternRecord seen = *r;
        seen.ownsData = 0;  // bookkeeping: who frees the bits
        put(b, seen);
        putBytes(b, d, r->dataSize);
        r->patternId = 77;
        if (r->ownsData != 0) drop(s, const_cast<uint8_t*>(d));
        return rec(s, 43, b);
    };
    f->setRasterPattern = [](IMG_Filter s, uint32_t t, IMG_RasterPatternRecord* r, const uint8_t* d) {
        std::string b;
        put(b, t);
        IMG_RasterPatternRecord seen = *r;
        seen.ownsData = 0;
        put(b, seen);
        putBytes(b, d, r->size);
        r->patternId = 77;
        // As with the mask pattern, the bits are packed while they still exist and released only
        // if they were handed over.
        if (r->ownsData != 0) drop(s, const_cast<uint8_t*>(d));
        return rec(s, 44, b);
    };
    f->setDrawMode = [](IMG_Filter s, uint32_t v) {
        std::string b;
        put(b, v);
        return rec(s, 45, b);
    };
    f->setRopMode = [](IMG_Filter s, uint32_t k, uint32_t c) {
        // Kind first, then code, four bytes each; tests that decode slot 46 depend on this order.
        std::string b;
        put(b, k);
        put(b, c);
        return rec(s, 46, b);
    };
    f->setFillRule = [](IMG_Filter s, uint32_t v) {
        std::string b;
        put(b, v);
        return rec(s, 47, b);
    };
    f->setStrokeWidth = [](IMG_Filter s, float v) {
        std::string b;
        put(b, v);
        return rec(s, 48, b);
    };
    f->setCapStyle = [](IMG_Filter s, uint32_t v) {
        std::string b;
        put(b, v);
        return rec(s, 49, b);
    };
    f->setJoinStyle = [](IMG_Filter s, uint32_t v) {
        std::string b;
        put(b, v);
        return rec(s, 50, b);
    };
    f->setMiterLimit = [](IMG_Filter s, float v) {
        std::string b;
        put(b, v);
        return rec(s, 51, b);
    };
    f->setLineStyle = [](IMG_Filter s, uint32_t style, float unit, uint16_t n, float* d) {
        std::string b;
        put(b, style);
        put(b, unit);
        put(b, n);
        putBytes(b, d, 4u * n);
        // Released whenever it is non-null, even with n at 0.
        drop(s, d);
        return rec(s, 52, b);
    };
    f->setGraphicMode = [](IMG_Filter s, uint8_t, uint8_t) { return rec(s, 53, {}); };
    f->adjustStroke = [](IMG_Filter s, uint8_t) { return rec(s, 54, {}); };
    f->setMatrix = [](IMG_Filter s, const IMG_Matrix* m) {
        std::string b;
        put(b, *m);
        return rec(s, 55, b);
    };
    f->startFixedTag = [](IMG_Filter s, uint32_t) { return rec(s, 56, {}); };
    f->endFixedTag = [](IMG_Filter s) { return rec(s, 57, {}); };
    return f;
}

// Heap block filled from an initializer.
template <class T>
T* HeapCopy(IMG_Context* c, std::initializer_list<T> values) {
    // The caller gets a block that it must hand to an owning slot or release itself. Elements are
    // copied into raw memory, so T should be trivially copyable.
    auto* p = static_cast<T*>(IMG_Memory_Alloc(c->memory, static_cast<uint32_t>(values.size() * sizeof(T))));
    std::copy(values.begin(), values.end(), p);
    return p;
}

}  // namespace roptest
