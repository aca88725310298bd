// The writers of line styles, patterns, curves, text glyphs and images.
#include <cstring>

#include "driver/graphics/gd_CommandKit.h"

using namespace gd_cmd;

namespace {

// A colour as the library's 4-byte block.
void colourBlock(BYTE space, DWORD colour, BYTE out[4]) {
  // Space 4 takes three bytes, highest first: 0x112233 becomes 11 22 33 00. In other spaces the
  // low byte alone is used, so 0x80 becomes 80 00 00 00.
  std::memset(out, 0, 4);
  if (space == 4) {
    out[0] = static_cast<BYTE>(colour >> 16);
    out[1] = static_cast<BYTE>(colour >> 8);
    out[2] = static_cast<BYTE>(colour);
  } else {
    out[0] = static_cast<BYTE>(colour);
  }
}

// Sets the early return value as well: a null channel is an error, -1, while a closed one makes
// the command a silent success, 0.
bool open(DrvChannel* c, INT* r) {
  *r = c == nullptr ? -1 : 0;
  return c != nullptr && c->mode != CHN_CLOSED;
}

// Appends the background that cmd_SetBackground stored, or white in space 4 with transparency 1
// when the channel has no job. The results are joined with OR, so one failed write makes the whole
// non-zero, which callers turn into -1.
INT background(DrvChannel* c) {
  const DcmpJobBlock* j = c->job;
  const BYTE t = j ? j->backgroundTransparency : 1;
  const BYTE s = j ? j->backgroundSpace : 4;
  const DWORD col = j ? j->backgroundColour : 0xFFFFFF;
  return cmd_PutU8(c, t) | cmd_PutU8(c, s) | putColour(c, s, col);
}

// Shared by the integer and the real form. The library call comes first, and if callNow reports
// false its result is returned and nothing is written. The call takes whole coordinates, so a real
// 10.7 is passed as 10, while the journal keeps the full float.
template <typename Coord>
INT hatch(DrvChannel* c, bool real, Coord x, Coord y, BYTE method, BYTE space, DWORD colour, BYTE packed) {
  INT r;
  if (!open(c, &r)) return r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) {
        const DcmpJobBlock* j = c->job;
        const int32_t start[2] = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
        BYTE fg[4], bg[4];
        colourBlock(space, colour, fg);
        colourBlock(j->backgroundSpace, j->backgroundColour, bg);
        // The packed byte carries two values, and 0x25 is passed as 2 and 5. The journal stores
        // the byte unsplit.
        return f.setHatchPattern(h, start, method, space, j->backgroundSpace, packed >> 4, fg, bg,
                                 j->backgroundTransparency, static_cast<uint8_t>(packed & 0x0F));
      }))
    return r;
  if (!journal(c)) return 0;
  // The second letter's case tells the reader how wide the coordinates are: lower case for floats,
  // upper case for 16-bit words. A negative SHORT keeps its bit pattern, so -1 is written as
  // 0xFFFF.
  INT w = real ? op(c, "An") | cmd_PutF32(c, static_cast<FLOAT>(x)) | cmd_PutF32(c, static_cast<FLOAT>(y))
               : op(c, "AN") | cmd_PutU16(c, static_cast<WORD>(x)) | cmd_PutU16(c, static_cast<WORD>(y));
  w |= cmd_PutU8(c, method) | cmd_PutU8(c, space) | putColour(c, space, colour) | cmd_PutU8(c, packed) |
       background(c);
  return w != 0 ? -1 : 0;
}

