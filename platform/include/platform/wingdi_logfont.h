// Logical font records in their wide (92-byte) and ANSI (60-byte) forms.
#pragma once
#include "platform/wintypes.h"

#define LF_FACESIZE 32

struct LOGFONTW {
  LONG lfHeight;                  // 0: cell (>0) or character (<0) height, logical units
  LONG lfWidth;                   // 4: average width, 0 = from the height
  LONG lfEscapement;              // 8: 0.1 degree
  LONG lfOrientation;             // 12: 0.1 degree
  LONG lfWeight;                  // 16: 0-1000, 400 normal, 700 bold
  BYTE lfItalic;                  // 20: 0 or 1
  BYTE lfUnderline;               // 21: 0 or 1
  BYTE lfStrikeOut;               // 22: 0 or 1
  BYTE lfCharSet;                 // 23: *_CHARSET
  BYTE lfOutPrecision;            // 24: OUT_*
  BYTE lfClipPrecision;           // 25: CLIP_*
  BYTE lfQuality;                 // 26: *_QUALITY
  BYTE lfPitchAndFamily;          // 27: pitch | family
  WCHAR lfFaceName[LF_FACESIZE];  // 28: face name, NUL-terminated
};
static_assert(sizeof(LOGFONTW) == 92);
static_assert(offsetof(LOGFONTW, lfItalic) == 20);
static_assert(offsetof(LOGFONTW, lfFaceName) == 28);

struct LOGFONTA {
  LONG lfHeight;                 // 0: as LOGFONTW
  LONG lfWidth;                  // 4
  LONG lfEscapement;             // 8
  LONG lfOrientation;            // 12
  LONG lfWeight;                 // 16
  BYTE lfItalic;                 // 20
  BYTE lfUnderline;              // 21
  BYTE lfStrikeOut;              // 22
  BYTE lfCharSet;                // 23
  BYTE lfOutPrecision;           // 24
  BYTE lfClipPrecision;          // 25
  BYTE lfQuality;                // 26
  BYTE lfPitchAndFamily;         // 27
  CHAR lfFaceName[LF_FACESIZE];  // 28: face name in the ANSI code page
};
static_assert(sizeof(LOGFONTA) == 60);
static_assert(offsetof(LOGFONTA, lfFaceName) == 28);

using PLOGFONTW = LOGFONTW*;
using PLOGFONTA = LOGFONTA*;
