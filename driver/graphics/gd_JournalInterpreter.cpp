// The journal interpreter. Replayed operations go to the rendering library
// itself, never through the writers (which would record them again) nor
// through the attribute filter.
#include "driver/graphics/gd_JournalInterpreter.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"

// ---- Primitive readers -------------------------------------------------------------

INT jnl_Refill(JnlReader* r) {
  DrvChannel* c = r->channel;
  // The new block starts at the first byte not yet consumed.
  const DWORD unread = r->size > r->position ? r->size - r->position : 0;
  // Stepping the channel back makes it deliver the unread tail again at the front of the new
  // block. With size 100, position 98 and a request for 4 bytes, the cursor goes back 2 and those
  // two bytes come first in the next block.
  c->cursor.position -= unread;
  const INT n = chn_ReadBlock(c, r->capacity, r->data);
  if (n > 0) {
    r->size = static_cast<DWORD>(n);
    r->position = 0;
    return n;
  }
  // A failed refill leaves an empty block, so the readers' size - position stays 0. The error
  // tells the end of the data (-2) from a failed read (-1), and jnl_Interpret chooses its result
  // by that difference.
  r->size = 0;
  r->position = 0;
  r->error = n == 0 ? -2 : -1;
  return -1;
}

namespace {

// k bytes in the block, refilling once; null when the data end first.
const BYTE* take(JnlReader* r, DWORD k) {
  // The subtraction is unsigned and relies on position never passing size. k must also fit the
  // block's capacity, because one refill brings at most that many bytes.
  if (r->size - r->position < k) {
    if (jnl_Refill(r) < 0) return nullptr;
    // After a refill position is 0, so size alone says how much there is. A short block is
    // possible even though the refill succeeded.
    if (r->size < k) {
      // The command ran into a record or the page end.
      r->position = r->size;
      // An error already recorded is kept.
      if (r->error == 0) r->error = -2;
      return nullptr;
    }
  }
  // The pointer leads into the block itself and holds only until the next refill, so callers
  // decode the bytes at once.
  const BYTE* p = r->data + r->position;
  r->position += k;
  return p;
}

}  // namespace

// Like the other fixed-size readers, returns 0 or -1 and leaves *v untouched on failure; the cause
// stands in the reader's error.
INT jnl_ReadU8(JnlReader* r, BYTE* v) {
  const BYTE* p = take(r, 1);
  if (p == nullptr) return -1;
  *v = p[0];
  return 0;
}

// Numbers are stored high byte first: the bytes 12 34 (hex) give 0x1234, whatever the machine's
// own order.
INT jnl_ReadU16(JnlReader* r, WORD* v) {
  const BYTE* p = take(r, 2);
  if (p == nullptr) return -1;
  *v = static_cast<WORD>(p[0] << 8 | p[1]);
  return 0;
}

INT jnl_ReadU24(JnlReader* r, DWORD* v) {
  const BYTE* p = take(r, 3);
  if (p == nullptr) return -1;
  *v = DWORD{p[0]} << 16 | DWORD{p[1]} << 8 | p[2];
  return 0;
}

// Spreads one gray byte over three equal components, so gray has the same form as a 24-bit colour:
// 0x80 becomes 0x808080.
INT jnl_ReadGray(JnlReader* r, DWORD* v) {
  BYTE g;
  if (jnl_ReadU8(r, &g) != 0) return -1;
  *v = g * 0x010101u;
  return 0;
}

namespace {

INT readU32(JnlReader* r, DWORD* v) {
  const BYTE* p = take(r, 4);
  if (p == nullptr) return -1;
  *v = DWORD{p[0]} << 24 | DWORD{p[1]} << 16 | DWORD{p[2]} << 8 | p[3];
  return 0;
}

}  // namespace

// The four bytes are first put together as a number, high byte first, and then the bit pattern is
// copied: 3F 80 00 00 gives 1.0. A cast of the value would convert it instead of keeping its bits.
INT jnl_ReadFloat(JnlReader* r, FLOAT* v) {
  DWORD bits;
  if (readU32(r, &bits) != 0) return -1;
  std::memcpy(v, &bits, 4);
  return 0;
}

// Empties the block first and then reads from the channel past it, so n may be far larger than the
// capacity. With 10 bytes held, a capacity of 8 and n = 25, it copies 10 and then asks for 8 and
// 7. On failure the destination may be partly filled.
INT jnl_ReadBytes(JnlReader* r, void* destination, DWORD n) {
  BYTE* out = static_cast<BYTE*>(destination);
  const DWORD held = r->size - r->position;
  const DWORD first = held < n ? held : n;
  std::memcpy(out, r->data + r->position, first);
  r->position += first;
  DWORD done = first;
  if (done == n) return 0;
  // The rest straight into the destination, a block's capacity at a time.
  r->size = r->position = 0;
  // The channel may return fewer bytes than asked for, so the loop counts what arrived and not
  // what was wanted.
  while (done < n) {
    const DWORD want = n - done < r->capacity ? n - done : r->capacity;
    const INT got = chn_ReadBlock(r->channel, want, out + done);
    if (got <= 0) {
      r->error = got == 0 ? -2 : -1;
      return -1;
    }
    done += static_cast<DWORD>(got);
  }
  return 0;
}

// Goes element by element because each word needs its byte order converted; a plain byte copy
// would not do that.
INT jnl_ReadU16Array(JnlReader* r, WORD* destination, DWORD n) {
  for (DWORD i = 0; i < n; ++i)
    if (jnl_ReadU16(r, &destination[i]) != 0) return -1;
  return 0;
}

