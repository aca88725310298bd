// Exports of text and the font register: the handle check, then the imager
// operation.
#include "render/imager/IMG_Imager.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/ZB_Exports.h"

// Puts a null check between callers of the exported C interface and the imager's text and font
// operations. A null handle gives -1 before anything is read through it; otherwise the job held in
// the handle goes first, followed by the caller's arguments in their order, and the operation's
// own result is returned as it is. Nothing is stored, copied or converted here, so pointers, sizes
// and flags arrive exactly as the caller gave them.
TAVO_EXPORT int32_t ZB_DrawFont(ZB_Handle* handle, const int32_t* position, const uint8_t* data) {
    if (handle == nullptr) return -1;
    return IMG_DrawFont(handle->imgJob, position, data);
}

// The face name travels as a size and a pointer and is not measured here. With a null handle
// actualCharSet is left unwritten.
TAVO_EXPORT int32_t ZB_SetLogFont(ZB_Handle* handle, int32_t lfHeight, int32_t lfWidth, int32_t lfEscapement, int32_t lfOrientation,
                                  int32_t lfWeight, uint8_t lfItalic, uint8_t lfUnderline, uint8_t lfStrikeOut,
                                  uint8_t lfCharSet, uint8_t lfOutPrecision, uint8_t lfClipPrecision, uint8_t lfQuality,
                                  uint8_t lfPitchAndFamily, uint32_t lfFaceNameSize, const uint8_t* lfFaceName,
                                  uint32_t wide, uint8_t styleFlags, uint8_t* actualCharSet) {
    if (handle == nullptr) return -1;
    return IMG_SetLogFont(handle->imgJob, lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight, lfItalic, lfUnderline,
                          lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily,
                          lfFaceNameSize, lfFaceName, wide, styleFlags, actualCharSet);
}

// pitchLength goes with pitchData and codeSize with codePtr, while bkColor has no length of its
// own beside it.
TAVO_EXPORT int32_t ZB_DrawCodeFont(ZB_Handle* handle, float x, float y, uint32_t pitchMode, uint16_t pitchLength, const float* pitchData,
                                    uint16_t codeSize, const uint8_t* codePtr, uint32_t encoding, uint16_t alignment,
                                    uint16_t bkTransparency, uint16_t bkColorSpace, const uint8_t* bkColor,
                                    uint16_t rectangleFlags, float rx0, float ry0, float rx1, float ry1) {
    if (handle == nullptr) return -1;
    return IMG_DrawCodeFont(handle->imgJob, x, y, pitchMode, pitchLength, pitchData, codeSize, codePtr, encoding,
                            alignment, bkTransparency, bkColorSpace, bkColor, rectangleFlags, rx0, ry0, rx1, ry1);
}

TAVO_EXPORT int32_t ZB_DrawDataFont(ZB_Handle* handle, float x, float y, int32_t glyphId, const IMG_GlyphData* dataPtr) {
    if (handle == nullptr) return -1;
    return IMG_DrawDataFont(handle->imgJob, x, y, glyphId, dataPtr);
}

TAVO_EXPORT int32_t ZB_StartFontRegister(ZB_Handle* handle) {
    if (handle == nullptr) return -1;
    return IMG_StartFontRegister(handle->imgJob);
}

TAVO_EXPORT int32_t ZB_EndFontRegister(ZB_Handle* handle) {
    if (handle == nullptr) return -1;
    return IMG_EndFontRegister(handle->imgJob);
}

// With a null handle neither dataAddress nor numOfChar is written, so a caller must look at the
// result before using them.
TAVO_EXPORT int32_t ZB_GetFontRegister(ZB_Handle* handle, RND_FontRegisterRecord** dataAddress, int32_t* numOfChar) {
    if (handle == nullptr) return -1;
    return IMG_GetFontRegister(handle->imgJob, dataAddress, numOfChar);
}
