// The output side's one diagnostic routine: every failure report and trace
// of the edge sinks, filters, codecs and streams goes through it to the
// work memory's diagnostic hook (DCM_Trace), which drops it.
#pragma once

#include <cstdint>

struct DCM_WorkMemory;

constexpr int32_t ES_LOG_BUFFER = 1024;  // bytes; longer text is cut

// Formats the message into a 1,024-byte buffer and hands "EdgeSink : %s"
// with it to DCM_Trace(context, ...).
void ES_LogMessage(DCM_WorkMemory* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The text ES_LogMessage hands on: the message cut to fit `bytes` (NUL
// included). The characters stored.
int32_t ES_FormatMessage(char* out, int32_t bytes, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The failure report of every unit: "Fatal Error at %s, %d\n" with the
// unit's source path and the line.
inline constexpr const char* ES_FATAL = "Fatal Error at %s, %d\n";