// In the first byte 0x80 says that more bytes follow, 0x40 is the sign, and six bits are value;
// later bytes add seven bits each, highest first. C1 05 gives 1 << 7 | 5 = 133, negated to -133.
// Returns the number of bytes taken, here 2.
INT jnl_ReadVarInt(JnlReader* r, LONG* v) {
  BYTE b;
  if (jnl_ReadU8(r, &b) != 0) return -1;
  const bool negative = (b & 0x40) != 0;
  LONGLONG value = b & 0x3F;
  INT taken = 1;
  while ((b & 0x80) != 0) {
    if (jnl_ReadU8(r, &b) != 0) return -1;
    value = value << 7 | (b & 0x7F);
    // The limit lets 2^31 itself through, since its negative still fits a LONG, and stops the
    // value long before the 64-bit shift could overflow. This failure leaves the reader's error as
    // it was, which sets corrupt data apart from data that end.
    if (value > 0x80000000LL) return -1;  // more than 32 bits: corrupt data
    ++taken;
  }
  if (negative) value = -value;
  // Only a positive 2^31 can be caught here.
  if (value > 0x7FFFFFFFLL) return -1;
  *v = static_cast<LONG>(value);
  return taken;
}

// Returns the bytes taken by all three numbers together. When a later one fails, the earlier
// elements have already been overwritten.
INT jnl_ReadVarInt3(JnlReader* r, LONG v[3]) {
  INT total = 0;
  for (int i = 0; i < 3; ++i) {
    const INT n = jnl_ReadVarInt(r, &v[i]);
    if (n < 0) return -1;
    total += n;
  }
  return total;
}

// ---- Handlers -------------------------------------------------------------------------

