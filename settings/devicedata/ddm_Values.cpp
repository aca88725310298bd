// Device-data values, DEVMODE exchange and held blocks: everything here works
// on the copies in the handle; only a save writes them back.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/common/TextEncoder.h"
#include "platform/wingdi_devmode.h"
#include "platform/winnls.h"
#include "platform/winspool_ansi.h"
#include "settings/devicedata/DdmDLL.h"
#include "settings/devicedata/ddm_Handle.h"

namespace {

// Bit in the flags of the two ddm_ functions below; it asks for the ANSI public part from a handle
// that holds the wide one. The plain exports pass 0.
constexpr DWORD kAnsiForm = 1;

// A name field of 32 characters from `count` UTF-16 units, cut to 31.
bool ToAnsiName(const WCHAR* wide, BYTE* field) {
  // Clearing the whole field first pads the name with zeros and leaves byte 31 as terminator,
  // since at most 31 bytes are copied in.
  std::memset(field, 0, CCHDEVICENAME);
  int len = 0;
  while (len < CCHDEVICENAME && wide[len]) ++len;
  // An empty name has to return here: the conversion fails on a length of 0, and that would be
  // taken for an error.
  if (!len) return true;
  // Room for two bytes per unit, as a double-byte code page needs. A result that does not fit
  // makes the call return 0 and the function fail.
  char buffer[CCHDEVICENAME * 2 + 2] = {};
  int n = WideCharToMultiByte(CP_ACP, 0, wide, len, buffer, sizeof buffer, nullptr, nullptr);
  if (n <= 0) return false;
  std::memcpy(field, buffer, static_cast<size_t>(std::min(n, CCHDEVICENAME - 1)));
  return true;
}

// The reverse of ToAnsiName. `max` bounds the scan, so a field filled to its last byte without a
// terminator can still be read.
bool ToWideName(const char* ansi, size_t max, WCHAR* field) {
  std::memset(field, 0, CCHDEVICENAME * sizeof(WCHAR));
  int len = static_cast<int>(strnlen(ansi, max));
  if (!len) return true;
  WCHAR buffer[CCHDEVICENAME * 2 + 2] = {};
  int n = MultiByteToWideChar(CP_ACP, 0, ansi, len, buffer, CCHDEVICENAME * 2 + 2);
  if (n <= 0) return false;
  std::memcpy(field, buffer, static_cast<size_t>(std::min(n, CCHDEVICENAME - 1)) * sizeof(WCHAR));
  return true;
}

// Where the private part starts in the held DEVMODE.
DWORD HeldPublicSize(const DdmAccessHandle* h) {
  // dmSize lies at byte 36 in the ANSI form and at byte 68 in the wide one, because the device
  // name before it takes 32 or 64 bytes. The driver kind decides which layout is held.
  const BYTE* dm = h->devmode.get();
  WORD size = 0;
  std::memcpy(&size, dm + (h->driverKind == DDM_KIND_ANSI ? offsetof(DEVMODEA, dmSize) : offsetof(DEVMODEW, dmSize)), 2);
  return size;
}

// True when a conversion is really needed. An ANSI driver's DEVMODE is already in that form, so
// the flag changes nothing there.
bool AnsiExchange(const DdmAccessHandle* h, DWORD flags) {
  return (flags & kAnsiForm) && h->driverKind != DDM_KIND_ANSI;
}

// Both directions use this size, so what was extracted with some flags can be replaced with the
// same flags. A held DEVMODE of 1568 bytes is exchanged as 1504 in ANSI form: two names lose 32
// bytes each.
DWORD ExchangedSize(const DdmAccessHandle* h, DWORD flags) {
  return AnsiExchange(h, flags) ? h->devmodeSize - DWORD{DEVMODE_ANSI_SHRINK} : h->devmodeSize;
}

// The members both public forms share, in the same order around the form name.
constexpr size_t kMidBytes = offsetof(DEVMODEW, dmFormName) - offsetof(DEVMODEW, dmOrientation);
// The run ends before dmPanningWidth, so the two panning members are not carried across: they read
// as zero after an extraction and keep their held values on a replacement.
constexpr size_t kTailBytes = offsetof(DEVMODEW, dmPanningWidth) - offsetof(DEVMODEW, dmLogPixels);
// The runs are copied as plain bytes between the two structures. If a packing or header change
// made their lengths differ, members would land at wrong offsets, so the build stops instead.
static_assert(kMidBytes == offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmOrientation));
static_assert(kTailBytes == offsetof(DEVMODEA, dmPanningWidth) - offsetof(DEVMODEA, dmLogPixels));

