// Record lists (stamps, fax senders, paper margins, fax destinations), the
// DEVMODE with its outside blocks, and the settings image. Everything here
// needs optional entry points of the access library; without them the
// exports answer -12 and the lists stay empty.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/common/drv_Devmode.h"
#include "driver/common/prndata_Chunked.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winmem.h"
#include "platform/winnls.h"
#include "platform/winreg.h"
#include "settings/devicedata/DdmDLL.h"
#include "settings/devicedata/ddm_Handle.h"

namespace {

// Moves variable records and outside blocks between the registry, a DdmAccessHandle and flat
// buffers that callers hold. ddm_LoadLists fills the handle's lists, edits go through
// DdmDLL_ApplyData, and ddm_SaveLists writes back all but the fax destinations, which travel as a
// block behind the "N_Dev" extension. Deleting a record sets a flag in a parallel array, so code
// that walks a list has to test that flag. Exports that fill a caller's buffer first answer
// DDM_ERR_BUFFER with the needed size, then are called again. DdmDLL_GetDDMSetting and
// DdmDLL_SetDDMSetting write and read the same section layout, so a change in one needs the
// matching change in the other.
constexpr char16_t kSenderKey[] = u"Software\\Marrow Quillon\\MQ KVN Printer Driver\\FaxBridge\\SenderInfo";
constexpr char16_t kStampsKey[] = u"Stamps";
constexpr char16_t kMarginKey[] = u"Paper Margin";
constexpr char16_t kMarginArray[] = u"PaperMarginArray";
constexpr char16_t kMarginArraySize[] = u"PaperMarginArraySize";
// MarginsPerUser reads this setting; the value 1 selects the per-user key, another value the
// chunked printer data.
constexpr WORD kIdMarginsPerUser = 4110;
constexpr WORD kIdTempFile = 374;
constexpr DWORD kNameChars = 256;
// Fixed header bytes: the header size at 0, driver name at 2, DEVMODE version at 264, interface
// version at 268, section count at 272 and total bytes at 276.
constexpr DWORD kImageHeader = 280;

// The slot is a pointer to a member of the entry table, so one helper serves all entry points. The
// result is null when the optional entry is absent, which callers test before use.
template <typename F>
F Proc(const DdmAccessHandle* h, const DdmPtr<void> DmaAccessProcs::*slot) {
  return DdmProc<F>(h->procs.*slot);
}

// Zero stands for a missing entry point, a non-positive answer or one above PD_MAX_BLOB. Callers
// read zero as "this kind is not available", so a bad size never reaches an allocation.
INT QuerySize(const DdmAccessHandle* h, INT kind) {
  auto q = Proc<DMA_QueryStructSizeFn>(h, &DmaAccessProcs::QueryStructSize);
  INT n = q ? q(kind) : 0;
  return n > 0 && n <= PD_MAX_BLOB ? n : 0;
}

// Margins live in the per-user key for kinds 0 and 2, and for kind 3 when
// the stored switch says so (or cannot be read).
bool MarginsPerUser(DdmAccessHandle* h) {
  if (h->driverKind != DDM_KIND_USER) return true;
  INT v = 1;
  // A failed read may have touched v, so the default is set again.
  if (DdmProc<DMA_GetValueFn>(h->procs.GetValue)(h, kIdMarginsPerUser, &v) != DDM_OK) v = 1;
  return v == 1;
}

// Every value of exactly `size` bytes of a key, in enumeration order.
BOOL LoadKeyRecords(HKEY key, DdmRecordList* list) {
  // Two calls are made per value: the first without a data buffer to learn the size, the second to
  // fetch the bytes.
  for (DWORD i = 0;; ++i) {
    WCHAR name[kNameChars + 1];
    DWORD nameChars = kNameChars + 1, type = 0, bytes = 0;
    LSTATUS e = RegEnumValueW(key, i, name, &nameChars, nullptr, &type, nullptr, &bytes);
    if (e == ERROR_NO_MORE_ITEMS) return TRUE;
    if (e != ERROR_SUCCESS && e != ERROR_MORE_DATA) return FALSE;
    // Values of another size are skipped, not treated as errors, so a key holding foreign values
    // or another record layout still loads.
    if (bytes != list->recordSize) continue;
    std::vector<BYTE> record(bytes);
    // The first call replaced nameChars with the length of the name, so the capacity has to be
    // restored before the second call.
    nameChars = kNameChars + 1;
    // A value that vanished or grew between the two calls is left out and the enumeration goes on.
    if (RegEnumValueW(key, i, name, &nameChars, nullptr, &type, record.data(), &bytes) != ERROR_SUCCESS) continue;
    if (!ddm_AppendRecord(list, record.data(), DDM_RECORD_LOADED)) return FALSE;
  }
}

BOOL LoadUserList(HANDLE printer, const char16_t* sub, DdmRecordList* list) {
  void* key = nullptr;
  if (!ddm_OpenUserKey(printer, sub, false, &key)) return TRUE;  // no key: an empty list
  BOOL ok = LoadKeyRecords(static_cast<HKEY>(key), list);
  RegCloseKey(static_cast<HKEY>(key));
  return ok;
}

BOOL LoadSenders(DdmRecordList* list) {
  HKEY key = nullptr;
  // An open that fails for whatever reason counts as "no senders", as LoadUserList does for its
  // keys.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSenderKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return TRUE;
  BOOL ok = LoadKeyRecords(key, list);
  RegCloseKey(key);
  return ok;
}

// The ANSI name of a record, through the access library.
bool RecordName(const DdmAccessHandle* h, const BYTE* record, INT kind, std::string* name) {
  auto get = Proc<DMA_GetNameFromInfoFn>(h, &DmaAccessProcs::GetNameFromInfo);
  DWORD n = 0;
  // The sizing call is expected to answer DDM_ERR_BUFFER; success here would mean that no length
  // was reported. Empty names and those above 64 KB are refused too.
  if (!get || get(record, kind, &n, nullptr) != DDM_ERR_BUFFER || !n || n > 0x10000) return false;
  // One zero byte more than requested keeps the text terminated even if the library fills all n
  // bytes.
  std::vector<char> buffer(n + 1, 0);
  if (get(record, kind, &n, buffer.data()) != DDM_OK) return false;
  *name = std::string(buffer.data(), strnlen(buffer.data(), n));
  return true;
}

// Per-user list writing: deleted records lose their values, live ones are
// written under their names.
BOOL SaveNamedList(DdmAccessHandle* h, HANDLE printer, const char16_t* sub, DdmRecordList* list, INT kind) {
  // The count includes records marked deleted, so a list with nothing but deleted records still
  // gets past this test and has its values removed below.
  if (!list->count) return TRUE;
  void* k = nullptr;
  if (!ddm_OpenUserKey(printer, sub, true, &k)) return FALSE;
  HKEY key = static_cast<HKEY>(k);
  BOOL ok = TRUE;
  const BYTE* flags = list->flags.get();
  for (DWORD i = 0; ok && i < list->count; ++i) {
    const BYTE* record = list->records.get() + size_t{i} * list->recordSize;
    std::string name;
    // A deleted record needs its name as well, because the name is the key of the value to remove.
    // On failure the loop stops, and the values already written stay written.
    if (!RecordName(h, record, kind, &name)) {
      ok = FALSE;
      break;
    }
    if (flags[i] & DDM_RECORD_DELETED) {
      LSTATUS e = RegDeleteValueA(key, name.c_str());
      // A record that was added and deleted before any save has no value yet, so "not found"
      // counts as success.
      ok = e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND;
    } else {
      ok = RegSetValueExA(key, name.c_str(), 0, REG_BINARY, record, list->recordSize) == ERROR_SUCCESS;
    }
  }
  RegCloseKey(key);
  return ok;
}

BOOL SaveSenders(DdmRecordList* list) {
  if (!list->count) return TRUE;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSenderKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return FALSE;
  // Write the new values first, then drop the old ones they do not replace,
  // so a failed save never leaves the sender list empty.
  std::vector<std::u16string> old;
  // All names are collected before anything is written or deleted, since changes to the key during
  // enumeration would shift the indexes.
  for (DWORD i = 0;; ++i) {
    WCHAR name[kNameChars + 1];
    DWORD chars = kNameChars + 1;
    if (RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    old.emplace_back(reinterpret_cast<const char16_t*>(name), chars);
  }
  BOOL ok = TRUE;
  std::vector<std::u16string> written;
  DWORD number = 0;
  for (DWORD i = 0; ok && i < list->count; ++i) {
    if (list->flags.get()[i] & DDM_RECORD_DELETED) continue;
    char name[64];
    // Only live records are numbered, so the names close up. With three records and the second
    // deleted, KVN_FAX_SENDER1 and KVN_FAX_SENDER2 are written, and an old KVN_FAX_SENDER3 is
    // removed by the loop below.
    std::snprintf(name, sizeof name, "%s%u", "KVN_FAX_SENDER", static_cast<unsigned>(++number));
    ok = RegSetValueExA(key, name, 0, REG_BINARY, list->records.get() + size_t{i} * list->recordSize,
                        list->recordSize) == ERROR_SUCCESS;
    std::u16string w;
    // The generated name is plain ASCII, so widening it character by character is enough to
    // compare it with the enumerated names.
    for (const char* c = name; *c; ++c) w += static_cast<char16_t>(*c);
    written.push_back(w);
  }
  for (const std::u16string& name : old) {
    // After a failed write no old value is dropped.
    if (!ok) break;
    bool kept = false;
    for (const std::u16string& w : written) kept = kept || w == name;
    if (!kept) {
      LSTATUS e = RegDeleteValueW(key, reinterpret_cast<LPCWSTR>(name.c_str()));
      ok = e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND;
    }
  }
  RegCloseKey(key);
  return ok;
}

// Lists with their old arrays kept aside while an edit runs.
struct ListBackup {
  // Holds the old array pointers and count, not a copy of the bytes. Whoever gets a successful
  // AppendZeroRecord must then call exactly one of Commit and Rollback, or one pair of arrays
  // leaks.
  DdmRecordList saved;
};

// Builds new arrays one record longer and leaves the old ones untouched, so pointers in the backup
// stay valid until Commit. On failure the list itself is unchanged and nothing has to be undone.
BOOL AppendZeroRecord(DdmRecordList* list, ListBackup* backup) {
  backup->saved = *list;
  const DWORD n = list->count + 1;
  BYTE* flags = ddm_Alloc(n);
  // The size_t factor keeps the product from wrapping in 32 bits on a 64-bit build.
  BYTE* records = ddm_Alloc(size_t{n} * list->recordSize);
  if (!flags || !records) {
    ddm_Free(flags);
    ddm_Free(records);
    return FALSE;
  }
  if (list->count) {
    std::memcpy(flags, list->flags.get(), list->count);
    std::memcpy(records, list->records.get(), size_t{list->count} * list->recordSize);
  }
  list->flags.set(flags);
  list->records.set(records);
  list->count = n;
  return TRUE;
}

// Keeps the edit: the list already owns the new arrays, so only the old pair is freed.
void Commit(ListBackup* b) {
  ddm_Free(b->saved.flags.get());
  ddm_Free(b->saved.records.get());
}

// Drops the new arrays with whatever the edit wrote into them, then puts the old pointers and
// count back.
void Rollback(DdmRecordList* list, ListBackup* b) {
  ddm_Free(list->flags.get());
  ddm_Free(list->records.get());
  *list = b->saved;
}

// ---- Settings image writer/reader ------------------------------------------------

struct Writer {
  // A null buffer means a sizing run: nothing is copied, fits stays true, and only the position
  // moves.
  BYTE* out;
  DWORD capacity;
  DWORD at = 0;
  bool fits = true;
  void Put(const void* data, DWORD n) {
    if (!n) return;
    // The second comparison catches a position that wraps past 32 bits, which the capacity test
    // alone would accept.
    if (out && at + n <= capacity && at + n >= at)
      std::memcpy(out + at, data, n);
    else if (out)
      fits = false;
    // The position moves even when the bytes did not fit, so at the end it is the size needed.
    // With capacity 300 and position 280, a Put of 40 copies nothing, clears fits and leaves 320.
    at += n;
  }
  // The template argument fixes the stored width: Put<WORD>(kind) writes two bytes although kind
  // is an INT. DdmDLL_SetDDMSetting must read the same widths.
  template <typename T>
  void Put(T v) {
    Put(&v, sizeof v);
  }
};

struct Reader {
  const BYTE* in;
  DWORD size;
  DWORD at = 0;
  bool Get(void* data, DWORD n) {
    // Comparing with the bytes left, instead of adding n to the position, means a huge length from
    // the image cannot wrap around. The position passes size in no case, because it moves only
    // after this test.
    if (n > size - at || at > size) return false;
    std::memcpy(data, in + at, n);
    at += n;
    return true;
  }
  template <typename T>
  bool Get(T* v) {
    return Get(v, sizeof *v);
  }
  // Returns a pointer into the image without copying, so it is good only while the caller's buffer
  // is. Null means too few bytes; a length of zero still gives a pointer, which lets empty keys
  // and empty texts through.
  const BYTE* Take(DWORD n) {
    if (at > size || n > size - at) return nullptr;
    const BYTE* p = in + at;
    at += n;
    return p;
  }
};

// The access library fills an array of these through EnumDMAID_ByTargetInfo, so the field order
// and the size of 8 bytes are part of that interface.
struct EnumItem {
  WORD id;
  WORD pad;
  DWORD flags;
};
static_assert(sizeof(EnumItem) == 8);

// These bits choose how an item is read and stored. Text is tested before font, and an item with
// neither bit is a four-byte integer.
constexpr DWORD kItemText = 1, kItemFont = 2;

// The items of one section, each as its header and data.
INT WriteItems(DdmAccessHandle* h, const std::vector<EnumItem>& items, Writer* w) {
  // Reads through the handle's current settings, so the caller has to select the wanted record
  // before the call. Each item becomes three DWORDs (id, flags, length) and then its data: an
  // integer takes 12 + 4 = 16 bytes.
  for (const EnumItem& item : items) {
    std::vector<BYTE> data;
    if (item.flags & kItemText) {
      auto get = Proc<DMA_GetStringDataFn>(h, &DmaAccessProcs::GetStringData_StrLength);
      DWORD n = 0;
      if (get(h, item.id, nullptr, &n) != DDM_ERR_BUFFER || n > 0x10000) return DDM_ERR_FAILED;
      data.resize(n);
      // An empty text needs no second call and is stored with length 0.
      if (n && get(h, item.id, reinterpret_cast<char*>(data.data()), &n) != DDM_OK) return DDM_ERR_FAILED;
      // The second call may report fewer bytes than the first; the data is cut to that, and min
      // prevents it from growing.
      data.resize(std::min<size_t>(n, data.size()));
    } else if (item.flags & kItemFont) {
      auto get = Proc<DMA_GetLogFontDataFn>(h, &DmaAccessProcs::GetLogFontData);
      DWORD n = 0;
      if (get(h, item.id, nullptr, &n) != DDM_ERR_BUFFER || n > 0x10000) return DDM_ERR_FAILED;
      data.resize(n);
      if (get(h, item.id, data.data(), &n) != DDM_OK) return DDM_ERR_FAILED;
    } else {
      INT v = 0;
      if (Proc<DMA_GetValueFn>(h, &DmaAccessProcs::GetValue)(h, item.id, &v) != DDM_OK) return DDM_ERR_FAILED;
      data.resize(4);
      std::memcpy(data.data(), &v, 4);
    }
    w->Put<DWORD>(item.id);
    w->Put<DWORD>(item.flags);
    w->Put<DWORD>(static_cast<DWORD>(data.size()));
    w->Put(data.data(), static_cast<DWORD>(data.size()));
  }
  return DDM_OK;
}

// The names of the live records of a kind (2-4).
std::vector<std::string> LiveNames(DdmAccessHandle* h, INT kind, bool* ok) {
  std::vector<std::string> names;
  *ok = true;
  DdmRecordList* list = ddm_List(h, kind);
  // A kind without a list gives no names and still counts as success.
  for (DWORD i = 0; list && i < list->count; ++i) {
    if (list->flags.get()[i] & DDM_RECORD_DELETED) continue;
    std::string name;
    if (!RecordName(h, list->records.get() + size_t{i} * list->recordSize, kind, &name)) {
      *ok = false;
      // One unreadable name gives up the whole result, so a caller does not mistake a partial list
      // for a full one.
      return {};
    }
    names.push_back(name);
  }
  return names;
}

}  // namespace

// ---- Shared list helpers ------------------------------------------------------------

DWORD ddm_LiveCount(const DdmRecordList& list) {
  // list.count is the array length including deleted records; sizes and counts meant for outside
  // use have to come from here.
  DWORD n = 0;
  for (DWORD i = 0; i < list.count; ++i)
    if (!(list.flags.get()[i] & DDM_RECORD_DELETED)) ++n;
  return n;
}

// recordSize is kept, so the emptied list can take new records at once.
void ddm_ClearList(DdmRecordList* list) {
  ddm_Free(list->flags.get());
  ddm_Free(list->records.get());
  list->flags.set(nullptr);
  list->records.set(nullptr);
  list->count = 0;
}

// The caller passes recordSize readable bytes that must not lie inside this list, because Commit
// frees the old arrays before the copy. A list whose recordSize was not set yet is refused.
BOOL ddm_AppendRecord(DdmRecordList* list, const BYTE* record, BYTE flag) {
  ListBackup b;
  if (!list->recordSize || !AppendZeroRecord(list, &b)) return FALSE;
  Commit(&b);
  std::memcpy(list->records.get() + size_t{list->count - 1} * list->recordSize, record, list->recordSize);
  list->flags.get()[list->count - 1] = flag;
  return TRUE;
}

// Lays out the fax header followed directly by the live records: with a 64-byte header and two
// live records of 100 bytes, the block has 264 bytes. The caller owns the result and releases it
// with ddm_Free. Null with size 0 means there is no header or no memory.
BYTE* ddm_BuildFaxBlock(const DdmAccessHandle* h, DWORD* size) {
  *size = 0;
  const INT headerSize = QuerySize(h, DDM_LIST_FAX_HEADER);
  if (!h->faxHeader.get() || !headerSize) return nullptr;
  const DdmRecordList& list = h->faxDestinations;
  const DWORD n = static_cast<DWORD>(headerSize) + ddm_LiveCount(list) * list.recordSize;
  BYTE* block = ddm_Alloc(n);
  if (!block) return nullptr;
  std::memcpy(block, h->faxHeader.get(), static_cast<size_t>(headerSize));
  DWORD at = static_cast<DWORD>(headerSize);
  for (DWORD i = 0; i < list.count; ++i) {
    if (list.flags.get()[i] & DDM_RECORD_DELETED) continue;
    std::memcpy(block + at, list.records.get() + size_t{i} * list.recordSize, list.recordSize);
    at += list.recordSize;
  }
  *size = n;
  return block;
}

// Parses into a local header and list first and touches the handle only once all of it succeeded,
// so a refused block leaves the old destinations in place. The input is copied and stays with the
// caller.
BOOL ddm_ReadFaxBlock(DdmAccessHandle* h, const BYTE* block, DWORD size) {
  const INT headerSize = QuerySize(h, DDM_LIST_FAX_HEADER);
  const INT recordSize = QuerySize(h, DDM_LIST_FAX_DESTINATIONS);
  if (!headerSize || !recordSize || size < static_cast<DWORD>(headerSize)) return FALSE;
  BYTE* header = ddm_Alloc(static_cast<size_t>(headerSize));
  if (!header) return FALSE;
  std::memcpy(header, block, static_cast<size_t>(headerSize));
  DdmRecordList list{0, static_cast<DWORD>(recordSize), {}, {}};
  auto count = Proc<DMA_GetFaxAddressNumFn>(h, &DmaAccessProcs::GetFaxAddressNum);
  // If the count cannot be read, it stays 0: the header is still accepted and the destination list
  // becomes empty.
  DWORD n = 0;
  if (count && count(header, &n) == DDM_OK) {
    // A count beyond the block's bytes is refused rather than read past.
    if (n > (size - static_cast<DWORD>(headerSize)) / static_cast<DWORD>(recordSize)) {
      ddm_Free(header);
      return FALSE;
    }
    for (DWORD i = 0; i < n; ++i)
      if (!ddm_AppendRecord(&list, block + headerSize + size_t{i} * static_cast<DWORD>(recordSize),
                            DDM_RECORD_LOADED)) {
        ddm_ClearList(&list);
        ddm_Free(header);
        return FALSE;
      }
  }
  ddm_Free(h->faxHeader.get());
  h->faxHeader.set(header);
  ddm_ClearList(&h->faxDestinations);
  // Only the pointers move; the handle owns the arrays from here on, so the local list must not be
  // cleared.
  h->faxDestinations = list;
  return TRUE;
}

// Needs driverKind and the "N_Dev" block in the handle beforehand, since the margin location and
// the fax list depend on them. A kind whose size query gives 0 is passed over without an error.
BOOL ddm_LoadLists(DdmAccessHandle* h, HANDLE printer, bool) {
  if (!h->procs.QueryStructSize.get()) return TRUE;
  if (INT s = QuerySize(h, DDM_LIST_STAMPS)) {
    h->stamps.recordSize = static_cast<DWORD>(s);
    if (!LoadUserList(printer, kStampsKey, &h->stamps)) return FALSE;
  }
  if (INT s = QuerySize(h, DDM_LIST_FAX_SENDERS)) {
    h->faxSenders.recordSize = static_cast<DWORD>(s);
    if (!LoadSenders(&h->faxSenders)) return FALSE;
  }
  if (INT s = QuerySize(h, DDM_LIST_PAPER_MARGINS)) {
    h->paperMargins.recordSize = static_cast<DWORD>(s);
    if (MarginsPerUser(h)) {
      if (!LoadUserList(printer, kMarginKey, &h->paperMargins)) return FALSE;
    } else {
      BYTE* blob = nullptr;
      DWORD n = 0;
      if (pd_ReadChunked(printer, &blob, &n, kMarginArray, kMarginArraySize) && n) {
        // The blob is a plain array, so its length must be a whole multiple of the record size. A
        // blob of 250 bytes with 100-byte records makes the load fail.
        BOOL ok = n % static_cast<DWORD>(s) == 0;
        for (DWORD at = 0; ok && at < n; at += static_cast<DWORD>(s))
          ok = ddm_AppendRecord(&h->paperMargins, blob + at, DDM_RECORD_LOADED);
        GlobalFree(blob);
        if (!ok) return FALSE;
      } else if (blob) {
        // A read that yields a buffer but no usable bytes still leaves that buffer to be freed;
        // this is treated as having no margins.
        GlobalFree(blob);
      }
    }
  }
  // Bytes behind the extension inside "N_Dev" are the fax list block.
  const DWORD header = ddm_BlockHeaderSize(h, true);
  // The size stored in the block is capped by the bytes present. With a 20-byte header, 300 bytes
  // in all and a stated size of 500, ext becomes 280 and no fax block is looked for.
  const DWORD ext = std::min<DWORD>(ddm_BlockDataSize(h, h->ndev, true), h->ndev.size - header);
  if (header + ext < h->ndev.size)
    return ddm_ReadFaxBlock(h, h->ndev.data.get() + header + ext, h->ndev.size - header - ext);
  // Without a stored fax block the handle gets a fresh header and the record size, so that
  // destinations can be added later.
  if (INT hs = QuerySize(h, DDM_LIST_FAX_HEADER)) {
    BYTE* empty = ddm_Alloc(static_cast<size_t>(hs));
    if (!empty) return FALSE;
    h->faxHeader.set(empty);
    h->faxDestinations.recordSize = static_cast<DWORD>(QuerySize(h, DDM_LIST_FAX_DESTINATIONS));
  }
  return TRUE;
}

BOOL ddm_SaveLists(DdmAccessHandle* h, HANDLE printer, bool) {
  BOOL ok = TRUE;
  // Asked again at save time, so the margins go to the place the switch names now, even if they
  // were loaded from the other.
  if (MarginsPerUser(h)) {
    ok = SaveNamedList(h, printer, kMarginKey, &h->paperMargins, DDM_LIST_PAPER_MARGINS);
  } else if (ddm_LiveCount(h->paperMargins)) {
    std::vector<BYTE> blob;
    const DdmRecordList& l = h->paperMargins;
    // Packs the live records without gaps, which gives the whole-multiple length that
    // ddm_LoadLists checks for.
    for (DWORD i = 0; i < l.count; ++i)
      if (!(l.flags.get()[i] & DDM_RECORD_DELETED))
        blob.insert(blob.end(), l.records.get() + size_t{i} * l.recordSize,
                    l.records.get() + size_t{i + 1} * l.recordSize);
    ok = pd_WriteChunked(printer, blob.data(), static_cast<DWORD>(blob.size()), kMarginArray, kMarginArraySize);
  }
  // The first failure stops the sequence; lists already saved are not taken back.
  ok = ok && SaveNamedList(h, printer, kStampsKey, &h->stamps, DDM_LIST_STAMPS);
  ok = ok && SaveSenders(&h->faxSenders);
  return ok;
}

void ddm_FreeLists(DdmAccessHandle* h) {
  ddm_ClearList(&h->stamps);
  ddm_ClearList(&h->faxSenders);
  ddm_ClearList(&h->paperMargins);
  ddm_ClearList(&h->faxDestinations);
  ddm_Free(h->faxHeader.get());
  h->faxHeader.set(nullptr);
}

// ---- Exports ----------------------------------------------------------------------------

INT DdmDLL_GetSupportIDList(DdmAccessHandle* handle, INT mode, DWORD* size, WORD* count, WORD* ids) {
  // The size is in bytes while the count is in ids, so 40 ids need 80. The count is filled in even
  // when the answer is DDM_ERR_BUFFER.
  if (!handle || !size || !count) return DDM_ERR_FAILED;
  if (mode != 1) return DDM_ERR_KIND;
  auto getValue = Proc<DMA_GetValueFn>(handle, &DmaAccessProcs::GetValue);
  auto getText = Proc<DMA_GetStringDataFn>(handle, &DmaAccessProcs::GetStringData);
  auto getFont = Proc<DMA_GetLogFontDataFn>(handle, &DmaAccessProcs::GetLogFontData);
  std::vector<WORD> supported;
  // The counter is wider than a WORD because a WORD would wrap from 0xFFFF to 0 and the loop would
  // not end.
  for (DWORD id = 1; id <= 0xFFFF; ++id) {
    INT v = 0;
    DWORD n = 0, f = 0;
    const WORD w = static_cast<WORD>(id);
    // An id is supported if it can be read as an integer, or if the text or font sizing call
    // answers DDM_ERR_BUFFER.
    if (getValue(handle, w, &v) == DDM_OK || getText(handle, w, nullptr, &n) == DDM_ERR_BUFFER ||
        getFont(handle, w, nullptr, &f) == DDM_ERR_BUFFER)
      supported.push_back(w);
  }
  const DWORD needed = static_cast<DWORD>(supported.size() * 2);
  *count = static_cast<WORD>(supported.size());
  if (!ids || *size < needed) {
    *size = needed;
    return DDM_ERR_BUFFER;
  }
  std::memcpy(ids, supported.data(), needed);
  return DDM_OK;
}

INT DdmDLL_GetSupportNameList(DdmAccessHandle* handle, INT kind, DWORD* size, char* names) {
  if (!handle || !size) return DDM_ERR_FAILED;
  std::string multi;
  if (kind >= DDM_LIST_STAMPS && kind <= DDM_LIST_PAPER_MARGINS) {
    if (!handle->procs.GetNameFromInfo.get()) return DDM_ERR_NO_ENTRY;
    bool ok = false;
    for (const std::string& n : LiveNames(handle, kind, &ok)) {
      multi += n;
      multi += '\0';
    }
    // The names are built from LiveNames, which sets ok before the loop body first runs.
    if (!ok) return DDM_ERR_FAILED;
  } else if (kind != DDM_LIST_FAX_DESTINATIONS) {
    return DDM_ERR_KIND;
  }
  // The result is a list of terminated names closed by one more zero: "A" and "B" take five bytes.
  // An empty list gets two zeros, so a reader finds the double terminator there too. Fax
  // destinations have no names and give this empty form.
  multi += '\0';
  if (multi.size() == 1) multi += '\0';
  if (!names || *size < multi.size()) {
    *size = static_cast<DWORD>(multi.size());
    return DDM_ERR_BUFFER;
  }
  std::memcpy(names, multi.data(), multi.size());
  return DDM_OK;
}

// Tries to update an existing record first and appends one only when the library's answer asks for
// it. The record's contents come from the handle's current settings, so those have to be set
// before this call.
INT DdmDLL_ApplyData(DdmAccessHandle* handle, INT kind, const void* value) {
  if (!handle) return DDM_ERR_FAILED;
  auto apply = Proc<DMA_ApplyDataFn>(handle, &DmaAccessProcs::ApplyData);
  auto setNum = Proc<DMA_SetFaxAddressNumFn>(handle, &DmaAccessProcs::SetFaxAddressNum);
  if (!apply || !handle->procs.QueryStructSize.get() || (kind == DDM_LIST_FAX_DESTINATIONS && !setNum))
    return DDM_ERR_NO_ENTRY;
  // A fax destination without a value has nothing to match against, so it skips the update and is
  // added as a new record.
  if (!(kind == DDM_LIST_FAX_DESTINATIONS && !value)) {
    INT r = apply(handle, kind, 0, value);
    // Only -21 and -22 lead on to the append; other results, success included, are final.
    if (r != -21 && r != -22) return r;
  }
  DdmRecordList* list = ddm_List(handle, kind);
  if (!list) return DDM_ERR_KIND;
  if (!list->recordSize) {
    INT s = QuerySize(handle, kind);
    if (!s) return DDM_ERR_FAILED;
    // A list that was never loaded learns its record size here, since AppendZeroRecord needs it.
    list->recordSize = static_cast<DWORD>(s);
  }
  ListBackup backup;
  // The new slot must exist before the second apply, because the library writes into the handle's
  // list.
  if (!AppendZeroRecord(list, &backup)) return DDM_ERR_FAILED;
  INT r = apply(handle, kind, 1, value);
  if (r == DDM_OK) {
    Commit(&backup);
    // The number kept through the library is separate from list->count, so it is updated once the
    // new record is certain to stay.
    if (kind == DDM_LIST_FAX_DESTINATIONS) setNum(handle, 1, 1);
  } else {
    Rollback(list, &backup);
  }
  return r;
}

INT DdmDLL_DeleteAllData(DdmAccessHandle* handle, INT kind) {
  if (!handle) return DDM_ERR_FAILED;
  if (kind != DDM_LIST_FAX_DESTINATIONS) return DDM_ERR_KIND;
  auto setNum = Proc<DMA_SetFaxAddressNumFn>(handle, &DmaAccessProcs::SetFaxAddressNum);
  // Tested before the list is cleared, so a missing entry point leaves the destinations as they
  // were.
  if (!setNum) return DDM_ERR_NO_ENTRY;
  ddm_ClearList(&handle->faxDestinations);
  return setNum(handle, 0, 0) == DDM_OK ? DDM_OK : DDM_ERR_FAILED;
}

// Bit 1 of flags is handed on to ddm_ExtractDevmode; bit 2 puts a temporary file name into the
// settings for the length of this call and restores the old one afterwards.
INT DdmDLL_ExtractDevmodeEx(DdmAccessHandle* handle, DWORD* size, void* devmode, DWORD flags) {
  if (!handle || !size) return DDM_ERR_FAILED;
  auto extract = Proc<DMA_DocPropFn>(handle, &DmaAccessProcs::ExtractDocProp);
  auto oneTime = Proc<DMA_DocPropFn>(handle, &DmaAccessProcs::ExtractOneTime);
  if (!extract || !oneTime) return DDM_ERR_NO_ENTRY;
  std::vector<char> oldPath;
  bool changed = false;
  // A pure size query, with no buffer and size 0, skips the swap and creates no file.
  if ((flags & 2) && (devmode || *size)) {
    auto getText = Proc<DMA_GetStringDataFn>(handle, &DmaAccessProcs::GetStringData);
    auto setText = Proc<DMA_SetStringDataFn>(handle, &DmaAccessProcs::SetStringData);
    DWORD capacity = 0;
    if (getText(handle, kIdTempFile, nullptr, &capacity) != DDM_ERR_BUFFER || !capacity || capacity > 0x10000)
      return DDM_ERR_FAILED;
    // The spare zero byte guarantees a terminator for the later strnlen and restore.
    oldPath.assign(capacity + 1, 0);
    DWORD n = capacity;
    if (getText(handle, kIdTempFile, oldPath.data(), &n) != DDM_OK) return DDM_ERR_FAILED;
    // The name is made once per handle and reused by later calls.
    if (!handle->tempFileName.get()) {
      WCHAR dir[MAX_PATH] = {}, file[MAX_PATH] = {};
      // GetTempFileNameW with 0 as its number also creates the file, so the failure paths below
      // have to delete it.
      if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, u"ddm", 0, file)) return DDM_ERR_FAILED;
      char ansi[MAX_PATH * 2] = {};
      int len = WideCharToMultiByte(CP_ACP, 0, file, -1, ansi, sizeof ansi, nullptr, nullptr);
      // The length includes the terminator because the input length was -1. It has to fit the room
      // the setting reported.
      if (len <= 0 || static_cast<DWORD>(len) > capacity) {
        DeleteFileW(file);
        return DDM_ERR_FAILED;
      }
      char* keep = reinterpret_cast<char*>(ddm_Alloc(static_cast<size_t>(len)));
      if (!keep) {
        DeleteFileW(file);
        return DDM_ERR_FAILED;
      }
      std::memcpy(keep, ansi, static_cast<size_t>(len));
      handle->tempFileName.set(keep);
    }
    const char* name = handle->tempFileName.get();
    if (setText(handle, kIdTempFile, name, static_cast<DWORD>(std::strlen(name) + 1)) != DDM_OK)
      return DDM_ERR_FAILED;
    // From here to the restore below there must be no early return, or the temporary name would
    // stay in the settings.
    changed = true;
  }
  INT r = ddm_ExtractDevmode(handle, size, devmode, flags & 1);
  if (r == DDM_OK) {
    // The held "N_Dev" gets the current extension; the access library takes
    // the outside blocks from there.
    const DWORD header = ddm_BlockHeaderSize(handle, true);
    const DWORD ext = std::min<DWORD>(ddm_BlockDataSize(handle, handle->ndev, true), handle->ndev.size - header);
    // The extension lies directly behind the devmodeSize bytes of the DEVMODE.
    std::memcpy(handle->ndev.data.get() + header, handle->devmode.get() + handle->devmodeSize, ext);
    DWORD faxSize = 0;
    BYTE* fax = ddm_BuildFaxBlock(handle, &faxSize);
    DdmDocPropBlocks blocks{};
    // Blocks 0, 1 and 3 borrow memory that the handle owns; only the fax block was allocated here
    // and is freed below.
    blocks.block[0] = {handle->ndev.data, handle->ndev.size, 0};
    blocks.block[1] = {handle->tmb.data, handle->tmb.size, 0};
    blocks.block[2].data.set(fax);
    blocks.block[2].size = faxSize;
    blocks.block[3] = {handle->sp.data, handle->sp.size, 0};
    r = extract(handle, &blocks);
    // The second entry point gets the fax block alone, and only after the full extraction
    // succeeded.
    if (r == DDM_OK && fax) {
      DdmDocPropBlocks only{};
      only.block[2].data.set(fax);
      only.block[2].size = faxSize;
      r = oneTime(handle, &only);
    }
    ddm_Free(fax);
  }
  if (changed) {
    auto setText = Proc<DMA_SetStringDataFn>(handle, &DmaAccessProcs::SetStringData);
    // Runs after a failed extraction as well. If the old path cannot be restored, that error
    // replaces the earlier result.
    if (setText(handle, kIdTempFile, oldPath.data(), static_cast<DWORD>(strnlen(oldPath.data(), oldPath.size()) + 1)) !=
        DDM_OK)
      r = DDM_ERR_FAILED;
  }
  return r;
}

