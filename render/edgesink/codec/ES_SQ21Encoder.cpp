/*
 * Codes page images line by line into a stream and keeps trying stronger settings until the coded
 * page fits its byte target. StartPage picks the mono or colour page set, BeginImage loads the
 * targets and starts the first pass, PutEdgeLine codes one row and EndImage closes the plane and
 * judges the size. On a miss, Recode decodes the first coding and feeds its lines through
 * PutEdgeLine again, with Escalate choosing the next level or kind. All steps share one
 * ES_SQ21CodecState, so the calls must come in that order, with one PutEdgeLine per row.
 */
#include "render/edgesink/codec/ES_SQ21Encoder.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_ALLADecoder.h"
#include "render/edgesink/codec/ES_ALLAStreamPort.h"
#include "render/edgesink/codec/ES_ALLATagTables.h"
#include "render/edgesink/codec/ES_SQ21EdgeLineKinds.h"
#include "render/edgesink/codec/ES_SQ21Encode_EL_RD21.h"
#include "render/edgesink/codec/ES_SQ21Encode_EL_SQ21.h"
#include "render/edgesink/codec/ES_SQ21Tolerance.h"
#include "render/imager/DCM_WorkMemory.h"

const char* const ES_SQ21_KindNames[ES_SQ21_KINDS] = {"SQ21-ALLA", "SQ21-ImageReduction", "SQ21-FullRaster",
                                                       "SQ21-Round21"};

