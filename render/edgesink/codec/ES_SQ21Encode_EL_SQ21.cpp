/*
 * Codes an edge line in three steps: the line is copied, the solid runs of the copy are written
 * out as plain pixels, and the row coder turns that pixel row into stream bytes. The selector maps
 * a pixel type to the row coder signature that the line encoder calls through the codec. The
 * codec's row state lasts from line to line and holds the byte count and the failure flag. The
 * stream position moves only after a row has been coded without failure.
 */
#include "render/edgesink/codec/ES_SQ21Encode_EL_SQ21.h"

#include <cstring>

#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_ALLATagTables.h"
#include "render/edgesink/codec/ES_SQ21Encoder.h"

namespace {

constexpr const char* kUnit = "ES_SQ21Encode_EL_SQ21";

void Report(DCM_WorkMemory* memory, int32_t line) { ES_LogMessage(memory, ES_FATAL, kUnit, line); }

}  // namespace

ES_SQ21RowCoder ES_SQ21Encode_EL_SQ21_SelectRowCoder(int32_t pixelType, DCM_WorkMemory* context) {
    switch (pixelType) {
        case ES_SQ21_PIXEL_GRAY: return ES_SQ21RowCoder_GrayForThisCPU();
        case ES_SQ21_PIXEL_CMYK: return ES_SQ21RowCoder_CMYK;
        case ES_SQ21_PIXEL_RGB:
        case ES_SQ21_PIXEL_XRGB: return ES_SQ21RowCoder_RGB;
        case ES_SQ21_PIXEL_RGBTAG: return ES_SQ21RowCoder_RGBTag;
        case ES_SQ21_PIXEL_TAGRGB: return ES_SQ21RowCoder_TagRGB;
        default:
            Report(context, 707);
            return nullptr;
    }
}

int32_t ES_SQ21Encode_EL_SQ21_ExpandRuns(ES_SQ21CodecState* codec, ES_EdgeLine* line) {
    const uint32_t space = codec->imageFormat.colorSpace;
    const int32_t width = codec->width;
    int32_t B = 0;
    if (space <= 1) {
        if (codec->tagBits != 0) {
            Report(codec->memory, 445);
            return -1;
        }
        B = 1;
    } else if (space <= 3) {
        if (codec->imageFormat.bytesPerPixel != 4) {
            Report(codec->memory, 456);
            return -1;
        }
        B = 4;
    } else if (space == 4) {
        if (codec->tagBits != 0) {
            Report(codec->memory, 537);
            // The line encoder treats any non-zero result alike, so this 1 reaches its caller as
            // -1.
            return 1;
        }
        B = 4;
    } else {
        Report(codec->memory, 563);
        return -1;
    }
    // Space 4 also has four bytes a pixel but carries no tag: tag bits were rejected for it above.
    const bool tags = space >= 2 && space <= 3 && codec->tagBits != 0;
    // The tag is the first byte of a pixel when tagFlag is set, otherwise the last.
    const int32_t tagAt = codec->tagFlag ? 0 : 3;
    uint8_t* px = line->pixels;
    int32_t x = 0;
    for (int32_t i = 0; i < line->runCount; ++i) {
        const ES_EdgeRun* run = &line->runs[i];
        const int32_t n = ES_EdgeRun_Length(run);
        // Tested before anything is written, so no run can store past the width: at x = 90 of 100,
        // a run of 12 is refused because only 10 pixels remain.
        if (n < 1 || n > width - x) return -1;  // a line must cover its width exactly
        uint8_t* p = px + x * B;
        const uint8_t tag = codec->classToTag[run->flags & ES_RUN_CLASS];
        if (run->flags & ES_RUN_PIXELS) {
            // The colours of a pixel-backed run are already in the buffer; only its tag bytes are
            // filled in.
            if (tags) {
                for (int32_t k = 0; k < n; ++k) p[k * 4 + tagAt] = tag;
            }
        } else if (B == 1) {
            std::memset(p, ES_EdgeRun_Byte(run, 0), static_cast<size_t>(n));
        } else {
            uint8_t v[4];
            for (int32_t b = 0; b < 4; ++b) v[b] = ES_EdgeRun_Byte(run, b);
            if (tags) {
                if (codec->tagFlag) {
                    v[0] = tag;  // value bytes 1-3 stay at 1-3
                } else {
                    v[3] = tag;
                }
            }
            for (int32_t k = 0; k < n; ++k) std::memcpy(p + k * 4, v, 4);
        }
        x += n;
    }
    // Runs that end early leave x below the width, which fails as well.
    return x == width ? 0 : -1;
}

int32_t ES_SQ21Encode_EL_SQ21_EncodeLine(ES_SQ21CodecState* codec, ES_EdgeLine* line) {
    ES_SQ21RowState* rs = &codec->rowState;
    ES_StreamBuffer* b = ES_Stream_Buffer(codec->stream);
    if (b == nullptr) return -1;
    const int32_t free = codec->stream->ops.Fill(codec->stream, codec->room);
    if (free < codec->room) return -1;  // stores are unchecked: never code without the whole room
    ES_SQ21RowState_SetOutput(rs, b->cur, b->cur + free);
    // The byte count runs on across lines, so this line's size is a difference: 1000 before and
    // 1040 after give 40.
    const int32_t before = rs->bits.bytes;
    ES_EdgeLine* copy = ES_LinePool_GetEdgeLine(codec->pool);
    if (copy == nullptr) return -1;
    // Expansion writes into the pixel buffer, so it works on the pool copy.
    ES_EdgeLine_Copy(line, copy, rs->workBytes);
    codec->currentLine = copy;
    if (ES_SQ21Encode_EL_SQ21_ExpandRuns(codec, copy) != 0) {
        Report(codec->memory, 749);
        return -1;
    }
    codec->rowCoder(rs, copy->pixels);
    // Leaving before the position moves keeps a failed row's bytes out of the stream.
    if (rs->bits.failed) return -1;
    const int32_t bytes = rs->bits.bytes - before;
    b->cur += bytes;
    return ES_SQ21Encoder_CountLine(codec, bytes);
}
