#include "settings/access/dma_ValueAccess.h"

#include <cstring>

#include "driver/common/drv_Devmode.h"

namespace {

// Records reach us as byte blocks of any alignment.
WORD Load16(const BYTE* p) {
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}
DWORD Load32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store16(BYTE* p, WORD v) { std::memcpy(p, &v, 2); }
void Store32(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }

constexpr ULONGLONG kOffPrintQuality = 90;  // dmPrintQuality
constexpr ULONGLONG kOffYResolution = 96;   // dmYResolution
constexpr ULONGLONG kOffEscapement1 = 596;  // items 309 / 311
constexpr ULONGLONG kOffOrientation1 = 600; // item 310
constexpr ULONGLONG kOffOrientation2 = 828; // item 363
constexpr DDMID kInvertedBit = 1284;

bool IsByteOfWord(DDMID id) { return id >= 392 && id <= 403; }
int ByteOfWordIndex(DDMID id) { return (id - 392) % 3; }

// Characters of a wide text before its NUL, looking at no more than limit;
// -1 when there is none within limit.
INT TextChars(const BYTE* text, INT limit) {
  for (INT n = 0; n < limit; ++n)
    if (Load16(text + 2 * n) == 0) return n;
  return -1;
}

// Length in bytes with the NUL, counting at most capacity / 2 characters
// (so capacity / 2 * 2 + 2 when the field holds no NUL).
INT StoredTextSize(const BYTE* text, DWORD capacity) {
  INT limit = static_cast<INT>(capacity / 2);
  INT n = TextChars(text, limit);
  return 2 * (n < 0 ? limit : n) + 2;
}

// Reads a number item that dma_SetValue needs as input of a derivation.
bool ReadNumber(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, LONGLONG* out, WORD* status) {
  WORD type = 0, base = 0;
  INT size = 0;
  DmValueSlot slot = 0;
  *status = dma_GetValue(id, dm, pd, &type, &size, &slot, &base);
  if (*status != DMA_ST_OK) return false;
  if (size == 1) *out = static_cast<BYTE>(slot);
  else if (size == 2) *out = type == DM_TYPE_SHORT ? static_cast<SHORT>(slot) : static_cast<WORD>(slot);
  else *out = static_cast<INT>(slot);
  return true;
}

}  // namespace

BOOL dma_MapKindCode(WORD code, WORD* position) {
  WORD p;
  switch (code) {
    case 0: p = 0; break;
    case 1:
    case 3: p = 3; break;
    case 2:
    case 7: p = 4; break;
    case 4:
    case 8: p = 2; break;
    case 5:
    case 6: p = 1; break;
    default: return FALSE;
  }
  *position = p;
  return TRUE;
}

BOOL dma_MapLinkedValue(DDMID item, WORD code, INT orientation, WORD edge, WORD* choice) {
  // Columns: staple same, staple cross, punch same, punch cross; 0xFFFF fails.
  // Rows whose result does not depend on orientation and edge are marked.
  struct Row {
    WORD v[4];
    bool stapleAny, punchAny;
  };
  static constexpr WORD F = 0xFFFF;
  static constexpr Row kRows[] = {
      {{0x0000, 0x0000, 0x0000, 0x0000}, true, true},    // 0
      {{0x0303, 0x0202, 0x0303, 0x0202}, false, false},  // 1
      {{0x0103, 0x0203, 0x0101, 0x0303}, false, false},  // 2
      {{0x0101, 0x0303, 0x0404, 0x0101}, false, false},  // 3
      {{0x0104, 0x0103, 0x0202, 0x0404}, false, false},  // 4
      {{0x0404, 0x0101, 0x0606, 0x0606}, false, true},   // 5
      {{0x0204, 0x0104, F, F}, false, false},            // 6
      {{0x0202, 0x0404, F, F}, false, false},            // 7
      {{0x0203, 0x0204, F, F}, false, false},            // 8
      {{0x0606, 0x0606, F, F}, true, false},             // 9
      {{0x0707, 0x0707, F, F}, true, false},             // 10
  };
  if (!choice || (item != 320 && item != 341) || code >= std::size(kRows)) return FALSE;
  const Row& row = kRows[code];
  bool punch = item == 341;
  WORD result;
  if (punch ? row.punchAny : row.stapleAny) {
    result = row.v[punch ? 2 : 0];
  } else {
    int edgeClass;
    switch (edge) {
      case 1:
      case 4:
      case 16: edgeClass = 1; break;
      case 2:
      case 8:
      case 32: edgeClass = 2; break;
      default: return FALSE;
    }
    if (orientation != 1 && orientation != 2) return FALSE;
    bool same = orientation == edgeClass;
    result = row.v[(punch ? 2 : 0) + (same ? 0 : 1)];
  }
  if (result == F) return FALSE;
  *choice = result;
  return TRUE;
}

