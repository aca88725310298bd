// The attribute filter: drops attribute requests that would send the value
// last sent, and picks the integer or real form of coordinates.
#include <cmath>
#include <cstring>

#include "driver/graphics/gd_Render.h"
#include "platform/winmem.h"

namespace {

// With comparing off every request is sent, yet the setters still record what they sent, so the
// cache is current when comparing is turned on again.
bool compare(const DrvAttrFilter* f) { return f->cache->compareEnabled != 0; }

// A null rpData marks "no pattern remembered", which makes af_SetRasterPattern send the next one.
void freePattern(DrvAttrCache* a) {
  if (a->rpData != nullptr) GlobalFree(a->rpData);
  a->rpData = nullptr;
  a->rpSize = -1;
}

// Forgets what was sent. -1, 255 and 0xFFFFFFFF are markers that ordinary requests do not equal,
// so the next request goes out. Fields set to 0 instead treat 0 as already in force: after a
// reset, a line width of 0 is dropped while comparing is on.
void resetEntries(DrvAttrCache* a) {
  freePattern(a);
  a->bgValue = a->bgSpace = a->bgFlag = 0;
  a->bgColour = 0;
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

// Tells whether a value can travel in the 16-bit form: 300.0 can, 0.5 and 40000.0 cannot. A NaN
// fails the first comparison and so takes the real form.
bool smallInt(FLOAT v) { return v == std::floor(v) && v >= -32768.0f && v <= 32767.0f; }
bool fits16(LONG v) { return v >= -32768 && v <= 32767; }

}  // namespace

// Returns null when the filter is disabled or memory runs out. The setters answer -1 for a null
// filter, so callers can pass the result on unchecked. The caller releases it with af_Destroy.
DrvAttrFilter* af_Create(DrvPDEV* pdev, INT enable) {
  if (enable == 0 || pdev == nullptr) return nullptr;
  auto* f = static_cast<DrvAttrFilter*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(DrvAttrFilter)));
  if (f == nullptr) return nullptr;
  // The entries start as zero, not with the markers of resetEntries. Until af_ResetCache runs, 0
  // therefore counts as the value last sent.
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
  if (f->cache != nullptr) {
    // The pattern bytes are a separate allocation owned by the cache and must go before the cache
    // that points to them.
    freePattern(f->cache);
    GlobalFree(f->cache);
  }
  GlobalFree(f);
}

void af_SetLayout(DrvAttrFilter* f, INT layoutActive) {
  if (f != nullptr) f->layoutActive = layoutActive;
}

// Returns the previous value, so a caller can switch comparing off for a while and then put the
// old state back.
DWORD af_SetCacheEnabled(DrvAttrFilter* f, DWORD value) {
  if (f == nullptr) return 0;
  const DWORD old = f->cache->compareEnabled;
  f->cache->compareEnabled = value;
  return old;
}

INT af_ResetCache(DrvAttrFilter* f) {
  if (f == nullptr) return -1;
  // The pattern resolutions are forgotten only while layoutActive is exactly 1; with another value
  // they survive the reset.
  if (f->layoutActive == 1) af_ResetPatternResolution(f);
  resetEntries(f->cache);
  return 0;
}

INT af_ResetPatternResolution(DrvAttrFilter* f) {
  if (f == nullptr) return -1;
  f->cache->patternResolution[0] = f->cache->patternResolution[1] = 0;
  return 0;
}

// Records a matrix without sending it, for a caller that knows it is already in force. A later
// af_SetAxis with the same matrix is then dropped.
INT af_NoteAxis(DrvAttrFilter* f, const FLOAT m[6]) {
  if (f == nullptr) return -1;
  std::memcpy(f->cache->axis, m, sizeof f->cache->axis);
  return 0;
}

INT af_GetAxis(DrvAttrFilter* f, FLOAT m[6]) {
  if (f == nullptr) return -1;
  // Gives the matrix last noted or sent, or six zeros after a reset.
  std::memcpy(m, f->cache->axis, sizeof f->cache->axis);
  return 0;
}

