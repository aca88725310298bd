// The journal interpreter: replays the command bytes of a stored page, up
// to the next typed record, straight into the rendering library.
#pragma once

#include "driver/graphics/gd_Types.h"

struct JnlReader {
  BYTE* data;
  DWORD size;
  DWORD position;
  DrvChannel* channel;
  DWORD capacity;
  INT error;  // 0 none, -1 a block read failed, -2 the page data ended
};

// 0 at a record or the page end, -1 a failed read, -3 an undefined opcode
// or arguments cut off, -4 an operation that failed or is refused.
INT jnl_Interpret(DrvChannel* channel, DWORD capacity, BYTE* buffer);

INT jnl_Refill(JnlReader* r);
INT jnl_ReadU8(JnlReader* r, BYTE* v);
INT jnl_ReadU16(JnlReader* r, WORD* v);
INT jnl_ReadU24(JnlReader* r, DWORD* v);
INT jnl_ReadGray(JnlReader* r, DWORD* v);
INT jnl_ReadFloat(JnlReader* r, FLOAT* v);
INT jnl_ReadBytes(JnlReader* r, void* destination, DWORD n);
INT jnl_ReadU16Array(JnlReader* r, WORD* destination, DWORD n);
// Bytes taken, or -1.
INT jnl_ReadVarInt(JnlReader* r, LONG* v);
INT jnl_ReadVarInt3(JnlReader* r, LONG v[3]);
