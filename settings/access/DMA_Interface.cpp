/*
 * Reads and writes printer settings for callers who know them by public identifier, converting
 * between ANSI and wide text on the way. The calls for a single item begin with Resolve, which
 * turns the identifier into a field address and type; the call then rejects a type it does not
 * handle before it looks at the caller's buffer. Numbers go through dma_GetValue and dma_SetValue,
 * as do font and encoded text writes, while other text is copied directly at the field address.
 * The two block calls skip Resolve and walk the kUsi item lists against the printer data record,
 * relying on the compile-time checks of those lists.
 */
#include "settings/access/DMA_Interface.h"

#include <cstring>

#include "driver/common/TextEncoder.h"
#include "driver/common/drv_Devmode.h"
#include "driver/common/drv_UserSettingInfo.h"
#include "platform/winnls.h"
#include "settings/access/dma_ValueAccess.h"

namespace {

constexpr DDMID kRawTextItem = 329;  // exchanged as raw bytes
constexpr DWORD kFontSizeA = sizeof(LOGFONTA);

// The user-setting block's items must agree with the field table.
constexpr bool UsiListValid(const UsiItem* items, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // dma_FieldEntry returns an entry with id 0 for an unknown identifier, so the id comparison
    // below also catches items absent from the table.
    const DmaField f = dma_FieldEntry(items[i].id);
    // The base must be the printer data because the block calls pass a null devmode for each item.
    if (f.id != items[i].id || f.storedType != items[i].type || dma_FieldBase(items[i].id) != DM_BASE_PRINTERDATA) return false;
    if (items[i].type == DM_TYPE_TEXT ? f.capacity != items[i].size
                                      : (items[i].size != (items[i].type == DM_TYPE_INT ? 4 : items[i].type == DM_TYPE_WORD ? 2 : 1)))
      return false;
  }
  return true;
}
static_assert(UsiListValid(kUsiHeaderItems, std::size(kUsiHeaderItems)));
static_assert(UsiListValid(kUsiSection1Items, std::size(kUsiSection1Items)));
static_assert(UsiListValid(kUsiSection2Items, std::size(kUsiSection2Items)));

struct Records {
  DrvDevmode* dm;
  DrvPrinterData* pd;
};

// The handle type is only declared, so the two pointers are copied out of its bytes at fixed
// offsets. The records still belong to the handle, and either pointer may be null.
Records HandleRecords(const DdmAccessHandle* handle) {
  Records r{};
  const BYTE* h = reinterpret_cast<const BYTE*>(handle);
  std::memcpy(&r.dm, h + DMA_HANDLE_DEVMODE_OFFSET, sizeof(r.dm));
  std::memcpy(&r.pd, h + DMA_HANDLE_PRINTERDATA_OFFSET, sizeof(r.pd));
  return r;
}

// Common start of every call: map, find. Returns DMA_OK or the failure.
INT Resolve(DdmAccessHandle* handle, WORD dmaId, DDMID* id, Records* rec, DmaFieldInfo* f) {
  *id = dma_MapDMAID(dmaId);
  // The mapping comes before the handle check, so an unmapped identifier gives DMA_ERR_UNMAPPED
  // even with a null handle.
  if (*id == 0) return DMA_ERR_UNMAPPED;
  if (!handle) return DMA_ERR_FAILED;
  *rec = HandleRecords(handle);
  if (dma_FindField(*id, rec->dm, rec->pd, f) != DMA_ST_OK) return DMA_ERR_FAILED;
  return DMA_OK;
}

// The limit counts the terminating NUL: 13 allows 12 characters, and 21 allows 20.
DWORD EncodedInputLimit(WORD dmaId) { return dmaId == 0x9005 ? 21 : 13; }

