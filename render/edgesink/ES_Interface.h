// What the imager side (job controller, renderer) and the output side (edge
// sinks, codecs, colour conversion) share: the sink specification and page
// records, the output channel, the edge-sink manager and distributor calls,
// the stream table the controller writes job headers through, and the colour
// object calls. One header, included by both sides. Not thread-safe: every call
// runs on the thread that drives the library handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

struct ZB_OutputDescriptor;
struct ZB_ColorBlock;
struct DCM_Controller;
struct DCM_WorkMemory;
struct ES_EdgeLine;  // render/edgesink/ES_EdgeLine.h
struct ES_EdgeRun;   // render/edgesink/ES_EdgeLine.h
struct ES_EdgeSinkMgr;
struct ES_Distributor;
struct CST_ColorObject;

// ---- records ---------------------------------------------------------------

// The pixels of one kind of output line.
struct ES_ImageFormat {
    uint32_t colorSpace;     // 0/1 gray, 2/3 RGB, 4 four-component
    uint32_t bytesPerPixel;  // 1, 3 or 4
    uint32_t packing;        // RGB: 0 three bytes, 1 pad byte first, 2 pad byte last
    uint32_t order;          // channel order: 0 natural, 1 reversed, 2 (CMYK) k3..k0
};
static_assert(sizeof(ES_ImageFormat) == 16);

// How the lines of a mono or a colour page are coded.
struct ES_PageSet {
    uint32_t bits;          // bits per component: 8 contone, 1 screened
    uint32_t tagWord;       // low byte tag bits (255 = flags byte), bits 24-31 tag flag
    ES_ImageFormat format;  // line format
};
static_assert(sizeof(ES_PageSet) == 24);
static_assert(offsetof(ES_PageSet, format) == 8);

// Edge-sink types (ES_EdgeSinkType) of a sink specification.
constexpr uint32_t ES_EDGESINK_ALLA = 0;
constexpr uint32_t ES_EDGESINK_NONE = 7;      // no edge sink is built
constexpr uint32_t ES_EDGESINK_TAG8 = 8;
constexpr uint32_t ES_EDGESINK_KORA = 9;      // production page stream
constexpr uint32_t ES_EDGESINK_TAG10 = 10;
constexpr uint32_t ES_EDGESINK_KESTRA = 0x2000;
constexpr uint32_t ES_EDGESINK_ALLASEP = 0x6000;
constexpr uint32_t ES_EDGESINK_PDF = 0x6001;
constexpr uint32_t ES_EDGESINK_KVN = 0x6002;
constexpr uint32_t ES_EDGESINK_DRASTER = 0x6004;
constexpr uint32_t ES_EDGESINK_BMP = 0x6005;
constexpr uint32_t ES_EDGESINK_DUMP = 0x6006;
// Encoder types (ES_EncoderType); every other value, 3 included, has no encoder.
constexpr uint32_t ES_ENCODER_NULL = 0;
constexpr uint32_t ES_ENCODER_ALLA = 1;
constexpr uint32_t ES_ENCODER_SQ21 = 2;
constexpr uint32_t ES_ENCODER_NONE = 3;
constexpr uint32_t ES_ENCODER_DELTAROW = 4;
constexpr uint32_t ES_ENCODER_TESSAN = 4096;
constexpr uint32_t ES_ENCODER_JBIG = 4097;
// Filter types (ES_FilterType); 0 ends a list, 1-4, 7 and 8 build no filter.
constexpr uint32_t ES_FILTER_END = 0;
constexpr uint32_t ES_FILTER_SEP2CONTONE = 5;
constexpr uint32_t ES_FILTER_ERRORDIFFUSION = 6;
constexpr uint32_t ES_FILTER_KORA7 = 7;
constexpr uint32_t ES_FILTER_SCREEN = 8;
constexpr uint32_t ES_FILTER_TRAPPING = 9;
constexpr uint32_t ES_FILTER_HALFTONE = 4096;
constexpr int32_t ES_SINKSPEC_FILTERS = 16;

