// DrvEscape: the standard escapes, and the private escapes of the driver's
// own user interface that are served so far. Every record that comes in is
// checked against its buffer before anything is copied or kept: the
// private codes are open to any application that holds the printer DC.
#include "driver/graphics/gd_Escape.h"

#include <cstring>

#include "driver/common/ddd_Access.h"
#include "driver/graphics/gd_Pdev.h"
#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winstring.h"

namespace {

// Widths of the placeholders patched later: the @BKTP text's shortest
// form, and the IWASIDE2START line.
constexpr DWORD kBktpWidth = 20;
constexpr DWORD kSide2Width = 28;
constexpr ULONG kMaxBlock = 0xFFFC;

DWORD u32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

bool served(ULONG code) {
  switch (code) {
    case ESC_APPDATA:
    case ESC_GETDEVMODE:
    case ESC_SETDEVMODE:
    case ESC_GETFAXMODE:
    case ESC_GETSHEETNUMBER:
    case ESC_SETDOCEVENTMODE:
    case ESC_SETDOCNAME:
    case ESC_SETJOBHEADERS:
    case ESC_GETJOBSTATE:
    case ESC_SETEXTBLOCK:
    case ESC_PUTBLOB:
    case ESC_GETBLOB:
    case ESC_PUTBLOB2:
      return true;
    default:
      return false;
  }
}

void* heapCopy(DrvPDEV* pdev, const void* bytes, SIZE_T n) {
  void* p = HeapAlloc(pdev->heap, 0, n == 0 ? 1 : n);
  if (p != nullptr && n > 0) std::memcpy(p, bytes, n);
  return p;
}

void heapFree(DrvPDEV* pdev, void*& p) {
  if (p != nullptr) HeapFree(pdev->heap, 0, p);
  p = nullptr;
}

INT setCopyCount(DrvPDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (in == nullptr || inSize < 4) return -1;
  LONG count;
  std::memcpy(&count, in, 4);
  const DWORD maximum = ddd_GetMaxCopies(pdev->database);
  if (maximum != 0) {
    if (count < 1) count = 1;
    pdev->copyCount = static_cast<DWORD>(count) < maximum ? static_cast<DWORD>(count) : maximum;
  }
  if (out != nullptr && outSize >= 4) std::memcpy(out, &pdev->copyCount, 4);
  return 1;
}

INT putBlock(DrvPDEV* pdev, void*& slot, DWORD* length, ULONG inSize, const void* in) {
  if (inSize > 0 && in == nullptr) return -1;
  heapFree(pdev, slot);
  if (length != nullptr) *length = 0;
  slot = heapCopy(pdev, in, inSize);
  if (slot == nullptr) return -1;
  if (length != nullptr) *length = inSize;
  return 1;
}

INT getBlob(DrvPDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (in == nullptr || inSize < 2 || out == nullptr) return -1;
  WORD what;
  std::memcpy(&what, in, 2);
  if (what == 0 && outSize >= 4) {
    std::memcpy(out, &pdev->blobLength, 4);
    return 1;
  }
  if (what == 1 && pdev->blob1 != nullptr && outSize == pdev->blobLength) {
    std::memcpy(out, pdev->blob1, pdev->blobLength);
    return 1;
  }
  return -1;
}

INT setJobHeaders(DrvPDEV* pdev, ULONG inSize, const void* in) {
  const BYTE* b = static_cast<const BYTE*>(in);
  if (in == nullptr || esc_CheckJobHeaders(b, inSize) != 0) return -1;
  const DWORD n = u32(b), s = u32(b + 4);
  const SIZE_T data = SIZE_T{n} * (s + 8);
  auto* kept = static_cast<EscJobHeaders*>(HeapAlloc(pdev->heap, 0, sizeof(EscJobHeaders) + data));
  if (kept == nullptr) return -1;
  BYTE* copy = reinterpret_cast<BYTE*>(kept + 1);
  std::memcpy(copy, b + 20, data);
  kept->count = n;
  kept->slotSize = s;
  kept->slots = copy;
  kept->bktpOffsets = reinterpret_cast<DWORD*>(copy + SIZE_T{n} * s);
  kept->side2Offsets = kept->bktpOffsets + n;
  heapFree(pdev, pdev->jobHeaders);
  pdev->jobHeaders = kept;
  return 1;
}

INT setDocName(DrvPDEV* pdev, ULONG inSize, const void* in) {
  if (in == nullptr || inSize < 2) return -1;
  // Bounded by the input and by the name's room, whatever terminates it.
  const ULONG chars = inSize / 2 < 259 ? inSize / 2 : 259;
  WCHAR name[260];
  std::memcpy(name, in, chars * 2);
  name[chars] = 0;
  if (name[0] == 0) return -1;
  lstrcpynW(pdev->layout.documentName, name, 260);
  return 1;
}

INT dispatch(DrvPDEV* pdev, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out) {
  switch (code) {
    case ESC_SETCOPYCOUNT: return setCopyCount(pdev, inSize, in, outSize, out);
    case ESC_GETTECHNOLOGY:
      if (in == nullptr) return 0;
      if (out == nullptr || outSize <= 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      std::memcpy(out, "KORA", 5);
      return 1;
    case ESC_APPDATA: {
      if (in == nullptr || inSize < 4) return -4;
      const DWORD length = u32(static_cast<const BYTE*>(in));
      if (length > kMaxBlock || length > inSize - 4) return -4;
      if (length >= 1 && length <= 3) {
        heapFree(pdev, pdev->blob1);
        pdev->blobLength = 0;
        return -1;
      }
      return putBlock(pdev, pdev->blob1, &pdev->blobLength, length, static_cast<const BYTE*>(in) + 4);
    }
    case ESC_GETDEVMODE:
      if (out == nullptr || outSize != sizeof(DrvDevmode)) return -1;
      std::memcpy(out, &pdev->settings, sizeof(DrvDevmode));
      return 1;
    case ESC_SETDEVMODE:
      if (in == nullptr || inSize != sizeof(DrvDevmode)) return -1;
      std::memcpy(&pdev->settings, in, sizeof(DrvDevmode));
      return 1;
    case ESC_GETFAXMODE:
      if (out == nullptr || outSize < 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      std::memcpy(out, &pdev->faxModel, 4);
      return 1;
    case ESC_GETSHEETNUMBER: {
      if (out == nullptr || outSize < 4) return -1;
      const DWORD sides = pdev->sheet.sides;
      std::memcpy(out, &sides, 4);
      return 1;
    }
    case ESC_SETDOCEVENTMODE: pdev->settingsArrived = 1; return 1;
    case ESC_SETDOCNAME: return setDocName(pdev, inSize, in);
    case ESC_SETJOBHEADERS: return setJobHeaders(pdev, inSize, in);
    case ESC_GETJOBSTATE: {
      if (out == nullptr || outSize != 4) return -1;
      const bool begun = (pdev->sheet.jobFlags & JOB_BEGUN) != 0;
      DWORD v;
      INT r = 1;
      if (pdev->settingsArrived) {
        v = begun ? 0 : 1;
      } else {
        v = begun ? 1 : 0;
        if (!begun) r = -1;
      }
      std::memcpy(out, &v, 4);
      return r;
    }
    case ESC_SETEXTBLOCK:
      if (in == nullptr || inSize != sizeof pdev->escapeBlock20524) return -1;
      std::memcpy(pdev->escapeBlock20524, in, inSize);
      return 1;
    case ESC_PUTBLOB: return putBlock(pdev, pdev->blob1, &pdev->blobLength, inSize, in);
    case ESC_GETBLOB: return getBlob(pdev, inSize, in, outSize, out);
    case ESC_PUTBLOB2: return putBlock(pdev, pdev->blob2, nullptr, inSize, in);
    default: return 0;
  }
}

}  // namespace

INT esc_CheckJobHeaders(const BYTE* b, ULONG size) {
  if (b == nullptr || size < 20) return -1;
  const ULONGLONG n = u32(b), s = u32(b + 4);
  if (n == 0 || s < 4) return -1;
  const ULONGLONG total = 20 + n * (s + 8);
  if (total > size || total > 0x7FFFFFFFu) return -1;
  if (u32(b + 8) != 20 || u32(b + 12) != 20 + n * s || u32(b + 16) != 20 + n * s + 4 * n) return -1;
  for (ULONGLONG k = 0; k < n; ++k) {
    const BYTE* slot = b + 20 + k * s;
    const DWORD length = u32(slot);
    if (length > s - 4) return -1;
    const DWORD bktp = u32(b + 20 + n * s + 4 * k);
    const DWORD side2 = u32(b + 20 + n * s + 4 * n + 4 * k);
    // The patches write these widths in place: they must lie in the header.
    if (bktp != 0 && (bktp > length || length - bktp < kBktpWidth)) return -1;
    if (side2 != 0 && (side2 > length || length - side2 < kSide2Width)) return -1;
  }
  return 0;
}

INT ddi_Escape(void* p, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (code == ESC_QUERYESCSUPPORT) {
    if (in == nullptr || inSize < 2) return -1;
    WORD queried;
    std::memcpy(&queried, in, 2);
    if (queried == ESC_SETCOPYCOUNT) return 999;
    if (queried == ESC_GETTECHNOLOGY) return 4209;
    return served(queried) ? 1 : 0;
  }
  if (!pdev_IsValid(p)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((in == nullptr && inSize != 0) || (out == nullptr && outSize != 0)) return -1;
  return dispatch(static_cast<DrvPDEV*>(p), code, inSize, in, outSize, out);
}
