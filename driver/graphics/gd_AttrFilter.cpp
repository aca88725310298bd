// The attribute filter: drops attribute requests that would send the value
// last sent, and picks the integer or real form of coordinates.
#include <cmath>
#include <cstring>

#include "driver/graphics/gd_Render.h"
#include "platform/winmem.h"

namespace {

bool compare(const DrvAttrFilter* f) { return f->cache->compareEnabled != 0; }

void resetEntries(DrvAttrCache* a) {
  std::memset(a->axis, 0, sizeof a->axis);
  a->lineWidth = 0.0f;
  a->lineJoin = -1;
  a->lineCap = -1;
  a->miterLimit = -1.0f;
  a->adjustStroke = -1;
  a->fillMode = 0;
  a->drawMode = 0;
  a->ropMode = 0;
  a->solidMethod = 0;
  a->solidSpace = 0;
  a->solidColour = 0xFFFFFFFFu;
  a->lineType = 255;
  a->graphicsLine = -1;
  a->graphicsFill = -1;
}

bool smallInt(FLOAT v) { return v == std::floor(v) && v >= -32768.0f && v <= 32767.0f; }
bool fits16(LONG v) { return v >= -32768 && v <= 32767; }

}  // namespace

DrvAttrFilter* af_Create(DrvPDEV* pdev, INT enable) {
  if (enable == 0 || pdev == nullptr) return nullptr;
  auto* f = static_cast<DrvAttrFilter*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(DrvAttrFilter)));
  if (f == nullptr) return nullptr;
  f->cache = static_cast<DrvAttrCache*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(DrvAttrCache)));
  if (f->cache == nullptr) {
    GlobalFree(f);
    return nullptr;
  }
  f->cache->compareEnabled = 1;
  f->layoutActive = 1;
  f->channel = pdev->channel;
  return f;
}

void af_Destroy(DrvAttrFilter* f) {
  if (f == nullptr) return;
  if (f->cache != nullptr) GlobalFree(f->cache);
  GlobalFree(f);
}

void af_SetLayout(DrvAttrFilter* f, INT layoutActive) {
  if (f != nullptr) f->layoutActive = layoutActive;
}

DWORD af_SetCacheEnabled(DrvAttrFilter* f, DWORD value) {
  if (f == nullptr) return 0;
  const DWORD old = f->cache->compareEnabled;
  f->cache->compareEnabled = value;
  return old;
}

INT af_ResetCache(DrvAttrFilter* f) {
  if (f == nullptr) return -1;
  if (f->layoutActive == 1) af_ResetPatternResolution(f);
  resetEntries(f->cache);
  return 0;
}

INT af_ResetPatternResolution(DrvAttrFilter* f) {
  if (f == nullptr) return -1;
  f->cache->patternResolution[0] = f->cache->patternResolution[1] = 0;
  return 0;
}

INT af_NoteAxis(DrvAttrFilter* f, const FLOAT m[6]) {
  if (f == nullptr) return -1;
  std::memcpy(f->cache->axis, m, sizeof f->cache->axis);
  return 0;
}

INT af_GetAxis(DrvAttrFilter* f, FLOAT m[6]) {
  if (f == nullptr) return -1;
  std::memcpy(m, f->cache->axis, sizeof f->cache->axis);
  return 0;
}

INT af_SetAxis(DrvAttrFilter* f, const FLOAT m[6]) {
  if (f == nullptr) return -1;
  if (compare(f) && std::memcmp(f->cache->axis, m, sizeof f->cache->axis) == 0) return 0;
  if (cmd_SetAxis(f->channel, m) != 0) return -1;
  std::memcpy(f->cache->axis, m, sizeof f->cache->axis);
  return 0;
}

INT af_SetLineWidth(DrvAttrFilter* f, FLOAT width) {
  if (f == nullptr) return -1;
  if (compare(f) && f->cache->lineWidth == width) return 0;
  const INT r = smallInt(width) ? cmd_SetLineWidth(f->channel, static_cast<WORD>(static_cast<SHORT>(width)))
                                : cmd_SetLineWidthR(f->channel, width);
  if (r != 0) return -1;
  f->cache->lineWidth = width;
  return 0;
}

INT af_SetMiterLimit(DrvAttrFilter* f, FLOAT limit) {
  if (f == nullptr) return -1;
  if (compare(f) && f->cache->miterLimit == limit) return 0;
  const bool asByte = limit == std::floor(limit) && limit >= -128.0f && limit <= 127.0f;
  const INT r = asByte ? cmd_SetMiterLimit(f->channel, static_cast<BYTE>(static_cast<signed char>(limit)))
                       : cmd_SetMiterLimitR(f->channel, limit);
  if (r != 0) return -1;
  f->cache->miterLimit = limit;
  return 0;
}

#define AF_INT_ENTRY(fn, field, writer)                                     \
  INT fn(DrvAttrFilter* f, INT value) {                                     \
    if (f == nullptr) return -1;                                            \
    if (compare(f) && f->cache->field == value) return 0;                   \
    if (writer(f->channel, static_cast<BYTE>(value)) != 0) return -1;       \
    f->cache->field = value;                                                \
    return 0;                                                               \
  }
