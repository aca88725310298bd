// ROP painters of the band raster (4 bytes per pixel, tagged raster rows):
// combine one object's span x0..x1 with the line's pixels by a ROP2 or ROP3
// code in place, with the renderer's work arrays (work0 the old pixels,
// work1 source, work2 pattern; indexed by absolute x), update the tags of the
// pixels the operation changed (RND_TagLine_Update) unless tag is -1, and
// leave every written pixel with a zero fourth byte. ROP2 12 (copy) goes to
// the copy painters. Results: 0; 1 for an unknown code or a record that
// cannot be painted (the pixels are left as they were).
#pragma once

#include <cstdint>

#include "render/renderer/RND_DLRenderer.h"

struct PM_DLPatternRecord;

// ROP2 by the colour's code (bits 24-31) with pen colour and 0x00FFFFFF.
int32_t RND_RopSolid32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t tag);
// ROP2 by the image's code with the image span as pen; with a brush pattern
// the code is a ROP3 with S = the image span, P = the brush (white where a
// mask brush does not paint).
int32_t RND_RopImageSpan32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                           uint8_t* pixels, int32_t tag);
// ROP2 by the pattern's code with the tiled pattern as pen; a mask pattern
// (kind 0) combines only its mask pixels, with colour1.
int32_t RND_RopPatternSpan32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                             uint8_t* pixels, int32_t tag);
// True, with the pen, for a colour RND_RopSolid32 paints by an XOR that
// changes the colour bits of every pixel (ROP2 XOR, colour bits not all
// zero): each pixel takes (pixel xor pen) and 0x00FFFFFF, the span the tags
// RND_TagLine_UpdateChanged gives.
bool RND_RopSolidXorPen(uint64_t value, uint32_t* pen);
// True, with the pen, for a pattern RND_RopPatternSpan32 paints by an XOR
// of its mask (a usable mask pattern, ROP2 XOR or a ternary code that is XOR
// without source, colour1 with colour bits): the span's stretches whose tile
// byte is 0xFF take (pixel xor pen) and 0x00FFFFFF and the tags
// RND_TagLine_UpdateChanged gives, the other pixels only lose their bits
// past the colour bits (their tags change where that changed them).
bool RND_RopPatternXorPen(const PM_DLPatternRecord* pattern, uint32_t* pen);
// RND_Rop2Constant with colour1 on each stretch of x0..x1 whose tile byte of
// the mask pattern is 0xFF; destination indexed by absolute x.
void RND_RopMaskPattern(const PM_DLPatternRecord* pattern, int32_t row, int32_t x0, int32_t x1,
                        uint32_t* destination, int32_t k);