INT DdmDLL_ReplaceDevmodeEx(DdmAccessHandle* handle, DWORD size, const void* devmode, DWORD flags) {
  if (!handle || !devmode) return DDM_ERR_FAILED;
  auto replace = Proc<DMA_DocPropFn>(handle, &DmaAccessProcs::ReplaceDocProp);
  if (!replace) return DDM_ERR_NO_ENTRY;
  // This step is not undone if a later one fails, so an error from below can leave the new DEVMODE
  // in place.
  INT r = ddm_ReplaceDevmode(handle, size, devmode, flags & 1);
  if (r != DDM_OK) return r;
  DdmDocPropBlocks sizes{};
  // With empty blocks the library reports the sizes it needs through DDM_ERR_BUFFER. Another
  // answer, including success, means there are no blocks to fetch and is returned as it is.
  r = replace(handle, &sizes);
  if (r != DDM_ERR_BUFFER) return r;
  DdmDocPropBlocks blocks{};
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    // Once one size is refused or an allocation fails, ok stays false and no further memory is
    // taken; blocks already allocated are freed at the end.
    if (sizes.block[i].size > PD_MAX_BLOB) ok = false;
    if (ok && sizes.block[i].size) {
      BYTE* b = ddm_Alloc(sizes.block[i].size);
      ok = b != nullptr;
      blocks.block[i].data.set(b);
      blocks.block[i].size = sizes.block[i].size;
    }
  }
  ok = ok && replace(handle, &blocks) == DDM_OK;
  const DdmDocPropBlock& ndev = blocks.block[0];
  const DWORD header = ddm_BlockHeaderSize(handle, true);
  // Checked before the subtraction below, which would wrap for a block shorter than its header.
  ok = ok && ndev.data.get() && ndev.size >= header;
  if (ok) {
    DdmBlock incoming{ndev.data, ndev.size, 0};
    // Three limits apply: the size the block states, the bytes it holds, and the room reserved
    // behind the DEVMODE.
    DWORD ext = std::min<DWORD>({ddm_BlockDataSize(handle, incoming, true), ndev.size - header, DRV_EXTENSION_SIZE});
    std::memcpy(handle->devmode.get() + handle->devmodeSize, ndev.data.get() + header, ext);
    for (int i : {1, 3}) {
      if (!blocks.block[i].data.get()) continue;
      ddm_ReplaceBlock(i == 1 ? &handle->tmb : &handle->sp, blocks.block[i].data.get(), blocks.block[i].size);
      // ddm_ReplaceBlock took over the memory, so the pointer is cleared to keep the loop at the
      // end from freeing it.
      blocks.block[i].data.set(nullptr);
    }
    // ddm_ReadFaxBlock copies what it needs, so this block, like block 0, stays here and is freed
    // below.
    if (blocks.block[2].data.get()) ok = ddm_ReadFaxBlock(handle, blocks.block[2].data.get(), blocks.block[2].size);
  }
  for (const DdmDocPropBlock& b : blocks.block) ddm_Free(b.data.get());
  return ok ? DDM_OK : DDM_ERR_FAILED;
}

