// The null encoder (encoder type 0): lines leave uncoded. An edge line is
// painted into its pixel buffer and written as it is; a raster line is
// written interleaved, or plane by plane into an ES_PlaneStream. Not
// thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

// Layouts: what the encoder receives and how it writes it.
constexpr int32_t ES_NULL_EDGE = 1;         // edge lines, painted, interleaved
constexpr int32_t ES_NULL_INTERLEAVED = 2;  // interleaved raster lines
constexpr int32_t ES_NULL_PLANAR = 4;       // planar raster lines into a plane stream

struct ES_NullEncoder {
    ES_EncoderOps ops;              // ES_NullEncoder_SetOps
    ES_LinePool* pool;              // reference held, released by Destroy
    ES_Stream* stream;              // output stream
    ES_Stream* second;              // second stream, null none
    DCM_WorkMemory* memory;         // owner of this record
    int32_t parameter;              // the sink specification's encoder parameter (not used for coding)
    int32_t layout;                 // ES_NULL_EDGE, ES_NULL_INTERLEAVED or ES_NULL_PLANAR
    int32_t monoBits;               // mono set: bits per component
    int32_t monoTagWord;            // mono set: tag word
    ES_ImageFormat monoFormat;      // mono set: line format
    int32_t colourBits;             // colour set: bits per component
    int32_t colourTagWord;          // colour set: tag word
    ES_ImageFormat colourFormat;    // colour set: line format
    int32_t monoFlag;               // -999 between pages
    int32_t bits;                   // selected set: bits
    int32_t tagWord;                // selected set: tag word
    const ES_ImageFormat* set;      // selected set's format, null between pages
    ES_ImageFormat format;          // format given at BeginImage
    int32_t width;                  // pixels
    int32_t height;                 // lines
    int32_t lineBytes;              // bytes written per line (per plane for ES_NULL_PLANAR)
    int32_t total;                  // bytes of the current image
    int32_t lines;                  // lines of the current image
};

// The encoder; the formats are copied. Takes over one reference of `pool`
// on success (on failure it stays the caller's). Null when memory is
// exhausted or an argument is null.
ES_Encoder* ES_NullEncoder_Create(int32_t parameter, int32_t layout, int32_t monoBits, int32_t monoTagWord,
                                  const ES_ImageFormat* monoFormat, int32_t colourBits, int32_t colourTagWord,
                                  const ES_ImageFormat* colourFormat, ES_LinePool* pool, ES_Stream* stream,
                                  ES_Stream* second, DCM_WorkMemory* memory);
// StartPage/EndPage select; GetLine a free pool line; BeginImage -1 without a set or with a format
// other than the set's; PutEdgeLine/PutRasterLine the bytes written, -1 on a
// short write or unpaintable line; EndImage the image's bytes, -2 (-3) when
// the (second) stream's End fails; Destroy releases the pool reference, 0.
void ES_NullEncoder_SetOps(ES_Encoder* encoder);
