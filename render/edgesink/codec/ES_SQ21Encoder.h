// The SQ21 codec (encoder type 2): codes the lines of each page image with
// one of four SQ21 kinds into the formatter's held stream and guarantees
// that the coded page fits the budget of the resource library's parameter
// block, by coding the page again from its held first coding (read back with
// the ALLA decoder) at the next level or kind until one fits, or giving up
// ("Can't guarantee this page(%d)\n", EndImage -1). Not thread-safe: one
// codec belongs to one edge sink.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/codec/ES_SQ21Encode_Diff.h"
#include "render/edgesink/codec/ES_SQ21Encode_MAEM.h"
#include "render/edgesink/codec/ES_SQ21Encode_StrictMatch.h"
#include "render/edgesink/codec/ES_SQ21Parameters.h"
#include "render/edgesink/codec/ES_SQ21RowCoder.h"
#include "render/edgesink/codec/ES_SQ21RowState.h"

struct ES_LinePool;
struct ES_Stream;
struct DCM_WorkMemory;
struct DCM_Controller;
struct ES_SQ21CodecState;
struct ES_SQ21BandRing;

// ES_SQ21Kind.
constexpr int32_t ES_SQ21_KIND_ALLA = 0;
constexpr int32_t ES_SQ21_KIND_IMAGEREDUCTION = 1;
constexpr int32_t ES_SQ21_KIND_FULLRASTER = 2;
constexpr int32_t ES_SQ21_KIND_ROUND21 = 3;

constexpr int32_t ES_SQ21_NO_PAGE = -999;  // mono flag outside a page

// Trace names of the kinds, by ES_SQ21Kind.
extern const char* const ES_SQ21_KindNames[ES_SQ21_KINDS];

// Codes one line of the current kind: 0 within the line target (or after the
// page went over its target), 1 over the line target, -1 nothing coded.
using ES_SQ21LineEncoder = int32_t (*)(ES_SQ21CodecState* codec, ES_EdgeLine* line);

// Receives every trace and report text of a codec (tests; null in production).
using ES_SQ21TraceHook = void (*)(void* context, const char* text);

// ES_SQ21ConfigWord, decoded.
struct ES_SQ21Config {
    int32_t firstKind;   // bits 28-31 (0 when 0; 15/15 -> 0/0)
    int32_t lastKind;    // bits 24-27 (3 when 0)
    int32_t firstLevel;  // bits 20-23
    int32_t levelLimit;  // bits 16-19 (7 when 0; 15/15 -> 0/0)
    int32_t lowBit;      // bit 0, must be 0
};
ES_SQ21Config ES_SQ21_DecodeConfig(uint32_t word);

struct ES_SQ21CodecState {
    ES_EncoderOps ops;                 // the nine slots
    ES_LinePool* pool;                 // shared with the formatter
    ES_Stream* stream;                 // the formatter's stream
    void* spare;                       // always null
    DCM_WorkMemory* memory;            // allocations and diagnostics
    int32_t lowBit;                    // bit 0 of the configuration word
    ES_PageSet mono;                   // copy of the mono page set
    ES_PageSet colour;                 // copy of the colour page set
    int32_t pageNumber;                // +1 at every finished EndImage
    int32_t resolutionX, resolutionY;  // -1 until SetResolution
    int32_t monoFlag;                  // StartPage's flag, ES_SQ21_NO_PAGE outside a page
    int32_t bits;                      // chosen set's bits word
    int32_t tagBits;                   // 0 or 8
    int32_t tagFlag;                   // 1: tag byte first
    const ES_ImageFormat* chosenFormat;  // null outside a page
    ES_ImageFormat imageFormat;        // BeginImage's
    int32_t width, height;             // BeginImage's
    DCM_Controller* controller;        // StartPage's; null outside a page
    ES_SQ21LineEncoder lineEncoders[ES_SQ21_KINDS];  // by kind; null: kind not built
    ES_SQ21StrictMatcher strictMatch;  // edge-line kinds: exact match
    ES_SQ21LiteralCoder literalCoder;  // edge-line kinds: literal
    ES_SQ21NearMatcher nearMatch;      // SQ21-ImageReduction: near match
    ES_SQ21Diffuser diffuser;          // SQ21-ImageReduction: diffusion
    ES_SQ21RowCoder rowCoder;          // by pixel type
    ES_SQ21RowState rowState;          // the coding state
    int32_t pixelType;                 // ES_SQ21_PIXEL_*
    int32_t firstKind, lastKind, firstLevel, levelLimit;  // configuration
    uint8_t tagMask;                   // 255 >> (8 - tag bits): 255 or 0
    uint8_t fillClass;                 // class of the fill byte (0 or 2)
    uint8_t pad[2];                    // 0
    const uint8_t* classToTag;         // ES_ALLA_ClassToTag
    int32_t lineFailed;                // some line of the pass failed or went over its target
    int32_t pageOver;                  // the page total passed the page target
    ES_SQ21BandRing* bandRing;         // Round21; null outside a pass at kind 3
    int32_t round21Format;             // 0, 3, 257 (tag first) or 258 (tag last)
    int32_t p1, p2, p3, p4, p5;        // of the current level
    ES_SQ21KindBlock* kindBlock;       // of the current kind
    int32_t kind;                      // current ES_SQ21Kind
    float lineRatio, pageRatio;        // of the current kind
    int32_t kindLevelLimit;            // min(kind block's, configuration's)
    int32_t level;                     // current level
    int32_t p0;                        // of the current level
    int32_t lineTarget, pageTarget;    // bytes
    int32_t lineSize;                  // size of the last line (PutEdgeLine's result)
    int32_t bandRowSizes[8];           // Round21
    int32_t lastLineBytes;             // completed bytes of the last row
    int32_t pageTotal;                 // completed bytes of the pass
    int32_t pageBytes;                 // page total plus the end of the plane
    int32_t largestLine, largestLineRow;  // for the traces
    int32_t room;                      // bytes the stream must lend before each row
    ES_EdgeLine* referenceLine;        // the line before
    ES_EdgeLine* currentLine;          // the copy being coded
    int32_t referenceSolid;            // edge-line kinds: no run of the line before is pixel-backed
    int32_t kindWord;                  // edge-line kinds: 0x8000001F at every pass
    int32_t positionMap[ES_SQ21_REFS]; // edge-line kinds: identity -> move-to-front position
    int32_t firstPass;                 // 1 while the first pass of an image runs
    int32_t heldRefMode;               // reference-E mode of the first pass (the held coding)
    ES_SQ21TraceHook traceHook;        // tests
    void* traceContext;                // for traceHook
};

