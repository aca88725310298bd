/*
 * Keeps the page state that the encoders build on: StartPage picks the mono or the colour set,
 * each encoder's BeginImage compares the image's format with it, and EndPage takes it away again.
 */
#include "render/edgesink/codec/SIF_ES_PlaneEncoder.h"

namespace {

ES_PlaneEncoderBase* Base(ES_Encoder* e) { return reinterpret_cast<ES_PlaneEncoderBase*>(e); }

}  // namespace

void SIF_ES_PlaneEncoder_Init(ES_PlaneEncoderBase* b, int32_t encoderType, uint32_t parameter, int32_t form,
                              uint32_t monoBits, uint32_t monoTagWord, const ES_ImageFormat* monoFormat,
                              uint32_t colourBits, uint32_t colourTagWord, const ES_ImageFormat* colourFormat,
                              ES_LinePool* pool, ES_Stream* stream, ES_Stream* second, DCM_WorkMemory* memory) {
    b->req = ES_PluginCodecReq(encoderType);
    b->pool = pool;
    b->stream = stream;
    b->second = second;
    b->memory = memory;
    b->parameter = parameter;
    b->form = form;
    b->monoBits = monoBits;
    b->monoTagWord = monoTagWord;
    b->monoFormat = *monoFormat;
    b->colourBits = colourBits;
    b->colourTagWord = colourTagWord;
    b->colourFormat = *colourFormat;
    // Needed although the record comes in zeroed, because 0 is the flag of a colour page.
    b->pageMode = SIF_PLANE_NO_PAGE;
}

int32_t SIF_ES_PlaneEncoder_StartPage(ES_Encoder* e, int32_t monoFlag, DCM_Controller*) {
    ES_PlaneEncoderBase* b = Base(e);
    const bool mono = monoFlag != 0;
    b->pageMode = monoFlag;
    b->bits = mono ? b->monoBits : b->colourBits;
    b->tagWord = mono ? b->monoTagWord : b->colourTagWord;
    // Points at the copy inside the record, so the formats given to Init need not outlive that
    // call, but the record must not move while a page is open.
    b->chosen = mono ? &b->monoFormat : &b->colourFormat;
    return 0;
}

int32_t SIF_ES_PlaneEncoder_EndPage(ES_Encoder* e, void*) {
    ES_PlaneEncoderBase* b = Base(e);
    b->pageMode = SIF_PLANE_NO_PAGE;
    b->chosen = nullptr;
    return 0;
}