INT af_SetAxis(DrvAttrFilter* f, const FLOAT m[6]) {
  if (f == nullptr) return -1;
  // Compares the bytes, not the numbers: 0.0 and -0.0 count as different, which costs no more than
  // a repeated command.
  if (compare(f) && std::memcmp(f->cache->axis, m, sizeof f->cache->axis) == 0) return 0;
  if (cmd_SetAxis(f->channel, m) != 0) return -1;
  // The cache changes only after a successful send. If it changed earlier, a retry after a failure
  // would be dropped as a duplicate. The other setters keep the same order.
  std::memcpy(f->cache->axis, m, sizeof f->cache->axis);
  return 0;
}

INT af_SetLineWidth(DrvAttrFilter* f, FLOAT width) {
  if (f == nullptr) return -1;
  if (compare(f) && f->cache->lineWidth == width) return 0;
  // The step through SHORT keeps negative values in two's complement: -1.0 is sent as 0xFFFF. A
  // width such as 2.5 goes out in real form.
  const INT r = smallInt(width) ? cmd_SetLineWidth(f->channel, static_cast<WORD>(static_cast<SHORT>(width)))
                                : cmd_SetLineWidthR(f->channel, width);
  if (r != 0) return -1;
  f->cache->lineWidth = width;
  return 0;
}

INT af_SetMiterLimit(DrvAttrFilter* f, FLOAT limit) {
  if (f == nullptr) return -1;
  if (compare(f) && f->cache->miterLimit == limit) return 0;
  // The short form here is one signed byte, narrower than for the line width: 10.0 fits, while
  // 10.5 and 200.0 are sent as reals.
  const bool asByte = limit == std::floor(limit) && limit >= -128.0f && limit <= 127.0f;
  const INT r = asByte ? cmd_SetMiterLimit(f->channel, static_cast<BYTE>(static_cast<signed char>(limit)))
                       : cmd_SetMiterLimitR(f->channel, limit);
  if (r != 0) return -1;
  f->cache->miterLimit = limit;
  return 0;
}

// Generates setters that differ only in cache field and command. The comparison uses the whole INT
// although one byte is sent, so 0 and 256 count as different requests.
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
  // After a reset the cached mode is 0, so a request for mode 0 is dropped until another mode has
  // been sent.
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
  // Mode and rop travel in one command, so a change in either one sends both again.
  if (compare(f) && f->cache->ropMode == mode && f->cache->rop == rop) return 0;
  if (cmd_SetRopMode(f->channel, static_cast<BYTE>(mode), rop) != 0) return -1;
  f->cache->ropMode = mode;
  f->cache->rop = rop;
  return 0;
}

INT af_SetSolidColor(DrvAttrFilter* f, BYTE method, BYTE space, const BYTE colour[3]) {
  if (f == nullptr) return -1;
  // A device pixel holds blue first; the colour value is 0x00RRGGBB.
  const DWORD value = space == 3 ? colour[0] * 0x010101u
                                 : (DWORD{colour[2]} << 16) | (DWORD{colour[1]} << 8) | colour[0];
  DrvAttrCache* a = f->cache;
  if (compare(f) && a->solidMethod == method && a->solidSpace == space && a->solidColour == value) return 0;
  if (cmd_SetSolidColor(f->channel, method, space, value) != 0) return -1;
  // The solid colour replaces the raster pattern as the current paint. If the pattern stayed
  // remembered, a later request for the same one would be dropped and the solid colour would stay
  // in force.
  freePattern(a);
  a->solidMethod = method;
  a->solidSpace = space;
  a->solidColour = value;
  return 0;
}

INT af_SetGraphicsMode(DrvAttrFilter* f, INT line, INT fill) {
  if (f == nullptr) return -1;
  if (compare(f) && f->cache->graphicsLine == line && f->cache->graphicsFill == fill) return 0;
  // The command takes fill before line, the reverse of this method's own parameters.
  if (cmd_SetGraphicsMode(f->channel, static_cast<BYTE>(fill), static_cast<BYTE>(line)) != 0) return -1;
  f->cache->graphicsLine = line;
  f->cache->graphicsFill = fill;
  return 0;
}

INT af_SetPatternResolution(DrvAttrFilter* f, INT which, SHORT value) {
  if (f == nullptr) return -1;
  // Binding the entry by reference makes the comparison and the later update use the same slot.
  SHORT& entry = f->cache->patternResolution[which == 1 ? 1 : 0];
  if (compare(f) && entry == value) return 0;
  if (cmd_SetPatternResolution(f->channel, static_cast<BYTE>(which), static_cast<WORD>(value)) != 0) return -1;
  entry = value;
  return 0;
}

