// Device fonts: the fonts the printer holds (database records of type 11),
// their font blocks with IFIMETRICS, widths and kerning pairs, and the
// glyph sets GDI uses for them.
#pragma once

#include <vector>

#include "driver/graphics/gd_Types.h"

// Widths of a font's data (from its byte 6 on): the direct range and table,
// and the extended range, range-indexed and single-code tables. A read at
// or past the bound gives 0 and marks the reader invalid.
struct DfontWidthReader {
  const BYTE* data;
  DWORD length;
  BOOL valid;
  BYTE first, last;
  DWORD direct;  // 0: no direct table
  DWORD extended;
  DWORD ranges, indexed, singles;  // positions of the three tables
  WORD rangeCount, indexedCount, singleCount;
};

// A font block: this header, then 256 default widths (u16), the IFIMETRICS
// with its names and simulations, the kerning pairs and the data copy.
struct DfontBlock {
  DWORD version;  // 0x10000
  DWORD size;
  DWORD ifiAt;
  DWORD kernCount;
  DWORD kernAt;  // 0 without pairs
  DWORD dataLength;
  DWORD dataAt;
  DWORD hexValue;
  BYTE metrics[52];
  DWORD ready;  // the width reader is set up
  DfontWidthReader reader;
};

struct DfontNameEntry {
  WCHAR* name;
  BYTE pitchAndFamily;
  BYTE charSet;
  WORD weight;
  BYTE byte20;
};

// What the PDEV keeps (all on its heap): exposed fonts, a name entry for
// every record and the zero-terminated list of record indexes.
struct DfontTables {
  DfontBlock** exposed;
  DWORD exposedCount;
  DfontNameEntry* names;
  DWORD nameCount;
  WORD* records;
};

INT dfont_WidthReader(const BYTE* data, DfontWidthReader* reader, DWORD length);
LONG dfont_GetWidth(DfontWidthReader* reader, DWORD code);
// The font block of one record's data (all of it, from byte 0); null when
// the data are too short or the parts do not fill the block.
DfontBlock* dfont_BuildBlock(HANDLE heap, const BYTE* data, DWORD length);
const IFIMETRICS* dfont_Ifi(const DfontBlock* block);
const WORD* dfont_DefaultWidths(const DfontBlock* block);
BOOL dfont_BuildTables(DrvPDEV* pdev);
// A glyph set resource copied into a global block with its runs' handle
// pointers set; null for a resource whose runs overrun it. GlobalFree frees it.
FD_GLYPHSET* dfont_CopyGlyphSet(const void* resource, ULONG size);
// The shared glyph set of 256 codes (DrvEnableDriver), and its release
// with the double-byte set (DrvDisableDriver).
void dfont_InitGlyphSet();
void dfont_FreeGlyphSet();
