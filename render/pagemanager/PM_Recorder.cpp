// Recording stand-in, plus placeholders of the text-engine calls, which are
// declared but not yet built. The placeholders are weak: the text engine's
// own definitions replace them, and each answers 1 (hard error) so nothing
// passes silently.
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
