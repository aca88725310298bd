/*
 * Saves and loads a driver's 3888-byte settings extension together with an optional TMB block and
 * an optional fax list, either in a file or as values in one of two per-printer slots. dset_Save
 * and dset_Load choose the file when a path is given and the slot otherwise. Both forms use the
 * same tagged blocks, built by NdevBlock and TmbBlock and read back by parsers that move a shared
 * cursor and remaining count past what they accept. Blocks must therefore be parsed in the order
 * they were written. Buffers handed out for fax and TMB data come from the global heap and belong
 * to the caller.
 */
#include "driver/common/dset_DeviceSettings.h"

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ddd_Access.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/common/ureg_UserStore.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winhandle.h"
#include "platform/winmem.h"
#include "platform/winspool_data.h"

namespace {

// Each block needs two names: one for the data and one for its byte count. In printer data the
// first is only a prefix, because the data lies in numbered chunks; see RemoveSlot.
constexpr LPCWSTR kNdevName = u"N_Dev", kNdevSize = u"N_DevSize";
constexpr LPCWSTR kTmbName = u"TMBInfo", kTmbSize = u"TMBInfoSize";

// The text must supply DSET_TAG_CHARS characters, counting its terminating NUL, since the loop
// does not stop at the NUL.
void PutTag(WCHAR (&tag)[DSET_TAG_CHARS], const char* text) {
  for (int i = 0; i < DSET_TAG_CHARS; ++i) tag[i] = WCHAR(text[i]);
}

// Compares little-endian byte pairs, so the block may start at an odd address: bytes 4E 00 match
// 'N'.
bool TagIs(const BYTE* at, const char* text) {
  for (int i = 0; i < DSET_TAG_CHARS; ++i)
    if (WORD(at[2 * i] | at[2 * i + 1] << 8) != WORD(BYTE(text[i]))) return false;
  return true;
}

DWORD ReadU32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// The list must fill n exactly: header plus count entries, with the count in the WORD at byte 16.
// A count of 0 is valid and needs n equal to DSET_FAX_HEADER. The n < 18 test comes first so that
// the tag and count can be read.
bool FaxLengthOk(const BYTE* fax, DWORD n) {
  if (n < 18 || !TagIs(fax, "FBRG001")) return false;
  WORD count = WORD(fax[16] | fax[17] << 8);
  return n == DWORD(DSET_FAX_HEADER) + DWORD(DSET_FAX_ENTRY) * count;
}

BYTE* Copy(const BYTE* src, DWORD n) {
  auto* b = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, n));
  if (b) std::memcpy(b, src, n);
  return b;
}

std::vector<BYTE> NdevBlock(const BYTE* fax, WORD faxLength, const BYTE* extension) {
  NdevRecord h{};
  PutTag(h.tag, "NDEV001");
  h.version = DSET_NDEV_VERSION;
  // The size covers the extension alone. A fax list appended behind it is not counted, so after
  // dset_ParseNdev it is what remains at the cursor.
  h.size = DRV_EXTENSION_SIZE;
  std::vector<BYTE> b(sizeof h + DRV_EXTENSION_SIZE + (fax ? faxLength : 0));
  std::memcpy(b.data(), &h, sizeof h);
  std::memcpy(b.data() + sizeof h, extension, DRV_EXTENSION_SIZE);
  if (fax) std::memcpy(b.data() + sizeof h + DRV_EXTENSION_SIZE, fax, faxLength);
  return b;
}

std::vector<BYTE> TmbBlock(const BYTE* tmb, DWORD tmbLength) {
  TmbInfoRecord h{};
  PutTag(h.tag, "TMBINFO");
  // Without TMB data a bare header with size 0 is still produced, and dset_ParseTmb reads that as
  // success with a null buffer.
  h.size = tmb ? tmbLength : 0;
  std::vector<BYTE> b(sizeof h + h.size);
  std::memcpy(b.data(), &h, sizeof h);
  if (h.size) std::memcpy(b.data() + sizeof h, tmb, h.size);
  return b;
}