// Works like hatch, but with a bitmap of rows in place of a hatch method's packed byte. The rows
// must hold as many bytes as are computed below, since that many are copied into the journal.
template <typename Coord>
INT mask(DrvChannel* c, bool real, Coord x, Coord y, BYTE method, BYTE space, DWORD colour, WORD width,
         WORD height, const BYTE* rows) {
  INT r;
  if (!open(c, &r)) return r;
  // Each row is padded to a whole byte: a width of 10 takes 2 bytes, so 3 rows take 6.
  const DWORD bytes = DWORD{height} * ((width + 7u) / 8u);
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) {
        const DcmpJobBlock* j = c->job;
        const int32_t start[2] = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
        BYTE fg[4], bg[4];
        colourBlock(space, colour, fg);
        colourBlock(j->backgroundSpace, j->backgroundColour, bg);
        return f.setMaskPattern(h, start, method, space, j->backgroundSpace, 1, fg, bg, j->backgroundTransparency,
                                width, height, rows);
      }))
    return r;
  if (!journal(c)) return 0;
  INT w = real ? op(c, "Ao") | cmd_PutF32(c, static_cast<FLOAT>(x)) | cmd_PutF32(c, static_cast<FLOAT>(y))
               : op(c, "AO") | cmd_PutU16(c, static_cast<WORD>(x)) | cmd_PutU16(c, static_cast<WORD>(y));
  // The background goes after the rows, so a reader must use width and height to find where it
  // starts.
  w |= cmd_PutU8(c, method) | cmd_PutU8(c, space) | putColour(c, space, colour) | cmd_PutU8(c, 1) |
       cmd_PutU16(c, width) | cmd_PutU16(c, height) | cmd_PutBytes(c, rows, bytes) | background(c);
  return w != 0 ? -1 : 0;
}

}  // namespace

// Type 6 is the one that carries a dash pattern; for other types the offset, count and dashes are
// ignored, both in the call and in the journal.
INT cmd_SetLineType(DrvChannel* c, BYTE type, WORD offset, BYTE count, const WORD* dashes) {
  INT r;
  if (!open(c, &r)) return r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) {
        if (type != 6) return f.setLineType(h, type, 0.0f, 0, nullptr);
        // The library takes floats, so the words are widened into a temporary array that is freed
        // before the result is returned. With a count of zero a null array is accepted.
        auto* fl = static_cast<float*>(dcmp_Alloc(c, SIZE_T{count} * 4));
        if (count > 0 && fl == nullptr) return -1;
        for (int i = 0; i < count; ++i) fl[i] = dashes[i];
        const int32_t res = f.setLineType(h, type, static_cast<float>(offset), count, fl);
        dcmp_Free(c, fl);
        return res;
      }))
    return r;
  if (!journal(c)) return 0;
  INT w = op(c, "AH") | cmd_PutU8(c, type);
  // Offset and dashes follow for type 6 alone, so the type has to be read before the length of the
  // command is known.
  if (type == 6) {
    w |= cmd_PutU16(c, offset) | cmd_PutU8(c, count);
    for (int i = 0; i < count; ++i) w |= cmd_PutU16(c, dashes[i]);
  }
  return w != 0 ? -1 : 0;
}

// The real form passes the caller's floats straight to the library and needs no temporary array.
INT cmd_SetLineTypeR(DrvChannel* c, BYTE type, FLOAT offset, BYTE count, const FLOAT* dashes) {
  INT r;
  if (!open(c, &r)) return r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) {
        return type == 6 ? f.setLineType(h, type, offset, count, dashes) : f.setLineType(h, type, 0.0f, 0, nullptr);
      }))
    return r;
  if (!journal(c)) return 0;
  INT w = op(c, "Ah") | cmd_PutU8(c, type);
  if (type == 6) {
    w |= cmd_PutF32(c, offset) | cmd_PutU8(c, count);
    for (int i = 0; i < count; ++i) w |= cmd_PutF32(c, dashes[i]);
  }
  return w != 0 ? -1 : 0;
}

INT cmd_SetHatchPattern(DrvChannel* c, SHORT x, SHORT y, BYTE method, BYTE space, DWORD colour, BYTE packed) {
  return hatch<SHORT>(c, false, x, y, method, space, colour, packed);
}
INT cmd_SetHatchPatternR(DrvChannel* c, FLOAT x, FLOAT y, BYTE method, BYTE space, DWORD colour, BYTE packed) {
  return hatch<FLOAT>(c, true, x, y, method, space, colour, packed);
}
INT cmd_SetMaskPattern(DrvChannel* c, SHORT x, SHORT y, BYTE method, BYTE space, DWORD colour, WORD width,
                       WORD height, const BYTE* rows) {
  return mask<SHORT>(c, false, x, y, method, space, colour, width, height, rows);
}
INT cmd_SetMaskPatternR(DrvChannel* c, FLOAT x, FLOAT y, BYTE method, BYTE space, DWORD colour, WORD width,
                        WORD height, const BYTE* rows) {
  return mask<FLOAT>(c, true, x, y, method, space, colour, width, height, rows);
}

