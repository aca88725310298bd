// The ALLA decoder: reads an ALLA code stream (background files, or a page
// the SQ21 codec codes again) and hands it out as edge lines, one scanline
// per call, decoding one line ahead. Solid stretches of the line above stay
// solid runs. Not thread-safe: one decoder per user.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/codec/ES_ALLABitReader.h"
#include "render/edgesink/codec/ES_ALLAPorts.h"

struct DCM_WorkMemory;

// Decoder states.
constexpr int32_t ES_ALLA_DECODER_CREATED = 2;
constexpr int32_t ES_ALLA_DECODER_DECODING = 1;
constexpr int32_t ES_ALLA_DECODER_FINISHED = 0;
constexpr int32_t ES_ALLA_DECODER_BROKEN = -4;

struct ES_ALLADecoder {
    ES_PageSet mono;               // page set of gray pages
    ES_PageSet colour;             // page set of colour pages (background files)
    ES_ALLALinePort lines;         // the line pool
    ES_ALLAInputPort input;        // the code
    DCM_WorkMemory* memory;        // owner of this record
    int32_t selector;              // -999 none, 1 mono, 0 colour
    int32_t tagBits;               // selected set: 0, 1-8 or 255
    int32_t tagFirst;              // selected set: tag difference ahead of the colour
    ES_ImageFormat setFormat;      // selected set's format
    int32_t state;                 // ES_ALLA_DECODER_*
    ES_ALLABitReader reader;       // bit reader over the input
    ES_ImageFormat format;         // the image's format
    int32_t B;                     // bytes per pixel of the decoded lines
    int32_t width;                 // pixels
    int32_t height;                // lines
    int32_t linesDecoded;          // lines decoded so far
    int32_t lineBytes;             // B x width
    int32_t family;                // 1 gray, 2 RGB, 3 CMYK
    int32_t channels;              // colour differences per literal
    int32_t codedLow;              // first byte the colour differences apply to
    int32_t ref4;                  // reference 4: 1 above x + 2; m >= 2 current x - m
    int32_t bgClass;               // flags of virtual pixels (0-3)
    uint32_t fill;                 // value of virtual pixels
    const uint8_t* classToTag;     // ES_ALLA_ClassToTag
    const uint8_t* tagToClass;     // ES_ALLA_TagToClass
    int32_t pendingRun;            // R: pixels of the last run still to come
    int32_t exclusion;             // E
    int32_t list[5];               // move-to-front reference list
    ES_EdgeLine* reference;        // the line decoded last (handed out next)
    int32_t referenceCursor;       // run index hint into the reference line
    int32_t imageBytes;            // bytes of the last image's code
    int32_t plane;                 // -1 single stream; 0-3 one plane of a four-plane code
};

// A decoder from `memory`, or null when exhausted. Copies both sets; no set
// selected, state 2. `unused` is always null.
ES_ALLADecoder* ES_ALLADecoder_Create(uint32_t monoBits, uint32_t monoTagWord, const ES_ImageFormat* monoFormat,
                                      uint32_t colourBits, uint32_t colourTagWord,
                                      const ES_ImageFormat* colourFormat, const ES_ALLALinePort* lines,
                                      const ES_ALLAInputPort* input, void* unused, DCM_WorkMemory* memory);
// Reads the images that follow as plane `plane` (0-3) of four-plane code of
// a four-component set without tags: each decoded pixel carries the plane's
// value in byte `plane`, the other bytes 0. -1 (single stream) again for any
// other value. 0.
int32_t ES_ALLADecoder_SetPlane(ES_ALLADecoder* d, int32_t plane);
// Selects the mono (non-zero) or colour set. 0.
int32_t ES_ALLADecoder_StartPage(ES_ALLADecoder* d, int32_t monoFlag);
// No set. 0.
int32_t ES_ALLADecoder_EndPage(ES_ALLADecoder* d);
// Begins decoding an image whose code starts at the input's next byte, and
// decodes line 0. 0; 1 when line 0 cannot be decoded; -1 without a set, for
// set and image colour spaces that do not fit (a plane needs a
// four-component set without tags), or without a free line.
int32_t ES_ALLADecoder_BeginImage(ES_ALLADecoder* d, int32_t width, int32_t height, const ES_ImageFormat* format);
// The next line (the caller owns it and gives it back with PutLine or hands
// it on), or null: after height lines, at broken code (state -4, also for
// data that ends inside the image) or without a free line.
ES_EdgeLine* ES_ALLADecoder_GetLine(ES_ALLADecoder* d);
// Gives a line back to the pool. 0.
int32_t ES_ALLADecoder_PutLine(ES_ALLADecoder* d, ES_EdgeLine* line);
// Reads the end marker (after any mode toggles) and gives unread bytes back
// so the input stands right after the image. The input's End result; -1
// before all lines were handed out, for a missing marker or data that ends
// early; the give-back's failure.
int32_t ES_ALLADecoder_EndImage(ES_ALLADecoder* d);
// Ends an image early: the held line goes back, then the input's End result.
int32_t ES_ALLADecoder_Abandon(ES_ALLADecoder* d);
// Gives a held line back and frees the decoder. 0.
int32_t ES_ALLADecoder_Destroy(ES_ALLADecoder* d);
