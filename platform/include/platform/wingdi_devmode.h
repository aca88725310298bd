// The public device-mode record that applications, the spooler and drivers
// exchange: DEVMODEW in its 220-byte form (dmSize 220) with the standard field
// offsets, and the dmFields bits that say which members are set.
#pragma once
#include "platform/wintypes.h"

#define CCHDEVICENAME 32
#define CCHFORMNAME 32
#define DM_SPECVERSION 0x0401

// dmFields bits.
#define DM_ORIENTATION 0x00000001L
#define DM_PAPERSIZE 0x00000002L
#define DM_PAPERLENGTH 0x00000004L
#define DM_PAPERWIDTH 0x00000008L
#define DM_SCALE 0x00000010L
#define DM_POSITION 0x00000020L
#define DM_NUP 0x00000040L
#define DM_DISPLAYORIENTATION 0x00000080L
#define DM_COPIES 0x00000100L
#define DM_DEFAULTSOURCE 0x00000200L
#define DM_PRINTQUALITY 0x00000400L
#define DM_COLOR 0x00000800L
#define DM_DUPLEX 0x00001000L
#define DM_YRESOLUTION 0x00002000L
#define DM_TTOPTION 0x00004000L
#define DM_COLLATE 0x00008000L
#define DM_FORMNAME 0x00010000L
#define DM_LOGPIXELS 0x00020000L
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFLAGS 0x00200000L
#define DM_DISPLAYFREQUENCY 0x00400000L
#define DM_ICMMETHOD 0x00800000L
#define DM_ICMINTENT 0x01000000L
#define DM_MEDIATYPE 0x02000000L
#define DM_DITHERTYPE 0x04000000L
#define DM_PANNINGWIDTH 0x08000000L
#define DM_PANNINGHEIGHT 0x10000000L
#define DM_DISPLAYFIXEDOUTPUT 0x20000000L

#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2
#define DMDUP_SIMPLEX 1
#define DMDUP_VERTICAL 2
#define DMDUP_HORIZONTAL 3

struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];  // 0: device (printer) name, NUL-terminated
  WORD dmSpecVersion;                 // 64: DM_SPECVERSION
  WORD dmDriverVersion;               // 66: driver's own format version
  WORD dmSize;                        // 68: bytes of this public part (220)
  WORD dmDriverExtra;                 // 70: bytes of private data that follow it
  DWORD dmFields;                     // 72: DM_* bits of the members in use
  union {
    struct {
      SHORT dmOrientation;    // 76: DMORIENT_*
      SHORT dmPaperSize;      // 78: DMPAPER_* code, 0 = use length and width
      SHORT dmPaperLength;    // 80: 0.1 mm
      SHORT dmPaperWidth;     // 82: 0.1 mm
      SHORT dmScale;          // 84: percent
      SHORT dmCopies;         // 86: copies
      SHORT dmDefaultSource;  // 88: DMBIN_* code
      SHORT dmPrintQuality;   // 90: dpi (x) or a negative DMRES_* code
    };
    struct {
      POINTL dmPosition;             // 76: display position
      DWORD dmDisplayOrientation;    // 84: display only
      DWORD dmDisplayFixedOutput;    // 88: display only
    };
  };
  SHORT dmColor;                 // 92: DMCOLOR_*
  SHORT dmDuplex;                // 94: DMDUP_*
  SHORT dmYResolution;           // 96: dpi (y)
  SHORT dmTTOption;              // 98: DMTT_* TrueType handling
  SHORT dmCollate;               // 100: 0 or 1
  WCHAR dmFormName[CCHFORMNAME]; // 102: form name, NUL-terminated
  WORD dmLogPixels;              // 166: display only
  DWORD dmBitsPerPel;            // 168: display only
  DWORD dmPelsWidth;             // 172: display only
  DWORD dmPelsHeight;            // 176: display only
  union {
    DWORD dmDisplayFlags;        // 180: display only
    DWORD dmNup;                 // 180: DMNUP_*
  };
  DWORD dmDisplayFrequency;      // 184: display only
  DWORD dmICMMethod;             // 188: DMICMMETHOD_*
  DWORD dmICMIntent;             // 192: DMICM_*
  DWORD dmMediaType;             // 196: DMMEDIA_*
  DWORD dmDitherType;            // 200: DMDITHER_*
  DWORD dmReserved1;             // 204: 0
  DWORD dmReserved2;             // 208: 0
  DWORD dmPanningWidth;          // 212: 0
  DWORD dmPanningHeight;         // 216: 0
};
static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmSpecVersion) == 64);
static_assert(offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76);
static_assert(offsetof(DEVMODEW, dmPrintQuality) == 90);
static_assert(offsetof(DEVMODEW, dmColor) == 92);
static_assert(offsetof(DEVMODEW, dmYResolution) == 96);
static_assert(offsetof(DEVMODEW, dmCollate) == 100);
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmLogPixels) == 166);
static_assert(offsetof(DEVMODEW, dmBitsPerPel) == 168);
static_assert(offsetof(DEVMODEW, dmNup) == 180);
static_assert(offsetof(DEVMODEW, dmICMMethod) == 188);
static_assert(offsetof(DEVMODEW, dmDitherType) == 200);
static_assert(offsetof(DEVMODEW, dmPanningHeight) == 216);
using PDEVMODEW = DEVMODEW*;
using LPDEVMODEW = DEVMODEW*;