WORD dma_GetValue(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD* type, INT* size, DmValueSlot* value,
                  WORD* base) {
  if (!type || !size || !value || !base) return DMA_ST_FAILED;
  DmaFieldInfo f{};
  WORD st = dma_FindField(id, dm, pd, &f);
  *base = f.base;
  if (st != DMA_ST_OK) return st;
  const BYTE* dmBytes = reinterpret_cast<const BYTE*>(dm);

  if (id == 311 && Load32(dmBytes + kOffEscapement1) != Load32(dmBytes + kOffOrientation1)) return DMA_ST_FAILED;

  ULONGLONG v = 0;
  INT valueSize = f.storedSize;
  INT reportSize = -1;  // text length or font size when set
  DWORD mask = 0;
  if (id == 14) {
    INT quality = static_cast<SHORT>(Load16(dmBytes + kOffPrintQuality));
    INT yres = static_cast<SHORT>(Load16(dmBytes + kOffYResolution));
    v = static_cast<DWORD>((static_cast<DWORD>(quality) << 16) + static_cast<DWORD>(yres));
    valueSize = 4;
  } else if (IsByteOfWord(id)) {
    static constexpr DWORD kMasks[3] = {0xFF, 0xFF00, 0xFF0000};
    v = Load32(f.address) & kMasks[ByteOfWordIndex(id)];
    valueSize = 4;
  } else if (dma_GetBitMask(id, &mask)) {
    bool set = (Load32(f.address) & mask) != 0;
    v = (id == kInvertedBit) ? !set : set;
    valueSize = 4;
  } else if (f.storedType == DM_TYPE_TEXT) {
    v = f.offset;
    reportSize = StoredTextSize(f.address, f.capacity);
  } else if (f.storedType == DM_TYPE_LOGFONT) {
    v = f.offset;
    reportSize = static_cast<INT>(f.capacity);
  } else {
    std::memcpy(&v, f.address, static_cast<size_t>(f.storedSize));
  }

  INT clearSize = f.storedSize;
  if (f.reportedType) {
    clearSize = dma_GetTypeSize(f.reportedType);
    if (clearSize < 0) return DMA_ST_FAILED;
  }
  std::memset(value, 0, static_cast<size_t>(clearSize));
  std::memcpy(value, &v, static_cast<size_t>(valueSize));  // little-endian: low bytes first
  *type = f.reportedType ? f.reportedType : f.storedType;
  *size = reportSize >= 0 ? reportSize : clearSize;
  return DMA_ST_OK;
}