// Configuration of one edge sink; the controller builds two (page stream,
// fallback background files) and the manager copies them.
struct ES_SinkSpec {
    uint32_t edgeSinkType;                      // formatter type code
    uint32_t formatterWord;                     // passed through (0 in production)
    uint32_t filterType[ES_SINKSPEC_FILTERS];   // filter codes in order, 0 ends the list
    int32_t filterParam[ES_SINKSPEC_FILTERS];   // parameter of the filter at the same index
    uint32_t encoderType;                       // codec type code
    uint32_t encoderParam;                      // codec parameter (SQ21 configuration word)
    ES_PageSet monoSet;                         // used when StartPage's mono flag is non-zero
    ES_PageSet colourSet;                       // used when it is 0
    DCM_Controller* controller;                 // job controller; null in the second spec
    uint32_t specWord;                          // passed through (0 in production)
    uint32_t pad;                               // 0
};
static_assert(sizeof(ES_SinkSpec) == 208);
static_assert(offsetof(ES_SinkSpec, filterType) == 8);
static_assert(offsetof(ES_SinkSpec, filterParam) == 72);
static_assert(offsetof(ES_SinkSpec, encoderType) == 136);
static_assert(offsetof(ES_SinkSpec, monoSet) == 144);
static_assert(offsetof(ES_SinkSpec, colourSet) == 168);
static_assert(offsetof(ES_SinkSpec, controller) == 192);
static_assert(offsetof(ES_SinkSpec, specWord) == 200);

// The page parameters the controller hands the imager and every edge sink's
// StartPage: the caller's 48-byte ZB_PageParams, size 52, plane codes added.
struct DCM_PageParams {
    uint32_t size;             // 52
    uint16_t rotate;           // 1 = one more quarter turn
    uint8_t paperCode;         // paper code, 255 = custom size
    uint8_t reserved7;         // 0
    float leftMargin;          // unprintable left margin, pixels
    float topMargin;           // unprintable top margin, pixels
    int32_t customWidth;       // custom paper width, tenths of mm
    int32_t customHeight;      // custom paper height, tenths of mm
    uint16_t customUnit;       // 2 with a custom size
    uint8_t extraPageCode;     // further page code
    uint8_t reserved27;        // 0
    uint16_t pageSetting;      // passed through
    uint16_t pageFlag;         // 0 or 1
    uint16_t reserved32;       // 0
    uint16_t duplexSide;       // 0 one-sided, 1 front, 2 back
    float printableWidth;      // pixels
    float printableHeight;     // pixels
    uint16_t groupSize;        // low half of the caller's formatterExtra
    uint8_t planeCodes[4];     // 8,8,8,8 mono; 5,5,2,5 one-bit colour; else 0
    uint8_t unused[2];         // 0
};
static_assert(sizeof(DCM_PageParams) == 52);
static_assert(offsetof(DCM_PageParams, leftMargin) == 8);
static_assert(offsetof(DCM_PageParams, customUnit) == 24);
static_assert(offsetof(DCM_PageParams, duplexSide) == 34);
static_assert(offsetof(DCM_PageParams, printableWidth) == 36);
static_assert(offsetof(DCM_PageParams, groupSize) == 44);
static_assert(offsetof(DCM_PageParams, planeCodes) == 46);

// The output location the controller passes to StartJob and the renderer.
// Both words are 64 bits so that no side reads a half-filled handle.
struct ES_OutputHandles {
    int64_t output;  // printer handle or file descriptor; -1 none yet
    int64_t second;  // tag-plane output handle, or -1
};
static_assert(sizeof(ES_OutputHandles) == 16);

// One line of pixels for colour conversion; planes[j] addresses colour byte j
// of the first pixel (interleaved pixels: pixel start + j).
struct CST_PlaneLine {
    int16_t channels;    // bytes per pixel (not read by the conversion)
    int16_t step;        // bytes from one pixel to the next, signed
    int32_t count;       // pixels
    uint8_t* planes[4];  // planes 0-2, and 3 for four-component output
};
using CST_LineDesc = CST_PlaneLine;

// ---- output channel --------------------------------------------------------

// The output writer, shaped like the spooler's WritePrinter: non-zero when
// bytes were taken, the count stored through `written` (which may be fewer
// than `length`: ES_WriteOutput then offers the rest); zero with the thread's
// last error set otherwise.
using ES_WriteFunc = BOOL (*)(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD written);

