// The SQ21 parameter block the resource library serves for type 100 (id 1000
// colour pages, 1001 mono pages): four kind blocks of targets and level
// integers. Little-endian, fixed layout.
#pragma once

#include <cstddef>
#include <cstdint>

struct DCM_Controller;

constexpr int32_t ES_SQ21_KINDS = 4;
constexpr int32_t ES_SQ21_LEVELS = 8;
constexpr uint32_t ES_SQ21_RES_TYPE = 100;
constexpr uint32_t ES_SQ21_RES_ID_COLOUR = 1000;  // + mono flag
constexpr uint32_t ES_SQ21_CODEC_ID = 2;

// The six integers of one level.
struct ES_SQ21Level {
    int32_t p0;  // tolerance parameter (tolerance table; <= 0: 255 for the first -P0 entries)
    int32_t p1;  // reference-E mode: 1 above + 2, m >= 2 m to the left
    int32_t p2;  // reference flags of the edge-line kinds
    int32_t p3;  // class-2 reference flags of kind SQ21-ALLA
    int32_t p4;  // Round21 block mode
    int32_t p5;  // Round21 band rows
};
static_assert(sizeof(ES_SQ21Level) == 24);

struct ES_SQ21KindBlock {
    float lineRatio;                      // raw line bytes / lineRatio = line target
    float pageRatio;                      // raw page bytes / pageRatio = page target (rewritten at load)
    int32_t levelLimit;                   // levels 0 .. limit - 1 are tried
    ES_SQ21Level levels[ES_SQ21_LEVELS];  // level L at 12 + 24 L
};
static_assert(sizeof(ES_SQ21KindBlock) == 204);
static_assert(offsetof(ES_SQ21KindBlock, levelLimit) == 8);
static_assert(offsetof(ES_SQ21KindBlock, levels) == 12);

struct ES_SQ21Parameters {
    ES_SQ21KindBlock kinds[ES_SQ21_KINDS];  // kind k at 204 k
};
static_assert(sizeof(ES_SQ21Parameters) == 816);
static_assert(offsetof(ES_SQ21Parameters, kinds[2]) == 408);

// Copies the resource block of the page kind into the controller's parameter
// storage and, when the controller's SQ21 configuration value is non-zero,
// replaces every page ratio by page pixels x stored bytes / ((n >> 1) MiB),
// n = RES_GetNumber(100, value). The kind's block in that storage, or null
// without a controller, for another codec id, a kind outside 0..3, or when
// the library has no block.
ES_SQ21KindBlock* ES_SQ21_GetParameters(DCM_Controller* controller, int32_t codecId, int32_t monoFlag,
                                        int32_t kind);

// Stored bytes per pixel of a page set: its bytes per pixel, plus 1 with 8
// tag bits; 0 for tag bits other than 0 and 8.
int32_t ES_SQ21_StoredBytes(uint32_t bytesPerPixel, uint32_t tagWord);