WORD dma_SetValue(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD type, INT size, const void* value) {
  if (!value) return DMA_ST_FAILED;
  DmaFieldInfo f{};
  WORD st = dma_FindField(id, dm, pd, &f);
  if (st != DMA_ST_OK) return st;

  DWORD mask = 0;
  bool isBit = dma_GetBitMask(id, &mask) != FALSE;
  // A bit item takes any width, but only its first byte counts: that byte
  // is all that is read, so a one-byte value is never read past.
  const bool anyWidthBit = isBit && !f.reportedType;
  if (anyWidthBit && size < 1) return DMA_ST_SIZE;

  INT expected;
  if (type == f.storedType) {
    expected = f.storedSize;
  } else if (f.reportedType && type == f.reportedType) {
    expected = dma_GetTypeSize(f.reportedType);
    if (expected < 0) return DMA_ST_FAILED;
  } else {
    return DMA_ST_TYPE;
  }

  BYTE* dmBytes = reinterpret_cast<BYTE*>(dm);
  if (type == DM_TYPE_TEXT) {
    const BYTE* text = *static_cast<const BYTE* const*>(value);
    if (!text) return DMA_ST_FAILED;
    // Scan no further than both the given size and the capacity allow, so
    // an unterminated source is never read past what the caller vouched for.
    INT limit = static_cast<INT>(f.capacity / 2);
    if (size < 0) limit = 0;
    else if (size / 2 < limit) limit = size / 2;
    if (static_cast<DWORD>(size > 0 ? size : 0) > f.capacity) return DMA_ST_TOO_LONG;
    INT n = TextChars(text, limit);
    if (n < 0) return DMA_ST_TOO_LONG;
    size_t bytes = static_cast<size_t>(2 * n + 2);
    std::memmove(f.address, text, bytes);
    // Clear the rest so no tail of an earlier, longer text survives.
    std::memset(f.address + bytes, 0, f.capacity - bytes);
  } else if (type == DM_TYPE_LOGFONT) {
    const BYTE* font = *static_cast<const BYTE* const*>(value);
    if (!font) return DMA_ST_FAILED;
    if (static_cast<LONGLONG>(size) > static_cast<LONGLONG>(f.capacity)) return DMA_ST_TOO_LONG;
    // The whole LOGFONTW is copied, so a shorter source is refused.
    if (size != static_cast<INT>(f.capacity)) return DMA_ST_SIZE;
    std::memmove(f.address, font, f.capacity);
  } else {
    if (!anyWidthBit && size != expected) return DMA_ST_SIZE;
    BYTE given[8] = {};
    std::memcpy(given, value, anyWidthBit ? 1 : static_cast<size_t>(expected));
    DWORD given32 = Load32(given);
    if (id == 14) {
      Store16(dmBytes + kOffPrintQuality, static_cast<WORD>(given32 >> 16));
      Store16(dmBytes + kOffYResolution, static_cast<WORD>(given32));
    } else if (IsByteOfWord(id)) {
      int k = ByteOfWordIndex(id);
      f.address[k] = given[k];
    } else if (isBit) {
      bool set = id == kInvertedBit ? (given[0] & 1) == 0 : given[0] != 0;
      DWORD word = Load32(f.address);
      Store32(f.address, set ? (word | mask) : (word & ~mask));
    } else {
      std::memcpy(f.address, given, static_cast<size_t>(f.storedSize));
      if (id == 311) std::memcpy(dmBytes + kOffOrientation1, given, 4);
      if (id == 364) std::memcpy(dmBytes + kOffOrientation2, given, 4);
    }

    if (id == 267 || id == 320 || id == 341) {
      WORD code = Load16(given);
      WORD derived = 0;
      DDMID target;
      if (id == 267) {
        if (!dma_MapKindCode(code, &derived)) return DMA_ST_FAILED;
        target = 325;
      } else {
        LONGLONG edge = 0, orientation = 0;
        WORD rst = DMA_ST_OK;
        if (!ReadNumber(295, dm, pd, &edge, &rst)) return rst;
        if (!ReadNumber(7, dm, pd, &orientation, &rst)) return rst;
        if (!dma_MapLinkedValue(id, code, static_cast<INT>(orientation), static_cast<WORD>(edge), &derived))
          return DMA_ST_FAILED;
        target = id == 320 ? 326 : 344;
      }
      return dma_SetValue(target, dm, pd, DM_TYPE_WORD, 2, &derived);
    }
  }
  return DMA_ST_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