// Capacity in characters as the string calls count it.
DWORD StringCapacity(WORD dmaId, DDMID id, const DmaFieldInfo& f) {
  // Encoded texts are tested first because their limit concerns the plain input, not the size of
  // the stored field. For an ordinary text, a field of 64 bytes counts as 32 characters.
  if (dma_IsEncodedText(dmaId)) return EncodedInputLimit(dmaId);
  if (id == kRawTextItem) return f.capacity;
  return f.capacity / 2;
}

WORD LoadWord(const BYTE* p) {
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}

// Wide characters of a field before its NUL, at most limit.
INT WideChars(const BYTE* text, INT limit) {
  // The limit matters because a text that fills its field has no NUL.
  INT n = 0;
  while (n < limit && LoadWord(text + 2 * n) != 0) ++n;
  return n;
}

// ANSI bytes (at most n, up to a NUL) -> wide characters in out (capacity
// chars, no terminator added). Returns the characters, or -1.
INT AnsiToWide(const char* text, INT n, WCHAR* out, INT capacity) {
  // MultiByteToWideChar fails on a length of 0, so an empty text is answered here and stays
  // distinct from an error.
  if (n == 0) return 0;
  INT chars = MultiByteToWideChar(CP_ACP, 0, text, n, out, capacity);
  return chars > 0 ? chars : -1;
}

// Fills a UserSettingInfo from pd (the core of DMA_GetUserSettingInfo).
INT FillUserSettingInfo(const BYTE* driverName, DrvPrinterData* pd, BYTE* block) {
  // Clearing the block first gives the driver name its NUL and zeroes the tail of texts shorter
  // than their item.
  std::memset(block, 0, USI_SIZE);
  WORD version = USI_VERSION;
  std::memcpy(block, &version, 2);
  if (driverName) {
    // The bounded length copes with a name that fills its whole field without a NUL.
    INT n = static_cast<INT>(strnlen(reinterpret_cast<const char*>(driverName), DMA_HANDLE_DRIVERNAME_SIZE));
    WCHAR name[DMA_HANDLE_DRIVERNAME_SIZE + 1] = {};
    INT chars = AnsiToWide(reinterpret_cast<const char*>(driverName), n, name, DMA_HANDLE_DRIVERNAME_SIZE);
    if (chars < 0) return DMA_ERR_FAILED;
    if (chars > 31) chars = 31;
    std::memcpy(block + offsetof(UserSettingInfo, name), name, static_cast<size_t>(chars) * 2);
  }
  const UsiItem* lists[] = {kUsiHeaderItems, kUsiSection1Items, kUsiSection2Items};
  const std::size_t counts[] = {std::size(kUsiHeaderItems), std::size(kUsiSection1Items),
                                std::size(kUsiSection2Items)};
  for (int l = 0; l < 3; ++l) {
    for (std::size_t i = 0; i < counts[l]; ++i) {
      const UsiItem& item = lists[l][i];
      WORD type = 0, base = 0;
      INT size = 0;
      DmValueSlot slot = 0;
      if (dma_GetValue(item.id, nullptr, pd, &type, &size, &slot, &base) != DMA_ST_OK) return DMA_ERR_FAILED;
      if (item.type == DM_TYPE_TEXT) {
        // For a text the slot holds a byte offset into the record, not an address, and size holds
        // its length in bytes. The copy is limited to the item's room in the block.
        size_t n = static_cast<size_t>(size) < item.size ? static_cast<size_t>(size) : item.size;
        std::memcpy(block + item.offset, reinterpret_cast<const BYTE*>(pd) + slot, n);
      } else {
        // A number sits in the low bytes of the slot, which come first in memory on a
        // little-endian machine.
        std::memcpy(block + item.offset, &slot, item.size);
      }
    }
  }
  return DMA_OK;
}

}  // namespace

BOOL dma_IsEncodedText(WORD dmaId) { return dmaId >= 0x9001 && dmaId <= 0x9008; }

