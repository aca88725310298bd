/*
 * Wraps the ALLA encoder and decoder as pipeline stages. Create allocates a stage record, points
 * its port at the pool and stream, builds the coder on call tables made from that port, and
 * installs the stage's functions. Calls then arrive through the table, are cast back to the stage
 * record and go on to the coder. Lines circulate between pool, caller and coder, so the functions
 * here also settle who gives a line back.
 */
#include "render/edgesink/codec/ES_ALLAStage.h"

#include "render/edgesink/ES_LinePool.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

// The cast holds only because ops is the first member of the stage record; moving it would break
// every call through the table.
ES_ALLAEncoderStage* Enc(ES_Encoder* s) { return reinterpret_cast<ES_ALLAEncoderStage*>(s); }
ES_ALLADecoderStage* Dec(ES_Encoder* s) { return reinterpret_cast<ES_ALLADecoderStage*>(s); }

int32_t EncStartPage(ES_Encoder* s, int32_t monoFlag, DCM_Controller* controller) {
    return ES_ALLAEncoder_StartPage(Enc(s)->coder, monoFlag, controller);
}
int32_t EncEndPage(ES_Encoder* s, void*) { return ES_ALLAEncoder_EndPage(Enc(s)->coder); }
int32_t EncBeginImage(ES_Encoder* s, int32_t width, int32_t height, const ES_ImageFormat* format) {
    return ES_ALLAEncoder_BeginImage(Enc(s)->coder, width, height, format);
}
int32_t EncEndImage(ES_Encoder* s) { return ES_ALLAEncoder_EndImage(Enc(s)->coder); }
// Comes straight from the pool, as the coder has no part in a line until it is put.
ES_EdgeLine* EncGetLine(ES_Encoder* s) { return ES_LinePool_GetEdgeLine(Enc(s)->port.pool); }
// The caller gives up the line whatever the result: it ends either with the coder or back in the
// pool.
int32_t EncPutEdgeLine(ES_Encoder* s, ES_EdgeLine* line) {
    ES_ALLAEncoderStage* stage = Enc(s);
    const int32_t result = ES_ALLAEncoder_PutEdgeLine(stage->coder, line);
    // A coded line stays with the coder as the next line's reference; one it
    // refused (past the height, no coder, no room) is still ours to give back.
    if (stage->coder->reference != line) ES_LinePool_PutEdgeLine(stage->port.pool, line);
    return result;
}
// The order matters. The coder goes first because it may still hold a reference line, which it
// returns through the port inside this record. The pool reference is released next, and the record
// that holds both pointers is freed last.
int32_t EncDestroy(ES_Encoder* s) {
    ES_ALLAEncoderStage* stage = Enc(s);
    ES_ALLAEncoder_Destroy(stage->coder);
    ES_LinePool_Release(stage->port.pool);
    DCM_WorkMemory_Free(stage->memory, stage);
    return 0;
}

int32_t DecStartPage(ES_Encoder* s, int32_t monoFlag, DCM_Controller*) {
    return ES_ALLADecoder_StartPage(Dec(s)->coder, monoFlag);
}
int32_t DecEndPage(ES_Encoder* s, void*) { return ES_ALLADecoder_EndPage(Dec(s)->coder); }
int32_t DecBeginImage(ES_Encoder* s, int32_t width, int32_t height, const ES_ImageFormat* format) {
    return ES_ALLADecoder_BeginImage(Dec(s)->coder, width, height, format);
}
int32_t DecEndImage(ES_Encoder* s) { return ES_ALLADecoder_EndImage(Dec(s)->coder); }
// Unlike the encoder stage, the line comes from the coder, which delivers it already decoded.
ES_EdgeLine* DecGetLine(ES_Encoder* s) { return ES_ALLADecoder_GetLine(Dec(s)->coder); }
int32_t DecPutEdgeLine(ES_Encoder* s, ES_EdgeLine* line) { return ES_ALLADecoder_PutLine(Dec(s)->coder, line); }
// Same order as EncDestroy: the coder's ports point into this record and its pool, so both must
// outlast it.
int32_t DecDestroy(ES_Encoder* s) {
    ES_ALLADecoderStage* stage = Dec(s);
    ES_ALLADecoder_Destroy(stage->coder);
    ES_LinePool_Release(stage->port.pool);
    DCM_WorkMemory_Free(stage->memory, stage);
    return 0;
}

}  // namespace

