// Filter type 9: colour trapping. Where two different colours meet on a
// colour page, up to two pixels on each side of the edge are overwritten with
// slightly altered colours, so that a small misregistration of the printer's
// planes shows no paper between them. The filter works on a window of four
// lines and hands each line on three lines after it arrived; mono pages pass
// unchanged. It takes edge lines only (the KORA formatter puts it first).
// Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

// Per-pixel light thresholds of the filter parameter: 230, 235, 195 for 4,
// 240, 240, 210 for every other value.
void ES_FilterTrapping_Thresholds(int32_t parameter, uint8_t out[3]);

// The filter in front of `next`, or null: an input form other than edge
// lines (reported), or no memory. The page formats are those of the sink
// specification's two page sets.
ES_Encoder* ES_FilterTrapping_Create(int32_t parameter, int32_t form, uint32_t monoBits, uint32_t monoTagWord,
                                     const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                     uint32_t colourTagWord, const ES_ImageFormat* colourFormat,
                                     ES_Encoder* next, ES_LinePool* pool, DCM_WorkMemory* memory);
// Installs the filter's table (BeginImage replaces the line slots per page).
void ES_FilterTrapping_SetOps(ES_Encoder* filter);

// The trap decision for colour p against its neighbour n (three bytes each,
// in pixel order): 1 with the pair a (p's side) and b (n's side), 0 when the
// edge is not trapped.
int32_t ES_FilterTrapping_Decide(const uint8_t p[3], const uint8_t n[3], const uint8_t thresholds[3], uint8_t a[3],
                                 uint8_t b[3]);