INT af_SetRectClip(DrvAttrFilter* f, LONG x0, LONG y0, LONG x1, LONG y1) {
  if (f == nullptr) return -1;
  // One coordinate outside 16 bits moves the whole rectangle to the real form, for example x1 =
  // 40000. Clips are not cached, so each call sends a command.
  if (fits16(x0) && fits16(y0) && fits16(x1) && fits16(y1))
    return cmd_SetRectClip(f->channel, static_cast<SHORT>(x0), static_cast<SHORT>(y0), static_cast<SHORT>(x1),
                           static_cast<SHORT>(y1));
  return cmd_SetRectClipR(f->channel, static_cast<FLOAT>(x0), static_cast<FLOAT>(y0), static_cast<FLOAT>(x1),
                          static_cast<FLOAT>(y1));
}

INT af_InitClip(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_InitClip(f->channel); }

// Takes whole units, whereas af_DrawRect takes sixteenths and divides by 16.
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
  // Packs three values into one byte: patternMode in bits 6 and 7, b in bits 4 and 5, c in the low
  // four. The values 1, 2 and 3 give 64 + 32 + 3 = 99. patternMode and b must stay within 0 to 3
  // and c within 0 to 15, or they spill into each other.
  return cmd_StartJob(f->channel, static_cast<BYTE>(patternMode * 64 + b * 16 + c), smoothing, quality);
}
INT af_EndJob(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_EndJob(f->channel); }
INT af_StartPage(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_StartPage(f->channel); }
INT af_EndPage(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_EndPage(f->channel); }
INT af_ShowPage(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_ShowPage(f->channel); }
INT af_JobHeader(DrvAttrFilter* f, DWORD length, const ZB_JobData* record, INT kind) {
  // The command wants the record before the length, so the two arguments change places.
  return f == nullptr ? -1 : cmd_JobHeader(f->channel, record, length, kind);
}

// An empty list gives TRUE without reading values.
BOOL af_AllSmallIntegers(const FLOAT* values, INT count) {
  for (INT i = 0; i < count; ++i)
    if (!smallInt(values[i])) return FALSE;
  return TRUE;
}

namespace {

// A device pixel (blue first) as the colour value 0x00RRGGBB.
DWORD colourValue(BYTE space, const BYTE c[3]) {
  return space == 3 ? c[0] * 0x010101u : (DWORD{c[2]} << 16) | (DWORD{c[1]} << 8) | c[0];
}

// Coordinates are in sixteenths. A value is on the grid when its low four bits are zero and the
// quotient fits 16 bits: 80 is 5 and passes, 88 is 5.5 and fails. The limits -0x80000 and 0x7FFFF
// correspond to -32768 and 32767 after the shift.
bool onGrid(LONG v) { return (v & 0xF) == 0 && v >= -0x80000 && v <= 0x7FFFF; }

}  // namespace

// Type 6 carries its own dash list; the other types are sent without offset and dashes, and only
// they are compared with the cache.
INT af_SetLineType(DrvAttrFilter* f, BYTE type, FLOAT offset, BYTE count, const FLOAT* dashes) {
  if (f == nullptr) return -1;
  if (type != 6) {
    if (compare(f) && f->cache->lineType == type) return 0;
    if (cmd_SetLineType(f->channel, type, 0, 0, nullptr) != 0) return -1;
    f->cache->lineType = type;
    return 0;
  }
  // One fractional or oversized dash, or such an offset, sends the whole list in real form, since
  // a command has a single number format.
  bool ints = smallInt(offset);
  for (int i = 0; i < count; ++i) ints = ints && smallInt(dashes[i]);
  INT r;
  if (ints) {
    // count is a BYTE, so at most 255 entries are used.
    WORD w[256];
    for (int i = 0; i < count; ++i) w[i] = static_cast<WORD>(static_cast<SHORT>(dashes[i]));
    r = cmd_SetLineType(f->channel, 6, static_cast<WORD>(static_cast<SHORT>(offset)), count, w);
  } else {
    r = cmd_SetLineTypeR(f->channel, 6, offset, count, dashes);
  }
  if (r != 0) return -1;
  // The marker also makes the next plain type go out, which is needed to end the dashes.
  f->cache->lineType = 255;  // a dashed style is sent every time
  return 0;
}