INT DMA_GetValue(DdmAccessHandle* handle, WORD dmaId, INT* value) {
  DDMID id;
  Records rec;
  DmaFieldInfo f{};
  INT r = Resolve(handle, dmaId, &id, &rec, &f);
  if (r != DMA_OK) return r;
  if (f.storedType == DM_TYPE_TEXT) return DMA_ERR_IS_TEXT;
  if (f.storedType == DM_TYPE_LOGFONT) return DMA_ERR_IS_FONT;
  if (!value) return DMA_ERR_FAILED;
  *value = 0;
  // Read through a full slot: the value itself is only 32 bits wide.
  WORD type = 0, base = 0;
  INT size = 0;
  DmValueSlot slot = 0;
  if (dma_GetValue(id, rec.dm, rec.pd, &type, &size, &slot, &base) != DMA_ST_OK) return DMA_ERR_FAILED;
  // Copying at most 4 bytes over a zeroed value extends with zeros: a 2-byte value with all bits
  // set reads as 65535, not -1.
  std::memcpy(value, &slot, static_cast<size_t>(size > 4 ? 4 : size));
  return DMA_OK;
}

INT DMA_SetValue(DdmAccessHandle* handle, WORD dmaId, INT value) {
  DDMID id;
  Records rec;
  DmaFieldInfo f{};
  INT r = Resolve(handle, dmaId, &id, &rec, &f);
  if (r != DMA_OK) return r;
  if (f.storedType == DM_TYPE_TEXT) return DMA_ERR_IS_TEXT;
  if (f.storedType == DM_TYPE_LOGFONT) return DMA_ERR_IS_FONT;
  // The stored type and size are passed with the address of the 32-bit value, so a 2-byte field is
  // offered its first two bytes, the low half.
  if (dma_SetValue(id, rec.dm, rec.pd, f.storedType, f.storedSize, &value) != DMA_ST_OK) return DMA_ERR_FAILED;
  return DMA_OK;
}

