// The distributor: the renderer's side of the edge-sink manager. Pass-0
// images go to edge sink 1 (the printed page), pass-1 images to edge sink 2
// (background files); background files given with an image are decoded
// under the lines it hands out. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

// States.
constexpr int32_t ES_DIST_IDLE = 0;    // no job
constexpr int32_t ES_DIST_JOB = 1;     // job running, no image open
constexpr int32_t ES_DIST_PASS0 = 2;   // image open on edge sink 1
constexpr int32_t ES_DIST_PASS1 = 3;   // image open on edge sink 2

struct ES_Distributor {
    ES_SinkSpec spec1;            // as edge sink 1 left the manager's copy
    ES_SinkSpec spec2;            // as edge sink 2 left it
    DCM_WorkMemory* memory;       // owner of this record
    ES_LinePool* pool;            // lines when no background is decoded
    ES_EdgeSink* sink1;           // pass 0
    ES_EdgeSink* sink2;           // pass 1
    ES_Stream* reader;            // kind 4, over the background file
    ES_Encoder* decoder;          // ALLA decoder stage
    int32_t state;                // ES_DIST_*
    int32_t decoding;             // 1 while the image has a background being decoded
    ES_EdgeSink* current;         // sink of the open image
    ES_EdgeLine* currentLine;     // line last handed to the renderer, until it is put
};

// State 0, current sink = edge sink 1. Null when work memory is exhausted.
ES_Distributor* ES_Distributor_Create(const ES_SinkSpec* spec1, ES_EdgeSink* sink1, const ES_SinkSpec* spec2,
                                      ES_EdgeSink* sink2, ES_Stream* reader, ES_Encoder* decoder,
                                      ES_LinePool* pool, DCM_WorkMemory* memory);
// Frees the record only. 0.
int32_t ES_Distributor_Destroy(ES_Distributor* distributor);
// State 1; edge sink 1's StartJob(handles, zero, jobValue), edge sink 2's
// (null, 0, jobValue). 0.
int32_t ES_Distributor_StartJob(ES_Distributor* distributor, ES_OutputHandles* handles, int32_t zero,
                                uint64_t jobValue);
// State 0; edge sink 1's EndJob (a failure is returned, edge sink 2 not
// told), then edge sink 2's EndJob(0). The last result.
int32_t ES_Distributor_EndJob(ES_Distributor* distributor, int32_t zero, uint64_t word1, uint64_t word2);
// Edge sink 1's StartPage / EndPage; their result.
int32_t ES_Distributor_StartPage(ES_Distributor* distributor, int32_t monoFlag, const DCM_PageParams* params);
int32_t ES_Distributor_EndPage(ES_Distributor* distributor, void* pageEnd);
// Checks the 32-byte header of the background file in handles[0], opens the
// reader stream behind it and begins the decoder's image. 0; -1 not an ALLA
// background file; -2 damaged trailer; or the stream's or decoder's failure
// (the decoder's page and image are then ended again).
int32_t ES_Distributor_OpenBackground(ES_Encoder* decoder, const ES_ImageFormat* format,
                                      const int64_t* backgroundHandles, ES_Stream* reader);
