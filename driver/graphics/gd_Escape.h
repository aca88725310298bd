// DrvEscape's dispatcher and the handlers of the escapes served so far.
#pragma once

#include "driver/graphics/gd_Types.h"

enum : ULONG {
  ESC_QUERYESCSUPPORT = 8,
  ESC_SETCOPYCOUNT = 17,
  ESC_GETTECHNOLOGY = 20,
  ESC_APPDATA = 4216,
  ESC_GETDEVMODE = 20482,
  ESC_SETDEVMODE = 20485,
  ESC_GETFAXMODE = 20489,
  ESC_GETSHEETNUMBER = 20490,
  ESC_SETDOCEVENTMODE = 20512,
  ESC_SETDOCNAME = 20515,
  ESC_SETJOBHEADERS = 20517,
  ESC_GETJOBSTATE = 20522,
  ESC_SETEXTBLOCK = 20524,
  ESC_PUTBLOB = 20525,
  ESC_GETBLOB = 20526,
  ESC_PUTBLOB2 = 20527,
};

// The job-header array of escape 20517 as kept: every slot and offset was
// checked against the block when it came.
struct EscJobHeaders {
  DWORD count;
  DWORD slotSize;
  BYTE* slots;
  DWORD* bktpOffsets;
  DWORD* side2Offsets;
};
static_assert(sizeof(EscJobHeaders) == TAVO_PTR_LAYOUT(32, 20));

// pdev may be anything: it is checked before any escape but the support query.
INT ddi_Escape(void* pdev, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out);
// A checked block of escape 20517 (0), or -1 with nothing kept.
INT esc_CheckJobHeaders(const BYTE* block, ULONG size);