INT DMA_GetStringData(DdmAccessHandle* handle, WORD dmaId, char* buffer, DWORD* length) {
  DDMID id;
  Records rec;
  DmaFieldInfo f{};
  INT r = Resolve(handle, dmaId, &id, &rec, &f);
  if (r != DMA_OK) return r;
  if (f.storedType == DM_TYPE_LOGFONT) return DMA_ERR_IS_FONT;
  if (f.storedType != DM_TYPE_TEXT) return DMA_ERR_WRONG_KIND;
  if (!length) return DMA_ERR_FAILED;
  DWORD capacity = StringCapacity(dmaId, id, f);
  if (!buffer) {
    // A size query needs *length to be 0 on entry. It is answered for encoded texts too, since
    // their refusal comes only after this block.
    if (*length != 0) return DMA_ERR_FAILED;
    *length = capacity;
    return DMA_ERR_BUFFER;
  }
  if (dma_IsEncodedText(dmaId)) return DMA_ERR_FAILED;
  if (*length < capacity) return DMA_ERR_BUFFER;
  if (id == kRawTextItem) {
    // The raw item is copied at full capacity and no NUL is added.
    std::memcpy(buffer, f.address, f.capacity);
    return DMA_OK;
  }
  INT chars = WideChars(f.address, static_cast<INT>(f.capacity / 2));
  WCHAR wide[DRV_EXTENSION_SIZE / 2 + 1] = {};
  std::memcpy(wide, f.address, static_cast<size_t>(chars) * 2);
  INT bytes = 0;
  if (chars > 0) {
    // The first call only measures. Because the character count is explicit, the result does not
    // include a NUL.
    bytes = WideCharToMultiByte(CP_ACP, 0, wide, chars, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return DMA_ERR_FAILED;
  }
  // A double-byte code page may need more bytes than characters.
  if (static_cast<DWORD>(bytes) + 1 > *length) {
    *length = static_cast<DWORD>(bytes) + 1;
    // This can happen in a single-byte code page as well: a full field of 20 characters passes the
    // capacity check with *length 20, but needs 21 bytes with its NUL.
    return DMA_ERR_BUFFER;
  }
  // The conversion is given exactly the measured size, which leaves the byte after it for the NUL.
  if (chars > 0 && WideCharToMultiByte(CP_ACP, 0, wide, chars, buffer, bytes, nullptr, nullptr) != bytes)
    return DMA_ERR_FAILED;
  buffer[bytes] = '\0';
  return DMA_OK;
}

INT DMA_SetStringData(DdmAccessHandle* handle, WORD dmaId, const char* text, DWORD length) {
  DDMID id;
  Records rec;
  DmaFieldInfo f{};
  INT r = Resolve(handle, dmaId, &id, &rec, &f);
  if (r != DMA_OK) return r;
  if (f.storedType == DM_TYPE_LOGFONT) return DMA_ERR_IS_FONT;
  if (f.storedType != DM_TYPE_TEXT) return DMA_ERR_WRONG_KIND;
  if (!text) return DMA_ERR_FAILED;

  if (dma_IsEncodedText(dmaId)) {
    DWORD limit = EncodedInputLimit(dmaId);
    if (length > limit) return DMA_ERR_TOO_LONG;
    INT n = static_cast<INT>(strnlen(text, length));
    // A text with no NUL within length is caught here: at a limit of 13, 13 characters need 14
    // bytes and are refused, while 12 pass.
    if (static_cast<DWORD>(n) + 1 > limit) return DMA_ERR_TOO_LONG;
    WCHAR wide[64] = {};
    INT chars = 0;
    // An empty text is not encoded; it is stored as a lone NUL of 2 bytes.
    if (n > 0) {
      char b64[64] = {};
      INT outLen = 0;
      if (enc_ScrambleBase64(reinterpret_cast<const BYTE*>(text), n, b64, &outLen, sizeof(b64)) != ENC_OK)
        return DMA_ERR_FAILED;
      for (INT k = 0; k < outLen; ++k) wide[k] = static_cast<unsigned char>(b64[k]);  // Base64 is ASCII
      chars = outLen;
    }
    const WCHAR* p = wide;
    // Texts are passed by reference, as the address of a pointer, and the size counts bytes
    // including the NUL: 16 characters give 34.
    if (dma_SetValue(id, rec.dm, rec.pd, DM_TYPE_TEXT, 2 * chars + 2, &p) != DMA_ST_OK) return DMA_ERR_FAILED;
    return DMA_OK;
  }

  if (id == kRawTextItem) {
    if (length > f.capacity) return DMA_ERR_TOO_LONG;
    // Clearing the whole field first leaves no remains of a longer earlier value. The copy then
    // takes all length bytes, including those after a NUL.
    std::memset(f.address, 0, f.capacity);
    std::memcpy(f.address, text, length);
    return DMA_OK;
  }
  DWORD capChars = f.capacity / 2;
  // The check is on length, not on the text found: a length of 64 for a 32-character field is
  // refused even if the text is short.
  if (length > capChars) return DMA_ERR_TOO_LONG;
  INT n = static_cast<INT>(strnlen(text, length));
  WCHAR wide[DRV_EXTENSION_SIZE / 2 + 1] = {};
  INT chars = AnsiToWide(text, n, wide, static_cast<INT>(capChars));
  // The conversion goes to a local buffer, so a failure leaves the field as it was.
  if (chars < 0) return DMA_ERR_FAILED;
  std::memset(f.address, 0, f.capacity);
  std::memcpy(f.address, wide, static_cast<size_t>(chars) * 2);
  return DMA_OK;
}

INT DMA_GetLogFontData(DdmAccessHandle* handle, WORD dmaId, LOGFONTA* font, DWORD* size) {
  DDMID id;
  Records rec;
  DmaFieldInfo f{};
  INT r = Resolve(handle, dmaId, &id, &rec, &f);
  if (r != DMA_OK) return r;
  if (f.storedType == DM_TYPE_TEXT) return DMA_ERR_IS_TEXT;
  if (f.storedType != DM_TYPE_LOGFONT) return DMA_ERR_WRONG_KIND;
  if (!size) return DMA_ERR_FAILED;
  if (!font) {
    if (*size != 0) return DMA_ERR_FAILED;
    *size = kFontSizeA;
    return DMA_ERR_BUFFER;
  }
  if (*size < kFontSizeA) return DMA_ERR_BUFFER;
  LOGFONTW w;
  std::memcpy(&w, f.address, sizeof(w));
  LOGFONTA a{};
  // Both LOGFONT forms have the same layout up to the face name, so one copy serves these members.
  std::memcpy(&a, &w, offsetof(LOGFONTA, lfFaceName));  // five LONGs and eight BYTEs
  INT chars = 0;
  while (chars < LF_FACESIZE && w.lfFaceName[chars] != 0) ++chars;
  if (chars > 0) {
    char face[LF_FACESIZE * 2] = {};
    INT bytes = WideCharToMultiByte(CP_ACP, 0, w.lfFaceName, chars, face, sizeof(face), nullptr, nullptr);
    if (bytes <= 0) return DMA_ERR_FAILED;
    // The cut to 31 bytes keeps the last byte of the zeroed name as its NUL.
    if (bytes > LF_FACESIZE - 1) bytes = LF_FACESIZE - 1;
    std::memcpy(a.lfFaceName, face, static_cast<size_t>(bytes));
  }
  std::memcpy(font, &a, sizeof(a));
  return DMA_OK;
}

INT DMA_SetLogFontData(DdmAccessHandle* handle, WORD dmaId, const LOGFONTA* font, DWORD size) {
  DDMID id;
  Records rec;
  DmaFieldInfo f{};
  INT r = Resolve(handle, dmaId, &id, &rec, &f);
  if (r != DMA_OK) return r;
  if (f.storedType == DM_TYPE_TEXT) return DMA_ERR_IS_TEXT;
  if (f.storedType != DM_TYPE_LOGFONT) return DMA_ERR_WRONG_KIND;
  if (!font) return DMA_ERR_FAILED;
  if (size > kFontSizeA) return DMA_ERR_TOO_LONG;
  if (size < kFontSizeA) return DMA_ERR_FAILED;  // would read past the caller's record
  LOGFONTA a;
  std::memcpy(&a, font, sizeof(a));
  LOGFONTW w{};
  // Drops the high half and extends the sign of the low half: 70000 becomes 4464, and 65436
  // becomes -100.
  auto low16 = [](LONG v) { return static_cast<LONG>(static_cast<SHORT>(static_cast<WORD>(v))); };
  w.lfHeight = low16(a.lfHeight);
  w.lfWidth = low16(a.lfWidth);
  w.lfEscapement = low16(a.lfEscapement);
  w.lfOrientation = low16(a.lfOrientation);
  w.lfWeight = low16(a.lfWeight);
  w.lfItalic = a.lfItalic;
  w.lfUnderline = a.lfUnderline;
  w.lfStrikeOut = a.lfStrikeOut;
  w.lfCharSet = a.lfCharSet;
  w.lfOutPrecision = a.lfOutPrecision;
  w.lfClipPrecision = a.lfClipPrecision;
  w.lfQuality = a.lfQuality;
  w.lfPitchAndFamily = a.lfPitchAndFamily;
  INT n = static_cast<INT>(strnlen(a.lfFaceName, LF_FACESIZE));
  WCHAR face[LF_FACESIZE] = {};
  INT chars = AnsiToWide(a.lfFaceName, n, face, LF_FACESIZE);
  if (chars < 0) return DMA_ERR_FAILED;
  if (chars > LF_FACESIZE - 1) chars = LF_FACESIZE - 1;
  std::memcpy(w.lfFaceName, face, static_cast<size_t>(chars) * 2);
  const LOGFONTW* p = &w;
  if (dma_SetValue(id, rec.dm, rec.pd, DM_TYPE_LOGFONT, sizeof(w), &p) != DMA_ST_OK) return DMA_ERR_FAILED;
  return DMA_OK;
}

INT DMA_GetUserSettingInfo(DdmAccessHandle* handle, WORD* block, DWORD* length) {
  if (!length) return DMA_ERR_FAILED;
  if (!block) {
    // The size query is answered before the handle is checked, so it works with a null handle.
    if (*length != 0) return DMA_ERR_FAILED;
    *length = USI_SIZE;
    return DMA_ERR_BUFFER;
  }
  if (*length < USI_SIZE) return DMA_ERR_BUFFER;
  if (!handle) return DMA_ERR_FAILED;
  const BYTE* h = reinterpret_cast<const BYTE*>(handle);
  // The block is built locally, so the caller's buffer is untouched if an item fails.
  BYTE work[USI_SIZE];
  INT r = FillUserSettingInfo(h + DMA_HANDLE_DRIVERNAME_OFFSET, HandleRecords(handle).pd, work);
  if (r != DMA_OK) return r;
  std::memcpy(block, work, USI_SIZE);
  return DMA_OK;
}

INT DMA_SetUserSettingInfo(DdmAccessHandle* handle, const WORD* block) {
  if (!block || !handle) return DMA_ERR_FAILED;
  DrvPrinterData* pd = HandleRecords(handle).pd;
  if (!pd) return DMA_ERR_FAILED;
  WORD version;
  std::memcpy(&version, block, 2);
  const BYTE* src = reinterpret_cast<const BYTE*>(block);
  BYTE work[USI_SIZE];
  // Older versions are shorter: read only their own bytes, and let what they
  // do not carry keep the current values.
  switch (version) {
    case 3: std::memcpy(work, src, USI_SIZE); break;
    case 2:
      // The current values are loaded first and the older block is laid over them. Items beyond
      // its end are then written back with the values they already had.
      if (FillUserSettingInfo(nullptr, pd, work) != DMA_OK) return DMA_ERR_FAILED;
      std::memcpy(work, src, USI_V2_SIZE);
      break;
    case 1:
      if (FillUserSettingInfo(nullptr, pd, work) != DMA_OK) return DMA_ERR_FAILED;
      // Version 1 has its items at other offsets, so each piece is moved to its place in the
      // current layout.
      for (const UsiV1Move& m : kUsiV1Moves) std::memcpy(work + m.to, src + m.from, m.length);
      break;
    default: return DMA_ERR_FAILED;
  }
  // All or nothing: write into a copy, keep it only when every item took.
  DrvPrinterData copy;
  std::memcpy(&copy, pd, sizeof(copy));
  // The header items are left out: on a write, the name and the header values in the block have no
  // effect.
  const UsiItem* lists[] = {kUsiSection1Items, kUsiSection2Items};
  const std::size_t counts[] = {std::size(kUsiSection1Items), std::size(kUsiSection2Items)};
  for (int l = 0; l < 2; ++l) {
    for (std::size_t i = 0; i < counts[l]; ++i) {
      const UsiItem& item = lists[l][i];
      WORD st;
      if (item.type == DM_TYPE_TEXT) {
        // The zeroed extra character guarantees a NUL even when the text in the block fills its
        // item.
        WCHAR text[130] = {};  // the longest text is 129 characters
        std::memcpy(text, work + item.offset, item.size);
        const WCHAR* p = text;
        st = dma_SetValue(item.id, nullptr, &copy, DM_TYPE_TEXT, item.size, &p);
      } else {
        st = dma_SetValue(item.id, nullptr, &copy, item.type, item.size, work + item.offset);
      }
      if (st != DMA_ST_OK) return DMA_ERR_FAILED;
    }
  }
  std::memcpy(pd, &copy, sizeof(copy));
  return DMA_OK;
}