// Reports -5 with the size, or copies a block into the caller's buffer.
INT Deliver(const BYTE* data, DWORD n, DWORD* size, void* out) {
  // The size is tested before the pointer, so a null `out` with *size 0 works as a size query. On
  // success *size is left as the caller set it.
  if (*size < n) {
    *size = n;
    return DDM_ERR_BUFFER;
  }
  if (!out) return DDM_ERR_FAILED;
  std::memcpy(out, data, n);
  return DDM_OK;
}

}  // namespace

// Copies the held DEVMODE out, either byte for byte or with its public part rebuilt in ANSI form.
// The private part is the same in both cases.
INT ddm_ExtractDevmode(DdmAccessHandle* h, DWORD* size, void* out, DWORD flags) {
  if (!h || !size) return DDM_ERR_FAILED;
  const DWORD n = ExchangedSize(h, flags);
  // A size query needs both a null buffer and *size 0; a null buffer with a claimed size is an
  // error.
  if (!out) {
    if (*size) return DDM_ERR_FAILED;
    *size = n;
    return DDM_ERR_BUFFER;
  }
  // Unlike Deliver, this does not write the needed size back; the caller has to make the query
  // above to learn it.
  if (*size < n) return DDM_ERR_BUFFER;
  const BYTE* held = h->devmode.get();
  if (!AnsiExchange(h, flags)) {
    std::memcpy(out, held, n);
    return DDM_OK;
  }
  DEVMODEW w;
  std::memcpy(&w, held, sizeof w);
  // Zeroed so that members not copied below, such as the panning ones, do not carry stack contents
  // to the caller.
  DEVMODEA a{};
  WCHAR device[CCHDEVICENAME] = {};
  // The device name is taken from the handle, not from the held DEVMODE.
  ToWideName(h->printerName, sizeof h->printerName, device);
  if (!ToAnsiName(device, a.dmDeviceName) || !ToAnsiName(w.dmFormName, a.dmFormName)) return DDM_ERR_FAILED;
  a.dmSpecVersion = w.dmSpecVersion;
  a.dmDriverVersion = w.dmDriverVersion;
  // Must be the ANSI size, since a reader finds the private part at dmSize. dmDriverExtra stays as
  // it was because the private bytes keep their length.
  a.dmSize = sizeof(DEVMODEA);
  a.dmDriverExtra = w.dmDriverExtra;
  a.dmFields = w.dmFields;
  std::memcpy(&a.dmOrientation, held + offsetof(DEVMODEW, dmOrientation), kMidBytes);
  std::memcpy(&a.dmLogPixels, held + offsetof(DEVMODEW, dmLogPixels), kTailBytes);
  BYTE* o = static_cast<BYTE*>(out);
  std::memset(o, 0, n);
  std::memcpy(o, &a, sizeof a);
  // The private part moves from offset 220 to 156. With 1568 bytes held, 1348 are copied, and 156
  // + 1348 gives the 1504 reported.
  std::memcpy(o + sizeof(DEVMODEA), held + sizeof(DEVMODEW), h->devmodeSize - sizeof(DEVMODEW));
  return DDM_OK;
}