namespace {

constexpr const char* kUnit = "ES_SQ21Encoder";
constexpr int32_t kKindWord = static_cast<int32_t>(0x8000001Fu);

// Nothing checks the cast: the pointer must be one that ES_SQ21Encoder_Create returned.
ES_SQ21CodecState* As(ES_Encoder* e) { return reinterpret_cast<ES_SQ21CodecState*>(e); }

void Trace(ES_SQ21CodecState* c, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Trace(ES_SQ21CodecState* c, const char* format, ...) {
    // Text longer than the buffer is cut by vsnprintf, and the log and the hook both get the same
    // cut text.
    char text[ES_LOG_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ES_LogMessage(c->memory, "%s", text);
    if (c->traceHook != nullptr) c->traceHook(c->traceContext, text);
}

// The numbers passed in are literals that identify the failing step; they do not follow the source
// when code moves.
void Report(ES_SQ21CodecState* c, int32_t line) { Trace(c, ES_FATAL, kUnit, line); }

const char* KindName(int32_t kind) { return kind >= 0 && kind < ES_SQ21_KINDS ? ES_SQ21_KindNames[kind] : "SQ21-?"; }

// trunc(bytes / ratio) as a byte target, 0..INT32_MAX (an infinite ratio gives 0).
int32_t Target(int64_t bytes, float ratio) {
    // Written as a negated comparison so that NaN (0 bytes over ratio 0) also gives 0. A ratio of
    // 0 with some bytes gives infinity and so INT32_MAX, in effect no limit. Example: 10200 bytes
    // at ratio 2.5 give 4080.
    const double q = static_cast<double>(bytes) / static_cast<double>(ratio);
    if (!(q >= 0.0)) return 0;
    if (q >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(q);
}

// Meaningful only inside a page: ES_SQ21_NO_PAGE is non-zero and would select the mono set.
const ES_PageSet& ChosenSet(const ES_SQ21CodecState* c) { return c->monoFlag ? c->mono : c->colour; }

int32_t StoredBytes(const ES_SQ21CodecState* c) {
    const ES_PageSet& set = ChosenSet(c);
    return ES_SQ21_StoredBytes(c->chosenFormat->bytesPerPixel, set.tagWord);
}

// Loads the parameters of c->kind and derives start level, byte targets and line room from them.
// Page set, pixel type, width and height must already be set. On -1 nothing has been changed, so
// the block and targets of the kind before stay in force.
int32_t LoadKind(ES_SQ21CodecState* c) {
    if (c->kind < 0 || c->kind >= ES_SQ21_KINDS) return -1;
    ES_SQ21KindBlock* block = ES_SQ21_GetParameters(c->controller, ES_SQ21_CODEC_ID, c->monoFlag, c->kind);
    if (block == nullptr) return -1;
    c->kindBlock = block;
    // The tighter of the two limits wins, and the start level is pulled down to it. Example: block
    // limit 5, configured limit 7 and first level 6 give limit 5 and level 5.
    int32_t limit = block->levelLimit < c->levelLimit ? block->levelLimit : c->levelLimit;
    if (limit < 0) limit = 0;  // a level index must stay inside the block
    c->kindLevelLimit = limit;
    c->level = c->firstLevel < limit ? c->firstLevel : limit;
    c->lineRatio = block->lineRatio;
    c->pageRatio = block->pageRatio;
    // Held in 64 bits so that height * width * bytes cannot wrap before Target clamps the
    // quotient.
    const int64_t D = StoredBytes(c);
    c->lineTarget = Target(int64_t{c->width} * D, c->lineRatio);
    c->pageTarget = Target(int64_t{c->height} * c->width * D, c->pageRatio);
    c->room = ES_SQ21_LineRoom(c->pixelType, c->width, static_cast<int32_t>(D));
    return 0;
}

// Clearing the pointer keeps a later EndPass from giving the same line back twice.
void PutLine(ES_SQ21CodecState* c, ES_EdgeLine** line) {
    ES_LinePool_PutEdgeLine(c->pool, *line);
    *line = nullptr;
}

// Returns everything a pass took; -1 for a kind outside 0..3.
int32_t EndPass(ES_SQ21CodecState* c) {
    // Both pointers can name one line; dropping one of them first makes sure it goes back to the
    // pool once. EndPass also runs after a StartPass that failed halfway and from Destroy, so it
    // has to cope with a pass that is only partly set up.
    if (c->currentLine == c->referenceLine) c->currentLine = nullptr;
    PutLine(c, &c->referenceLine);
    PutLine(c, &c->currentLine);
    ES_SQ21RowState_Close(&c->rowState);
    ES_SQ21Encode_EL_RD21_Close(c);
    return c->kind >= 0 && c->kind < ES_SQ21_KINDS ? 0 : -1;
}

// The blank line above the first line: the fill colour over the line and its
// two margin runs.
void MakeBlankLine(const ES_SQ21CodecState* c, ES_EdgeLine* line) {
    // The multiplication copies the fill byte into four bytes: 0xFF becomes 0xFFFFFFFF.
    const uint64_t fill = c->rowState.fill * 0x01010101ull;
    line->runs[0] = {c->fillClass, 0, static_cast<int16_t>(c->width - 1), fill};
    // The left margin run covers the 32 pixels before the line and sits at index -1, so it is
    // written only when the array has an element before runs.
    if (line->runs > line->runBase) line->runs[-1] = {c->fillClass, -32, -1, fill};
    line->runs[1] = {c->fillClass, static_cast<int16_t>(c->width), static_cast<int16_t>(c->width + 2), fill};
    // The margin runs are not counted; only the run over the line itself is.
    line->runCount = 1;
    line->kind = ES_LINE_SOLID;
}

// Sets up one pass at the current kind and level, for the first coding and for each re-coding
// alike. On -1 some resources may already be taken, and the caller must call EndPass to return
// them.
int32_t StartPass(ES_SQ21CodecState* c) {
    if (c->kind < 0 || c->kind >= ES_SQ21_KINDS || c->kindBlock == nullptr) return -1;
    const ES_SQ21Level& lv = c->kindBlock->levels[c->level];
    c->p0 = lv.p0;
    c->p1 = lv.p1;
    c->p2 = lv.p2;
    c->p3 = lv.p3;
    c->p4 = lv.p4;
    c->p5 = lv.p5;
    // Results of the pass before must go, or its overrun would fail this pass at once.
    c->pageOver = 0;
    c->lineFailed = 0;
    c->pageTotal = 0;
    c->pageBytes = 0;
    c->lineSize = 0;
    c->largestLine = 0;
    c->largestLineRow = 0;
    // Fill must lend at least one line's worst-case room before any row is coded; less counts as a
    // failure.
    if (c->stream->ops.Fill(c->stream, c->room) < c->room) return -1;
    c->referenceLine = ES_LinePool_GetEdgeLine(c->pool);
    if (c->referenceLine == nullptr) return -1;
    MakeBlankLine(c, c->referenceLine);
    // The blank line consists of solid runs only, so the first row starts with a reference that
    // has no pixel-backed run.
    c->referenceSolid = 1;
    c->kindWord = kKindWord;
    for (int32_t i = 0; i < ES_SQ21_REFS; ++i) c->positionMap[i] = i;
    if (c->lineEncoders[c->kind] == nullptr) return -1;  // kind not in this build
    ES_SQ21RowState* rs = &c->rowState;
    if (ES_SQ21RowState_Open(rs, c->memory, c->p0, c->p1, c->kind != ES_SQ21_KIND_ALLA) != 0) return -1;
    // Only the first coding is ever read back, so only it needs the restriction on row 0. Its mode
    // is kept because RecodeAttempt must give the decoder the same one, while later passes may run
    // at levels with another mode.
    if (c->firstPass) {
        c->heldRefMode = rs->refEMode;
        if (rs->refEMode != ES_SQ21_DecoderRefMode(c->pixelType)) rs->firstRowRefs = ES_SQ21_REFS - 1;
    }
    ES_SQ21_SetToleranceFunction(rs, ES_SQ21_DefaultTolerance, nullptr);
    if (c->kind == ES_SQ21_KIND_ROUND21 &&
        ES_SQ21Encode_EL_RD21_Open(c, c->width, c->height, c->p5, c->round21Format, c->p4) != 0) {
        return -1;
    }
    return 0;
}

// Pending run and end-of-plane code; page bytes.
int32_t EndPlane(ES_SQ21CodecState* c) {
    // The last row has been coded, so no line needs a reference any more.
    PutLine(c, &c->referenceLine);
    ES_StreamBuffer* b = ES_Stream_Buffer(c->stream);
    const int32_t free = c->stream->ops.Fill(c->stream, c->room);
    if (b == nullptr || free < c->room) return -1;
    ES_SQ21RowState* rs = &c->rowState;
    // The row state writes straight into the lent stream space; the stream position moves only
    // after the code has been stored without failure.
    ES_SQ21RowState_SetOutput(rs, b->cur, b->cur + free);
    const int32_t before = rs->bits.bytes;
    ES_SQ21RowState_EndPlane(rs);
    if (rs->bits.failed) return -1;
    // The byte counter runs on over the whole pass, so the difference is what closing the plane
    // added. Bits still pending after the last row are not in pageTotal and are first counted
    // here.
    const int32_t bytes = rs->bits.bytes - before;
    b->cur += bytes;
    c->pageBytes = c->pageTotal + bytes;
    return 0;
}

// Target times ratio gives back the raw size, up to the truncation in Target, and dividing by the
// coded bytes gives the ratio reached. Example: target 2500 at ratio 4 stands for 10000 raw bytes,
// so 2000 coded bytes reach 5.0.
float Achieved(int32_t target, float ratio, int32_t bytes) {
    return static_cast<float>(target) * ratio / static_cast<float>(bytes);
}

// A negative row count selects the text of a first pass; re-coding passes give the number of rows
// they got through, as they can stop early.
void TracePage(ES_SQ21CodecState* c, bool fits, int32_t rows) {
    const float reached = Achieved(c->pageTarget, c->pageRatio, c->pageBytes);
    const char* kind = KindName(c->kind);
    if (rows < 0) {
        Trace(c,
              fits ? "Page(%d) OK, %s(%d,%d,%d), %ld byte(%f) <= target %ld byte(%f), maxLine(%d) = %ld byte\n"
                   : "Page(%d) Fail, %s(%d,%d,%d), %ld byte(%f) > target %ld byte(%f), maxLine(%d) = %ld byte\n",
              c->pageNumber, kind, c->p0, c->p4, c->p5, static_cast<long>(c->pageBytes), reached,
              static_cast<long>(c->pageTarget), c->pageRatio, c->largestLineRow, static_cast<long>(c->largestLine));
    } else {
        Trace(c,
              fits ? "Page(%d) line<%d> OK, %s(%d,%d,%d), %ld byte(%f) <= target %ld byte(%f), maxLine(%d) = %ld "
                     "byte\n"
                   : "Page(%d) line<%d> Fail, %s(%d,%d,%d), %ld byte(%f) > target %ld byte(%f), maxLine(%d) = %ld "
                     "byte\n",
              c->pageNumber, rows, kind, c->p0, c->p4, c->p5, static_cast<long>(c->pageBytes), reached,
              static_cast<long>(c->pageTarget), c->pageRatio, c->largestLineRow, static_cast<long>(c->largestLine));
    }
}

// Moves to the next setting: first up the levels, then on to the next kind at its start level. The
// limit itself is excluded, but a start level equal to the limit is still tried once. Example:
// limit 3, first level 0 and no tag bits run kind 0 at levels 0, 1 and 2, then kind 2 at level 0.
void Escalate(ES_SQ21CodecState* c) {
    ++c->level;
    if (c->level < c->kindLevelLimit) return;
    ++c->kind;
    // Without tag bits SQ21-ImageReduction is passed over.
    if (c->tagBits == 0 && c->kind == ES_SQ21_KIND_IMAGEREDUCTION) c->kind = ES_SQ21_KIND_FULLRASTER;
    c->level = c->firstLevel;
    if (c->kind >= ES_SQ21_KIND_IMAGEREDUCTION && c->kind <= ES_SQ21_KIND_ROUND21 && LoadKind(c) != 0) {
        Report(c, 1374);
    }
    // If LoadKind failed or was not called, level is still the raw configured value and must be
    // kept inside the old block's level table.
    if (c->kindBlock != nullptr && c->level > ES_SQ21_LEVELS - 1) c->level = ES_SQ21_LEVELS - 1;
}

// One attempt over the held coding: the page bytes when it fits, 0 when it
// does not, -1 on a failure.
int32_t RecodeAttempt(ES_SQ21CodecState* c, ES_ALLADecoder* d) {
    int32_t failedAt = 0;
    int32_t result = 0;
    if (StartPass(c) != 0) {
        failedAt = 1220;
    } else if (ES_TempFileStream_Restart(c->stream) == nullptr) {
        failedAt = 1228;
    } else if (ES_ALLADecoder_StartPage(d, c->monoFlag) != 0) {
        failedAt = 1236;
    } else if (ES_ALLADecoder_BeginImage(d, c->width, c->height, &c->imageFormat) != 0) {
        failedAt = 1242;
    } else {
        d->ref4 = c->heldRefMode;  // the held coding's fifth reference
        // Stops at the first line or page overrun, since more rows cannot make this attempt fit.
        for (int32_t y = 0; y < c->height && !c->lineFailed && !c->pageOver; ++y) {
            ES_EdgeLine* line = ES_ALLADecoder_GetLine(d);
            if (line == nullptr) {
                failedAt = 1253;
                break;
            }
            // PutEdgeLine takes over the decoded line and hands it back to the pool, so it must
            // not be touched afterwards. Its result is a size; overruns show up in lineFailed and
            // pageOver.
            ES_SQ21Encoder_PutEdgeLine(reinterpret_cast<ES_Encoder*>(c), line);
        }
        if (failedAt == 0) {
            const bool early = c->lineFailed || c->pageOver;
            // After an early stop rows are left undecoded, so the image is abandoned instead of
            // ended.
            if ((early ? ES_ALLADecoder_Abandon(d) : ES_ALLADecoder_EndImage(d)) < 0) failedAt = 1281;
        } else {
            (void)ES_ALLADecoder_Abandon(d);
        }
        // The decoder page is closed on failure too, so that the next attempt can start it again;
        // the first failure is the one reported.
        if (ES_ALLADecoder_EndPage(d) != 0 && failedAt == 0) failedAt = 1287;
        if (failedAt == 0 && (EndPlane(c) != 0 || c->stream->ops.End(c->stream) != 0)) failedAt = 1295;
    }
    if (failedAt != 0) {
        Report(c, failedAt);
        EndPass(c);
        return -1;
    }
    // No page trace here, because PutEdgeLine has already traced the failing line.
    if (c->lineFailed) {
        result = 0;
    } else if (c->pageBytes > c->pageTarget || c->pageOver) {
        TracePage(c, false, c->rowState.rowCounter);
        result = 0;
    } else {
        TracePage(c, true, c->rowState.rowCounter);
        result = c->pageBytes;
    }
    return EndPass(c) != 0 ? -1 : result;
}

int32_t CantGuarantee(ES_SQ21CodecState* c) {
    Trace(c, "Can't guarantee this page(%d)\n", c->pageNumber);
    return -1;
}

int32_t Recode(ES_SQ21CodecState* c) {
    ES_Stream* companion = ES_TempFileStream_Hold(c->stream);
    if (companion == nullptr) {
        Report(c, 1146);
        return -1;
    }
    // The port and both tables live on this stack frame and outlast the decoder, which is
    // destroyed before the function returns.
    ES_ALLAStreamPort port{c->pool, companion};
    const ES_ALLALinePort lines = ES_ALLAStreamPort_Lines(&port);
    const ES_ALLAInputPort input = ES_ALLAStreamPort_Input(&port);
    // This extra pool reference covers the whole search and is dropped on both ways out.
    ES_LinePool_AddRef(c->pool);
    ES_ALLADecoder* d = ES_ALLADecoder_Create(c->mono.bits, c->mono.tagWord, &c->mono.format, c->colour.bits,
                                              c->colour.tagWord, &c->colour.format, &lines, &input, nullptr,
                                              c->memory);
    if (d == nullptr) {
        ES_LinePool_Release(c->pool);
        Report(c, 1157);
        return -1;
    }
    int32_t result = -1;
    // EndImage has escalated once already, so the first attempt here does not repeat the setting
    // that missed. The loop ends because each Escalate raises the level or the kind.
    for (;;) {
        if (c->kind > c->lastKind) {
            result = CantGuarantee(c);
            if (ES_ALLADecoder_Destroy(d) != 0) Report(c, 1194);
            break;
        }
        // A miss (0) and a failure (-1) are treated alike: both go on to the next setting.
        const int32_t r = RecodeAttempt(c, d);
        if (r > 0) {
            result = r;
            if (ES_ALLADecoder_Destroy(d) != 0) {
                Report(c, 1172);
                // A page that fits is still refused when the decoder does not close properly.
                result = -1;
            }
            break;
        }
        Escalate(c);
    }
    ES_LinePool_Release(c->pool);
    return result;
}

}  // namespace

// Example: 0x13250000 gives kinds 1 to 3, first level 2 and level limit 5; a word of 0 gives kinds
// 0 to 3, first level 0 and limit 7.
ES_SQ21Config ES_SQ21_DecodeConfig(uint32_t word) {
    ES_SQ21Config k{};
    k.firstKind = static_cast<int32_t>(word >> 28 & 0xF);
    k.lastKind = static_cast<int32_t>(word >> 24 & 0xF);
    k.firstLevel = static_cast<int32_t>(word >> 20 & 0xF);
    k.levelLimit = static_cast<int32_t>(word >> 16 & 0xF);
    k.lowBit = static_cast<int32_t>(word & 1);
    // A last kind of 0 means the default 3, so 15/15 is the way to ask for kind 0 alone.
    if (k.firstKind == 15 && k.lastKind == 15) {
        k.firstKind = k.lastKind = 0;
    } else if (k.lastKind == 0) {
        k.lastKind = 3;
    }
    if (k.levelLimit == 0) k.levelLimit = 7;
    // Must follow the default above, or the limit of 0 would turn into 7. With limit 0 each kind
    // is tried at level 0 only, so 0xFFFF0000 allows a single attempt.
    if (k.firstLevel == 15 && k.levelLimit == 15) k.firstLevel = k.levelLimit = 0;
    return k;
}

int32_t ES_SQ21_LineRoom(int32_t pixelType, int32_t width, int32_t storedBytes) {
    // Computed in 64 bits and capped at INT32_MAX. Example: 1000 pixels of 4 bytes at factor 2
    // need 8000 bytes, unless the row code bound is larger.
    const int64_t raw = int64_t{width} * storedBytes * ES_CodecLineFactor(ES_ENCODER_SQ21);
    const int32_t bound = ES_SQ21_RowCodeBound(pixelType, width);
    if (raw > INT32_MAX) return INT32_MAX;
    return raw > bound ? static_cast<int32_t>(raw) : bound;
}

int32_t ES_SQ21_DecoderRefMode(int32_t pixelType) { return pixelType == ES_SQ21_PIXEL_GRAY ? 8 : 1; }

ES_SQ21CodecState* ES_SQ21Encoder_Create(uint32_t config, uint32_t monoBits, uint32_t monoTagWord,
                                         const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                         uint32_t colourTagWord, const ES_ImageFormat* colourFormat,
                                         ES_LinePool* pool, ES_Stream* stream, void* spare,
                                         DCM_WorkMemory* memory) {
    if (monoFormat == nullptr || colourFormat == nullptr) return nullptr;
    auto* c = static_cast<ES_SQ21CodecState*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_SQ21CodecState)));
    if (c == nullptr) return nullptr;
    *c = ES_SQ21CodecState{};
    // Set before the checks, because Report logs through c->memory.
    c->memory = memory;
    const ES_SQ21Config k = ES_SQ21_DecodeConfig(config);
    int32_t rejected = 0;
    if (k.firstKind > 3) {
        rejected = 250;
    } else if (k.firstLevel > k.levelLimit || k.levelLimit > 7) {
        // A 15 in only one of the two level fields is not translated by the decoding and is
        // rejected here.
        rejected = 257;
    } else if (k.lowBit != 0) {
        rejected = 264;
    } else if ((monoTagWord & 0xFF) != 0 && (monoTagWord & 0xFF) != 8) {
        rejected = 275;
    } else if ((colourTagWord & 0xFF) != 0 && (colourTagWord & 0xFF) != 8) {
        rejected = 281;
    }
    if (rejected != 0) {
        Report(c, rejected);
        DCM_WorkMemory_Free(memory, c);
        return nullptr;
    }
    c->firstKind = k.firstKind;
    c->lastKind = k.lastKind;
    c->firstLevel = k.firstLevel;
    c->levelLimit = k.levelLimit;
    c->lowBit = k.lowBit;
    // No reference is added here although Destroy releases one, so the caller hands its own over.
    // When null is returned the pool has not been touched and the reference stays with the caller.
    c->pool = pool;
    c->stream = stream;
    c->spare = spare;
    // The formats are copied, so the caller's need not outlive this call; StartPage later points
    // chosenFormat at these copies.
    c->mono = {monoBits, monoTagWord, *monoFormat};
    c->colour = {colourBits, colourTagWord, *colourFormat};
    c->pageNumber = 0;
    c->resolutionX = c->resolutionY = -1;
    c->monoFlag = ES_SQ21_NO_PAGE;
    return c;
}