// The stored value of one slot as it is now, to put it back.
struct SlotValue {
  bool present = false;
  std::vector<BYTE> data;
};

SlotValue ReadSlot(HANDLE printer, INT slot, LPCWSTR name, LPCWSTR sizeName) {
  SlotValue v;
  BYTE* data = nullptr;
  DWORD n = 0;
  // Any slot other than printer data is read from the user store here, so callers check the slot
  // number first.
  BOOL ok = slot == DSET_SLOT_PRINTERDATA ? pd_ReadChunked(printer, &data, &n, name, sizeName)
                                          : ureg_ReadSized(printer, &data, &n, name, sizeName);
  if (ok) {
    v.present = true;
    v.data.assign(data, data + n);
  }
  GlobalFree(data);
  return v;
}

BOOL WriteSlot(HANDLE printer, INT slot, const std::vector<BYTE>& b, LPCWSTR name, LPCWSTR sizeName) {
  if (slot == DSET_SLOT_PRINTERDATA) return pd_WriteChunked(printer, b.data(), DWORD(b.size()), name, sizeName);
  if (slot == DSET_SLOT_USER) return ureg_WriteSized(printer, b.data(), DWORD(b.size()), name, sizeName);
  return FALSE;
}

void RemoveSlot(HANDLE printer, INT slot, LPCWSTR name, LPCWSTR sizeName) {
  if (slot == DSET_SLOT_PRINTERDATA) {
    DWORD type = 0, needed = 0, n = 0;
    // The size value must be read before it is deleted, as it alone tells how many chunks exist.
    // With three chunks, N_Dev1, N_Dev2 and N_Dev3 are removed, then N_DevSize.
    if (GetPrinterDataW(printer, sizeName, &type, reinterpret_cast<BYTE*>(&n), 4, &needed) == ERROR_SUCCESS) {
      for (DWORD k = 1; k <= pd_ChunkCount(n); ++k) {
        std::string digits = std::to_string(k);
        std::u16string chunk = std::u16string(name) + std::u16string(digits.begin(), digits.end());
        DeletePrinterDataW(printer, chunk.c_str());
      }
    }
    DeletePrinterDataW(printer, sizeName);
    return;
  }
  HKEY key = nullptr;
  if (!ureg_OpenKey(printer, nullptr, &key)) return;
  RegDeleteValueW(key, name);
  RegDeleteValueW(key, sizeName);
  RegCloseKey(key);
}

void RestoreSlot(HANDLE printer, INT slot, const SlotValue& old, LPCWSTR name, LPCWSTR sizeName) {
  // A slot that held nothing before is emptied again instead of being given a zero-length value.
  if (old.present) WriteSlot(printer, slot, old.data, name, sizeName);
  else RemoveSlot(printer, slot, name, sizeName);
}

}  // namespace

// ---- Parsers ------------------------------------------------------------------------------

BOOL dset_ParseNdev(const BYTE** at, DWORD* remaining, BYTE* extension, HANDLE printer) {
  // Checking remaining against the header length here keeps the later subtraction from wrapping
  // below zero.
  if (!at || !*at || !remaining || !extension || *remaining < DSET_NDEV_HEADER) return FALSE;
  const BYTE* p = *at;
  DWORD version = ReadU32(p + 16), size = ReadU32(p + 20);
  if (!TagIs(p, "NDEV001") || version > DSET_NDEV_VERSION || size > *remaining - DSET_NDEV_HEADER ||
      size > DRV_EXTENSION_SIZE)
    return FALSE;
  // An older block may lack newer fields, so defaults are laid down first and the stored bytes go
  // over them. With size 3800, bytes 3800-3887 come from the defaults. For the current version
  // they keep what the caller had in extension. Without a printer there are no defaults and an
  // older block is refused.
  if (version < DSET_NDEV_VERSION) {
    BYTE defaults[DRV_EXTENSION_SIZE];
    if (!printer || !dset_GetDefaultExtension(printer, defaults)) return FALSE;
    std::memcpy(extension, defaults, DRV_EXTENSION_SIZE);
  }
  std::memcpy(extension, p + DSET_NDEV_HEADER, size);
  // Stamps the current format version into the extension's first WORD (item 1793), overwriting the
  // older number just copied in.
  extension[0] = BYTE(DSET_NDEV_VERSION & 0xFF);
  extension[1] = BYTE(DSET_NDEV_VERSION >> 8);
  *at += DSET_NDEV_HEADER + size;
  *remaining -= DSET_NDEV_HEADER + size;
  return TRUE;
}