// Takes a DEVMODE in the form ddm_ExtractDevmode gives for the same flags. Size, version and names
// are checked before the first write to the held block, so a refused call leaves it unchanged.
INT ddm_ReplaceDevmode(DdmAccessHandle* h, DWORD size, const void* devmode, DWORD flags) {
  if (!h || !devmode) return DDM_ERR_FAILED;
  if (size != ExchangedSize(h, flags)) return DDM_ERR_SIZE;
  const BYTE* in = static_cast<const BYTE*>(devmode);
  const bool ansi = AnsiExchange(h, flags);
  // For an unconverted block the offset comes from the held DEVMODE, so the caller's own dmSize
  // does not decide where the version is read.
  const DWORD privateAt = ansi ? DWORD{sizeof(DEVMODEA)} : HeldPublicSize(h);
  WORD version = 0;
  // The private part begins with its version word, which must equal the one the handle was opened
  // with; otherwise its layout could not be relied on.
  std::memcpy(&version, in + privateAt, 2);
  if (version != h->devmodeVersion) return DDM_ERR_VERSION;
  BYTE* held = h->devmode.get();
  if (!ansi) {
    std::memcpy(held, in, size);
    return DDM_OK;
  }
  DEVMODEA a;
  std::memcpy(&a, in, sizeof a);
  DEVMODEW w;
  // Starting from the held structure keeps the members the ANSI exchange does not carry.
  std::memcpy(&w, held, sizeof w);
  // The caller's dmDeviceName is ignored: the name is set from the handle again, so settings taken
  // from another printer do not bring its name along.
  if (!ToWideName(h->printerName, sizeof h->printerName, w.dmDeviceName) ||
      !ToWideName(reinterpret_cast<const char*>(a.dmFormName), CCHFORMNAME, w.dmFormName))
    return DDM_ERR_FAILED;
  w.dmSpecVersion = a.dmSpecVersion;
  w.dmDriverVersion = a.dmDriverVersion;
  w.dmSize = sizeof(DEVMODEW);
  w.dmDriverExtra = a.dmDriverExtra;
  w.dmFields = a.dmFields;
  BYTE* wb = reinterpret_cast<BYTE*>(&w);
  std::memcpy(wb + offsetof(DEVMODEW, dmOrientation), &a.dmOrientation, kMidBytes);
  std::memcpy(wb + offsetof(DEVMODEW, dmLogPixels), &a.dmLogPixels, kTailBytes);
  // The first write to the held block in this branch; each step that can fail lies above it.
  std::memcpy(held, &w, sizeof w);
  std::memcpy(held + sizeof(DEVMODEW), in + sizeof(DEVMODEA), size - sizeof(DEVMODEA));
  return DDM_OK;
}

// ---- Value forwarding -----------------------------------------------------------

INT DdmDLL_GetValue(DdmAccessHandle* handle, WORD dmaId, INT* out, DWORD) {
  if (!handle) return DDM_ERR_FAILED;
  // Answered here without asking the access library, so it does not depend on the loaded driver.
  if (dmaId == DDM_ID_INTERFACE_VERSION) {
    if (!out) return DDM_ERR_FAILED;
    *out = static_cast<INT>(DDM_INTERFACE_VERSION);
    return DDM_OK;
  }
  return DdmProc<DMA_GetValueFn>(handle->procs.GetValue)(handle, dmaId, out);
}

INT DdmDLL_SetValue(DdmAccessHandle* handle, WORD dmaId, INT value, DWORD) {
  if (!handle) return DDM_ERR_FAILED;
  return DdmProc<DMA_SetValueFn>(handle->procs.SetValue)(handle, dmaId, value);
}

INT DdmDLL_GetStringData(DdmAccessHandle* handle, WORD dmaId, char* buffer, DWORD* size) {
  if (!handle) return DDM_ERR_FAILED;
  return DdmProc<DMA_GetStringDataFn>(handle->procs.GetStringData)(handle, dmaId, buffer, size);
}

INT DdmDLL_SetStringData(DdmAccessHandle* handle, WORD dmaId, const char* text, DWORD size) {
  if (!handle) return DDM_ERR_FAILED;
  return DdmProc<DMA_SetStringDataFn>(handle->procs.SetStringData)(handle, dmaId, text, size);
}

INT DdmDLL_GetLogFontData(DdmAccessHandle* handle, WORD dmaId, void* font, DWORD* size) {
  if (!handle) return DDM_ERR_FAILED;
  return DdmProc<DMA_GetLogFontDataFn>(handle->procs.GetLogFontData)(handle, dmaId, font, size);
}

INT DdmDLL_SetLogFontData(DdmAccessHandle* handle, WORD dmaId, const void* font, DWORD size) {
  if (!handle) return DDM_ERR_FAILED;
  return DdmProc<DMA_SetLogFontDataFn>(handle->procs.SetLogFontData)(handle, dmaId, font, size);
}

INT DdmDLL_AccessibleData(DdmAccessHandle* handle, INT kind, const void* key, INT extra) {
  if (!handle) return DDM_ERR_FAILED;
  auto call = DdmProc<DMA_TargetFn>(handle->procs.AccessibleData);
  // This entry point may be absent from an access library, so a null pointer is reported with its
  // own code instead of being called.
  return call ? call(handle, kind, key, extra) : DDM_ERR_NO_ENTRY;
}