// Chooses the output of `descriptor` and returns its writer, or null. Clears
// both flags and controller->outputLibrary first. A library path (any byte
// non-zero) sets *libraryFlag, loads the library (kept in the controller) and
// returns its "SO_WriteSpool" (null: not loaded or export missing). Else a
// file path (a Windows path, mapped by the platform layer) sets *fileFlag and
// opens the file read-write, created, truncated
// unless `append`, mode 0664; its descriptor goes into descriptor->handle, the
// file is positioned by seekOffset/seekOrigin, and ES_WriteFile is returned
// (null when the open fails). With neither path ES_WriteFile, both flags 0.
// A present path that is empty at byte 0 or has no NUL in its 260 bytes is
// unusable: null.
ES_WriteFunc ES_OpenOutput(DCM_Controller* controller, ZB_OutputDescriptor* descriptor,
                           int32_t* libraryFlag, int32_t* fileFlag);

// With fileFlag: closes descriptor->handle's descriptor and sets the handle to
// -1. Otherwise, when controller->libraryOutput is set and a library is held,
// frees it and clears controller->outputLibrary.
void ES_CloseOutput(DCM_Controller* controller, ZB_OutputDescriptor* descriptor, int32_t fileFlag);

// The built-in writer: writes to the descriptor in the low 32 bits of the
// handle; TRUE only when all `length` bytes were written (*written = count,
// -1 on error).
BOOL ES_WriteFile(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD written);

// ---- edge-sink manager and distributor ------------------------------------

// Copies both specifications and builds the line pool, edge sink 1 (page
// stream) and 2 (background files), the reader stream, the ALLA decoder and
// the distributor, all from `memory`. Null on any failure, with everything it
// built released.
ES_EdgeSinkMgr* ES_EdgeSinkMgr_Create(int32_t maxWidth, int32_t maxHeight, int32_t bytesPerPixel,
                                      int32_t resolutionX, int32_t resolutionY,
                                      const ES_SinkSpec* spec1, const ES_SinkSpec* spec2,
                                      ES_WriteFunc writer, DCM_WorkMemory* memory);
// Destroys the edge sinks, stream, decoder and distributor, then the manager. 0.
int32_t ES_EdgeSinkMgr_Destroy(ES_EdgeSinkMgr* manager);
// Edge sink 1's StartJob(handles, 0, jobValue), then edge sink 2's (null, 0).
int32_t ES_EdgeSinkMgr_StartJob(ES_EdgeSinkMgr* manager, ES_OutputHandles* handles, int32_t zero,
                                uint64_t jobValue);
// EndJob of edge sink 1, then of edge sink 2; the words pass through.
int32_t ES_EdgeSinkMgr_EndJob(ES_EdgeSinkMgr* manager, int32_t zero, uint64_t word1, uint64_t word2);
// The current edge sink's StartPage / EndPage; 0 or the sink's non-zero result.
int32_t ES_EdgeSinkMgr_StartPage(ES_EdgeSinkMgr* manager, int32_t monoFlag, const DCM_PageParams* params);
int32_t ES_EdgeSinkMgr_EndPage(ES_EdgeSinkMgr* manager, void* pageEnd);
// The distributor: the edge-sink set the imager job keeps.
ES_Distributor* ES_EdgeSinkMgr_GetDistributor(ES_EdgeSinkMgr* manager);

// Opens a page image: pass 0 on edge sink 1, pass 1 on edge sink 2 (which it
// starts a page on); background handles other than -1 are decoded under the
// lines. 0 or non-zero.
int32_t ES_Distributor_BeginImage(ES_Distributor* distributor, int32_t pass, uint8_t* buffer,
                                  int32_t bufferBytes, int32_t width, int32_t height,
                                  const ES_ImageFormat* format, int64_t* backgroundHandles,
                                  ES_OutputHandles* outputHandles, void* pageSummary);
// The next line for the renderer (runs room for the page width, pixels of 4
// bytes), or null when none is free.
ES_EdgeLine* ES_Distributor_GetLine(ES_Distributor* distributor);
// Hands the line of the last GetLine to the current sink; -1 without a sink.
int32_t ES_Distributor_PutLine(ES_Distributor* distributor);
// Ends the image (and edge sink 2's page after a pass-1 image); first failure.
int32_t ES_Distributor_EndImage(ES_Distributor* distributor);

// ---- output streams (the controller writes the job header and trailer) -----

struct ES_Stream;

