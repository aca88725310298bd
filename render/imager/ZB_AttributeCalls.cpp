// Exports of the stroke, fill, raster-operation, colour and pattern
// attributes: the handle check, then the imager operation.
#include "render/imager/IMG_Imager.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/ZB_Exports.h"

TAVO_EXPORT int32_t ZB_SetLineWidth(ZB_Handle* handle, float width) {
    // The test must come before handle->imgJob is read. It is the only check made at this level;
    // the value goes on unchanged and the imager's result comes back as it is.
    if (handle == nullptr) return -1;
    return IMG_SetLineWidth(handle->imgJob, width);
}

TAVO_EXPORT int32_t ZB_SetLineCap(ZB_Handle* handle, uint16_t cap) {
    if (handle == nullptr) return -1;
    // A cap outside the range given in the header is not caught here, so the answer for it is the
    // imager's.
    return IMG_SetLineCap(handle->imgJob, cap);
}

TAVO_EXPORT int32_t ZB_SetLineJoin(ZB_Handle* handle, uint16_t join) {
    if (handle == nullptr) return -1;
    return IMG_SetLineJoin(handle->imgJob, join);
}

TAVO_EXPORT int32_t ZB_SetMiterLimit(ZB_Handle* handle, float limit) {
    if (handle == nullptr) return -1;
    return IMG_SetMiterLimit(handle->imgJob, limit);
}

// count and data travel together: for style 6 the caller must supply at least count floats, so a
// count of 4 needs 16 bytes. Neither the pointer nor the count is tested before the imager gets
// them.
TAVO_EXPORT int32_t ZB_SetLineType(ZB_Handle* handle, uint16_t line, float value, uint16_t count, const float* data) {
    if (handle == nullptr) return -1;
    return IMG_SetLineType(handle->imgJob, line, value, count, data);
}

TAVO_EXPORT int32_t ZB_AdjustStroke(ZB_Handle* handle, int32_t strokeMode) {
    if (handle == nullptr) return -1;
    // strokeMode is passed as the full 32-bit integer, not reduced to 0 or 1 first.
    return IMG_AdjustStroke(handle->imgJob, strokeMode);
}

TAVO_EXPORT int32_t ZB_SetFillMode(ZB_Handle* handle, uint16_t fillMode) {
    if (handle == nullptr) return -1;
    return IMG_SetFillMode(handle->imgJob, fillMode);
}

TAVO_EXPORT int32_t ZB_SetDrawMode(ZB_Handle* handle, uint16_t drawMethod) {
    if (handle == nullptr) return -1;
    return IMG_SetDrawMode(handle->imgJob, drawMethod);
}

// The valid range of rop depends on ropModeValue: 17 is refused as a ROP2 code (mode 1) but lies
// within the ROP3 range (mode 2). Both are handed over together, unmasked, so that the imager can
// judge the pair.
TAVO_EXPORT int32_t ZB_SetRopMode(ZB_Handle* handle, uint16_t ropModeValue, int32_t rop) {
    if (handle == nullptr) return -1;
    return IMG_SetRopMode(handle->imgJob, ropModeValue, rop);
}

TAVO_EXPORT int32_t ZB_SetGraphicsMode(ZB_Handle* handle, uint16_t fill, uint16_t line) {
    if (handle == nullptr) return -1;
    // fill comes before line, and both are uint16_t, so the compiler would not notice a swap.
    return IMG_SetGraphicsMode(handle->imgJob, fill, line);
}

// The length of data follows from colorSpace: one byte for 3, three bytes for 4. No size is
// passed, so the caller must match the two.
TAVO_EXPORT int32_t ZB_SetSolidColor(ZB_Handle* handle, uint16_t drawMethod, uint16_t colorSpace, const uint8_t* data) {
    if (handle == nullptr) return -1;
    return IMG_SetSolidColor(handle->imgJob, drawMethod, colorSpace, data);
}

// Foreground and background each have their own colour space, so the two colour buffers can differ
// in length, for example one gray byte over three r, g, b bytes.
TAVO_EXPORT int32_t ZB_SetHatchPattern(ZB_Handle* handle, const int32_t* startPoint, uint16_t drawMethod, uint16_t foregroundColorSpace,
                                       uint16_t backgroundColorSpace, int32_t polarity, const uint8_t* foregroundColor,
                                       const uint8_t* backgroundColor, uint16_t transparency, uint8_t hatch) {
    if (handle == nullptr) return -1;
    return IMG_SetHatchPattern(handle->imgJob, startPoint, drawMethod, foregroundColorSpace, backgroundColorSpace, polarity,
                               foregroundColor, backgroundColor, transparency, hatch);
}

// No byte count accompanies pattern; it follows from width and height. A mask 10 wide and 4 high
// has rows of (10 + 7) / 8 = 2 bytes, 8 bytes in all.
TAVO_EXPORT int32_t ZB_SetMaskPattern(ZB_Handle* handle, const int32_t* startPoint, uint16_t drawMethod, uint16_t foregroundColorSpace,
                                      uint16_t backgroundColorSpace, int32_t polarity, const uint8_t* foregroundColor,
                                      const uint8_t* backgroundColor, uint16_t transparency, uint16_t width,
                                      uint16_t height, const uint8_t* pattern) {
    if (handle == nullptr) return -1;
    return IMG_SetMaskPattern(handle->imgJob, startPoint, drawMethod, foregroundColorSpace, backgroundColorSpace, polarity,
                              foregroundColor, backgroundColor, transparency, width, height, pattern);
}

// Unlike the mask pattern, this one carries its byte count in size. It is forwarded beside the
// dimensions without being compared with them here.
TAVO_EXPORT int32_t ZB_SetRasterPattern(ZB_Handle* handle, const int32_t* startPoint, uint16_t drawMethod, uint16_t colorSpace,
                                        uint16_t depth, uint16_t width, uint16_t height, uint16_t order, uint32_t size,
                                        const uint8_t* pattern) {
    if (handle == nullptr) return -1;
    return IMG_SetRasterPattern(handle->imgJob, startPoint, drawMethod, colorSpace, depth, width, height, order, size,
                                pattern);
}