BOOL dset_ParseTmb(const BYTE** at, DWORD* remaining, BYTE** tmb, DWORD* tmbLength) {
  if (!at || !*at || !remaining || !tmb || !tmbLength || *remaining < DSET_TMB_HEADER) return FALSE;
  const BYTE* p = *at;
  DWORD size = ReadU32(p + 16);
  if (!TagIs(p, "TMBINFO") || size > *remaining - DSET_TMB_HEADER) return FALSE;
  *tmb = nullptr;
  *tmbLength = 0;
  if (size) {
    // On a failed allocation the cursor has not moved and *tmb is null.
    if (!(*tmb = Copy(p + DSET_TMB_HEADER, size))) return FALSE;
    *tmbLength = size;
  }
  *at += DSET_TMB_HEADER + size;
  *remaining -= DSET_TMB_HEADER + size;
  return TRUE;
}

BOOL dset_ParseFaxList(const BYTE** at, DWORD* remaining, BYTE** fax, WORD* faxLength) {
  // The list takes everything that is left, so it has to come last, and its length must fit the
  // WORD handed back.
  if (!at || !*at || !remaining || !fax || *remaining > 0xFFFF || !FaxLengthOk(*at, *remaining)) return FALSE;
  if (!(*fax = Copy(*at, *remaining))) return FALSE;
  if (faxLength) *faxLength = WORD(*remaining);
  *at += *remaining;
  *remaining = 0;
  return TRUE;
}

// ---- File form ------------------------------------------------------------------------------

