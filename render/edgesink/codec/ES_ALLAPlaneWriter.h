// The plane-form ALLA writer (four-plane output): every command goes into
// each plane identically, a literal carries only its plane's colour byte and,
// with tags, the tag value's code. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/codec/ES_ALLABitWriter.h"

struct DCM_WorkMemory;

// A plane writer of `planes` (1-4) sinks from `memory`; null when exhausted
// or the count is out of range. The owner lends each sink's window and sets
// its origin (the plane stream's position) before Start.
ES_ALLAWriter* ES_ALLAPlaneWriter_Create(DCM_WorkMemory* memory, int32_t planes);
