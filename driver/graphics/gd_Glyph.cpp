/*
 * Packs one glyph into a byte record, as a path or as a one-bit image. Both builders clear the
 * caller's vector, check the input, then append header, data and padding. The size is worked out
 * before anything is appended because its field stands ahead of the data it covers. A false return
 * leaves the vector empty.
 */
#include "driver/graphics/gd_Glyph.h"

#include <cstring>

namespace {

template <typename T>
void put(std::vector<BYTE>* out, T v) {
  const size_t at = out->size();
  out->resize(at + sizeof v);
  std::memcpy(out->data() + at, &v, sizeof v);
}

}  // namespace

bool text_BuildGlyphBitmap(LONG originX, LONG originY, LONG width, LONG height, const BYTE* rows,
                           std::vector<BYTE>* out) {
  out->clear();
  const LONG rowBytes = (width + 7) / 8;
  // The record keeps row bytes in one byte: wider glyphs cannot be sent.
  if (width < 0 || height < 0 || height > 0xFFFF || rowBytes > 0xFF || (rowBytes * height > 0 && rows == nullptr))
    return false;
  const DWORD bytes = static_cast<DWORD>(rowBytes * height);
  // The header takes 22 bytes and the other 3 round up to a multiple of four: three one-byte rows
  // make 25 bytes, so the record is 28.
  const DWORD size = (bytes + 25) & ~3u;
  put<DWORD>(out, 2);
  put<DWORD>(out, size);
  put<FLOAT>(out, static_cast<FLOAT>(originX));
  put<FLOAT>(out, static_cast<FLOAT>(originY));
  put<WORD>(out, static_cast<WORD>(height));
  put<WORD>(out, static_cast<WORD>(width));
  put<BYTE>(out, static_cast<BYTE>(rowBytes));
  put<BYTE>(out, 1);
  out->insert(out->end(), rows, rows + bytes);
  out->resize(size, 0x11);
  return true;
}

bool text_BuildGlyphOutline(const DrvPathCopy& path, FLOAT pointSize, BYTE bold, bool italic, std::vector<BYTE>* out) {
  out->clear();
  std::vector<BYTE> ops;
  for (size_t s = 0; s < path.counts.size(); ++s) {
    DWORD n = path.counts[s];
    // A subpath's first point is its move and must leave the run before curves are counted in
    // threes: 7 points give operations 1, 4, 4.
    if ((path.flags[s] & PD_BEGINSUBPATH) && n > 0) {
      ops.push_back(1);
      --n;
    }
    if (path.flags[s] & PD_BEZIERS) {
      if (n % 3 != 0) return false;
      ops.insert(ops.end(), n / 3, 4);
    } else {
      ops.insert(ops.end(), n, 2);
    }
    if ((path.flags[s] & PD_ENDSUBPATH) && (path.flags[s] & PD_CLOSEFIGURE)) ops.push_back(5);
  }
  ops.push_back(6);
  const size_t points = path.points.size();
  if (points > 0xFFFF || ops.size() > 0xFFFF) return false;
  // A closed triangle has 3 points and operations 1, 2, 2, 5, 6: 16 header bytes + 24 + 3 = 43,
  // rounded up to 44.
  const DWORD size = static_cast<DWORD>((((ops.size() + 1) >> 1) + points * 8 + 19) & ~size_t{3});
  out->push_back(1);
  out->push_back(bold);
  out->push_back(0);
  out->push_back(italic ? 1 : 0);
  put<DWORD>(out, size);
  put<FLOAT>(out, pointSize);
  put<WORD>(out, static_cast<WORD>(points));
  put<WORD>(out, static_cast<WORD>(ops.size()));
  for (const POINTL& p : path.points) {
    put<FLOAT>(out, p.x * 0.0625f);
    put<FLOAT>(out, p.y * 0.0625f);
  }
  // The earlier operation takes the high half; an odd count leaves the last low half 0.
  for (size_t i = 0; i < ops.size(); i += 2)
    out->push_back(static_cast<BYTE>(ops[i] << 4 | (i + 1 < ops.size() ? ops[i + 1] : 0)));
  out->resize(size, 0);
  return true;
}
