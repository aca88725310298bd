// The renderer's tag line: 2 bits per pixel, 16 pixels per 32-bit word,
// pixel 0 of word n (pixel 16n) in bits 31-30. Spans are inclusive x0..x1
// with 0 <= x0 and x1 < the state's maxWidth; x1 < x0 changes nothing. Only
// the words that hold x0..x1 are touched, the two end words under the
// state's tagRightMask / tagLeftMask, so pixels past the page width keep
// their tags. The state's tag tables must be filled.
#pragma once

#include <cstdint>

#include "render/renderer/RND_DLRenderer.h"

// Tags of x0..x1 become t (0-3).
void RND_TagLine_Set(RND_DLRendererState* state, int32_t x0, int32_t x1, int32_t t);
// Tags of x0..x1 are XORed with t (0-3).
void RND_TagLine_Xor(RND_DLRendererState* state, int32_t x0, int32_t x1, int32_t t);
// After a ROP over x0..x1: result[x0..x1] (the new words, indexed by absolute
// x) is first masked with 0x00FFFFFF; then the tags of the pixels the
// operation changed are updated by the ROP tag rules: on a page with a
// background, and for every code but ROP2 6 and 8 without a pattern array,
// each maximal stretch where result differs from the old pixel gets tag t;
// code 6 without pattern XORs those stretches with t (a second XOR of the
// same object restores the tags); code 8 without pattern sets to 0 the
// stretches where result equals source. pixels are the old pixel words
// (4 bytes each, pixel x at pixels + 4x); pattern may be null. t < 0 only
// masks the results.
void RND_TagLine_Update(RND_DLRendererState* state, int32_t x0, int32_t x1, int32_t t, const uint8_t* pixels,
                        uint32_t* result, const uint32_t* source, const uint32_t* pattern, int32_t code);
// The tags RND_TagLine_Update gives after an operation known to change the
// colour bits of every pixel of x0..x1 (ROP2 XOR without pattern array, with
// a pen whose colour bits are not all zero): the span is one changed
// stretch, so its tags are XORed with t, or become t on a page with a
// background. The results must already be masked; t < 0 changes nothing.
void RND_TagLine_UpdateChanged(RND_DLRendererState* state, int32_t x0, int32_t x1, int32_t t);
