// The ALLA encoder (encoder type 1): codes edge lines, one scanline at a
// time, into one ALLA code stream per image, or into four plane streams in
// plane mode. Each pixel is a run repeating a neighbour (left, or one of four
// positions around the line above) or a literal of byte differences to the
// left neighbour; runs continue across line ends. Not thread-safe: one
// encoder belongs to one edge sink.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/codec/ES_ALLABitWriter.h"
#include "render/edgesink/codec/ES_ALLAPorts.h"

struct DCM_Controller;
struct DCM_WorkMemory;

constexpr int32_t ES_ALLA_NO_SET = -999;  // selector while no page is open

// One pixel as the encoder compares it.
struct ES_ALLAPixel {
    uint32_t value;  // 1 byte (gray) or 4 bytes (word family), byte 0 lowest
    int16_t start;   // first column of its run
    int16_t end;     // last column of its run
    uint8_t flags;   // low byte of the run's flags
    uint8_t cls;     // object class 0-3
    uint8_t hint;    // 1: pixel-backed run declared equal to the line above
    uint8_t pix;     // 1: pixel-backed run
};
static_assert(sizeof(ES_ALLAPixel) == 12);

struct ES_ALLAEncoder {
    int32_t planeMode;            // 0 single stream, 1 plane form
    int32_t selector;             // ES_ALLA_NO_SET, 1 mono set, 0 colour set
    ES_PageSet mono;              // page set of gray pages
    ES_PageSet colour;            // page set of colour pages
    ES_ALLALinePort lines;        // the line pool
    ES_ALLAOutputPort output;     // the stream
    DCM_WorkMemory* memory;       // where this record, the writer and the rows live
    ES_ALLAWriter* writer;        // single-stream or plane writer
    int32_t imageCount;           // images ended
    int32_t tagBits;              // selected set: 0, 1, 2, 4, 8 or 255
    int32_t tagFirst;             // selected set: tag code ahead of colour codes
    ES_ImageFormat setFormat;     // selected set's format
    ES_ImageFormat format;        // the image's format
    int32_t width;                // pixels
    int32_t height;               // lines
    int32_t linesCoded;           // lines of this image so far
    int32_t lineBytes;            // raw bytes of a line
    int32_t family;               // 0 none, 1 gray, 2 RGB, 3 CMYK
    int32_t step;                 // bytes per pixel in the line's buffer
    int32_t repack3;              // 1: lines arrive at 3 bytes a pixel, repacked first
    int32_t codedLow;             // first coded colour byte (RGB packing 1: 1)
    int32_t channels;             // coded colour bytes
    uint32_t fill;                // value of virtual pixels
    int32_t bgClass;              // class (and tag-255 flags byte) of virtual pixels
    int32_t tagMask;              // 0xFF >> (8 - tag bits)
    const uint8_t* classToTag;    // ES_ALLA_ClassToTag
    ES_EdgeLine* reference;       // the previous line, held from the pool
    ES_ALLAPixel* rowStore;       // two rows of (width + 11) pixels
    int32_t rowCapacity;          // pixels per row the store holds
    int32_t rowSlot;              // which row is the current line
    int32_t referenceKind;        // kind of the previous line
    int32_t list[5];              // move-to-front reference list
    int32_t pendingLength;        // P
    int32_t pendingPosition;      // I, list position 1-5
    int32_t exclusion;            // E
    int32_t byteCounts[4];        // bytes of the last image, per plane
};

// An encoder from `memory`; null when exhausted or a tag word's low byte is
// not acceptable (single stream: 0, 8 or 255; plane mode: 0 or 2). `unused`
// is always null. Formats are copied.
ES_ALLAEncoder* ES_ALLAEncoder_Create(int32_t planeMode, uint32_t monoBits, uint32_t monoTagWord,
                                      const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                      uint32_t colourTagWord, const ES_ImageFormat* colourFormat,
                                      const ES_ALLALinePort* lines, const ES_ALLAOutputPort* output,
                                      void* unused, DCM_WorkMemory* memory);
// Selects the mono (monoFlag non-zero) or colour set. 0.
int32_t ES_ALLAEncoder_StartPage(ES_ALLAEncoder* e, int32_t monoFlag, DCM_Controller* controller);
// No set selected. 0.
int32_t ES_ALLAEncoder_EndPage(ES_ALLAEncoder* e);
// Begins an image of width x height lines in `format`. 0; -1 without a
// selected set, without a free line, or when the rows cannot be had.
int32_t ES_ALLAEncoder_BeginImage(ES_ALLAEncoder* e, int32_t width, int32_t height, const ES_ImageFormat* format);
// Codes one line and takes it over (it goes back to the pool one line
// later). 0; 1 when the family has no coder, a repack fails or the writer
// found no room (the image is then broken); -1 once height lines are coded.
int32_t ES_ALLAEncoder_PutEdgeLine(ES_ALLAEncoder* e, ES_EdgeLine* line);
// Writes the pending run and the end marker. The image's bytes (all planes),
// or -1 when fewer than height lines were coded, the writer ran out of room
// or the stream's End failed.
int32_t ES_ALLAEncoder_EndImage(ES_ALLAEncoder* e);
// Plane mode: the four plane byte counts; single stream: the count, 0, 0, 0.
void ES_ALLAEncoder_GetByteCounts(const ES_ALLAEncoder* e, int32_t counts[4]);
// Gives back a held line, frees the writer and the encoder. 0.
int32_t ES_ALLAEncoder_Destroy(ES_ALLAEncoder* e);

// Bytes of room one line can need at most, given the pending run length.
int32_t ES_ALLAEncoder_LineRoom(const ES_ALLAEncoder* e, int32_t pendingLength);
