// A recording stand-in for the page manager and the text engine: the
// page-manager interface hands its calls here while its context has no page
// manager. Each call is kept with its name (the PM_ or RND_Font_ function
// without prefix) and its values in the order of the function's record.
#pragma once

#include <cstdint>

constexpr int32_t PM_RECORDER_CALLS = 512;

struct PM_RecordedCall {
    const char* op;   // e.g. "FillSpan", "Font_BeginObject"
    int64_t i[8];     // integer values in record order
    double d[8];      // floating values in record order
    const void* p;    // pointer value (pattern, data), if any
    int32_t ni;
    int32_t nd;
};

struct PM_Recorder {
    PM_RecordedCall calls[PM_RECORDER_CALLS];
    int32_t count;          // calls kept (later calls are counted in `dropped`)
    int32_t dropped;
    int32_t failAt;         // 0-based call number answered with 1; -1 none
    int32_t imageSpooled;   // answer of BeginImage / BeginByteImage
    uint8_t* imageBuffer;
    void* imageFile;
    uint8_t fontRegister;   // 0: the text engine has no font register
};

void PM_Recorder_Init(PM_Recorder* recorder);
// Keeps one call; 0, or 1 for the call numbered failAt or a null recorder.
int32_t PM_Recorder_Add(PM_Recorder* recorder, const char* op, const int64_t* ints, int32_t intCount,
                        const double* doubles, int32_t doubleCount, const void* pointer);
