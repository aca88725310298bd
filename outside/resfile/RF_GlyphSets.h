// The glyph set of character set 128 (code page 932), resource type 6, id 260.
// Its handles are the codes the printer's double-byte fonts are indexed by:
// a single byte, or lead byte x 256 + trail byte. Each code's character comes
// from code page 932; a code is in the set when the character goes back to
// that same code (of two codes for one character, the one the driver sends).
#pragma once

#include "platform/wintypes.h"

struct RfByteRange {
  BYTE first, last;
};

#define RF_GLYPHSET_TYPE 6
#define RF_GLYPHSET_NAME 260
#define RF_GLYPHSET_CODEPAGE 932

// Single-byte codes: ASCII with the control codes, and the half-width katakana.
constexpr RfByteRange kRfSingleBytes[] = {
    {0x00, 0x7F},
    {0xA1, 0xDF},
};

// Double-byte codes: every lead byte with every trail byte.
constexpr RfByteRange kRfLeadBytes[] = {
    {0x81, 0x9F},
    {0xE0, 0xFC},
};
constexpr RfByteRange kRfTrailBytes[] = {
    {0x40, 0x7E},
    {0x80, 0xFC},
};