namespace {

using Fns = decltype(DcmpProcTable{}.fn);

// What the handlers of one run share. The procedure table is held by reference, so it has to
// outlive the run.
struct Replay {
  DrvChannel* c;
  JnlReader* r;
  const Fns& f;
  ZB_Handle* h;
};

// Reads failed: -1; the call failed: -1 with the reader's error still 0.
constexpr INT kFail = -1;

// Only -1 counts as a failure and every other result becomes 0. A library result of -2 therefore
// cannot reach the main loop, which would take it for an unknown operation.
INT call(int32_t result) { return result == -1 ? kFail : 0; }

// A stored coordinate as the integer the library takes: values beyond the
// type's range stand at its ends and NaN at 0, since a plain conversion of
// those is undefined.
template <typename T>
T whole(FLOAT v) {
  // NaN has to be caught first: it compares false with both limits and would fall through to the
  // cast.
  if (std::isnan(v)) return 0;
  if (v <= static_cast<FLOAT>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  // int32's maximum as a float rounds up to 2^31, which does not fit.
  if (v >= static_cast<FLOAT>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  // The cast cuts towards zero, so 2.9 gives 2 and -2.9 gives -2.
  return static_cast<T>(v);
}

// Whether the stretch still holds n bytes (in the block and after it up to
// the next record). A size the stretch cannot hold is cut-off data: it is
// refused before anything of that size is taken.
bool holds(JnlReader* r, ULONGLONG n) {
  const JnlCursor& k = r->channel->cursor;
  // A stop that is not positive, or not ahead of the cursor, adds nothing, and then only the bytes
  // in the block count. With 10 unread, the cursor at 500 and the stop at 520, at most 30 bytes
  // can follow, and n = 31 is refused.
  const ULONGLONG after = k.nextStop > 0 && static_cast<DWORD>(k.nextStop) > k.position
                              ? static_cast<DWORD>(k.nextStop) - k.position
                              : 0;
  if (ULONGLONG{r->size - r->position} + after >= n) return true;
  // The rest of the block is dropped so that nothing after the bad size is read as operands.
  r->position = r->size;
  if (r->error == 0) r->error = -2;
  return false;
}

INT i16(JnlReader* r, SHORT* v) {
  WORD w;
  if (jnl_ReadU16(r, &w) != 0) return -1;
  *v = static_cast<SHORT>(w);
  return 0;
}

INT floats(JnlReader* r, FLOAT* v, int n) {
  for (int i = 0; i < n; ++i)
    if (jnl_ReadFloat(r, &v[i]) != 0) return -1;
  return 0;
}

// Space 4 stores three bytes and any other space a single gray byte, so the space must be known
// before the colour can be read.
INT colour(JnlReader* r, BYTE space, DWORD* v) { return space == 4 ? jnl_ReadU24(r, v) : jnl_ReadGray(r, v); }

// Lays a colour out as the component bytes the library takes, with unused ones at zero. For gray
// the low byte is enough, since jnl_ReadGray made all three equal.
void colourBlock(BYTE space, DWORD colour, BYTE out[4]) {
  std::memset(out, 0, 4);
  if (space == 4) {
    out[0] = static_cast<BYTE>(colour >> 16);
    out[1] = static_cast<BYTE>(colour >> 8);
    out[2] = static_cast<BYTE>(colour);
  } else {
    out[0] = static_cast<BYTE>(colour);
  }
}

// A temporary buffer of the job's own allocator, freed with the handler.
struct Temp {
  DrvChannel* c;
  void* p = nullptr;
  Temp(DrvChannel* channel, SIZE_T bytes) : c(channel) {
    // p stays null both for zero bytes and for a failed allocation, so callers compare it with the
    // size they asked for.
    if (bytes > 0) p = dcmp_Alloc(c, bytes);
  }
  ~Temp() {
    if (p != nullptr) dcmp_Free(c, p);
  }
  // A copy would free the same buffer a second time.
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
  template <typename T>
  T* as() { return static_cast<T*>(p); }
};

INT rectClip(Replay& x, bool real) {
  int32_t p1[2], p2[2];
  if (real) {
    FLOAT v[4];
    if (floats(x.r, v, 4) != 0) return -1;
    // Large floats are clamped here; the 16-bit form below always fits and is simply widened.
    for (int i = 0; i < 2; ++i) p1[i] = whole<int32_t>(v[i]), p2[i] = whole<int32_t>(v[2 + i]);
  } else {
    SHORT v[4];
    for (auto& s : v)
      if (i16(x.r, &s) != 0) return -1;
    p1[0] = v[0], p1[1] = v[1], p2[0] = v[2], p2[1] = v[3];
  }
  return call(x.f.setRectangleClip(x.h, 1, p1, p2));
}

INT lineType(Replay& x, bool real) {
  BYTE type;
  if (jnl_ReadU8(x.r, &type) != 0) return -1;
  // Only type 6 is followed by an offset and a dash list. For the other types the operation ends
  // here, and reading on would swallow the next opcode.
  if (type != 6) return call(x.f.setLineType(x.h, type, 0.0f, 0, nullptr));
  FLOAT offset;
  BYTE count;
  if (real) {
    if (jnl_ReadFloat(x.r, &offset) != 0) return -1;
  } else {
    WORD o;
    if (jnl_ReadU16(x.r, &o) != 0) return -1;
    offset = o;
  }
  if (jnl_ReadU8(x.r, &count) != 0) return -1;
  // Four bytes per dash in both forms, because the 16-bit dashes are widened to floats as they are
  // read.
  Temp dashes(x.c, SIZE_T{count} * 4);
  if (count > 0 && dashes.p == nullptr) return kFail;
  for (int i = 0; i < count; ++i) {
    if (real) {
      if (jnl_ReadFloat(x.r, &dashes.as<FLOAT>()[i]) != 0) return -1;
    } else {
      WORD d;
      if (jnl_ReadU16(x.r, &d) != 0) return -1;
      dashes.as<FLOAT>()[i] = d;
    }
  }
  return call(x.f.setLineType(x.h, type, offset, count, dashes.as<FLOAT>()));
}

INT startPoint(Replay& x, bool real, int32_t p[2]) {
  if (real) {
    FLOAT v[2];
    if (floats(x.r, v, 2) != 0) return -1;
    p[0] = whole<int32_t>(v[0]), p[1] = whole<int32_t>(v[1]);
  } else {
    SHORT v[2];
    if (i16(x.r, &v[0]) != 0 || i16(x.r, &v[1]) != 0) return -1;
    p[0] = v[0], p[1] = v[1];
  }
  return 0;
}

// The background that follows the pattern opcodes; stays in the job record.
INT background(Replay& x) {
  BYTE transparency, space;
  DWORD col;
  if (jnl_ReadU8(x.r, &transparency) != 0 || jnl_ReadU8(x.r, &space) != 0 || colour(x.r, space, &col) != 0)
    return -1;
  // The job record is changed only after all three values have been read, so cut-off data leave
  // the previous background in place.
  DcmpJobBlock* j = x.c->job;
  j->backgroundTransparency = transparency;
  j->backgroundSpace = space;
  j->backgroundColour = col;
  return 0;
}

INT hatch(Replay& x, bool real) {
  int32_t p[2];
  BYTE method, space, packed;
  DWORD col;
  // The order of this chain is the order in the data. background comes last and stores into the
  // job record, from which the second colour is taken below.
  if (startPoint(x, real, p) != 0 || jnl_ReadU8(x.r, &method) != 0 || jnl_ReadU8(x.r, &space) != 0 ||
      colour(x.r, space, &col) != 0 || jnl_ReadU8(x.r, &packed) != 0 || background(x) != 0)
    return -1;
  const DcmpJobBlock* j = x.c->job;
  BYTE fg[4], bg[4];
  colourBlock(space, col, fg);
  colourBlock(j->backgroundSpace, j->backgroundColour, bg);
  // One byte carries two arguments, the high and the low four bits: 0x35 passes 3 and 5.
  return call(x.f.setHatchPattern(x.h, p, method, space, j->backgroundSpace, packed >> 4, fg, bg,
                                  j->backgroundTransparency, static_cast<uint8_t>(packed & 0x0F)));
}

INT mask(Replay& x, bool real) {
  int32_t p[2];
  BYTE method, space, polarity;
  DWORD col;
  WORD width, height;
  if (startPoint(x, real, p) != 0 || jnl_ReadU8(x.r, &method) != 0 || jnl_ReadU8(x.r, &space) != 0 ||
      colour(x.r, space, &col) != 0 || jnl_ReadU8(x.r, &polarity) != 0 || jnl_ReadU16(x.r, &width) != 0 ||
      jnl_ReadU16(x.r, &height) != 0)
    return -1;
  // Rows are padded to whole bytes: width 10 and height 4 give 2 * 4 = 8 bytes. Even the largest
  // width and height keep the product within 32 bits.
  const DWORD bytes = DWORD{height} * ((width + 7u) / 8u);
  if (!holds(x.r, bytes)) return -1;
  Temp rows(x.c, bytes);
  if (bytes > 0 && rows.p == nullptr) return kFail;
  if (bytes > 0 && jnl_ReadBytes(x.r, rows.p, bytes) != 0) return -1;
  // The background stands after the rows in the data, so it can be read only once they have been
  // consumed.
  if (background(x) != 0) return -1;
  const DcmpJobBlock* j = x.c->job;
  BYTE fg[4], bg[4];
  colourBlock(space, col, fg);
  colourBlock(j->backgroundSpace, j->backgroundColour, bg);
  return call(x.f.setMaskPattern(x.h, p, method, space, j->backgroundSpace, polarity, fg, bg,
                                 j->backgroundTransparency, width, height, rows.as<BYTE>()));
}

INT raster(Replay& x) {
  int32_t p[2];
  BYTE method, space, depth, order;
  WORD width, height;
  DWORD size;
  // The byte count is stored on its own and not worked out from the dimensions. holds ends the
  // chain so that an impossible size is refused before the buffer is allocated.
  if (startPoint(x, false, p) != 0 || jnl_ReadU8(x.r, &method) != 0 || jnl_ReadU8(x.r, &space) != 0 ||
      jnl_ReadU8(x.r, &depth) != 0 || jnl_ReadU16(x.r, &width) != 0 || jnl_ReadU16(x.r, &height) != 0 ||
      jnl_ReadU8(x.r, &order) != 0 || readU32(x.r, &size) != 0 || !holds(x.r, size))
    return -1;
  Temp data(x.c, size);
  if (size > 0 && data.p == nullptr) return kFail;
  if (size > 0 && jnl_ReadBytes(x.r, data.p, size) != 0) return -1;
  return call(x.f.setRasterPattern(x.h, p, method, space, depth, width, height, order, size, data.as<BYTE>()));
}

// Both stored forms end up as floats; a 16-bit value converts without loss.
INT point(Replay& x, bool real, FLOAT v[2]) {
  if (real) return floats(x.r, v, 2);
  SHORT s[2];
  if (i16(x.r, &s[0]) != 0 || i16(x.r, &s[1]) != 0) return -1;
  v[0] = s[0], v[1] = s[1];
  return 0;
}

// count points (pairs) read into floats.
INT pointList(Replay& x, bool real, DWORD pairs, Temp& out) {
  // An empty list is valid and comes with a null buffer. Otherwise the caller must have provided 8
  // bytes per pair.
  if (pairs > 0 && out.p == nullptr) return kFail;
  FLOAT* f = out.as<FLOAT>();
  for (DWORD i = 0; i < pairs; ++i)
    if (point(x, real, f + 2 * i) != 0) return -1;
  return 0;
}

INT linePath(Replay& x, bool real) {
  WORD count;
  if (jnl_ReadU16(x.r, &count) != 0) return -1;
  Temp pts(x.c, SIZE_T{count} * 8);
  if (pointList(x, real, count, pts) != 0) return -1;
  return call(x.f.addLinePath(x.h, count, pts.as<FLOAT>()));
}

INT bezierPath(Replay& x) {
  WORD count;
  if (jnl_ReadU16(x.r, &count) != 0) return -1;
  // count is the number of curves, each with three points of two floats, hence 24 bytes: count 2
  // reads 6 points into 48 bytes. The library is given the curve count, not the point count.
  Temp pts(x.c, SIZE_T{count} * 24);
  if (pointList(x, true, DWORD{count} * 3, pts) != 0) return -1;
  return call(x.f.addBezierPath(x.h, count, pts.as<FLOAT>()));
}

INT drawLine(Replay& x, bool real) {
  WORD count;
  if (jnl_ReadU16(x.r, &count) != 0) return -1;
  // The data hold one point more than count, so a count of 0 still reads one point and the buffer
  // is never empty.
  const DWORD pairs = DWORD{count} + 1;
  Temp pts(x.c, SIZE_T{pairs} * 4);
  if (pts.p == nullptr) return kFail;
  auto* s = pts.as<int16_t>();
  for (DWORD i = 0; i < pairs; ++i) {
    FLOAT v[2];
    if (point(x, real, v) != 0) return -1;
    // The library takes 16-bit coordinates here, so real ones are clamped: 40000.0 becomes 32767.
    s[2 * i] = whole<int16_t>(v[0]), s[2 * i + 1] = whole<int16_t>(v[1]);
  }
  return call(x.f.drawLine(x.h, count, s));
}

INT drawBezier(Replay& x) {
  WORD count;
  FLOAT start[2];
  // The start point is passed to the library separately, so it stays out of the list of curve
  // points.
  if (jnl_ReadU16(x.r, &count) != 0 || floats(x.r, start, 2) != 0) return -1;
  Temp pts(x.c, SIZE_T{count} * 24);
  if (pointList(x, true, DWORD{count} * 3, pts) != 0) return -1;
  return call(x.f.drawBezier(x.h, count, start[0], start[1], pts.as<FLOAT>()));
}

INT rect(Replay& x, bool real) {
  FLOAT a[2], b[2];
  if (point(x, real, a) != 0 || point(x, real, b) != 0) return -1;
  return call(x.f.drawRectangle(x.h, a[0], a[1], b[0], b[1], 1));
}

// The six values go to the library in stored order; dispatch picks the function, so one reader
// serves arcs, chords and pies, drawn or added to the path.
INT six(Replay& x, ZB_EllipseFunc fn) {
  FLOAT v[6];
  if (floats(x.r, v, 6) != 0) return -1;
  return call(fn(x.h, v[0], v[1], v[2], v[3], v[4], v[5]));
}

INT five(Replay& x, ZB_CircleFunc fn) {
  FLOAT v[5];
  if (floats(x.r, v, 5) != 0) return -1;
  return call(fn(x.h, v[0], v[1], v[2], v[3], v[4]));
}

INT roundRect(Replay& x, ZB_RoundRectangleFunc fn) {
  FLOAT v[6];
  if (floats(x.r, v, 6) != 0) return -1;
  return call(fn(x.h, v[0], v[1], v[2], v[3], v[4], v[5]));
}

INT imageMask(Replay& x) {
  FLOAT xy[2], m[6];
  WORD width, height;
  BYTE polarity;
  DWORD size;
  // The stored order differs from the argument order of the call: the dimensions and polarity come
  // before the six matrix values.
  if (floats(x.r, xy, 2) != 0 || jnl_ReadU16(x.r, &width) != 0 || jnl_ReadU16(x.r, &height) != 0 ||
      jnl_ReadU8(x.r, &polarity) != 0 || floats(x.r, m, 6) != 0 || readU32(x.r, &size) != 0 ||
      !holds(x.r, size))
    return -1;
  Temp data(x.c, size);
  if (size > 0 && data.p == nullptr) return kFail;
  if (size > 0 && jnl_ReadBytes(x.r, data.p, size) != 0) return -1;
  return call(x.f.drawImageMask(x.h, xy[0], xy[1], m[0], m[1], m[2], m[3], m[4], m[5], width, height,
                                polarity ? 1 : 0, size, data.as<BYTE>()));
}

INT image(Replay& x) {
  DrvImageHeader i{};
  FLOAT v[8];
  if (floats(x.r, v, 8) != 0 || jnl_ReadU16(x.r, &i.width) != 0 || jnl_ReadU16(x.r, &i.height) != 0 ||
      jnl_ReadU8(x.r, &i.mask) != 0)
    return -1;
  i.x = v[0], i.y = v[1], i.a = v[2], i.b = v[3], i.c = v[4], i.d = v[5], i.tx = v[6], i.ty = v[7];
  // Polarity and mask size are stored only for mask 2. In the other cases both keep the zero from
  // the initialisation.
  if (i.mask == 2 && (jnl_ReadU8(x.r, &i.polarity) != 0 || readU32(x.r, &i.maskSize) != 0)) return -1;
  if (jnl_ReadU8(x.r, &i.image) != 0) return -1;
  // Without image data the image draws nothing.
  if (i.image != 2) return 0;
  if (jnl_ReadU8(x.r, &i.colorSpace) != 0) return -1;
  // Declared empty and filled further down, so the palette is freed on every way out, whether or
  // not there was one.
  Temp palette(x.c, 0);
  // Only colour spaces 8 to 11 carry depth and palette fields; for the others these are passed on
  // as zero.
  if (i.colorSpace >= 8 && i.colorSpace <= 11) {
    if (jnl_ReadU8(x.r, &i.colorDepth) != 0 || jnl_ReadU16(x.r, &i.paletteEntries) != 0 ||
        jnl_ReadU16(x.r, &i.paletteByteSize) != 0)
      return -1;
    if (i.paletteByteSize > 0) {
      if (!holds(x.r, i.paletteByteSize)) return -1;
      palette.p = dcmp_Alloc(x.c, i.paletteByteSize);
      if (palette.p == nullptr) return kFail;
      if (jnl_ReadBytes(x.r, palette.p, i.paletteByteSize) != 0) return -1;
    }
  }
  if (jnl_ReadU8(x.r, &i.order) != 0 || jnl_ReadU8(x.r, &i.imageDataDepth) != 0 ||
      jnl_ReadU8(x.r, &i.compression) != 0 || readU32(x.r, &i.imageSize) != 0)
    return -1;
  const DWORD maskBytes = i.mask == 2 ? i.maskSize : 0;
  // Added in 64 bits, since two 32-bit sizes could wrap round to a small total that passes the
  // checks below.
  const ULONGLONG total = ULONGLONG{maskBytes} + i.imageSize;
  if (total > 0x7FFFFFFFu) return kFail;
  if (!holds(x.r, total)) return -1;
  // Mask and image follow each other in the data and are read into one buffer, mask first.
  Temp data(x.c, static_cast<SIZE_T>(total));
  if (total > 0 && data.p == nullptr) return kFail;
  if (total > 0 && jnl_ReadBytes(x.r, data.p, static_cast<DWORD>(total)) != 0) return -1;
  const BYTE* d = data.as<BYTE>();
  // With 100 mask bytes and 400 image bytes, the mask pointer is the buffer's start and the image
  // pointer is 100 bytes in. Without mask data the mask pointer is null and the image starts at
  // the front; with no data at all both are null.
  return call(x.f.drawImage(x.h, i.x, i.y, i.a, i.b, i.c, i.d, i.tx, i.ty, i.width, i.height, i.mask == 1 ? 0 : 1,
                            i.polarity ? 1 : 0, i.maskSize, i.image == 1 ? 0 : 1, i.colorSpace, i.colorDepth,
                            i.paletteEntries, i.paletteByteSize, palette.as<BYTE>(), i.order, i.imageDataDepth,
                            i.compression, i.imageSize, maskBytes ? d : nullptr, d ? d + maskBytes : nullptr,
                            nullptr));
}

INT dataFont(Replay& x) {
  FLOAT xy[2];
  DWORD value;
  BYTE head[8];
  if (floats(x.r, xy, 2) != 0 || readU32(x.r, &value) != 0 || jnl_ReadBytes(x.r, head, 8) != 0) return -1;
  DWORD total;
  // The length is copied in the machine's own byte order, unlike the numbers read with readU32. It
  // counts the 8 header bytes too, so a total of 20 means that 12 more follow.
  std::memcpy(&total, head + 4, 4);
  // The lower bound also keeps total - 8 from wrapping below zero.
  if (total < 8 || total > 0x1000000u) return kFail;
  if (!holds(x.r, total - 8)) return -1;
  Temp glyph(x.c, total);
  if (glyph.p == nullptr) return kFail;
  // The library gets the whole glyph record, so the header already consumed is put back in front.
  std::memcpy(glyph.p, head, 8);
  if (total > 8 && jnl_ReadBytes(x.r, glyph.as<BYTE>() + 8, total - 8) != 0) return -1;
  return call(x.f.drawDataFont(x.h, xy[0], xy[1], static_cast<int32_t>(value), glyph.as<IMG_GlyphData>()));
}

// Skips n bytes without keeping them.
INT skip(JnlReader* r, DWORD n) {
  // Reading byte by byte lets a skip run across refills without a buffer for the skipped data.
  BYTE b;
  for (DWORD i = 0; i < n; ++i)
    if (jnl_ReadU8(r, &b) != 0) return -1;
  return 0;
}

INT skipFloats(JnlReader* r, int n) {
  FLOAT f;
  for (int i = 0; i < n; ++i)
    if (jnl_ReadFloat(r, &f) != 0) return -1;
  return 0;
}

// QS(V): runs that end early are taken as far as they go.
INT scanlines(Replay& x) {
  // The triples are decoded only to get past them; nothing is drawn.
  WORD count;
  if (jnl_ReadU16(x.r, &count) != 0) return -1;
  for (WORD i = 0; i < count; ++i) {
    LONG v[3];
    if (jnl_ReadVarInt3(x.r, v) < 0) {
      // A -2 left standing would make jnl_Interpret report a later unknown opcode as a normal end
      // (0) instead of -3.
      if (x.r->error == -2) x.r->error = 0;
      return 0;
    }
  }
  return 0;
}

INT stringFont(Replay& x) {
  BYTE n, b;
  // Read only to find where the operation ends: n gives the length of the part in the middle, and
  // two single bytes close it.
  if (skipFloats(x.r, 5) != 0 || skip(x.r, 8) != 0 || jnl_ReadU8(x.r, &n) != 0 || skip(x.r, n) != 0 ||
      jnl_ReadU8(x.r, &b) != 0 || jnl_ReadU8(x.r, &b) != 0)
    return -1;
  return 0;
}

// TC(I) and TE(I) share their layout; TC(I) keeps its count and colour.
INT textCommand(Replay& x, bool keep) {
  BYTE b;
  WORD n, m, w, space;
  if (skipFloats(x.r, 2) != 0 || jnl_ReadU8(x.r, &b) != 0 || jnl_ReadU16(x.r, &n) != 0 ||
      skipFloats(x.r, n) != 0 || jnl_ReadU16(x.r, &m) != 0 || skip(x.r, m) != 0 || jnl_ReadU8(x.r, &b) != 0 ||
      jnl_ReadU16(x.r, &w) != 0 || jnl_ReadU16(x.r, &w) != 0 || jnl_ReadU16(x.r, &space) != 0)
    return -1;
  DWORD col;
  // Space 3 has a one-byte gray colour and every other value a three-byte one, so the argument is
  // mapped to the two cases colour knows.
  if (colour(x.r, space == 3 ? 3 : 4, &col) != 0 || jnl_ReadU16(x.r, &w) != 0 || skipFloats(x.r, 4) != 0)
    return -1;
  // Stored only after the last operand has been read, so a cut-off command leaves the job record
  // unchanged.
  if (keep) {
    x.c->job->textCount = n;
    x.c->job->backgroundColour = col;
  }
  return 0;
}

INT dataLength(Replay& x) {
  BYTE head[4];
  if (skipFloats(x.r, 1) != 0 || jnl_ReadBytes(x.r, head, 4) != 0) return -1;
  // Only the low 18 bits are the length, and it includes these four bytes: 00 00 00 0A means 10,
  // so 6 more are skipped. A length below 4 fails before the subtraction could wrap.
  const DWORD length = (DWORD{head[0]} << 24 | DWORD{head[1]} << 16 | DWORD{head[2]} << 8 | head[3]) & 0x3FFFF;
  return length >= 4 ? skip(x.r, length - 4) : -1;
}

// The operands are not read, so the position is no longer at an opcode and the run has to stop.
// With no read error set, jnl_Interpret returns -4.
INT refused(const char* name) {
  if (name != nullptr) drv_Diagnostic(name);
  return kFail;
}

INT startJob(Replay& x) {
  BYTE flags;
  WORD smoothing, quality;
  if (jnl_ReadU8(x.r, &flags) != 0 || jnl_ReadU16(x.r, &smoothing) != 0 || jnl_ReadU16(x.r, &quality) != 0)
    return -1;
  // Only the top two bits of the flags are passed on, so 0xC0 gives 3. The smoothing mode is set
  // only if the job could be started.
  if (x.f.startJob(x.h, static_cast<uint16_t>(flags >> 6), 0, 0) == -1) return kFail;
  return call(x.f.setRasterSmoothingMode(x.h, smoothing, quality));
}

INT startPage(Replay& x) {
  DcmpJobBlock* j = x.c->job;
  if (j->output == nullptr) return kFail;
  // The three records are read as plain memory images of their structures, with no byte order
  // conversion, so any change to their size or layout breaks the replay of stored data. They are
  // stored in this order, not in that of the startPage arguments.
  if (jnl_ReadBytes(x.r, &j->pageParams, sizeof j->pageParams) != 0 ||
      jnl_ReadBytes(x.r, j->output, sizeof *j->output) != 0 ||
      jnl_ReadBytes(x.r, &j->pageRecord, sizeof j->pageRecord) != 0)
    return -1;
  if (x.f.startPage(x.h, &j->pageRecord, j->output, &j->pageParams) == -1) return kFail;
  // The colour setting comes from the job record, not from the data, and is applied once the page
  // has started.
  return call(x.f.setColorParameter(x.h, j->colour));
}

INT patternResolution(Replay& x) {
  BYTE which;
  WORD resolution;
  // The first byte is read only to step over it.
  if (jnl_ReadU8(x.r, &which) != 0 || jnl_ReadU16(x.r, &resolution) != 0) return -1;
  return call(x.f.setPatternResolution(x.h, resolution));
}

INT graphicsMode(Replay& x) {
  BYTE b;
  if (jnl_ReadU8(x.r, &b) != 0) return -1;
  // Bit 2 and bit 0 become separate flags: 5 passes 1 and 1, 4 passes 1 and 0.
  return call(x.f.setGraphicsMode(x.h, (b & 4) ? 1 : 0, (b & 1) ? 1 : 0));
}

// A template, so that setters with different parameter types can share it; the byte converts at
// the call.
template <typename T>
INT oneByte(Replay& x, T fn) {
  BYTE b;
  if (jnl_ReadU8(x.r, &b) != 0) return -1;
  return call(fn(x.h, b));
}

// -2: no operation of that code.
INT dispatch(Replay& x, BYTE group, BYTE code) {
  const Fns& f = x.f;
  FLOAT v[6];
  // Group and code form one key, so 'A' and 'B' give 0x4142. Operations carry no common length
  // field: each case must consume exactly its operands, or the next opcode is read from the wrong
  // place.
  switch (group << 8 | code) {
    case 'A' << 8 | 'B': return rectClip(x, false);
    case 'A' << 8 | 'b': return rectClip(x, true);
    case 'A' << 8 | 'C': return call(f.clipPath(x.h, 2));
    case 'A' << 8 | 'R': return call(f.initClip(x.h));
    case 'A' << 8 | 'D': {
      WORD w;
      if (jnl_ReadU16(x.r, &w) != 0) return -1;
      return call(f.setLineWidth(x.h, static_cast<float>(w)));
    }
    case 'A' << 8 | 'd':
      if (floats(x.r, v, 1) != 0) return -1;
      return call(f.setLineWidth(x.h, v[0]));
    case 'A' << 8 | 'E': return oneByte(x, f.setLineCap);
    case 'A' << 8 | 'F': return oneByte(x, f.setLineJoin);
    case 'A' << 8 | 'G': {
      BYTE b;
      if (jnl_ReadU8(x.r, &b) != 0) return -1;
      // The byte is signed: 0xFF gives -1.0, not 255.0.
      return call(f.setMiterLimit(x.h, static_cast<float>(static_cast<signed char>(b))));
    }
    case 'A' << 8 | 'g':
      if (floats(x.r, v, 1) != 0) return -1;
      return call(f.setMiterLimit(x.h, v[0]));
    case 'A' << 8 | 'H': return lineType(x, false);
    case 'A' << 8 | 'h': return lineType(x, true);
    case 'A' << 8 | 'I': return oneByte(x, f.adjustStroke);
    case 'A' << 8 | 'J': return oneByte(x, f.setFillMode);
    case 'A' << 8 | 'K': return oneByte(x, f.setDrawMode);
    case 'A' << 8 | 'L': {
      BYTE mode;
      DWORD rop;
      if (jnl_ReadU8(x.r, &mode) != 0 || readU32(x.r, &rop) != 0) return -1;
      return call(f.setRopMode(x.h, mode, static_cast<int32_t>(rop)));
    }
    case 'A' << 8 | 'M': {
      BYTE method, space;
      DWORD col;
      if (jnl_ReadU8(x.r, &method) != 0 || jnl_ReadU8(x.r, &space) != 0 || colour(x.r, space, &col) != 0)
        return -1;
      BYTE block[4];
      colourBlock(space, col, block);
      return call(f.setSolidColor(x.h, method, space, block));
    }
    case 'A' << 8 | 'N': return hatch(x, false);
    case 'A' << 8 | 'n': return hatch(x, true);
    case 'A' << 8 | 'O': return mask(x, false);
    case 'A' << 8 | 'o': return mask(x, true);
    case 'A' << 8 | 'P': return raster(x);
    case 'A' << 8 | 'Q': return refused("BC Command");
    case 'A' << 8 | 'a':
      if (floats(x.r, v, 6) != 0) return -1;
      return call(f.setAxis(x.h, v[0], v[1], v[2], v[3], v[4], v[5]));
    case 'B' << 8 | 'A': return call(f.initPath(x.h));
    case 'B' << 8 | 'B':
    case 'B' << 8 | 'b':
      // Both cases share this line, and the letter's case says whether floats or 16-bit values
      // follow.
      if (point(x, code == 'b', v) != 0) return -1;
      return call(f.movePoint(x.h, v[0], v[1]));
    case 'B' << 8 | 'C': return call(f.closePath(x.h));
    case 'B' << 8 | 'D': return call(f.drawPath(x.h));
    case 'B' << 8 | 'P': return linePath(x, false);
    case 'B' << 8 | 'p': return linePath(x, true);
    case 'B' << 8 | 'V':
    case 'B' << 8 | 'v':
      if (point(x, code == 'v', v) != 0) return -1;
      return call(f.addRectanglePath(x.h, v[0], v[1]));
    case 'B' << 8 | '0': return refused(nullptr);
    case 'B' << 8 | 'o': return six(x, f.addEllipsePiePath);
    case 'B' << 8 | 'r': return six(x, f.addEllipseArcPath);
    case 'B' << 8 | 's': return six(x, f.addEllipseChordPath);
    case 'B' << 8 | 'u': return bezierPath(x);
    case 'B' << 8 | 'w': return roundRect(x, f.addRoundRectanglePath);
    case 'C' << 8 | ',': return scanlines(x);
    case 'C' << 8 | '!': return refused("LR Command");
    case 'C' << 8 | 'A': return drawLine(x, false);
    case 'C' << 8 | 'a': return drawLine(x, true);
    case 'C' << 8 | 'G': return rect(x, false);
    case 'C' << 8 | 'g': return rect(x, true);
    case 'C' << 8 | 'b': return five(x, f.drawCircleArc);
    case 'C' << 8 | 'c': return six(x, f.drawEllipseArc);
    case 'C' << 8 | 'd': return six(x, f.drawEllipseChord);
    case 'C' << 8 | 'e': return five(x, f.drawCirclePie);
    case 'C' << 8 | 'f': return drawBezier(x);
    case 'C' << 8 | 'h': return roundRect(x, f.drawRoundRectangle);
    case 'C' << 8 | 'j': return six(x, f.drawEllipsePie);
    case 'C' << 8 | 'p': return imageMask(x);
    case 'C' << 8 | 'q': return image(x);
    case 'D' << 8 | 'A': return stringFont(x);
    case 'D' << 8 | 'C': return textCommand(x, true);
    case 'D' << 8 | 'D': return textCommand(x, false);
    case 'D' << 8 | 'E': return dataFont(x);
    case 'D' << 8 | 'F': return refused("FE Command");
    case 'D' << 8 | 'H': return dataLength(x);
    case 'D' << 8 | 'I': {
      SHORT s;
      if (i16(x.r, &s) != 0 || i16(x.r, &s) != 0 || skipFloats(x.r, 1) != 0) return -1;
      return 0;
    }
    case 'D' << 8 | 'L': return refused("HL Command");
    case 'D' << 8 | 'M': return refused("HS Command");
    case 'D' << 8 | 'b': return refused("EF Command");
    case 'E' << 8 | 'A': return startJob(x);
    case 'E' << 8 | 'B': return call(f.endJob(x.h, 0, 0, 0));
    case 'E' << 8 | 'D': return call(f.endPage(x.h, nullptr));
    case 'E' << 8 | 'c': return startPage(x);
    case 'F' << 8 | 'A': return patternResolution(x);
    case 'F' << 8 | 'B': return call(f.showPage(x.h));
    case 'F' << 8 | 'F': return graphicsMode(x);
    case 'F' << 8 | 'a': return refused("PR Command");
    default: return -2;
  }
}

}  // namespace

// Runs until the data end or something fails. Returns 0 at a normal end, -1 for bad arguments or a
// failed read, -3 for an unknown or cut-off operation, and -4 when the job is not ready or an
// operation fails for a reason other than reading.
INT jnl_Interpret(DrvChannel* channel, DWORD capacity, BYTE* buffer) {
  if (channel == nullptr || buffer == nullptr || capacity == 0) return -1;
  const DcmpJobBlock* job = channel->job;
  if (job == nullptr || job->procs == nullptr || job->handle == nullptr) return -4;
  // Size and position both start at the capacity, so the block counts as used up. The first read
  // refills it without moving the channel back.
  JnlReader r{buffer, capacity, capacity, channel, capacity, 0};
  Replay x{channel, &r, job->procs->fn, job->handle};
  for (;;) {
    BYTE group;
    // Data that end between two operations are the normal way to finish.
    if (jnl_ReadU8(&r, &group) != 0) return r.error == -2 ? 0 : r.error;
    // Zero bytes between operations are passed over as filler.
    if (group == 0) continue;
    if (group < 'A' || group > 'F') return r.error != 0 ? (r.error == -2 ? 0 : r.error) : -3;
    BYTE code;
    if (jnl_ReadU8(&r, &code) != 0) return r.error == -2 ? 0 : r.error;
    const INT result = dispatch(x, group, code);
    if (result == -2) return r.error != 0 ? (r.error == -2 ? 0 : r.error) : -3;
    if (result >= 0) continue;
    // No read error means that the library, an allocation or a check in the handler failed.
    if (r.error == 0) return -4;
    // Data that end inside an operation's operands are an error, unlike an end before an opcode.
    return r.error == -2 ? -3 : r.error;
  }
}
