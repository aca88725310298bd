// The bi-level coder of the JBIG encoder: a sequential, single-layer,
// single-plane encoder of ITU-T T.82 (JBIG) with the three-line template,
// the adaptive pixel fixed in its default place, no typical or
// deterministic prediction. It writes the 20-byte bi-level image header and
// stripes of arithmetic-coded data, each ended by ESC SDNORM, through a
// byte sink. Errors are sticky until the next Init. Not thread-safe.
#pragma once

#include <cstdint>

constexpr uint32_t ES_JBIG_STATE_INIT = 0x8001;    // parameters may be set
constexpr uint32_t ES_JBIG_STATE_HEADER = 0x8002;  // header written
constexpr uint32_t ES_JBIG_STATE_READY = 0x8008;   // ready for lines
constexpr uint32_t ES_JBIG_STATE_STRIPE = 0x8010;  // inside a stripe
constexpr uint32_t ES_JBIG_STATE_ENDED_STRIPE = 0x8004;
constexpr uint32_t ES_JBIG_STATE_ENDED = 0x8020;

// Error codes.
constexpr int32_t ES_JBIG_ERR_VERSION = 1;  // interface version or check value at Init
constexpr int32_t ES_JBIG_ERR_MODE = 2;     // mode 3 at Init
constexpr int32_t ES_JBIG_ERR_ORDER = 3;    // operation out of order
constexpr int32_t ES_JBIG_ERR_DL = 10;
constexpr int32_t ES_JBIG_ERR_D = 11;
constexpr int32_t ES_JBIG_ERR_P = 12;
constexpr int32_t ES_JBIG_ERR_XD = 13;      // 0 or above 32768
constexpr int32_t ES_JBIG_ERR_YD = 14;
constexpr int32_t ES_JBIG_ERR_L0 = 15;
constexpr int32_t ES_JBIG_ERR_MX = 16;
constexpr int32_t ES_JBIG_ERR_MY = 17;

constexpr int32_t ES_JBIG_HEADER_BYTES = 20;
constexpr uint32_t ES_JBIG_MAX_WIDTH = 32768;
constexpr int32_t ES_JBIG_LINE_BYTES = 4096;  // one line buffer, 32768 pixels
constexpr int32_t ES_JBIG_LEAD = 4;           // blank bytes around each line buffer
constexpr int32_t ES_JBIG_CONTEXTS = 1024;

struct ES_JBIGState;
using ES_JBIGByteSink = void (*)(ES_JBIGState* state, uint8_t byte, void* user);

struct ES_JBIGState {
    int32_t error;       // 0 until an error; then every operation returns it
    uint32_t state;      // ES_JBIG_STATE_*
    int32_t mode;        // 0 here
    uint8_t dl, d, p;    // layers and planes of the header
    uint32_t xd, yd, l0; // width, height, lines per stripe
    uint8_t mx, my;      // adaptive pixel ranges
    uint8_t order;       // order byte
    uint8_t options;     // options byte
    uint32_t lines;      // lines coded
    uint32_t stripes;    // stripes begun
    int32_t plane;       // always 0
    // Arithmetic coder (T.82 names).
    uint32_t a, c;
    int32_t ct;
    uint32_t sc;
    int32_t buffer;      // held output byte, -1 none
    uint32_t zeros;      // 0x00 bytes not yet written
    uint8_t contexts[ES_JBIG_CONTEXTS];  // bits 0-6 state index, bit 7 MPS
    int32_t reset;       // 1: the next stripe clears the contexts
    uint8_t lineStore[3][ES_JBIG_LINE_BYTES + 2 * ES_JBIG_LEAD];
    int32_t current;     // index of the current line in lineStore
    ES_JBIGByteSink sink;
    void* user;
    int32_t templateVariant;  // 0: three-line template
};

int32_t ES_JBIG_Init(ES_JBIGState* state, int32_t mode, int32_t versionMajor, int32_t versionMinor, int32_t check);
int32_t ES_JBIG_SetSize(ES_JBIGState* state, uint32_t xd, uint32_t yd);
int32_t ES_JBIG_SetStripeLines(ES_JBIGState* state, uint32_t l0);
int32_t ES_JBIG_SetOutput(ES_JBIGState* state, ES_JBIGByteSink sink, void* user);
// Checks the parameters (errors 10-17 in that order), writes the header.
int32_t ES_JBIG_Start(ES_JBIGState* state);
int32_t ES_JBIG_Ready(ES_JBIGState* state);
// Codes one line of XD pixels, (XD + 7) / 8 bytes, most significant bit
// first; lines beyond YD are ignored. The last line of a stripe ends it.
int32_t ES_JBIG_EncodeLine(ES_JBIGState* state, const uint8_t* line);
int32_t ES_JBIG_End(ES_JBIGState* state);