INT DdmDLL_DeleteData(DdmAccessHandle* handle, INT kind, const void* key, INT extra) {
  if (!handle) return DDM_ERR_FAILED;
  auto call = DdmProc<DMA_TargetFn>(handle->procs.DeleteData);
  // Optional in the same way as AccessibleData.
  return call ? call(handle, kind, key, extra) : DDM_ERR_NO_ENTRY;
}

// ---- DEVMODE exchange -------------------------------------------------------------

INT DdmDLL_ExtractDevmode(DdmAccessHandle* handle, DWORD* size, void* out) {
  return ddm_ExtractDevmode(handle, size, out, 0);
}

INT DdmDLL_ReplaceDevmode(DdmAccessHandle* handle, DWORD size, const void* devmode) {
  return ddm_ReplaceDevmode(handle, size, devmode, 0);
}

// ---- "TMBInfo" ----------------------------------------------------------------------

INT DdmDLL_GetTMBData(DdmAccessHandle* handle, DWORD* size, void* out) {
  if (!handle || !size || !handle->tmb.data.get()) return DDM_ERR_FAILED;
  const DWORD header = ddm_BlockHeaderSize(handle, false);
  // Also keeps the subtraction two lines down from wrapping below zero.
  if (handle->tmb.size < header) return DDM_ERR_FAILED;
  const DWORD n = ddm_BlockDataSize(handle, handle->tmb, false);
  if (!n) return DDM_ERR_EMPTY;
  if (n > handle->tmb.size - header) return DDM_ERR_FAILED;  // a stored block shorter than it says
  return Deliver(handle->tmb.data.get() + header, n, size, out);
}

// Builds a new block from the old header and the caller's data. A block must already be held,
// since its header is the only source for the new one.
INT DdmDLL_SetTMBData(DdmAccessHandle* handle, DWORD size, const void* data) {
  if (!handle || !handle->tmb.data.get() || !size || !data) return DDM_ERR_FAILED;
  const DWORD header = ddm_BlockHeaderSize(handle, false);
  // Keeps header plus size within 0x7FFFFFFF, so the sum cannot wrap in a DWORD.
  if (handle->tmb.size < header || size > 0x7FFFFFFF - header) return DDM_ERR_FAILED;
  BYTE* block = ddm_Alloc(size_t{header} + size);
  if (!block) return DDM_ERR_FAILED;
  std::memcpy(block, handle->tmb.data.get(), header);
  // The last four bytes of the header hold the data length and must match what follows.
  std::memcpy(block + header - 4, &size, 4);
  std::memcpy(block + header, data, size);
  // Done last, so a failed allocation leaves the old block in place.
  ddm_ReplaceBlock(&handle->tmb, block, header + size);
  return DDM_OK;
}

// ---- Font substitution table ----------------------------------------------------------

INT DdmDLL_GetFontTable(DdmAccessHandle* handle, DWORD* size, char* out) {
  // Hands the table out as an ANSI multi-string whatever form is held; the reported size is
  // therefore that of the converted text, not of the block.
  if (!handle || !size) return DDM_ERR_FAILED;
  std::string table;
  const BYTE* held = handle->fontTable.data.get();
  const DWORD heldSize = handle->fontTable.size;
  if (held && heldSize) {
    if (handle->driverKind == DDM_KIND_ANSI) {
      // Ends at an empty string or at the end of the block, so a missing closing zero is tolerated
      // while an unterminated string is not.
      for (DWORD at = 0; at < heldSize && held[at];) {
        DWORD len = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(held + at), heldSize - at));
        if (at + len >= heldSize) return DDM_ERR_FAILED;  // no terminator inside the block
        table.append(reinterpret_cast<const char*>(held + at), len + 1);
        at += len + 1;
      }
    } else {
      // Whole UTF-16 units; an odd last byte is dropped.
      const DWORD units = heldSize / 2;
      std::vector<WCHAR> wide(units);
      std::memcpy(wide.data(), held, size_t{units} * 2);
      for (DWORD at = 0; at < units && wide[at];) {
        DWORD len = 0;
        while (at + len < units && wide[at + len]) ++len;
        if (at + len >= units) return DDM_ERR_FAILED;
        // The first call measures, the second converts. With an explicit length no terminator is
        // counted or written, so it is appended by hand.
        int n = WideCharToMultiByte(CP_ACP, 0, wide.data() + at, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
        if (n <= 0) return DDM_ERR_FAILED;
        std::string part(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.data() + at, static_cast<int>(len), part.data(), n, nullptr, nullptr);
        table += part;
        table += '\0';
        at += len + 1;
      }
    }
  }
  table += '\0';
  if (table.size() == 1) table += '\0';  // an empty multi-string is two zero bytes
  return Deliver(reinterpret_cast<const BYTE*>(table.data()), static_cast<DWORD>(table.size()), size, out);
}