// The data are written byte for byte after their size, which tells a reader how much to take. The
// caller must supply at least that many bytes.
INT cmd_SetRasterPattern(DrvChannel* c, SHORT x, SHORT y, BYTE method, BYTE space, BYTE depth, WORD width,
                         WORD height, BYTE order, DWORD size, const BYTE* data) {
  INT r;
  if (!open(c, &r)) return r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) {
        const int32_t start[2] = {x, y};
        return f.setRasterPattern(h, start, method, space, depth, width, height, order, size, data);
      }))
    return r;
  if (!journal(c)) return 0;
  const INT w = op(c, "AP") | cmd_PutU16(c, static_cast<WORD>(x)) | cmd_PutU16(c, static_cast<WORD>(y)) |
                cmd_PutU8(c, method) | cmd_PutU8(c, space) | cmd_PutU8(c, depth) | cmd_PutU16(c, width) |
                cmd_PutU16(c, height) | cmd_PutU8(c, order) | cmd_PutU32(c, size) | cmd_PutBytes(c, data, size);
  return w != 0 ? -1 : 0;
}

// Neither calls the library nor writes a command: the values wait in the job block until the next
// hatch or mask pattern uses them. It therefore has to run before the pattern it is meant for.
INT cmd_SetBackground(DrvChannel* c, BYTE value, BYTE space, BYTE transparencyFlag, DWORD colour) {
  if (c == nullptr || c->job == nullptr) return -1;
  DcmpJobBlock* j = c->job;
  j->backgroundValue = value;
  j->backgroundSpace = space;
  // The flag is stored in the form the pattern commands pass on: 1 becomes 2, and any other value
  // becomes 1.
  j->backgroundTransparency = transparencyFlag == 1 ? 2 : 1;
  j->backgroundColour = colour;
  return 0;
}

INT cmd_AddBezierPath(DrvChannel* c, WORD count, const FLOAT* points) {
  INT r;
  if (!open(c, &r)) return r;
  // No curves means nothing to do, so neither a call nor a command results.
  if (count == 0) return 0;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) { return f.addBezierPath(h, count, points); })) return r;
  if (!journal(c)) return 0;
  INT w = op(c, "Bu") | cmd_PutU16(c, count);
  // A curve is three points of two floats, so a count of 2 writes 12 values.
  for (int i = 0; i < 6 * count; ++i) w |= cmd_PutF32(c, points[i]);
  return w != 0 ? -1 : 0;
}

INT cmd_DrawEllipseArc(DrvChannel* c, const FLOAT v[6]) {
  INT r;
  if (!open(c, &r)) return r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) { return f.drawEllipseArc(h, v[0], v[1], v[2], v[3], v[4], v[5]); }))
    return r;
  if (!journal(c)) return 0;
  INT w = op(c, "Cc");
  for (int i = 0; i < 6; ++i) w |= cmd_PutF32(c, v[i]);
  return w != 0 ? -1 : 0;
}

// The glyph block states its own length, so no size parameter is needed. The caller must provide a
// block of at least 8 bytes for that length to be readable.
INT cmd_DrawDataFont(DrvChannel* c, FLOAT x, FLOAT y, DWORD value, const BYTE* glyph) {
  INT r;
  if (!open(c, &r)) return r;
  if (glyph == nullptr) return -1;
  DWORD total = 0;
  // Copied out rather than read through a pointer, because the block may not be aligned. The
  // length counts the 8-byte head too, so a smaller value cannot be valid.
  std::memcpy(&total, glyph + 4, 4);
  if (total < 8) return -1;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) {
        return f.drawDataFont(h, x, y, static_cast<int32_t>(value), reinterpret_cast<const IMG_GlyphData*>(glyph));
      }))
    return r;
  if (!journal(c)) return 0;
  const INT w = op(c, "DE") | cmd_PutF32(c, x) | cmd_PutF32(c, y) | cmd_PutU32(c, value) | cmd_PutBytes(c, glyph, total);
  return w != 0 ? -1 : 0;
}

// ---- Images ---------------------------------------------------------------------------

