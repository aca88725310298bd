// Exports that draw shapes and images at once: the handle check, then the
// imager operation.
#include "render/imager/IMG_Imager.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/ZB_Exports.h"

// count is the number of segments, not of points: 3 segments read 4 pairs, which is 8 int16
// values.
TAVO_EXPORT int32_t ZB_DrawLine(ZB_Handle* handle, uint16_t count, const int16_t* points) {
    if (handle == nullptr) return -1;
    return IMG_DrawLine(handle->imgJob, count, points);
}

// Takes two parallel arrays under one count, and both must stay readable until the call returns.
TAVO_EXPORT int32_t ZB_DrawScanline(ZB_Handle* handle, uint16_t count, const int16_t* points, const int16_t* widths) {
    if (handle == nullptr) return -1;
    return IMG_DrawScanline(handle->imgJob, count, points, widths);
}

// The corners are forwarded in the order given; they are not sorted here.
TAVO_EXPORT int32_t ZB_DrawRectangle(ZB_Handle* handle, float x0, float y0, float x1, float y1, uint16_t flag) {
    if (handle == nullptr) return -1;
    return IMG_DrawRectangle(handle->imgJob, x0, y0, x1, y1, flag);
}

// Hosts bind this through ZB_RoundRectangleFunc, which is declared from ZB_AddRoundRectanglePath,
// so the two argument lists must stay alike.
TAVO_EXPORT int32_t ZB_DrawRoundRectangle(ZB_Handle* handle, float x0, float y0, float x1, float y1, float rx, float ry) {
    if (handle == nullptr) return -1;
    return IMG_DrawRoundRectangle(handle->imgJob, x0, y0, x1, y1, rx, ry);
}

TAVO_EXPORT int32_t ZB_DrawCircleArc(ZB_Handle* handle, float x, float y, float r, float sangle, float eangle) {
    if (handle == nullptr) return -1;
    // The last argument selects the shape for IMG_DrawCircle: 0 for the open arc, 2 for the pie.
    return IMG_DrawCircle(handle->imgJob, x, y, r, sangle, eangle, 0);
}

// Shares ZB_CircleFunc with ZB_DrawCircleArc; a parameter added to only one of them would no
// longer match the type hosts call through.
TAVO_EXPORT int32_t ZB_DrawCirclePie(ZB_Handle* handle, float x, float y, float r, float sangle, float eangle) {
    if (handle == nullptr) return -1;
    return IMG_DrawCircle(handle->imgJob, x, y, r, sangle, eangle, 2);
}

TAVO_EXPORT int32_t ZB_DrawEllipseArc(ZB_Handle* handle, float x, float y, float rx, float ry, float sangle, float eangle) {
    if (handle == nullptr) return -1;
    // IMG_DrawEllipse takes the same shape codes as the circle call, with 1 added for the chord: 0
    // arc, 1 chord, 2 pie.
    return IMG_DrawEllipse(handle->imgJob, x, y, rx, ry, sangle, eangle, 0);
}

TAVO_EXPORT int32_t ZB_DrawEllipseChord(ZB_Handle* handle, float x, float y, float rx, float ry, float sangle, float eangle) {
    if (handle == nullptr) return -1;
    // There is no circle export for the chord; equal rx and ry describe that shape here.
    return IMG_DrawEllipse(handle->imgJob, x, y, rx, ry, sangle, eangle, 1);
}

TAVO_EXPORT int32_t ZB_DrawEllipsePie(ZB_Handle* handle, float x, float y, float rx, float ry, float sangle, float eangle) {
    if (handle == nullptr) return -1;
    return IMG_DrawEllipse(handle->imgJob, x, y, rx, ry, sangle, eangle, 2);
}

// The start point comes separately in x and y, so points holds only what follows it: 2 segments
// read 6 pairs, 12 floats.
TAVO_EXPORT int32_t ZB_DrawBezier(ZB_Handle* handle, uint16_t count, float x, float y, const float* points) {
    if (handle == nullptr) return -1;
    return IMG_DrawBezier(handle->imgJob, count, x, y, points);
}

// Eight floats in a row, the position, then a to d, then tx and ty, share one type, so a wrong
// order would compile without complaint.
TAVO_EXPORT int32_t ZB_DrawImageMask(ZB_Handle* handle, float x, float y, float a, float b, float c, float d, float tx,
                                     float ty, uint16_t width, uint16_t height, int32_t polarity, uint32_t dataSize,
                                     const uint8_t* maskData) {
    if (handle == nullptr) return -1;
    return IMG_DrawImageMask(handle->imgJob, x, y, a, b, c, d, tx, ty, width, height, polarity, dataSize, maskData);
}

// One call carries both a mask and an image, each with its own size and data pointer, plus an
// optional-looking set of palette and file arguments that are all forwarded untested.
TAVO_EXPORT int32_t ZB_DrawImage(ZB_Handle* handle, float x, float y, float a, float b, float c, float d, float tx, float ty,
                                 uint16_t width, uint16_t height, int32_t mask, int32_t polarity, uint32_t maskSize,
                                 int32_t image, uint16_t colorSpace, uint16_t colorDepth, uint16_t paletteEntries,
                                 uint16_t paletteByteSize, const uint8_t* paletteData, uint16_t order,
                                 uint16_t imageDataDepth, uint16_t compressionMethod, uint32_t imageSize,
                                 const uint8_t* maskData, const uint8_t* imageData, const char* dataFileName) {
    if (handle == nullptr) return -1;
    // The arguments follow the export's own order exactly. Many neighbours are uint16_t, so keep
    // the order in step when either list changes.
    return IMG_DrawImage(handle->imgJob, x, y, a, b, c, d, tx, ty, width, height, mask, polarity, maskSize, image,
                         colorSpace, colorDepth, paletteEntries, paletteByteSize, paletteData, order, imageDataDepth,
                         compressionMethod, imageSize, maskData, imageData, dataFileName);
}