INT DdmDLL_GetDDMSetting(DdmAccessHandle* handle, DWORD* size, void* image) {
  // A null image is accepted only with size 0. That run walks the same path with a Writer that
  // only counts, so both runs agree on the size.
  if (!handle || !size || (!image && *size)) return DDM_ERR_FAILED;
  auto faxNum = Proc<DMA_GetFaxAddressNumFn>(handle, &DmaAccessProcs::GetFaxAddressNum);
  auto enumIds = Proc<DMA_EnumDMAIDFn>(handle, &DmaAccessProcs::EnumDMAID_ByTargetInfo);
  auto accessible = Proc<DMA_TargetFn>(handle, &DmaAccessProcs::AccessibleData);
  if (!faxNum || !enumIds || !accessible || !handle->procs.GetStringData_StrLength.get()) return DDM_ERR_NO_ENTRY;
  Writer w{static_cast<BYTE*>(image), image ? *size : 0};
  BYTE header[kImageHeader] = {};
  WORD headerSize = kImageHeader;
  std::memcpy(header, &headerSize, 2);
  std::memcpy(header + 2, handle->driverName, 261);
  DWORD version = handle->devmodeVersion;
  std::memcpy(header + 264, &version, 4);
  DWORD iface = DDM_INTERFACE_VERSION;
  std::memcpy(header + 268, &iface, 4);
  w.Put(header, kImageHeader);
  // The kind-1 sections read the document settings as they were on entry.
  const DWORD full = handle->devmodeSize + DRV_EXTENSION_SIZE;
  std::vector<BYTE> kept(handle->devmode.get(), handle->devmode.get() + full);
  WORD sections = 0;
  // Records come before the document settings of kind 1, and 100 and 101 carry whole blocks.
  // DdmDLL_SetDDMSetting reads in stored order, so the document values are set after those of the
  // records.
  for (INT kind : {2, 3, 4, 5, 1, 100, 101}) {
    std::vector<std::string> keys;
    DWORD count = 0;
    if (kind >= 2 && kind <= 4) {
      bool ok = false;
      keys = LiveNames(handle, kind, &ok);
      if (!ok) return DDM_ERR_FAILED;
      count = static_cast<DWORD>(keys.size());
    } else if (kind == 5) {
      DWORD n = 0;
      // The number of destinations comes from the fax header, not from the list's own count.
      count = handle->faxHeader.get() && faxNum(handle->faxHeader.get(), &n) == DDM_OK ? n : 0;
    } else if (kind == 1) {
      count = 1;
    } else {
      count = (kind == 100 ? handle->tmb : handle->sp).data.get() ? 1 : 0;
    }
    // A kind without entries writes no section at all, so it is also not asked for its item ids.
    if (!count) continue;
    std::vector<EnumItem> items;
    if (kind <= 5) {
      WORD n = 0;
      // The ids are the same for all records of a kind, so they are fetched once, again with a
      // sizing call first.
      if (enumIds(handle, kind, &n, nullptr, nullptr) != DDM_ERR_BUFFER || !n) return DDM_ERR_FAILED;
      items.resize(n);
      if (enumIds(handle, kind, &n, items.data(), nullptr) != DDM_OK) return DDM_ERR_FAILED;
      items.resize(std::min<size_t>(n, items.size()));
    }
    for (DWORD j = 0; j < count; ++j) {
      ++sections;
      w.Put<WORD>(static_cast<WORD>(kind));
      // Block sections announce one item: two zero DWORDs, the length and the bytes. A 50-byte
      // block thus takes 6 + 12 + 50 = 68 bytes with its section header.
      w.Put<WORD>(static_cast<WORD>(kind <= 5 ? items.size() : 1));
      std::vector<BYTE> key;
      // The key names the record: a two-byte number from 1 for fax destinations, or a terminated
      // name for kinds 2 to 4, so "Draft" has key length 6. Kind 1 has none, and the reader uses
      // that to tell it from records.
      if (kind == 5) {
        WORD number = static_cast<WORD>(j + 1);
        key.resize(2);
        std::memcpy(key.data(), &number, 2);
      } else if (kind >= 2 && kind <= 4) {
        key.assign(keys[j].begin(), keys[j].end());
        key.push_back(0);
      }
      w.Put<WORD>(static_cast<WORD>(key.size()));
      w.Put(key.data(), static_cast<DWORD>(key.size()));
      if (kind >= 100) {
        const DdmBlock& b = kind == 100 ? handle->tmb : handle->sp;
        w.Put<DWORD>(0);
        w.Put<DWORD>(0);
        w.Put<DWORD>(b.size);
        w.Put(b.data.get(), b.size);
        continue;
      }
      // Selecting records can change the current settings, so the copy taken on entry is put back
      // before kind 1 is read. The other kinds select their record through its key.
      if (kind == 1) std::memcpy(handle->devmode.get(), kept.data(), full);
      else if (accessible(handle, kind, key.data(), 0) != DDM_OK) return DDM_ERR_FAILED;
      INT r = WriteItems(handle, items, &w);
      if (r != DDM_OK) return r;
    }
  }
  if (!image) {
    *size = w.at;
    return DDM_ERR_BUFFER;
  }
  // The Writer counted on past the end, so the caller learns the full size from one failed try.
  if (!w.fits) {
    *size = w.at;
    return DDM_ERR_BUFFER;
  }
  // The section count and total size are known only now, so they are patched into the header
  // already written.
  std::memcpy(static_cast<BYTE*>(image) + 272, &sections, 2);
  std::memcpy(static_cast<BYTE*>(image) + 276, &w.at, 4);
  return DDM_OK;
}