void ES_SQ21Encoder_SetOps(ES_SQ21CodecState* codec) {
    codec->ops = {ES_SQ21Encoder_StartPage, ES_SQ21Encoder_EndPage, ES_SQ21Encoder_BeginImage,
                  ES_SQ21Encoder_EndImage,  ES_SQ21Encoder_GetLine, ES_NoOp,
                  ES_SQ21Encoder_PutEdgeLine, ES_Unsupported,       ES_SQ21Encoder_Destroy};
}

void ES_SQ21Encoder_SetResolution(ES_SQ21CodecState* codec, int32_t resolutionX, int32_t resolutionY) {
    codec->resolutionX = resolutionX;
    codec->resolutionY = resolutionY;
}

void ES_SQ21Encoder_SetTraceHook(ES_SQ21CodecState* codec, ES_SQ21TraceHook hook, void* context) {
    codec->traceHook = hook;
    codec->traceContext = context;
}

int32_t ES_SQ21Encoder_StartPage(ES_Encoder* e, int32_t monoFlag, DCM_Controller* controller) {
    ES_SQ21CodecState* c = As(e);
    c->monoFlag = monoFlag;
    c->controller = controller;
    const ES_PageSet& set = monoFlag ? c->mono : c->colour;
    c->bits = static_cast<int32_t>(set.bits);
    // The low byte holds the tag bits and the top byte the tag position: 0x01000008 means 8 tag
    // bits with the tag byte first.
    c->tagBits = static_cast<int32_t>(set.tagWord & 0xFF);
    c->tagFlag = static_cast<int32_t>(set.tagWord >> 24);
    c->chosenFormat = &set.format;
    return 0;
}