// Converts to floats so that af_SetLineType alone decides on the number format; whole dashes
// within 16 bits end up as integers again. The list is read for other types too, so dashes must
// hold count entries whatever the type.
INT af_SetLineTypeInt(DrvAttrFilter* f, BYTE type, LONG offset, BYTE count, const LONG* dashes) {
  FLOAT fl[256];
  for (int i = 0; i < count; ++i) fl[i] = static_cast<FLOAT>(dashes[i]);
  return af_SetLineType(f, type, static_cast<FLOAT>(offset), count, fl);
}

INT af_SetBackground(DrvAttrFilter* f, BYTE value, BYTE space, BYTE transparencyFlag, const BYTE colour[3]) {
  if (f == nullptr) return -1;
  DrvAttrCache* a = f->cache;
  const DWORD v = colourValue(space, colour);
  // All four parts must match, because they are sent in one command. The remembered solid colour
  // and raster pattern are not affected by a background change.
  if (compare(f) && a->bgValue == value && a->bgSpace == space && a->bgFlag == transparencyFlag && a->bgColour == v)
    return 0;
  if (cmd_SetBackground(f->channel, value, space, transparencyFlag, v) != 0) return -1;
  a->bgValue = value, a->bgSpace = space, a->bgFlag = transparencyFlag, a->bgColour = v;
  return 0;
}

// Not compared with the cache, so each call sends a command. Only the origin decides between the
// integer and the real form.
INT af_SetHatchPattern(DrvAttrFilter* f, LONG x, LONG y, BYTE method, BYTE space, BYTE packed, const BYTE colour[3]) {
  if (f == nullptr) return -1;
  const DWORD v = colourValue(space, colour);
  const INT r = fits16(x) && fits16(y)
                    ? cmd_SetHatchPattern(f->channel, static_cast<SHORT>(x), static_cast<SHORT>(y), method, space, v,
                                          packed)
                    : cmd_SetHatchPatternR(f->channel, static_cast<FLOAT>(x), static_cast<FLOAT>(y), method, space,
                                           v, packed);
  if (r != 0) return -1;
  // The hatch is now the current paint, so both the remembered raster pattern and the solid colour
  // are forgotten. Without this, returning to the earlier colour would look like a repeat and be
  // dropped.
  freePattern(f->cache);
  f->cache->solidColour = 0xFFFFFFFFu;
  return 0;
}

// Follows af_SetHatchPattern in choosing the number format and forgetting the earlier paint, but
// also passes a bitmap. The rows are handed on and not kept, so repeated masks are sent again.
INT af_SetMaskPattern(DrvAttrFilter* f, LONG x, LONG y, BYTE method, BYTE space, const BYTE colour[3], WORD width,
                      WORD height, const BYTE* rows) {
  if (f == nullptr) return -1;
  const DWORD v = colourValue(space, colour);
  const INT r = fits16(x) && fits16(y)
                    ? cmd_SetMaskPattern(f->channel, static_cast<SHORT>(x), static_cast<SHORT>(y), method, space, v,
                                         width, height, rows)
                    : cmd_SetMaskPatternR(f->channel, static_cast<FLOAT>(x), static_cast<FLOAT>(y), method, space, v,
                                          width, height, rows);
  if (r != 0) return -1;
  freePattern(f->cache);
  f->cache->solidColour = 0xFFFFFFFFu;
  return 0;
}

INT af_SetDitherPattern(DrvAttrFilter* f, BYTE method, DWORD colour) {
  const BYTE fg[3] = {static_cast<BYTE>(colour >> 16), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour)};
  const BYTE swapped[3] = {fg[2], fg[1], fg[0]};
  // The background goes first; if it cannot be set, the mask is not sent.
  if (af_SetBackground(f, method, 4, 2, swapped) != 0) return -1;
  static constexpr BYTE kRows[8] = {0xBB, 0xBB, 0xEE, 0xEE, 0xBB, 0xBB, 0xEE, 0xEE};
  return af_SetMaskPattern(f, 0, 0, method, 4, fg, 8, 8, kRows);
}

