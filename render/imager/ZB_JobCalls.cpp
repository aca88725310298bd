// Exports of jobs, pages, colour and the job-wide imager settings: the
// handle check, then the job controller or the imager job.
#include "render/imager/DCM_Controller.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/ZB_Exports.h"

// Passes job, page, axis, colour and header calls to the controller held in the handle, and the
// pattern and smoothing settings to its imager job. A null handle gives -1 before anything is read
// through it; the other arguments and the order of calls are not checked here. Controller results
// are folded to two values, so 0 stays 0 and a result of 3, say, reaches the host as -1. The two
// imager settings return the imager's own value unchanged.
TAVO_EXPORT int32_t ZB_StartJob(ZB_Handle* handle, uint16_t patternMode, uint32_t reserved, uint64_t jobValue) {
    if (handle == nullptr) return -1;
    return DCM_StartJob(handle->controller, patternMode, reserved, jobValue) == 0 ? 0 : -1;
}

TAVO_EXPORT int32_t ZB_EndJob(ZB_Handle* handle, uint32_t reserved, uint64_t word1, uint64_t word2) {
    if (handle == nullptr) return -1;
    return DCM_EndJob(handle->controller, reserved, word1, word2) == 0 ? 0 : -1;
}

TAVO_EXPORT int32_t ZB_StartPage(ZB_Handle* handle, ZB_PageRecord* record, const ZB_OutputDescriptor* output,
                                 const ZB_PageParams* params) {
    if (handle == nullptr) return -1;
    // The record goes down as the caller's own pointer, not a copy, so the write-back of
    // colourPage lands in the caller's memory.
    return DCM_StartPage(handle->controller, record, output, params) == 0 ? 0 : -1;
}

TAVO_EXPORT int32_t ZB_EndPage(ZB_Handle* handle, void* pageEnd) {
    if (handle == nullptr) return -1;
    return DCM_EndPage(handle->controller, pageEnd) == 0 ? 0 : -1;
}

TAVO_EXPORT int32_t ZB_ShowPage(ZB_Handle* handle) {
    if (handle == nullptr) return -1;
    return DCM_ShowPage(handle->controller) == 0 ? 0 : -1;
}

TAVO_EXPORT int32_t ZB_SetAxis(ZB_Handle* handle, float a, float b, float c, float d, float tx, float ty) {
    if (handle == nullptr) return -1;
    return DCM_SetAxis(handle->controller, a, b, c, d, tx, ty) == 0 ? 0 : -1;
}

TAVO_EXPORT int32_t ZB_SetColorParameter(ZB_Handle* handle, const ZB_ColorBlock* block) {
    if (handle == nullptr) return -1;
    return DCM_SetColorParameter(handle->controller, block) == 0 ? 0 : -1;
}

TAVO_EXPORT int32_t ZB_SendJobHeader(ZB_Handle* handle, const ZB_JobData* data) {
    if (handle == nullptr) return -1;
    // Only the pointer is handed on, so the payload must lie directly behind the 8-byte head: with
    // length 100, 108 bytes must be readable.
    return DCM_SendJobHeader(handle->controller, data) == 0 ? 0 : -1;
}

TAVO_EXPORT int32_t ZB_SendJobTrailer(ZB_Handle* handle, const ZB_JobData* data) {
    if (handle == nullptr) return -1;
    return DCM_SendJobTrailer(handle->controller, data) == 0 ? 0 : -1;
}

TAVO_EXPORT int32_t ZB_SetPatternResolution(ZB_Handle* handle, int32_t resolution) {
    if (handle == nullptr) return -1;
    return IMG_SetPatternResolution(handle->imgJob, resolution);
}

TAVO_EXPORT int32_t ZB_SetRasterSmoothingMode(ZB_Handle* handle, uint16_t mode, uint16_t quality) {
    if (handle == nullptr) return -1;
    return IMG_SetRasterSmoothingMode(handle->imgJob, mode, quality);
}