int32_t ES_SQ21Encoder_EndPage(ES_Encoder* e, void* pageEnd) {
    ES_SQ21CodecState* c = As(e);
    c->monoFlag = ES_SQ21_NO_PAGE;
    c->chosenFormat = nullptr;
    c->controller = nullptr;
    return 0;
}

int32_t ES_SQ21Encoder_BeginImage(ES_Encoder* e, int32_t width, int32_t height, const ES_ImageFormat* format) {
    ES_SQ21CodecState* c = As(e);
    if (c->chosenFormat == nullptr || format == nullptr) return -1;
    // Edge-line runs store positions as 16-bit signed values, hence the upper limit on the width.
    // A height of 0 is accepted.
    if (width < 1 || width > 32767 || height < 0) return -1;
    // A pass of an earlier image that never reached EndImage.
    if (c->referenceLine != nullptr || c->rowState.pixelBuffer != nullptr) EndPass(c);
    c->width = width;
    c->height = height;
    c->imageFormat = *format;
    int32_t type = -1;
    int32_t failedAt = 0;
    // The colour space comes from the page set chosen in StartPage, while the packing comes from
    // the format of this image.
    switch (c->chosenFormat->colorSpace) {
        case 0:
        case 1:
            if (c->tagBits != 0) failedAt = 457;
            type = ES_SQ21_PIXEL_GRAY;
            c->round21Format = 0;
            break;
        case 2:
        case 3:
            c->round21Format = c->tagBits == 0 ? 3 : c->tagFlag ? ES_SQ21_RD21_TAG_FIRST : ES_SQ21_RD21_TAG_LAST;
            if (c->tagBits == 0) {
                if (format->packing == 1) {
                    type = ES_SQ21_PIXEL_XRGB;
                } else if (format->packing == 2) {
                    type = ES_SQ21_PIXEL_RGB;
                } else {
                    failedAt = 478;
                }
            } else if (c->tagBits == 8) {
                type = c->tagFlag ? ES_SQ21_PIXEL_TAGRGB : ES_SQ21_PIXEL_RGBTAG;
            } else {
                failedAt = 492;
            }
            break;
        case 4:
            if (c->tagBits != 0) failedAt = 498;
            type = ES_SQ21_PIXEL_CMYK;
            c->round21Format = 3;
            break;
        default:
            failedAt = 505;
    }
    if (failedAt != 0) {
        Report(c, failedAt);
        return -1;
    }
    c->pixelType = type;
    if (ES_SQ21RowState_Setup(&c->rowState, width, type) != 0) {
        Report(c, 513);
        return -1;
    }
    c->tagMask = static_cast<uint8_t>(c->tagBits == 8 ? 0xFF : 0x00);
    c->classToTag = ES_ALLA_GetClassToTag();
    // Needs the fill byte that ES_SQ21RowState_Setup has just set, and must be ready before
    // StartPass builds the blank line.
    c->fillClass = ES_ALLA_TagToClass[c->rowState.fill];
    c->lineEncoders[ES_SQ21_KIND_ALLA] = ES_SQ21_ALLA_EncodeLine;
    c->lineEncoders[ES_SQ21_KIND_IMAGEREDUCTION] = ES_SQ21_ImageReduction_EncodeLine;
    c->lineEncoders[ES_SQ21_KIND_FULLRASTER] = ES_SQ21Encode_EL_SQ21_EncodeLine;
    c->lineEncoders[ES_SQ21_KIND_ROUND21] = ES_SQ21Encode_EL_RD21_EncodeLine;
    c->strictMatch = ES_SQ21Encode_StrictMatch_Select(format, c->memory);
    c->literalCoder = ES_SQ21Encode_Diff_Select(format, c->tagBits, c->tagFlag, c->memory);
    c->nearMatch = ES_SQ21Encode_MAEM_SelectNearMatch(type, c->memory);
    c->diffuser = ES_SQ21Encode_MAEM_Select(type, c->memory);
    c->rowCoder = ES_SQ21Encode_EL_SQ21_SelectRowCoder(type, c->memory);
    if (c->rowCoder == nullptr || c->strictMatch == nullptr || c->literalCoder == nullptr ||
        c->nearMatch == nullptr || c->diffuser == nullptr) {
        Report(c, 513);
        return -1;
    }
    c->kind = c->firstKind;
    // Cleared so that no block of an earlier image remains if LoadKind fails.
    c->kindBlock = nullptr;
    if (LoadKind(c) != 0) {
        Report(c, 521);
        return -1;
    }
    // Raised before StartPass, which records the reference mode only for a first pass, and lowered
    // again on failure so that EndImage refuses the image.
    c->firstPass = 1;
    if (StartPass(c) != 0) {
        EndPass(c);
        c->firstPass = 0;
        Report(c, 526);
        return -1;
    }
    return 0;
}