INT DdmDLL_SetDDMSetting(DdmAccessHandle* handle, DWORD size, const void* image) {
  if (!handle || !image) return DDM_ERR_FAILED;
  if (!handle->procs.ApplyData.get() || !handle->procs.SetStringData_StrLength.get()) return DDM_ERR_NO_ENTRY;
  Reader r{static_cast<const BYTE*>(image), size};
  BYTE header[kImageHeader];
  if (!r.Get(header, kImageHeader)) return DDM_ERR_FAILED;
  WORD first = 0;
  DWORD version = 0;
  std::memcpy(&first, header, 2);
  std::memcpy(&version, header + 264, 4);
  // The image must have this header size and come from the same driver name and DEVMODE version.
  // The interface version and the stored total are not compared.
  if (first != kImageHeader || version != handle->devmodeVersion ||
      strncmp(reinterpret_cast<const char*>(header + 2), handle->driverName, 261) != 0)
    return DDM_ERR_OTHER_DRIVER;
  WORD sections = 0;
  std::memcpy(&sections, header + 272, 2);
  // The image's destinations replace the present ones. This happens before the sections are read,
  // and an error further on does not bring them back.
  if (DdmDLL_DeleteAllData(handle, DDM_LIST_FAX_DESTINATIONS) != DDM_OK) return DDM_ERR_FAILED;
  auto setText = Proc<DMA_SetStringDataFn>(handle, &DmaAccessProcs::SetStringData_StrLength);
  auto setFont = Proc<DMA_SetLogFontDataFn>(handle, &DmaAccessProcs::SetLogFontData);
  auto setValue = Proc<DMA_SetValueFn>(handle, &DmaAccessProcs::SetValue);
  for (WORD s = 0; s < sections; ++s) {
    WORD kind = 0, items = 0, keyLength = 0;
    if (!r.Get(&kind) || !r.Get(&items) || !r.Get(&keyLength)) return DDM_ERR_FAILED;
    const BYTE* key = r.Take(keyLength);
    if (!key) return DDM_ERR_FAILED;
    // The two block kinds have a fixed form and skip the item loop and the apply step.
    if (kind == DDM_BLOCK_TMB || kind == DDM_BLOCK_SP) {
      DWORD zero1 = 0, zero2 = 0, n = 0;
      if (!r.Get(&zero1) || !r.Get(&zero2) || !r.Get(&n) || n > PD_MAX_BLOB) return DDM_ERR_FAILED;
      const BYTE* data = r.Take(n);
      BYTE* copy = data ? ddm_Alloc(n) : nullptr;
      if (!copy) return DDM_ERR_FAILED;
      std::memcpy(copy, data, n);
      // The handle takes over the copy, which is needed because data points into the caller's
      // image.
      ddm_ReplaceBlock(kind == DDM_BLOCK_TMB ? &handle->tmb : &handle->sp, copy, n);
      continue;
    }
    for (WORD i = 0; i < items; ++i) {
      DWORD id = 0, itemFlags = 0, n = 0;
      if (!r.Get(&id) || !r.Get(&itemFlags) || !r.Get(&n)) return DDM_ERR_FAILED;
      const BYTE* data = r.Take(n);
      if (!data) return DDM_ERR_FAILED;
      INT result;
      if (itemFlags & kItemText) {
        result = setText(handle, static_cast<WORD>(id), reinterpret_cast<const char*>(data), n);
      } else if (itemFlags & kItemFont) {
        result = setFont(handle, static_cast<WORD>(id), data, n);
      } else {
        INT v = 0;
        // Integers are stored with exactly four bytes; another length means the image is damaged.
        if (n != 4) return DDM_ERR_FAILED;
        std::memcpy(&v, data, 4);
        result = setValue(handle, static_cast<WORD>(id), v);
      }
      if (result != DDM_OK) return DDM_ERR_FAILED;
    }
    // The items above filled the current settings, and a key says that they belong to a record, so
    // they are now stored as one. For a fax destination the stored number is dropped and null is
    // passed, which makes DdmDLL_ApplyData append a new record per section.
    if (keyLength) {
      INT applied = DdmDLL_ApplyData(handle, kind, kind == DDM_LIST_FAX_DESTINATIONS ? nullptr : key);
      if (applied != DDM_OK) return applied;
    }
  }
  return DDM_OK;
}
