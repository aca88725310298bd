/*
 * Moves the settings kept outside the DEVMODE between memory and the stores behind dset_Save and
 * dset_Load, and decides which store is read. Loading for a sheet or a job runs through loadBlock,
 * which tries a temporary file, then the user store or printer data, then the model's defaults. A
 * fax list travels beside the extension as one flat record, built by UI_FaxListFlatten on saving
 * and taken apart by UI_FaxListParse on loading. UI_MakeOwnTempFile and UI_IsOwnTempFile get the
 * folder from the same helper, so they agree on it as long as the temporary path stays the same.
 */
#include "driver/ui/UI_OutOfDevmode.h"

#include <cstring>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/dset_DeviceSettings.h"
#include "platform/winfile.h"
#include "platform/winmem.h"

namespace {

// Eight UTF-16 units with the terminator are 16 bytes, so the tag ends exactly where the entry
// count begins at offset 16.
const WCHAR kFaxTag[8] = u"FBRG001";

size_t wlen(LPCWSTR s) { return std::char_traits<char16_t>::length(s); }

// The library's own temporary folder with a trailing backslash; 0 when none.
size_t ownTempDir(WCHAR* out, size_t capacity) {
  WCHAR base[MAX_PATH + 1]{};
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // GetTempPathW returns the length it would need when the buffer is too small, so a value above
  // MAX_PATH means that base holds no path.
  if (n == 0 || n > MAX_PATH) return 0;
  if (base[n - 1] != u'\\') {
    if (n + 1 > MAX_PATH) return 0;
    base[n++] = u'\\';
    base[n] = 0;
  }
  const size_t name = wlen(UI_TEMP_DIR_NAME);
  // The 2 covers the closing backslash and the terminator: a base of 8 characters and a folder
  // name of 6 need 16, and 15 is returned.
  if (n + name + 2 > capacity) return 0;
  std::memcpy(out, base, n * sizeof(WCHAR));
  std::memcpy(out + n, UI_TEMP_DIR_NAME, name * sizeof(WCHAR));
  out[n + name] = u'\\';
  out[n + name + 1] = 0;
  return n + name + 1;
}

// Folds ASCII letters only; an accented letter in a folder name has to match exactly.
WCHAR fold(WCHAR c) { return c >= u'a' && c <= u'z' ? WCHAR(c - 32) : c; }

// Reads n characters of both texts without looking for a terminator, so callers check the lengths
// first.
bool equalNoCase(LPCWSTR a, LPCWSTR b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

constexpr DDMID kTempPathOption = 374;
constexpr DDMID kStoreOption = 439;

// The option-374 file when it is the library's own, else null.
LPCWSTR ownNamedFile(DrvDevmode* dm, DrvPrinterData* pd) {
  auto* named = reinterpret_cast<LPCWSTR>(dm_GetTypedValue(dm, pd, kTempPathOption, 6));
  return named && *named && UI_IsOwnTempFile(named) ? named : nullptr;
}

// Returns at the first source that loads. A sheet sets clearBadPath so that an unusable path does
// not stay in the settings it goes on to edit; a job leaves option 374 as it came. Without a
// printer handle only the file can succeed.
BOOL loadBlock(HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd, BYTE** extra, DWORD* extraSize, bool clearBadPath) {
  if (!dm) return FALSE;
  BYTE* extension = reinterpret_cast<BYTE*>(&dm->ext);
  auto* named = reinterpret_cast<LPCWSTR>(dm_GetTypedValue(dm, pd, kTempPathOption, 6));
  if (LPCWSTR own = ownNamedFile(dm, pd)) {
    if (UI_LoadOutOfDevmode(printer, own, 0, nullptr, extension, extra, extraSize)) return TRUE;
    if (clearBadPath) dm_SetTypedValue(dm, pd, kTempPathOption, 6, u"");
  } else if (named && *named && clearBadPath) {
    // Not a file of ours: the application's DEVMODE may name any path.
    dm_SetTypedValue(dm, pd, kTempPathOption, 6, u"");
  }
  const INT slot = BYTE(dm_GetTypedValue(dm, pd, kStoreOption, 8)) == 1 ? DSET_SLOT_USER : DSET_SLOT_PRINTERDATA;
  if (printer && UI_LoadOutOfDevmode(printer, nullptr, slot, nullptr, extension, extra, extraSize)) return TRUE;
  return printer && dset_GetDefaultExtension(printer, extension);
}

}  // namespace

BOOL UI_LoadSheetBlock(HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd, BYTE** extra, DWORD* extraSize) {
  return loadBlock(printer, dm, pd, extra, extraSize, true);
}

BOOL UI_LoadJobExtension(HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd) {
  return loadBlock(printer, dm, pd, nullptr, nullptr, false);
}

BOOL UI_FaxListFlatten(INT count, const UI_FaxList* fax, BYTE* record) {
  if (!fax || !record || count < 0 || count > UI_FAX_MAX_ENTRIES) return 0;
  // Entries beyond count are left out without an error; they are the oldest, since the walk starts
  // at the newest.
  if (!fax->entries || fax->entries->count < count) return 0;
  std::memcpy(record, kFaxTag, sizeof kFaxTag);
  const WORD n = static_cast<WORD>(count);
  std::memcpy(record + 16, &n, 2);
  // The fields lie back to back: 18 + 41 x 2 = 100, and 100 + 671 x 2 = 1442, where the first
  // entry begins.
  std::memcpy(record + 18, fax->header1, sizeof fax->header1);
  std::memcpy(record + 100, fax->header2, sizeof fax->header2);
  UI_ListNode* next = nullptr;
  void* entry = UI_ListFirst(fax->entries, &next);
  // With count 3 the list's first entry goes to slot 2, at 1442 + 2 x 742 = 2926, and its third to
  // slot 0. Pushing in record order then rebuilds the same list order.
  for (INT i = count - 1; i >= 0; --i) {  // newest first in the list, oldest first in the record
    if (!entry) return 0;
    std::memcpy(record + UI_FAX_RECORD_HEADER + size_t(i) * UI_FAX_ENTRY, entry, UI_FAX_ENTRY);
    entry = UI_ListNext(next, &next);
  }
  return 1;
}

BOOL UI_FaxListParse(const BYTE* record, DWORD recordBytes, UI_FaxList* fax) {
  if (!record || !fax || !fax->entries || recordBytes < UI_FAX_RECORD_HEADER) return 0;
  if (std::memcmp(record, kFaxTag, sizeof kFaxTag) != 0) return 0;
  WORD n = 0;
  std::memcpy(&n, record + 16, 2);
  // The length has to match the count exactly, so the loop below cannot read past the record:
  // three entries need 1442 + 3 x 742 = 3668 bytes.
  if (recordBytes != UI_FAX_RECORD_HEADER + DWORD(n) * UI_FAX_ENTRY) return 0;
  std::memcpy(fax->header1, record + 18, sizeof fax->header1);
  std::memcpy(fax->header2, record + 100, sizeof fax->header2);
  // A stored text may fill its field without a terminator; the last character is given up for one.
  fax->header1[UI_FAX_HEADER1_CHARS - 1] = 0;
  fax->header2[UI_FAX_HEADER2_CHARS - 1] = 0;
  for (WORD i = 0; i < n; ++i) {
    auto* entry = static_cast<BYTE*>(GlobalAlloc(GPTR, UI_FAX_ENTRY));
    if (!entry) return 0;
    std::memcpy(entry, record + UI_FAX_RECORD_HEADER + size_t(i) * UI_FAX_ENTRY, UI_FAX_ENTRY);
    // A pushed entry belongs to the list; one that could not be pushed has no other owner and is
    // freed here.
    if (!UI_ListPush(fax->entries, 0, UI_LIST_ANY_SUBKEY, entry)) {
      GlobalFree(entry);
      return 0;
    }
  }
  return 1;
}

BOOL UI_SaveOutOfDevmode(HANDLE printer, LPCWSTR path, INT slot, UI_FaxList* fax, const BYTE* extension,
                         const BYTE* extra, DWORD extraSize) {
  if ((!printer && !path) || !extension) return 0;
  BYTE* record = nullptr;
  WORD recordBytes = 0;
  if (fax) {
    const INT count = fax->entries ? fax->entries->count : -1;
    // 86 is the largest count whose record length fits the WORD below: 1442 + 86 x 742 = 65254,
    // while 87 entries would need 65996.
    if (count < 0 || count > UI_FAX_MAX_ENTRIES) return 0;
    const DWORD bytes = UI_FAX_RECORD_HEADER + DWORD(count) * UI_FAX_ENTRY;
    record = static_cast<BYTE*>(GlobalAlloc(GPTR, bytes));
    if (!record) return 0;
    if (!UI_FaxListFlatten(count, fax, record)) {
      GlobalFree(record);
      return 0;
    }
    recordBytes = static_cast<WORD>(bytes);
  }
  if (extra && extraSize == 0) extra = nullptr;  // an empty block is written as a bare header
  const BOOL ok = dset_Save(printer, path, slot, record, recordBytes, extension, extra, extra ? extraSize : 0);
  if (record) GlobalFree(record);
  return ok;
}

BOOL UI_LoadOutOfDevmode(HANDLE printer, LPCWSTR path, INT slot, UI_FaxList* fax, BYTE* extension, BYTE** extra,
                         DWORD* extraSize) {
  if ((!printer && !path) || !extension) return 0;
  if (extra) *extra = nullptr;
  if (extraSize) *extraSize = 0;
  BYTE* record = nullptr;
  WORD recordBytes = 0;
  DWORD size = 0;
  if (!dset_Load(printer, path, slot, fax ? &record : nullptr, fax ? &recordBytes : nullptr, extension, extra,
                 extra ? &size : nullptr))
    return 0;
  if (fax && record) {
    // Parsed into a local list first, so a damaged record leaves the caller's headers and entries
    // as they were. The extension has already been filled by then.
    UI_FaxList parsed{};
    parsed.entries = UI_ListCreate();
    BOOL ok = parsed.entries && UI_FaxListParse(record, recordBytes, &parsed);
    GlobalFree(record);
    if (!ok) {
      // The payloads are allocations of their own and are freed before the nodes that point to
      // them.
      for (UI_ListNode* n = parsed.entries ? parsed.entries->head : nullptr; n; n = n->next) GlobalFree(n->payload);
      UI_ListDestroy(&parsed.entries);
      if (extra && *extra) {
        GlobalFree(*extra);
        *extra = nullptr;
      }
      return 0;
    }
    // Hand the entries over in the order they were parsed (oldest pushed first).
    std::memcpy(fax->header1, parsed.header1, sizeof parsed.header1);
    std::memcpy(fax->header2, parsed.header2, sizeof parsed.header2);
    if (!fax->entries) {
      fax->entries = parsed.entries;
    } else {
      // Pushing turns the order round, so the entries take two passes. Records A, B parse to the
      // list B, A; reversed holds A, B; pushing those in turn leaves B, A in front of what the
      // caller's list already held.
      UI_List* reversed = UI_ListCreate();
      bool moved = reversed != nullptr;
      for (UI_ListNode* n = parsed.entries->head; moved && n; n = n->next)
        moved = UI_ListPush(reversed, n->key, n->subkey, n->payload);
      for (UI_ListNode* n = moved ? reversed->head : nullptr; n; n = n->next)
        UI_ListPush(fax->entries, n->key, n->subkey, n->payload);
      UI_ListDestroy(&reversed);
      UI_ListDestroy(&parsed.entries);
    }
  }
  if (extraSize) *extraSize = size;
  return 1;
}

BOOL UI_MakeOwnTempFile(WCHAR path[UI_TEMP_PATH_CHARS]) {
  if (!path) return FALSE;
  path[0] = 0;
  WCHAR dir[MAX_PATH + 1];
  if (!ownTempDir(dir, MAX_PATH + 1)) return FALSE;
  CreateDirectoryW(dir, nullptr);  // may be there already
  WCHAR made[MAX_PATH + 1]{};
  // The 0 makes GetTempFileNameW pick a unique number and create the empty file, so a path refused
  // below leaves a file to delete.
  if (!GetTempFileNameW(dir, UI_TEMP_PREFIX, 0, made)) return FALSE;
  const size_t n = wlen(made);
  if (n >= UI_TEMP_PATH_CHARS) {
    // A name that the DEVMODE cannot hold would be cut to another file's.
    DeleteFileW(made);
    return FALSE;
  }
  std::memcpy(path, made, (n + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL UI_IsOwnTempFile(LPCWSTR path) {
  if (!path) return FALSE;
  const size_t n = wlen(path);
  if (n == 0 || n >= UI_TEMP_PATH_CHARS) return FALSE;
  WCHAR dir[MAX_PATH + 1];
  const size_t d = ownTempDir(dir, MAX_PATH + 1);
  // A text no longer than the folder is turned away before d characters of it are compared.
  if (!d || n <= d || !equalNoCase(path, dir, d)) return FALSE;
  LPCWSTR name = path + d;
  const size_t nameLen = n - d;
  // GetTempFileNameW's form: the prefix, hexadecimal digits, ".tmp".
  if (nameLen < 3 + 1 + 4 || !equalNoCase(name, UI_TEMP_PREFIX, 3) || !equalNoCase(name + nameLen - 4, u".TMP", 4))
    return FALSE;
  // Only hexadecimal digits may stand between prefix and extension, so a backslash, slash or dot
  // fails here and the name cannot lead into another folder. In MQF1A2B.tmp, 11 characters long,
  // positions 3 to 6 are checked.
  for (size_t i = 3; i < nameLen - 4; ++i) {
    const WCHAR c = fold(name[i]);
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return FALSE;
  }
  return TRUE;
}
