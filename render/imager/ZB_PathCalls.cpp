// Exports of clips and paths: the handle check, then the imager operation.
#include "render/imager/IMG_Imager.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/ZB_Exports.h"

// Carries clip and path calls from the host to the imager job in the handle. No path object passes
// through these calls: those that build a path and those that draw it or clip with it have only
// the imager job in common. A null handle gives -1; otherwise the imager's result is returned as
// it is, without the folding to 0 or -1 used for controller calls.
TAVO_EXPORT int32_t ZB_InitClip(ZB_Handle* handle) {
    if (handle == nullptr) return -1;
    return IMG_InitClip(handle->imgJob);
}

TAVO_EXPORT int32_t ZB_SetRectangleClip(ZB_Handle* handle, uint16_t clipMode, const int32_t* point1, const int32_t* point2) {
    if (handle == nullptr) return -1;
    // The clip corners are integers, unlike the float coordinates of the path calls, and both
    // pointers are passed on without a null test.
    return IMG_SetRectangleClip(handle->imgJob, clipMode, point1, point2);
}

TAVO_EXPORT int32_t ZB_ClipPath(ZB_Handle* handle, uint16_t clipMode) {
    if (handle == nullptr) return -1;
    return IMG_ClipPath(handle->imgJob, clipMode);
}

TAVO_EXPORT int32_t ZB_InitPath(ZB_Handle* handle) {
    if (handle == nullptr) return -1;
    return IMG_InitPath(handle->imgJob);
}

TAVO_EXPORT int32_t ZB_MovePoint(ZB_Handle* handle, float x, float y) {
    if (handle == nullptr) return -1;
    return IMG_MovePoint(handle->imgJob, x, y);
}

TAVO_EXPORT int32_t ZB_AddLinePath(ZB_Handle* handle, int32_t count, const float* points) {
    if (handle == nullptr) return -1;
    // The count is not compared with the array here, so the caller must keep the two in step.
    return IMG_AddLinePath(handle->imgJob, count, points);
}

TAVO_EXPORT int32_t ZB_AddBezierPath(ZB_Handle* handle, int32_t count, const float* points) {
    if (handle == nullptr) return -1;
    return IMG_AddBezierPath(handle->imgJob, count, points);
}

TAVO_EXPORT int32_t ZB_AddRectanglePath(ZB_Handle* handle, float x, float y) {
    if (handle == nullptr) return -1;
    // Only one x, y pair is passed, so whatever else fixes the rectangle has to come from the
    // imager job.
    return IMG_AddRectanglePath(handle->imgJob, x, y);
}

TAVO_EXPORT int32_t ZB_AddRoundRectanglePath(ZB_Handle* handle, float x0, float y0, float x1, float y1, float rx, float ry) {
    if (handle == nullptr) return -1;
    return IMG_AddRoundRectanglePath(handle->imgJob, x0, y0, x1, y1, rx, ry);
}

TAVO_EXPORT int32_t ZB_AddEllipseArcPath(ZB_Handle* handle, float x, float y, float rx, float ry, float sangle, float eangle) {
    if (handle == nullptr) return -1;
    // The arc, chord and pie exports share this imager call and differ only in the last argument:
    // 0 for an arc, 1 for a chord, 2 for a pie.
    return IMG_AddEllipsePath(handle->imgJob, x, y, rx, ry, sangle, eangle, 0);
}

TAVO_EXPORT int32_t ZB_AddEllipseChordPath(ZB_Handle* handle, float x, float y, float rx, float ry, float sangle, float eangle) {
    if (handle == nullptr) return -1;
    return IMG_AddEllipsePath(handle->imgJob, x, y, rx, ry, sangle, eangle, 1);
}

TAVO_EXPORT int32_t ZB_AddEllipsePiePath(ZB_Handle* handle, float x, float y, float rx, float ry, float sangle, float eangle) {
    if (handle == nullptr) return -1;
    return IMG_AddEllipsePath(handle->imgJob, x, y, rx, ry, sangle, eangle, 2);
}

TAVO_EXPORT int32_t ZB_ClosePath(ZB_Handle* handle) {
    if (handle == nullptr) return -1;
    return IMG_ClosePath(handle->imgJob);
}

TAVO_EXPORT int32_t ZB_DrawPath(ZB_Handle* handle) {
    if (handle == nullptr) return -1;
    return IMG_DrawPath(handle->imgJob);
}
