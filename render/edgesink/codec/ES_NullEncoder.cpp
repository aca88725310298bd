/*
 * Passes page lines to an output stream without compressing them, behind the common encoder
 * operation table. Create copies two format sets into one record; StartPage picks one of them, and
 * BeginImage accepts only an image whose format agrees with it and works out the bytes per line.
 * The line writers then send that many bytes per write, hand the line back to the pool and add to
 * the image total, which EndImage returns after ending the streams. A page must therefore be
 * started before an image, and an image begun before its lines.
 */
#include "render/edgesink/codec/ES_NullEncoder.h"

#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink\\Codec\\src\\ES_NullEncoder";
// Only marks monoFlag as idle; the test for an open page in BeginImage is on `set`.
constexpr int32_t kNoPage = -999;

// The cast relies on `ops` staying the first member of ES_NullEncoder.
ES_NullEncoder* Enc(ES_Encoder* e) { return reinterpret_cast<ES_NullEncoder*>(e); }

int32_t StartPage(ES_Encoder* e, int32_t monoFlag, DCM_Controller*) {
    ES_NullEncoder* n = Enc(e);
    const bool mono = monoFlag != 0;
    n->monoFlag = monoFlag;
    n->bits = mono ? n->monoBits : n->colourBits;
    n->tagWord = mono ? n->monoTagWord : n->colourTagWord;
    // Points into this same record, so it stays valid until EndPage clears it or Destroy frees the
    // record.
    n->set = mono ? &n->monoFormat : &n->colourFormat;
    return 0;
}

int32_t EndPage(ES_Encoder* e, void*) {
    ES_NullEncoder* n = Enc(e);
    n->monoFlag = kNoPage;
    n->set = nullptr;
    return 0;
}

int32_t BeginImage(ES_Encoder* e, int32_t width, int32_t height, const ES_ImageFormat* format) {
    ES_NullEncoder* n = Enc(e);
    if (n->set == nullptr || format == nullptr || width < 0) return -1;
    int32_t line = 0;
    // The first difference found decides the number logged: colour space, then pixel size, then
    // packing or order. A second entry with 248 follows in each case.
    if (format->colorSpace != n->set->colorSpace) {
        line = 173;
    } else if (format->bytesPerPixel != n->set->bytesPerPixel) {
        line = 179;
    } else if (format->packing != n->set->packing || format->order != n->set->order) {
        line = 186;
    }
    if (line != 0) {
        ES_LogMessage(n->memory, ES_FATAL, kUnit, line);
        ES_LogMessage(n->memory, ES_FATAL, kUnit, 248);
        return -1;
    }
    n->format = *format;
    n->width = width;
    n->height = height;
    n->total = 0;
    n->lines = 0;
    // For width 100 and 3 bytes per pixel, a planar line is 100 bytes per plane and any other
    // layout 300. At 1 bit the count is then rounded up to whole bytes: 100 becomes 13.
    int32_t bytes = n->layout == ES_NULL_PLANAR ? width : width * static_cast<int32_t>(format->bytesPerPixel);
    if (n->bits == 1) bytes = (bytes + 7) / 8;
    n->lineBytes = bytes;
    return 0;
}

int32_t EndImage(ES_Encoder* e) {
    ES_NullEncoder* n = Enc(e);
    if (n->stream->ops.End(n->stream) != 0) return -2;
    if (n->second != nullptr && n->second->ops.End(n->second) != 0) return -3;
    return n->total;
}

int32_t PutEdgeLine(ES_Encoder* e, ES_EdgeLine* line) {
    ES_NullEncoder* n = Enc(e);
    ++n->lines;
    // Painting has to come before the write, which reads line->pixels.
    if (ES_EdgeLine_ToRaster(line, static_cast<int32_t>(n->format.bytesPerPixel)) != 0) return -1;
    if (n->stream->ops.Write(n->stream, line->pixels, n->lineBytes) != n->lineBytes) return -1;
    ES_LinePool_PutEdgeLine(n->pool, line);
    n->total += n->lineBytes;
    return n->lineBytes;
}

int32_t PutRasterLine(ES_Encoder* e, ES_RasterLine* line) {
    ES_NullEncoder* n = Enc(e);
    ++n->lines;
    int32_t result = 0;
    if (n->layout == ES_NULL_INTERLEAVED) {
        result = n->stream->ops.Write(n->stream, line->planes[0], n->lineBytes);
        if (result != n->lineBytes) return -1;
    } else if (n->layout == ES_NULL_PLANAR) {
        // The plane stream hands the i-th stretch of one Write to plane i.
        const int32_t planes = static_cast<int32_t>(n->format.bytesPerPixel);
        for (int32_t i = 0; i < planes && i < 4; ++i) {
            const int32_t taken = n->stream->ops.Write(n->stream, line->planes[i], n->lineBytes);
            if (taken != n->lineBytes) return -1;
            // Sums over the planes: three planes of 100 bytes return 300.
            result += taken;
        }
    }
    ES_LinePool_PutRasterLine(n->pool, line);
    n->total += n->lineBytes;
    return result;
}

// Formatters that ask their chain for a line get one from the pool.
ES_EdgeLine* GetLine(ES_Encoder* e) { return ES_LinePool_GetEdgeLine(Enc(e)->pool); }

int32_t Destroy(ES_Encoder* e) {
    ES_NullEncoder* n = Enc(e);
    // The pool goes first, because its pointer is read from the record freed next.
    ES_LinePool_Release(n->pool);
    DCM_WorkMemory_Free(n->memory, n);
    return 0;
}

}  // namespace

ES_Encoder* ES_NullEncoder_Create(int32_t parameter, int32_t layout, int32_t monoBits, int32_t monoTagWord,
                                  const ES_ImageFormat* monoFormat, int32_t colourBits, int32_t colourTagWord,
                                  const ES_ImageFormat* colourFormat, ES_LinePool* pool, ES_Stream* stream,
                                  ES_Stream* second, DCM_WorkMemory* memory) {
    // `second` is left out of this test because null means there is no second stream.
    if (monoFormat == nullptr || colourFormat == nullptr || pool == nullptr || stream == nullptr) return nullptr;
    auto* n = static_cast<ES_NullEncoder*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_NullEncoder)));
    if (n == nullptr) return nullptr;
    *n = ES_NullEncoder{};
    n->pool = pool;
    n->stream = stream;
    n->second = second;
    n->memory = memory;
    n->parameter = parameter;
    n->layout = layout;
    n->monoBits = monoBits;
    n->monoTagWord = monoTagWord;
    n->monoFormat = *monoFormat;
    n->colourBits = colourBits;
    n->colourTagWord = colourTagWord;
    n->colourFormat = *colourFormat;
    // With `set` null from the value-initialisation, BeginImage refuses images until StartPage.
    n->monoFlag = kNoPage;
    ES_Encoder* e = reinterpret_cast<ES_Encoder*>(n);
    ES_NullEncoder_SetOps(e);
    return e;
}

void ES_NullEncoder_SetOps(ES_Encoder* e) {
    e->ops.StartPage = StartPage;
    e->ops.EndPage = EndPage;
    e->ops.BeginImage = BeginImage;
    e->ops.EndImage = EndImage;
    e->ops.GetLine = GetLine;
    e->ops.PassLine = ES_NoOp;
    e->ops.PutEdgeLine = PutEdgeLine;
    e->ops.PutRasterLine = PutRasterLine;
    e->ops.Destroy = Destroy;
}