int32_t ES_SQ21Encoder_EndImage(ES_Encoder* e) {
    ES_SQ21CodecState* c = As(e);
    if (!c->firstPass) return -1;  // no image begun
    // Lowered before any re-coding, so that those passes do not overwrite heldRefMode.
    c->firstPass = 0;
    if (c->rowState.rowCounter != c->height) {
        EndPass(c);
        return -1;
    }
    if (EndPlane(c) != 0 || c->stream->ops.End(c->stream) != 0) {
        EndPass(c);
        return -1;
    }
    // The first pass must give back its line and row state before Recode opens a new pass; the
    // byte counts and flags survive for the check below.
    EndPass(c);
    int32_t result;
    if (c->pageBytes > c->pageTarget || c->lineFailed) {
        TracePage(c, false, -1);
        Escalate(c);
        // With no kind left the page is refused, as the re-coding search refuses it.
        result = c->kind <= c->lastKind ? Recode(c) : CantGuarantee(c);
    } else {
        TracePage(c, true, -1);
        result = c->pageBytes;
    }
    // Counts refused pages too, but not images that ended early above.
    ++c->pageNumber;
    return result;
}

ES_EdgeLine* ES_SQ21Encoder_GetLine(ES_Encoder* e) { return ES_LinePool_GetEdgeLine(As(e)->pool); }

