// The recording stand-in of the rendering library: the same 59 exports the
// driver binds, each appending one line to a process-wide log ("<job>
// <name> <details>"), answering success unless told to fail. Tests read
// the log through these exports.
#pragma once

#include <cstdint>

// Lines recorded since the last clear.
using ZBREC_CountFn = int32_t (*)();
// Line i into buffer (NUL-terminated); its length, or -1.
using ZBREC_LineFn = int32_t (*)(int32_t i, char* buffer, int32_t size);
using ZBREC_ClearFn = void (*)();
// The next call of that name fails (-1, or a null handle for ZB_Initialize).
using ZBREC_FailFn = void (*)(const char* name);
// The bytes of job n's last job header (jobs count from 1), or of its last
// trailer for -n; their count.
using ZBREC_HeaderFn = int32_t (*)(int32_t job, uint8_t* buffer, int32_t size);
// The n-th job header sent since the last clear (from 0); its count, or -1.
using ZBREC_HeaderNthFn = int32_t (*)(int32_t n, uint8_t* buffer, int32_t size);
// The pixel bytes of the last ZB_DrawImage (as passed with the call); their count.
using ZBREC_LastImageFn = int32_t (*)(uint8_t* buffer, int32_t size);
// Handles alive (ZB_Initialize without ZB_Finalize).
using ZBREC_LiveFn = int32_t (*)();