AF_INT_ENTRY(af_SetLineCap, lineCap, cmd_SetLineCap)
AF_INT_ENTRY(af_SetLineJoin, lineJoin, cmd_SetLineJoin)
AF_INT_ENTRY(af_AdjustStroke, adjustStroke, cmd_AdjustStroke)
#undef AF_INT_ENTRY

INT af_SetFillMode(DrvAttrFilter* f, SHORT mode) {
  if (f == nullptr) return -1;
  if (compare(f) && f->cache->fillMode == mode) return 0;
  if (cmd_SetFillMode(f->channel, static_cast<BYTE>(mode)) != 0) return -1;
  f->cache->fillMode = mode;
  return 0;
}

INT af_SetDrawMode(DrvAttrFilter* f, SHORT method) {
  if (f == nullptr) return -1;
  if (compare(f) && f->cache->drawMode == method) return 0;
  if (cmd_SetDrawMode(f->channel, static_cast<BYTE>(method)) != 0) return -1;
  f->cache->drawMode = method;
  return 0;
}

INT af_SetRopMode(DrvAttrFilter* f, SHORT mode, DWORD rop) {
  if (f == nullptr) return -1;
  if (compare(f) && f->cache->ropMode == mode && f->cache->rop == rop) return 0;
  if (cmd_SetRopMode(f->channel, static_cast<BYTE>(mode), rop) != 0) return -1;
  f->cache->ropMode = mode;
  f->cache->rop = rop;
  return 0;
}

INT af_SetSolidColor(DrvAttrFilter* f, BYTE method, BYTE space, const BYTE colour[3]) {
  if (f == nullptr) return -1;
  const DWORD value = space == 3 ? colour[0] * 0x010101u
                                 : (DWORD{colour[0]} << 16) | (DWORD{colour[1]} << 8) | colour[2];
  DrvAttrCache* a = f->cache;
  if (compare(f) && a->solidMethod == method && a->solidSpace == space && a->solidColour == value) return 0;
  if (cmd_SetSolidColor(f->channel, method, space, value) != 0) return -1;
  a->solidMethod = method;
  a->solidSpace = space;
  a->solidColour = value;
  return 0;
}

INT af_SetGraphicsMode(DrvAttrFilter* f, INT line, INT fill) {
  if (f == nullptr) return -1;
  if (compare(f) && f->cache->graphicsLine == line && f->cache->graphicsFill == fill) return 0;
  if (cmd_SetGraphicsMode(f->channel, static_cast<BYTE>(fill), static_cast<BYTE>(line)) != 0) return -1;
  f->cache->graphicsLine = line;
  f->cache->graphicsFill = fill;
  return 0;
}

INT af_SetPatternResolution(DrvAttrFilter* f, INT which, SHORT value) {
  if (f == nullptr) return -1;
  SHORT& entry = f->cache->patternResolution[which == 1 ? 1 : 0];
  if (compare(f) && entry == value) return 0;
  if (cmd_SetPatternResolution(f->channel, static_cast<BYTE>(which), static_cast<WORD>(value)) != 0) return -1;
  entry = value;
  return 0;
}

INT af_SetRectClip(DrvAttrFilter* f, LONG x0, LONG y0, LONG x1, LONG y1) {
  if (f == nullptr) return -1;
  if (fits16(x0) && fits16(y0) && fits16(x1) && fits16(y1))
    return cmd_SetRectClip(f->channel, static_cast<SHORT>(x0), static_cast<SHORT>(y0), static_cast<SHORT>(x1),
                           static_cast<SHORT>(y1));
  return cmd_SetRectClipR(f->channel, static_cast<FLOAT>(x0), static_cast<FLOAT>(y0), static_cast<FLOAT>(x1),
                          static_cast<FLOAT>(y1));
}

INT af_InitClip(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_InitClip(f->channel); }

INT af_DrawRectInt(DrvAttrFilter* f, LONG x0, LONG y0, LONG x1, LONG y1) {
  if (f == nullptr) return -1;
  if (fits16(x0) && fits16(y0) && fits16(x1) && fits16(y1))
    return cmd_DrawRect(f->channel, static_cast<SHORT>(x0), static_cast<SHORT>(y0), static_cast<SHORT>(x1),
                        static_cast<SHORT>(y1));
  return cmd_DrawRectR(f->channel, static_cast<FLOAT>(x0), static_cast<FLOAT>(y0), static_cast<FLOAT>(x1),
                       static_cast<FLOAT>(y1));
}

INT af_StartJob(DrvAttrFilter* f, BYTE patternMode, BYTE b, BYTE c, WORD smoothing, WORD quality) {
  if (f == nullptr) return -1;
  return cmd_StartJob(f->channel, static_cast<BYTE>(patternMode * 64 + b * 16 + c), smoothing, quality);
}
INT af_EndJob(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_EndJob(f->channel); }
INT af_StartPage(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_StartPage(f->channel); }
INT af_EndPage(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_EndPage(f->channel); }
INT af_ShowPage(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_ShowPage(f->channel); }
INT af_JobHeader(DrvAttrFilter* f, DWORD length, const ZB_JobData* record, INT kind) {
  return f == nullptr ? -1 : cmd_JobHeader(f->channel, record, length, kind);
}

BOOL af_AllSmallIntegers(const FLOAT* values, INT count) {
  for (INT i = 0; i < count; ++i)
    if (!smallInt(values[i])) return FALSE;
  return TRUE;
}