namespace {

// Frees the collected data and the palette copy and returns the job to its idle state. With the
// kind at 0, cmd_ImageData refuses further data until a new header arrives. Clearing the pointers
// makes a second call harmless.
void dropPending(DrvChannel* c) {
  DcmpJobBlock* j = c->job;
  if (j == nullptr) return;
  dcmp_Free(c, j->pendingData);
  dcmp_Free(c, j->pendingPalette);
  j->pendingData = nullptr;
  j->pendingPalette = nullptr;
  j->pendingKind = 0;
  j->pendingExpected = j->pendingReceived = 0;
}

// A mask or image value of 1 is passed as 0, and other values as 1. Either data pointer may be
// null when that part is absent.
int32_t callImage(DrvChannel* c, const Fns& f, ZB_Handle* h, const DrvImageHeader& i, const BYTE* maskData,
                  const BYTE* imageData) {
  return f.drawImage(h, i.x, i.y, i.a, i.b, i.c, i.d, i.tx, i.ty, i.width, i.height, i.mask == 1 ? 0 : 1,
                     i.polarity ? 1 : 0, i.maskSize, i.image == 1 ? 0 : 1, i.colorSpace, i.colorDepth,
                     i.paletteEntries, i.paletteByteSize, i.palette, i.order, i.imageDataDepth, i.compression,
                     i.imageSize, maskData, imageData, nullptr);
}

int32_t callMask(const Fns& f, ZB_Handle* h, const DrvMaskHeader& m, const BYTE* data) {
  return f.drawImageMask(h, m.x, m.y, m.a, m.b, m.c, m.d, m.tx, m.ty, m.width, m.height, m.polarity ? 1 : 0,
                         m.maskSize, data);
}

// Makes the image pending until its data have come; calls at once without
// data. The room for the data is taken when they come in pieces: data that
// come whole are drawn from the caller's bytes.
INT beginPending(DrvChannel* c, INT kind, DWORD total) {
  DcmpJobBlock* j = c->job;
  if (total == 0) return 0;
  j->pendingKind = kind;
  j->pendingExpected = total;
  j->pendingReceived = 0;
  return 1;
}

}  // namespace

// Opens an image mask whose bytes follow through cmd_ImageData. On a direct channel the header is
// kept in the job until they are complete; the journal gets the header now and the bytes as they
// arrive.
INT cmd_DrawImageMask(DrvChannel* c, const DrvMaskHeader* m) {
  INT r;
  if (!open(c, &r)) return r;
  if (m == nullptr) return -1;
  if (direct(c)) {
    const DcmpProcTable* p = procs(c);
    if (p == nullptr) return -1;
    // A new header abandons an image whose data never became complete, and frees what was
    // collected for it.
    dropPending(c);
    c->job->pendingMask = *m;
    const INT b = beginPending(c, 1, m->maskSize);
    if (b < 0) return -1;
    if (b == 0 && callMask(p->fn, handle(c), *m, nullptr) == -1) return -1;
  }
  if (!journal(c)) return 0;
  const INT w = op(c, "Cp") | cmd_PutF32(c, m->x) | cmd_PutF32(c, m->y) | cmd_PutU16(c, m->width) |
                cmd_PutU16(c, m->height) | cmd_PutU8(c, m->polarity) | cmd_PutF32(c, m->a) | cmd_PutF32(c, m->b) |
                cmd_PutF32(c, m->c) | cmd_PutF32(c, m->d) | cmd_PutF32(c, m->tx) | cmd_PutF32(c, m->ty) |
                cmd_PutU32(c, m->maskSize);
  return w != 0 ? -1 : 0;
}

