// The edge-sink manager: one per job controller, owning the line pool, the
// two edge sinks, the reader stream and ALLA decoder for page backgrounds,
// and the distributor the renderer drives. Its calls are declared in
// ES_Interface.h. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

struct ES_EdgeSinkMgr {
    int32_t maxWidth;             // pixels
    int32_t maxHeight;            // lines
    int32_t bytesPerPixel;        // 4
    int32_t resolutionX;          // dpi
    int32_t resolutionY;          // dpi
    ES_SinkSpec spec1;            // printed pages; the edge sink may rewrite it
    ES_SinkSpec spec2;            // background files
    DCM_WorkMemory* memory;       // where everything comes from
    ES_LinePool* pool;            // null until built
    ES_EdgeSink* sink1;
    ES_EdgeSink* sink2;
    ES_Stream* reader;            // kind 4
    ES_Encoder* decoder;          // ALLA decoder stage
    ES_Distributor* distributor;
};