BOOL dset_WriteFile(LPCWSTR path, const BYTE* fax, WORD faxLength, const BYTE* extension, const BYTE* tmb,
                    DWORD tmbLength) {
  // The target must already exist; this function replaces a file but does not create a new one.
  if (!path || !extension || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return FALSE;
  std::u16string temp = std::u16string(path) + u".new";
  HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  // The fax list is left out of the NDEV block because in a file it follows the TMB block, while
  // in a stored value it directly follows the extension.
  std::vector<BYTE> ndev = NdevBlock(nullptr, 0, extension), tmbBlock = TmbBlock(tmb, tmbLength);
  struct Piece { const BYTE* p; DWORD n; } pieces[] = {
      {ndev.data(), DSET_NDEV_HEADER},
      {ndev.data() + DSET_NDEV_HEADER, DRV_EXTENSION_SIZE},
      {tmbBlock.data(), DSET_TMB_HEADER},
      {tmbBlock.data() + DSET_TMB_HEADER, DWORD(tmbBlock.size()) - DSET_TMB_HEADER},
      {fax, fax ? faxLength : WORD(0)}};
  bool ok = true;
  for (const Piece& piece : pieces) {
    if (!piece.n) continue;
    DWORD written = 0;
    if (!WriteFile(f, piece.p, piece.n, &written, nullptr) || written != piece.n) {
      ok = false;
      break;
    }
  }
  // The data is flushed before the rename, so the old file is replaced only once the new one is
  // fully written. On any failure the old file stays and the temporary one is deleted.
  ok = ok && FlushFileBuffers(f);
  CloseHandle(f);
  if (ok && MoveFileExW(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) return TRUE;
  DeleteFileW(temp.c_str());
  return FALSE;
}

BOOL dset_ReadFile(LPCWSTR path, BYTE** fax, WORD* faxLength, BYTE* extension, BYTE** tmb, DWORD* tmbLength) {
  if (!path || !extension || (tmb && !tmbLength)) return FALSE;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  DWORD size = GetFileSize(f, nullptr);
  std::vector<BYTE> data(size == INVALID_FILE_SIZE ? 0 : size);
  DWORD got = 0;
  bool read = size != INVALID_FILE_SIZE && (size == 0 || (ReadFile(f, data.data(), size, &got, nullptr) && got == size));
  CloseHandle(f);
  if (!read) return FALSE;
  const BYTE* at = data.data();
  DWORD remaining = size;
  BYTE ext[DRV_EXTENSION_SIZE];
  // Parsing works on a copy, so a failure further down leaves the caller's extension unchanged.
  std::memcpy(ext, extension, DRV_EXTENSION_SIZE);
  BYTE* t = nullptr;
  DWORD tn = 0;
  BYTE* fx = nullptr;
  WORD fn = 0;
  // No printer is passed, so a file with an older NDEV version is rejected here, unlike a stored
  // value.
  if (!dset_ParseNdev(&at, &remaining, ext, nullptr) || !dset_ParseTmb(&at, &remaining, &t, &tn)) return FALSE;
  // Bytes behind the TMB block are checked only when the caller asks for the fax list; otherwise
  // they are ignored.
  if (fax && remaining && !dset_ParseFaxList(&at, &remaining, &fx, &fn)) {
    GlobalFree(t);
    return FALSE;
  }
  std::memcpy(extension, ext, DRV_EXTENSION_SIZE);
  if (tmb) {
    *tmb = t;
    *tmbLength = tn;
  } else {
    GlobalFree(t);
  }
  if (fax) {
    *fax = fx;
    if (faxLength) *faxLength = fn;
  }
  return TRUE;
}

// ---- Stored-value forms -----------------------------------------------------------------------

BOOL dset_StoreNdev(HANDLE printer, INT slot, const BYTE* fax, WORD faxLength, const BYTE* extension) {
  if (!printer || !extension) return FALSE;
  return WriteSlot(printer, slot, NdevBlock(fax, faxLength, extension), kNdevName, kNdevSize);
}

BOOL dset_StoreTmb(HANDLE printer, INT slot, const BYTE* tmb, DWORD tmbLength) {
  if (!printer) return FALSE;
  return WriteSlot(printer, slot, TmbBlock(tmb, tmbLength), kTmbName, kTmbSize);
}

BOOL dset_LoadNdev(HANDLE printer, INT slot, BYTE** fax, WORD* faxLength, BYTE* extension) {
  if (!printer || !extension || (slot != DSET_SLOT_PRINTERDATA && slot != DSET_SLOT_USER)) return FALSE;
  SlotValue v = ReadSlot(printer, slot, kNdevName, kNdevSize);
  if (!v.present) return FALSE;
  const BYTE* at = v.data.data();
  DWORD remaining = DWORD(v.data.size());
  BYTE ext[DRV_EXTENSION_SIZE];
  std::memcpy(ext, extension, DRV_EXTENSION_SIZE);
  // The printer handle lets an older stored block be completed from the defaults.
  if (!dset_ParseNdev(&at, &remaining, ext, printer)) return FALSE;
  BYTE* fx = nullptr;
  WORD fn = 0;
  if (fax && remaining && !dset_ParseFaxList(&at, &remaining, &fx, &fn)) return FALSE;
  std::memcpy(extension, ext, DRV_EXTENSION_SIZE);
  if (fax) {
    *fax = fx;
    if (faxLength) *faxLength = fn;
  }
  return TRUE;
}

BOOL dset_LoadTmb(HANDLE printer, INT slot, BYTE** tmb, DWORD* tmbLength) {
  // A caller that wants no TMB data succeeds even when no such value is stored.
  if (!tmb) return TRUE;
  if (!tmbLength || (slot != DSET_SLOT_PRINTERDATA && slot != DSET_SLOT_USER)) return FALSE;
  SlotValue v = ReadSlot(printer, slot, kTmbName, kTmbSize);
  if (!v.present) return FALSE;
  const BYTE* at = v.data.data();
  DWORD remaining = DWORD(v.data.size());
  return dset_ParseTmb(&at, &remaining, tmb, tmbLength);
}

// ---- Entry points ---------------------------------------------------------------------------------

BOOL dset_Save(HANDLE printer, LPCWSTR path, INT slot, const BYTE* fax, WORD faxLength, const BYTE* extension,
               const BYTE* tmb, DWORD tmbLength) {
  // A null pointer means no data, but a non-null one with length 0 is refused. Saving with a null
  // tmb stores an empty block over any earlier one.
  if (!extension || (tmb && tmbLength == 0) || (fax && faxLength == 0)) return FALSE;
  if (!tmb) tmbLength = 0;
  if (fax && !FaxLengthOk(fax, faxLength)) return FALSE;
  if (path) return dset_WriteFile(path, fax, faxLength, extension, tmb, tmbLength);
  if (!printer || (slot != DSET_SLOT_PRINTERDATA && slot != DSET_SLOT_USER)) return FALSE;
  // The old value must be read before dset_StoreNdev overwrites it, as it is the only copy to
  // restore from.
  SlotValue oldNdev = ReadSlot(printer, slot, kNdevName, kNdevSize);
  if (!dset_StoreNdev(printer, slot, fax, faxLength, extension)) return FALSE;
  if (dset_StoreTmb(printer, slot, tmb, tmbLength)) return TRUE;
  // The pair belongs together: without the new TMB block the old N_Dev goes back.
  RestoreSlot(printer, slot, oldNdev, kNdevName, kNdevSize);
  return FALSE;
}

BOOL dset_Load(HANDLE printer, LPCWSTR path, INT slot, BYTE** fax, WORD* faxLength, BYTE* extension, BYTE** tmb,
               DWORD* tmbLength) {
  // Outputs are cleared before any check, so after a failure the caller finds null pointers and
  // zero lengths.
  if (fax) *fax = nullptr;
  if (faxLength) *faxLength = 0;
  if (tmb) *tmb = nullptr;
  if (tmbLength) *tmbLength = 0;
  if (!extension || (tmb && !tmbLength)) return FALSE;
  if (path) return dset_ReadFile(path, fax, faxLength, extension, tmb, tmbLength);
  if (!printer) return FALSE;
  BYTE ext[DRV_EXTENSION_SIZE];
  std::memcpy(ext, extension, DRV_EXTENSION_SIZE);
  BYTE* fx = nullptr;
  WORD fn = 0;
  // Results are held in locals until both blocks have loaded; if the TMB block fails, the fax
  // buffer is freed and extension stays as it was.
  if (!dset_LoadNdev(printer, slot, fax ? &fx : nullptr, &fn, ext)) return FALSE;
  BYTE* t = nullptr;
  DWORD tn = 0;
  if (!dset_LoadTmb(printer, slot, tmb ? &t : nullptr, &tn)) {
    GlobalFree(fx);
    return FALSE;
  }
  std::memcpy(extension, ext, DRV_EXTENSION_SIZE);
  if (fax) *fax = fx;
  if (faxLength) *faxLength = fn;
  if (tmb) {
    *tmb = t;
    *tmbLength = tn;
  }
  return TRUE;
}

BOOL dset_GetDefaultExtension(HANDLE printer, BYTE* extension) {
  if (!printer || !extension) return FALSE;
  DddDatabase* db = ddd_Open(printer);
  if (!db) return FALSE;
  // Form 0 gives the full 5456-byte record; the short form ends at byte 1568, where the extension
  // begins.
  DrvDevmode* dm = devmode_Alloc(0);
  BOOL ok = dm && item_SetAllDefaults(db, dm, nullptr, u"DummyName");
  if (ok) std::memcpy(extension, &dm->ext, DRV_EXTENSION_SIZE);
  GlobalFree(dm);
  ddd_Close(db);
  return ok;
}