// Codes one row and makes it the reference for the next. A first pass goes on after an overrun,
// because Recode needs the whole image from that coding.
int32_t ES_SQ21Encoder_PutEdgeLine(ES_Encoder* e, ES_EdgeLine* line) {
    ES_SQ21CodecState* c = As(e);
    ES_SQ21LineEncoder encode = c->kind >= 0 && c->kind < ES_SQ21_KINDS ? c->lineEncoders[c->kind] : nullptr;
    const int32_t result = encode != nullptr && line != nullptr ? encode(c, line) : -1;
    // Any line of the pass over its target fails the pass, not just the last one.
    if (result != 0) c->lineFailed = 1;
    if (result != 0 && !c->pageOver) {
        Trace(c, "Line(%d) Fail, %s(%d,%d,%d), %ld byte(%f) > target %ld byte(%f)\n", c->rowState.rowCounter,
              KindName(c->kind), c->p0, c->p4, c->p5, static_cast<long>(c->lineSize),
              Achieved(c->lineTarget, c->lineRatio, c->lineSize), static_cast<long>(c->lineTarget), c->lineRatio);
    }
    // The old reference goes back to the pool and the encoder's current line takes its place. The
    // incoming line is returned as well, unless the encoder kept that very line as the current
    // one.
    PutLine(c, &c->referenceLine);
    if (line != c->currentLine) ES_LinePool_PutEdgeLine(c->pool, line);
    c->referenceLine = c->currentLine;
    c->currentLine = nullptr;
    return c->lineSize;
}

