// The factories that turn type codes into edge sinks, encoders and filters,
// the chain builder that joins filters in front of an encoder, and the
// re-installers of their operation tables. Line-pool references: a created
// encoder (and an edge sink through its encoder) takes over the one
// reference its caller holds for it; on failure that reference stays the
// caller's. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

// The edge sink of spec->edgeSinkType, or null (type 7, types without an
// implementation, or a failure of the formatter, each reported). The sink
// may rewrite *spec.
ES_EdgeSink* ES_EdgeSink_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
// Re-installs the tables of an edge sink of `type` (its own, its chain's, its
// stream's). 1; 0 for type 7 and types without an edge sink (nothing touched).
int32_t ES_EdgeSink_SetOps(ES_EdgeSink* sink, uint32_t type);

// The encoder of `type`, or null (types without an encoder, 3 included).
ES_Encoder* ES_Codec_Create(uint32_t type, uint32_t parameter, int32_t form, uint32_t monoBits,
                            uint32_t monoTagWord, const ES_ImageFormat* monoFormat, uint32_t colourBits,
                            uint32_t colourTagWord, const ES_ImageFormat* colourFormat, ES_LinePool* pool,
                            ES_Stream* stream, void* spare, DCM_WorkMemory* memory);
// Installs the table of spec->encoderType.
void ES_Codec_SetOps(ES_Encoder* encoder, const ES_SinkSpec* spec);

// The filter of `type` in front of `next`, or null (1-4, 7, 8 and types
// without a filter).
ES_Encoder* ES_Filter_Create(uint32_t type, int32_t parameter, int32_t form, uint32_t monoBits,
                             uint32_t monoTagWord, const ES_ImageFormat* monoFormat, uint32_t colourBits,
                             uint32_t colourTagWord, const ES_ImageFormat* colourFormat, ES_Encoder* next,
                             ES_LinePool* pool, DCM_WorkMemory* memory);

// Builds the encoder, then the filters of the list (up to the first 0) from
// the last to the first, each in front of the stage built before it. The
// first stage (filter 0, or the encoder without filters), or null; on
// failure the stages built so far are destroyed. form[i] is the line form
// filter i receives, encoderForm the encoder's.
ES_Encoder* ES_Chain_Create(const uint32_t* filterType, const int32_t* filterParam, const int32_t* form,
                            uint32_t encoderType, uint32_t encoderParam, int32_t encoderForm, uint32_t monoBits,
                            uint32_t monoTagWord, const ES_ImageFormat* monoFormat, uint32_t colourBits,
                            uint32_t colourTagWord, const ES_ImageFormat* colourFormat, ES_LinePool* pool,
                            ES_Stream* stream, void* spare, DCM_WorkMemory* memory);
// Re-installs the tables of every stage of a chain built from `spec`.
void ES_Chain_SetOps(ES_Encoder* first, const ES_SinkSpec* spec);

// The branches for encoder and filter types 4096 and up and for edge-sink
// types 8, 9 and 10; null (0 for the SetOps) for any other type.
ES_Encoder* ES_PluginCodec_Create(uint32_t type, uint32_t parameter, int32_t form, uint32_t monoBits,
                                  uint32_t monoTagWord, const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                  uint32_t colourTagWord, const ES_ImageFormat* colourFormat, ES_LinePool* pool,
                                  ES_Stream* stream, void* spare, DCM_WorkMemory* memory);
int32_t ES_PluginCodec_SetOps(ES_Encoder* encoder, uint32_t type);
ES_EdgeSink* ES_PluginEdgeSink_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                      int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
int32_t ES_PluginEdgeSink_SetOps(ES_EdgeSink* sink, uint32_t type);
ES_Encoder* ES_PluginFilter_Create(uint32_t type, int32_t parameter, int32_t form, uint32_t monoBits,
                                   uint32_t monoTagWord, const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                   uint32_t colourTagWord, const ES_ImageFormat* colourFormat, ES_Encoder* next,
                                   ES_LinePool* pool, DCM_WorkMemory* memory);
int32_t ES_PluginFilter_SetOps(ES_Encoder* filter, uint32_t type);

// The KORA stream formatter (edge-sink type 9), provided by its own unit
// (formatter/SIF_ES_EdgeSinkHarrow.h).
ES_EdgeSink* SIF_ES_EdgeSinkHarrow_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                          int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
int32_t SIF_ES_EdgeSinkHarrow_SetOps(ES_EdgeSink* sink);