ES_Encoder* ES_ALLAEncoderStage_Create(int32_t planeMode, uint32_t monoBits, uint32_t monoTagWord,
                                       const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                       uint32_t colourTagWord, const ES_ImageFormat* colourFormat,
                                       ES_LinePool* pool, ES_Stream* stream, void* spare, DCM_WorkMemory* memory) {
    // A null pool or stream takes the same exit as exhausted memory, before anything has been
    // allocated.
    auto* stage = pool != nullptr && stream != nullptr
                      ? static_cast<ES_ALLAEncoderStage*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_ALLAEncoderStage)))
                      : nullptr;
    if (stage == nullptr) return nullptr;
    *stage = ES_ALLAEncoderStage{};
    // Must be set before the ports are built and used. The tables carry the address of
    // stage->port, so the record must stay where it is for the coder's whole life.
    stage->port = {pool, stream};
    stage->memory = memory;
    const ES_ALLALinePort lines = ES_ALLAStreamPort_Lines(&stage->port);
    // The plane output treats the stream as a plane stream, so planeMode and the kind of stream
    // passed in must agree.
    const ES_ALLAOutputPort output =
        planeMode != 0 ? ES_ALLAStreamPort_PlaneOutput(&stage->port) : ES_ALLAStreamPort_Output(&stage->port);
    stage->coder = ES_ALLAEncoder_Create(planeMode, monoBits, monoTagWord, monoFormat, colourBits, colourTagWord,
                                         colourFormat, &lines, &output, spare, memory);
    // Only the record is freed here. The pool is not released, since its reference passes to the
    // stage only on success.
    if (stage->coder == nullptr) {
        DCM_WorkMemory_Free(memory, stage);
        return nullptr;
    }
    ES_Encoder* s = reinterpret_cast<ES_Encoder*>(stage);
    ES_ALLAEncoder_SetOps(s);
    return s;
}

void ES_ALLAEncoder_SetOps(ES_Encoder* s) {
    ES_EncoderOps& ops = Enc(s)->ops;
    ops.StartPage = EncStartPage;
    ops.EndPage = EncEndPage;
    ops.BeginImage = EncBeginImage;
    ops.EndImage = EncEndImage;
    ops.GetLine = EncGetLine;
    // Left null, so a caller has to test it before calling, whereas PutRasterLine below holds a
    // function that can be called.
    ops.PassLine = nullptr;
    ops.PutEdgeLine = EncPutEdgeLine;
    ops.PutRasterLine = ES_Unsupported;
    ops.Destroy = EncDestroy;
}

// The cast is unchecked: s must come from ES_ALLAEncoderStage_Create, not from the decoder's.
void ES_ALLAEncoderStage_GetByteCounts(const ES_Encoder* s, int32_t counts[4]) {
    ES_ALLAEncoder_GetByteCounts(reinterpret_cast<const ES_ALLAEncoderStage*>(s)->coder, counts);
}

ES_Encoder* ES_ALLADecoderStage_Create(uint32_t monoBits, uint32_t monoTagWord, const ES_ImageFormat* monoFormat,
                                       uint32_t colourBits, uint32_t colourTagWord,
                                       const ES_ImageFormat* colourFormat, ES_LinePool* pool, ES_Stream* stream,
                                       void* spare, DCM_WorkMemory* memory) {
    auto* stage = pool != nullptr && stream != nullptr
                      ? static_cast<ES_ALLADecoderStage*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_ALLADecoderStage)))
                      : nullptr;
    if (stage == nullptr) return nullptr;
    *stage = ES_ALLADecoderStage{};
    stage->port = {pool, stream};
    stage->memory = memory;
    // Both tables share the one port: lines use its pool, input its stream. As in the encoder
    // stage, they keep its address, so the record must not move.
    const ES_ALLALinePort lines = ES_ALLAStreamPort_Lines(&stage->port);
    const ES_ALLAInputPort input = ES_ALLAStreamPort_Input(&stage->port);
    stage->coder = ES_ALLADecoder_Create(monoBits, monoTagWord, monoFormat, colourBits, colourTagWord, colourFormat,
                                         &lines, &input, spare, memory);
    // As with the encoder stage, the caller keeps its pool reference when the coder cannot be
    // created.
    if (stage->coder == nullptr) {
        DCM_WorkMemory_Free(memory, stage);
        return nullptr;
    }
    ES_Encoder* s = reinterpret_cast<ES_Encoder*>(stage);
    ES_ALLADecoder_SetOps(s);
    return s;
}

// Installs a table of the same shape as the encoder stage's, so a pipeline can drive either one.
// The line calls run the other way: GetLine produces data and PutEdgeLine only hands back a used
// line.
void ES_ALLADecoder_SetOps(ES_Encoder* s) {
    ES_EncoderOps& ops = Dec(s)->ops;
    ops.StartPage = DecStartPage;
    ops.EndPage = DecEndPage;
    ops.BeginImage = DecBeginImage;
    ops.EndImage = DecEndImage;
    ops.GetLine = DecGetLine;
    ops.PassLine = nullptr;
    ops.PutEdgeLine = DecPutEdgeLine;
    ops.PutRasterLine = ES_Unsupported;
    ops.Destroy = DecDestroy;
}

// Has no slot in the table and is called directly, so s must be a decoder stage.
int32_t ES_ALLADecoderStage_Abandon(ES_Encoder* s) { return ES_ALLADecoder_Abandon(Dec(s)->coder); }