int32_t ES_SQ21Encoder_Destroy(ES_Encoder* e) {
    ES_SQ21CodecState* c = As(e);
    if (c == nullptr) return 0;
    // Gives back what an image without EndImage still holds, and must run before the pool
    // reference is dropped.
    EndPass(c);
    ES_LinePool_Release(c->pool);
    DCM_WorkMemory_Free(c->memory, c);
    return 0;
}

int32_t ES_SQ21Encoder_CountLine(ES_SQ21CodecState* codec, int32_t bytes) {
    ES_SQ21RowState* rs = &codec->rowState;
    codec->pageTotal += bytes;
    codec->lastLineBytes = bytes;
    // Pending bits count as a started byte: 10 bytes and 3 pending bits give (3 + 80 + 7) / 8 =
    // 11.
    const int32_t size = (rs->bits.pending + 8 * bytes + 7) / 8;
    if (size > codec->largestLine) {
        codec->largestLine = size;
        // The row counter has already moved past the row just coded.
        codec->largestLineRow = rs->rowCounter - 1;
    }
    codec->lineSize = size;
    // A page overrun takes precedence and returns 0 even for a line that is too long, so it is not
    // reported as a line failure. Exactly reaching either target still fits.
    if (codec->pageTotal > codec->pageTarget) {
        codec->pageOver = 1;
        return 0;
    }
    return size > codec->lineTarget ? 1 : 0;
}