// Drops a repeat only when position, method, space, depth, width, height, order, size and all the
// data bytes match the remembered pattern. A pattern has no real form here, so an origin outside
// 16 bits answers -1.
INT af_SetRasterPattern(DrvAttrFilter* f, LONG x, LONG y, BYTE method, BYTE space, BYTE depth, SHORT width,
                        SHORT height, BYTE order, LONG size, const BYTE* data) {
  if (f == nullptr || size < 0 || (size > 0 && data == nullptr)) return -1;
  DrvAttrCache* a = f->cache;
  if (compare(f) && a->rpData != nullptr && a->rpX == x && a->rpY == y && a->rpMethod == method &&
      a->rpSpace == space && a->rpDepth == depth && a->rpWidth == width && a->rpHeight == height &&
      a->rpOrder == order && a->rpSize == size && std::memcmp(a->rpData, data, static_cast<size_t>(size)) == 0)
    return 0;
  if (!fits16(x) || !fits16(y)) return -1;
  if (cmd_SetRasterPattern(f->channel, static_cast<SHORT>(x), static_cast<SHORT>(y), method, space, depth,
                           static_cast<WORD>(width), static_cast<WORD>(height), order, static_cast<DWORD>(size),
                           data) != 0)
    return -1;
  freePattern(a);
  // Keeps its own copy, so later comparisons do not depend on the caller's buffer. At least one
  // byte is allocated, which gives an empty pattern a pointer to be remembered by.
  a->rpData = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size > 0 ? static_cast<SIZE_T>(size) : 1));
  // Without memory for the copy the call still succeeds, since the pattern was sent; it is just
  // not remembered and goes out again next time.
  if (a->rpData != nullptr) {
    if (size > 0) std::memcpy(a->rpData, data, static_cast<size_t>(size));
    a->rpX = x, a->rpY = y, a->rpMethod = method, a->rpSpace = space, a->rpDepth = depth;
    a->rpWidth = width, a->rpHeight = height, a->rpOrder = order, a->rpSize = size;
  }
  a->solidColour = 0xFFFFFFFFu;
  return 0;
}

INT af_ClipPath(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_ClipPath(f->channel); }
INT af_InitPath(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_InitPath(f->channel); }
INT af_ClosePath(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_ClosePath(f->channel); }
INT af_DrawPath(DrvAttrFilter* f) { return f == nullptr ? -1 : cmd_DrawPath(f->channel); }

// With count 0 the answer is TRUE and points is not read, which lets af_AddLinePath pass a null
// list.
BOOL af_AllOnGrid(const POINTL* points, INT count) {
  for (INT i = 0; i < count; ++i)
    if (!onGrid(points[i].x) || !onGrid(points[i].y)) return FALSE;
  return TRUE;
}

INT af_MovePoint(DrvAttrFilter* f, const POINTL* p) {
  if (f == nullptr || p == nullptr) return -1;
  // (80, 32) is sent as the integers (5, 2), while (88, 32) becomes the reals (5.5, 2.0).
  if (af_AllOnGrid(p, 1))
    return cmd_MovePoint(f->channel, static_cast<SHORT>(p->x >> 4), static_cast<SHORT>(p->y >> 4));
  return cmd_MovePointR(f->channel, p->x / 16.0f, p->y / 16.0f);
}

INT af_AddLinePath(DrvAttrFilter* f, WORD count, const POINTL* points) {
  if (f == nullptr || (count > 0 && points == nullptr)) return -1;
  // One point off the grid turns the whole list into reals.
  if (af_AllOnGrid(points, count)) {
    // Two SHORTs take 4 bytes per point; the extra 4 keep the size above zero when count is 0.
    auto* s = static_cast<SHORT*>(GlobalAlloc(GMEM_FIXED, SIZE_T{count} * 4 + 4));
    if (s == nullptr) return -1;
    for (int i = 0; i < count; ++i) s[2 * i] = static_cast<SHORT>(points[i].x >> 4), s[2 * i + 1] = static_cast<SHORT>(points[i].y >> 4);
    const INT r = cmd_AddLinePath(f->channel, count, s);
    GlobalFree(s);
    return r;
  }
  // Two floats take 8 bytes per point, again with room for one more pair.
  auto* fl = static_cast<FLOAT*>(GlobalAlloc(GMEM_FIXED, SIZE_T{count} * 8 + 8));
  if (fl == nullptr) return -1;
  for (int i = 0; i < count; ++i) fl[2 * i] = points[i].x / 16.0f, fl[2 * i + 1] = points[i].y / 16.0f;
  const INT r = cmd_AddLinePathR(f->channel, count, fl);
  GlobalFree(fl);
  return r;
}

