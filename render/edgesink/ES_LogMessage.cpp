/*
 * Formats printf-style messages into bounded buffers; both public functions share one helper,
 * which reports the length actually stored.
 */
#include "render/edgesink/ES_LogMessage.h"

#include <cstdarg>
#include <cstdio>

#include "render/imager/DCM_WorkMemory.h"

namespace {

int32_t Format(char* out, int32_t bytes, const char* format, va_list args) {
    if (out == nullptr || bytes <= 0) return 0;
    const int n = std::vsnprintf(out, static_cast<size_t>(bytes), format, args);
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    // vsnprintf returns the length the full text needs, not what fitted: 10 characters into 8
    // bytes gives 10, and 7 is returned.
    return n < bytes ? n : bytes - 1;
}

}  // namespace

int32_t ES_FormatMessage(char* out, int32_t bytes, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = Format(out, bytes, format, args);
    va_end(args);
    return n;
}

void ES_LogMessage(DCM_WorkMemory* context, const char* format, ...) {
    char text[ES_LOG_BUFFER];
    va_list args;
    va_start(args, format);
    Format(text, sizeof text, format, args);
    va_end(args);
    DCM_Trace(context, "EdgeSink : %s", text);
}
