// The output channel: where the bytes of a job go (ES_OpenOutput and
// ES_CloseOutput in ES_Interface.h) and the one place that calls the writer.
// Not thread-safe beyond what the writer and the spooler are.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"

// Hands `length` bytes to `writer` on `handle` and returns the count taken
// (which callers compare with `length`): a call that takes part of the bytes
// is followed by one for the rest, until every byte is taken, a call fails
// (FALSE) or a call takes nothing; 0 for a null writer. When the writer fails
// with ERROR_INVALID_HANDLE the bytes it has not taken go to the spooler's
// WritePrinter on the same handle instead, in the same loop. The last error
// is cleared before each writer call, and ES_WriteFile's handle (a file
// descriptor) is never offered to WritePrinter, so a stale error cannot send
// file bytes to the spooler.
uint32_t ES_WriteOutput(ES_WriteFunc writer, uint64_t handle, const uint8_t* buffer, uint32_t length);