// Like cmd_DrawImageMask, but the data may hold a mask, an image or both, and an indexed image
// brings a palette.
INT cmd_DrawImage(DrvChannel* c, const DrvImageHeader* i) {
  INT r;
  if (!open(c, &r)) return r;
  if (i == nullptr) return -1;
  if (direct(c)) {
    const DcmpProcTable* p = procs(c);
    if (p == nullptr) return -1;
    dropPending(c);
    DcmpJobBlock* j = c->job;
    j->pendingImage = *i;
    if (i->paletteByteSize > 0 && i->palette != nullptr) {
      j->pendingPalette = static_cast<BYTE*>(dcmp_Alloc(c, i->paletteByteSize));
      if (j->pendingPalette == nullptr) return -1;
      // The image may be drawn during a later call, when the caller's palette may be gone, so the
      // pending header points to a copy of its own.
      std::memcpy(j->pendingPalette, i->palette, i->paletteByteSize);
      j->pendingImage.palette = j->pendingPalette;
    }
    // A value of 2 means that the part's bytes follow in the stream: a mask of 100 bytes and an
    // image of 400 make 500 expected bytes.
    const DWORD total = (i->mask == 2 ? i->maskSize : 0) + (i->image == 2 ? i->imageSize : 0);
    const INT b = beginPending(c, 2, total);
    if (b < 0) return -1;
    if (b == 0) {
      const int32_t res = callImage(c, p->fn, handle(c), j->pendingImage, nullptr, nullptr);
      // Already drawn, so the palette copy is released here; no data will come to do it.
      dropPending(c);
      if (res == -1) return -1;
    }
  }
  if (!journal(c)) return 0;
  INT w = op(c, "Cq") | cmd_PutF32(c, i->x) | cmd_PutF32(c, i->y) | cmd_PutF32(c, i->a) | cmd_PutF32(c, i->b) |
          cmd_PutF32(c, i->c) | cmd_PutF32(c, i->d) | cmd_PutF32(c, i->tx) | cmd_PutF32(c, i->ty) |
          cmd_PutU16(c, i->width) | cmd_PutU16(c, i->height) | cmd_PutU8(c, i->mask);
  // Size and polarity are written just when the mask's bytes follow, and the image fields below
  // work the same way. A reader must take each selector before it knows what comes next.
  if (i->mask == 2) w |= cmd_PutU8(c, i->polarity) | cmd_PutU32(c, i->maskSize);
  w |= cmd_PutU8(c, i->image);
  if (i->image == 2) {
    w |= cmd_PutU8(c, i->colorSpace);
    // Just these colour spaces write a palette, and its byte size goes ahead of its bytes.
    if (i->colorSpace >= 8 && i->colorSpace <= 11) {
      w |= cmd_PutU8(c, i->colorDepth) | cmd_PutU16(c, i->paletteEntries) | cmd_PutU16(c, i->paletteByteSize) |
           cmd_PutBytes(c, i->palette, i->paletteByteSize);
    }
    w |= cmd_PutU8(c, i->order) | cmd_PutU8(c, i->imageDataDepth) | cmd_PutU8(c, i->compression) |
         cmd_PutU32(c, i->imageSize);
  }
  return w != 0 ? -1 : 0;
}

// Takes the bytes announced by the last header, in one piece or several, and draws once the
// expected number is reached. Out of 1000 bytes, a single piece of 1000 is drawn from the caller's
// memory, while 600 and then 400 are joined in a buffer first.
INT cmd_ImageData(DrvChannel* c, const BYTE* bytes, DWORD length) {
  INT r;
  if (!open(c, &r)) return r;
  if (direct(c)) {
    DcmpJobBlock* j = c->job;
    const DcmpProcTable* p = procs(c);
    if (p == nullptr || j->pendingKind == 0) return -1;
    // More bytes than announced would run past the buffer, so the pending image is given up and
    // the call fails.
    if (j->pendingReceived + length > j->pendingExpected) {
      dropPending(c);
      return -1;
    }
    const BYTE* data = bytes;
    // True for any piece that is not the whole of the data. The buffer is taken at full size with
    // the first such piece, so later ones are just appended.
    if (j->pendingReceived != 0 || length != j->pendingExpected) {
      if (j->pendingData == nullptr) j->pendingData = static_cast<BYTE*>(dcmp_Alloc(c, j->pendingExpected));
      if (j->pendingData == nullptr) {
        dropPending(c);
        return -1;
      }
      std::memcpy(j->pendingData + j->pendingReceived, bytes, length);
      data = j->pendingData;
    }
    j->pendingReceived += length;
    if (j->pendingReceived == j->pendingExpected) {
      int32_t res;
      if (j->pendingKind == 1) {
        res = callMask(p->fn, handle(c), j->pendingMask, data);
      } else {
        const DWORD maskBytes = j->pendingImage.mask == 2 ? j->pendingImage.maskSize : 0;
        // The mask's bytes come first: with a 100-byte mask the image starts at offset 100.
        // Without a mask the offset is 0 and the mask pointer is null.
        res = callImage(c, p->fn, handle(c), j->pendingImage, maskBytes ? data : nullptr, data + maskBytes);
      }
      // Runs before the result is checked, so a failed draw leaves nothing pending either. From
      // here on data may point to freed memory and must not be used.
      dropPending(c);
      if (res == -1) return -1;
    }
  }
  // The bytes are written without a length of their own, because the sizes in the header before
  // them tell how many belong to the image.
  if (journal(c) && cmd_PutBytes(c, bytes, length) != 0) return -1;
  return 0;
}