// Operation table at the front of every stream, in slot order.
struct ES_StreamOps {
    int32_t (*Open)(ES_Stream* stream, uint8_t* buffer, int32_t size, int32_t writeFlag, uint64_t handle);
    int32_t (*End)(ES_Stream* stream);
    int32_t (*Close)(ES_Stream* stream);
    int32_t (*Read)(ES_Stream* stream, uint8_t* destination, int32_t count);
    int32_t (*Write)(ES_Stream* stream, const uint8_t* data, int32_t count);
    int32_t (*WriteDirect)(ES_Stream* stream, const uint8_t* data, int32_t count);
    int32_t (*Flush)(ES_Stream* stream);
    int32_t (*Query)(ES_Stream* stream, int32_t what);
    int32_t (*Fill)(ES_Stream* stream, int32_t count);
    int32_t (*Destroy)(ES_Stream* stream);
};

// Buffer record of stream kinds 0-4.
struct ES_StreamBuffer {
    uint8_t* own;       // own buffer from work memory
    int32_t ownSize;    // bytes
    uint8_t* ext;       // caller's buffer of Open, null after Detach
    int32_t extSize;    // bytes, 0 after Detach
    uint8_t* base;      // start of the buffer in use
    uint8_t* cur;       // current position
    uint8_t* end;       // end of room (writing) or of data (reading)
    int32_t writeFlag;  // 1 writing, 0 reading
};

// Head of every stream: the table, then the writer.
struct ES_Stream {
    ES_StreamOps ops;
    ES_WriteFunc writer;
};

// Kinds 0 (direct), 3 (own descriptor) and 4 (reader).
struct ES_DirectStream {
    ES_Stream head;
    ES_StreamBuffer buffer;
    int32_t descriptor;      // low 32 bits of the handle
    int32_t total;           // bytes through the descriptor or to the output
    uint64_t handle;         // what the writer receives
    DCM_WorkMemory* memory;  // where the stream came from
};

constexpr uint32_t ES_STREAM_DIRECT = 0;

// A stream of `kind` (0-5, ES_Stream.h) with an own buffer of bufferSize
// bytes (0 or negative: none, the stream then works unbuffered or from the
// caller's buffer at Open); `count` planes for kind 5 (at least 1). Null for
// another kind, a null memory or when memory is exhausted.
ES_Stream* ES_Stream_Create(uint32_t kind, int32_t bufferSize, int32_t count, ES_WriteFunc writer,
                            DCM_WorkMemory* memory);
// Installs the kind's operations again (the writer stays). 0, -1 for another kind.
int32_t ES_Stream_SetOps(ES_Stream* stream, uint32_t kind);

// ---- resource library ------------------------------------------------------

// "RES_GetBuffer": read-only block of (type, id) owned by the library, or null.
using RES_GetBufferFunc = const void* (*)(uint32_t type, uint32_t id);
// "RES_GetNumber": a number of (type, id); only the low 16 bits carry meaning.
using RES_GetNumberFunc = uint16_t (*)(uint32_t type, uint32_t id);

// ---- colour object ---------------------------------------------------------

// A copy of the prepared 14,392-byte block in `memory` whose kept pointer
// words hold the work memory, the controller and the object itself. Null for
// a null block or memory, or when memory is exhausted.
CST_ColorObject* CST_Create(const ZB_ColorBlock* block, DCM_WorkMemory* memory, DCM_Controller* controller);
// Copies `block` over the object, keeping the object's pointer words. 0; -1
// (nothing changed) for a null argument.
int32_t CST_Update(CST_ColorObject* object, const ZB_ColorBlock* block);
// Returns the object to its work memory; null is ignored. 0.
int32_t CST_Destroy(CST_ColorObject* object);
// Builds the colour tables from the current block. 0, or -1 when an input
// adjustment table cannot be built.
int32_t CST_StartJob(CST_ColorObject* object);
// Frees the profile records made at job start. 0.
int32_t CST_EndJob(CST_ColorObject* object);
// Converts one internal pixel (B, G, R, x) in place for the class of `tag`. 0.
int32_t CST_ConvertPixel(CST_ColorObject* object, uint8_t pixel[4], int32_t tag);
// The same for source->count pixels, written to the destination planes
// (which may share the source's storage, not lying after it).
int32_t CST_ConvertLine(CST_ColorObject* object, const CST_PlaneLine* source,
                        const CST_PlaneLine* destination, int32_t tag);