// count is the number of curves, not points: each has three points, so two curves read 6 points
// and need 2 * 24 = 48 bytes. Curves go out in real form even when they lie on the grid.
INT af_AddBezierPath(DrvAttrFilter* f, WORD count, const POINTL* points) {
  if (f == nullptr) return -1;
  if (count == 0) return 0;
  if (points == nullptr) return -1;
  auto* fl = static_cast<FLOAT*>(GlobalAlloc(GMEM_FIXED, SIZE_T{count} * 24));
  if (fl == nullptr) return -1;
  for (int i = 0; i < 3 * count; ++i) fl[2 * i] = points[i].x / 16.0f, fl[2 * i + 1] = points[i].y / 16.0f;
  const INT r = cmd_AddBezierPath(f->channel, count, fl);
  GlobalFree(fl);
  return r;
}

INT af_DrawRect(DrvAttrFilter* f, LONG x0, LONG y0, LONG x1, LONG y1) {
  if (f == nullptr) return -1;
  const POINTL p[2] = {{x0, y0}, {x1, y1}};
  if (af_AllOnGrid(p, 2))
    return cmd_DrawRect(f->channel, static_cast<SHORT>(x0 / 16), static_cast<SHORT>(y0 / 16),
                        static_cast<SHORT>(x1 / 16), static_cast<SHORT>(y1 / 16));
  return cmd_DrawRectR(f->channel, x0 / 16.0f, y0 / 16.0f, x1 / 16.0f, y1 / 16.0f);
}

INT af_DrawEllipseArc(DrvAttrFilter* f, const FLOAT v[6]) { return f == nullptr ? -1 : cmd_DrawEllipseArc(f->channel, v); }
INT af_DrawImage(DrvAttrFilter* f, const DrvImageHeader* h) { return f == nullptr ? -1 : cmd_DrawImage(f->channel, h); }
INT af_DrawImageMask(DrvAttrFilter* f, const DrvMaskHeader* h) {
  return f == nullptr ? -1 : cmd_DrawImageMask(f->channel, h);
}
INT af_ImageData(DrvAttrFilter* f, const BYTE* bytes, DWORD length) {
  return f == nullptr ? -1 : cmd_ImageData(f->channel, bytes, length);
}
// The position is passed on as it stands, without the division by 16 that the path methods apply.
INT af_DrawDataFont(DrvAttrFilter* f, const POINTL* position, const BYTE* glyph) {
  if (f == nullptr || position == nullptr) return -1;
  return cmd_DrawDataFont(f->channel, static_cast<FLOAT>(position->x), static_cast<FLOAT>(position->y), 0, glyph);
}
INT af_Comment(DrvAttrFilter* f, DWORD length, const char*) { return f == nullptr || length > 255 ? -1 : 0; }

// Length of the vector (a, b), rounded up to a whole number. The loop finds the smallest r with r
// * r >= a * a + b * b: for 3 and 4 it starts at 4 and stops at 5; for 1 and 1 it gives 2.
LONG af_Hypot(LONG a, LONG b) {
  // Widens before negating, because the smallest LONG has no positive counterpart in 32 bits.
  LONGLONG x = a < 0 ? -LONGLONG{a} : a, y = b < 0 ? -LONGLONG{b} : b;
  if (x == 0) return static_cast<LONG>(y);
  if (y == 0) return static_cast<LONG>(x);
  const LONGLONG big = x > y ? x : y, small = x > y ? y : x;
  // The result is at least the longer side, so counting up starts there and takes fewer steps than
  // the shorter side is long, plus one.
  LONGLONG r = big;
  while (r * r - big * big < small * small) ++r;
  return static_cast<LONG>(r);
}