INT DdmDLL_SetFontTable(DdmAccessHandle* handle, DWORD size, const char* table) {
  // The table is parsed and converted completely before the held one is replaced, so bad input
  // changes nothing.
  if (!handle || !table || !size) return DDM_ERR_FAILED;
  std::vector<std::string> strings;
  DWORD at = 0;
  bool closed = false;
  while (at < size) {
    DWORD len = static_cast<DWORD>(strnlen(table + at, size - at));
    if (at + len >= size) break;  // cut off inside a string
    // An empty string closes the table, and bytes after it are ignored. Input that ends without
    // one is refused.
    if (!len) {
      closed = true;
      break;
    }
    strings.emplace_back(table + at, len);
    at += len + 1;
  }
  if (!closed) return DDM_ERR_FAILED;
  std::vector<BYTE> out;
  for (const std::string& s : strings) {
    if (handle->driverKind == DDM_KIND_ANSI) {
      out.insert(out.end(), s.begin(), s.end());
      out.push_back(0);
      continue;
    }
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return DDM_ERR_FAILED;
    // The extra unit stays zero and becomes the string's terminator, which w.size() below
    // includes.
    std::vector<WCHAR> w(static_cast<size_t>(n) + 1, 0);
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    const BYTE* b = reinterpret_cast<const BYTE*>(w.data());
    out.insert(out.end(), b, b + w.size() * 2);
  }
  // The closing empty string, one byte or one UTF-16 unit. A table holding just "AB" takes 4 bytes
  // for an ANSI driver and 8 for a wide one.
  out.insert(out.end(), handle->driverKind == DDM_KIND_ANSI ? 1 : 2, 0);
  BYTE* block = ddm_Alloc(out.size());
  if (!block) return DDM_ERR_FAILED;
  std::memcpy(block, out.data(), out.size());
  ddm_ReplaceBlock(&handle->fontTable, block, static_cast<DWORD>(out.size()));
  return DDM_OK;
}

// ---- Text encoder -----------------------------------------------------------------------

INT DdmDLL_EncryptString(DdmAccessHandle* handle, WORD flags, DWORD, const char* text, WORD textSize, char* out,
                         WORD* outSize) {
  if (!handle || !text || flags != 0 || !outSize) return DDM_ERR_FAILED;
  const size_t n = strnlen(text, textSize);
  // The terminator has to lie within textSize.
  if (n + 1 > textSize) return DDM_ERR_FAILED;
  // Base64 gives four characters for each started group of three bytes, plus the terminator: 10
  // bytes need 4 * 4 + 1 = 17, and an empty text needs 1.
  const DWORD needed = static_cast<DWORD>(4 * ((n + 2) / 3) + 1);
  if (needed > 0xFFFF) return DDM_ERR_FAILED;  // does not fit the out size
  if (!out) {
    if (*outSize) return DDM_ERR_FAILED;
    *outSize = static_cast<WORD>(needed);
    return DDM_ERR_BUFFER;
  }
  if (*outSize < needed) return DDM_ERR_BUFFER;
  // Empty text gives an empty string without calling the encoder.
  if (!n) {
    out[0] = '\0';
    return DDM_OK;
  }
  // The encoded bytes take as much room as the text, which is why `needed` can be worked out from
  // n alone.
  std::vector<BYTE> work(n);
  INT written = 0;
  if (ZelkEncrypt(reinterpret_cast<const BYTE*>(text), static_cast<INT>(n), work.data(), &written,
                  static_cast<INT>(n)) != ENC_OK)
    return DDM_ERR_FAILED;
  if (ZelkBinToB64(work.data(), static_cast<INT>(n), out, &written, *outSize) != ENC_OK) return DDM_ERR_FAILED;
  // Uses the count from the Base64 step, which has overwritten the one from the step before.
  out[written] = '\0';
  return DDM_OK;
}
