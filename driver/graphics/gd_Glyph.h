// The downloaded glyph records of text: a glyph's outline in pixels with
// 4-bit operations, or its one-bit image.
#pragma once

#include <vector>

#include "driver/graphics/gd_Draw.h"

// Kind 2: the header, height rows of (width + 7) / 8 bytes and padding
// bytes 0x11 to the record size. False for a glyph whose row bytes do not
// fit the record's byte (wider than 2040 pixels) or whose rows are missing.
bool text_BuildGlyphBitmap(LONG originX, LONG originY, LONG width, LONG height, const BYTE* rows,
                           std::vector<BYTE>* out);
// Kind 1: the glyph's path (28.4, relative to its origin) as points in
// pixels and operations. False for a Bezier run that is not whole curves.
bool text_BuildGlyphOutline(const DrvPathCopy& path, FLOAT pointSize, BYTE bold, bool italic, std::vector<BYTE>* out);
