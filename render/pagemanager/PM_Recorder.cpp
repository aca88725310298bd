// Recording stand-in, plus stand-in bodies of the page-manager and text-engine
// calls that are declared but not yet built. The stand-ins are weak: the page
// manager's and the text engine's own definitions replace them, and each
// answers 1 (hard error) so nothing passes silently.
#include "render/pagemanager/PM_Recorder.h"

#include <cstring>

#include "render/pagemanager/PM_PageManager.h"
#include "render/renderer/RND_Font.h"

void PM_Recorder_Init(PM_Recorder* recorder) {
    std::memset(recorder, 0, sizeof *recorder);
    recorder->failAt = -1;
}

int32_t PM_Recorder_Add(PM_Recorder* recorder, const char* op, const int64_t* ints, int32_t intCount,
                        const double* doubles, int32_t doubleCount, const void* pointer) {
    if (recorder == nullptr) return 1;
    const int32_t number = recorder->count + recorder->dropped;
    if (recorder->count < PM_RECORDER_CALLS) {
        PM_RecordedCall& call = recorder->calls[recorder->count++];
        std::memset(&call, 0, sizeof call);
        call.op = op;
        call.ni = intCount < 8 ? intCount : 8;
        call.nd = doubleCount < 8 ? doubleCount : 8;
        for (int32_t k = 0; k < call.ni; ++k) call.i[k] = ints[k];
        for (int32_t k = 0; k < call.nd; ++k) call.d[k] = doubles[k];
        call.p = pointer;
    } else {
        ++recorder->dropped;
    }
    return number == recorder->failAt ? 1 : 0;
}

#define PM_STANDIN __attribute__((weak))

PM_STANDIN int32_t PM_StartPage(PM_PageManager*, int32_t, int32_t, int32_t, int64_t) { return 1; }
PM_STANDIN int32_t PM_FinishPage(PM_PageManager*, PM_DLPage** outPage) {
    if (outPage != nullptr) *outPage = nullptr;
    return 1;
}
PM_STANDIN int32_t PM_EndPage(PM_PageManager*) { return 1; }
PM_STANDIN int32_t PM_BeginObject(PM_PageManager*, int32_t, uint32_t, PM_Pattern*, int32_t) { return 1; }
PM_STANDIN int32_t PM_EndObject(PM_PageManager*) { return 1; }
PM_STANDIN int32_t PM_InitClip(PM_PageManager*) { return 1; }
PM_STANDIN int32_t PM_StartClip(PM_PageManager*, int32_t) { return 1; }
PM_STANDIN int32_t PM_EndClip(PM_PageManager*) { return 1; }
PM_STANDIN int32_t PM_OffsetClip(PM_PageManager*, int32_t, int32_t) { return 1; }
PM_STANDIN int32_t PM_SaveClip(PM_PageManager*) { return 1; }
PM_STANDIN int32_t PM_RestoreClip(PM_PageManager*) { return 1; }
PM_STANDIN int32_t PM_FillRectangle(PM_PageManager*, const PM_Rect*) { return 1; }
PM_STANDIN int32_t PM_FillTrapezoid(PM_PageManager*, const PM_Trapezoid*) { return 1; }
PM_STANDIN int32_t PM_FillSpanOuter(PM_PageManager*, const PM_Span*) { return 1; }
PM_STANDIN int32_t PM_FillSpan(PM_PageManager*, const PM_Span*) { return 1; }
PM_STANDIN int32_t PM_FillColumnOuter(PM_PageManager*, const PM_Span*) { return 1; }
PM_STANDIN int32_t PM_FillColumn(PM_PageManager*, const PM_Span*) { return 1; }
PM_STANDIN int32_t PM_DrawLine(PM_PageManager*, const PM_Line*) { return 1; }
PM_STANDIN int32_t PM_DrawMask(PM_PageManager*, const PM_Mask*) { return 1; }
PM_STANDIN int32_t PM_DrawBitmap(PM_PageManager*, const PM_Bitmap*) { return 1; }
PM_STANDIN int32_t PM_BeginImage(PM_PageManager*, PM_Image*) { return 1; }
PM_STANDIN int32_t PM_EndImage(PM_PageManager*) { return 1; }
PM_STANDIN int32_t PM_BeginByteImage(PM_PageManager*, PM_ByteImage*) { return 1; }
PM_STANDIN int32_t PM_EndByteImage(PM_PageManager*) { return 1; }
PM_STANDIN int32_t PM_RenderPage(PM_Renderer*, ES_Distributor*, PM_DLPage*, void*, void*, void*) { return 1; }
PM_STANDIN RND_Font* PM_CreateTextRenderer(IMG_MemoryContext*, PM_PageManager*, int32_t, int32_t) {
    return nullptr;
}
PM_STANDIN int32_t PM_DestroyTextRenderer(RND_Font*) { return 0; }

PM_STANDIN int32_t RND_Font_StartPage(RND_Font*, const RND_FontPageRecord*) { return 1; }
PM_STANDIN int32_t RND_Font_EndPage(RND_Font*) { return 1; }
PM_STANDIN int32_t RND_Font_BeginObject(RND_Font*, const RND_TextPaint*) { return 1; }
PM_STANDIN int32_t RND_Font_EndObject(RND_Font*) { return 1; }
PM_STANDIN int32_t RND_Font_SelectFont(RND_Font*, IMG_FontRecord*, const double[6]) { return 1; }
PM_STANDIN int32_t RND_Font_DrawString(RND_Font*, double[2], const IMG_TextString*, uint32_t, const double[4],
                                       const double[2]) {
    return 1;
}
PM_STANDIN int32_t RND_Font_DrawGlyph(RND_Font*, const double[2], const IMG_GlyphRef*, const double[6]) {
    return 1;
}
PM_STANDIN int32_t RND_Font_StartFontRegister(RND_Font*) { return 1; }
PM_STANDIN int32_t RND_Font_EndFontRegister(RND_Font*) { return 1; }
PM_STANDIN int32_t RND_Font_GetFontRegister(RND_Font*, RND_FontRegisterRecord**, int32_t*) { return 1; }
