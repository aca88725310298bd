// The Kestra image formatter (edge-sink type 0x2000): each page image is
// coded by the SQ21 codec into a temporary-file stream and delivered
// unchanged when the image ends; the formatter adds no bytes of its own.
// A failed image leaves nothing at the output. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

struct ES_KestraSink {
    ES_EdgeSinkOps ops;               // ES_EdgeSinkKestraImage_SetOps
    DCM_WorkMemory* memory;           // owner of this record
    ES_Encoder* encoder;              // the SQ21 encoder
    ES_Stream* stream;                // temporary-file stream (kind 2)
    ES_LinePool* pool;                // lines (no reference held here)
    ES_SinkSpec spec;                 // copy
    uint32_t streamKind;              // 2
    int32_t pageMode;                 // mono flag, -999 while no page is open
    const ES_ImageFormat* chosen;     // the open page's set format, null none
    ES_ImageFormat inputFormat;       // format of the current image's lines
    int32_t imageOpen;                // 1 from a begun image to its end
};

// The formatter with its stream (4 x line length x bytes per pixel) and
// SQ21 encoder (form 1, both sets, the resolutions handed on). Null for
// null arguments, an encoder type other than 2 (reported: the tables of
// another type would be installed over the SQ21 record), or when the
// stream or encoder cannot be made (what was built released; the pool
// reference then stays the caller's).
ES_EdgeSink* ES_EdgeSinkKestraImage_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst,
                                           ES_WriteFunc writer, int32_t resolutionX, int32_t resolutionY,
                                           DCM_WorkMemory* memory);
// Installs the table, the encoder's and the stream's. 1.
int32_t ES_EdgeSinkKestraImage_SetOps(ES_EdgeSink* sink);