// A codec from `memory`, or null (reported) for a rejected configuration or
// tag word, or when memory is exhausted. The table is installed by SetOps.
ES_SQ21CodecState* ES_SQ21Encoder_Create(uint32_t config, uint32_t monoBits, uint32_t monoTagWord,
                                         const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                         uint32_t colourTagWord, const ES_ImageFormat* colourFormat,
                                         ES_LinePool* pool, ES_Stream* stream, void* spare,
                                         DCM_WorkMemory* memory);
// Installs the nine operations.
void ES_SQ21Encoder_SetOps(ES_SQ21CodecState* codec);
// Keeps the formatter's resolutions (used for nothing else).
void ES_SQ21Encoder_SetResolution(ES_SQ21CodecState* codec, int32_t resolutionX, int32_t resolutionY);
void ES_SQ21Encoder_SetTraceHook(ES_SQ21CodecState* codec, ES_SQ21TraceHook hook, void* context);

// The operations (slots 1-4, 7, 9; GetLine is the pool's).
int32_t ES_SQ21Encoder_StartPage(ES_Encoder* codec, int32_t monoFlag, DCM_Controller* controller);
int32_t ES_SQ21Encoder_EndPage(ES_Encoder* codec, void* pageEnd);
// 0; non-zero (reported) without an open page, for a page set the codec
// cannot code, without kind parameters or when the first pass cannot start.
int32_t ES_SQ21Encoder_BeginImage(ES_Encoder* codec, int32_t width, int32_t height, const ES_ImageFormat* format);
// The coded page's bytes (> 0); -1 when the image ended short of rows, the
// stream failed, or no kind and level could make the page fit ("Can't
// guarantee this page(%d)\n").
int32_t ES_SQ21Encoder_EndImage(ES_Encoder* codec);
ES_EdgeLine* ES_SQ21Encoder_GetLine(ES_Encoder* codec);
// Codes the line with the current kind; the line size (>= 0). The codec
// gives the line back to the pool.
int32_t ES_SQ21Encoder_PutEdgeLine(ES_Encoder* codec, ES_EdgeLine* line);
// Drops the codec's pool reference and frees it. 0.
int32_t ES_SQ21Encoder_Destroy(ES_Encoder* codec);

// Size tracking after a line encoder stored `bytes` completed bytes of one
// row: page total, last line bytes, line size, largest line. The FullRaster
// verdict: 0 (page-over flag set once the page total passes the target), 1
// over the line target, else 0.
int32_t ES_SQ21Encoder_CountLine(ES_SQ21CodecState* codec, int32_t bytes);

// The per-line room of a kind: 2 x raw line bytes, and never less than the
// longest row code of the pixel type.
int32_t ES_SQ21_LineRoom(int32_t pixelType, int32_t width, int32_t storedBytes);

// The ALLA decoder's fifth reference for a pixel type (8 to the left for
// gray, 1 for 4-byte pixels): row 0 of a first pass codes without the fifth
// reference unless the level's mode is this one, so the held coding always
// reads back.
int32_t ES_SQ21_DecoderRefMode(int32_t pixelType);
